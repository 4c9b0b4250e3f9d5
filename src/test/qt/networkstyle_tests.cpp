// The per-chain network styles: the table's names and suffixes, custom
// chains as regtest with their own untranslated suffix, the recolouring's
// saturation and alpha rules, and any chain name giving a style.
#include <qt/networkstyle.h>

#include <random.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// These tests check how a chain name is turned into a name, suffix and icons, and how the
// recolouring that makes chains tell apart treats single pixels. The first goes through a table by
// way of forNetwork and compares rendered icons with the plain picture from the resources. The
// next two call Recolour directly on small images built pixel by pixel, so hue, saturation and
// alpha can be worked out by hand. The last feeds random byte strings to forNetwork. A style
// returned by forNetwork is owned by the test and held in a unique_ptr.
TEST(NetworkStyle, TableOfChains)
{
    const struct {
        const char* chain;
        const char* app_name;
        const char* suffix;
        bool recoloured;
    } cases[] = {
        {"main", "Korvane", "[main]", false},
        {"test", "Korvane-testnet", "[test]", false},
        {"korvane", "Korvane", "[korvane]", false},
        {"zizovova1", "Korvane", "", false},
        {"redoredarevuza", "Korvane", "[redoredarevuza]", true},
        {"signet", "Korvane-signet", "[signet]", true},
        {"regtest", "Korvane-regtest", "[regtest]", true},
        {"rerarevi1vide", "Korvane-regtest", "[rerarevi1vide]", true},
        {"mychain", "Korvane-regtest", "[mychain]", true},
    };
    const QImage original = QIcon(QPixmap(":/icons/rudezu")).pixmap(64, 64).toImage();
    // A picture that failed to load would be a null image, and comparing icons with it would say
    // nothing about their colours.
    ASSERT_FALSE(original.isNull());
    const std::unique_ptr<const NetworkStyle> regtest(NetworkStyle::forNetwork("regtest"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        const std::unique_ptr<const NetworkStyle> style(NetworkStyle::forNetwork(c.chain));
        ASSERT_TRUE(style);
        EXPECT_EQ(style->getAppName(), QString(c.app_name));
        EXPECT_EQ(style->getTitleAddText(), QString(c.suffix));
        const QImage icon = style->getAppIcon().pixmap(64, 64).toImage();
        // Both sides are rendered at 64 by 64, so a difference comes from the colours and not from
        // scaling.
        EXPECT_EQ(icon != original, c.recoloured);
        // value(0) gives an invalid QSize when the icon has no sizes, so an empty icon fails here
        // instead of reading past the list.
        EXPECT_EQ(style->getTrayAndWindowIcon().availableSizes().value(0), QSize(256, 256));
    }
    // A custom chain wears the regtest colours.
    const std::unique_ptr<const NetworkStyle> custom(NetworkStyle::forNetwork("mychain"));
    EXPECT_EQ(custom->getAppIcon().pixmap(64, 64).toImage(), regtest->getAppIcon().pixmap(64, 64).toImage());
}

TEST(NetworkStyle, RecolourKeepsSmallSaturationsAndAlpha)
{
    // ARGB32 keeps colour and alpha apart. A premultiplied format would scale the colours by alpha
    // and lose them in the transparent pixel.
    QImage image(4, 1, QImage::Format_ARGB32);
    QColor low, high, clear, grey;
    low.setHsl(100, 20, 128, 255);
    high.setHsl(100, 200, 128, 200);
    clear.setHsl(10, 150, 100, 0);
    // Hue -1 is Qt's mark for a colour without hue; a shift of 160 must not turn it into a real
    // one.
    grey.setHsl(-1, 0, 90, 255);
    image.setPixel(0, 0, low.rgba());
    image.setPixel(1, 0, high.rgba());
    image.setPixel(2, 0, clear.rgba());
    image.setPixel(3, 0, grey.rgba());
    const QImage out = NetworkStyle::Recolour(image, 160, 30);
    const QColor o_low = QColor::fromRgba(out.pixel(0, 0));
    const QColor o_high = QColor::fromRgba(out.pixel(1, 0));
    // The tolerance of 2 covers the rounding from HSL to 8-bit RGB and back.
    EXPECT_NEAR(o_low.hslSaturation(), 20, 2);      // 20 ≤ 30: kept
    EXPECT_NEAR(o_high.hslSaturation(), 170, 2);    // 200 − 30
    // The hue moves by the second argument: 100 + 160 = 260.
    EXPECT_NEAR(o_high.hslHue(), 260, 2);
    EXPECT_EQ(o_high.alpha(), 200);
    EXPECT_EQ(qAlpha(out.pixel(2, 0)), 0);          // transparent stays so
    EXPECT_EQ(QColor::fromRgba(out.pixel(3, 0)).hslSaturation(), 0);
    // Either value 0 leaves the picture alone.
    EXPECT_EQ(NetworkStyle::Recolour(image, 0, 30), image);
    // Here the hue shift of 160 would be visible by itself, yet with a reduction of 0 it is not
    // applied.
    EXPECT_EQ(NetworkStyle::Recolour(image, 160, 0), image);
}

TEST(NetworkStyle, RecolourOfRunsIsEachPixelsOwn)
{
    // Runs of one colour, colours coming back and lone pixels: each pixel
    // comes out as it does alone.
    QImage image(16, 3, QImage::Format_ARGB32);
    const QRgb palette[] = {qRgba(0, 0, 0, 0), qRgba(200, 40, 40, 255), qRgba(10, 200, 90, 128), qRgba(255, 255, 255, 0), qRgba(30, 60, 220, 17)};
    // Row 0 changes colour at each pixel and repeats after five, row 1 has runs of two and row 2
    // runs of three. For example x = 7, y = 1 gives (7 / 2 + 1) % 5 = 4. The rows start at palette
    // entries 0, 1 and 2.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, palette[(x / (y + 1) + y) % 5]);
    }
    const QImage out = NetworkStyle::Recolour(image, 160, 30);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QImage one(1, 1, QImage::Format_ARGB32);
            one.setPixel(0, 0, image.pixel(x, y));
            // A one-pixel image has no neighbour, so its result cannot depend on a colour met
            // before it.
            EXPECT_EQ(out.pixel(x, y), NetworkStyle::Recolour(one, 160, 30).pixel(0, 0)) << x << "," << y;
        }
    }
}

TEST(NetworkStyle, AnyChainNameGivesAStyle)
{
    FastRandomContext rng(/*deterministic=*/true);
    for (int i = 0; i < 200; ++i) {
        std::string name;
        // Lengths run from 0 to 39, and up to 3999 on every twentieth round, so the empty name can
        // occur too. The bytes may be zero or invalid UTF-8.
        const size_t len = rng.randrange(i % 20 == 0 ? 4000 : 40);
        for (size_t j = 0; j < len; ++j) name.push_back(static_cast<char>(rng.randrange(256)));
        if (name == "regtest") continue;
        const std::unique_ptr<const NetworkStyle> style(NetworkStyle::forNetwork(name));
        ASSERT_TRUE(style);
        EXPECT_FALSE(style->getAppName().isEmpty());
    }
}

} // namespace
