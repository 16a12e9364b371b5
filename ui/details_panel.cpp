#include "ui/setup_dlg.h"

namespace tessaly {

// Placeholders until the details panel lands.
void CSetupDlg::OnListItemChanged() {}
void CSetupDlg::ShowSelectedCamera() {}
void CSetupDlg::OnAddressModeClick() {}
void CSetupDlg::OnLocalIpChange() {}
void CSetupDlg::OnSameAsThisComputer() {}
bool CSetupDlg::StartTargetedMode() { return false; }
void ReadAddressControl(const IpAddressCtrl&, char* buffer) { buffer[0] = '\0'; }

} // namespace tessaly
