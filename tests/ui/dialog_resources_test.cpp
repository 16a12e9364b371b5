// The dialog-unit arithmetic and the window's images, apart from any dialog.
#include "ui/dialog_resources.h"

#include <QApplication>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace tessaly {
namespace {

TEST(DialogUnits, LabelsAreMeasuredWithoutTheirMnemonics)
{
    // Each label's text once as a template holds it and once as shown: the least unit from the
    // first must be the one the shown text needs, measured with the same font.
    const std::pair<const char*, const char*> cases[] = {
        { "&Name:", "Name:" },
        { "Fish && Chips", "Fish & Chips" },
        { "&&&x", "&&x" },
        { "end&", "end" },
        { "管理员口令(&W):", "管理员口令(W):" },
        { "no mnemonic", "no mnemonic" },
        { "&a&b&c wide", "abc wide" },
    };
    const QFont font = DialogFont(Language::English, 9);
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        const ControlTemplate label { -1,   ControlKind::Label, StyleGroupStart, text,
                                      text, { 0, 0, 40, 8 },    { 0, 0, 40, 8 } };
        const ControlTemplate plain {
            -1, ControlKind::Label, StyleGroupStart | StyleNoPrefix, shown, shown, { 0, 0, 40, 8 }, { 0, 0, 40, 8 }
        };
        EXPECT_EQ(LeastUnitForLabels(font, &label, 1, Language::English),
                  LeastUnitForLabels(font, &plain, 1, Language::English));
    }
}

TEST(WindowImages, ReadByThePngReaderAloneAndWhole)
{
    InitialiseWindowResources();
    const char* const paths[] = { ":/images/tessaly.png", ":/images/up_arrow.png", ":/images/antenna.png" };
    std::vector<QPixmap> images;
    for (const char* path : paths)
        images.push_back(LoadPng(QString::fromLatin1(path)));
    // No image plugin was loaded to guess a format: each costs a library load at the start.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("imageformats/")) << mapped.toStdString();

    // The same pictures as Qt's reader gives when it may guess (which loads the plugins).
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_FALSE(images[i].isNull());
        const QImage expected(QString::fromLatin1(paths[i]));
        ASSERT_FALSE(expected.isNull());
        EXPECT_TRUE(images[i].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    == expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

} // namespace
} // namespace tessaly
