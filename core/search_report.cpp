/*
 * Runs a camera search over CTP, ONVIF or both and turns its outcome into English or Chinese
 * sentences. SearchWithFacts fills one SearchOutcome: the searches' results, the port's holders
 * when the port was in use, the PC's facts and a reach decision for each ONVIF record. The text
 * functions then work from that stored outcome and do not ask the network again. SearchReportLines
 * chooses which sentences apply and their order, and SearchReportNote folds them into one string.
 * Sending settings follows the same pattern on a smaller scale: act first, then look up who holds
 * the port if nothing was sent.
 */
#include "core/search_report.h"

#include "core/addresses.h"
#include "core/formats.h"
#include "core/text_fill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace tessaly {

namespace {

// "a", "a and b", "a, b and c" (Chinese: "a、b和c").
std::string JoinList(const std::vector<std::string>& items, Language language)
{
    const bool zh = language == Language::Chinese;
    // Separators go in front of every item but the first, so an empty list gives an empty text and
    // a single item stands alone. With three items, i = 1 gets the comma and i = 2, where i + 1
    // equals the size, gets the "and".
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            joined += i + 1 == items.size() ? (zh ? "和" : " and ") : (zh ? "、" : ", ");
        joined += items[i];
    }
    return joined;
}

// "eth0 10.77.0.1/24", with every IPv4 address of the card.
std::string CardWithAddresses(const HostCard& card)
{
    std::string text = EscapeForDisplay(card.name);
    for (const LocalAddress& own : card.addresses) {
        text += ' ' + DottedText(own.address);
        if (const std::optional<int> prefix = PrefixLengthOfMask(own.mask))
            text += '/' + std::to_string(*prefix);
    }
    return text;
}

} // namespace

namespace {

// A card whose state the user is told: one that could carry the cameras' broadcasts.
bool IsCameraCard(const HostCard& card)
{
    // Loopback and point-to-point cards are left out, so a tunnel that is down is not reported as
    // a missing camera link.
    return !card.loopback && !card.pointToPoint && card.broadcast;
}

std::string CardStateSentence(const HostCard& card, Language language)
{
    return text::Fill(text::Pick(language, "%1: no link, not searched.", "%1：没有连接，未搜索。"),
                      { EscapeForDisplay(card.name) });
}

} // namespace

std::string CardStateText(const SearchResult& result, Language language)
{
    std::string text;
    for (const HostCard& card : result.allCards) {
        // Being up and having carrier are both needed to pass without a sentence. A card that is
        // down and one that is up with its cable out therefore get the same wording here, while
        // NothingFoundText tells the two apart.
        if (!IsCameraCard(card) || (card.up && card.carrier))
            continue;
        // English sentences need a space between them; Chinese ones end in a full-width stop and
        // are set directly after each other.
        if (!text.empty() && language != Language::Chinese)
            text += ' ';
        text += CardStateSentence(card, language);
    }
    return text;
}

bool NoIpv4Card(const SearchResult& result)
{
    if (result.allCards.empty())
        return false; // the card list could not be read: nothing is known
    for (const HostCard& card : result.allCards) {
        // One card that is not loopback, is up and has an address settles the answer. Carrier is
        // not looked at: an unplugged card that has an address still counts, and its missing link
        // is reported separately.
        if (!card.loopback && card.up && !card.addresses.empty())
            return false;
    }
    return true;
}

namespace {

// Which replies a firewall may have dropped: those of the kinds searched for.
enum class FirewallHint { Ctp, CtpAndOnvif, Onvif };

// Declared ahead of its definition because both public overloads below call it. The hint parameter
// is what sets it apart from them.
std::string NothingFoundText(const SearchResult& result, Language language, FirewallHint hint);

} // namespace

std::string NothingFoundText(const SearchResult& result, Language language)
{
    return NothingFoundText(result, language, FirewallHint::Ctp);
}

