// The tree of coins in the coin selection dialog. Space toggles the check
// box in column 0 of the current item (a partly checked item becomes
// checked), Escape ends the dialog that holds the tree as accepted, and
// every other key is the tree widget's own.
#ifndef KORVANE_QT_COINCONTROLTREEWIDGET_H
#define KORVANE_QT_COINCONTROLTREEWIDGET_H

#include <QTreeWidget>

class QKeyEvent;

class CoinControlTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    /** Sets nothing beyond the base tree widget. */
    explicit CoinControlTreeWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

#endif // KORVANE_QT_COINCONTROLTREEWIDGET_H
