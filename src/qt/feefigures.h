// The figures of the two dialogs that raise an unconfirmed transaction's
// fee (replacing it, or a child paying for it): the starting rates, the
// parsing of a typed fee cell back into a rate, the conversions of a fee
// into policy value and a rate, whether producers can price a fee asset,
// and the texts of signed differences and of amounts with their reference
// value. Functions of their arguments alone (SecondsSince reads the
// clock); callable from any thread.
#ifndef KORVANE_QT_FEEFIGURES_H
#define KORVANE_QT_FEEFIGURES_H

#include <consensus/amount.h>

#include <QString>

#include <cstdint>
#include <optional>

struct AssetInfo;
struct MempoolFeeState;

/** "+" or "−" (U+2212) and |x|: trimmed to at most decimals digits, or with
 *  exactly 8 decimals when fixed. */
QString FormatSignedDifference(double x, int decimals, bool fixed);
/** A fee cell's number: trimmed, locale-independent, exponent allowed,
 *  finite and not negative; nothing otherwise. */
bool ParseFeeCell(const QString& text, double& out);
/** x rounded half away from zero into an amount; false when it does not
 *  fit (or is not a number). */
bool RoundToAmount(double x, CAmount& out);
/** ceil(x) held within the amount range (NaN gives 0). */
CAmount CeilToAmount(double x);
/** The fee rate, in the policy asset per kvB, that the text typed into row
 *  row of a fee table names, for a fee asset of info and a transaction of
 *  vsize vbytes: row 0 holds the asset per 100 vbytes, 1 the reference
 *  currency per 100 vbytes, 2 the asset in total, 3 the currency in total.
 *  Nothing where the text is no fee cell's number, the asset has no rate,
 *  the row needs a market price or a size that is not known, or the rate is
 *  out of range (feedialog::FeeRateInRange); *out_of_range (when given)
 *  tells the last case apart. */
std::optional<CAmount> RateOfFeeCell(int row, const QString& text, const AssetInfo& info, int64_t vsize, bool* out_of_range = nullptr);

/** The replacement's starting rate (policy value per 1000 vbytes) for an
 *  original of this fee value and size; the fee bump asks at least 5000 of
 *  incremental rate. Saturating. */
CAmount ReplacementStartingRate(CAmount original_fee_value, int64_t original_size, const MempoolFeeState& state, bool bump);
/** A child's starting rate: rate × (parent size + 1100) × 5 / 1100. */
CAmount ChildStartingRate(CAmount rate, int64_t parent_size);
/** The fee in policy value at the fee asset's exchange rate (policy atoms
 *  per 10^8 atoms), rounded half away from zero; 0 for an asset without a
 *  positive rate or a value that does not fit. */
CAmount PolicyValueOfFee(CAmount fee, const AssetInfo& info);
/** value × 1000 ÷ vsize, truncated: the rate per 1000 vbytes; 0 for a size
 *  that is not positive. */
CAmount RatePerKvB(CAmount value, int64_t vsize);
/** Seconds since time (a Unix time), 0 for a time that is not positive. */
int64_t SecondsSince(int64_t time);
/** Whether the price servers other producers run can value a fee in the
 *  asset: it has a market price and, where this node reads an Asset
 *  Registry, is published there. */
bool PricedForProducers(const AssetInfo& info);
/** value trimmed to decimals digits and the asset's name, followed by
 *  " (≈ <value × price to 8 decimals> <currency>)" when the price is
 *  positive. */
QString AmountWithReference(double value, int decimals, const QString& name, double price, const QString& currency);

#endif // KORVANE_QT_FEEFIGURES_H
