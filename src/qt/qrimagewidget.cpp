#include <qt/qrimagewidget.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

QRImageWidget::QRImageWidget(QWidget* parent) : QLabel(parent), m_context_menu(new QMenu(this))
{
    QAction* save_action = new QAction(tr("&Save Image…"), this);
    connect(save_action, &QAction::triggered, this, &QRImageWidget::saveImage);
    m_context_menu->addAction(save_action);
    QAction* copy_action = new QAction(tr("&Copy Image"), this);
    connect(copy_action, &QAction::triggered, this, &QRImageWidget::copyImage);
    m_context_menu->addAction(copy_action);
}

void QRImageWidget::saveImage() {}

void QRImageWidget::copyImage() {}

void QRImageWidget::contextMenuEvent(QContextMenuEvent* event)
{
    m_context_menu->exec(event->globalPos());
}
