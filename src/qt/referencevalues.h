// Approximate values in the user's reference currency, from the
// reference-price table (US dollars per whole unit, display only): when a
// value is shown, its one text form "≈ 1 234.5 USD", and conversions between
// assets by their prices. Each call takes a fresh copy of the table and
// reads the setting "strReferenceCurrency" anew, so changes show on the next
// call. An empty currency argument means the user's choice.
#ifndef KORVANE_QT_REFERENCEVALUES_H
#define KORVANE_QT_REFERENCEVALUES_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <qt/rudezuunits.h>
#include <referenceprices.h>

#include <QString>

#include <map>

namespace GUIUtil {

/** The setting "strReferenceCurrency", default "USD". */
QString ReferenceCurrency();
/** Exactly "DRX", "TDRX" or "WDRX". */
bool IsParentCoinTicker(const QString& ticker);
/** The first positive price of "TDRX", "DRX", "WDRX"; 0 when none. */
double ParentCoinPrice(const ReferencePriceMap& prices);
/** "USD": 1; "DRX": the parent coin's price; else the table's, or 0. */
double CurrencyPrice(const ReferencePriceMap& prices, const QString& currency);
/** The asset's price-table key: "KRV" for the pegged asset, else its
 *  upper-cased label or hex id. */
QString AssetPriceKey(const CAsset& asset);
/** "≈ ", the value grouped with U+2009 (8 decimals for "DRX", else 2 from 1
 *  upwards and 6 below, trailing zeros cut), " " and the currency. */
QString FormatReferenceAmount(double value, const QString& currency);
/** FormatReferenceAmount without the "≈ ". */
QString FormatPlainReferenceAmount(double value, const QString& currency);
/** The amount's value as text; empty when none can be shown. */
QString FormatReferenceValue(const CAsset& asset, CAmount amount, const QString& currency);
/** The same over a copy of the table taken once, for many amounts; an
 *  empty currency means the user's choice. */
QString FormatReferenceValue(const ReferencePriceMap& prices, const CAsset& asset, CAmount amount, const QString& currency);
/** The amount's value as a number; false without both prices. */
bool ReferenceValue(const CAsset& asset, CAmount amount, const QString& currency, double& value_out);
/** The value of one whole unit of the asset. */
bool UnitReferenceValue(const CAsset& asset, const QString& currency, double& value_out);
/** The priced part of a balance plus the parent coins; empty when nothing
 *  is priced. */
QString FormatTotalReferenceValue(const std::map<CAsset, CAmount>& amounts, const QString& currency, double parent_coins);
/** The value of a number of whole coins of a named coin or ticker. */
QString FormatCoinReferenceValue(const QString& coin, double coins, const QString& currency);
/** FormatMultiAssetAmount with "   " and each line's value where it has one. */
QString FormatMultiAssetAmountWithReference(const std::map<CAsset, CAmount>& amounts, int unit, RudezuUnits::SeparatorStyle separators,
                                            const QString& currency, const QString& line_separator);
/** price(a) ÷ price(b); 0 without both prices. */
double AssetExchangeRate(const CAsset& a, const CAsset& b);
/** The amount of source in base units of target at the assets' prices,
 *  rounded half away from zero. False, out untouched, without both prices
 *  or when the result is not finite or lies outside the 64-bit range. */
bool ConvertAssetAmount(const CAsset& source, CAmount amount, const CAsset& target, CAmount& out);

} // namespace GUIUtil

#endif // KORVANE_QT_REFERENCEVALUES_H
