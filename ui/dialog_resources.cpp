// The dialog templates as data, and the font and dialog-unit arithmetic they are laid out by.
#include "ui/dialog_resources.h"

#include "ui/control_ids.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIconEngine>
#include <QImage>
#include <QPixmapCache>
#include <QPointer>
#include <QStringList>
#include <QStyle>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

// Resources of a static library are registered by hand, from the global namespace.
static void InitialiseTessalyResources()
{
    Q_INIT_RESOURCE(tessaly);
}

namespace tessaly {

void InitialiseWindowResources()
{
    static const bool done = (InitialiseTessalyResources(), true);
    (void)done;
    CacheStylePictures();
}

namespace {

// Appends `value`'s bytes in memory order, each as two hex digits, the low one first: how
// QPixmap::load writes the numbers in its cache key.
template<typename Number> void AppendKeyNumber(QString& key, Number value)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof value; ++i) {
        key += QChar(kDigits[bytes[i] & 0xf]);
        key += QChar(kDigits[bytes[i] >> 4]);
    }
}

} // namespace

QString PixmapFileCacheKey(const QString& path)
{
    const QFileInfo file(path);
    QString key = QStringLiteral("qt_pixmap") + file.absoluteFilePath();
    AppendKeyNumber(key, static_cast<unsigned>(file.lastModified().toSecsSinceEpoch()));
    AppendKeyNumber(key, static_cast<quint64>(file.size()));
    AppendKeyNumber(key, 0u); // a pixmap, not a bitmap
    return key;
}

void CacheStylePictures()
{
    // Fusion draws every group box's frame from this picture, loaded by its name with the format
    // guessed, which loads every image plugin (gif, ico, jpeg and libjpeg) at the first paint.
    // QPixmap::load looks in the pixmap cache first; the picture waits there, read as PNG.
    if (!qApp || QApplication::style()->name() != QStringLiteral("fusion"))
        return;
    const QString frame = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    const QString key = PixmapFileCacheKey(frame);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return;
    const QPixmap picture = LoadPng(frame);
    if (!picture.isNull())
        QPixmapCache::insert(key, picture);
}

namespace {

using K = ControlKind;

constexpr uint32_t kLabel = StyleGroupStart;
constexpr uint32_t kDropDown = StyleSorted | StyleTabStop;
constexpr uint32_t kReadOnly = StyleReadOnly | StyleAutoHScroll | StyleBorder;
constexpr uint32_t kList = StyleBorder | StyleTabStop;
constexpr uint32_t kButton = StyleTabStop;
constexpr uint32_t kEdit = StyleAutoHScroll | StyleBorder | StyleTabStop;
constexpr uint32_t kRadio = 0; // neither tab stop nor group start: reached by their mnemonics
constexpr uint32_t kAddress = StyleTabStop;
constexpr uint32_t kLink = StyleNotify | StyleGroupStart;

} // namespace

