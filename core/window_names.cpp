#include "core/window_names.h"

#include "core/text_fill.h"

namespace tessaly {

std::string CameraListName(Language language)
{
    return text::Pick(language, "Cameras found", "找到的摄像机");
}

std::string NameColumnName(Language language)
{
    return text::Pick(language, "Name", "名称");
}

std::string AddressOctetName(const std::string& boxName, int octet, Language language)
{
    return text::Fill(text::Pick(language, "%1, octet %2 of 4", "%1，第 %2 段（共 4 段）"),
                      { boxName, std::to_string(octet) });
}

} // namespace tessaly
