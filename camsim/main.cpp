// camsim: plays one or many cameras on the discovery port (and their service ports) for the
// tests and the demo. Run it inside a network namespace of its own; see docs/camsim.md.
#include "camsim/camera_generation.h"
#include "camsim/machine_namespace.h"
#include "camsim/options.h"
#include "camsim/simulator.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tessaly::camsim {

namespace {

void RaiseDescriptorLimit()
{
    // A thousand cameras each listen on a service port of their own.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Exit statuses: 0 after SIGTERM, SIGINT or --max-run-s (and for --help), 1 when a socket, the
// log or the wait fails, 2 for a bad command line or camera, 3 in the machine's own namespace.
int Main(int argc, char** argv)
{
    Options options;
    std::string problem;
    switch (ParseOptions(argc, argv, options, problem)) {
    case OptionsVerdict::Help:
        std::fputs(Usage(), stdout);
        return 0;
    case OptionsVerdict::Refused:
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    case OptionsVerdict::Run:
        break;
    }
    if (!options.loopbackOnly && InMachineNamespace()) {
        std::fputs("camsim: refusing to run in the machine's own network namespace, where it would answer and\n"
                   "broadcast on the real network. Run it with ip netns exec inside a lab namespace\n"
                   "(tests/lab/run_in_lab.sh), or pass --loopback-only to stay on 127.0.0.1.\n",
                   stderr);
        return 3;
    }
    std::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    std::vector<SimCamera> cameras;
    if (!BuildCameras(options.cameraSettings, options.generated, options.password, cameras, problem)) {
        std::fprintf(stderr, "camsim: %s\n", problem.c_str());
        return 2;
    }
    Simulator simulator(std::move(options), std::move(cameras));
    return simulator.Run();
}

} // namespace

} // namespace tessaly::camsim

int main(int argc, char** argv)
{
    return tessaly::camsim::Main(argc, argv);
}
