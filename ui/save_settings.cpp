#include "ui/setup_dlg.h"

namespace tessaly {

// Placeholder until the save flow lands.
void CSetupDlg::OnSaveSettings() {}

} // namespace tessaly
