// The control ids of the main dialog (102) and the commands the window handles.
#pragma once

namespace tessaly {

enum ControlId : int {
    IDC_STATIC = -1,
    IDC_SN = 1000,
    IDC_DHCP = 1005,
    IDC_MANUAL = 1006,
    IDC_VERSION = 1011,
    IDC_CAMERA_LIST = 1014,
    IDC_SAVE = 1015,
    IDC_LOCAL_IP = 1018,
    IDC_LOCAL_NETMASK = 1019,
    IDC_SAME_AS_PC = 1023,
    IDC_RESEARCH = 1024,
    IDC_LOCAL_GATEWAY = 1026,
    IDC_LOCAL_DNS1 = 1027,
    IDC_LOCAL_DNS2 = 1028,
    IDC_NAME = 1029,
    IDC_IP = 1030,
    IDC_NETMASK = 1031,
    IDC_GATEWAY = 1032,
    IDC_DNS1 = 1033,
    IDC_DNS2 = 1034,
    IDC_MAC = 1035,
    IDC_PORT = 1036,
    IDC_PASSWORD = 1037,
    IDC_TOTAL = 1038,
    IDC_URL = 1039,
    IDC_TYPE = 1040,
};

// The About item's command in the dialog's context menu (string 101).
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// String table ids.
enum StringId : int { IDS_ABOUTBOX = 101 };

} // namespace tessaly
