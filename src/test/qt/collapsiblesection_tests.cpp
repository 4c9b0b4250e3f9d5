// Collapsible sections clicked as a user clicks them: the title band folds
// an unfolded section (a click in the contents does not), any left click
// opens a folded one, the title carries the arrow and, folded, the summary,
// the state survives into the next run through the settings, and values
// that are not booleans there are read as the settings read them.
#include <qt/collapsiblesection.h>
#include <test/qt/screenshot.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString FOLDED = QString(QChar(0x25B8)) + QStringLiteral("  ");
const QString UNFOLDED = QString(QChar(0x25BE)) + QStringLiteral("  ");
const QString DASH = QStringLiteral("   ") + QChar(0x2014) + QStringLiteral("   ");

class CollapsibleSectionTest : public ::testing::Test
{
protected:
    void SetUp() override { QSettings().remove(QStringLiteral("CollapsibleSection")); }
    void TearDown() override { QSettings().remove(QStringLiteral("CollapsibleSection")); }
};

/** A page with one group box holding three labels, shown. */
struct Page {
    QWidget window;
    QGroupBox* box;
    QLabel* first;

    explicit Page(bool with_layout = true)
    {
        auto* column = new QVBoxLayout(&window);
        box = new QGroupBox(QStringLiteral("Assets"), &window);
        if (with_layout) {
            auto* inner = new QVBoxLayout(box);
            first = new QLabel(QStringLiteral("GOLD   12.50000000"), box);
            inner->addWidget(first);
            inner->addWidget(new QLabel(QStringLiteral("SILVER  3.00000000"), box));
            inner->addWidget(new QLabel(QStringLiteral("TOKEN   1"), box));
        } else {
            first = new QLabel(QStringLiteral("placed by hand"), box);
            first->move(20, 40);
        }
        column->addWidget(box);
        column->addStretch();
        window.resize(420, 260);
    }
    void Show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void ReleaseAt(int y, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(box, button, Qt::NoModifier, QPoint(box->width() / 2, y));
    }
};

} // namespace

TEST_F(CollapsibleSectionTest, TitleBandFoldsAndAnyClickOpens)
{
    Page page;
    CollapsibleSection* section = CollapsibleSection::create(page.box, QStringLiteral("Assets"), true);
    ASSERT_EQ(section->parent(), page.box);
    section->setSummary(QStringLiteral("3 assets"));
    page.Show();
    EXPECT_EQ(page.box->title(), UNFOLDED + QStringLiteral("Assets"));
    EXPECT_EQ(page.box->toolTip(), QStringLiteral("Click the title to fold this section away"));
    EXPECT_TRUE(page.first->isVisible());
    EXPECT_FALSE(page.box->property("collapsed").toBool());
    EXPECT_TRUE(SaveScreenshot(page.window, QStringLiteral("collapsible_section_unfolded")));

    const int band = section->titleBandHeight();
    ASSERT_GT(band, 0);
    // Below the band: inside the contents, nothing folds.
    page.ReleaseAt(band + 1);
    EXPECT_TRUE(section->isExpanded());
    // A press alone, or a right button, does nothing.
    QTest::mousePress(page.box, Qt::LeftButton, Qt::NoModifier, QPoint(10, band / 2));
    EXPECT_TRUE(section->isExpanded());
    page.ReleaseAt(band / 2, Qt::RightButton);
    EXPECT_TRUE(section->isExpanded());
    // Exactly at the band's height: it folds.
    page.ReleaseAt(band);
    EXPECT_FALSE(section->isExpanded());
    EXPECT_FALSE(page.first->isVisible());
    EXPECT_TRUE(page.box->property("collapsed").toBool());
    EXPECT_EQ(page.box->title(), FOLDED + QStringLiteral("Assets") + DASH + QStringLiteral("3 assets"));
    EXPECT_EQ(page.box->title(), QString::fromUtf8("▸  Assets   —   3 assets"));
    EXPECT_EQ(page.box->toolTip(), QStringLiteral("Click to open this section"));
    EXPECT_TRUE(SaveScreenshot(page.window, QStringLiteral("collapsible_section_folded")));

    // Folded, a click anywhere on the box opens it.
    page.ReleaseAt(page.box->height() - 2);
    EXPECT_TRUE(section->isExpanded());
    EXPECT_TRUE(page.first->isVisible());
    EXPECT_EQ(page.box->title(), QString::fromUtf8("▾  Assets"));

    // The same summary again rewrites nothing.
    page.box->setTitle(QStringLiteral("set by the page"));
    section->setSummary(QStringLiteral("3 assets"));
    EXPECT_EQ(page.box->title(), QStringLiteral("set by the page"));
    section->setSummary(QStringLiteral("4 assets"));
    EXPECT_EQ(page.box->title(), QString::fromUtf8("▾  Assets"));
}

TEST_F(CollapsibleSectionTest, StateSurvivesIntoTheNextRun)
{
    {
        Page page;
        CollapsibleSection* section = CollapsibleSection::create(page.box, QStringLiteral("Staking"), true);
        page.Show();
        page.ReleaseAt(section->titleBandHeight() / 2);
        EXPECT_FALSE(section->isExpanded());
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("CollapsibleSection/Staking")), QVariant(false));
    Page next_run;
    CollapsibleSection* section = CollapsibleSection::create(next_run.box, QStringLiteral("Staking"), true);
    EXPECT_FALSE(section->isExpanded());

    // An empty key: the default every time, nothing written.
    for (const bool default_expanded : {true, false}) {
        Page page;
        CollapsibleSection* unnamed = CollapsibleSection::create(page.box, QString(), default_expanded);
        EXPECT_EQ(unnamed->isExpanded(), default_expanded);
        unnamed->setExpanded(!default_expanded);
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("CollapsibleSection"));
    EXPECT_EQ(settings.childKeys(), QStringList{QStringLiteral("Staking")});
}

TEST_F(CollapsibleSectionTest, SettingsThatAreNotBooleansAreReadAsTheSettingsReadThem)
{
    const struct {
        QVariant stored;
        bool expanded;
    } cases[] = {
        {QStringLiteral("false"), false}, {QStringLiteral("0"), false}, {QStringLiteral(""), false},
        {QStringLiteral("yes"), true},    {QStringLiteral("garbage"), true}, {42, true},
        {QByteArray("\x00\xff", 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings().setValue(QStringLiteral("CollapsibleSection/Odd"), c.stored);
        Page page;
        CollapsibleSection* section = CollapsibleSection::create(page.box, QStringLiteral("Odd"), !c.expanded);
        EXPECT_EQ(section->isExpanded(), c.expanded);
    }
}

TEST_F(CollapsibleSectionTest, BoxWithoutLayoutOrNoBox)
{
    Page page(false);
    CollapsibleSection* section = CollapsibleSection::create(page.box, QString(), true);
    page.Show();
    page.ReleaseAt(section->titleBandHeight());
    EXPECT_FALSE(section->isExpanded());
    // The contents stay where they are and as they are.
    EXPECT_EQ(page.first->parentWidget(), page.box);
    EXPECT_TRUE(page.first->isVisible());
    EXPECT_EQ(page.box->title(), FOLDED + QStringLiteral("Assets"));
    EXPECT_TRUE(page.box->property("collapsed").toBool());

    const std::unique_ptr<CollapsibleSection> nothing(CollapsibleSection::create(nullptr, QStringLiteral("None"), true));
    EXPECT_EQ(nothing->titleBandHeight(), 0);
    nothing->setSummary(QStringLiteral("x"));
    nothing->setExpanded(false);
    EXPECT_FALSE(nothing->isExpanded());
}
