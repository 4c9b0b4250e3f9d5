/*
 * Converts amounts between counts of atoms and the text users see, in four units that differ only
 * in where the decimal point falls. Formatting splits the integer by the unit's factor, and
 * parsing rebuilds it by joining digits, so no floating point touches an amount. Parsing also
 * drops the thin spaces that formatting inserts, so formatted text without a unit name can be read
 * back. The class doubles as a list model that offers the units to views, and a separate function
 * turns an asset's rate into a price.
 */
#include <qt/rudezuunits.h>

#include <qt/guiassert.h>

#include <common/args.h>
#include <policy/feerate.h>

#include <QStringList>

namespace {

const QChar THIN_SP(0x2009);
const QString THIN_SP_HTML = QStringLiteral("<span style='white-space: nowrap; font-size: 6pt'> </span>");

QString RemoveSpaces(QString text)
{
    text.remove(QChar(' '));
    text.remove(THIN_SP);
    return text;
}

} // namespace

RudezuUnits::RudezuUnits(QObject* parent) : QAbstractListModel(parent), m_unit_list(allUnits()) {}

QList<RudezuUnits::Unit> RudezuUnits::allUnits()
{
    return {Whole, Milli, Micro, Atom};
}

bool RudezuUnits::isValidUnit(int unit)
{
    // The cast turns a negative number into a very large one, so a single comparison rejects both
    // ends: -1 becomes 4294967295 with 32-bit integers.
    return static_cast<unsigned>(unit) <= static_cast<unsigned>(Atom);
}

QString RudezuUnits::PeggedAssetNameCopy()
{
    // A configured name wins over the chain's default. It is read at each call, so unit names
    // follow the current settings.
    const std::string name = g_args.GetArg("-defaultpeggedassetname", "");
    if (!name.empty()) return QString::fromStdString(name);
    const std::string chain = g_args.GetChainName();
    if (chain == "test" || chain == "signet") return QStringLiteral("tKRV");
    return QStringLiteral("KRV");
}

QString RudezuUnits::unitName(int unit)
{
    switch (unit) {
    case Whole: return PeggedAssetNameCopy();
    case Milli: return QStringLiteral("m") + PeggedAssetNameCopy();
    case Micro: return QString(QChar(0x03BC)) + PeggedAssetNameCopy();
    case Atom: return QString::fromUtf8(REFERENCE_FEE_ATOM);
    default: return QStringLiteral("???");
    }
}

QString RudezuUnits::shortUnitName(int unit)
{
    return unitName(unit);
}

QString RudezuUnits::unitDescription(int unit)
{
    const QString thin(THIN_SP);
    switch (unit) {
    case Whole: return PeggedAssetNameCopy();
    case Milli: return QStringLiteral("Milli-") + PeggedAssetNameCopy() + QStringLiteral(" (1 / 1") + thin + QStringLiteral("000)");
    case Micro:
        return QStringLiteral("Micro-") + PeggedAssetNameCopy() + QStringLiteral(" (1 / 1") + thin + QStringLiteral("000") + thin + QStringLiteral("000)");
    case Atom:
        return QString::fromUtf8(REFERENCE_FEE_ATOM) + QStringLiteral(" (1 / 100") + thin + QStringLiteral("000") + thin + QStringLiteral("000)");
    default: return QStringLiteral("???");
    }
}

// For the four units this must stay ten to the power of unitDecimals, because format divides by
// one and pads by the other: Milli pairs 100000 with 5.
int64_t RudezuUnits::unitFactor(int unit)
{
    switch (unit) {
    case Whole: return 100000000;
    case Milli: return 100000;
    case Micro: return 100;
    case Atom: return 1;
    default: return 100000000;
    }
}

int RudezuUnits::unitDecimals(int unit)
{
    switch (unit) {
    case Whole: return 8;
    case Milli: return 5;
    case Micro: return 2;
    case Atom: return 0;
    default: return 0;
    }
}

CAmount RudezuUnits::maxAmount()
{
    return MAX_MONEY;
}

