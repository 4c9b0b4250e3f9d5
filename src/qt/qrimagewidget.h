// The label that shows a payment request's QR code with the address as an
// optional caption under it. The code comes from libqrencode (smallest
// version, level L, 8-bit mode); the picture is a white canvas of 380 x 380
// pixels (420 x 420 with a caption) with the code scaled to 300 x 300 at
// x 60. While it shows a picture the user can save it as PNG, copy it or
// drag it out (context menu "&Save Image…", "&Copy Image"); otherwise it
// shows a text (too long, encoder failure, or the form's placeholder).
#ifndef KORVANE_QT_QRIMAGEWIDGET_H
#define KORVANE_QT_QRIMAGEWIDGET_H

#include <QImage>
#include <QLabel>

class QContextMenuEvent;
class QMenu;
class QMimeData;
class QMouseEvent;

/** The longest payment text drawn as a code (UTF-16 units). */
inline constexpr int MAX_QR_DATA_LENGTH = 255;

/** One pixel per module with a white border of 4 modules: black where the
 *  encoder's module byte has bit 0 set. Null when the encoder gives none. */
QImage QRRasterOf(const QString& data);

class QRImageWidget : public QLabel
{
    Q_OBJECT

public:
    explicit QRImageWidget(QWidget* parent = nullptr);

    /** Draws data as a code with text as caption; true when a picture is
     *  shown. Empty data shows nothing; too long or unencodable data shows
     *  why. */
    bool setQR(const QString& data, const QString& text = QString());
    /** The shown picture; a null image when there is none. */
    QImage exportImage();
    /** What a drag of the picture carries (null without a picture). */
    QMimeData* makeDragData();

public Q_SLOTS:
    void saveImage();
    void copyImage();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* m_context_menu;
};

#endif // KORVANE_QT_QRIMAGEWIDGET_H