std::string NothingFoundText(const SearchOutcome& outcome, Language language)
{
    const bool ctp = outcome.protocols != SearchProtocols::Onvif;
    // ONVIF is judged by how its search ended, not by whether it was asked for, since a search
    // that was asked for may have had no card or no socket. With All asked for and no ONVIF run,
    // the hint names port 7999 alone.
    const bool onvif = outcome.onvif.status == onvif::OnvifSearchStatus::Ran;
    const FirewallHint hint = !onvif ? FirewallHint::Ctp : ctp ? FirewallHint::CtpAndOnvif : FirewallHint::Onvif;
    return NothingFoundText(outcome.result, language, hint);
}

namespace {

// Builds the text in three parts: a first line on what was searched or why nothing was sent, then
// at most one line for each card, then one firewall hint. Each part ends its own lines with a line
// end, so parts can be appended without checking what came before.
std::string NothingFoundText(const SearchResult& result, Language language, FirewallHint hint)
{
    const bool zh = language == Language::Chinese;
    const bool noIpv4Card = NoIpv4Card(result);
    std::string text;
    if (noIpv4Card) {
        // Lists every card except loopback, including those that could not carry a camera search,
        // so that the user can recognise the one to configure.
        std::vector<std::string> seen;
        for (const HostCard& card : result.allCards) {
            if (!card.loopback)
                seen.push_back(EscapeForDisplay(card.name));
        }
        // NoIpv4Card is false for an empty card list, so arriving here with no names means that
        // only loopback cards were seen, not that reading the cards failed.
        if (seen.empty()) {
            text = text::Pick(language,
                              "Nothing was sent: this computer has no network card besides loopback. Connect the "
                              "card that the cameras are on.\n",
                              "没有发送任何内容：本机除回环外没有网卡。请连接通往摄像机的网卡。\n");
        } else {
            text = text::Fill(text::Pick(language,
                                         "Nothing was sent: no card of this computer is up with an IPv4 address "
                                         "(cards seen: %1). Give the card that the cameras are on an address in "
                                         "their subnet.\n",
                                         "没有发送任何内容：本机没有已启用并有IPv4地址的网卡（看到的网卡：%1）。"
                                         "请给通往摄像机的网卡设置一个摄像机子网中的地址。\n"),
                              { JoinList(seen, language) });
        }
    } else if (result.searchedCards.empty()) {
        // Reached when no searched card was recorded, for instance because the card list could not
        // be read. The sentence then claims no more than that no answer came.
        text = zh ? "没有摄像机应答。\n" : "No camera answered.\n";
    } else {
        std::vector<std::string> cards;
        for (const HostCard& card : result.searchedCards)
            cards.push_back(CardWithAddresses(card));
        text = text::Fill(text::Pick(language, "Searched %1: no camera answered.\n", "已搜索%1：没有摄像机应答。\n"),
                          { JoinList(cards, language) });
    }
    for (const HostCard& card : result.allCards) {
        if (card.loopback)
            continue;
        const std::string name = EscapeForDisplay(card.name);
        // The order of these tests decides which single line a card gets. A card that is down is
        // tested first, so it is not also told to check its address or cable. An up card without
        // an address is asked for one only if it has carrier; without carrier the cable comes
        // first. A card that is up with carrier and an address gets no line.
        if (!card.up) {
            if (IsCameraCard(card))
                text += CardStateSentence(card, language) + "\n";
        } else if (card.carrier && card.addresses.empty()) {
            // The template uses %1 twice in each language, and the one argument fills both places.
            text += text::Fill(text::Pick(language,
                                          "%1 is up but has no IPv4 address. Camera switches rarely have a DHCP "
                                          "server: give %1 an address in the cameras' subnet.\n",
                                          "%1已启用，但没有IPv4地址。摄像机交换机很少有DHCP服务器：请给%1"
                                          "设置一个摄像机子网中的地址。\n"),
                               { name });
        } else if (!card.carrier) {
            text += text::Fill(text::Pick(language, "%1 has no link (no carrier): check its cable.\n",
                                          "%1没有连接（无载波）：请检查网线。\n"),
                               { name });
        }
    }
    // With no IPv4 card nothing was sent, so no reply can have been dropped and all three branches
    // are skipped. The final branch is the ONVIF-only hint.
    if (!noIpv4Card && hint == FirewallHint::Ctp) {
        text += zh ? "如果摄像机已连接，可能是防火墙丢弃了发往UDP端口7999的摄像机应答：请允许UDP端口7999的入站数据。\n"
                   : "If cameras are connected, a firewall may be dropping their UDP replies to port 7999: allow "
                     "incoming UDP on port 7999.\n";
    } else if (!noIpv4Card && hint == FirewallHint::CtpAndOnvif) {
        text += text::Pick(language,
                           "If cameras are connected, a firewall may be dropping their UDP replies to port 7999 and "
                           "the ONVIF replies from UDP port 3702: allow incoming UDP on port 7999 and from port "
                           "3702.\n",
                           "如果摄像机已连接，可能是防火墙丢弃了发往UDP端口7999的摄像机应答和来自UDP端口3702的ONVIF"
                           "应答：请允许UDP端口7999的入站数据和来自端口3702的入站数据。\n");
    } else if (!noIpv4Card) {
        text += text::Pick(language,
                           "If cameras are connected, a firewall may be dropping the ONVIF replies from UDP port "
                           "3702: allow incoming UDP from port 3702.\n",
                           "如果摄像机已连接，可能是防火墙丢弃了来自UDP端口3702的ONVIF应答：请允许来自端口3702的入站UDP"
                           "数据。\n");
    }
    return text;
}

} // namespace

