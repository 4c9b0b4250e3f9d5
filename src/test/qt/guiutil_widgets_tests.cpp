// The helper widgets and application-wide filters, driven as a user would:
// tool tips set on widgets, mouse buttons released over labels and bars,
// Escape typed into a mapped editor, focus moved away from a label with a
// selection, and a themed icon through a palette change.
#include <qt/guiutil_widgets.h>
#include <qt/platformstyle.h>
#include <test/qt/screenshot.h>

#include <QApplication>
#include <QDataWidgetMapper>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

/** Installs an application-wide filter for the test's duration. */
template <typename Filter>
struct InstalledFilter {
    // Held by value and fully built before the constructor's body hands its address to the
    // application, so no event can reach a half-built filter.
    Filter filter;
    template <typename... Args>
    explicit InstalledFilter(Args&&... args) : filter(std::forward<Args>(args)...) { qApp->installEventFilter(&filter); }
    // Runs before the member is destroyed, so the application never calls a dead filter. Removing
    // a filter that is no longer installed does nothing, which lets a test take it out early.
    ~InstalledFilter() { qApp->removeEventFilter(&filter); }
};

// The caller owns the style, and the widgets are given only a raw pointer to it. Tests therefore
// declare the style before the widgets, so that it is destroyed after them.
std::unique_ptr<const PlatformStyle> OtherStyle()
{
    return std::unique_ptr<const PlatformStyle>(PlatformStyle::Instantiate(QStringLiteral("other")));
}

// Shows the window and waits until it is the active one, since focus and key input depend on that.
// The fatal assertion needs a function returning void, and on failure it leaves only this helper,
// not the calling test.
void ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

TEST(HelperWidgets, MetaObjectsCarryTheNamespace)
{
    const auto style = OtherStyle();
    GUIUtil::ThemedLabel themed(style.get());
    GUIUtil::ClickableLabel clickable(style.get());
    GUIUtil::ClickableProgressBar bar;
    GUIUtil::ItemDelegate delegate;
    GUIUtil::ToolTipToRichTextFilter tips(80);
    GUIUtil::LabelOutOfFocusEventFilter focus;
    EXPECT_STREQ(themed.metaObject()->className(), "GUIUtil::ThemedLabel");
    EXPECT_STREQ(clickable.metaObject()->className(), "GUIUtil::ClickableLabel");
    // inherits() compares class names as text along the chain of base classes, so the name must
    // include the namespace to match.
    EXPECT_TRUE(clickable.inherits("GUIUtil::ThemedLabel"));
    EXPECT_TRUE(qobject_cast<GUIUtil::ThemedLabel*>(&clickable) != nullptr);
    EXPECT_STREQ(bar.metaObject()->className(), "GUIUtil::ClickableProgressBar");
    EXPECT_STREQ(delegate.metaObject()->className(), "GUIUtil::ItemDelegate");
    EXPECT_STREQ(tips.metaObject()->className(), "GUIUtil::ToolTipToRichTextFilter");
    EXPECT_STREQ(focus.metaObject()->className(), "GUIUtil::LabelOutOfFocusEventFilter");
    // The click signal's argument is named "point".
    const QMetaMethod clicked = clickable.metaObject()->method(clickable.metaObject()->indexOfSignal("clicked(QPoint)"));
    // An unknown signature gives index -1 and with it an invalid method. The signature used for
    // the lookup holds types only, so the argument's name has to be asked for separately.
    ASSERT_TRUE(clicked.isValid());
    EXPECT_EQ(clicked.parameterNames(), QList<QByteArray>{"point"});
}

