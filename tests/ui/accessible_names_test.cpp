// What assistive technology reads for a control named by a label's text.
#include "ui/accessible_names.h"

#include "ui/dialog_resources.h"

#include <QString>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(AccessibleNames, LabelTextLosesItsMnemonicAndItsColon)
{
    struct Case
    {
        const char* label;
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        { "mnemonic before a letter", "&Name:", "Name" },
        { "bracketed mnemonic", "名称(&N):", "名称" },
        { "mnemonic inside a word", "Net&mask:", "Netmask" },
        { "mnemonic before a digit", "DNS&1:", "DNS1" },
        { "doubled ampersand is one", "Fish && Chips", "Fish & Chips" },
        { "three ampersands", "&&&x", "&x" },
        { "lone ampersand at the end", "end&", "end&" },
        { "brackets round a doubled ampersand stay", "a(&&)b", "a(&)b" },
        { "full-width colon", "缺省网关(&G)：", "缺省网关" },
        { "blanks round the colon", "Port :  ", "Port" },
        { "colon not at the end stays", "a:b", "a:b" },
        { "only the last colon goes", "Time::", "Time:" },
        { "no mnemonic, no colon", "S/N", "S/N" },
        { "empty", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(NameFromLabel(QString::fromUtf8(c.text)).toStdString(), c.name);
    }
}

} // namespace
} // namespace tessaly
