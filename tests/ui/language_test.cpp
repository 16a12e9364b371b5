// The window's language from the environment, and the texts it shows in it.
#include "tests/gui_support/gui_test_support.h"

#include "ui/language.h"
#include "ui/qt_translations.h"
#include "ui/setup_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

TEST(Language, FirstSetVariableDecides)
{
    struct Case
    {
        const char* label;
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    const Case cases[] = {
        { "nothing set", nullptr, nullptr, nullptr, nullptr, Language::English },
        { "LANG zh_CN.UTF-8", nullptr, nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese },
        { "LANG zh_CN.GB2312", nullptr, nullptr, nullptr, "zh_CN.GB2312", Language::Chinese },
        { "LANG zh_CN", nullptr, nullptr, nullptr, "zh_CN", Language::Chinese },
        { "LANG zh_TW is not PRC", nullptr, nullptr, nullptr, "zh_TW.UTF-8", Language::English },
        { "LANG zh alone is not PRC", nullptr, nullptr, nullptr, "zh", Language::English },
        { "LC_MESSAGES before LANG", nullptr, nullptr, "en_US.UTF-8", "zh_CN.UTF-8", Language::English },
        { "LC_ALL before LC_MESSAGES", nullptr, "zh_CN.UTF-8", "en_US.UTF-8", nullptr, Language::Chinese },
        { "LANGUAGE first", "zh_CN:en_US", "en_US.UTF-8", nullptr, nullptr, Language::Chinese },
        { "LANGUAGE's first entry", "en_GB:zh_CN", nullptr, nullptr, "zh_CN.UTF-8", Language::English },
        { "an empty LANGUAGE is unset", "", nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese },
        { "a modifier", nullptr, nullptr, nullptr, "zh_CN@pinyin", Language::Chinese },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("LANGUAGE", c.language);
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(LanguageFromEnvironment(), c.expected);
    }
}

// The window's own string, the About item of its background menu, as the window shows it in
// each language (the texts written down as the window showed them).
TEST(Language, AboutItemInTheWindowsLanguage)
{
    struct Case
    {
        Language language;
        const char* aboutItem;
    };
    const Case cases[] = {
        { Language::English, "About Tessaly(&A)..." },
        { Language::Chinese, "关于 Tessaly(&A)..." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aboutItem);
        CSetupDlg dialog(QString(), c.language, test::Net());
        dialog.OnInitDialog();
        dialog.show();
        QStringList items;
        const int menus = test::RunWithModalHandler(
            [&] {
                // A right-click on the dialog's background, below every control.
                const QPoint where(2, dialog.height() - 2);
                QContextMenuEvent event(QContextMenuEvent::Mouse, where, dialog.mapToGlobal(where));
                QApplication::sendEvent(&dialog, &event);
            },
            [&](QWidget* modal) {
                if (auto* menu = qobject_cast<QMenu*>(modal))
                    for (const QAction* action : menu->actions())
                        items << action->text();
                modal->close();
            });
        EXPECT_EQ(menus, 1);
        EXPECT_EQ(items, QStringList { QString::fromUtf8(c.aboutItem) });
    }
}

// Sets LANG alone, as a user's session would, for the lifetime of the object.
class OnlyLang
{
public:
    explicit OnlyLang(const char* lang)
    {
        for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES" })
            unsetenv(name);
        setenv("LANG", lang, 1);
    }
    ~OnlyLang() { unsetenv("LANG"); }
};

// Qt's own dialogs follow the window's language rule: in Chinese a message box's Yes and No and
// the file dialog's texts come from Qt's Chinese catalogue; in English nothing is loaded.
TEST(Language, QtsOwnTextsFollowTheLanguageRule)
{
    {
        OnlyLang english("en_US.UTF-8");
        EXPECT_EQ(InstallQtTranslations(LanguageFromEnvironment()), nullptr);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
    }
    const QString catalogue
        = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm"));
    if (!QFileInfo::exists(catalogue))
        GTEST_SKIP() << "Qt's Chinese catalogue is not installed (qt6-translations-l10n): " << catalogue.toStdString();

    OnlyLang chinese("zh_CN.UTF-8");
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations(LanguageFromEnvironment());
    ASSERT_NE(qtTexts, nullptr);
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8("是(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8("否(&N)"));
    QFileDialog files(nullptr, QString(), QDir::tempPath());
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (const QLabel* label : files.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QString::fromUtf8("查找范围："))) << labels.join(u'|').toStdString();
}

} // namespace
} // namespace tessaly