// For example, -123456789 in Milli splits into 1234 and 56789. Always groups the whole part and
// gives -1 234.56789; Standard leaves four digits together and gives -1234.56789. An unknown unit
// gives an empty string.
QString RudezuUnits::format(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators, bool justify)
{
    if (!isValidUnit(unit)) return QString();
    const uint64_t factor = static_cast<uint64_t>(unitFactor(unit));
    const int decimals = unitDecimals(unit);
    // The magnitude in unsigned arithmetic: the most negative amount has no
    // signed counterpart.
    const uint64_t magnitude = amount < 0 ? uint64_t{0} - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    const uint64_t whole = magnitude / factor;
    const uint64_t remainder = magnitude % factor;

    QString text = QString::number(whole);
    // Pads the whole part to 8 characters for Whole and to 16 for Atom. The separators below are
    // then placed in the padding as well, so amounts of different size line up in a column.
    if (justify) text = text.rightJustified(16 - decimals, QChar(' '));

    const int length = text.size();
    if ((separators == Always && length > 3) || (separators == Standard && length > 4)) {
        // Working from the right keeps the remaining positions correct, since each insertion
        // shifts only what lies behind it.
        for (int pos = length - 3; pos > 0; pos -= 3) text.insert(pos, THIN_SP);
    }

    // The sign is added after grouping so that it does not count as a digit.
    if (amount < 0) {
        text.insert(0, QChar('-'));
    } else if (plussign && amount > 0) {
        text.insert(0, QChar('+'));
    }

    if (decimals > 0) {
        // The zeros in front matter: 5 atoms in Whole are .00000005, not .5.
        text += QChar('.') + QString::number(remainder).rightJustified(decimals, QChar('0'));
    }
    return text;
}

QString RudezuUnits::formatWithUnit(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators)
{
    return format(unit, amount, plussign, separators) + QStringLiteral(" ") + unitName(unit);
}

QString RudezuUnits::formatHtmlWithUnit(int unit, const CAmount& amount, bool plussign, SeparatorStyle separators)
{
    QString text = formatWithUnit(unit, amount, plussign, separators);
    text.replace(THIN_SP, THIN_SP_HTML);
    return QStringLiteral("<span style='white-space: nowrap;'>%1</span>").arg(text);
}

QString RudezuUnits::formatMasked(int unit, CAmount amount, SeparatorStyle separators, bool privacy)
{
    GUI_ASSERT(amount >= 0, "qt/rudezuunits");
    QString text;
    if (privacy) {
        // Zero is formatted in place of the real amount, so not even the number of digits gives
        // its size away. The unit name is added after the replacement and stays readable.
        text = format(unit, 0, false, separators, true).replace(QChar('0'), QChar('#'));
    } else {
        text = format(unit, amount, false, separators, true);
    }
    return text + QStringLiteral(" ") + unitName(unit);
}

// Joins the whole part and the fraction, padded with zeros to the unit's decimals, into one
// integer: 1.5 in Whole becomes 1 and 50000000, read as 150000000. A leading minus is accepted and
// the money limit is not checked, so callers apply their own range. More decimals than the unit
// has are refused, not rounded.
bool RudezuUnits::parse(int unit, const QString& value, CAmount* out)
{
    if (!isValidUnit(unit) || value.isEmpty()) return false;
    const int decimals = unitDecimals(unit);
    const QStringList parts = RemoveSpaces(value).split(QChar('.'), Qt::KeepEmptyParts);
    if (parts.size() > 2) return false;
    const QString whole = parts[0];
    const QString fraction = parts.size() > 1 ? parts[1] : QString();
    if (fraction.size() > decimals) return false;
    const QString digits = whole + fraction.leftJustified(decimals, QChar('0'));
    // Eighteen characters always fit in 63 bits.
    if (digits.size() > 18) return false;
    bool ok = false;
    const CAmount result = digits.toLongLong(&ok);
    // Written even when the conversion fails, in which case Qt gives 0; the earlier returns leave
    // it untouched. Callers must go by the returned flag.
    if (out) *out = result;
    return ok;
}

QString RudezuUnits::amountColumnTitle(int unit)
{
    QString title = QObject::tr("Amount");
    if (isValidUnit(unit)) title += QStringLiteral(" (") + unitName(unit) + QStringLiteral(")");
    return title;
}

int RudezuUnits::rowCount(const QModelIndex& parent) const
{
    return m_unit_list.size();
}

QVariant RudezuUnits::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_unit_list.size()) return QVariant();
    const Unit unit = m_unit_list.at(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return unitName(unit);
    case Qt::ToolTipRole: return unitDescription(unit);
    case UnitRole: return QVariant(static_cast<int>(unit));
    default: return QVariant();
    }
}

// Scales the rate by 1/100000000 and then by ten for each decimal place away from 8. A rate of
// 100000000 gives 1.0 at 8 decimals, 0.01 at 6 and 100.0 at 10; at most one of the two loops runs.
// A zero or negative rate gives 0.
double RateToUnitPrice(CAmount rate, uint8_t decimals)
{
    if (rate <= 0) return 0.0;
    long double x = static_cast<long double>(rate) / 100000000.0L;
    for (int d = decimals; d <= 7; ++d) x /= 10.0L;
    // The counter is an int because a uint8_t could never exceed a decimals value of 255 and the
    // loop would not end.
    for (int d = 9; d <= decimals; ++d) x *= 10.0L;
    return static_cast<double>(x);
}
