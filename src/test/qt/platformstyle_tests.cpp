// The platform table, the icon colour chosen from the palette, and the
// recolouring of images and icons (colour replaced, alpha kept).
#include <qt/platformstyle.h>

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

/** Sets an application palette for the test and puts the previous one back. */
class PaletteGuard
{
public:
    // The member is initialised before the body runs, so it holds the palette from before the
    // change.
    explicit PaletteGuard(const QPalette& palette) : m_saved(QApplication::palette()) { QApplication::setPalette(palette); }
    // Runs also when a failed ASSERT leaves the test early, so later tests do not inherit the
    // palette.
    ~PaletteGuard() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

// The two candidates for the icon colour lie far apart in lightness, and the window text is near
// white; a test can turn the choice round by changing the text colour alone.
QPalette DarkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(0xF5, 0xB3, 0x01));
    palette.setColor(QPalette::HighlightedText, QColor(0x1A, 0x14, 0x00));
    palette.setColor(QPalette::WindowText, QColor(0xF2, 0xF0, 0xEA));
    return palette;
}

/** A 2 × 1 image: a fully transparent pixel and a half-transparent red one. */
QImage TwoPixels()
{
    // This format is not premultiplied, so the transparent pixel keeps its 10, 20, 30 and the red
    // one its full 255 next to the alpha 128.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 0));
    image.setPixel(1, 0, qRgba(255, 0, 0, 128));
    return image;
}

/** A pixel read back through a pixmap (stored premultiplied): the alpha
 *  exact, the colour within one step where the pixel is not transparent. */
::testing::AssertionResult SeenAs(QRgb seen, QColor colour, int alpha)
{
    // Alpha is compared first because it decides whether the colour means anything: premultiplying
    // by 0 wipes the colour out. At alpha 128 a channel value of 1 is stored as 0 or 1 and reads
    // back as 0 or 2, hence the tolerance of one.
    if (qAlpha(seen) != alpha) return ::testing::AssertionFailure() << "alpha " << qAlpha(seen) << ", not " << alpha;
    if (alpha == 0) return ::testing::AssertionSuccess();
    if (std::abs(qRed(seen) - colour.red()) > 1 || std::abs(qGreen(seen) - colour.green()) > 1 || std::abs(qBlue(seen) - colour.blue()) > 1) {
        return ::testing::AssertionFailure() << "colour " << qRed(seen) << "," << qGreen(seen) << "," << qBlue(seen);
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PlatformStyle, TableIsSearchedExactly)
{
    struct Case {
        const char* id;
        bool images_on_buttons;
        bool extra_spacing;
    };
    for (const Case& c : {Case{"macosx", false, true}, Case{"windows", true, false}, Case{"other", true, false}}) {
        // The caller owns what Instantiate returns, so it goes straight into a unique_ptr.
        const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QString::fromLatin1(c.id)));
        ASSERT_TRUE(style) << c.id;
        EXPECT_EQ(style->imagesOnButtons(), c.images_on_buttons) << c.id;
        EXPECT_TRUE(style->colorizeIcons()) << c.id;
        EXPECT_EQ(style->extraSpacing(), c.extra_spacing) << c.id;
    }
    // A wrong case, an empty name, a trailing blank and a name not in the table all give null and
    // no fallback style, so a caller has to check the result.
    for (const char* unknown : {"Windows", "", "other ", "linux"}) {
        EXPECT_EQ(PlatformStyle::Instantiate(QString::fromLatin1(unknown)), nullptr) << unknown;
    }
}

