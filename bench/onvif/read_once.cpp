// One read of one ONVIF camera's settings in a fresh process, as the tool runs it: the PC's card
// list, then ReadOnvifSettings over the card the camera answered on. With --probe it first finds
// the camera by a Probe over that card (as onvif-util does before it logs in) and reads the record
// that discovery returned; without it, the record is the one a search already gave the user, made
// here from the camera's address and its device service URL. read_bench.sh times it.
//
//   bench_onvif_read ADDRESS [--probe] [--url URL]     (the password is the first line of stdin)
//
// Prints the address that the camera reported and exits 0, or says what failed and exits 1. It
// refuses to run outside the lab's tool namespace (exit 77), since --probe sends a multicast Probe.
#include "base/ipv4.h"
#include "base/process_guard.h"
#include "core/onvif_camera.h"
#include "hostnet/hostnet.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using namespace tessaly;

// Whether this process runs in the network namespace named by TESSALY_LAB_TOOL_NS.
bool InsideLabToolNamespace()
{
    const char* name = std::getenv("TESSALY_LAB_TOOL_NS");
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr)
        return false;
    struct stat own = {}, lab = {};
    return stat("/proc/self/ns/net", &own) == 0 && stat((std::string("/run/netns/") + name).c_str(), &lab) == 0
        && own.st_ino == lab.st_ino && own.st_dev == lab.st_dev;
}

// The searchable card whose subnet holds `camera`, as discovery names the card an answer came on.
std::optional<onvif::OnvifReplyCard> CardFor(uint32_t camera, const std::vector<HostCard>& cards)
{
    for (const HostCard& card : cards) {
        if (!IsSearchableCard(card))
            continue;
        for (const LocalAddress& own : card.addresses) {
            if (own.mask != 0 && (own.address & own.mask) == (camera & own.mask))
                return onvif::OnvifReplyCard { card.index, own.address, card.name };
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: bench_onvif_read ADDRESS [--probe] [--url URL]  (password on stdin)\n";
        return 2;
    }
    const std::string addressText = argv[1];
    bool probe = false;
    std::string url;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--probe") == 0)
            probe = true;
        else if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            url = argv[++i];
        else {
            std::cerr << "bench_onvif_read: unknown argument " << argv[i] << "\n";
            return 2;
        }
    }
    if (!InsideLabToolNamespace()) {
        std::cerr << "bench_onvif_read: runs only inside the lab's tool namespace (bench/onvif/read_bench.sh)\n";
        return 77;
    }
    const std::optional<uint32_t> address = ParseDottedQuad(addressText);
    if (!address) {
        std::cerr << "bench_onvif_read: " << addressText << " is no IPv4 address\n";
        return 2;
    }
    OnvifAccess access;
    if (!std::getline(std::cin, access.password)) {
        std::cerr << "bench_onvif_read: no password on stdin\n";
        return 2;
    }

    const std::vector<HostCard> cards = ListHostCards();
    const std::optional<onvif::OnvifReplyCard> card = CardFor(*address, cards);
    if (!card) {
        WipeSecret(access.password);
        std::cerr << "bench_onvif_read: no card holds " << addressText << "\n";
        return 1;
    }
    if (probe) {
        onvif::OnvifSearchRequest search;
        search.cards = { { card->interfaceIndex, card->address, card->name } };
        for (onvif::OnvifRecord& record : onvif::RunOnvifSearch(search).records) {
            if (record.address == *address) {
                access.record = std::move(record);
                break;
            }
        }
        if (access.record.address == 0) {
            WipeSecret(access.password);
            std::cerr << "bench_onvif_read: the Probe found no camera at " << addressText << "\n";
            return 1;
        }
    } else {
        access.record.endpoint = "urn:uuid:bench-" + addressText;
        access.record.xaddrs = { url.empty() ? "http://" + addressText + ":8080/onvif/device_service" : url };
        access.record.address = *address;
        access.record.card = *card;
    }
    const OnvifReadResult read = ReadOnvifSettings(access, cards);
    if (!read.ok) {
        std::cerr << "bench_onvif_read: " << read.failure.text << "\n";
        return 1;
    }
    std::cout << "IP Address: " << read.settings.address << "\n";
    return 0;
}
