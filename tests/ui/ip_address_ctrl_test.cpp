// The four-field address box: its value in and out, and its typing.
#include "ui/ip_address_ctrl.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Types each character into whichever widget has the focus at that moment.
void TypeIntoFocus(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// A shown, active box with the focus in its first field.
void Activate(IpAddressCtrl& box)
{
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.setFocus();
}

TEST(IpAddressCtrl, ValueGoesInAndOutInHostOrder)
{
    IpAddressCtrl box;
    for (uint32_t value : { 0u, 0xC0A8010Au, 0xFFFFFFFFu, 0x0A000005u, 0x01020304u }) {
        SCOPED_TRACE(value);
        box.SetAddress(value);
        int filled = -1;
        EXPECT_EQ(box.GetAddress(&filled), value);
        EXPECT_EQ(filled, 4);
        EXPECT_FALSE(box.IsBlank());
    }
    box.SetAddress(0xC0A8010A);
    EXPECT_EQ(box.Field(0)->text(), QStringLiteral("192"));
    EXPECT_EQ(box.Field(3)->text(), QStringLiteral("10"));
}

TEST(IpAddressCtrl, BlankFieldsReadZero)
{
    IpAddressCtrl box;
    int filled = -1;
    EXPECT_EQ(box.GetAddress(&filled), 0u);
    EXPECT_EQ(filled, 0);
    EXPECT_TRUE(box.IsBlank());
    box.Field(0)->setText(QStringLiteral("10"));
    box.Field(3)->setText(QStringLiteral("7"));
    EXPECT_EQ(box.GetAddress(&filled), 0x0A000007u);
    EXPECT_EQ(filled, 2);
    box.ClearAddress();
    EXPECT_TRUE(box.IsBlank());
}

TEST(IpAddressCtrl, TypingMovesAlongTheFields)
{
    struct Case
    {
        const char* label;
        const char* typed;
        uint32_t value;
    };
    const Case cases[] = {
        { "dots move on", "192.168.1.20", 0xC0A80114u },
        { "three digits complete a field", "010002003004", 0x0A020304u },
        { "over 255 becomes 255", "300.1.2.3", 0xFF010203u },
        { "letters are refused", "1a0.x0.0.1", 0x0A000001u },
        { "a dot in an empty field stays", "..7.8.9.1", 0x07080901u },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IpAddressCtrl box;
        Activate(box);
        TypeIntoFocus(QString::fromLatin1(c.typed));
        EXPECT_EQ(box.GetAddress(), c.value);
    }
}

TEST(IpAddressCtrl, BackspaceAtAFieldsStartGoesBack)
{
    IpAddressCtrl box;
    Activate(box);
    TypeIntoFocus(QStringLiteral("12.34."));
    EXPECT_EQ(QApplication::focusWidget(), box.Field(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), box.Field(1));
    EXPECT_EQ(box.Field(1)->text(), QStringLiteral("3"));
}

} // namespace
} // namespace tessaly
