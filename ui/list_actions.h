// The list's context menu and the window's shortcuts: open the web page, copy a camera's
// address, serial number or MAC address, export the list, search again.
#pragma once

#include "core/language.h"
#include "protocol/camera_info.h"

#include <QString>

#include <functional>

class QAbstractButton;
class QMenu;
class QTreeView;
class QWidget;

namespace tessaly {

// The object names of the actions, for the menu and the tests.
inline constexpr const char* kOpenWebPageAction = "openWebPageAction";
inline constexpr const char* kCopyIpAction = "copyIpAction";
inline constexpr const char* kCopySnAction = "copySnAction";
inline constexpr const char* kCopyMacAction = "copyMacAction";
inline constexpr const char* kExportListAction = "exportListAction";
inline constexpr const char* kResearchAction = "researchAction";

// What the list actions act on, as the window that installs them gives it: they know the
// window's parts, never the window itself.
struct ListActionTargets
{
    QTreeView* list = nullptr; // the camera list: its context menu and Ctrl+C
    QAbstractButton* research = nullptr; // Re-search, which F5 clicks while it is enabled
    Language language = Language::English;
    std::function<const CameraInfo*()> selectedCamera; // the selected row's record, or nullptr
    std::function<void()> openWebPage; // as a double click on the selected row
    std::function<void()> exportList;
};

// Gives `window` its list actions: the context menu of `targets.list`, Ctrl+C in the list (the
// selected row's IP address), Ctrl+E (export) and F5 (Re-search) anywhere in the window. The
// actions are children of the window. Does nothing without a list or a Re-search button.
void InstallListActions(QWidget& window, ListActionTargets targets);

// The context menu of `window`'s list actions for the current selection: the row actions are
// enabled only while a row is selected. The caller owns the menu. Empty when the window has no
// list actions.
QMenu* NewListContextMenu(QWidget& window);

} // namespace tessaly
