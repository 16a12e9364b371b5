#include "ui/setup_dlg.h"

namespace tessaly {

// Placeholders until the camera list lands.
int32_t CompareCameraRows(const CameraInfo*, const CameraInfo*, int32_t) { return 0; }
void CSetupDlg::SearchAndFillList() {}
void CSetupDlg::OnHeaderItemClick(int) {}
void CSetupDlg::OnListDoubleClick() {}

} // namespace tessaly
