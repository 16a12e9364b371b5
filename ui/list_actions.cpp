#include "ui/list_actions.h"

#include "ui/dialog_items.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTreeView>

#include <utility>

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

// Holds the targets for the window's life, where the context menu finds them.
class ListActions : public QObject
{
public:
    ListActions(QWidget& window, ListActionTargets targets)
        : QObject(&window)
        , m_targets(std::move(targets))
    {
        setObjectName(QStringLiteral("listActions"));
    }
    const ListActionTargets& Targets() const { return m_targets; }

private:
    ListActionTargets m_targets;
};

QAction* NewAction(QWidget& window, Language language, const ActionText& text)
{
    auto* action = new QAction(QString::fromUtf8(language == Language::Chinese ? text.chinese : text.english), &window);
    action->setObjectName(QLatin1String(text.objectName));
    return action;
}

QAction* FindAction(const QWidget& window, const char* objectName)
{
    return window.findChild<QAction*>(QLatin1String(objectName), Qt::FindDirectChildrenOnly);
}

// Puts the selected camera's field on the clipboard, as the window shows it; nothing without a
// selection.
using CameraField = const char* (*)(const CameraInfo&);
void CopySelected(const ListActionTargets& targets, CameraField field)
{
    const CameraInfo* camera = targets.selectedCamera ? targets.selectedCamera() : nullptr;
    if (camera)
        QGuiApplication::clipboard()->setText(CameraText(field(*camera)));
}

} // namespace

void InstallListActions(QWidget& window, ListActionTargets given)
{
    if (!given.list || !given.research)
        return;
    const ListActionTargets& targets = (new ListActions(window, std::move(given)))->Targets();
    QTreeView* list = targets.list;
    for (const ActionText& text : kActionTexts)
        NewAction(window, targets.language, text);

    QObject::connect(FindAction(window, kOpenWebPageAction), &QAction::triggered, &window, [&targets] {
        if (targets.openWebPage)
            targets.openWebPage();
    });
    QAction* copyIp = FindAction(window, kCopyIpAction);
    QObject::connect(copyIp, &QAction::triggered, &window, [&targets] {
        CopySelected(targets, [](const CameraInfo& camera) -> const char* { return camera.ip; });
    });
    QObject::connect(FindAction(window, kCopySnAction), &QAction::triggered, &window, [&targets] {
        CopySelected(targets, [](const CameraInfo& camera) -> const char* { return camera.sn; });
    });
    QObject::connect(FindAction(window, kCopyMacAction), &QAction::triggered, &window, [&targets] {
        CopySelected(targets, [](const CameraInfo& camera) -> const char* { return camera.mac; });
    });
    QAction* exportList = FindAction(window, kExportListAction);
    QObject::connect(exportList, &QAction::triggered, &window, [&targets] {
        if (targets.exportList)
            targets.exportList();
    });
    QAction* research = FindAction(window, kResearchAction);
    QObject::connect(research, &QAction::triggered, &window, [&targets] {
        // As a click on the button: nothing while the button is disabled.
        if (targets.research->isEnabled())
            targets.research->click();
    });

    // Ctrl+C copies the address only while the list has the focus; the edit boxes keep theirs.
    copyIp->setShortcut(QKeySequence::Copy);
    copyIp->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(copyIp);
    exportList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    exportList->setShortcutContext(Qt::WindowShortcut);
    window.addAction(exportList);
    research->setShortcut(QKeySequence(Qt::Key_F5));
    research->setShortcutContext(Qt::WindowShortcut);
    window.addAction(research);

    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, &window, [&window, list](const QPoint& at) {
        QMenu* menu = NewListContextMenu(window);
        menu->exec(list->viewport()->mapToGlobal(at));
        delete menu;
        // The shortcuts of the row actions work again whatever the menu showed.
        for (const char* name : { kOpenWebPageAction, kCopyIpAction, kCopySnAction, kCopyMacAction })
            FindAction(window, name)->setEnabled(true);
    });
}

QMenu* NewListContextMenu(QWidget& window)
{
    auto* menu = new QMenu(&window);
    menu->setObjectName(QStringLiteral("listMenu"));
    const ListActions* actions = nullptr;
    for (const QObject* child : window.children())
        if (!actions)
            actions = dynamic_cast<const ListActions*>(child);
    if (!actions)
        return menu;
    const bool selected = actions->Targets().selectedCamera && actions->Targets().selectedCamera() != nullptr;
    for (const char* name : { kOpenWebPageAction, kCopyIpAction, kCopySnAction, kCopyMacAction }) {
        QAction* action = FindAction(window, name);
        action->setEnabled(selected);
        menu->addAction(action);
    }
    menu->addSeparator();
    menu->addAction(FindAction(window, kExportListAction));
    return menu;
}

} // namespace tessaly
