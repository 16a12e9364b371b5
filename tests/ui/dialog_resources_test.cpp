// The dialog-unit arithmetic and the window's images, apart from any dialog.
#include "ui/dialog_resources.h"

#include "tests/support/fake_network.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleFactory>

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

QByteArray MappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray("/proc/self/maps unreadable");
}

TEST(WindowImages, ReadByThePngReaderAloneAndWhole)
{
    InitialiseWindowResources();
    const char* const paths[] = { ":/images/tessaly.png", ":/images/up_arrow.png", ":/images/antenna.png" };
    std::vector<QPixmap> images;
    for (const char* path : paths)
        images.push_back(LoadPng(QString::fromLatin1(path)));
    // No image plugin was loaded to guess a format: each costs a library load at the start.
    const QByteArray mapped = MappedFiles();
    EXPECT_FALSE(mapped.contains("imageformats/")) << mapped.toStdString();

    // The whole window painted (its frames drawn by the style) loads none either. The style's
    // own load of its frame picture finds the one read by the PNG reader in the pixmap cache.
    ASSERT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    {
        CSetupDlg dialog(QString(), Language::English, test::TypicalNetwork());
        dialog.OnInitDialog();
        dialog.show();
        ASSERT_FALSE(dialog.grab().isNull());
    }
    const QByteArray afterPaint = MappedFiles();
    EXPECT_FALSE(afterPaint.contains("imageformats/")) << afterPaint.toStdString();
    const QString frame = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    QPixmap cached;
    ASSERT_TRUE(QPixmapCache::find(PixmapFileCacheKey(frame), &cached));
    EXPECT_EQ(QPixmap(frame).cacheKey(), cached.cacheKey());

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

// The standard icon looked up when first used draws, measures and answers as the icon itself.
TEST(WindowImages, StandardIconWhenUsedDrawsAsTheStandardIcon)
{
    QStyle* style = QApplication::style();
    for (const QStyle::StandardPixmap which : { QStyle::SP_MessageBoxWarning, QStyle::SP_DialogOkButton }) {
        const QIcon standard = style->standardIcon(which);
        const QIcon later = StandardIconWhenUsed(style, which);
        EXPECT_EQ(later.isNull(), standard.isNull());
        EXPECT_EQ(later.availableSizes(), standard.availableSizes());
        for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Selected, QIcon::Disabled, QIcon::Active }) {
            for (const int side : { 16, 13, 32 }) {
                SCOPED_TRACE(QStringLiteral("icon %1, mode %2, %3 px").arg(which).arg(mode).arg(side).toStdString());
                const QSize size(side, side);
                EXPECT_EQ(later.actualSize(size, mode), standard.actualSize(size, mode));
                // Painted in a larger rectangle, as a row's decoration is, so the alignment counts.
                const auto painted = [&](const QIcon& icon) {
                    QImage image(side + 7, side + 3, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::transparent);
                    QPainter painter(&image);
                    icon.paint(&painter, image.rect(), Qt::AlignCenter, mode);
                    return image;
                };
                EXPECT_TRUE(painted(later) == painted(standard));
                EXPECT_TRUE(later.pixmap(size, mode).toImage() == standard.pixmap(size, mode).toImage());
            }
        }
    }
    // Without its style the icon is null, as an icon of a style that is gone must be.
    auto* passing = QStyleFactory::create(QStringLiteral("fusion"));
    ASSERT_NE(passing, nullptr);
    const QIcon orphan = StandardIconWhenUsed(passing, QStyle::SP_MessageBoxWarning);
    delete passing;
    EXPECT_TRUE(orphan.isNull());
}

} // namespace
} // namespace tessaly
