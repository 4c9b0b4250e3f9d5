// The dark theme as a user meets it: the Fusion style, the enlarged font,
// the palette's colours on real widgets and the style sheet's rules on
// group boxes, primary buttons and disabled fields. A missing sheet leaves
// the other three in place.
#include <qt/korvanetheme.h>
#include <qt/platformstyle.h>
#include <qt/resources.h>
#include <test/qt/screenshot.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

/** Runs the test on the application's font, palette and sheet and puts
 *  them back afterwards (test_qt's application already runs the theme). */
class ThemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_font = QApplication::font();
        m_palette = QApplication::palette();
        m_sheet = qApp->styleSheet();
    }
    void TearDown() override
    {
        qApp->setStyleSheet(m_sheet);
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
    }

private:
    QFont m_font;
    QPalette m_palette;
    QString m_sheet;
};

QString Hex(const QColor& colour)
{
    return colour.name(QColor::HexRgb).toUpper();
}

} // namespace

TEST_F(ThemeTest, FontGrowsByAFifteenthInItsOwnUnit)
{
    struct Case {
        const char* what;
        int pixels;     // > 0: the font is given in pixels
        double points;  // used when pixels is 0
        int want_pixels;
        double want_points;
    };
    const Case cases[] = {
        {"13 pixels, 14.95 rounded", 13, 0, 15, -1},
        {"20 pixels", 20, 0, 23, -1},
        {"9 points", 0, 9, -1, 10.35},
        {"12 points", 0, 12, -1, 13.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFont font = QApplication::font();
        if (c.pixels > 0) {
            font.setPixelSize(c.pixels);
        } else {
            font.setPointSizeF(c.points);
        }
        QApplication::setFont(font);
        KorvaneTheme::Apply(*qApp);
        const QFont grown = QApplication::font();
        if (c.pixels > 0) {
            EXPECT_EQ(grown.pixelSize(), c.want_pixels);
        } else {
            EXPECT_NEAR(grown.pointSizeF(), c.want_points, 1e-9);
        }
        // What a label is laid out with.
        QLabel label(QStringLiteral("Balance"));
        label.ensurePolished();
        if (c.pixels > 0) {
            EXPECT_EQ(label.font().pixelSize(), c.want_pixels);
        }
    }
}

TEST_F(ThemeTest, StyleIsFusionAndPaletteIsTheDarkOne)
{
    KorvaneTheme::Apply(*qApp);
    {
        // With a sheet the application's style is a proxy over the one set.
        const QString sheet = qApp->styleSheet();
        qApp->setStyleSheet(QString());
        EXPECT_EQ(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
        qApp->setStyleSheet(sheet);
    }

    QWidget window;
    QLineEdit field(&window);
    QLineEdit disabled(&window);
    disabled.setEnabled(false);
    window.ensurePolished();
    field.ensurePolished();
    disabled.ensurePolished();
    const QPalette app = QApplication::palette();
    struct Row {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        const char* colour;
    };
    const Row rows[] = {
        {QPalette::Active, QPalette::Window, "#0B0B0D"},
        {QPalette::Inactive, QPalette::WindowText, "#F2F0EA"},
        {QPalette::Active, QPalette::Base, "#191920"},
        {QPalette::Active, QPalette::AlternateBase, "#141417"},
        {QPalette::Active, QPalette::ToolTipBase, "#1E1E26"},
        {QPalette::Active, QPalette::ToolTipText, "#F2F0EA"},
        {QPalette::Active, QPalette::Button, "#191920"},
        {QPalette::Active, QPalette::BrightText, "#FF6B6B"},
        {QPalette::Active, QPalette::Link, "#F5B301"},
        {QPalette::Active, QPalette::Highlight, "#F5B301"},
        {QPalette::Inactive, QPalette::HighlightedText, "#1A1400"},
        {QPalette::Active, QPalette::PlaceholderText, "#6D6A62"},
        // Disabled widgets: the later rows override the all-group colours.
        {QPalette::Disabled, QPalette::WindowText, "#6D6A62"},
        {QPalette::Disabled, QPalette::ButtonText, "#6D6A62"},
        {QPalette::Disabled, QPalette::Highlight, "#26262C"},
        {QPalette::Disabled, QPalette::HighlightedText, "#9B988E"},
        {QPalette::Disabled, QPalette::Window, "#0B0B0D"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.colour);
        EXPECT_EQ(Hex(app.color(row.group, row.role)), QString::fromLatin1(row.colour));
        EXPECT_EQ(app.color(row.group, row.role).alpha(), 255);
    }
    // On the widgets themselves: a disabled line edit's text is faint.
    EXPECT_EQ(Hex(disabled.palette().color(QPalette::Disabled, QPalette::Text)), QStringLiteral("#6D6A62"));
    EXPECT_EQ(Hex(field.palette().color(QPalette::Active, QPalette::Text)), QStringLiteral("#F2F0EA"));

    // The icon colour of the platform style follows the theme's highlight.
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    ASSERT_TRUE(style);
    EXPECT_EQ(Hex(style->IconColor()), QStringLiteral("#F5B301"));
}

TEST_F(ThemeTest, SheetIsTheCompiledInResource)
{
    QFile resource(QStringLiteral(":/css/korvane"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(resource.readAll());
    ASSERT_FALSE(text.isEmpty());
    KorvaneTheme::Apply(*qApp);
    EXPECT_EQ(qApp->styleSheet(), text);
    // The colours are named in the sheet's header comment.
    for (const char* name : {"bg", "panel", "panel2", "line", "text", "muted", "faint", "accent", "accent-ink", "good", "warn", "bad"}) {
        EXPECT_TRUE(text.contains(QStringLiteral("   ") + QString::fromLatin1(name) + QLatin1Char(' '))) << name;
    }
}

TEST_F(ThemeTest, SheetShapesGroupBoxesButtonsAndFields)
{
    KorvaneTheme::Apply(*qApp);
    QWidget window;
    QVBoxLayout column(&window);
    QGroupBox card(QStringLiteral("Balances"));
    QGroupBox folded(QStringLiteral("Assets"));
    folded.setProperty("collapsed", true);
    for (QGroupBox* box : {&card, &folded}) {
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(QStringLiteral("Available:"), box));
        column.addWidget(box);
    }
    QPushButton plain(QStringLiteral("Clear"));
    QPushButton primary(QStringLiteral("Send"));
    primary.setProperty("isPrimary", true);
    QLineEdit disabled(QStringLiteral("read me"));
    disabled.setEnabled(false);
    column.addWidget(&plain);
    column.addWidget(&primary);
    column.addWidget(&disabled);
    window.resize(420, 360);
    window.show();
    QApplication::processEvents();

    // A card sets its content in by border and padding; a folded section
    // has neither, so its content starts at its own edge.
    const QWidget* card_label = card.findChild<QLabel*>();
    const QWidget* folded_label = folded.findChild<QLabel*>();
    EXPECT_EQ(card_label->x(), 1 + 14);
    EXPECT_EQ(folded_label->x(), 0);

    // A primary button wears the accent with accent-ink text, as a default
    // button does; a plain one the panel colour with ordinary text.
    EXPECT_EQ(Hex(primary.palette().color(QPalette::Button)), QStringLiteral("#F5B301"));
    EXPECT_EQ(Hex(primary.palette().color(QPalette::ButtonText)), QStringLiteral("#1A1400"));
    EXPECT_EQ(Hex(plain.palette().color(QPalette::Button)), QStringLiteral("#24242C"));
    EXPECT_EQ(Hex(plain.palette().color(QPalette::ButtonText)), QStringLiteral("#F2F0EA"));

    // A disabled field: faint text on the read-only background.
    EXPECT_EQ(Hex(disabled.palette().color(QPalette::Disabled, QPalette::Text)), QStringLiteral("#6D6A62"));
    EXPECT_EQ(Hex(disabled.palette().color(QPalette::Disabled, QPalette::Base)), QStringLiteral("#131317"));
    EXPECT_TRUE(SaveScreenshot(window, QStringLiteral("theme_cards_buttons_fields")));
}

TEST_F(ThemeTest, MissingSheetLeavesStyleFontAndPalette)
{
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    QFont font = QApplication::font();
    font.setPixelSize(20);
    QApplication::setFont(font);
    // Without the compiled-in resources the sheet cannot be opened.
    Q_CLEANUP_RESOURCE(korvane);
    KorvaneTheme::Apply(*qApp);
    InitKorvaneResources();
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/css/korvane")));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QApplication::font().pixelSize(), 23);
    EXPECT_EQ(Hex(QApplication::palette().color(QPalette::Window)), QStringLiteral("#0B0B0D"));
    EXPECT_EQ(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
}