std::string TargetNotFoundText(const char* serial, Language language)
{
    // A null serial becomes an empty text because a string view cannot be built from a null
    // pointer. The empty list of answers selects the plain "was not found" sentence.
    return CameraNotFoundText(serial != nullptr ? serial : "", {}, language);
}

// Only words the result: it does not check whether the serial is among the answers, so the caller
// must already know that it is not.
std::string CameraNotFoundText(std::string_view serial, std::span<const CameraInfo> answered, Language language)
{
    // The set holds views into the records' own strings, which the caller keeps alive for the
    // length of the call. Duplicates collapse: records with serials CAM1, CAM1 and CAM2 count as 2
    // cameras.
    std::set<std::string_view> serials;
    for (const CameraInfo& record : answered)
        serials.insert(record.sn);
    const std::string shown = QuotedCell(serial);
    if (serials.empty())
        return text::Fill(text::Pick(language, "Camera %1 was not found.", "没有找到摄像机%1。"), { shown });
    if (serials.size() == 1) {
        return text::Fill(text::Pick(language, "Camera %1 was not found: the only camera that answered is %2.",
                                     "没有找到摄像机%1：唯一应答的摄像机是%2。"),
                          { shown, EscapeForDisplay(*serials.begin()) });
    }
    // The Chinese template names %2 before %1, so the arguments are matched by number and must
    // keep this order for both languages.
    return text::Fill(text::Pick(language, "Camera %1 was not found among %2 cameras that answered.",
                                 "在应答的%2台摄像机中没有找到摄像机%1。"),
                      { shown, std::to_string(serials.size()) });
}

std::string PortInUseText(std::span<const PortHolder> portHolders, Language language)
{
    const bool zh = language == Language::Chinese;
    // An empty list means that the holder could not be named, not that the port is free.
    if (portHolders.empty())
        return zh ? "UDP端口7999正被另一个程序占用。" : "UDP port 7999 is in use by another program.";
    std::vector<std::string> holders;
    for (const PortHolder& holder : portHolders) {
        holders.push_back(text::Fill(text::Pick(language, "%1 (pid %2)", "%1（进程号%2）"),
                                     { EscapeForDisplay(holder.program), std::to_string(holder.pid) }));
    }
    return text::Fill(text::Pick(language, "UDP port 7999 is in use by %1.", "UDP端口7999正被%1占用。"),
                      { JoinList(holders, language) });
}

