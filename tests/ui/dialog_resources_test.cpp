// The dialog-unit arithmetic and the window's images, apart from any dialog.
#include "ui/dialog_resources.h"

#include "tests/support/fake_network.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <set>
#include <string>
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

// A picture of each layout a PNG file may have, as Qt writes it, decoded as Qt's own reader
// decodes it: the same pixels, and an alpha channel exactly where Qt's reader gives one.
TEST(WindowImages, EveryPngLayoutDecodedAsQtsReaderDecodesIt)
{
    // 7 x 5 pixels of varied colour, some transparent and some half so.
    QImage source(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgba(x * 37, y * 51, (x * y * 23) & 0xff, x == 0 ? 0 : 255 - y * 40));
    QImage opaquePalette(5, 3, QImage::Format_Indexed8);
    opaquePalette.setColorTable({ qRgb(10, 20, 30), qRgb(250, 128, 0), qRgb(1, 2, 3) });
    QImage clearPalette = opaquePalette;
    clearPalette.setColorTable({ qRgb(10, 20, 30), qRgba(250, 128, 0, 0), qRgba(90, 80, 70, 128) });
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            opaquePalette.setPixel(x, y, (x + y) % 3);
            clearPalette.setPixel(x, y, (x + y) % 3);
        }
    const struct
    {
        const char* label;
        QImage picture;
    } cases[] = {
        { "colour with alpha", source },
        { "colour without alpha", source.convertToFormat(QImage::Format_RGB32) },
        { "palette, opaque", opaquePalette },
        { "palette with transparent entries", clearPalette },
        { "grey", source.convertToFormat(QImage::Format_Grayscale8) },
        { "one bit a pixel", source.convertToFormat(QImage::Format_Mono) },
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& [label, picture] : cases) {
        SCOPED_TRACE(label);
        const QString path = folder.filePath(QString::fromLatin1(label) + QStringLiteral(".png"));
        ASSERT_TRUE(picture.save(path, "PNG"));
        const QImage expected(path);
        ASSERT_FALSE(expected.isNull());
        const QPixmap decoded = LoadPng(path);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), expected.size());
        EXPECT_EQ(decoded.hasAlphaChannel(), QPixmap::fromImage(expected).hasAlphaChannel());
        // Compared as the pixmap holds them, premultiplied.
        EXPECT_TRUE(decoded.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    == expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    // The window's pictures that the test above does not read: the ONVIF mark and the style's
    // group-box frame.
    InitialiseWindowResources();
    for (const char* path :
         { ":/images/onvif.png", ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png" }) {
        SCOPED_TRACE(path);
        const QImage expected(QString::fromLatin1(path));
        ASSERT_FALSE(expected.isNull());
        EXPECT_TRUE(LoadPng(QString::fromLatin1(path)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    == expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

// Bytes that are not a whole PNG picture give a null pixmap, and nothing else happens.
TEST(WindowImages, BrokenPicturesAreNull)
{
    QByteArray whole;
    {
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(qRgba(1, 2, 3, 4));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    QByteArray badChecksum = whole;
    badChecksum[40] = static_cast<char>(badChecksum[40] ^ 0x55); // inside the compressed pixels
    const std::pair<const char*, QByteArray> cases[] = {
        { "empty file", QByteArray() },
        { "signature only", whole.left(8) },
        { "ends inside the header", whole.left(20) },
        { "ends inside the pixels", whole.left(whole.size() - 20) },
        { "damaged pixels", badChecksum },
        { "not a picture", QByteArray("GIF89a this is not a PNG picture at all") },
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        QFile file(folder.filePath(QStringLiteral("broken.png")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        EXPECT_TRUE(LoadPng(file.fileName()).isNull());
    }
    EXPECT_TRUE(LoadPng(folder.filePath(QStringLiteral("missing.png"))).isNull());
}

// The font files this process has mapped: FreeType maps each face it loads.
std::set<std::string> MappedFontFiles()
{
    std::set<std::string> files;
    for (const QByteArray& line : MappedFiles().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        const QByteArray path = slash < 0 ? QByteArray() : line.mid(slash);
        if (path.endsWith(".ttf") || path.endsWith(".otf") || path.endsWith(".ttc") || path.endsWith(".pfb"))
            files.insert(path.toStdString());
    }
    return files;
}

// Painting the window loads no bold face: the bold measure that QHeaderView would make has a face
// to load still afterwards, where the font has a bold face of its own. (Run before any test here
// that measures in bold.)
TEST(CameraListHeader, PaintedWithoutLoadingTheBoldFace)
{
    CSetupDlg dialog(QString(), Language::English, test::TypicalNetwork());
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_FALSE(dialog.grab().isNull());
    QHeaderView* header = dialog.m_cameraList->header();
    const QString family = QFontInfo(header->font()).family();
    if (!QFontDatabase::styles(family).contains(QStringLiteral("Bold")))
        GTEST_SKIP() << family.toStdString() << " has no bold face of its own";
    const std::set<std::string> painted = MappedFontFiles();
    ASSERT_FALSE(painted.empty()) << MappedFiles().toStdString();
    EXPECT_GT(header->QHeaderView::sizeHint().height(), 0);
    const std::set<std::string> measured = MappedFontFiles();
    EXPECT_GT(measured.size(), painted.size()) << "the window's paint loaded the bold face of " << family.toStdString();
}

// The list's header, measured without the bold face, is as tall as Qt's own bold measure makes
// it, in either language's font; what a section's contents ask for is Qt's own measure still;
// and the header is set up as the one QTreeView makes for itself.
TEST(CameraListHeader, AsTallAsQtsOwnMeasureAndSetUpAlike)
{
    for (const Language language : { Language::English, Language::Chinese }) {
        SCOPED_TRACE(language == Language::English ? "English" : "Chinese");
        CSetupDlg dialog(QString(), language, test::TypicalNetwork());
        dialog.OnInitDialog();
        dialog.show();
        ASSERT_FALSE(dialog.grab().isNull()); // laid out and painted
        QHeaderView* header = dialog.m_cameraList->header();
        QTreeView plain; // with the header Qt makes, in the list's font
        plain.setFont(dialog.m_cameraList->font());
        const QHeaderView* stock = plain.header();
        // The arrow stands on a column, so the icon and the text both count in the height.
        ASSERT_FALSE(header->model()->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
        const int boldHeight = header->QHeaderView::sizeHint().height();
        EXPECT_EQ(header->sizeHint().height(), boldHeight);
        EXPECT_EQ(header->height(), boldHeight);
        EXPECT_EQ(dialog.m_cameraList->viewport()->geometry().top(), header->geometry().bottom() + 1);
        EXPECT_EQ(header->sectionsMovable(), stock->sectionsMovable());
        EXPECT_EQ(header->isFirstSectionMovable(), stock->isFirstSectionMovable());
        EXPECT_EQ(header->stretchLastSection(), stock->stretchLastSection());
        EXPECT_EQ(header->defaultAlignment(), stock->defaultAlignment());
        EXPECT_EQ(header->highlightSections(), stock->highlightSections());
        EXPECT_EQ(header->isSortIndicatorShown(), stock->isSortIndicatorShown());
        EXPECT_EQ(header->minimumSectionSize(), stock->minimumSectionSize());
        EXPECT_EQ(header->defaultSectionSize(), stock->defaultSectionSize());
        EXPECT_EQ(header->parentWidget(), dialog.m_cameraList);
        // A header font larger than the icon is measured by its text, and alike too.
        QFont large = header->font();
        large.setPointSize(20);
        header->setFont(large);
        EXPECT_EQ(header->sizeHint().height(), header->QHeaderView::sizeHint().height());
        EXPECT_GT(header->sizeHint().height(), boldHeight);

        QHeaderView contents(Qt::Horizontal);
        contents.setModel(header->model());
        contents.setFont(header->font());
        for (int section = 0; section < header->count(); ++section) {
            SCOPED_TRACE(section);
            EXPECT_EQ(header->sectionSizeHint(section), contents.sectionSizeHint(section));
        }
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
