/*
 * Turns a payment text into a QR picture held as the label's pixmap. setQR() encodes the text
 * through QRRasterOf(), scales that small raster onto a white canvas and may draw a caption over
 * its lower edge. The pixmap is the one piece of state: saving, copying, dragging and the context
 * menu first ask whether the label has one and do nothing otherwise, so a label showing a text
 * offers none of them.
 */
#include <qt/qrimagewidget.h>

#include <qt/guiutil_font.h>
#include <qt/guiutil_widgets.h>
#include <qt/guiutil_window.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <qrencode.h>

namespace {
// In modules, not pixels; the light margin scanners need around a code.
constexpr int QR_BORDER = 4;
constexpr int QR_IMAGE_SIZE = 300;
constexpr int QR_CANVAS = 380;
constexpr int QR_CANVAS_CAPTION = 420;
// With a caption the code is centred: 60 + 300 + 60 = 420.
constexpr int QR_X = 60;
// The caption rectangle ends 10 pixels below the 300-pixel code image, so taller text reaches up
// into the image's white border.
constexpr int CAPTION_HEIGHT = 310;
constexpr int CAPTION_MARGIN = 20;
} // namespace

QImage QRRasterOf(const QString& data)
{
    const QByteArray bytes = data.toUtf8();
    // Version 0 lets the library choose the smallest size that fits, and the last argument keeps
    // upper and lower case distinct.
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (code == nullptr) return QImage();
    const int width = code->width;
    // The smallest code is 21 modules wide and so gives a 29 x 29 raster.
    QImage raster(width + 2 * QR_BORDER, width + 2 * QR_BORDER, QImage::Format_RGB32);
    raster.fill(0xffffff);
    const unsigned char* module = code->data;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x, ++module) {
            raster.setPixel(x + QR_BORDER, y + QR_BORDER, (*module & 1) ? 0x000000 : 0xffffff);
        }
    }
    QRcode_free(code);
    return raster;
}

QRImageWidget::QRImageWidget(QWidget* parent) : QLabel(parent), m_context_menu(new QMenu(this))
{
    QAction* save_action = new QAction(tr("&Save Image…"), this);
    connect(save_action, &QAction::triggered, this, &QRImageWidget::saveImage);
    m_context_menu->addAction(save_action);
    QAction* copy_action = new QAction(tr("&Copy Image"), this);
    connect(copy_action, &QAction::triggered, this, &QRImageWidget::copyImage);
    m_context_menu->addAction(copy_action);
}

bool QRImageWidget::setQR(const QString& data, const QString& text)
{
    // Setting a text drops the previous pixmap, so each early return below leaves no outdated code
    // that could still be saved or dragged.
    setText(QString());
    if (data.isEmpty()) return false;
    if (data.size() > MAX_QR_DATA_LENGTH) {
        setText(tr("Resulting URI too long, try to reduce the text for label / message."));
        return false;
    }
    const QImage raster = QRRasterOf(data);
    if (raster.isNull()) {
        setText(tr("Error encoding URI into QR Code."));
        return false;
    }
    const int side = text.isEmpty() ? QR_CANVAS : QR_CANVAS_CAPTION;
    QImage canvas(side, side, QImage::Format_RGB32);
    canvas.fill(0xffffff);
    QPainter painter(&canvas);
    // Fast transformation takes the nearest pixel, so modules stay pure black or white; a 29-pixel
    // raster gives modules 10 or 11 pixels wide.
    painter.drawImage(QR_X, 0, raster.scaled(QR_IMAGE_SIZE, QR_IMAGE_SIZE, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    if (!text.isEmpty()) {
        const QRect caption(0, 0, side, CAPTION_HEIGHT);
        QFont font = GUIUtil::MonospaceFont(false);
        font.setStretch(QFont::SemiCondensed);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        font.setPointSizeF(GUIUtil::CalculateIdealFontSize(side - CAPTION_MARGIN, text, font, 4.0, 14.0));
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Centred across, resting on the caption rectangle's bottom edge.
        painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom, text);
    }
    painter.end();
    setPixmap(QPixmap::fromImage(canvas));
    return true;
}

QImage QRImageWidget::exportImage() { return GUIUtil::LabelImage(this); }

QMimeData* QRImageWidget::makeDragData()
{
    if (!GUIUtil::LabelHasPixmap(this)) return nullptr;
    auto* mime = new QMimeData;
    mime->setImageData(exportImage());
    return mime;
}

void QRImageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && GUIUtil::LabelHasPixmap(this)) {
        event->accept();
        auto* drag = new QDrag(this);
        // QDrag takes ownership of the mime data.
        drag->setMimeData(makeDragData());
        // Blocks until the drop; the result is ignored, so the picture stays here even after a
        // move.
        drag->exec(Qt::MoveAction);
        return;
    }
    QLabel::mousePressEvent(event);
}

void QRImageWidget::saveImage()
{
    if (!GUIUtil::LabelHasPixmap(this)) return;
    const QString filename =
        GUIUtil::GetSaveFileNameWithSuffix(this, tr("Save QR Code"), QString(), tr("PNG Image") + QLatin1String(" (*.png)"));
    if (filename.isEmpty()) return;
    // Written aside and moved over the name at the end: an earlier file of
    // that name survives a failed save.
    QSaveFile file(filename);
    // The typed suffix picks the encoder: "code.jpg" asks for jpg, a name without a suffix gives
    // PNG.
    const QByteArray format = QFileInfo(filename).suffix().toLatin1();
    bool written = file.open(QIODevice::WriteOnly) && exportImage().save(&file, format.isEmpty() ? "PNG" : format.constData());
    written = written && file.commit();
    if (!written) {
        // No file error here means that opening and writing raised none and the image encoder
        // refused, for instance over an unknown suffix.
        const QString reason = file.error() == QFileDevice::NoError ? tr("the image could not be encoded") : file.errorString();
        file.cancelWriting();
        QMessageBox::critical(this, tr("Save QR Code"), tr("Could not write %1: %2").arg(filename, reason));
    }
}

void QRImageWidget::copyImage()
{
    if (!GUIUtil::LabelHasPixmap(this)) return;
    QApplication::clipboard()->setImage(exportImage());
}

void QRImageWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (!GUIUtil::LabelHasPixmap(this)) return;
    m_context_menu->exec(event->globalPos());
}
