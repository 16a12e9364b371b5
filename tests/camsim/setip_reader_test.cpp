// The simulated camera's reading of set-IP commands, on datagrams written out by hand.
#include "camsim/setip_reader.h"

#include "protocol/set_ip.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaly::camsim {
namespace {

// A command with `body`, whose Content-Length counts it exactly unless `length` is given.
std::string Command(const std::string& body, std::string length = "")
{
    if (length.empty())
        length = std::to_string(body.size());
    return "CMD setip CTP/1.0\r\nContent-Length: " + length + "\r\n\r\n" + body;
}

const std::string kFullBody = "-sn CAM1\r\n-interface 192.168.1.20\r\n-pswd admin\r\n-dhcpen 0\r\n-ip 192.168.1.60\r\n"
                              "-netmask 255.255.255.0\r\n-defgw 192.168.1.1\r\n-name Front door\r\n-mdns 8.8.8.8\r\n"
                              "-sdns 8.8.4.4\r\n-mac 00:11:22:33:44:66\r\n-port -8080\r\n\r\n";

// The request as one text, so that a failure shows every value.
std::string Text(const SetIpRequest& r)
{
    return r.sn + "|" + r.interfaceIp + "|" + r.pswd + "|" + r.dhcpen + "|" + r.ip + "|" + r.netmask + "|" + r.defgw
        + "|" + r.name + "|" + r.mdns + "|" + r.sdns + "|" + r.mac + "|" + r.port;
}

TEST(SetIpReaderTest, ReadsTheTwelveSettings)
{
    struct Case
    {
        const char* label;
        std::string datagram;
        std::string settings;
    };
    const std::string empty = "-sn \r\n-interface \r\n-pswd \r\n-dhcpen 0\r\n-ip \r\n-netmask \r\n-defgw \r\n"
                              "-name \r\n-mdns \r\n-sdns \r\n-mac \r\n-port 0\r\n\r\n";
    const Case cases[] = {
        { "every setting", Command(kFullBody),
          "CAM1|192.168.1.20|admin|0|192.168.1.60|255.255.255.0|192.168.1.1|Front door|8.8.8.8|8.8.4.4|"
          "00:11:22:33:44:66|-8080" },
        { "empty values", Command(empty), "|||0||||||||0" },
        { "values keep their blanks and signs unchanged",
          Command("-sn a b=c\r\n-interface  lead\r\n-pswd p@ss word \r\n-dhcpen 1\r\n-ip x\r\n-netmask x\r\n"
                  "-defgw x\r\n-name x\r\n-mdns x\r\n-sdns x\r\n-mac x\r\n-port +12\r\n\r\n"),
          "a b=c| lead|p@ss word |1|x|x|x|x|x|x|x|+12" },
        { "lines in another order",
          Command("-port 80\r\n-mac m\r\n-sdns d2\r\n-mdns d1\r\n-name n\r\n-defgw g\r\n-netmask k\r\n-ip i\r\n"
                  "-dhcpen 0\r\n-pswd p\r\n-interface f\r\n-sn s\r\n\r\n"),
          "s|f|p|0|i|k|g|n|d1|d2|m|80" },
        { "a repeated key: the first line counts", Command("-pswd first\r\n" + kFullBody),
          "CAM1|192.168.1.20|first|0|192.168.1.60|255.255.255.0|192.168.1.1|Front door|8.8.8.8|8.8.4.4|"
          "00:11:22:33:44:66|-8080" },
        { "an unknown key is passed over", Command("-colour red\r\n" + kFullBody),
          "CAM1|192.168.1.20|admin|0|192.168.1.60|255.255.255.0|192.168.1.1|Front door|8.8.8.8|8.8.4.4|"
          "00:11:22:33:44:66|-8080" },
        { "other head lines and the header name's case",
          "CMD setip CTP/1.0\r\nX-Extra: 1\r\ncontent-length:" + std::to_string(kFullBody.size()) + "\r\n\r\n"
              + kFullBody,
          "CAM1|192.168.1.20|admin|0|192.168.1.60|255.255.255.0|192.168.1.1|Front door|8.8.8.8|8.8.4.4|"
          "00:11:22:33:44:66|-8080" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetIpRequest request;
        std::string problem = "left over";
        ASSERT_EQ(ReadSetIpCommand(c.datagram, request, problem), SetIpReading::Command);
        EXPECT_EQ(Text(request), c.settings);
        EXPECT_EQ(problem, "");
    }
}

// The two sides written apart meet: what the tool composes, the camera reads back whole.
TEST(SetIpReaderTest, ReadsWhatTheToolComposes)
{
    struct Case
    {
        const char* label;
        SetIpSettings settings;
        std::string read;
    };
    const Case cases[] = {
        { "typical settings",
          { "CAM1", "192.168.1.20", "admin", false, "192.168.1.60", "255.255.255.0", "192.168.1.1", "Front door",
            "8.8.8.8", "8.8.4.4", "00:11:22:33:44:66", 8080 },
          "CAM1|192.168.1.20|admin|0|192.168.1.60|255.255.255.0|192.168.1.1|Front door|8.8.8.8|8.8.4.4|"
          "00:11:22:33:44:66|8080" },
        { "all texts empty, DHCP on, negative port",
          { "", "", "", true, "", "", "", "", "", "", "", -1 },
          "|||1||||||||-1" },
        { "blanks and signs inside values",
          { " a ", "b c", "p w", false, "x", "y", "z", "=n=", "-", "+", ":", 0 },
          " a |b c|p w|0|x|y|z|=n=|-|+|:|0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetIpRequest request;
        std::string problem;
        ASSERT_EQ(ReadSetIpCommand(ComposeSetIpDatagram(c.settings), request, problem), SetIpReading::Command)
            << problem;
        EXPECT_EQ(Text(request), c.read);
    }
}

TEST(SetIpReaderTest, OtherDatagramsAreNoCommand)
{
    const char* const datagrams[] = {
        "",
        "SEARCH * CTP/1.0\r\n\r\n",
        "CMD setip CTP/1.0", // no line end at all
        "cmd setip ctp/1.0\r\nContent-Length: 0\r\n\r\n",
        "CMD setip CTP/1.1\r\nContent-Length: 0\r\n\r\n",
        " CMD setip CTP/1.0\r\nContent-Length: 0\r\n\r\n",
        "CTP/1.0 200 OK\r\n",
    };
    for (const char* datagram : datagrams) {
        SCOPED_TRACE(datagram);
        SetIpRequest request;
        request.sn = "stale";
        std::string problem;
        EXPECT_EQ(ReadSetIpCommand(datagram, request, problem), SetIpReading::NotSetIp);
        EXPECT_EQ(request.sn, "");
    }
}

TEST(SetIpReaderTest, MalformedCommandsSayWhy)
{
    const std::string noPort = kFullBody.substr(0, kFullBody.find("-port"));
    struct Case
    {
        const char* label;
        std::string datagram;
        std::string problem;
    };
    const Case cases[] = {
        { "Content-Length one short", Command(kFullBody, std::to_string(kFullBody.size() - 1)),
          "Content-Length " + std::to_string(kFullBody.size() - 1) + " but the body has "
              + std::to_string(kFullBody.size()) + " bytes" },
        { "Content-Length one long", Command(kFullBody, std::to_string(kFullBody.size() + 1)),
          "Content-Length " + std::to_string(kFullBody.size() + 1) + " but the body has "
              + std::to_string(kFullBody.size()) + " bytes" },
        { "no Content-Length", "CMD setip CTP/1.0\r\n\r\n" + kFullBody, "no Content-Length" },
        { "Content-Length not a number", Command(kFullBody, "12x"),
          "a Content-Length that is not one plain byte count" },
        { "negative Content-Length", Command(kFullBody, "-1"), "a Content-Length that is not one plain byte count" },
        { "two Content-Lengths that differ", "CMD setip CTP/1.0\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n-sn x",
          "a Content-Length that is not one plain byte count" },
        { "head without its empty line", "CMD setip CTP/1.0\r\nContent-Length: 0\r\n",
          "the head does not end with an empty line" },
        { "head line without a colon", "CMD setip CTP/1.0\r\nContent-Length 0\r\n\r\n", "a head line without a colon" },
        { "a line missing", Command(noPort + "\r\n"), "no -port line" },
        { "empty body", Command(""), "the body does not end with an empty line" },
        { "body without its empty line", Command(noPort + "-port 80\r\n"), "the body does not end with an empty line" },
        { "key without its blank", Command("-sn\r\n" + kFullBody), "a body line that is not \"-key value\"" },
        { "line without the dash", Command("sn CAM1\r\n" + kFullBody), "a body line that is not \"-key value\"" },
        { "bytes behind the empty line", Command(kFullBody + "-sn CAM2\r\n"), "bytes after the body's empty line" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetIpRequest request;
        std::string problem;
        EXPECT_EQ(ReadSetIpCommand(c.datagram, request, problem), SetIpReading::Malformed);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(Text(request), "|||||||||||") << "nothing of a malformed command is kept";
    }
}

} // namespace
} // namespace tessaly::camsim
