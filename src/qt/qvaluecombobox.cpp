/*
 * Maps between the current index and the entry's data under m_role: reading looks the data up,
 * writing searches for it, and an index change is passed on as valueChanged().
 */
#include <qt/qvaluecombobox.h>

QValueComboBox::QValueComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &QValueComboBox::handleSelectionChanged);
}

QVariant QValueComboBox::value() const
{
    return itemData(currentIndex(), m_role);
}

void QValueComboBox::setValue(const QVariant& value)
{
    setCurrentIndex(findData(value, m_role, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QValueComboBox::setRole(int role)
{
    m_role = role;
}

void QValueComboBox::handleSelectionChanged(int)
{
    Q_EMIT valueChanged();
}
