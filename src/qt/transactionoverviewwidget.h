// The overview page's list of recent transactions: a list view over the
// transaction table model whose preferred width is that of the model's
// label column (label or address), so the page gives the list the room its
// longest entry needs. Once shown it asks for at least that width
// (horizontal size policy Minimum) and keeps the rest of its size policy.
// Every other property (style sheet, frame, scroll bars, selection) is
// QListView's, set by the page's form.
#ifndef KORVANE_QT_TRANSACTIONOVERVIEWWIDGET_H
#define KORVANE_QT_TRANSACTIONOVERVIEWWIDGET_H

#include <QListView>
#include <QSize>

class QShowEvent;
class QWidget;

class TransactionOverviewWidget : public QListView
{
    Q_OBJECT

public:
    /** The transaction table model's column of the label or address. */
    static constexpr int LABEL_COLUMN = 4;

    explicit TransactionOverviewWidget(QWidget* parent = nullptr) : QListView(parent) {}

    /** Width: the view's hint for the label column; height: that of a plain
     *  scroll area. */
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
};

#endif // KORVANE_QT_TRANSACTIONOVERVIEWWIDGET_H
