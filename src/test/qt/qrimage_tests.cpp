// The QR image label: which texts become a code and which show why not,
// the canvas sizes and where the code sits, the raster module for module
// against the encoder's own bits, the caption, the context menu only over
// a picture, the drag's data, and saving under a name without suffix.
#include <qt/guiutil_font.h>
#include <qt/qrimagewidget.h>
#include <test/qt/filedialog_typer.h>
#include <test/qt/screenshot.h>

#include <random.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qrencode.h>

#include <gtest/gtest.h>

#include <memory>

namespace {
const QString TOO_LONG = "Resulting URI too long, try to reduce the text for label / message.";

bool ShowsPicture(const QRImageWidget& w) { return !w.pixmap(Qt::ReturnByValue).isNull(); }

} // namespace

TEST(QRImageWidget, WhichTextsBecomeACode)
{
    struct Case {
        QString data;
        bool drawn;
        QString shown_text;
    };
    const QString three_byte(255, QChar(0x20AC)); // "€": three UTF-8 bytes each
    const std::vector<Case> cases{
        {"", false, ""},
        {QString(255, 'a'), true, ""},
        {QString(256, 'a'), false, TOO_LONG},
        {three_byte, true, ""},
        {three_byte + "x", false, TOO_LONG},
        {QString("a\tb\nc") + QChar(0) + QChar(7), true, ""},
        {"korvane:rgt1qexample?label=x", true, ""},
    };
    QRImageWidget widget;
    for (const Case& c : cases) {
        widget.setText("placeholder");
        EXPECT_EQ(widget.setQR(c.data, "caption"), c.drawn) << c.data.size();
        EXPECT_EQ(ShowsPicture(widget), c.drawn);
        EXPECT_EQ(widget.text(), c.shown_text);
        EXPECT_EQ(widget.exportImage().isNull(), !c.drawn);
    }
    // A failed call after a picture drops the picture.
    ASSERT_TRUE(widget.setQR("abc"));
    EXPECT_FALSE(widget.setQR(QString(300, 'z')));
    EXPECT_FALSE(ShowsPicture(widget));
    EXPECT_EQ(widget.text(), TOO_LONG);
    widget.resize(420, 420);
    EXPECT_TRUE(SaveScreenshot(widget, "qrimage_too_long"));
}

TEST(QRImageWidget, CanvasRasterAndCaption)
{
    QRImageWidget widget;
    ASSERT_TRUE(widget.setQR("korvane:abc"));
    const QImage plain = widget.exportImage();
    EXPECT_EQ(plain.size(), QSize(380, 380));
    // The code spans x 60..359 and y 0..299; white strips right and below.
    // The finder pattern's corner module (raster pixel 4, 4) is dark.
    const int n = QRRasterOf("korvane:abc").width();
    const int corner = (4 * 300 + 150) / n;
    EXPECT_EQ(plain.pixel(60 + corner, corner) & 0xffffff, 0x000000u);
    EXPECT_EQ(plain.pixel(60 + 150 / n, 150 / n) & 0xffffff, 0xffffffu);
    for (int y = 0; y < 380; y += 7) {
        for (int x = 360; x < 380; ++x) ASSERT_EQ(plain.pixel(x, y) & 0xffffff, 0xffffffu);
    }
    for (int y = 300; y < 380; ++y) {
        for (int x = 0; x < 380; x += 5) ASSERT_EQ(plain.pixel(x, y) & 0xffffff, 0xffffffu);
    }
    for (int y = 0; y < 300; y += 3) {
        for (int x = 0; x < 60; ++x) ASSERT_EQ(plain.pixel(x, y) & 0xffffff, 0xffffffu);
    }

    ASSERT_TRUE(widget.setQR("korvane:abc", "rgt1qcaption"));
    const QImage captioned = widget.exportImage();
    EXPECT_EQ(captioned.size(), QSize(420, 420));
    // The caption is drawn between the code and the rectangle's bottom
    // (y 309); nothing below it.
    bool ink_in_caption = false;
    for (int y = 300; y < 310; ++y) {
        for (int x = 0; x < 420; ++x) ink_in_caption |= (captioned.pixel(x, y) & 0xffffff) != 0xffffff;
    }
    EXPECT_TRUE(ink_in_caption);
    for (int y = 310; y < 420; ++y) {
        for (int x = 0; x < 420; ++x) ASSERT_EQ(captioned.pixel(x, y) & 0xffffff, 0xffffffu) << x << "," << y;
    }
    widget.resize(420, 420);
    EXPECT_TRUE(SaveScreenshot(widget, "qrimage_with_caption"));

    // A caption too wide even at 4 points is drawn at 3.5, on one line.
    const QString wide(200, 'W');
    QFont font = GUIUtil::MonospaceFont(false);
    font.setStretch(QFont::SemiCondensed);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    EXPECT_EQ(GUIUtil::CalculateIdealFontSize(400, wide, font, 4.0, 14.0), 3.5);
    ASSERT_TRUE(widget.setQR("korvane:abc", wide));
    EXPECT_EQ(widget.exportImage().size(), QSize(420, 420));
}