TEST(PlatformStyle, IconColourFollowsThePaletteAtEveryCall)
{
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    ASSERT_TRUE(style);
    {
        PaletteGuard dark(DarkPalette());
        // As HSL lightness, (max + min) / 2, the text is 238, the highlight 123 and the
        // highlighted text 13, so the distances are 115 and 225.
        EXPECT_EQ(style->IconColor(), QColor(0xF5, 0xB3, 0x01)); // the highlight is nearer the text's lightness
        EXPECT_EQ(style->TextColor(), QColor(0xF2, 0xF0, 0xEA));
    }
    QPalette light = DarkPalette();
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    PaletteGuard guard(light);
    // The same style object now answers differently, so the colour cannot be fixed at
    // construction. The text's lightness is 16, which is 3 from the highlighted text's 13 and 107
    // from the highlight's 123.
    EXPECT_EQ(style->IconColor(), QColor(0x1A, 0x14, 0x00));
    QPalette tie;
    tie.setColor(QPalette::Highlight, QColor(100, 100, 100));
    tie.setColor(QPalette::HighlightedText, QColor(200, 200, 200));
    tie.setColor(QPalette::WindowText, QColor(150, 150, 150));
    // Set without a guard of its own: the one above puts back the palette saved before the light
    // one, which undoes this as well. The text's 150 is 50 away from both candidates.
    QApplication::setPalette(tie);
    EXPECT_EQ(style->IconColor(), QColor(200, 200, 200)); // a tie goes to the highlighted text

    const PlatformStyle uncoloured(QStringLiteral("plain"), true, false, false);
    // Without colouring the answer is black, which is none of the colours in the palette now set.
    EXPECT_EQ(uncoloured.IconColor(), QColor(0, 0, 0));
}

TEST(PlatformStyle, RecolouringKeepsAlphaAndOnlyTheNormalPixmaps)
{
    PaletteGuard dark(DarkPalette());
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    ASSERT_TRUE(style);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(TwoPixels().save(file, "PNG"));

    const QImage coloured = style->ColoredImage(file);
    ASSERT_EQ(coloured.size(), QSize(2, 1));
    // Read from a QImage that never went through a pixmap, so even the fully transparent pixel has
    // the exact new colour. The icon below does pass through a pixmap and needs the tolerant
    // comparison.
    EXPECT_EQ(coloured.pixel(0, 0), qRgba(0xF5, 0xB3, 0x01, 0));
    EXPECT_EQ(coloured.pixel(1, 0), qRgba(0xF5, 0xB3, 0x01, 128));
    const QImage from_icon = style->ColoredIcon(file).pixmap(QSize(2, 1)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(SeenAs(from_icon.pixel(1, 0), QColor(0xF5, 0xB3, 0x01), 128));

    const PlatformStyle uncoloured(QStringLiteral("plain"), true, false, false);
    EXPECT_EQ(uncoloured.ColoredImage(file).convertToFormat(QImage::Format_ARGB32).pixel(1, 0), qRgba(255, 0, 0, 128));
    EXPECT_TRUE(uncoloured.ColoredImage(folder.filePath(QStringLiteral("missing.png"))).isNull());

    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(TwoPixels()), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(TwoPixels().scaled(4, 2)), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(TwoPixels()), QIcon::Disabled, QIcon::On);
    // The source has two sizes for Normal/Off and one pixmap for Disabled/On. The result keeps
    // both sizes but drops the other mode and state.
    const QIcon text_coloured = style->TextColoredIcon(icon);
    EXPECT_EQ(text_coloured.availableSizes(QIcon::Normal, QIcon::Off).size(), 2);
    EXPECT_TRUE(text_coloured.availableSizes(QIcon::Disabled, QIcon::On).isEmpty());
    const QImage small = text_coloured.pixmap(QSize(2, 1)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(SeenAs(small.pixel(0, 0), QColor(0xF2, 0xF0, 0xEA), 0));
    EXPECT_TRUE(SeenAs(small.pixel(1, 0), QColor(0xF2, 0xF0, 0xEA), 128));
    EXPECT_EQ(uncoloured.TextColoredIcon(icon).availableSizes(QIcon::Normal, QIcon::Off).size(), 2); // whatever the flag says
    // Equal cache keys mean that the icon came back as it was and was not rebuilt from its
    // pixmaps.
    EXPECT_EQ(uncoloured.ColoredIcon(icon).cacheKey(), icon.cacheKey());

    EXPECT_TRUE(style->ColoredIcon(QIcon()).isNull()); // no sizes: an empty icon
    EXPECT_TRUE(style->ColoredIcon(QIcon()).availableSizes().isEmpty());
}
