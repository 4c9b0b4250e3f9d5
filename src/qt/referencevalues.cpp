/*
 * Turns asset amounts into approximate values in a reference currency, as text or as numbers. The
 * price table is looked up by asset ticker and counts in USD, so a value is the amount in whole
 * units times the asset's price divided by the currency's price. CurrencyOrChoice fills in the
 * stored choice when the caller names no currency. A missing, zero or negative price gives an
 * empty text, false or 0.0, which callers have to treat as no value; the total instead leaves out
 * the assets concerned.
 */
#include <qt/referencevalues.h>

#include <qt/assetamounts.h>
#include <qt/guiutil.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <chainparams.h>

#include <QSettings>
#include <QStringList>

#include <cmath>

namespace GUIUtil {

namespace {

// Two characters long; FormatPlainReferenceAmount relies on that when it cuts the prefix off.
const QString APPROX = QString(QChar(0x2248)) + QStringLiteral(" ");

QString CurrencyOrChoice(const QString& currency)
{
    return currency.isEmpty() ? ReferenceCurrency() : currency;
}

/** The table's price for the key; 0 when absent. */
double TablePrice(const ReferencePriceMap& prices, const QString& key)
{
    const auto it = prices.find(key.toStdString());
    return it == prices.end() ? 0.0 : it->second;
}

bool HasEntry(const ReferencePriceMap& prices, const QString& key)
{
    return prices.count(key.toStdString()) > 0;
}

bool IsPeggedAsset(const CAsset& asset)
{
    return asset == Params().GetConsensus().pegged_asset;
}

} // namespace

QString ReferenceCurrency()
{
    return QSettings().value(QStringLiteral("strReferenceCurrency"), QStringLiteral("USD")).toString();
}

bool IsParentCoinTicker(const QString& ticker)
{
    return ticker == QLatin1String("DRX") || ticker == QLatin1String("TDRX") || ticker == QLatin1String("WDRX");
}

double ParentCoinPrice(const ReferencePriceMap& prices)
{
    // The first positive price wins: with TDRX at 0 and DRX at 0.5 the result is 0.5.
    for (const char* ticker : {"TDRX", "DRX", "WDRX"}) {
        const auto it = prices.find(ticker);
        if (it != prices.end() && it->second > 0) return it->second;
    }
    return 0.0;
}

double CurrencyPrice(const ReferencePriceMap& prices, const QString& currency)
{
    // USD is the table's own unit, so it needs no entry.
    if (currency == QLatin1String("USD")) return 1.0;
    if (currency == QLatin1String("DRX")) return ParentCoinPrice(prices);
    return TablePrice(prices, currency);
}

QString AssetPriceKey(const CAsset& asset)
{
    return QString::fromStdString(GetAssetTicker(asset));
}

QString FormatReferenceAmount(double value, const QString& currency)
{
    // Values below 1 get six decimals so that small amounts do not round away: 0.0042 would be 0
    // with two.
    const int decimals = currency == QLatin1String("DRX") ? 8 : (std::fabs(value) >= 1 ? 2 : 6);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QChar('.'))) {
        while (text.endsWith(QChar('0'))) text.chop(1);
        if (text.endsWith(QChar('.'))) text.chop(1);
    }
    int pos = text.indexOf(QChar('.'));
    if (pos < 0) pos = text.size();
    // Thin spaces go in from the right: 1234567.5 has its point at 7, so they land at 4 and then
    // 1. The minus sign moves the limit by one, or -123 would get a space right after the sign.
    const int first = text.startsWith(QChar('-')) ? 1 : 0;
    for (pos -= 3; pos > first; pos -= 3) text.insert(pos, QChar(0x2009));
    return APPROX + text + QStringLiteral(" ") + currency;
}

QString FormatPlainReferenceAmount(double value, const QString& currency)
{
    QString text = FormatReferenceAmount(value, CurrencyOrChoice(currency));
    if (text.startsWith(APPROX)) text.remove(0, 2);
    return text;
}

QString FormatReferenceValue(const CAsset& asset, CAmount amount, const QString& currency_in)
{
    if (amount == 0) return QString();
    return FormatReferenceValue(GetReferencePrices(), asset, amount, currency_in);
}

