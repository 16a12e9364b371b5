// What assistive technology reads for a control named by a label's text, and the names the
// window's controls carry once it is up.
#include "ui/accessible_names.h"

#include "tests/gui_support/gui_test_support.h"
#include "ui/dialog_resources.h"
#include "ui/setup_dlg.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTreeView>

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

// Every named widget of the dialog, in the order the widgets were made, with the list's third
// heading as assistive technology reads it.
QStringList NamesIn(const CSetupDlg& dialog)
{
    QStringList names;
    for (const QWidget* widget : dialog.findChildren<QWidget*>())
        if (!widget->accessibleName().isEmpty())
            names << QStringLiteral("%1 %2: %3")
                         .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(),
                              widget->accessibleName());
    if (const QTreeView* list = dialog.m_cameraList; list && list->model())
        names << list->model()->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString();
    return names;
}

// The names come after the window's first frame, which shows none of them; once the window is up
// every control has the name that naming it at once gives, in both languages.
TEST(AccessibleNames, TheWindowUpHasEveryNameOfItsControls)
{
    std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
    test::FakeSearch search;
    for (const Language language : { Language::English, Language::Chinese }) {
        SCOPED_TRACE(language == Language::English ? "English" : "Chinese");
        CSetupDlg namedAtOnce(QString(), language, test::Net());
        const QStringList unnamed = NamesIn(namedAtOnce);
        NameDialogControls(namedAtOnce, language);
        const QStringList expected = NamesIn(namedAtOnce);
        ASSERT_NE(expected, unnamed); // naming gives names the dialog did not have

        CSetupDlg shown(QString(), language, test::Net());
        EXPECT_EQ(NamesIn(shown), unnamed);
        shown.OnInitDialog();
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        EXPECT_TRUE(QTest::qWaitFor([&] { return NamesIn(shown) == expected; }, 5000));
        EXPECT_EQ(NamesIn(shown).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        ASSERT_TRUE(test::WaitForSearch(shown));
    }
}

} // namespace
} // namespace tessaly
