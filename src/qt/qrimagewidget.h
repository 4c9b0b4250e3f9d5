// The label that shows a payment request's QR code. It is a QLabel (the
// payment request form sets its object name, text and text interaction) with
// a context menu of two actions, "&Save Image…" and "&Copy Image", bound to
// the slots saveImage and copyImage. Drawing the code from a URI and what the
// two slots do are added with the QR pictures; until then the label shows
// the text it is given and the slots do nothing.
#ifndef KORVANE_QT_QRIMAGEWIDGET_H
#define KORVANE_QT_QRIMAGEWIDGET_H

#include <QLabel>

class QContextMenuEvent;
class QMenu;

class QRImageWidget : public QLabel
{
    Q_OBJECT

public:
    explicit QRImageWidget(QWidget* parent = nullptr);

public Q_SLOTS:
    void saveImage();
    void copyImage();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* m_context_menu;
};

#endif // KORVANE_QT_QRIMAGEWIDGET_H
