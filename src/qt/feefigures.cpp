/*
 * Carries fee figures between typed text, floating-point amounts and whole CAmount rates in the
 * policy asset. A double is cast to CAmount only after a range check, since casting one that does
 * not fit is undefined: RoundToAmount refuses it, CeilToAmount clamps it. Integer steps that could
 * pass 64 bits are widened to 128 or added with saturation.
 */
#include <qt/feefigures.h>

#include <assets/asset_info.h>
#include <qt/feetable.h>
#include <qt/guiutil.h>
#include <txmempool_fee_state.h>
#include <util/overflow.h>

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

QString FormatSignedDifference(double x, int decimals, bool fixed)
{
    const QString sign = x >= 0 ? QStringLiteral("+") : QString(QChar(0x2212));
    const double magnitude = std::fabs(x);
    return sign + (fixed ? QString::number(magnitude, 'f', 8) : GUIUtil::FormatTrimmedDecimal(magnitude, decimals));
}

bool ParseFeeCell(const QString& text, double& out)
{
    if (text.size() > 64) return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // The parser accepts inf and nan as numbers, hence the finite test. On a refusal out is left
    // untouched.
    if (!ok || !std::isfinite(v) || v < 0) return false;
    out = v;
    return true;
}

bool RoundToAmount(double x, CAmount& out)
{
    if (!std::isfinite(x)) return false;
    const double r = std::round(x);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
    out = static_cast<CAmount>(r);
    return true;
}

CAmount CeilToAmount(double x)
{
    // Has to come first: NaN fails both comparisons below and would reach the cast.
    if (std::isnan(x)) return 0;
    const double c = std::ceil(x);
    if (c >= 9223372036854775808.0) return std::numeric_limits<CAmount>::max();
    if (c < -9223372036854775808.0) return std::numeric_limits<CAmount>::min();
    return static_cast<CAmount>(c);
}

std::optional<CAmount> RateOfFeeCell(int row, const QString& text, const AssetInfo& info, int64_t vsize, bool* out_of_range)
{
    if (out_of_range) *out_of_range = false;
    if (row < 0 || row > 3 || info.rate <= 0) return std::nullopt;
    double x = 0;
    if (!ParseFeeCell(text, x)) return std::nullopt;
    const double price = info.has_market_price ? info.market_price : 0;
    const bool per_100 = row == 0 || row == 1;
    const bool in_currency = row == 1 || row == 3;
    // The total rows are divided by the transaction's size, the per-100 rows by 100, so the latter
    // work while the size is still unknown.
    if ((in_currency && price <= 0) || (!per_100 && vsize <= 0)) return std::nullopt;
    // The typed fee in the asset's smallest units per kvB.
    const double units = in_currency ? x / price : x;
    // With precision 8, 0.00001 typed into row 0 is 1000 units per 100 vbytes, so 10000 per kvB;
    // typed into row 2 at 250 vbytes it is 1000 units in all, so 4000 per kvB. An info.rate of
    // 50000000 then halves either figure.
    const double per_kvb = units * GUIUtil::PowerOfTen(info.precision) * 1000 / (per_100 ? 100 : double(vsize));
    CAmount rate = 0;
    if (!RoundToAmount(per_kvb * double(info.rate) / 100000000.0, rate) || !feedialog::FeeRateInRange(std::max<CAmount>(rate, 0), info.rate)) {
        if (out_of_range) *out_of_range = true;
        return std::nullopt;
    }
    return std::max<CAmount>(rate, 0);
}

CAmount ReplacementStartingRate(CAmount original_fee_value, int64_t original_size, const MempoolFeeState& state, bool bump)
{
    CAmount incremental = state.incrementalrelayfee;
    if (bump) incremental = std::max<CAmount>(incremental, 5000);
    CAmount c = incremental;
    if (original_size >= 1) {
        // For a fee value of 1000, a size of 250 and an incremental rate of 1000, the relay part
        // is 250, 1250 over 250 vbytes is 5000 per kvB, and c becomes 6000. With bump the
        // incremental rate is 5000 and the same steps give 14000.
        const CAmount relay_part = CeilToAmount(double(incremental) * double(original_size) / 1000.0);
        c = SaturatingAdd(incremental, CeilToAmount(double(SaturatingAdd(original_fee_value, relay_part)) * 1000.0 / double(original_size)));
    }
    return std::max(c, std::max(state.minrelaytxfee, SaturatingAdd(incremental, state.next_block_min_feerate)));
}

CAmount ChildStartingRate(CAmount rate, int64_t parent_size)
{
    // Multiplied before dividing, in 128 bits because the product may pass 64: a rate of 1000 and
    // a parent of 200 give 6500000 / 1100, cut to 5909.
    const __int128 child = static_cast<__int128>(rate) * (static_cast<__int128>(parent_size) + 1100) * 5 / 1100;
    if (child > std::numeric_limits<CAmount>::max()) return std::numeric_limits<CAmount>::max();
    if (child < std::numeric_limits<CAmount>::min()) return std::numeric_limits<CAmount>::min();
    return static_cast<CAmount>(child);
}

CAmount PolicyValueOfFee(CAmount fee, const AssetInfo& info)
{
    if (info.rate <= 0) return 0;
    CAmount value = 0;
    return RoundToAmount(double(fee) * double(info.rate) / 100000000.0, value) ? value : 0;
}

CAmount RatePerKvB(CAmount value, int64_t vsize)
{
    return vsize > 0 ? CAmount(static_cast<__int128>(value) * 1000 / vsize) : 0;
}

int64_t SecondsSince(int64_t time) { return time > 0 ? QDateTime::currentSecsSinceEpoch() - time : 0; }

// registry_listed counts only where a registry is read; elsewhere a market price is enough.
bool PricedForProducers(const AssetInfo& info) { return info.has_market_price && !(info.reads_registry && !info.registry_listed); }

QString AmountWithReference(double value, int decimals, const QString& name, double price, const QString& currency)
{
    QString text = GUIUtil::FormatTrimmedDecimal(value, decimals) + QLatin1Char(' ') + name;
    if (price > 0) text += QStringLiteral(" (≈ ") + QString::number(value * price, 'f', 8) + QLatin1Char(' ') + currency + QLatin1Char(')');
    return text;
}
