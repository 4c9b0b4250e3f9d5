#include <qt/coincontroltreewidget.h>

#include <QDialog>
#include <QKeyEvent>

CoinControlTreeWidget::CoinControlTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

void CoinControlTreeWidget::keyPressEvent(QKeyEvent* event)
{
    // Both keys are handled here and end here: passed on, Escape would reach
    // the dialog's own handler and turn the accepted result into a rejected
    // one.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        if (QTreeWidgetItem* item = currentItem()) {
            item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape keeps what the user checked: the dialog ends as accepted.
        if (auto* dialog = qobject_cast<QDialog*>(parentWidget())) dialog->done(QDialog::Accepted);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
