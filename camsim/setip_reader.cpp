/*
 * Checks one datagram strictly against the set-IP command format and takes out its settings. The
 * reading runs front to back over one shrinking view: the command line, the head up to its empty
 * line, then the body up to its own, each step starting where the last one stopped. The values
 * collect in a local request that reaches the caller only after the last check has passed.
 */
#include "camsim/setip_reader.h"

#include <array>
#include <optional>
#include <utility>

namespace tessaly::camsim {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kCommandLine = "CMD setip CTP/1.0";

// Takes the next line off `text`, less its "\r\n"; none when no "\r\n" is left.
std::optional<std::string_view> TakeLine(std::string_view& text)
{
    const size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + kLineEnd.size());
    return line;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Decimal digits only, and no more than a datagram could ever count.
std::optional<size_t> ByteCount(std::string_view text)
{
    // The limit of six digits also keeps the sum from overflowing, as 999999 is the largest
    // result. "0120" reads as 120, while "+120" and "120 " are refused.
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return value;
}

// The body length that the head's lines declare; `problem` says why there is none.
std::optional<size_t> DeclaredBodyLength(std::string_view& rest, std::string& problem)
{
    std::optional<size_t> length;
    for (;;) {
        const auto line = TakeLine(rest);
        if (!line) {
            problem = "the head does not end with an empty line";
            return std::nullopt;
        }
        // The empty line is already off `rest`, which therefore starts at the first body byte when
        // the caller measures it.
        if (line->empty())
            break;
        const size_t colon = line->find(':');
        if (colon == std::string_view::npos) {
            problem = "a head line without a colon";
            return std::nullopt;
        }
        if (!EqualsIgnoringAsciiCase(line->substr(0, colon), "Content-Length"))
            continue;
        std::string_view value = line->substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        const auto count = ByteCount(value);
        // A repeated header is accepted as long as it agrees: 120 twice passes, 120 and then 121
        // does not.
        if (!count || (length && *length != *count)) {
            problem = "a Content-Length that is not one plain byte count";
            return std::nullopt;
        }
        length = count;
    }
    if (!length)
        problem = "no Content-Length";
    return length;
}

} // namespace

SetIpReading ReadSetIpCommand(std::string_view datagram, SetIpRequest& request, std::string& problem)
{
    request = SetIpRequest {};
    problem.clear();
    std::string_view rest = datagram;
    const auto first = TakeLine(rest);
    // Compared exactly, case included: "cmd setip CTP/1.0" is NotSetIp, not Malformed, although
    // header names match in either case.
    if (!first || *first != kCommandLine)
        return SetIpReading::NotSetIp;

    const auto fail = [&](std::string why) {
        request = SetIpRequest {};
        problem = std::move(why);
        return SetIpReading::Malformed;
    };
    std::string headProblem;
    const auto length = DeclaredBodyLength(rest, headProblem);
    if (!length)
        return fail(headProblem);
    // Has to come before the body loop, because taking lines shortens `rest`.
    if (rest.size() != *length)
        return fail("Content-Length " + std::to_string(*length) + " but the body has " + std::to_string(rest.size())
                    + " bytes");

    SetIpRequest read;
    // The table points into `read`, so a failure halfway through the body leaves nothing of it in
    // `request`.
    const std::array<std::pair<std::string_view, std::string*>, 12> keys = { {
        { "-sn", &read.sn },
        { "-interface", &read.interfaceIp },
        { "-pswd", &read.pswd },
        { "-dhcpen", &read.dhcpen },
        { "-ip", &read.ip },
        { "-netmask", &read.netmask },
        { "-defgw", &read.defgw },
        { "-name", &read.name },
        { "-mdns", &read.mdns },
        { "-sdns", &read.sdns },
        { "-mac", &read.mac },
        { "-port", &read.port },
    } };
    std::array<bool, 12> seen {};
    for (;;) {
        const auto line = TakeLine(rest);
        if (!line)
            return fail("the body does not end with an empty line");
        if (line->empty())
            break;
        const size_t blank = line->find(' ');
        // front() relies on the empty-line check above. "-name Gate 2" splits at its first blank
        // into "-name" and "Gate 2"; "-sdns " is a valid line with an empty value.
        if (line->front() != '-' || blank == std::string_view::npos)
            return fail("a body line that is not \"-key value\"");
        const std::string_view key = line->substr(0, blank);
        for (size_t k = 0; k < keys.size(); ++k) {
            // `seen` decides and not the stored text, because a first value may be empty and still
            // counts.
            if (keys[k].first == key && !seen[k]) {
                *keys[k].second = std::string(line->substr(blank + 1));
                seen[k] = true;
            }
        }
    }
    if (!rest.empty())
        return fail("bytes after the body's empty line");
    // All twelve keys are required; when several are missing, the first in table order is
    // reported.
    for (size_t k = 0; k < keys.size(); ++k) {
        if (!seen[k])
            return fail("no " + std::string(keys[k].first) + " line");
    }
    request = std::move(read);
    return SetIpReading::Command;
}

} // namespace tessaly::camsim
