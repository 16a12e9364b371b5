// The list's context menu and the window's shortcuts: open the web page, copy a camera's
// address, serial number or MAC address, export the list, search again.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace tessaly {

class CSetupDlg;

// The object names of the actions, for the menu and the tests.
inline constexpr const char* kOpenWebPageAction = "openWebPageAction";
inline constexpr const char* kCopyIpAction = "copyIpAction";
inline constexpr const char* kCopySnAction = "copySnAction";
inline constexpr const char* kCopyMacAction = "copyMacAction";
inline constexpr const char* kExportListAction = "exportListAction";
inline constexpr const char* kResearchAction = "researchAction";

// Gives `dialog` its list actions: the context menu of the camera list, Ctrl+C in the list (the
// selected row's IP address), Ctrl+E (export) and F5 (Re-search) anywhere in the window. The
// actions are children of the dialog. Never fails.
void InstallListActions(CSetupDlg& dialog);

// The context menu for the current selection: the row actions are enabled only while a row is
// selected. The caller owns the menu.
QMenu* NewListContextMenu(CSetupDlg& dialog);

} // namespace tessaly
