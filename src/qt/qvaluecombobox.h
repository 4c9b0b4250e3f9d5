// A combo box whose value is the current entry's item data under a chosen
// role (Qt::UserRole unless set), exposed as the user property "value" so
// that a data mapper or an owner reads and sets the selection directly.
#ifndef KORVANE_QT_QVALUECOMBOBOX_H
#define KORVANE_QT_QVALUECOMBOBOX_H

#include <QComboBox>
#include <QVariant>

class QValueComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    /** The current entry's data under the role; invalid when none is current. */
    QVariant value() const;
    /** Makes current the first entry carrying exactly this value; none is
     *  current when no entry does. */
    void setValue(const QVariant& value);
    /** The item-data role read from now on. */
    void setRole(int role);

Q_SIGNALS:
    /** Once per change of the current entry. */
    void valueChanged();

private Q_SLOTS:
    void handleSelectionChanged(int idx);

private:
    int m_role{Qt::UserRole};
};

#endif // KORVANE_QT_QVALUECOMBOBOX_H
