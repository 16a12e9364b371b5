// The list's context menu, the window's shortcuts, the export of the list and the escaping of
// camera texts, on the real dialog with a search that sends nothing.
#include "tests/gui_support/gui_test_support.h"
#include "tests/gui_support/list_rows.h"
#include "tests/support/fill_disk.h"

#include "core/formats.h"
#include "tests/support/camera_record.h"
#include "ui/control_ids.h"
#include "ui/link_label.h"
#include "ui/list_actions.h"
#include "ui/list_export.h"
#include "ui/setup_dlg.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace tessaly {
namespace {

CameraInfo Camera(const char* sn, const char* ip, const char* mac, const char* name)
{
    // A known type: no type query runs.
    return test::CameraRecord(
        { .sn = sn, .ip = ip, .name = name, .mac = mac, .intf = "eth0", .typeId = 5, .portctp = 8080 });
}

// Three cameras in search order; the list sorts them by serial number (B, C, Z). One name would
// run as a spreadsheet formula, one camera holds a DDNS secret.
std::vector<CameraInfo> Cameras()
{
    std::vector<CameraInfo> cameras = {
        Camera("Z-3", "192.168.1.30", "00:11:22:33:44:03", "=HYPERLINK(\"http://x\")"),
        Camera("B-1", "192.168.1.10", "00:11:22:33:44:01", "Gate, north"),
        Camera("C-2", "192.168.1.20", "00:11:22:33:44:02", "Hall"),
    };
    std::strcpy(cameras[1].ddnsusr, "site");
    std::strcpy(cameras[1].ddnsp, "s3cret-ddns");
    return cameras;
}

ReplyCard Card(uint32_t index, const char* name, const char* address)
{
    ReplyCard card;
    card.interfaceIndex = index;
    std::strncpy(card.name, name, sizeof card.name - 1);
    card.address = inet_addr(address);
    return card;
}

// The cards the three cameras answered on; the third card is unknown.
std::vector<ReplyCard> Cards()
{
    return { Card(2, "eth0", "192.168.1.5"), Card(3, "wlan0", "10.77.0.1"), ReplyCard {} };
}

class ListActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::Net()->SetSearchAnswer(Cameras(), Cards());
        dialog.OnInitDialog();
        dialog.show();
        ASSERT_TRUE(test::WaitForSearch(dialog));
        Activate();
        QGuiApplication::clipboard()->clear();
    }

    // Makes the window the active one again, as it is when a modal window it opened has closed.
    void Activate()
    {
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    test::ListRow RowOf(const char* sn) const
    {
        for (int row = 0; row < test::ListRowCount(dialog.m_cameraList); ++row)
            if (test::ListRowAt(dialog.m_cameraList, row)->text(0) == QLatin1String(sn))
                return test::ListRowAt(dialog.m_cameraList, row);
        return {};
    }

    void ClickRow(const char* sn)
    {
        test::ListRow row = RowOf(sn);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(dialog.m_cameraList->viewport(), Qt::LeftButton, {}, row.rect().center());
        ASSERT_TRUE(row->isSelected());
    }

    // Right-clicks the list's rows area and hands each modal window (the menu first) to `onModal`.
    int RightClickList(const std::function<void(QWidget*)>& onModal)
    {
        QWidget* viewport = dialog.m_cameraList->viewport();
        const QPoint at(10, viewport->height() - 5);
        return test::RunWithModalHandler(
            [&] {
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
                QApplication::sendEvent(viewport, &event);
            },
            onModal);
    }

    std::unique_ptr<test::FixedHostFacts> facts { test::NewTypicalHostFacts() };
    test::FakeSearch search { Cameras() };
    test::RecordingOpener opener;
    CSetupDlg dialog { QString(), Language::English, test::Net() };
};

// Chooses the menu item `text` with the keyboard, as a user would.
void Choose(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    menu->close();
}

