// Windows kept on their screen (qt/windowplacement.h): where a frame is
// moved to lie within an area, and shown dialogs of the application (whose
// filter test_qt installs as the program does) that grow while they open,
// grow later, or are larger than the screen, and a window that grows to its
// page past the screen's edge. Run on the offscreen screen
// and, by test/functional/gui_layout_dialogs.py, on X screens of the sizes
// users have.
#include <qt/windowplacement.h>
#include <test/qt/real_screen.h>
#include <test/qt/screenshot.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QPixmap>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string Text(const QRect& r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

/** A dialog that sets its own size in its show handler, after Qt has
 *  placed it, as dialogs fitting their content do. */
class GrowingDialog : public QDialog
{
public:
    GrowingDialog(QWidget* parent, std::function<QSize()> size) : QDialog(parent), m_size(std::move(size))
    {
        // Its buttons at the bottom, the part that ran off the screen.
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("A dialog that grows as it opens")));
        layout->addStretch();
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
        setStyleSheet(QStringLiteral("QDialog { border: 2px solid #f5b301; }"));
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        resize(m_size());
    }

private:
    std::function<QSize()> m_size;
};

} // namespace

TEST(WindowPlacement, AFrameMovesTheLeastToLieWithinTheArea)
{
    const QRect area(0, 0, 1366, 740);
    const struct {
        const char* name;
        QRect frame;
        QRect placed;
    } cases[] = {
        {"inside stays", QRect(100, 50, 600, 400), QRect(100, 50, 600, 400)},
        {"below the bottom moves up", QRect(366, 110, 634, 691), QRect(366, 49, 634, 691)},
        {"beyond the right moves left", QRect(1000, 10, 600, 300), QRect(766, 10, 600, 300)},
        {"above and left of the area", QRect(-30, -5, 200, 100), QRect(0, 0, 200, 100)},
        {"exactly the area", QRect(0, 0, 1366, 740), QRect(0, 0, 1366, 740)},
        {"taller than the area starts at its top", QRect(10, 300, 200, 900), QRect(10, 0, 200, 900)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(GUIUtil::PlacedWithin(c.frame, area)), Text(c.placed)) << c.name;
    }
    // Centred on a point, then within the area.
    EXPECT_EQ(Text(GUIUtil::CentredWithin(QRect(0, 0, 401, 201), QPoint(500, 300), area)), Text(QRect(300, 200, 401, 201)));
    EXPECT_EQ(Text(GUIUtil::CentredWithin(QRect(0, 0, 634, 691), QPoint(683, 455), area)), Text(QRect(367, 49, 634, 691)));
    // Within an area that does not start at the origin (a second screen, a
    // panel at the top).
    EXPECT_EQ(Text(GUIUtil::PlacedWithin(QRect(1400, 10, 300, 200), QRect(1366, 32, 1024, 736))), Text(QRect(1400, 32, 300, 200)));
}

// A dialog that grows in its show handler, after Qt centred it at its
// former size: it opens centred on its parent where that fits, else as near
// as the screen allows, and wholly on the screen either way.
TEST(ScreenPlacement, ADialogGrownAsItOpensIsCentredOnItsParentWithinTheScreen)
{
    const QRect area = Available();
    const struct {
        const char* name;
        QRect parent; // empty: no parent
        QSize grown;
    } cases[] = {
        {"nine tenths of the screen's height, parent low", QRect(area.left(), area.top() + area.height() / 3, area.width() / 2, area.height() / 2),
         QSize(area.width() / 2, area.height() * 9 / 10)},
        {"small, parent in the middle", QRect(area.left() + area.width() / 4, area.top() + area.height() / 4, area.width() / 2, area.height() / 2),
         QSize(320, 200)},
        {"wider than the parent, parent at the right", QRect(area.right() - 300, area.top() + 20, 300, 200),
         QSize(area.width() * 3 / 4, area.height() / 2)},
        {"no parent", QRect(), QSize(area.width() / 2, area.height() * 9 / 10)},
        {"larger than the screen: shrunk to it", QRect(area.left() + 10, area.top() + 10, area.width() / 2, area.height() / 2),
         area.size() + QSize(100, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        (new QVBoxLayout(&parent))->addWidget(new QLabel(QStringLiteral("The parent window")));
        if (!c.parent.isEmpty()) {
            parent.setGeometry(c.parent);
            ASSERT_TRUE(ShowExposed(parent));
        }
        GrowingDialog dialog(c.parent.isEmpty() ? nullptr : &parent, [&] { return c.grown; });
        dialog.resize(150, 100);
        ASSERT_TRUE(ShowExposed(dialog));
        const QRect frame = dialog.frameGeometry();
        const QSize edges = frame.size() - dialog.size();
        EXPECT_EQ(frame.size(), (c.grown + edges).boundedTo(area.size()));
        EXPECT_TRUE(area.contains(frame)) << Text(frame) << " off the screen's " << Text(area);
        const QPoint centre = c.parent.isEmpty() ? area.center() : parent.frameGeometry().center();
        EXPECT_EQ(Text(frame), Text(GUIUtil::CentredWithin(frame, centre, area)));
        // The whole screen as the user sees it, on an X screen.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            SettleScreen();
            const QPixmap screen = dialog.screen()->grabWindow(0);
            const QString name = QStringLiteral("placement_%1_%2x%3").arg(&c - cases).arg(area.width()).arg(area.height());
            EXPECT_TRUE(QDir().mkpath(ScreenshotFolder()) && screen.save(ScreenshotFolder() + "/" + name + ".png", "PNG"));
        }
    }
}

// Once on the screen a dialog keeps its place when it grows, unless that
// takes it over an edge; its size is the program's to choose.
TEST(ScreenPlacement, ADialogThatGrowsLaterStaysOnTheScreen)
{
    const QRect area = Available();
    QDialog dialog;
    dialog.resize(200, 100);
    ASSERT_TRUE(ShowExposed(dialog));
    dialog.move(area.topLeft() + QPoint(20, 30));
    const QPoint place = dialog.frameGeometry().topLeft();
    dialog.resize(300, 150);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), place);

    // Past the bottom edge: up as far as needed, the left edge kept.
    dialog.resize(300, area.height() - 10);
    EXPECT_TRUE(area.contains(dialog.frameGeometry())) << Text(dialog.frameGeometry());
    EXPECT_EQ(dialog.frameGeometry().left(), place.x());

    // Wider than the screen: it starts at the screen's left edge.
    dialog.resize(area.width() + 100, 150);
    EXPECT_EQ(dialog.width(), area.width() + 100);
    EXPECT_EQ(dialog.frameGeometry().left(), area.left());
}

// A main window that grows to the least size of the page it comes to show
// (a wallet's pages are wider than the node's): grown from its place near
// the right edge it is moved back onto the screen, its size kept.
TEST(ScreenPlacement, AWindowThatGrowsPastTheEdgeIsMovedBack)
{
    const QRect area = Available();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new QLabel(QStringLiteral("A page"));
    layout->addWidget(page);
    window.resize(200, 150);
    window.move(area.right() - 300, area.top() + 40);
    ASSERT_TRUE(ShowExposed(window));
    ASSERT_TRUE(area.contains(window.frameGeometry())) << Text(window.frameGeometry());
    page->setMinimumWidth(area.width() / 2);
    SettleScreen();
    EXPECT_GE(window.width(), area.width() / 2);
    EXPECT_TRUE(area.contains(window.frameGeometry())) << Text(window.frameGeometry()) << " off the screen's " << Text(area);
    EXPECT_EQ(window.frameGeometry().top(), area.top() + 40);
}