// clang-format off
const std::array<ControlTemplate, kSetupDialogControlCount> kSetupDialogControls = {{
    { IDC_STATIC,        K::GroupBox,       0,         "Information about this computer", "当前电脑信息", { 7, 7, 247, 63 }, { 7, 7, 246, 67 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Local IP(s):", "本地IP:", { 14, 26, 38, 8 }, { 14, 26, 38, 8 } },
    { IDC_LOCAL_IP,      K::DropDownList,   kDropDown, nullptr, nullptr, { 59, 18, 129, 135 }, { 54, 18, 85, 140 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Netmask:", "网络掩码:", { 14, 42, 31, 8 }, { 14, 42, 31, 8 } },
    { IDC_LOCAL_NETMASK, K::ReadOnlyBox,    kReadOnly, nullptr, nullptr, { 59, 34, 62, 14 }, { 54, 36, 64, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Gateway:", "缺省网关:", { 14, 57, 33, 9 }, { 14, 57, 33, 9 } },
    { IDC_LOCAL_GATEWAY, K::ReadOnlyBox,    kReadOnly, nullptr, nullptr, { 59, 51, 62, 14 }, { 54, 53, 64, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "DNS1:", "DNS服务器1:", { 147, 41, 28, 9 }, { 135, 42, 43, 9 } },
    { IDC_LOCAL_DNS1,    K::ReadOnlyBox,    kReadOnly, nullptr, nullptr, { 183, 35, 62, 14 }, { 184, 36, 64, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "DNS2:", "DNS服务器2:", { 147, 56, 28, 9 }, { 135, 57, 42, 9 } },
    { IDC_LOCAL_DNS2,    K::ReadOnlyBox,    kReadOnly, nullptr, nullptr, { 183, 51, 62, 14 }, { 184, 53, 64, 14 } },
    { IDC_CAMERA_LIST,   K::ListView,       kList,     nullptr, nullptr, { 7, 75, 248, 177 }, { 7, 80, 245, 172 } },
    { IDC_RESEARCH,      K::PushButton,     kButton,   "&Re-search", "重新搜索(&R)", { 16, 256, 50, 14 }, { 16, 256, 50, 14 } },
    { IDC_STATIC,        K::EtchedLine,     0,         nullptr, nullptr, { 261, 7, 1, 263 }, { 257, 7, 1, 262 } },
    { IDC_TOTAL,         K::Label,          kLabel,    "Total: 0", "Total: 0", { 194, 255, 55, 8 }, { 197, 255, 55, 8 } },
    { IDC_STATIC,        K::Label,          kLabel,    "S/N:", "序列号:", { 271, 11, 15, 8 }, { 267, 11, 24, 8 } },
    { IDC_SN,            K::ReadOnlyBox,    kReadOnly, nullptr, nullptr, { 309, 7, 127, 14 }, { 308, 7, 129, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "SW Ver:", "软件版本:", { 271, 26, 27, 8 }, { 267, 26, 31, 8 } },
    { IDC_VERSION,       K::ReadOnlyBox,    kReadOnly, nullptr, nullptr, { 309, 23, 127, 14 }, { 308, 23, 129, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "&Name:", "名称(&N):", { 270, 42, 21, 8 }, { 266, 42, 27, 8 } },
    { IDC_NAME,          K::EditBox,        kEdit,     nullptr, nullptr, { 309, 38, 127, 14 }, { 308, 38, 129, 14 } },
    { IDC_DHCP,          K::RadioButton,    kRadio,    "Get IP by &DHCP", "自动获取IP地址(&D)", { 276, 59, 65, 10 }, { 272, 59, 74, 10 } },
    { IDC_STATIC,        K::GroupBox,       0,         nullptr, nullptr, { 271, 73, 165, 120 }, { 263, 73, 173, 120 } },
    { IDC_MANUAL,        K::RadioButton,    kRadio,    "Set IP M&anually", "指定IP地址(&A)", { 276, 71, 63, 10 }, { 272, 71, 60, 10 } },
    { IDC_STATIC,        K::Label,          kLabel,    "&IP:", "&IP:", { 276, 89, 10, 8 }, { 271, 89, 10, 8 } },
    { IDC_IP,            K::IpAddressField, kAddress,  nullptr, nullptr, { 329, 85, 100, 15 }, { 328, 85, 100, 15 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Net&mask:", "网络掩码(&M):", { 276, 106, 30, 8 }, { 271, 106, 42, 8 } },
    { IDC_NETMASK,       K::IpAddressField, kAddress,  nullptr, nullptr, { 329, 101, 100, 15 }, { 328, 101, 100, 15 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Default &Gateway:", "缺省网关(&G):", { 276, 124, 55, 8 }, { 271, 124, 41, 8 } },
    { IDC_GATEWAY,       K::IpAddressField, kAddress,  nullptr, nullptr, { 329, 118, 100, 15 }, { 328, 118, 100, 15 } },
    { IDC_STATIC,        K::Label,          kLabel,    "DNS&1:", "DNS服务器&1:", { 276, 144, 20, 8 }, { 271, 144, 41, 8 } },
    { IDC_DNS1,          K::IpAddressField, kAddress,  nullptr, nullptr, { 329, 138, 100, 15 }, { 328, 138, 100, 15 } },
    { IDC_STATIC,        K::Label,          kLabel,    "DNS&2:", "DNS服务器&2:", { 276, 160, 20, 8 }, { 271, 160, 41, 8 } },
    { IDC_DNS2,          K::IpAddressField, kAddress,  nullptr, nullptr, { 329, 154, 100, 15 }, { 328, 154, 100, 15 } },
    { IDC_SAME_AS_PC,    K::PushButton,     kButton,   "&Same as this computer", "与这台计算机一致(&S)", { 287, 175, 116, 14 }, { 288, 175, 116, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "MAC:", "物理地址(&Y):", { 271, 199, 17, 8 }, { 268, 199, 41, 8 } },
    { IDC_MAC,           K::EditBox,        kEdit,     nullptr, nullptr, { 316, 195, 120, 14 }, { 317, 195, 120, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Service &Port:", "服务端口(&P):", { 271, 215, 41, 8 }, { 268, 215, 40, 8 } },
    { IDC_PORT,          K::EditBox,        kEdit | StyleDigitsOnly, nullptr, nullptr, { 316, 211, 40, 14 }, { 317, 211, 40, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Pass&word of admin:", "管理员口令(&W):", { 271, 255, 62, 8 }, { 267, 257, 50, 8 } },
    { IDC_PASSWORD,      K::EditBox,        kEdit | StylePassword, nullptr, nullptr, { 340, 250, 44, 14 }, { 321, 251, 58, 14 } },
    { IDC_SAVE,          K::PushButton,     kButton | StyleDisabled, "Sa&ve Settings", "保存设置(&V)", { 388, 252, 48, 14 }, { 385, 251, 52, 14 } },
    { IDC_STATIC,        K::Label,          kLabel,    "Internet Url:", "外网地址:", { 271, 231, 40, 8 }, { 268, 231, 31, 8 } },
    { IDC_URL,           K::LinkLabel,      kLink,     nullptr, nullptr, { 319, 230, 117, 11 }, { 318, 230, 119, 11 } },
    { IDC_TYPE,          K::RightLabel,     kLabel,    nullptr, nullptr, { 378, 59, 58, 8 }, { 378, 59, 58, 8 } },
}};

const DialogTemplate kSetupDialog = { "VISTOR Network Setup", "VISTOR 网络参数配置", 443, 277, 9 };

// The About box. Its version line has no text here: it shows the build's version (about_dlg.cpp).
const DialogTemplate kAboutDialog = { "About Tessaly", "关于 Tessaly", 235, 55, 9 };
const std::array<ControlTemplate, kAboutDialogControlCount> kAboutDialogControls = {{
    { IDC_STATIC, K::IconPicture, 0,           nullptr, nullptr, { 11, 17, 20, 20 }, { 11, 17, 20, 20 } },
    { IDC_STATIC, K::Label,       kLabel | StyleNoPrefix, nullptr, nullptr, { 40, 10, 119, 8 }, { 40, 10, 119, 8 } },
    { 1,          K::PushButton,  kButton | StyleGroupStart | StyleDefaultButton, "OK", "确定", { 178, 7, 50, 16 }, { 178, 7, 50, 16 } },
}};
// clang-format on

QFont DialogFont(Language language, int pointSize)
{
    QFont font = QApplication::font();
    if (language == Language::Chinese) {
        QStringList families;
        for (const char* cjk :
             { "Noto Sans CJK SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback" })
            if (QFontDatabase::hasFamily(QString::fromLatin1(cjk)))
                families << QString::fromLatin1(cjk);
        families << font.families() << font.family();
        font.setFamilies(families);
    }
    font.setPointSize(pointSize);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width of the 52 letters, rounded, and the font's height.
    const int letters
        = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return { (letters / 26 + 1) / 2, metrics.height() };
}

namespace {

// A label's text as shown: every & that is not followed by another & (a mnemonic) dropped. A loop
// rather than a regular expression: this runs for every label before the first paint.
QString WithoutMnemonics(const char* text)
{
    QString shown = QString::fromUtf8(text);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] != u'&' || (i + 1 < shown.size() && shown[i + 1] == u'&'))
            shown[kept++] = shown[i];
    }
    shown.truncate(kept);
    return shown;
}

} // namespace

namespace {

// What libpng reads from: the resource's bytes, and how far it has read.
struct PngBytes
{
    const QByteArray* bytes;
    qsizetype offset;
};

void ReadPngBytes(png_structp png, png_bytep into, png_size_t wanted)
{
    auto* source = static_cast<PngBytes*>(png_get_io_ptr(png));
    if (static_cast<qsizetype>(wanted) > source->bytes->size() - source->offset)
        png_error(png, "the picture ends early");
    std::memcpy(into, source->bytes->constData() + source->offset, wanted);
    source->offset += static_cast<qsizetype>(wanted);
}

// A libpng error or warning ends the read: the picture is then null.
[[noreturn]] void PngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarned(png_structp, png_const_charp) { }

// Frees the reader and its picture header on every path out of DecodePng.
struct PngReader
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Reads the picture that `reader` is set up for into `image`, as blue, green, red, alpha bytes
// (ARGB32 or RGB32 in memory on this byte order). False when libpng refuses the bytes. Everything
// that lives past a jump out of libpng is the caller's, and its locals are plain values.
bool ReadPng(PngReader& reader, PngBytes& source, QImage& image, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_set_read_fn(reader.png, &source, ReadPngBytes);
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    const int colourType = png_get_color_type(reader.png, reader.info);
    const bool transparent
        = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(reader.png, reader.info, PNG_INFO_tRNS);
    // Every layout to 8 bits a channel: a palette and its transparent colour expanded, grey to
    // colour, and an opaque alpha byte where the picture has none.
    png_set_expand(reader.png);
    png_set_scale_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    png_set_bgr(reader.png);
    png_set_filler(reader.png, 0xff, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    if (png_get_rowbytes(reader.png, reader.info) != width * 4u)
        return false;
    image = QImage(static_cast<int>(width), static_cast<int>(height),
                   transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return false;
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(static_cast<int>(y));
    png_read_image(reader.png, rows.data());
    png_read_end(reader.png, nullptr);
    return true;
}

// `bytes` decoded as Qt's PNG reader decodes a picture of 8 bits a channel or fewer, without
// gamma correction: ARGB32 when it has an alpha channel or a transparent colour, RGB32 otherwise
// (a 16-bit picture is rounded to 8 bits, where Qt would keep 16). A null image when the bytes are
// not a whole PNG picture.
QImage DecodePng(const QByteArray& bytes)
{
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (!reader.png)
        return {};
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        return {};
    PngBytes source { &bytes, 0 };
    QImage image;
    std::vector<png_bytep> rows;
    if (!ReadPng(reader, source, image, rows))
        return {};
    return image;
}

} // namespace

QPixmap LoadPng(const QString& path)
{
    // Decoded here rather than by QImageReader, which, even with the format named, first scans
    // the image plugin folder for a plugin that claims PNG.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QPixmap::fromImage(DecodePng(file.readAll()));
}

namespace {

// Stands in for a standard icon until it is first used, then hands every request to it.
class StandardIconEngine final : public QIconEngine
{
public:
    StandardIconEngine(const QStyle* style, QStyle::StandardPixmap which)
        : m_style(const_cast<QStyle*>(style))
        , m_which(which)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // QIcon::paint has aligned `rect` to the icon's actual size already.
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` is in device pixels here; the icon takes it in its own.
        return Icon().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("tessaly.standardIcon"); }
    QIconEngine* clone() const override
    {
        auto* copy = new StandardIconEngine(m_style, m_which);
        copy->m_icon = m_icon;
        copy->m_looked = m_looked;
        return copy;
    }

private:
    const QIcon& Icon()
    {
        if (!m_looked) {
            m_looked = true;
            if (m_style)
                m_icon = m_style->standardIcon(m_which);
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_looked = false;
};

} // namespace

QIcon StandardIconWhenUsed(const QStyle* style, QStyle::StandardPixmap which)
{
    return QIcon(new StandardIconEngine(style, which));
}

int LeastUnitForLabels(const QFont& font, const ControlTemplate* controls, size_t count, Language language)
{
    const QFontMetrics metrics(font);
    int least = 0;
    for (size_t row = 0; row < count; ++row) {
        const ControlTemplate& control = controls[row];
        const char* text = control.Text(language);
        if (control.kind != ControlKind::Label || !text || control.Rect(language).width <= 0)
            continue;
        const QString shown = control.styles & StyleNoPrefix ? QString::fromUtf8(text) : WithoutMnemonics(text);
        const int needed = metrics.horizontalAdvance(shown) + 1;
        const int width = control.Rect(language).width;
        least = std::max(least, (needed * 4 + width - 1) / width);
    }
    return least;
}

int HorizontalPixels(int dialogUnits, DialogBaseUnits units)
{
    return (dialogUnits * units.x + 2) / 4;
}

int VerticalPixels(int dialogUnits, DialogBaseUnits units)
{
    return (dialogUnits * units.y + 4) / 8;
}

QRect DialogUnitsToPixels(const DialogRect& rect, DialogBaseUnits units)
{
    return { HorizontalPixels(rect.x, units), VerticalPixels(rect.y, units), HorizontalPixels(rect.width, units),
             VerticalPixels(rect.height, units) };
}

QString ControlObjectName(int id, int row)
{
    return id == IDC_STATIC ? QStringLiteral("static%1").arg(row) : QStringLiteral("control%1").arg(id);
}

} // namespace tessaly