TEST_F(ListActions, ContextMenuActsOnTheSelectedRow)
{
    struct Case
    {
        const char* item;
        QString clipboard; // what the clipboard holds afterwards
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        { "Open web page", QString(), { "default http://192.168.1.20:8080" } },
        { "Copy IP address", QStringLiteral("192.168.1.20"), {} },
        { "Copy S/N", QStringLiteral("C-2"), {} },
        { "Copy MAC address", QStringLiteral("00:11:22:33:44:02"), {} },
    };
    ClickRow("C-2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QGuiApplication::clipboard()->clear();
        opener.calls.clear();
        QStringList items;
        const int shown = RightClickList([&](QWidget* modal) {
            auto* menu = qobject_cast<QMenu*>(modal);
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                items << action->text();
                EXPECT_TRUE(action->isEnabled() || action->isSeparator()) << action->text().toStdString();
            }
            Choose(menu, QString::fromUtf8(c.item));
        });
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(items,
                  (QStringList { "Open web page", "Copy IP address", "Copy S/N", "Copy MAC address", "",
                                 QString::fromUtf8("Export list…") }));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        // The page opens once the address caches, flushed beside the window, are fresh.
        if (!c.opened.empty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !opener.calls.empty(); }, 60000));
        }
        EXPECT_EQ(opener.calls, c.opened);
    }
}

TEST_F(ListActions, WithoutASelectionOnlyTheExportIsOffered)
{
    std::map<QString, bool> enabled;
    RightClickList([&](QWidget* modal) {
        auto* menu = qobject_cast<QMenu*>(modal);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                enabled[action->text()] = action->isEnabled();
        Choose(menu, QStringLiteral("Open web page")); // disabled: nothing happens
        menu->close();
    });
    EXPECT_EQ(enabled,
              (std::map<QString, bool> { { "Open web page", false },
                                         { "Copy IP address", false },
                                         { "Copy S/N", false },
                                         { "Copy MAC address", false },
                                         { QString::fromUtf8("Export list…"), true } }));
    EXPECT_TRUE(opener.calls.empty());
    // The shortcut of a row action works again once a row is selected. The menu's closing hands
    // activation back to the window a moment later; until then no widget has the keyboard focus the
    // shortcut needs, and the list's own copy (of the serial number) would take the key.
    Activate();
    ClickRow("B-1");
    QTest::keyClick(dialog.m_cameraList, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("192.168.1.10"));
}

TEST_F(ListActions, ChineseMenuTexts)
{
    CSetupDlg chinese(QString(), Language::Chinese, test::Net());
    chinese.OnInitDialog();
    ASSERT_TRUE(test::WaitForSearch(chinese));
    std::unique_ptr<QMenu> menu(NewListContextMenu(chinese));
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(
        items,
        (QStringList { QString::fromUtf8("打开网页"), QString::fromUtf8("复制IP地址"), QString::fromUtf8("复制序列号"),
                       QString::fromUtf8("复制物理地址"), "", QString::fromUtf8("导出列表…") }));
}

// Ctrl+C copies the selected row's address while the list has the focus; in an edit box it is
// the box's own copy. F5 searches again from anywhere; Ctrl+E opens the export from anywhere.
TEST_F(ListActions, KeysCopySearchAndExport)
{
    ClickRow("Z-3");
    dialog.m_cameraList->setFocus();
    QTest::keyClick(dialog.m_cameraList, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("192.168.1.30"));

    auto* name = qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_NAME));
    name->setFocus();
    name->setText(QStringLiteral("typed name"));
    name->selectAll();
    QTest::keyClick(name, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("typed name"));

    struct Case
    {
        const char* label;
        int focusId;
    };
    const Case cases[] = {
        { "in the list", IDC_CAMERA_LIST },
        { "in the Name box", IDC_NAME },
        { "in an address box", IDC_IP },
        { "on Save Settings", IDC_SAVE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dialog.GetDlgItem(c.focusId)->setFocus();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        const int before = search.calls();
        QTest::keyClick(focused, Qt::Key_F5);
        ASSERT_TRUE(test::WaitForSearch(dialog));
        EXPECT_EQ(search.calls(), before + 1);
        EXPECT_EQ(test::ListRowCount(dialog.m_cameraList), 3);
        EXPECT_FALSE(dialog.GetDlgItem(IDC_SAVE)->isEnabled()); // as after a click on Re-search

        QString title;
        dialog.GetDlgItem(c.focusId)->setFocus();
        const int dialogs = test::RunWithModalHandler(
            [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier); },
            [&](QWidget* modal) {
                title = modal->windowTitle();
                EXPECT_NE(qobject_cast<QFileDialog*>(modal), nullptr);
                static_cast<QDialog*>(modal)->reject();
            });
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(title, QStringLiteral("Export camera list"));
        Activate();
        ClickRow("Z-3");
    }
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Drives the export's save dialog: goes to the folder of `path`, picks `filter`, types the file's
// name and presses Save; a question (replace an existing file?) is answered Yes; an error box is
// recorded and closed.
struct ExportRun
{
    bool dialogShown = false;
    QString title;
    QStringList filters;
    test::SeenBox error;
};
ExportRun ExportThroughTheDialog(const std::function<void()>& open, const QString& filter, const QString& path)
{
    const QFileInfo target(path);
    ExportRun run;
    test::RunWithModalHandler(open, [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                yes->click();
                return;
            }
            run.error.seen = true;
            run.error.text = box->text().toStdString();
            run.error.caption = box->windowTitle().toStdString();
            run.error.icon = box->icon();
            box->button(QMessageBox::Ok)->click();
            return;
        }
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        if (std::exchange(run.dialogShown, true)) {
            ADD_FAILURE() << "the save dialog did not take " << path.toStdString();
            files->reject();
            return;
        }
        run.title = files->windowTitle();
        run.filters = files->nameFilters();
        // The folder as a user goes there; one that does not exist is typed with the name.
        const bool folderExists = target.dir().exists();
        if (folderExists)
            files->setDirectory(target.path());
        auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // The filter as a user picks it: the combo's keys.
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Home);
        if (filter.startsWith(QLatin1String("JSON")))
            QTest::keyClick(types, Qt::Key_Down);
        EXPECT_EQ(files->selectedNameFilter(), filter);
        auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->clear();
        if (folderExists)
            QTest::keyClicks(edit, target.fileName());
        else
            edit->setText(path);
        if (QWidget* completion = QApplication::activePopupWidget())
            completion->close();
        auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* save = buttons->button(QDialogButtonBox::Save);
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(save->isEnabled());
        // Pressed once this handler has returned, so that the watcher sees the question it may ask.
        QTimer::singleShot(0, save, [save] { QTest::mouseClick(save, Qt::LeftButton); });
    });
    return run;
}

