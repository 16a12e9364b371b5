#include "ui/list_actions.h"

#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/list_export.h"
#include "ui/setup_dlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTreeView>

namespace tessaly {

namespace {

struct ActionText
{
    const char* objectName;
    const char* english;
    const char* chinese;
};

constexpr ActionText kActionTexts[] = {
    { kOpenWebPageAction, "Open web page", "打开网页" }, { kCopyIpAction, "Copy IP address", "复制IP地址" },
    { kCopySnAction, "Copy S/N", "复制序列号" },         { kCopyMacAction, "Copy MAC address", "复制物理地址" },
    { kExportListAction, "Export list…", "导出列表…" },  { kResearchAction, "Re-search", "重新搜索" },
};

QAction* NewAction(CSetupDlg& dialog, const ActionText& text)
{
    auto* action = new QAction(
        QString::fromUtf8(dialog.UiLanguage() == Language::Chinese ? text.chinese : text.english), &dialog);
    action->setObjectName(QLatin1String(text.objectName));
    return action;
}

QAction* FindAction(const CSetupDlg& dialog, const char* objectName)
{
    return dialog.findChild<QAction*>(QLatin1String(objectName), Qt::FindDirectChildrenOnly);
}

// Puts the selected camera's field on the clipboard, as the window shows it; nothing without a
// selection.
using CameraField = const char* (*)(const CameraInfo&);
void CopySelected(const CSetupDlg& dialog, CameraField field)
{
    const CameraInfo* camera = dialog.SelectedCamera();
    if (camera)
        QGuiApplication::clipboard()->setText(CameraText(field(*camera)));
}

} // namespace

void InstallListActions(CSetupDlg& dialog)
{
    QTreeView* list = dialog.m_cameraList;
    for (const ActionText& text : kActionTexts)
        NewAction(dialog, text);

    QObject::connect(FindAction(dialog, kOpenWebPageAction), &QAction::triggered, &dialog,
                     [&dialog] { dialog.OnListDoubleClick(); });
    QAction* copyIp = FindAction(dialog, kCopyIpAction);
    QObject::connect(copyIp, &QAction::triggered, &dialog, [&dialog] {
        CopySelected(dialog, [](const CameraInfo& camera) -> const char* { return camera.ip; });
    });
    QObject::connect(FindAction(dialog, kCopySnAction), &QAction::triggered, &dialog, [&dialog] {
        CopySelected(dialog, [](const CameraInfo& camera) -> const char* { return camera.sn; });
    });
    QObject::connect(FindAction(dialog, kCopyMacAction), &QAction::triggered, &dialog, [&dialog] {
        CopySelected(dialog, [](const CameraInfo& camera) -> const char* { return camera.mac; });
    });
    QAction* exportList = FindAction(dialog, kExportListAction);
    QObject::connect(exportList, &QAction::triggered, &dialog, [&dialog] { dialog.OnExportList(); });
    QAction* research = FindAction(dialog, kResearchAction);
    QObject::connect(research, &QAction::triggered, &dialog, [&dialog] {
        // As a click on the button: nothing while the button is disabled.
        if (auto* button = DlgItem<QAbstractButton>(dialog, IDC_RESEARCH); button && button->isEnabled())
            button->click();
    });

    // Ctrl+C copies the address only while the list has the focus; the edit boxes keep theirs.
    copyIp->setShortcut(QKeySequence::Copy);
    copyIp->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(copyIp);
    exportList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    exportList->setShortcutContext(Qt::WindowShortcut);
    dialog.addAction(exportList);
    research->setShortcut(QKeySequence(Qt::Key_F5));
    research->setShortcutContext(Qt::WindowShortcut);
    dialog.addAction(research);

    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, &dialog, [&dialog, list](const QPoint& at) {
        QMenu* menu = NewListContextMenu(dialog);
        menu->exec(list->viewport()->mapToGlobal(at));
        delete menu;
        // The shortcuts of the row actions work again whatever the menu showed.
        for (const char* name : { kOpenWebPageAction, kCopyIpAction, kCopySnAction, kCopyMacAction })
            FindAction(dialog, name)->setEnabled(true);
    });
}

QMenu* NewListContextMenu(CSetupDlg& dialog)
{
    auto* menu = new QMenu(&dialog);
    menu->setObjectName(QStringLiteral("listMenu"));
    const bool selected = dialog.SelectedCamera() != nullptr;
    for (const char* name : { kOpenWebPageAction, kCopyIpAction, kCopySnAction, kCopyMacAction }) {
        QAction* action = FindAction(dialog, name);
        action->setEnabled(selected);
        menu->addAction(action);
    }
    menu->addSeparator();
    menu->addAction(FindAction(dialog, kExportListAction));
    return menu;
}

void CSetupDlg::OnExportList()
{
    // Each record with the card it arrived on, as the search reported it.
    ExportCameraList(this, m_language, m_cameras, m_cameraCards);
}

} // namespace tessaly