QString FormatReferenceValue(const ReferencePriceMap& prices, const CAsset& asset, CAmount amount, const QString& currency_in)
{
    if (amount == 0) return QString();
    if (prices.empty()) return QString();
    const QString currency = CurrencyOrChoice(currency_in);
    const QString key = AssetPriceKey(asset);
    if (key == currency) return QString();
    // DRX, TDRX and WDRX count as one coin, so a value in DRX would only repeat the amount.
    if (currency == QLatin1String("DRX") && IsParentCoinTicker(key)) return QString();
    if (!HasEntry(prices, key)) return QString();
    const double asset_price = TablePrice(prices, key);
    const double currency_price = CurrencyPrice(prices, currency);
    // Written as not greater than zero so that a NaN price fails as well.
    if (!(asset_price > 0) || !(currency_price > 0)) return QString();
    // For 250000000 base units at 8 decimals, a price of 4 and a currency price of 2, this is 2.5
    // * 4 / 2 = 5.
    const double value = static_cast<double>(amount) / PowerOfTen(AssetDecimals(asset)) * asset_price / currency_price;
    return FormatReferenceAmount(value, currency);
}

// The number behind FormatReferenceValue, with two differences: an asset equal to the currency and
// a zero amount both give a value. value_out is written only on success.
bool ReferenceValue(const CAsset& asset, CAmount amount, const QString& currency_in, double& value_out)
{
    const ReferencePriceMap prices = GetReferencePrices();
    if (prices.empty()) return false;
    const QString currency = CurrencyOrChoice(currency_in);
    const QString key = AssetPriceKey(asset);
    if (!HasEntry(prices, key)) return false;
    const double asset_price = TablePrice(prices, key);
    const double currency_price = CurrencyPrice(prices, currency);
    if (!(asset_price > 0) || !(currency_price > 0)) return false;
    value_out = static_cast<double>(amount) / PowerOfTen(AssetDecimals(asset)) * asset_price / currency_price;
    return true;
}

bool UnitReferenceValue(const CAsset& asset, const QString& currency, double& value_out)
{
    const int precision = IsPeggedAsset(asset) ? 8 : g_asset_directory.GetPrecision(asset);
    // A unit of more than 18 decimals has more base units than an amount holds.
    if (precision > 18) return false;
    // Integer steps keep the unit exact: precision 8 gives 100000000, and 10^18 still fits a
    // 64-bit amount.
    CAmount one = 1;
    for (int i = 0; i < precision; ++i) one *= 10;
    return ReferenceValue(asset, one, currency, value_out);
}

QString FormatTotalReferenceValue(const std::map<CAsset, CAmount>& amounts, const QString& currency_in, double parent_coins)
{
    const ReferencePriceMap prices = GetReferencePrices();
    if (prices.empty()) return QString();
    const QString currency = CurrencyOrChoice(currency_in);
    const double currency_price = CurrencyPrice(prices, currency);
    if (!(currency_price > 0)) return QString();
    double sum = 0;
    // Tells a sum of priced amounts that cancel out to 0, which is shown, from a sum with no
    // priced asset, which is not.
    bool priced = false;
    for (const auto& [asset, amount] : amounts) {
        if (amount == 0) continue;
        const double price = TablePrice(prices, AssetPriceKey(asset));
        if (!(price > 0)) continue;
        sum += static_cast<double>(amount) / PowerOfTen(AssetDecimals(asset)) * price / currency_price;
        priced = true;
    }
    const double parent_price = ParentCoinPrice(prices);
    if (parent_coins > 0 && parent_price > 0) {
        // parent_coins is already in whole coins, so no power of ten divides it; a positive count
        // is enough for a total even when no asset had a price.
        sum += parent_coins * parent_price / currency_price;
        return FormatReferenceAmount(sum, currency);
    }
    if (!priced) return QString();
    return FormatReferenceAmount(sum, currency);
}

