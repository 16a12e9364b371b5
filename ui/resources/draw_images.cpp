// Draws the program's pictures: icon 128 (a dome camera sending waves), bitmap 130 (a grey arrow
// pointing up), bitmap 131 (a radio-wave symbol) and the ONVIF rows' protocol mark. Run: tessaly_draw_images <output
// folder>.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>

namespace {

// The program icon at `size` pixels: a camera body on a blue disc, its lens, and waves above.
QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);

    painter.setPen(QPen(QColor(0x1c, 0x3f, 0x7a), 1.0));
    painter.setBrush(QColor(0x2f, 0x6f, 0xc6));
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));

    // Camera body with a small mount.
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 0.8));
    painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
    painter.drawRoundedRect(QRectF(6, 13, 17, 9), 2, 2);
    QPainterPath hood;
    hood.moveTo(23, 14.5);
    hood.lineTo(27, 12.5);
    hood.lineTo(27, 22.5);
    hood.lineTo(23, 20.5);
    hood.closeSubpath();
    painter.drawPath(hood);
    painter.setBrush(QColor(0xd0, 0xd0, 0xd0));
    painter.drawRect(QRectF(12, 22, 3, 4));
    painter.drawRect(QRectF(9, 26, 9, 1.5));

    // Lens.
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawEllipse(QRectF(8, 15, 5, 5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x7f, 0xc4, 0xff));
    painter.drawEllipse(QRectF(9.3, 16.0, 1.6, 1.6));

    // Network waves.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xff, 0xd2, 0x3c), 1.4, Qt::SolidLine, Qt::RoundCap));
    for (int ring = 0; ring < 3; ++ring) {
        const double r = 2.5 + ring * 2.5;
        painter.drawArc(QRectF(16 - r, 11 - r, 2 * r, 2 * r), 50 * 16, 80 * 16);
    }
    painter.end();
    return image;
}

// Bitmap 130: 9 x 12, a grey arrow pointing up, on white.
QImage DrawUpArrow()
{
    QImage image(9, 12, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    // Head: rows 2-5 widen by one pixel each side; shaft: columns 3-5 from row 6 down.
    for (int row = 0; row < 4; ++row)
        for (int x = 4 - row; x <= 4 + row; ++x)
            image.setPixel(x, 2 + row, grey);
    for (int row = 6; row < 11; ++row)
        for (int x = 3; x <= 5; ++x)
            image.setPixel(x, row, grey);
    return image;
}

// Bitmap 131: 16 x 16, a radio-wave symbol (a mast sending arcs to both sides), on white.
QImage DrawAntenna()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x1f, 0x4e, 0x9c);
    painter.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 7.5), QPointF(8, 15));
    painter.drawLine(QPointF(8, 10), QPointF(5.5, 15));
    painter.drawLine(QPointF(8, 10), QPointF(10.5, 15));
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(8, 6), 1.4, 1.4);
    painter.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 2; ++ring) {
        const double r = 2.6 * ring + 0.6;
        const QRectF box(8 - r, 6 - r, 2 * r, 2 * r);
        painter.drawArc(box, -45 * 16, 90 * 16);
        painter.drawArc(box, 135 * 16, 90 * 16);
    }
    painter.end();
    return image;
}

// The ONVIF protocol mark: 16 x 16, a green tile holding a white ring round a dot (a camera seen
// over the network), on white.
QImage DrawOnvifMark()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1d, 0x6b, 0x3a), 1.0));
    painter.setBrush(QColor(0x2e, 0x9e, 0x57));
    painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2.5, 2.5);
    painter.setPen(QPen(QColor(0xfe, 0xfe, 0xfe), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xfe, 0xfe, 0xfe));
    painter.drawEllipse(QRectF(7, 7, 2, 2));
    painter.end();
    return image;
}

// The bitmaps are drawn on white and stored with white made transparent, as the list's image
// lists show them.
QImage WhiteTransparent(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if ((out.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                out.setPixel(x, y, qRgba(255, 255, 255, 0));
    return out;
}

// A 256-colour copy: the picture's own colours, coarsened until at most 256 remain.
QImage WithPalette(const QImage& image)
{
    for (int step = 1; step <= 64; step *= 2) {
        QImage coarse = image;
        QList<QRgb> table;
        for (int y = 0; y < coarse.height(); ++y) {
            for (int x = 0; x < coarse.width(); ++x) {
                const QRgb c = coarse.pixel(x, y);
                const auto round = [step](int v) { return std::min(255, (v + step / 2) / step * step); };
                const QRgb rounded
                    = qAlpha(c) == 0 ? 0u : qRgba(round(qRed(c)), round(qGreen(c)), round(qBlue(c)), round(qAlpha(c)));
                coarse.setPixel(x, y, rounded);
                if (!table.contains(rounded))
                    table.append(rounded);
            }
        }
        if (table.size() <= 256)
            return coarse.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
    }
    return image.convertToFormat(QImage::Format_Indexed8);
}

bool Save(const QImage& image, const QString& path)
{
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    // Icon 128 is a 256-colour picture; the desktop gets drawings of the same design at its theme
    // sizes, beside resources/tessaly.svg (drawn by hand from the same figures).
    ok &= Save(WithPalette(DrawIcon(32)), out + "/tessaly.png");
    for (int size : { 16, 22, 24, 48, 64, 128, 256 })
        ok &= Save(DrawIcon(size), out + QString("/tessaly-%1.png").arg(size));
    ok &= Save(WhiteTransparent(DrawUpArrow()), out + "/up_arrow.png");
    ok &= Save(WhiteTransparent(DrawAntenna()), out + "/antenna.png");
    ok &= Save(WhiteTransparent(DrawOnvifMark()), out + "/onvif.png");
    return ok ? 0 : 1;
}
