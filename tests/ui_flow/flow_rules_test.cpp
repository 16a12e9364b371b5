// The list's order, the type label's text and the reading of an address control: rules that
// need no network.
#include "tests/support/camera_record.h"
#include "ui/dialog_items.h"
#include "ui/ip_address_ctrl.h"
#include "ui/setup_dlg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tessaly {
namespace {

// Runs three table-driven tests, where SCOPED_TRACE puts the label of the failing case into the
// message. Record fills in the two fields that the ordering test varies. The tests share no state,
// but the last one passes a single control through its cases in turn, so a case has to set or
// clear it before the reading.
CameraInfo Record(const char* sn, const char* ip)
{
    return test::CameraRecord({ .sn = sn, .ip = ip });
}

TEST(CompareCameraRows, OrdersSerialNumbersAsBytesAndAddressesAsNumbers)
{
    struct Case
    {
        const char* label;
        const char* firstSn;
        const char* firstIp;
        const char* secondSn;
        const char* secondIp;
        // 0 compares serial numbers and 1 addresses. The other field is no tie-breaker: the rows
        // with an equal key and a differing other field expect 0.
        int32_t key;
        int32_t expected;
    };
    const Case cases[] = {
        { "sn as text: A10 before A9", "A10", "", "A9", "", 0, -1 },
        { "sn: upper case before lower case", "Z1", "", "a1", "", 0, -1 },
        { "sn: a prefix goes first", "CAM", "", "CAM1", "", 0, -1 },
        { "sn: equal", "CAM1", "1.1.1.1", "CAM1", "2.2.2.2", 0, 0 },
        { "sn: bytes above 0x7F compare unsigned", "\xC3\xA9", "", "z", "", 0, +1 },
        { "sn: empty before anything", "", "", "0", "", 0, -1 },
        { "sn: result is clamped to +1", "z", "", "A", "", 0, +1 },
        { "ip as number: .9 before .10", "", "192.168.1.9", "", "192.168.1.10", 1, -1 },
        { "ip: first field most significant", "", "9.9.9.9", "", "10.0.0.1", 1, -1 },
        { "ip: unsigned, 200.x after 10.x", "", "200.0.0.1", "", "10.0.0.1", 1, +1 },
        { "ip: equal addresses, different sn", "B", "10.0.0.1", "A", "10.0.0.1", 1, 0 },
        { "ip: non-dotted sorts as 255.255.255.255, after valid", "", "camera", "", "254.255.255.255", 1, +1 },
        { "ip: non-dotted equals 255.255.255.255", "", "camera", "", "255.255.255.255", 1, 0 },
        { "ip: empty reads as 0.0.0.0, first", "", "", "", "0.0.0.1", 1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CameraInfo first = Record(c.firstSn, c.firstIp);
        const CameraInfo second = Record(c.secondSn, c.secondIp);
        EXPECT_EQ(CompareCameraRows(&first, &second, c.key), c.expected);
        // Swapping the arguments must flip the sign, or a sort could place the same two rows
        // either way.
        EXPECT_EQ(CompareCameraRows(&second, &first, c.key), -c.expected);
    }
}

// The upper 16 bits are read as signed and the lower 16 as unsigned: 65538 is 1 * 65536 + 2, shown
// as [1.2], and -1 has the halves -1 and 65535. An upper half of 0 is left out, and a type of 0
// leaves the brackets empty.
TEST(TypeIdText, ShowsTheTypeInBrackets)
{
    const struct
    {
        const char* label;
        int32_t typeId;
        const char* text;
    } cases[] = {
        { "unknown", 0, "[]" },
        { "small", 5, "[5]" },
        { "largest one-part", 65535, "[65535]" },
        { "upper half 1", 65536, "[1.0]" },
        { "upper 1 lower 2", (1 << 16) | 2, "[1.2]" },
        { "minus one keeps its sign", -1, "[-1.65535]" },
        { "most negative", INT32_MIN, "[-32768.0]" },
        { "largest", INT32_MAX, "[32767.65535]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TypeIdText(c.typeId).toStdString(), c.text);
    }
}

TEST(ReadAddressControl, WritesTheDottedTextOfTheControl)
{
    const struct
    {
        const char* label;
        bool blank;
        uint32_t hostOrder;
        const char* text;
    } cases[] = {
        { "blank control", true, 0, "0.0.0.0" },
        { "first field most significant", false, 0xC0A8010Au, "192.168.1.10" },
        { "all ones, 15 characters", false, 0xFFFFFFFFu, "255.255.255.255" },
        { "zero", false, 0, "0.0.0.0" },
    };
    IpAddressCtrl control;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.blank)
            control.ClearAddress();
        else
            control.SetAddress(c.hostOrder);
        // The longest text has 15 characters and its terminator, 16 in all; the 17th is a guard
        // that must still hold its '#' after the call.
        char buffer[17];
        std::memset(buffer, '#', sizeof buffer);
        ReadAddressControl(control, buffer);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[16], '#') << "wrote beyond the 16 characters it may use";
    }
}

} // namespace
} // namespace tessaly