QString FormatCoinReferenceValue(const QString& coin, double coins, const QString& currency_in)
{
    if (coins == 0) return QString();
    const ReferencePriceMap prices = GetReferencePrices();
    if (prices.empty()) return QString();
    const QString currency = CurrencyOrChoice(currency_in);
    QString key = coin;
    if (coin == RudezuUnits::PeggedAssetNameCopy() || coin.compare(QLatin1String("rudezu"), Qt::CaseInsensitive) == 0) {
        key = QStringLiteral("KRV");
    }
    if (key == currency) return QString();
    if (currency == QLatin1String("DRX") && IsParentCoinTicker(key)) return QString();
    double asset_price = 0;
    if (IsParentCoinTicker(key)) {
        // An entry under one of the three tickers serves the others too, so there is no HasEntry
        // test on the key itself.
        asset_price = ParentCoinPrice(prices);
    } else {
        if (!HasEntry(prices, key)) return QString();
        asset_price = TablePrice(prices, key);
    }
    const double currency_price = CurrencyPrice(prices, currency);
    if (!(asset_price > 0) || !(currency_price > 0)) return QString();
    return FormatReferenceAmount(asset_price * coins / currency_price, currency);
}

QString FormatMultiAssetAmountWithReference(const std::map<CAsset, CAmount>& amounts, int unit, RudezuUnits::SeparatorStyle separators,
                                            const QString& currency, const QString& line_separator)
{
    const CAsset& pegged = Params().GetConsensus().pegged_asset;
    QStringList lines;
    const auto line = [&](const CAsset& asset, CAmount amount) {
        QString text = FormatAssetAmount(asset, amount, unit, separators, true);
        const QString value = FormatReferenceValue(asset, amount, currency);
        if (!value.isEmpty()) text += QStringLiteral("   ") + value;
        lines << text;
    };
    // A negative unit leaves the pegged asset out altogether, and with no other positive amount
    // the result is then empty instead of a dash.
    if (unit >= 0) {
        const auto it = amounts.find(pegged);
        if (it != amounts.end() && it->second > 0) line(pegged, it->second);
    }
    for (const auto& [asset, amount] : amounts) {
        if (asset == pegged || amount <= 0) continue;
        line(asset, amount);
    }
    if (lines.isEmpty()) return unit < 0 ? QString() : QString(QChar(0x2014));
    return lines.join(line_separator);
}

double AssetExchangeRate(const CAsset& a, const CAsset& b)
{
    const ReferencePriceMap prices = GetReferencePrices();
    if (prices.empty()) return 0.0;
    const QString key_a = AssetPriceKey(a);
    const QString key_b = AssetPriceKey(b);
    if (!HasEntry(prices, key_a) || !HasEntry(prices, key_b)) return 0.0;
    const double price_a = TablePrice(prices, key_a);
    const double price_b = TablePrice(prices, key_b);
    if (!(price_a > 0) || !(price_b > 0)) return 0.0;
    // Both prices are in the same unit, so it cancels: prices 6 and 2 give 3 units of b for one of
    // a.
    return price_a / price_b;
}

bool ConvertAssetAmount(const CAsset& source, CAmount amount, const CAsset& target, CAmount& out)
{
    const double rate = AssetExchangeRate(source, target);
    if (!(rate > 0)) return false;
    const double whole = static_cast<double>(amount) / PowerOfTen(AssetDecimals(source)) * rate;
    // 150000000 at 8 source decimals and a rate of 3 make 4.5 whole units, or 450 at 2 target
    // decimals.
    const double scaled = whole * PowerOfTen(AssetDecimals(target));
    // Half away from zero, on both sides of zero.
    const double rounded = std::round(scaled);
    // Only values strictly inside (-2^63, 2^63) convert; 2^63 itself is
    // exactly representable and one past the largest amount.
    constexpr double LIMIT = 9223372036854775808.0;
    // The test comes before the cast, because converting a double outside the integer's range is
    // undefined. -2^63 itself passes, as it is the smallest 64-bit value.
    if (!std::isfinite(rounded) || rounded >= LIMIT || rounded < -LIMIT) return false;
    out = static_cast<CAmount>(rounded);
    return true;
}

} // namespace GUIUtil
