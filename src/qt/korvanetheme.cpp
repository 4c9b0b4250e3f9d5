/*
 * Gives the whole Qt application one fixed dark look. Palette() turns a constant colour table into
 * a QPalette, and Apply() puts it into the application's global state along with the widget style,
 * a scaled font and the text of a style sheet from the resources. The sheet comes last, so failing
 * to open it undoes nothing.
 */
#include <qt/korvanetheme.h>

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QtGlobal>


namespace KorvaneTheme {
namespace {

struct PaletteEntry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    // Written as 0xRRGGBB without alpha: QColor::fromRgb() ignores that byte and makes the colour
    // opaque.
    QRgb colour;
};

// Applied in this order: the disabled rows come last so that they override
// the all-group colours for disabled widgets.
constexpr PaletteEntry PALETTE[] = {
    {QPalette::All, QPalette::Window, 0x0B0B0D},
    {QPalette::All, QPalette::WindowText, 0xF2F0EA},
    {QPalette::All, QPalette::Base, 0x191920},
    {QPalette::All, QPalette::AlternateBase, 0x141417},
    {QPalette::All, QPalette::ToolTipBase, 0x1E1E26},
    {QPalette::All, QPalette::ToolTipText, 0xF2F0EA},
    {QPalette::All, QPalette::Text, 0xF2F0EA},
    {QPalette::All, QPalette::Button, 0x191920},
    {QPalette::All, QPalette::ButtonText, 0xF2F0EA},
    {QPalette::All, QPalette::BrightText, 0xFF6B6B},
    {QPalette::All, QPalette::Link, 0xF5B301},
    {QPalette::All, QPalette::Highlight, 0xF5B301},
    {QPalette::All, QPalette::HighlightedText, 0x1A1400},
    {QPalette::All, QPalette::PlaceholderText, 0x6D6A62},
    {QPalette::Disabled, QPalette::WindowText, 0x6D6A62},
    {QPalette::Disabled, QPalette::Text, 0x6D6A62},
    {QPalette::Disabled, QPalette::ButtonText, 0x6D6A62},
    {QPalette::Disabled, QPalette::Highlight, 0x26262C},
    {QPalette::Disabled, QPalette::HighlightedText, 0x9B988E},
};

constexpr double FONT_SCALE = 1.15;

} // namespace

QPalette Palette()
{
    QPalette palette;
    for (const PaletteEntry& entry : PALETTE) {
        // A later row replaces an earlier one for the same group and role: disabled WindowText is
        // first 0xF2F0EA, then 0x6D6A62.
        palette.setBrush(entry.group, entry.role, QBrush(QColor::fromRgb(entry.colour)));
    }
    return palette;
}

void Apply(QApplication& app)
{
    // The application takes ownership of the style it is given.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);

    QFont font = QApplication::font();
    // A font is sized in points or in pixels, and the getter for the other unit returns -1. 10 pt
    // becomes 11.5 pt; 12 px becomes 13.8, rounded to 14.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * FONT_SCALE);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(qRound(font.pixelSize() * FONT_SCALE));
    }
    QApplication::setFont(font);

    QApplication::setPalette(Palette());

    QFile sheet(QStringLiteral(":/css/korvane"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QByteArray bytes = sheet.readAll();
    // The sheet's text ends at its first zero byte; with none, indexOf() gives -1 and all of it is
    // kept.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    app.setStyleSheet(QString::fromUtf8(bytes));
}

} // namespace KorvaneTheme
