/*
 * Looks up a platform's presentation flags in a fixed table and repaints icon images in palette
 * colours. The coloured image and icon methods ask IconColor for the colour when the colorize flag
 * is set, and otherwise return the picture as it is. Recolor does the pixel work for all of them
 * and relies on the image's alpha channel to carry the shape.
 */
#include <qt/platformstyle.h>

#include <QApplication>
#include <QPalette>
#include <QPixmap>

#include <cstdlib>
#include <utility>

namespace {

struct PlatformStyleEntry {
    const char* platform_id;
    bool images_on_buttons;
    bool colorize_icons;
    bool extra_spacing;
};

// Columns after the id: images on buttons, colorized icons, extra spacing.
const PlatformStyleEntry PLATFORM_STYLES[] = {
    {"macosx", false, true, true},
    {"windows", true, true, false},
    {"other", true, true, false},
};

/** Every pixel takes the colour's red, green and blue and keeps its alpha. */
void Recolor(QImage& image, const QColor& color)
{
    // The loop below writes 32-bit QRgb values with unscaled colour channels, so the image must be
    // in this format first. A null image has no rows and stays null.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const int red = color.red();
    const int green = color.green();
    const int blue = color.blue();
    for (int y = image.height() - 1; y >= 0; --y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = image.width() - 1; x >= 0; --x) line[x] = qRgba(red, green, blue, qAlpha(line[x]));
    }
}

QIcon RecolorIcon(const QIcon& icon, const QColor& color)
{
    QIcon result;
    // An icon that reports no sizes for this mode and state gives an empty result.
    for (const QSize& size : icon.availableSizes(QIcon::Normal, QIcon::Off)) {
        QImage image = icon.pixmap(size, QIcon::Normal, QIcon::Off).toImage();
        Recolor(image, color);
        result.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    }
    return result;
}

} // namespace

const PlatformStyle* PlatformStyle::Instantiate(const QString& platformId)
{
    for (const PlatformStyleEntry& entry : PLATFORM_STYLES) {
        if (platformId == QLatin1String(entry.platform_id)) {
            return new PlatformStyle(QString::fromLatin1(entry.platform_id), entry.images_on_buttons, entry.colorize_icons, entry.extra_spacing);
        }
    }
    return nullptr;
}

PlatformStyle::PlatformStyle(const QString& name_in, bool imagesOnButtons, bool colorizeIcons, bool useExtraSpacing)
    : name(name_in), images_on_buttons(imagesOnButtons), colorize_icons(colorizeIcons), extra_spacing(useExtraSpacing)
{
}

QColor PlatformStyle::TextColor() const
{
    return QApplication::palette().color(QPalette::WindowText);
}

QColor PlatformStyle::IconColor() const
{
    if (!colorize_icons) return QColor(0, 0, 0);
    const QPalette palette = QApplication::palette();
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor highlighted_text = palette.color(QPalette::HighlightedText);
    const int text_lightness = palette.color(QPalette::WindowText).lightness();
    // With text lightness 0, highlight 120 and highlighted text 255, the distances are 120 and
    // 255, so the highlight wins. With text at 255 they are 135 and 0, so the highlighted text
    // wins.
    if (std::abs(highlight.lightness() - text_lightness) < std::abs(highlighted_text.lightness() - text_lightness)) return highlight;
    return highlighted_text;
}

QImage PlatformStyle::ColoredImage(const QString& filename) const
{
    QImage image(filename);
    if (colorize_icons) Recolor(image, IconColor());
    return image;
}

QIcon PlatformStyle::ColoredIcon(const QString& filename) const
{
    if (!colorize_icons) return QIcon(filename);
    // The icon is built from one finished pixmap, so its colour is fixed at this call and does not
    // follow a later palette change.
    return QIcon(QPixmap::fromImage(ColoredImage(filename)));
}

QIcon PlatformStyle::ColoredIcon(const QIcon& icon) const
{
    if (!colorize_icons) return icon;
    return RecolorIcon(icon, IconColor());
}

QIcon PlatformStyle::TextColoredIcon(const QIcon& icon) const
{
    // Does not look at the colorize flag, unlike ColoredIcon.
    return RecolorIcon(icon, TextColor());
}

QIcon PlatformStyle::AccentButtonIcon(const QString& filename, const QPalette& palette)
{
    QIcon icon;
    // The colours come from the palette passed in, not the application's, so a widget with its own
    // palette gets matching icons.
    for (const auto& [mode, color] : {std::pair{QIcon::Normal, palette.color(QPalette::Active, QPalette::HighlightedText)},
                                      std::pair{QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::ButtonText)}}) {
        QImage image(filename);
        Recolor(image, color);
        icon.addPixmap(QPixmap::fromImage(image), mode, QIcon::Off);
    }
    return icon;
}
