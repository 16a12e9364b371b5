// The link label: its address storage, its painting, its cursor and what a click opens.
#include "tests/gui_support/gui_test_support.h"

#include "ui/link_label.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace tessaly {
namespace {

class LinkLabel : public ::testing::Test
{
protected:
    LinkLabel()
    {
        label.resize(220, 20);
        QFont font = label.font();
        font.setPointSize(10);
        label.setFont(font);
    }

    // The colours painted, each as 0xRRGGBB.
    std::set<QRgb> Colours()
    {
        const QImage image = label.grab().toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y) & 0xFFFFFF);
        return colours;
    }

    // The longest horizontal run of `colour`: the underline is one.
    int LongestRun(QRgb colour)
    {
        const QImage image = label.grab().toImage();
        int longest = 0;
        for (int y = 0; y < image.height(); ++y) {
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                run = (image.pixel(x, y) & 0xFFFFFF) == colour ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    }

    CLinkLabel label;
    test::RecordingOpener opener;
};

// The light palette's colours are those of a link on white: blue, and grey while disabled.
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kWhite = 0xFFFFFF;
QRgb Rgb(const QColor& colour)
{
    return colour.rgb() & 0xFFFFFF;
}
QRgb Grey()
{
    return Rgb(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
}

TEST_F(LinkLabel, SetUrlReusesStorageForShorterTextsAndReplacesItForLonger)
{
    EXPECT_FALSE(label.SetUrl(nullptr));
    EXPECT_EQ(label.Url(), nullptr);

    ASSERT_TRUE(label.SetUrl("http://camera.example.net:8080"));
    const char* first = label.Url();
    const size_t capacity = label.UrlCapacity();
    EXPECT_STREQ(first, "http://camera.example.net:8080");

    ASSERT_TRUE(label.SetUrl("http://a:1"));
    EXPECT_EQ(label.Url(), first) << "a shorter text is copied in place";
    EXPECT_EQ(label.UrlCapacity(), capacity);
    EXPECT_STREQ(label.Url(), "http://a:1");

    // Longer than the held text (though it would fit the storage): new storage, as specified.
    ASSERT_TRUE(label.SetUrl("http://abcdefgh:2"));
    EXPECT_STREQ(label.Url(), "http://abcdefgh:2");
    EXPECT_EQ(label.UrlCapacity(), std::strlen("http://abcdefgh:2") + 1);

    EXPECT_FALSE(label.SetUrl(nullptr));
    EXPECT_STREQ(label.Url(), "http://abcdefgh:2") << "a null text changes nothing";
}

TEST_F(LinkLabel, PaintsUnderlinedBlueWhenEnabledAndGreyWhenDisabledOnWhite)
{
    ASSERT_EQ(Rgb(QApplication::palette().color(QPalette::Link)), kBlue);
    ASSERT_EQ(Rgb(QApplication::palette().color(QPalette::Base)), kWhite);
    ASSERT_NE(Grey(), kWhite);
    label.SetUrl("http://203.0.113.9:8080");
    std::set<QRgb> colours = Colours();
    EXPECT_TRUE(colours.count(kBlue));
    EXPECT_TRUE(colours.count(kWhite));
    EXPECT_FALSE(colours.count(Grey()));
    EXPECT_GT(LongestRun(kBlue), 60) << "the text is underlined";

    label.setEnabled(false);
    label.SetUrl("camera.example.net");
    colours = Colours();
    EXPECT_TRUE(colours.count(Grey()));
    EXPECT_FALSE(colours.count(kBlue));
    EXPECT_GT(LongestRun(Grey()), 60);
}

// A dark palette gives a dark label: its ground is the palette's base, its text the palette's
// link colour, or its disabled text colour.
TEST_F(LinkLabel, FollowsADarkPalette)
{
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Link, QColor(0x7F, 0xB2, 0xFF));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
    label.setPalette(dark);
    label.SetUrl("http://203.0.113.9:8080");
    std::set<QRgb> colours = Colours();
    EXPECT_TRUE(colours.count(0x202020));
    EXPECT_FALSE(colours.count(kWhite));
    EXPECT_GT(LongestRun(0x7FB2FF), 60);
    label.setEnabled(false);
    EXPECT_GT(LongestRun(0x909090), 60);
    EXPECT_FALSE(Colours().count(kWhite));
}

TEST_F(LinkLabel, NothingHeldOrAnEmptyTextPaintsWhiteOnly)
{
    EXPECT_EQ(Colours(), std::set<QRgb> { kWhite });
    label.SetUrl("");
    EXPECT_EQ(Colours(), std::set<QRgb> { kWhite });
}

// The width of what was painted in a colour other than white.
int InkWidth(CLinkLabel& label)
{
    const QImage image = label.grab().toImage();
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right - left + 1;
}

TEST_F(LinkLabel, PaintsAnAmpersandAsItIs)
{
    label.SetUrl("http://h/?a=1b=2");
    const int without = InkWidth(label);
    label.SetUrl("http://h/?a=1&b=2");
    EXPECT_GT(InkWidth(label), without);
}

TEST_F(LinkLabel, ShowsTheHandCursor)
{
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(LinkLabel, ClickHandsTheExactTextToTheNamedBrowser)
{
    label.show();
    struct Case
    {
        const char* label;
        const char* url; // nullptr: no SetUrl
        const char* window; // the label's own text
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        { "the address as given", "http://h:81/a b?x=\"1\"&y=<2>", "", { "named http://h:81/a b?x=\"1\"&y=<2>" } },
        { "the address before the window text", "http://h:82", "window text", { "named http://h:82" } },
        { "an empty address opens nothing, window text or not", "", "window text", {} },
        { "nothing held: the window text", nullptr, "http://w:83", { "named http://w:83" } },
        { "nothing held and no text: nothing", nullptr, "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CLinkLabel fresh;
        fresh.resize(200, 20);
        fresh.show();
        if (c.url)
            fresh.SetUrl(c.url);
        fresh.setText(QString::fromUtf8(c.window));
        opener.calls.clear();
        QTest::mouseClick(&fresh, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(opener.calls, c.opened);
    }
}

TEST_F(LinkLabel, DisabledLabelIgnoresClicks)
{
    label.show();
    label.SetUrl("http://h:1");
    label.setEnabled(false);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(opener.calls.empty());
}

} // namespace
} // namespace tessaly
