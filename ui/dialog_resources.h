// The main dialog (102) and the About box (100) as data: every control with its id, kind,
// styles, texts and positions in both languages, in tab order.
#pragma once

#include "ui/language.h"

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QStyle>

#include <array>
#include <cstdint>

namespace tessaly {

enum class ControlKind {
    GroupBox,
    Label,
    DropDownList, // sorted by text
    ReadOnlyBox,
    ListView,
    PushButton,
    EtchedLine, // vertical
    EditBox,
    RadioButton,
    IpAddressField,
    LinkLabel,
    RightLabel,
    IconPicture,
};

// Styles of a control, after the dialog template's style bits.
enum ControlStyle : uint32_t {
    StyleTabStop = 1u << 0,
    StyleGroupStart = 1u << 1,
    StyleReadOnly = 1u << 2,
    StyleDigitsOnly = 1u << 3,
    StylePassword = 1u << 4,
    StyleDisabled = 1u << 5,
    StyleSorted = 1u << 6,
    StyleNotify = 1u << 7,
    StyleBorder = 1u << 8,
    StyleAutoHScroll = 1u << 9,
    StyleNoPrefix = 1u << 10, // an ampersand is shown, not taken as a mnemonic
    StyleDefaultButton = 1u << 11,
};

// A rectangle in dialog units: x, y, width, height.
struct DialogRect
{
    int x;
    int y;
    int width;
    int height;
};

struct ControlTemplate
{
    int id;
    ControlKind kind;
    uint32_t styles;
    const char* englishText; // UTF-8; nullptr for a control without text
    const char* chineseText;
    DialogRect englishRect;
    DialogRect chineseRect;

    const char* Text(Language language) const { return language == Language::Chinese ? chineseText : englishText; }
    const DialogRect& Rect(Language language) const
    {
        return language == Language::Chinese ? chineseRect : englishRect;
    }
};

constexpr int kSetupDialogControlCount = 45;
extern const std::array<ControlTemplate, kSetupDialogControlCount> kSetupDialogControls;

struct DialogTemplate
{
    const char* englishCaption;
    const char* chineseCaption;
    int width; // dialog units
    int height;
    int pointSize;
};
extern const DialogTemplate kSetupDialog;
extern const DialogTemplate kAboutDialog;
constexpr int kAboutDialogControlCount = 3;
extern const std::array<ControlTemplate, kAboutDialogControlCount> kAboutDialogControls;

// Registers the window's pictures (icon 128, bitmaps 130 and 131), and puts the style's own
// pictures in the pixmap cache (CacheStylePictures); each dialog calls it.
void InitialiseWindowResources();

// The key under which QPixmap::load caches the picture read from `path`: the file's absolute
// path, time and size. An existing file's key; never fails.
QString PixmapFileCacheKey(const QString& path);
// With the Fusion style, reads the picture that the style draws group-box frames from, by the PNG
// reader alone, into the pixmap cache where the style's load finds it, so that no image plugin is
// loaded to guess its format. Does nothing with another style, without an application, or when
// the picture is cached already; a picture that cannot be read is left to the style.
void CacheStylePictures();

// The font dialogs are laid out in: the desktop's default family at the template's point size;
// for Chinese texts a CJK family comes first, as the Chinese system's dialog font would.
QFont DialogFont(Language language, int pointSize);

// The dialog font's base units: the average width of its letters and its height, in pixels.
struct DialogBaseUnits
{
    int x;
    int y;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
// The base units a dialog is laid out with: the font's, with the horizontal unit raised, when
// needed, until every label of `controls` shows its whole text. The template's sizes were
// chosen for a narrower font than most desktops use.
template<size_t N>
DialogBaseUnits LayoutUnitsFor(const QFont& font, const std::array<ControlTemplate, N>& controls, Language language);
// Dialog units to pixels: x by a quarter, y by an eighth of the base units, rounded.
QRect DialogUnitsToPixels(const DialogRect& rect, DialogBaseUnits units);
int HorizontalPixels(int dialogUnits, DialogBaseUnits units);
int VerticalPixels(int dialogUnits, DialogBaseUnits units);

// The PNG image at `path` (one of the window's resources), read by the PNG reader alone, so that
// no other image plugin (gif, ico, jpeg) is loaded to guess its format. A null pixmap when it
// cannot be read.
QPixmap LoadPng(const QString& path);

// `style`'s standard icon `which`, looked up the first time the icon is drawn, measured or asked
// whether it is null, rather than now: on a desktop the lookup reads the icon theme's index, which
// takes milliseconds, and an icon that only some rows show need not delay the first paint. It
// draws as the standard icon does; a null icon once `style` is gone. Never fails.
QIcon StandardIconWhenUsed(const QStyle* style, QStyle::StandardPixmap which);

int LeastUnitForLabels(const QFont& font, const ControlTemplate* controls, size_t count, Language language);

template<size_t N>
DialogBaseUnits LayoutUnitsFor(const QFont& font, const std::array<ControlTemplate, N>& controls, Language language)
{
    DialogBaseUnits units = BaseUnitsOf(font);
    const int least = LeastUnitForLabels(font, controls.data(), N, language);
    if (least > units.x)
        units.x = least;
    return units;
}

// "control1018" for a control with an id; "static<row>" for the row's control with id -1.
QString ControlObjectName(int id, int row);

} // namespace tessaly