TEST(HelperWidgets, LongPlainToolTipsBecomeRichTextOnce)
{
    // The null parent matters: the filter is a member of the local object, and a parent would try
    // to delete it a second time.
    InstalledFilter<GUIUtil::ToolTipToRichTextFilter> installed(80, nullptr);
    const QString eighty(80, QLatin1Char('a'));
    // This text is 31 + 60 = 91 characters long, so it is over the limit of 80 and must be
    // converted. It has each character that needs escaping, and a newline.
    const QString markup = QStringLiteral("Pays <all> & \"every\"\nrecipient ") + QString(60, QLatin1Char('x'));
    struct Case {
        const char* what;
        QString tooltip;
        QString shown;
    };
    // The first two rows pin the limit: 80 characters stay, 81 are converted. The two rows that
    // already hold markup are longer than 80 as well, so it is their markup and not their length
    // that keeps them unchanged.
    const Case cases[] = {
        {"80 characters stay plain", eighty, eighty},
        {"81 become rich, escaped", eighty + QLatin1Char('b'), QStringLiteral("<qt>") + eighty + QStringLiteral("b</qt>")},
        {"entities and line breaks", markup,
         QStringLiteral("<qt>Pays &lt;all&gt; &amp; &quot;every&quot;<br>\nrecipient ") + QString(60, QLatin1Char('x')) + QStringLiteral("</qt>")},
        {"already <qt", QStringLiteral("<qt>") + QString(90, QLatin1Char('c')), QStringLiteral("<qt>") + QString(90, QLatin1Char('c'))},
        {"rich markup", QStringLiteral("<b>bold</b> ") + QString(90, QLatin1Char('d')), QStringLiteral("<b>bold</b> ") + QString(90, QLatin1Char('d'))},
        {"short", QStringLiteral("Copy"), QStringLiteral("Copy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QLineEdit widget;
        // Setting a tool tip sends the change event at once, so the filter has already replaced
        // the text when the next line reads it. The replacement is itself a change of tool tip;
        // starting with "<qt" keeps it from being converted again.
        widget.setToolTip(c.tooltip);
        EXPECT_EQ(widget.toolTip(), c.shown);
    }
    // Not installed: nothing changes.
    qApp->removeEventFilter(&installed.filter);
    QLineEdit plain;
    plain.setToolTip(eighty + QLatin1Char('b'));
    EXPECT_EQ(plain.toolTip(), eighty + QLatin1Char('b'));
}

TEST(HelperWidgets, ClickOfAnyButtonEmitsOnceOnRelease)
{
    const auto style = OtherStyle();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* label = new GUIUtil::ClickableLabel(style.get(), &window);
    label->setText(QStringLiteral("Connections"));
    auto* bar = new GUIUtil::ClickableProgressBar(&window);
    bar->setValue(40);
    layout->addWidget(label);
    layout->addWidget(bar);
    ShowActive(window);

    // The two widgets have different classes, so the list is typed by their common base.
    for (QWidget* widget : std::initializer_list<QWidget*>{label, bar}) {
        // The signal is looked up by its text at run time, because QWidget, the static type here,
        // has no clicked signal to point to.
        QSignalSpy spy(widget, SIGNAL(clicked(QPoint)));
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(button);
            spy.clear();
            // A third of the width, not the middle, so that a signal carrying the widget's centre
            // instead of the mouse position would be noticed.
            const QPoint where(widget->width() / 3, widget->height() / 2);
            QTest::mousePress(widget, button, Qt::NoModifier, where);
            // A press alone must stay silent; the signal belongs to the release.
            EXPECT_EQ(spy.count(), 0);
            QTest::mouseRelease(widget, button, Qt::NoModifier, where);
            // Fatal, because the next line reads the first recorded signal and there must be one.
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(0).toPoint(), where);
        }
    }
}

TEST(HelperWidgets, EscapeInAMappedEditorIsReportedAndStillReverts)
{
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Alice")));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    QDataWidgetMapper mapper;
    // The delegate is a local object with the mapper as parent. Declared after the mapper, it is
    // destroyed first and leaves the parent's list of children, so it is not deleted twice.
    GUIUtil::ItemDelegate delegate(&mapper);
    // The mapper installs its delegate as an event filter on the mapped editors; that is how keys
    // typed into the line edit reach it.
    mapper.setItemDelegate(&delegate);
    // With manual submit, typed text stays in the editor until submit() is called, so the model
    // still holds "Alice" when Escape is pressed.
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper.setModel(&model);
    mapper.addMapping(edit, 0);
    mapper.toFirst();
    QSignalSpy escapes(&delegate, &GUIUtil::ItemDelegate::keyEscapePressed);
    ShowActive(window);
    edit->setFocus();
    ASSERT_EQ(edit->text(), QStringLiteral("Alice"));

    QTest::keyClicks(edit, QStringLiteral(" Smith"));
    EXPECT_EQ(edit->text(), QStringLiteral("Alice Smith"));
    // An ordinary key passes through the same delegate and must not be reported as Escape.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(escapes.count(), 0);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(escapes.count(), 1);
    // The base delegate closed the editor with a revert: the model's text is back.
    EXPECT_EQ(edit->text(), QStringLiteral("Alice"));
    EXPECT_EQ(model.item(0, 0)->text(), QStringLiteral("Alice"));
}