// The file holds exactly what the core's formatter writes for the search's records and cards, in
// the search's order, without the DDNS secret; the format follows the name's extension, else
// the chosen filter.
TEST_F(ListActions, ExportWritesTheCoresCsvOrJsonOfTheSearch)
{
    const std::vector<CameraInfo> records = Cameras();
    const std::vector<ReplyCard> cards = Cards();
    const ExportOptions noSecrets;
    const QByteArray csv = Bytes(FormatCsv(records, cards, noSecrets));
    const QByteArray json = Bytes(FormatJson(records, cards, noSecrets));
    ASSERT_FALSE(csv.contains("s3cret-ddns"));
    ASSERT_TRUE(csv.contains("'=HYPERLINK")); // the formula is neutralised
    ASSERT_TRUE(csv.contains("wlan0,10.77.0.1")); // each record's card
    ASSERT_TRUE(json.contains("\"host_interface\": \"wlan0\""));

    struct Case
    {
        const char* label;
        const char* filter;
        const char* typed;
        const char* written; // the file that appears
        bool isJson;
    };
    const Case cases[] = {
        { "CSV by name and filter", "CSV (*.csv)", "cameras.csv", "cameras.csv", false },
        { "JSON by name and filter", "JSON (*.json)", "cameras.json", "cameras.json", true },
        { "the extension wins over the filter", "CSV (*.csv)", "list.json", "list.json", true },
        { "an upper-case extension", "JSON (*.json)", "LIST.CSV", "LIST.CSV", false },
        { "no extension: the filter's", "JSON (*.json)", "handover", "handover.json", true },
        { "another extension: the filter's format", "JSON (*.json)", "handover.txt", "handover.txt", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const ExportRun run
            = ExportThroughTheDialog([&] { QTest::keyClick(dialog.m_cameraList, Qt::Key_E, Qt::ControlModifier); },
                                     QString::fromLatin1(c.filter), folder.filePath(QString::fromLatin1(c.typed)));
        Activate();
        EXPECT_EQ(run.title, QStringLiteral("Export camera list"));
        EXPECT_EQ(run.filters, (QStringList { "CSV (*.csv)", "JSON (*.json)" }));
        EXPECT_FALSE(run.error.seen) << run.error.text;
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { QString::fromLatin1(c.written) });
        EXPECT_EQ(ReadFile(folder.filePath(QString::fromLatin1(c.written))), c.isJson ? json : csv);
    }
}

TEST_F(ListActions, ExportReplacesAnExistingFileWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("cameras.csv"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x')); // longer than the export: nothing of it may remain
    old.close();
    const ExportRun run = ExportThroughTheDialog([&] { dialog.OnExportList(); }, QStringLiteral("CSV (*.csv)"), path);
    EXPECT_FALSE(run.error.seen) << run.error.text;
    EXPECT_EQ(ReadFile(path), Bytes(FormatCsv(Cameras(), Cards(), ExportOptions {})));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { "cameras.csv" });
}

