// The searches of the commands: each runs through core's search with the PC's facts and says on
// stderr what core's report says of it.
#pragma once

#include "cli/command.h"
#include "core/search_report.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tessaly::cli {

// Runs `request` and tells stderr why it could not run or found nothing, and which cards were
// not searched for want of a link. Returns the outcome when it ran and found something;
// otherwise none, with `status` set to kExitSearchFailed, kExitUsage (no such card) or
// kExitNotFound. A targeted search that finds nothing first says that the camera was not found.
std::optional<SearchOutcome> SearchAndReport(Context& context, const SearchRequest& request, int& status);
// The same for the kinds `protocols`: found means a camera of either kind answered. With
// `keepOnvifAlone`, a CTP search that did not run (port 7999 held) still gives the outcome when
// ONVIF cameras answered beside it, with `status` kExitSearchFailed, so that they are listed.
std::optional<SearchOutcome> SearchAndReport(Context& context, const SearchRequest& request, SearchProtocols protocols,
                                             int& status, bool keepOnvifAlone = false);

// Finds camera `serial`: the targeted HELO, or with `wholeSegment` the whole segment's search of
// both protocols, which the conflict checks need. Returns the outcome with the camera's records (after the whole
// search also every other camera's). Otherwise none, having said why: `status` as SearchAndReport
// sets it, or kExitNotFound with "Camera SN was not found among N cameras that answered." when
// other cameras answered. A targeted search that finds nothing is followed by one whole search,
// which counts the cameras that answered (and finds a camera that answers it but not the HELO).
std::optional<SearchOutcome> FindCameraAndReport(Context& context, const std::string& serial, bool wholeSegment,
                                                 int& status);

// Searches again with `request`, at most once a second, until `done` says the result shows
// what it waits for or `limit` has passed. Returns whether `done` said so.
bool WaitUntil(Context& context, const SearchRequest& request, std::chrono::milliseconds limit,
               const std::function<bool(const SearchResult&)>& done);

// Orders the records (and their cards) by serial number, then by address, as the window's list
// does by default, so that every run prints the same order. Never fails.
void SortBySerial(SearchResult& result);
// Orders the ONVIF records (and their reach) by address, then endpoint reference, so that every
// run prints the same order. Never fails.
void SortOnvifByAddress(SearchOutcome& outcome);

} // namespace tessaly::cli
