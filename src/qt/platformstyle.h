// The presentation choices that differ between desktop platforms, and the
// recolouring of the program's single-colour icon images to the current
// palette. One instance is made at start-up and handed by pointer to every
// window and widget that shows icons. Colours are read from the
// application palette at every call, so icons made after a palette change
// follow it.
#ifndef KORVANE_QT_PLATFORMSTYLE_H
#define KORVANE_QT_PLATFORMSTYLE_H

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

class QPalette;

class PlatformStyle
{
public:
    /** A new style owned by the caller for "macosx", "windows" or "other"
     *  (exact, case-sensitive); null for any other id. */
    static const PlatformStyle* Instantiate(const QString& platformId);

    PlatformStyle(const QString& name, bool imagesOnButtons, bool colorizeIcons, bool useExtraSpacing);

    bool imagesOnButtons() const { return images_on_buttons; }
    bool colorizeIcons() const { return colorize_icons; }
    bool extraSpacing() const { return extra_spacing; }

    /** The palette's window-text colour. */
    QColor TextColor() const;
    /** Black when icons keep their colours; else the highlight colour or the
     *  highlighted-text colour, whichever lightness is nearer to that of the
     *  window text (the highlighted text on a tie). */
    QColor IconColor() const;
    /** The image of the file, recoloured when icons are. */
    QImage ColoredImage(const QString& filename) const;
    /** The icon of the file, recoloured when icons are. */
    QIcon ColoredIcon(const QString& filename) const;
    /** The icon's normal/off pixmaps recoloured when icons are; the icon
     *  unchanged otherwise. */
    QIcon ColoredIcon(const QIcon& icon) const;
    /** The icon's normal/off pixmaps in the text colour, always. */
    QIcon TextColoredIcon(const QIcon& icon) const;
    /** The file's icon for a button drawn in the accent (the highlight): in
     *  the palette's highlighted-text colour, which an icon in the accent
     *  itself would vanish against, and greyed as the button's text when
     *  disabled. Always recoloured. */
    static QIcon AccentButtonIcon(const QString& filename, const QPalette& palette);

private:
    QString name;
    bool images_on_buttons;
    bool colorize_icons;
    bool extra_spacing;
};

#endif // KORVANE_QT_PLATFORMSTYLE_H
