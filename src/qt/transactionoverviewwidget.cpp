/*
 * Derives the preferred width from the label column and, at each show, sets the horizontal policy
 * before the base class handles the event.
 */
#include <qt/transactionoverviewwidget.h>

#include <QAbstractScrollArea>
#include <QShowEvent>
#include <QSizePolicy>

QSize TransactionOverviewWidget::sizeHint() const
{
    return {sizeHintForColumn(LABEL_COLUMN), QAbstractScrollArea::sizeHint().height()};
}

void TransactionOverviewWidget::showEvent(QShowEvent* event)
{
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Minimum);
    setSizePolicy(policy);
    QListView::showEvent(event);
}
