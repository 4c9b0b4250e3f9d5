// Asset ids as names and amounts of any asset as text, and text back as
// amounts. The pegged asset goes through RudezuUnits, so the user's unit and
// separator style apply to it; every other asset is written with its own
// decimal places from the asset directory. A process-wide, add-only registry
// of reissuance tokens names a token after the asset it reissues; it is
// guarded by one mutex, taken for one merge or one lookup and never held
// across calls, so any thread may read and extend it.
#ifndef KORVANE_QT_ASSETAMOUNTS_H
#define KORVANE_QT_ASSETAMOUNTS_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <qt/rudezuunits.h>

#include <QString>

#include <map>
#include <string>

namespace GUIUtil {

/** Adds each token → asset pair whose token is not registered yet. */
void RegisterReissuanceTokens(const std::map<CAsset, CAsset>& tokens);
/** True for a registered token; asset_out (may be null) then receives the
 *  asset it reissues. */
bool FindAssetOfReissuanceToken(const CAsset& token, CAsset* asset_out);
/** The pegged asset, a registered token, or an asset with a directory label. */
bool IsLabelledAsset(const CAsset& asset);
/** How many hex digits of an id a chooser, a list or a table cell keeps
 *  at each end when it shows the id cut in the middle. */
constexpr int ASSET_ID_SHORT_DIGITS = 8;
/** The fewer digits a narrow table cell may keep at each end, only where
 *  the cell's tool tip holds the whole id (the history's amount column on a
 *  1024-pixel screen). */
constexpr int ASSET_ID_NARROW_DIGITS = 4;
/** The 64-digit hex id cut in the middle: its first and last `digits`
 *  digits around "…". */
QString ShortAssetId(const CAsset& asset, int digits = ASSET_ID_SHORT_DIGITS);
/** The all-zero id: the parent coin's ticker and " (Rudezu)"; the pegged
 *  asset: its unit name; a token: "Inflation key (%1)" around its asset's
 *  label or whole 64-digit hex id; else the directory label or the whole
 *  64-digit hex id. The name of every text in which the user confirms or
 *  checks what is paid (a confirmation, a review, a question, the details,
 *  the export) and of tool tips: an asset known only by its id is told
 *  from a look-alike by all its digits there. */
QString AssetDisplayName(const CAsset& asset);
/** The name a chooser, a list or a table cell shows: the display name,
 *  except that an asset known only by its id (alone, or as the asset of an
 *  inflation key) is its ShortAssetId with `digits` at each end. Whatever
 *  shows it keeps the whole id in its tool tip. */
QString AssetShortName(const CAsset& asset, int digits = ASSET_ID_SHORT_DIGITS);
/** The display name of the asset a label or 64-digit hex id names; the text
 *  itself when it names none. */
QString AssetDisplayNameOfLabelOrId(const std::string& text);
/** A fee-policy key's name in a table cell: the short name of the asset
 *  it names, else the key itself. */
QString PolicyKeyDisplayName(const std::string& key);
/** 8 for the pegged asset, else the directory's precision. */
int AssetDecimals(const CAsset& asset);
/** The amount in the asset's own decimals (no point for a whole amount),
 *  or through RudezuUnits for the pegged asset; with_name appends " " and
 *  the display name (AssetDisplayName: an unnamed asset's whole id). Every
 *  amount, the most negative included, is exact. */
QString FormatAssetAmount(const CAsset& asset, CAmount amount, int unit, RudezuUnits::SeparatorStyle separators, bool with_name);
/** FormatAssetAmount with a name, for a chooser, a list or a table cell:
 *  the short name (AssetShortName with `digits`) of an asset known only by
 *  its id. Whatever shows it keeps the whole name in its tool tip. */
QString FormatAssetAmountShortName(const CAsset& asset, CAmount amount, int unit, RudezuUnits::SeparatorStyle separators,
                                   int digits = ASSET_ID_SHORT_DIGITS);
/** One line per asset with a positive amount, the pegged asset first (left
 *  out for a negative unit), the others in key order; "—" (or the empty
 *  text for a negative unit) when there is none. */
QString FormatMultiAssetAmount(const std::map<CAsset, CAmount>& amounts, int unit, RudezuUnits::SeparatorStyle separators,
                               const QString& line_separator);
/** Reads an amount of the asset (through RudezuUnits for the pegged
 *  asset); the rules and the out value follow RudezuUnits::parse, except
 *  that leading zeros do not count toward the 18 characters. */
bool ParseAssetAmount(const CAsset& asset, const QString& text, int unit, CAmount* out);

} // namespace GUIUtil

#endif // KORVANE_QT_ASSETAMOUNTS_H