// A write that cannot happen says why in a message box and leaves no file behind.
TEST_F(ListActions, AFailedExportSaysWhyAndLeavesNoFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile plain(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir(folder.path()).mkdir(QStringLiteral("locked"));
    QFile::setPermissions(folder.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);
    const auto expectFailureShown = [&](const test::SeenBox& error, const QString& path) {
        EXPECT_TRUE(error.seen);
        EXPECT_EQ(error.caption, "Export camera list");
        EXPECT_EQ(error.icon, QMessageBox::Critical);
        EXPECT_EQ(error.format, Qt::PlainText);
        const std::string lead = "The camera list could not be written to " + path.toStdString() + ": ";
        EXPECT_EQ(error.text.rfind(lead, 0), 0u) << error.text;
        EXPECT_GT(error.text.size(), lead.size()) << "the reason is given";
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList { "locked", "plain" }));
        EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("locked"))).isEmpty());
    };

    struct Case
    {
        const char* label;
        QString path;
        bool rootIgnores; // root writes there all the same
    };
    const Case cases[] = {
        { "a folder that does not exist", folder.filePath(QStringLiteral("missing/cameras.csv")), false },
        { "a parent that is a file", folder.filePath(QStringLiteral("plain/cameras.csv")), false },
        { "a folder the kernel lets nobody write", QStringLiteral("/proc/cameras.csv"), false },
        { "the name of a folder", folder.filePath(QStringLiteral("locked")), false },
        { "a read-only folder", folder.filePath(QStringLiteral("locked/cameras.csv")), true },
    };
    const std::vector<CameraInfo> records = Cameras();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.rootIgnores && geteuid() == 0)
            continue;
        bool written = true;
        const test::SeenBox error = test::RunAndCloseMessageBox(
            [&] { written = WriteExportedList(&dialog, Language::English, c.path, ExportFormat::Csv, records, {}); });
        EXPECT_FALSE(written);
        if (c.path.endsWith(QLatin1String("locked"))) {
            EXPECT_TRUE(QFileInfo(c.path).isDir()); // the folder is left as it was
            EXPECT_TRUE(error.seen);
            continue;
        }
        expectFailureShown(error, c.path);
    }
}

// A write that fails halfway (the file-size limit) keeps the old file as it was and removes the
// temporary file.
TEST(WriteFileAtomically, AFailureHalfwayKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("cameras.json"));
    ASSERT_EQ(WriteFileAtomically(path, "old contents\n"), QString());
    EXPECT_EQ(ReadFile(path), QByteArray("old contents\n"));

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString reason = WriteFileAtomically(path, QByteArray(1 << 20, 'y'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(ReadFile(path), QByteArray("old contents\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "cameras.json" });
}

// On a full disk (with_small_disk.sh) an export onto an existing file fails whole: the old file
// keeps its bytes, no temporary file stays, and the message names the file and the disk's error.
TEST_F(ListActions, AnExportOntoAFullDiskKeepsTheOldFileAndSaysWhy)
{
    const char* disk = std::getenv("TESSALY_SMALL_DISK");
    if (disk == nullptr)
        GTEST_SKIP() << "runs only under tests/support/with_small_disk.sh";
    const QString path = QString::fromLocal8Bit(disk) + QStringLiteral("/cameras.csv");
    const QByteArray old = "sn,ip\r\nOLD-1,192.168.1.99\r\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old), old.size());
    }
    ASSERT_TRUE(test::FillDisk(disk));

    const ExportRun run
        = ExportThroughTheDialog([&] { QTest::keyClick(dialog.m_cameraList, Qt::Key_E, Qt::ControlModifier); },
                                 QStringLiteral("CSV (*.csv)"), path);
    Activate();
    EXPECT_TRUE(run.error.seen) << "the failure is reported";
    EXPECT_EQ(run.error.icon, QMessageBox::Critical);
    EXPECT_EQ(run.error.text,
              "The camera list could not be written to " + path.toStdString() + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(QDir(QString::fromLocal8Bit(disk)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList { "cameras.csv", "filler" }));
}

// The save dialog keeps its folder for the run only: an export through it writes nothing into the
// user's configuration (fresh_home.sh gives the run an empty one), and the next export starts in
// the folder of the last.
TEST_F(ListActions, TheExportDialogKeepsNoSettingsOnDisk)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (std::getenv("TESSALY_FRESH_HOME") == nullptr || config == nullptr)
        GTEST_SKIP() << "runs only under tests/support/fresh_home.sh";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("cameras.csv"));
    const ExportRun run = ExportThroughTheDialog([&] { dialog.OnExportList(); }, QStringLiteral("CSV (*.csv)"), path);
    Activate();
    EXPECT_FALSE(run.error.seen) << run.error.text;
    ASSERT_TRUE(QFile::exists(path));

    QString startFolder;
    test::RunWithModalHandler([&] { dialog.OnExportList(); },
                              [&](QWidget* modal) {
                                  if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                                      startFolder = files->directory().absolutePath();
                                      files->reject();
                                  }
                              });
    Activate();
    EXPECT_EQ(startFolder, QDir(folder.path()).absolutePath());
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(QString::fromLocal8Bit(config)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList {});
}

