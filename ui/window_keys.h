// The window's keys that work wherever the focus is: Escape, and the shortcuts of its actions.
#pragma once

class QDialog;

namespace tessaly {

// Makes Escape close `dialog` and lets every shortcut of the dialog's own actions (F5, Ctrl+E,
// Escape) win over the control that has the focus: a line edit would otherwise take Ctrl+E as
// "end of line" on X11. Never fails.
void InstallWindowKeys(QDialog& dialog);

} // namespace tessaly
