// The searches of the commands and what they say of them on stderr.
#include "cli/search_reports.h"

#include "core/addresses.h"
#include "core/search_report.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <thread>

namespace tessaly::cli {

namespace {

// Says why `outcome` of `request` did not run and sets `status`; returns false then. Says that
// the list is incomplete when it is. Returns true for a search that ran.
bool ReportHowItRan(Context& context, const SearchRequest& request, const SearchOutcome& outcome, int& status)
{
    if (outcome.result.status != SearchStatus::Ran) {
        // A card that does not exist is a mistake in the arguments, so it gets the usage status;
        // every other reason counts as a failed search.
        Say(SearchFailureLine(outcome, request, context.language));
        status = outcome.result.status == SearchStatus::NoSuchCard ? kExitUsage : kExitSearchFailed;
        return false;
    }
    if (const std::string notice = TruncatedText(outcome.result, context.language); !notice.empty())
        Say(notice);
    return true;
}

// `result` with only the records (and their cards) of camera `serial`.
SearchResult OnlyCamera(SearchResult result, const std::string& serial)
{
    std::vector<CameraInfo> records;
    std::vector<ReplyCard> cards;
    // Records and cards are rebuilt in step, so that index i still names a record and the card it
    // came in on. A record beyond the end of the cards gets a default ReplyCard: with records A,
    // B, A and two cards, camera A keeps two records, the first with cards[0] and the second with
    // the default.
    for (size_t i = 0; i < result.records.size(); ++i) {
        if (serial != result.records[i].sn)
            continue;
        records.push_back(result.records[i]);
        cards.push_back(i < result.cards.size() ? result.cards[i] : ReplyCard {});
    }
    result.records = std::move(records);
    result.cards = std::move(cards);
    return result;
}

} // namespace

std::optional<SearchOutcome> FindCameraAndReport(Context& context, const std::string& serial, bool wholeSegment,
                                                 int& status)
{
    SearchRequest request;
    // Null asks for the whole segment. Otherwise the request points into `serial`, which must stay
    // alive until the search and its report are done.
    request.serial = wholeSegment ? nullptr : serial.c_str();
    // The whole segment's search is for the conflict checks: the ONVIF cameras hold addresses too.
    SearchOutcome outcome
        = SearchWithFacts(context.network, request, wholeSegment ? SearchProtocols::All : SearchProtocols::Ctp);
    if (!ReportHowItRan(context, request, outcome, status))
        return std::nullopt;
    SearchResult& result = outcome.result;
    // Replies of other cameras are dropped here, so an empty list below means that this camera did
    // not answer. After a whole search they stay, as the conflict check needs them.
    if (!wholeSegment)
        result = OnlyCamera(std::move(result), serial);
    if (result.records.empty() && !wholeSegment) {
        // The HELO answers only for the camera asked for: the whole segment's search tells how
        // many did answer, and whether this one answers a search but not its HELO.
        const SearchRequest everyCamera;
        // This second search replaces only the CTP result; the other facts in `outcome` remain
        // those of the first one. If it does not run, the empty result stands and the camera is
        // reported as not found.
        SearchResult all = context.network.Search(everyCamera);
        if (all.status == SearchStatus::Ran) {
            // OnlyCamera takes its argument by value, so `all` is still intact when it is moved
            // from. Either the camera's own records are kept, or everyone's, for the message to
            // count.
            SearchResult found = OnlyCamera(all, serial);
            result = found.records.empty() ? std::move(all) : std::move(found);
        }
    }
    // A non-empty list is no proof: after a whole search, or the fallback above, it may hold other
    // cameras only. So the serial itself is looked for.
    const bool answered = std::any_of(result.records.begin(), result.records.end(),
                                      [&](const CameraInfo& record) { return serial == record.sn; });
    if (answered) {
        status = kExitDone;
        return outcome;
    }
    Say(CameraNotFoundText(serial, result.records, context.language));
    if (result.records.empty())
        Say(NothingFoundText(result, context.language));
    status = kExitNotFound;
    return std::nullopt;
}

std::optional<SearchOutcome> SearchAndReport(Context& context, const SearchRequest& request, int& status)
{
    // Null and an empty text both mean the whole segment, which is searched for both kinds of
    // camera. A serial number limits the search to CTP.
    const bool targeted = request.serial != nullptr && request.serial[0] != '\0';
    return SearchAndReport(context, request, targeted ? SearchProtocols::Ctp : SearchProtocols::All, status);
}

std::optional<SearchOutcome> SearchAndReport(Context& context, const SearchRequest& request, SearchProtocols protocols,
                                             int& status, bool keepOnvifAlone)
{
    SearchOutcome outcome = SearchWithFacts(context.network, request, protocols);
    // The report goes out before the status is judged, so that the paths returning none have also
    // been explained.
    for (const std::string& line : SearchReportLines(outcome, request, context.language))
        Say(line);
    if (outcome.result.status != SearchStatus::Ran) {
        status = outcome.result.status == SearchStatus::NoSuchCard ? kExitUsage : kExitSearchFailed;
        // The outcome is returned although `status` says the search failed, so a caller that
        // passes `keepOnvifAlone` must heed `status` even when it gets an outcome.
        if (keepOnvifAlone && !outcome.onvif.records.empty())
            return outcome;
        return std::nullopt;
    }
    if (!FoundAnyCamera(outcome)) {
        status = kExitNotFound;
        return std::nullopt;
    }
    status = kExitDone;
    return outcome;
}

bool WaitUntil(Context& context, const SearchRequest& request, std::chrono::milliseconds limit,
               const std::function<bool(const SearchResult&)>& done)
{
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps a change of the system time from stretching or cutting the wait. The
    // limit is tested only before a search, so one that starts in time may end late and still
    // count. A limit of zero searches not at all and gives false.
    const auto deadline = Clock::now() + limit;
    // One search a second at most: a camera that restarts needs seconds, and each search
    // broadcasts to the whole segment.
    const auto pace = std::chrono::seconds(1);
    while (Clock::now() < deadline) {
        const auto started = Clock::now();
        const SearchResult result = context.network.Search(request);
        // A search that could not run counts as "not yet" and is tried again until the deadline.
        if (result.status == SearchStatus::Ran && done(result))
            return true;
        // The pace runs from the start of the search: one that took 0.3 s is followed by a sleep
        // of 0.7 s, one that took 1.4 s by none. The deadline caps the last sleep.
        const auto next = std::min(started + pace, deadline);
        std::this_thread::sleep_until(next);
    }
    return false;
}

void SortBySerial(SearchResult& result)
{
    // Indices are sorted instead of records, so that one order can then be applied to records and
    // cards alike.
    std::vector<size_t> order(result.records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto address = [](const CameraInfo& r) { return ntohl(AddressOfText(r.ip)); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int bySerial = std::strcmp(result.records[a].sn, result.records[b].sn);
        return bySerial != 0 ? bySerial < 0 : address(result.records[a]) < address(result.records[b]);
    });
    std::vector<CameraInfo> records;
    std::vector<ReplyCard> cards;
    records.reserve(order.size());
    cards.reserve(order.size());
    for (size_t i : order) {
        records.push_back(result.records[i]);
        cards.push_back(i < result.cards.size() ? result.cards[i] : ReplyCard {});
    }
    result.records = std::move(records);
    result.cards = std::move(cards);
}

void SortOnvifByAddress(SearchOutcome& outcome)
{
    std::vector<onvif::OnvifRecord>& records = outcome.onvif.records;
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The records are compared in place and moved only after the sort, since the comparison reads
    // them through their indices. The endpoint decides between records that share an address.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const uint32_t left = ntohl(records[a].address), right = ntohl(records[b].address);
        return left != right ? left < right : records[a].endpoint < records[b].endpoint;
    });
    std::vector<onvif::OnvifRecord> sorted;
    std::vector<OnvifReachDecision> reach;
    sorted.reserve(order.size());
    for (size_t i : order) {
        sorted.push_back(std::move(records[i]));
        if (i < outcome.onvifReach.size())
            reach.push_back(std::move(outcome.onvifReach[i]));
    }
    records = std::move(sorted);
    outcome.onvifReach = std::move(reach);
}

} // namespace tessaly::cli