TEST(ExportFormat, ChosenByTheNamesExtension)
{
    struct Case
    {
        const char* name;
        std::optional<ExportFormat> format;
    };
    const Case cases[] = {
        { "a.csv", ExportFormat::Csv },   { "a.CSV", ExportFormat::Csv }, { "a.json", ExportFormat::Json },
        { "a.Json", ExportFormat::Json }, { "a.txt", std::nullopt },      { "csv", std::nullopt },
        { "a.csv.bak", std::nullopt },    { "dir.json/a", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatOfFileName(QString::fromLatin1(c.name)), c.format);
    }
    EXPECT_EQ(ExportDialogTitle(Language::Chinese), QString::fromUtf8("导出摄像机列表"));
    EXPECT_EQ(ExportDialogTitle(Language::English), QStringLiteral("Export camera list"));
}

// Direction controls in a camera's texts are shown as visible escapes in the list, the panel
// and the link label; the link still opens the address as the camera gave it.
TEST(CameraTexts, DirectionControlsAreShownEscaped)
{
    const struct
    {
        const char* utf8;
        const char* escape;
    } controls[] = {
        { "\u202A", "<U+202A>" }, { "\u202B", "<U+202B>" }, { "\u202C", "<U+202C>" }, { "\u202D", "<U+202D>" },
        { "\u202E", "<U+202E>" }, { "\u2066", "<U+2066>" }, { "\u2067", "<U+2067>" }, { "\u2068", "<U+2068>" },
        { "\u2069", "<U+2069>" }, { "\u200E", "<U+200E>" }, { "\u200F", "<U+200F>" },
    };
    std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
    test::RecordingOpener opener;
    for (const auto& control : controls) {
        SCOPED_TRACE(control.escape);
        const std::string name = std::string("cam") + control.utf8 + "era";
        const std::string sn = std::string("SN") + control.utf8 + "1";
        const std::string ddn = std::string(control.utf8) + "moc.live\u202C";
        CameraInfo camera = Camera(sn.c_str(), "192.168.1.40", "00:11:22:33:44:40", name.c_str());
        std::strcpy(camera.version, "v1");
        std::strncpy(camera.ddn, ddn.c_str(), sizeof camera.ddn - 1);
        camera.extport = 0; // the bare host, shown as the camera sent it
        test::FakeSearch search({ camera });
        CSetupDlg dialog(QString(), Language::English, test::Net());
        dialog.OnInitDialog();
        dialog.show();
        ASSERT_TRUE(test::WaitForSearch(dialog));
        test::ListRow row = test::ListRowAt(dialog.m_cameraList, 0);
        ASSERT_NE(row, nullptr);
        const QString escape = QString::fromLatin1(control.escape);
        EXPECT_EQ(row->text(0), "SN" + escape + "1");
        EXPECT_EQ(row->text(2), "cam" + escape + "era");

        row->setSelected(true);
        EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_SN))->text(), "SN" + escape + "1");
        EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_NAME))->text(), "cam" + escape + "era");
        auto* link = qobject_cast<CLinkLabel*>(dialog.GetDlgItem(IDC_URL));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->ShownText(), escape + "moc.live<U+202C>");
        // With a port, only a host of name characters goes into the web address: none here.
        camera.extport = 1;
        dialog.m_cameras[0] = camera;
        dialog.ShowSelectedCamera();
        EXPECT_EQ(link->ShownText(), "http://:1");
        EXPECT_FALSE(link->isEnabled());
        opener.calls.clear();
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(opener.calls.empty());
    }
}

} // namespace
} // namespace tessaly