std::string SearchFailureText(const SearchResult& result, const SearchRequest& request,
                              std::span<const PortHolder> portHolders, Language language)
{
    // Each reason is a whole sentence of its own, which the search's failure leads in.
    const char* const lead = text::Pick(language, "The search did not run: %1", "搜索没有进行：%1");
    switch (result.status) {
    case SearchStatus::Ran:
        return {};
    case SearchStatus::PortInUse:
        return text::Fill(lead, { PortInUseText(portHolders, language) });
    case SearchStatus::NoSocket:
        // An error of 0 carries no system reason, and strerror would describe it as success, so
        // this case gets a sentence without one.
        if (result.error == 0)
            return text::Fill(text::Pick(language, "The search did not run: UDP port 7999 could not be opened.",
                                         "搜索没有进行：无法打开UDP端口7999。"),
                              {});
        return text::Fill(text::Pick(language, "The search did not run: no network socket could be opened (%1).",
                                     "搜索没有进行：无法打开网络套接字（%1）。"),
                          { std::strerror(result.error) });
    case SearchStatus::NoSuchCard: {
        // Collects only the names at fault. If eth0 can search and eth9 does not exist, just eth9
        // is named. A name also counts as unfit when its card exists but cannot be searched on.
        std::vector<std::string> unfit;
        for (const std::string& name : request.interfaces) {
            bool searchable = false;
            for (const HostCard& card : result.allCards)
                searchable = searchable || (card.name == name && IsSearchableCard(card));
            if (!searchable)
                unfit.push_back(QuotedCell(name));
        }
        // If every requested name looks searchable in the stored card list, the list does not
        // explain the refusal. All requested names are then shown, so that the sentence does not
        // end up without a card.
        if (unfit.empty()) {
            for (const std::string& name : request.interfaces)
                unfit.push_back(QuotedCell(name));
        }
        return text::Fill(text::Pick(language,
                                     "The search did not run: cannot search on %1 (a card must exist, be up, hold "
                                     "an IPv4 address and broadcast).",
                                     "搜索没有进行：无法在%1上搜索（网卡须存在、已启用、有IPv4地址并能广播）。"),
                          { JoinList(unfit, language) });
    }
    }
    // Reached only for a status that no case above names.
    return {};
}

std::string TruncatedText(const SearchResult& result, Language language)
{
    if (!result.truncated)
        return {};
    // The number shown is that of the records kept in the result, not a limit read from elsewhere.
    const std::string count = std::to_string(result.records.size());
    return text::Fill(text::Pick(language, "The list is incomplete: the search stopped at %1 records.",
                                 "列表不完整：搜索在%1个记录处停止。"),
                      { count });
}

} // namespace tessaly

