// A search among a few thousand simulated cameras in the lab: every camera found once, in the
// order its first reply was sent.
#include "protocol/discovery.h"
#include "tests/discovery/lab_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using labtest::LabTest;
using labtest::SearchOverHostCards;
using labtest::SecondsOf;

using DiscoveryScaleLab = LabTest;

// (sn, ip) of each reply camsim sent, in its log's order ("sent <us> <to> <size> reply <sn> <ip>").
std::vector<std::pair<std::string, std::string>> SentReplies(const CamsimProcess& camsim)
{
    std::vector<std::pair<std::string, std::string>> sent;
    for (const std::string& line : camsim.LogLines()) {
        char sn[64] = {}, ip[32] = {};
        if (line.rfind("sent ", 0) == 0 && std::sscanf(line.c_str(), "sent %*s %*s %*s reply %63s %31s", sn, ip) == 2)
            sent.emplace_back(sn, ip);
    }
    return sent;
}

// The first reply camsim sent to each (sn, ip), in the order it sent them.
std::vector<std::pair<std::string, std::string>> FirstReplies(const CamsimProcess& camsim)
{
    std::vector<std::pair<std::string, std::string>> first;
    std::set<std::pair<std::string, std::string>> seen;
    for (auto& reply : SentReplies(camsim)) {
        if (seen.insert(reply).second)
            first.push_back(reply);
    }
    return first;
}

TEST_F(DiscoveryScaleLab, FindsEveryCameraOnceInTheOrderOfTheirFirstReplies)
{
    struct Case
    {
        const char* label;
        std::vector<std::string> args;
        size_t records;
    };
    const Case cases[] = {
        { "3000 cameras", { "--count", "3000" }, 3000 },
        { "1500 cameras with two interfaces each", { "--count", "1500", "--wireless" }, 3000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = { "--no-tcp", "--jitter-ms", "500" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        CamsimProcess camsim(args);
        ASSERT_TRUE(camsim.ready()) << camsim.error();

        SearchResult result;
        const double seconds = SecondsOf([&] { result = SearchOverHostCards(); });
        ASSERT_EQ(result.status, SearchStatus::Ran);
        const std::vector<CameraInfo>& records = result.records;
        // Two passes, each at most 3 s; the rest is slack for a loaded machine or a sanitizer.
        EXPECT_LT(seconds, 30.0);

        std::set<std::pair<std::string, std::string>> distinct;
        for (const CameraInfo& record : records)
            distinct.emplace(record.sn, record.ip);
        EXPECT_EQ(distinct.size(), records.size()) << "no camera interface appears twice";
        EXPECT_EQ(records.size(), c.records);

        // camsim writes its log out once it is idle again: wait (30 s at most) for every interface.
        std::vector<std::pair<std::string, std::string>> firstSent = FirstReplies(camsim);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (firstSent.size() < c.records && std::chrono::steady_clock::now() < until) {
            usleep(100'000);
            firstSent = FirstReplies(camsim);
        }
        ASSERT_EQ(firstSent.size(), c.records) << "camsim answered every camera interface";
        size_t outOfOrder = 0;
        for (size_t i = 0; i < records.size() && i < firstSent.size(); ++i)
            outOfOrder += firstSent[i] != std::make_pair(std::string(records[i].sn), std::string(records[i].ip));
        EXPECT_EQ(outOfOrder, 0u) << "records stand in the order of their first replies";
    }
}

} // namespace
} // namespace tessaly