TEST(QRImageWidget, RasterModulesAreTheEncodersBits)
{
    FastRandomContext rng(uint256::ONE);
    for (int round = 0; round < 40; ++round) {
        QString data;
        const int length = 1 + static_cast<int>(rng.randrange(255));
        for (int i = 0; i < length; ++i) data += QChar(static_cast<ushort>(0x20 + rng.randrange(0x2000)));
        const QImage raster = QRRasterOf(data);
        const QByteArray bytes = data.toUtf8();
        QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        ASSERT_NE(code, nullptr);
        ASSERT_EQ(raster.width(), code->width + 8);
        ASSERT_EQ(raster.height(), code->width + 8);
        for (int y = 0; y < raster.height(); ++y) {
            for (int x = 0; x < raster.width(); ++x) {
                const bool inside = x >= 4 && y >= 4 && x < code->width + 4 && y < code->width + 4;
                const bool dark = inside && (code->data[(y - 4) * code->width + (x - 4)] & 1);
                ASSERT_EQ(raster.pixel(x, y) & 0xffffff, dark ? 0x000000u : 0xffffffu) << x << "," << y;
            }
        }
        QRcode_free(code);
    }
    // setQR over random texts: a picture exactly for 1..255 units.
    QRImageWidget widget;
    for (int round = 0; round < 60; ++round) {
        QString data;
        const int length = static_cast<int>(rng.randrange(300));
        for (int i = 0; i < length; ++i) data += QChar(static_cast<ushort>(1 + rng.randrange(0xD7FF)));
        EXPECT_EQ(widget.setQR(data, round % 2 ? data.left(40) : QString()), length >= 1 && length <= 255);
    }
}

TEST(QRImageWidget, MenuCopyDragAndSave)
{
    QRImageWidget widget;
    widget.resize(420, 420);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    auto* menu = widget.findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "&Save Image…");
    EXPECT_EQ(menu->actions()[1]->text(), "&Copy Image");

    // Without a picture: no menu, no drag data, copy does nothing.
    widget.setQR(QString(256, 'a'));
    bool menu_shown = false;
    QTimer::singleShot(0, [&] {
        menu_shown = menu->isVisible();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &event);
    QApplication::processEvents();
    EXPECT_FALSE(menu_shown);
    EXPECT_EQ(widget.makeDragData(), nullptr);
    QApplication::clipboard()->setText("before");
    widget.copyImage();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    ASSERT_TRUE(widget.setQR("korvane:drag", "caption"));
    const std::unique_ptr<QMimeData> mime(widget.makeDragData());
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(), QSize(420, 420));
    widget.copyImage();
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(420, 420));

    // Save: a name without suffix gets ".png" and holds the picture.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        FileDialogTyper typer(dir.filePath("code"));
        widget.saveImage();
        EXPECT_TRUE(typer.Answered());
    }
    QImage saved(dir.filePath("code.png"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(420, 420));
    EXPECT_FALSE(QFile::exists(dir.filePath("code")));

    // A name in a folder that does not exist: the failure is shown.
    QString shown_text;
    QTimer box_watch;
    box_watch.setInterval(10);
    QObject::connect(&box_watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            shown_text = box->text();
            box_watch.stop();
            box->accept();
        }
    });
    box_watch.start();
    {
        FileDialogTyper typer(dir.filePath("missing/code.png"));
        widget.saveImage();
        EXPECT_TRUE(typer.Answered());
    }
    EXPECT_TRUE(shown_text.startsWith("Could not write " + dir.filePath("missing/code.png") + ": ")) << shown_text.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/code.png")));
}