namespace tessaly {

std::vector<PortHolder> CameraPortHolders(Network& network)
{
    return network.UdpPortHolders(DISCOVERY_PORT);
}

namespace {

// The cards the CTP search chooses for `request` among `cards`, as the ONVIF search takes them:
// the named ones that can search, else every searchable one; each with its first address.
std::vector<onvif::OnvifSearchCard> OnvifCardsFor(const SearchRequest& request, std::span<const HostCard> cards)
{
    std::vector<onvif::OnvifSearchCard> chosen;
    for (const HostCard& card : cards) {
        // The address test also protects the front() call below, which needs a card with at least
        // one address.
        if (!IsSearchableCard(card) || card.addresses.empty())
            continue;
        // An empty list of names means no restriction. Because the loop runs over the cards, a
        // name given twice does not add its card twice, and the result keeps the card list's
        // order.
        if (!request.interfaces.empty()
            && std::find(request.interfaces.begin(), request.interfaces.end(), card.name) == request.interfaces.end())
            continue;
        chosen.push_back({ card.index, card.addresses.front().address, card.name });
    }
    return chosen;
}

// Whether every card that `request` names can search, as RunSearch requires.
bool NamedCardsSearchable(const SearchRequest& request, std::span<const HostCard> cards)
{
    // With no names given the loop does not run and the answer is true, so an unrestricted search
    // is not refused here.
    for (const std::string& name : request.interfaces) {
        const bool found = std::any_of(cards.begin(), cards.end(), [&](const HostCard& card) {
            return card.name == name && IsSearchableCard(card);
        });
        if (!found)
            return false;
    }
    return true;
}

} // namespace

SearchOutcome SearchWithFacts(Network& network, const SearchRequest& request)
{
    // A null and an empty serial both mean that no particular camera is sought, and then both
    // protocols are searched.
    const bool targeted = request.serial != nullptr && request.serial[0] != '\0';
    return SearchWithFacts(network, request, targeted ? SearchProtocols::Ctp : SearchProtocols::All);
}

// Decides what to run, runs the ONVIF search beside the CTP one where possible, waits for both,
// and only then gathers the facts that depend on them. The network object may be used by Search
// and SearchOnvif from two threads at once, so its implementation must allow that.
SearchOutcome SearchWithFacts(Network& network, const SearchRequest& request, SearchProtocols protocols)
{
    SearchOutcome outcome;
    outcome.protocols = protocols;
    const bool wantCtp = protocols != SearchProtocols::Onvif;
    const bool wantOnvif = protocols != SearchProtocols::Ctp;
    // Read only when ONVIF is wanted. For a CTP-only search the list stays empty, and no line
    // below draws a conclusion from it.
    std::vector<HostCard> cards;
    onvif::OnvifSearchRequest onvifRequest;
    if (wantOnvif) {
        cards = network.Cards();
        onvifRequest.cards = OnvifCardsFor(request, cards);
    }
    // A card named that cannot search stops both searches before anything is sent.
    const bool runOnvif = wantOnvif && !onvifRequest.cards.empty() && NamedCardsSearchable(request, cards);
    // Captures by reference and may run on the second thread. It writes only outcome.onvif while
    // the calling thread writes only outcome.result, so the two need no lock; keep any new shared
    // state out of it. The bad_alloc is turned into a status here because an exception that leaves
    // a thread's function ends the program.
    const auto searchOnvif = [&] {
        try {
            outcome.onvif = network.SearchOnvif(onvifRequest);
        } catch (const std::bad_alloc&) {
            outcome.onvif = OnvifSearchEnded(onvif::OnvifSearchStatus::NoSocket, ENOMEM);
        }
    };
    std::thread beside;
    if (runOnvif && wantCtp) {
        // If the thread cannot be started, beside stays not joinable, and that is what later makes
        // the ONVIF search run on the calling thread.
        try {
            beside = std::thread(searchOnvif);
        } catch (const std::system_error&) {
            // No thread to be had: the ONVIF search runs after the CTP one, taking its window more.
        }
    }
    if (wantCtp) {
        outcome.result = network.Search(request);
    } else {
        // No CTP search ran, so its result is filled in from the card list. This lets the report
        // functions handle an ONVIF-only search like any other: a named card that cannot search
        // gives NoSuchCard, otherwise the status is Ran with no records.
        outcome.result.status = NamedCardsSearchable(request, cards) ? SearchStatus::Ran : SearchStatus::NoSuchCard;
        outcome.result.allCards = cards;
        for (const HostCard& card : cards) {
            // Matches by interface index against the cards handed to the ONVIF search, so the
            // report names the cards that were really chosen.
            const bool chosen
                = std::any_of(onvifRequest.cards.begin(), onvifRequest.cards.end(),
                              [&](const onvif::OnvifSearchCard& c) { return c.interfaceIndex == card.index; });
            if (chosen && outcome.result.status == SearchStatus::Ran)
                outcome.result.searchedCards.push_back(card);
        }
    }
    // The join must come before the first read of outcome.onvif below. When there is no thread to
    // join, either because CTP was not wanted or because none could be started, the search runs
    // here if it is due.
    if (beside.joinable())
        beside.join();
    else if (runOnvif)
        searchOnvif();
    if (outcome.result.status == SearchStatus::PortInUse)
        outcome.portHolders = CameraPortHolders(network);
    // The PC's facts have to be read before the loop, which judges each ONVIF record against their
    // cards. One decision is appended per record in the same order, so the index of a record is
    // also that of its decision.
    outcome.pc = ReadPcFacts(network);
    outcome.onvifReach.reserve(outcome.onvif.records.size());
    for (const onvif::OnvifRecord& record : outcome.onvif.records)
        outcome.onvifReach.push_back(DecideOnvifReach(record, outcome.pc.cards));
    return outcome;
}

KnownAddresses KnownAddressesOf(const SearchOutcome& outcome, std::span<const uint32_t> neighbours)
{
    KnownAddresses known(outcome.result.records, outcome.pc.addresses, neighbours);
    // Added after the CTP records are in place, and given those records again so that it can tell
    // which ONVIF addresses they already show.
    AddOnvifCameras(known, outcome.result.records, outcome.onvif.records);
    return known;
}

bool FoundAnyCamera(const SearchOutcome& outcome)
{
    // CTP records count only when that search ran, while ONVIF records count whatever the CTP
    // status is. A port 7999 held by another program therefore does not hide ONVIF cameras.
    return (outcome.result.status == SearchStatus::Ran && !outcome.result.records.empty())
        || !outcome.onvif.records.empty();
}

std::string OnvifSearchNoticeText(const onvif::OnvifSearchResult& result, Language language)
{
    if (result.status == onvif::OnvifSearchStatus::NoSocket) {
        return text::Fill(text::Pick(language, "The ONVIF search did not run: no network socket could be opened (%1).",
                                     "ONVIF搜索没有进行：无法打开网络套接字（%1）。"),
                          { std::strerror(result.error) });
    }
    // A search that had no card to go out of gets no notice here, as long as its result is not
    // marked truncated.
    if (!result.truncated)
        return {};
    return text::Fill(text::Pick(language, "The ONVIF list is incomplete: the search stopped at %1 records.",
                                 "ONVIF列表不完整：搜索在%1个记录处停止。"),
                      { std::to_string(result.records.size()) });
}

std::string SearchFailureLine(const SearchOutcome& outcome, const SearchRequest& request, Language language)
{
    return SearchFailureText(outcome.result, request, outcome.portHolders, language);
}

std::vector<std::string> SearchReportLines(const SearchOutcome& outcome, const SearchRequest& request,
                                           Language language)
{
    const SearchResult& result = outcome.result;
    // A CTP failure ends the report early: hints about silent cameras or missing links would
    // mislead when that search never ran.
    if (result.status != SearchStatus::Ran) {
        // The ONVIF search beside it ran all the same: its records stand, with its notice.
        std::vector<std::string> lines = { SearchFailureLine(outcome, request, language) };
        if (std::string notice = OnvifSearchNoticeText(outcome.onvif, language); !notice.empty())
            lines.push_back(std::move(notice));
        return lines;
    }
    std::vector<std::string> lines;
    if (std::string notice = TruncatedText(result, language); !notice.empty())
        lines.push_back(std::move(notice));
    if (std::string notice = OnvifSearchNoticeText(outcome.onvif, language); !notice.empty())
        lines.push_back(std::move(notice));
    // The notices above are kept even when nothing was found. The specific sentence about the
    // serial comes before the general reasons, and the card states are not added separately
    // because NothingFoundText already covers them.
    if (!FoundAnyCamera(outcome)) {
        if (request.serial != nullptr && request.serial[0] != '\0')
            lines.push_back(TargetNotFoundText(request.serial, language));
        lines.push_back(NothingFoundText(outcome, language));
        return lines;
    }
    // A card that is down or without carrier was not searched: said beside the cameras that
    // answered on the others. Cards the user named are all that was asked for.
    if (request.interfaces.empty()) {
        if (std::string cards = CardStateText(result, language); !cards.empty())
            lines.push_back(std::move(cards));
    }
    return lines;
}

std::string SearchReportNote(const SearchOutcome& outcome, const SearchRequest& request, Language language)
{
    // Stricter than FoundAnyCamera alone: when the CTP search failed but ONVIF records exist, the
    // failure and the notice stay on separate lines instead of being run together.
    const bool found = outcome.result.status == SearchStatus::Ran && FoundAnyCamera(outcome);
    std::string note;
    for (const std::string& line : SearchReportLines(outcome, request, language)) {
        if (!note.empty())
            note += found ? (language == Language::Chinese ? "" : " ") : "\n";
        note += line;
    }
    // NothingFoundText ends with a line end, which would leave an empty last line in the note, so
    // trailing line ends and spaces are removed.
    while (!note.empty() && (note.back() == '\n' || note.back() == ' '))
        note.pop_back();
    return note;
}

SetIpReport SendSettings(Network& network, const SetIpSettings& settings, uint32_t interfaceIndex)
{
    SetIpReport report;
    report.outcome = network.SetIp(settings, interfaceIndex);
    // Looked up after the attempt and only when nothing was sent. For any other outcome the list
    // stays empty, which says nothing about who holds the port.
    if (report.outcome.kind == SETIP_NOT_SENT)
        report.portHolders = CameraPortHolders(network);
    return report;
}

} // namespace tessaly
