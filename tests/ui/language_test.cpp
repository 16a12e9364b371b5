// The window's language from the environment, and its string table.
#include "ui/control_ids.h"
#include "ui/language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

TEST(Language, FirstSetVariableDecides)
{
    struct Case
    {
        const char* label;
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    const Case cases[] = {
        { "nothing set", nullptr, nullptr, nullptr, nullptr, Language::English },
        { "LANG zh_CN.UTF-8", nullptr, nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese },
        { "LANG zh_CN.GB2312", nullptr, nullptr, nullptr, "zh_CN.GB2312", Language::Chinese },
        { "LANG zh_CN", nullptr, nullptr, nullptr, "zh_CN", Language::Chinese },
        { "LANG zh_TW is not PRC", nullptr, nullptr, nullptr, "zh_TW.UTF-8", Language::English },
        { "LANG zh alone is not PRC", nullptr, nullptr, nullptr, "zh", Language::English },
        { "LC_MESSAGES before LANG", nullptr, nullptr, "en_US.UTF-8", "zh_CN.UTF-8", Language::English },
        { "LC_ALL before LC_MESSAGES", nullptr, "zh_CN.UTF-8", "en_US.UTF-8", nullptr, Language::Chinese },
        { "LANGUAGE first", "zh_CN:en_US", "en_US.UTF-8", nullptr, nullptr, Language::Chinese },
        { "LANGUAGE's first entry", "en_GB:zh_CN", nullptr, nullptr, "zh_CN.UTF-8", Language::English },
        { "an empty LANGUAGE is unset", "", nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese },
        { "a modifier", nullptr, nullptr, nullptr, "zh_CN@pinyin", Language::Chinese },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("LANGUAGE", c.language);
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(LanguageFromEnvironment(), c.expected);
    }
}

TEST(Language, StringTableInBothLanguages)
{
    struct Case
    {
        int id;
        Language language;
        const char* text;
    };
    const Case cases[] = {
        { IDS_ABOUTBOX, Language::English, "About Tessaly(&A)..." },
        { IDS_ABOUTBOX, Language::Chinese, "关于 Tessaly(&A)..." },
        { IDS_NOT_SAME_SUBNET, Language::English, "IP address doesn't locate in the same network with gateway!" },
        { IDS_NOT_SAME_SUBNET, Language::Chinese, "IP地址和网关不在同一子网！" },
        { IDS_NO_RESPONSE, Language::English,
          "No response received. Repeat searching until the camera disappears then appears again, then verify the "
          "setting is successul !" },
        { IDS_NO_RESPONSE, Language::Chinese, "没有收到响应。重复搜索直到摄像机消失并重新出现后，确认设置成功。" },
        { 100, Language::English, "" },
        { 104, Language::Chinese, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LoadUiString(c.id, c.language), QString::fromUtf8(c.text));
    }
}

} // namespace
} // namespace tessaly