TEST(HelperWidgets, FocusMovedInsideTheWindowClearsALabelSelection)
{
    InstalledFilter<GUIUtil::LabelOutOfFocusEventFilter> installed(nullptr);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("ert1qexampleaddress"), &window);
    const Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse;
    label->setTextInteractionFlags(selectable);
    // Set after the interaction flags on purpose: setting those flags changes the label's focus
    // policy too and would overwrite this one.
    label->setFocusPolicy(Qt::StrongFocus);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(label);
    layout->addWidget(edit);
    ShowActive(window);

    // Another application takes the focus: the selection stays.
    label->setFocus();
    label->setSelection(0, 4);
    ASSERT_TRUE(label->hasSelectedText());
    // Sent by hand, with the reason Qt gives when another window becomes active. The label does
    // not really lose the focus; the filter sees only the event and its reason.
    QFocusEvent to_other_window(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(label, &to_other_window);
    EXPECT_TRUE(label->hasSelectedText());

    // Focus moved to another widget of the window: the selection goes, the
    // label stays selectable.
    label->setFocus();
    label->setSelection(0, 4);
    ASSERT_TRUE(label->hasSelectedText());
    // Here the focus really moves: Qt sends the label a focus-out event with the mouse as reason
    // before this call returns, so the selection can be checked right away.
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_FALSE(label->hasSelectedText());
    EXPECT_EQ(label->textInteractionFlags(), selectable);
}

TEST(HelperWidgets, ThemedLabelFollowsPaletteChanges)
{
    const auto style = OtherStyle();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* label = new GUIUtil::ThemedLabel(style.get(), &window);
    auto* clickable = new GUIUtil::ClickableLabel(style.get(), &window);
    auto* missing = new GUIUtil::ThemedLabel(style.get(), &window);
    layout->addWidget(label);
    layout->addWidget(clickable);
    layout->addWidget(missing);
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
    label->setIconPixmap(QStringLiteral(":/icons/lock_closed"), 16, 16);
    clickable->setIconPixmap(QStringLiteral(":/icons/connect_4"), 16, 16);
    // An unknown icon leaves the label without a picture; it is no error and does not stop the
    // program.
    missing->setIconPixmap(QStringLiteral(":/icons/no_such_icon"), 16, 16);
    EXPECT_TRUE(missing->pixmap(Qt::ReturnByValue).isNull());
    auto* text_only = new GUIUtil::ClickableLabel(style.get(), &window);
    text_only->setText(QStringLiteral("Whole"));
    layout->addWidget(text_only);
    ShowActive(window);

    // Gives the colour of the first fully opaque pixel, row by row. Half-transparent pixels at the
    // edge of the shape are passed over, because their stored colour can be off by rounding.
    auto colour_of = [](const QLabel& shown) {
        const QImage image = shown.pixmap(Qt::ReturnByValue).toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) return pixel.name();
            }
        }
        return QString();
    };
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(16, 16));
    EXPECT_EQ(colour_of(*label), style->IconColor().name());
    EXPECT_TRUE(SaveScreenshot(window, QStringLiteral("themed_and_clickable_labels")));

    // A system theme switch: the palette reaches the widgets (the program's
    // style sheet holds its own colours, so it is set aside meanwhile).
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    QPalette changed = QApplication::palette();
    // Highlight and window text get different new colours, so the checks can tell which of them
    // the icon follows: it is the highlight, #30a0f0.
    changed.setColor(QPalette::Highlight, QColor(0x30, 0xA0, 0xF0));
    changed.setColor(QPalette::WindowText, QColor(0x40, 0xB0, 0xFF));
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(changed);
    // Lets pending events run, so that the labels have redrawn their icons before they are read.
    // From the palette change to its restoration only non-fatal checks are used: an early return
    // would leave the changed palette and the empty style sheet to later tests.
    QApplication::processEvents();
    EXPECT_EQ(colour_of(*label), QStringLiteral("#30a0f0"));
    EXPECT_EQ(colour_of(*clickable), QStringLiteral("#30a0f0"));
    // A label that never had an icon keeps its text through the change.
    EXPECT_EQ(text_only->text(), QStringLiteral("Whole"));
    QApplication::setPalette(saved);
    qApp->setStyleSheet(sheet);
}

TEST(HelperWidgetsDeathTest, NullPlatformStyleStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GUIUtil::ThemedLabel(nullptr), "qt/guiutil: Assertion `m_platform_style' failed");
    EXPECT_DEATH(GUIUtil::ClickableLabel(nullptr), "m_platform_style");
}

