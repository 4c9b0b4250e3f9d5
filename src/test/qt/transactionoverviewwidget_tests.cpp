// The overview's list of recent transactions: its preferred width follows
// the longest entry of the label column, not the column it shows, and once
// shown it asks for at least that width while keeping its vertical policy.
#include <qt/transactionoverviewwidget.h>

#include <QApplication>
#include <QFontMetrics>
#include <QListView>
#include <QSizePolicy>
#include <QStandardItemModel>
#include <QString>

#include <gtest/gtest.h>

namespace {

/** Five columns like the transaction table; column 4 holds the labels. */
void Fill(QStandardItemModel& model, const QStringList& labels)
{
    model.clear();
    model.setColumnCount(5);
    for (const QString& label : labels) {
        QList<QStandardItem*> row;
        for (int column = 0; column < 5; ++column) {
            row.append(new QStandardItem(column == TransactionOverviewWidget::LABEL_COLUMN ? label : QStringLiteral("x")));
        }
        model.appendRow(row);
    }
}

} // namespace

TEST(TransactionOverviewWidget, WidthFollowsTheLongestLabel)
{
    QStandardItemModel model;
    TransactionOverviewWidget list;
    list.setModel(&model);

    Fill(model, {QStringLiteral("Rent"), QStringLiteral("Savings")});
    const int narrow = list.sizeHint().width();
    EXPECT_GE(narrow, list.fontMetrics().horizontalAdvance(QStringLiteral("Savings")));

    const QString address = QStringLiteral("ert1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx");
    Fill(model, {QStringLiteral("Rent"), address});
    const int wide = list.sizeHint().width();
    EXPECT_GE(wide, list.fontMetrics().horizontalAdvance(address));
    EXPECT_GT(wide, narrow);

    // The shown column (0) does not widen it.
    model.setItem(0, 0, new QStandardItem(address + address));
    EXPECT_EQ(list.sizeHint().width(), wide);

    // Height: that of a list view of the same settings.
    QListView plain;
    plain.setModel(&model);
    EXPECT_EQ(list.sizeHint().height(), plain.sizeHint().height());
}

TEST(TransactionOverviewWidget, ShownItAsksForItsWidthAndKeepsItsHeightPolicy)
{
    QStandardItemModel model;
    Fill(model, {QStringLiteral("Payroll")});
    TransactionOverviewWidget list;
    list.setModel(&model);
    list.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    EXPECT_EQ(list.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    list.show();
    QApplication::processEvents();
    EXPECT_EQ(list.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(list.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_STREQ(list.metaObject()->className(), "TransactionOverviewWidget");
}
