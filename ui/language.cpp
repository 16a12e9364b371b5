#include "ui/language.h"

#include "ui/control_ids.h"

namespace tessaly {

QString LoadUiString(int id, Language language)
{
    const bool chinese = language == Language::Chinese;
    switch (id) {
    case IDS_ABOUTBOX:
        return QString::fromUtf8(chinese ? "关于 Tessaly(&A)..." : "About Tessaly(&A)...");
    case IDS_NOT_SAME_SUBNET:
        return QString::fromUtf8(chinese ? "IP地址和网关不在同一子网！"
                                         : "IP address doesn't locate in the same network with gateway!");
    case IDS_NO_RESPONSE:
        return QString::fromUtf8(chinese ? "没有收到响应。重复搜索直到摄像机消失并重新出现后，确认设置成功。"
                                         : "No response received. Repeat searching until the camera disappears then "
                                           "appears again, then verify the setting is successul !");
    default:
        return {};
    }
}

} // namespace tessaly
