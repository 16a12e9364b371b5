#include "core/start_up_texts.h"

#include "core/text_fill.h"

namespace tessaly {

std::string NoDisplayText(Language language)
{
    return text::Pick(language, "No display: run it in a desktop session, or under xvfb-run -a",
                      "没有可用的显示：请在桌面会话中运行它，或在 xvfb-run -a 下运行。");
}

} // namespace tessaly
