// The display units of the pegged asset: the whole unit N and its thousandth,
// millionth and base subdivisions, the text of an amount in one of them and
// the reading of such text back, and a four-row list model of the units for
// unit choosers.
//
// N is -defaultpeggedassetname when set, else "tKRV" on the "test" and
// "signet" chains and "KRV" elsewhere, worked out at every call; MAX_MONEY is
// also read at every call. Amount text never follows the user's locale: the
// decimal mark is always ".", thousands are grouped with U+2009. The static
// operations keep no state and may run on any thread.
#ifndef KORVANE_QT_RUDEZUUNITS_H
#define KORVANE_QT_RUDEZUUNITS_H

#include <consensus/amount.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

class RudezuUnits : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit RudezuUnits(QObject* parent = nullptr);

    /** The unit numbers; anything outside 0–3 is invalid. */
    enum UnitValue : int { Whole = 0, Milli = 1, Micro = 2, Atom = 3 };
    using Unit = int;

    enum SeparatorStyle : int { Never = 0, Standard = 1, Always = 2 };

    /** Item data role that holds the unit number. */
    static constexpr int UnitRole = Qt::UserRole;

    static QList<Unit> allUnits();
    static bool isValidUnit(int unit);
    /** "???" for an invalid unit. */
    static QString unitName(int unit);
    static QString shortUnitName(int unit);
    static QString unitDescription(int unit);
    /** 100000000 for an invalid unit. */
    static int64_t unitFactor(int unit);
    /** 0 for an invalid unit. */
    static int unitDecimals(int unit);
    /** The pegged unit name N. */
    static QString PeggedAssetNameCopy();
    static CAmount maxAmount();

    /** The amount in the unit; empty (null) for an invalid unit. Every
     *  amount, the most negative one included, gives its exact digits. */
    static QString format(int unit, const CAmount& amount, bool plussign = false, SeparatorStyle separators = Standard, bool justify = false);
    /** format, " " and the unit's name. */
    static QString formatWithUnit(int unit, const CAmount& amount, bool plussign = false, SeparatorStyle separators = Standard);
    /** formatWithUnit as HTML that never breaks between digits and unit. */
    static QString formatHtmlWithUnit(int unit, const CAmount& amount, bool plussign = false, SeparatorStyle separators = Standard);
    /** A justified amount and the unit's name; with privacy every digit of
     *  a justified zero becomes "#". The amount must not be negative. */
    static QString formatMasked(int unit, CAmount amount, SeparatorStyle separators, bool privacy);
    /** Reads text in the unit: spaces and thin spaces removed, at most one
     *  ".", at most the unit's decimals, at most 18 characters of digits and
     *  sign. out (may be null) receives the value, 0 when the conversion
     *  failed; refusals before the conversion leave it untouched. Signed and
     *  out-of-range values are the caller's to refuse. */
    static bool parse(int unit, const QString& value, CAmount* out);
    /** "Amount", then " (" name ")" for a valid unit. */
    static QString amountColumnTitle(int unit);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Unit> m_unit_list;
};

/** The price of one whole unit of an asset with the given decimals in whole
 *  reference fee units, for a fee exchange rate (reference fee atoms per
 *  base unit, scaled by 10^8): rate × 10^(decimals − 16), carried in
 *  extended precision; 0 for a rate of 0 or below. */
double RateToUnitPrice(CAmount rate, uint8_t decimals);

#endif // KORVANE_QT_RUDEZUUNITS_H