TEST(HelperWidgets, StatusIconsAreOneColourShapedByAlpha)
{
    const auto style = OtherStyle();
    const char* const names[] = {"lock_closed", "lock_open", "connect_0", "connect_1", "connect_2", "connect_3", "connect_4",
                                 "network_disabled", "synced", "proxy", "hd_enabled", "hd_disabled", "staking"};
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString file = QStringLiteral(":/icons/") + QString::fromLatin1(name);
        // A fixed format with separate, unmultiplied alpha, so that the colour bits can be
        // compared directly whatever format the file was stored in.
        const QImage image = QImage(file).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        bool opaque = false; // some of the shape shows
        bool clear = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // The mask drops the alpha byte: each pixel must be pure black, even a fully
                // transparent one, so that the shape lies in the alpha alone.
                ASSERT_EQ(pixel & 0xFFFFFF, 0u) << x << "," << y;
                opaque |= qAlpha(pixel) > 0;
                clear |= qAlpha(pixel) == 0;
            }
        }
        // A picture without any visible pixel, or without any clear one, would show as nothing or
        // as a filled square once recoloured.
        EXPECT_TRUE(opaque && clear);
        // Recoloured, the shape keeps its alpha.
        const QImage coloured = style->ColoredImage(file).convertToFormat(QImage::Format_ARGB32);
        // One pixel serves as the sample; its position must lie inside both images.
        EXPECT_EQ(qAlpha(coloured.pixel(32, 32)), qAlpha(image.pixel(32, 32)));
        auto* label = new GUIUtil::ThemedLabel(style.get(), &window);
        label->setIconPixmap(file, 32, 32);
        row->addWidget(label);
    }
    ShowActive(window);
    EXPECT_TRUE(SaveScreenshot(window, QStringLiteral("status_icons")));
}

TEST(HelperWidgets, LabelPictures)
{
    QLabel text_only(QStringLiteral("Synchronizing with network…"));
    EXPECT_FALSE(GUIUtil::LabelHasPixmap(&text_only));
    // Asking a label without a picture for its image gives a null image, so callers can ask
    // without checking first.
    EXPECT_TRUE(GUIUtil::LabelImage(&text_only).isNull());

    const auto style = OtherStyle();
    GUIUtil::ThemedLabel picture(style.get());
    picture.setIconPixmap(QStringLiteral(":/icons/synced"), 24, 24);
    EXPECT_TRUE(GUIUtil::LabelHasPixmap(&picture));
    const QImage image = GUIUtil::LabelImage(&picture);
    EXPECT_EQ(image.size(), QSize(24, 24));
}

TEST(HelperWidgets, SettledLayoutsReachTheWindowAndRunNothingElse)
{
    // A wrapped label deep in a page, as the staking page's share line is:
    // a new text that takes a second line asks its parent's layout to run,
    // which asks its own parent's, one level a sending of the requests.
    QWidget window;
    window.resize(320, 400);
    QWidget* parent = &window;
    for (int level = 0; level < 10; ++level) {
        auto* layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* inner = new QWidget(parent);
        layout->addWidget(inner);
        // The stretch takes the spare height at the innermost of the ten levels, so the label's
        // page gets only the height it asks for. Without it the label could be tall enough from
        // the start, and the test would prove nothing.
        if (level == 9) layout->addStretch(1);
        parent = inner;
    }
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("short"), parent);
    label->setWordWrap(true);
    layout->addWidget(label);
    ShowActive(window);
    // Brings the short text to its final place first, so that the height read next is a true
    // one-line height to compare with.
    GUIUtil::SettleLayouts();
    const int one_line = label->height();

    // 32 characters six times over, 192 in all, are meant to be too wide for the window's 320
    // pixels, so the wrapped label needs more height.
    label->setText(QString(QStringLiteral("a share of the stake on the net ")).repeated(6));
    bool queued_ran = false;
    // A queued call waits in the event queue as a probe: it would run if settling the layouts
    // processed events in general.
    QMetaObject::invokeMethod(&window, [&] { queued_ran = true; }, Qt::QueuedConnection);
    // This single call has to carry the request from the label's layout up through all the nested
    // levels and bring the new sizes back down.
    GUIUtil::SettleLayouts();
    EXPECT_GT(label->heightForWidth(label->width()), one_line) << "the text wraps";
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the label got the lines it needs";
    EXPECT_FALSE(queued_ran) << "only the layouts ran";
    QApplication::processEvents();
    // Shows that the probe really was waiting, which gives the earlier check that it had not run
    // its meaning.
    EXPECT_TRUE(queued_ran);

    // Settled, it sends nothing again and moves nothing.
    const QRect settled = label->geometry();
    GUIUtil::SettleLayouts();
    EXPECT_EQ(label->geometry(), settled);
}
