// camsim's command line: what it plays, how it behaves and where it reports.
#pragma once

#include "camsim/camera_generation.h"

#include <string>
#include <vector>

namespace tessaly::camsim {

struct Options
{
    std::vector<std::string> cameraSettings; // one --camera each, in the order given
    GeneratedCameras generated;
    std::string password = "admin";
    int delayMs = 0;
    int jitterMs = 0;
    unsigned seed = 1;
    int floodMs = 0;
    int floodIntervalMs = 20;
    bool broadcastReplies = false;
    bool noTcp = false;
    int maxRunS = 0; // 0: until SIGTERM
    bool loopbackOnly = false;
    std::string logPath;
    std::string readyFile;
};

// What the command line asks for.
enum class OptionsVerdict {
    Run, // `options` holds what to play
    Help, // print Usage() and exit 0
    Refused, // print `problem` and exit 2
};

// Reads argv into `options` (reset to the defaults first). A repeated option takes its last
// value, except --camera, which adds a camera each time. Fails with Refused and one line in
// `problem` ("camsim: ...") for an unknown option, a missing or bad value, a pattern with other
// conversions than one %u, and options that contradict each other.
OptionsVerdict ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem);

// The --help text.
const char* Usage();

} // namespace tessaly::camsim
