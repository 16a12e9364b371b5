// The window's start with this computer's real facts, in a namespace whose addresses are known
// (tests/ui/known_addresses.sh).
#include "ui/control_ids.h"
#include "ui/setup_dlg.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>

namespace tessaly {
namespace {

TEST(HostFactsWindow, LocalAddressesInTextOrderWithTheirMasks)
{
    if (!std::getenv("TESSALY_KNOWN_ADDRESSES"))
        GTEST_SKIP() << "runs inside tests/ui/known_addresses.sh";
    CSetupDlg dialog(QString(), Language::English);
    dialog.OnInitDialog();
    QComboBox* combo = dialog.m_localIpCombo;
    // 127.0.0.1 comes first in the kernel's table and is left out; the rest sort as text.
    const QStringList order = { "10.0.0.5", "192.168.1.10", "9.9.9.9" };
    const char* masks[] = { "255.255.0.0", "255.255.255.0", "255.0.0.0" };
    ASSERT_EQ(combo->count(), order.size());
    for (int index = 0; index < combo->count(); ++index) {
        SCOPED_TRACE(order[index].toStdString());
        EXPECT_EQ(combo->itemText(index), order[index]);
        EXPECT_EQ(combo->itemData(index).toUInt(), inet_addr(masks[index]));
    }
    EXPECT_EQ(combo->currentIndex(), 0);
    const auto box = [&](int id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id))->text(); };
    EXPECT_EQ(box(IDC_LOCAL_NETMASK), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(box(IDC_LOCAL_GATEWAY), QStringLiteral("192.168.1.1"));
}

} // namespace
} // namespace tessaly
