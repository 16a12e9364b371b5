// A search as both front ends run it (with the port's holders and the PC's facts) and what they
// say about it beyond its records: why nothing was found, why it could not run, and that the
// list is incomplete; and set-IP with the port's holders.
#pragma once

#include "core/computer_facts.h"
#include "core/known_addresses.h"
#include "core/language.h"
#include "core/network.h"
#include "core/onvif_camera.h"
#include "hostnet/hostnet.h"
#include "protocol/discovery.h"

#include <span>
#include <string>

namespace tessaly {

// "Searched eth0 10.77.0.1/24 and wlan0 192.168.50.10/24: no camera answered.", then one line per
// hint that applies: a card up without IPv4, a card without carrier, a card that is down, a
// firewall dropping the replies. With no IPv4 card at all (NoIpv4Card), its own first line that
// names the cards seen and says that nothing was sent, and no firewall hint. Lines end with
// "\n". For a result that ran and found nothing.
std::string NothingFoundText(const SearchResult& result, Language language);
// "eth0: no link, not searched." for every card (not loopback or point-to-point) that is down
// or up without carrier, joined as whole sentences; empty when every card has its link. Said
// beside the list even when other cards' cameras answered.
std::string CardStateText(const SearchResult& result, Language language);
// Whether the search had no card to go out of: cards were seen, but none is up with an IPv4
// address (loopback aside), so nothing could be sent.
bool NoIpv4Card(const SearchResult& result);
// "Camera SN was not found." for a targeted search that found nothing, the serial number shown
// escaped; said before NothingFoundText. CameraNotFoundText with no camera that answered.
std::string TargetNotFoundText(const char* serial, Language language);
// That camera `serial` is not among `answered`, the records of a search: "Camera SN was not found
// among 8 cameras that answered." (cameras counted by serial number, so that one answering from
// two interfaces counts once), "... the only camera that answered is CAM1." for one, and "Camera
// SN was not found." when none answered. Texts shown escaped. Never fails.
std::string CameraNotFoundText(std::string_view serial, std::span<const CameraInfo> answered, Language language);
// Why a search did not run (PortInUse naming the programs in `portHolders`, NoSocket with its
// errno, NoSuchCard naming the requested cards); empty for SearchStatus::Ran.
std::string SearchFailureText(const SearchResult& result, const SearchRequest& request,
                              std::span<const PortHolder> portHolders, Language language);
// "UDP port 7999 is in use by camsim (pid 1234)." (or "by another program" when /proc shows
// none).
std::string PortInUseText(std::span<const PortHolder> portHolders, Language language);
// The list-incomplete notice for a truncated result; empty when it is not truncated.
std::string TruncatedText(const SearchResult& result, Language language);

// Which kinds of camera a search looks for.
enum class SearchProtocols {
    All, // CTP and ONVIF at the same time
    Ctp,
    Onvif,
};

// A search as a front end gets it: the result, the programs that held the cameras' port when
// it was in use, and the PC's facts read beside it; and the ONVIF search's records with
// whether each camera can be reached.
struct SearchOutcome
{
    SearchResult result; // for an ONVIF-only search: Ran (or NoSuchCard) without records
    std::vector<PortHolder> portHolders; // only for SearchStatus::PortInUse
    PcFacts pc;
    // NoCard with no records when the ONVIF search was not asked for or had no card to go out of.
    // Its records stand also when the CTP search did not run (port 7999 held by another program).
    onvif::OnvifSearchResult onvif = OnvifSearchEnded(onvif::OnvifSearchStatus::NoCard);
    SearchProtocols protocols = SearchProtocols::All; // the kinds that were asked for
    std::vector<OnvifReachDecision> onvifReach; // onvifReach[i]: DecideOnvifReach of onvif.records[i]
};
// NothingFoundText for the search of `outcome`: its firewall hint names the ports of the kinds
// that were searched for, UDP 7999 for CTP and replies from UDP 3702 for an ONVIF search that ran
// (a CTP search alone gets NothingFoundText's hint as it stands). Never fails.
std::string NothingFoundText(const SearchOutcome& outcome, Language language);
// Runs `request` through `network`, then looks up the port's holders when it was in use and
// reads the PC's facts. The whole segment's search also runs the ONVIF search out of the same
// cards at the same time; a targeted one (a serial number) looks for that CTP camera only. A
// failure is the result's status. Blocks for the search's length: for a worker thread or a
// command-line run.
SearchOutcome SearchWithFacts(Network& network, const SearchRequest& request);
// The same for the kinds `protocols`: the CTP search on the calling thread and the ONVIF search
// on a second one (or after it, when no thread can be had), so that both wait out their answers
// together. The ONVIF search goes out of the cards that the CTP search chooses: the named ones,
// else every searchable one. Throws only std::bad_alloc.
SearchOutcome SearchWithFacts(Network& network, const SearchRequest& request, SearchProtocols protocols);
// Whether `outcome` holds a camera of either kind.
bool FoundAnyCamera(const SearchOutcome& outcome);
// The ONVIF search's notices: that it did not run for want of a socket, or that its list is
// incomplete ("The ONVIF list is incomplete: the search stopped at N records."); empty otherwise.
std::string OnvifSearchNoticeText(const onvif::OnvifSearchResult& result, Language language);
// The programs that hold the port that both the search and set-IP bind (7999).
std::vector<PortHolder> CameraPortHolders(Network& network);

// Who holds which address after `outcome`: its CTP records, its ONVIF cameras at addresses that no
// CTP record shows (one there is taken to be that camera answering both ways, so it counts once),
// the PC's own addresses and `neighbours`. What a save's conflict check and "Same as this
// computer"'s free address ask, whichever protocol the camera saved speaks. Never fails.
KnownAddresses KnownAddressesOf(const SearchOutcome& outcome, std::span<const uint32_t> neighbours);

// What a front end says of `outcome` of `request` beyond its records, one whole text per entry
// in the order said: why it did not run (then the ONVIF search's notice, whose records stand); or that the list is
// incomplete and which cards had no link (these only when no card was named); or, with nothing found, that the camera
// asked for was not found, then NothingFoundText. Never fails.
std::vector<std::string> SearchReportLines(const SearchOutcome& outcome, const SearchRequest& request,
                                           Language language);
// The same as one note for the window's status line: the texts beside a list that found
// something joined as sentences of one line, the others as lines, without the last line end.
std::string SearchReportNote(const SearchOutcome& outcome, const SearchRequest& request, Language language);
// Why `outcome` of `request` did not run (SearchFailureText with the port's holders); empty for
// a search that ran.
std::string SearchFailureLine(const SearchOutcome& outcome, const SearchRequest& request, Language language);

// A set-IP command as a front end gets it: how it ended and, when it was not sent, who held the
// port.
struct SetIpReport
{
    SetIpOutcome outcome;
    std::vector<PortHolder> portHolders;
};
// Sends `settings` out of card `interfaceIndex` through `network` (Network::SetIp) and looks up
// the port's holders when it could not be sent. Blocks for the command's length.
SetIpReport SendSettings(Network& network, const SetIpSettings& settings, uint32_t interfaceIndex);

} // namespace tessaly
