// What the window's lab tests beside flow_lab_test.cpp share: a camsim per camera namespace, the
// set-IP commands a camsim received, and a paint counter.
#pragma once

#include "flow_support.h"

#include "tests/lab/camsim_process.h"

#include <QComboBox>
#include <QEvent>
#include <QTextDocument>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::flowtest {

// Starts camsim in camera namespace `ns` (camsim_process.h reads TESSALY_LAB_CAMERA_NS) with one
// --camera per settings, then `extra` options.
inline std::unique_ptr<lab::CamsimProcess> StartCamsimIn(const char* ns, const std::vector<std::string>& cameras,
                                                         const std::vector<std::string>& extra = {})
{
    setenv("TESSALY_LAB_CAMERA_NS", ns, 1);
    std::vector<std::string> args;
    for (const std::string& settings : cameras) {
        args.push_back("--camera");
        args.push_back(settings);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<lab::CamsimProcess>(args);
}

// How many set-IP commands `camsim` has received so far.
inline int SetIpCommands(const lab::CamsimProcess& camsim)
{
    int count = 0;
    for (const std::string& datagram : camsim.ReceivedDatagrams())
        count += datagram.rfind("CMD setip", 0) == 0;
    return count;
}

} // namespace tessaly::flowtest
