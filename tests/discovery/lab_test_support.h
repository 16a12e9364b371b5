// Small helpers shared by the discovery and set-IP lab tests.
#pragma once

#include "hostnet/hostnet.h"
#include "protocol/discovery.h"
#include "tests/lab/camsim_process.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessaly::labtest {

// Every test here sends broadcasts, so it runs only inside the lab's own namespace.
class LabTest : public test::LabGuard
{
};

// Seconds that `work` took.
template<typename Work> double SecondsOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The search as the programs run it: over the PC's cards as hostnet reads them at its start.
inline SearchResult SearchOverHostCards(const SearchRequest& request = {})
{
    return RunSearch(request, ListHostCards());
}

inline std::vector<std::string> Args(std::initializer_list<std::string> args)
{
    return std::vector<std::string>(args);
}

} // namespace tessaly::labtest
