/*
 * Turns asset ids and amounts into display text and parses typed amounts back. Names come from
 * three sources: the chain's pegged asset, a process-wide registry that maps reissuance tokens to
 * their assets, and the asset directory. The registry is shared state behind one mutex and has to
 * be filled through RegisterReissuanceTokens before tokens are recognised. Pegged amounts go
 * through RudezuUnits and follow the chosen unit; other assets use their own number of decimals,
 * the same for formatting and parsing.
 */
#include <qt/assetamounts.h>

#include <qt/chaintexts.h>
#include <qt/guiutil.h>

#include <assets/asset_directory.h>
#include <chainparams.h>

#include <QObject>
#include <QStringList>

#include <mutex>

namespace GUIUtil {

namespace {

// A static inside a function is built on first use, and by one thread only, so the mutex and the
// registry are ready even for callers that run during static initialization.
std::mutex& TokenMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The key is the reissuance token and the value is the asset it reissues.
std::map<CAsset, CAsset>& TokenRegistry()
{
    static std::map<CAsset, CAsset> registry;
    return registry;
}

bool IsPeggedAsset(const CAsset& asset)
{
    return asset == Params().GetConsensus().pegged_asset;
}

} // namespace

void RegisterReissuanceTokens(const std::map<CAsset, CAsset>& tokens)
{
    std::lock_guard lock(TokenMutex());
    // insert keeps entries that already exist: registering a known token again, even with another
    // asset, changes nothing.
    TokenRegistry().insert(tokens.begin(), tokens.end());
}

bool FindAssetOfReissuanceToken(const CAsset& token, CAsset* asset_out)
{
    std::lock_guard lock(TokenMutex());
    const auto it = TokenRegistry().find(token);
    if (it == TokenRegistry().end()) return false;
    // The asset is copied out under the lock, so callers hold no reference into the map. A null
    // asset_out only asks whether the token is known.
    if (asset_out) *asset_out = it->second;
    return true;
}

bool IsLabelledAsset(const CAsset& asset)
{
    if (IsPeggedAsset(asset)) return true;
    // A known token counts as labelled even if its asset has no label, because a name can be built
    // from that asset.
    if (FindAssetOfReissuanceToken(asset, nullptr)) return true;
    return !g_asset_directory.GetLabel(asset).empty();
}

QString AssetDisplayName(const CAsset& asset)
{
    // The pegged asset first: where the chain's own coin has the all-zero id
    // (regtest), that id is the coin every amount beside it is written in,
    // not the parent chain's.
    if (IsPeggedAsset(asset)) return RudezuUnits::PeggedAssetNameCopy();
    if (asset.IsNull()) return ParentCoinTicker() + QStringLiteral(" (Rudezu)");
    CAsset reissued;
    if (FindAssetOfReissuanceToken(asset, &reissued)) {
        // The lookup has released the mutex by now, so the recursion can lock it again. The token
        // of an asset labelled "GOLD" reads "Inflation key (GOLD)".
        return QObject::tr("Inflation key (%1)").arg(AssetDisplayName(reissued));
    }
    return QString::fromStdString(g_asset_directory.GetLabelOrHex(asset));
}

QString ShortAssetId(const CAsset& asset, int digits)
{
    return ElideMiddle(QString::fromStdString(asset.GetHex()), digits, digits);
}

QString AssetShortName(const CAsset& asset, int digits)
{
    CAsset reissued;
    // Tokens come first because IsLabelledAsset is true for them too: the branch below would hand
    // them to AssetDisplayName, which may put a full hex id inside the brackets. Here the inner
    // name is shortened as well.
    if (FindAssetOfReissuanceToken(asset, &reissued)) {
        return QObject::tr("Inflation key (%1)").arg(AssetShortName(reissued, digits));
    }
    if (asset.IsNull() || IsLabelledAsset(asset)) return AssetDisplayName(asset);
    return ShortAssetId(asset, digits);
}

QString AssetDisplayNameOfLabelOrId(const std::string& text)
{
    const CAsset asset = ParseAssetLabelOrId(text);
    // A null asset stands for text that names no asset, so the text is returned as it came.
    if (asset.IsNull()) return QString::fromStdString(text);
    return AssetDisplayName(asset);
}

QString PolicyKeyDisplayName(const std::string& key)
{
    const CAsset asset = ParseAssetLabelOrId(key);
    if (asset.IsNull()) return QString::fromStdString(key);
    return AssetShortName(asset);
}

int AssetDecimals(const CAsset& asset)
{
    if (IsPeggedAsset(asset)) return 8;
    return g_asset_directory.GetPrecision(asset);
}

// The unit and separator style apply to the pegged asset only. With 2 decimals, 150 gives "1.50",
// -5 gives "-0.05" and 300 gives "3", because a zero fraction is left out.
QString FormatAssetAmount(const CAsset& asset, CAmount amount, int unit, RudezuUnits::SeparatorStyle separators, bool with_name)
{
    if (IsPeggedAsset(asset)) {
        if (with_name) return RudezuUnits::formatWithUnit(unit, amount, false, separators);
        return RudezuUnits::format(unit, amount, false, separators, false);
    }
    const int decimals = AssetDecimals(asset);
    // The magnitude in unsigned arithmetic: the most negative amount has no
    // signed counterpart. 10^19 is the largest power of ten in 64 bits; with
    // more decimals every amount is a fraction.
    const uint64_t magnitude = amount < 0 ? uint64_t{0} - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    uint64_t whole = 0;
    uint64_t fraction = magnitude;
    if (decimals <= 19) {
        uint64_t factor = 1;
        for (int i = 0; i < decimals; ++i) factor *= 10;
        whole = magnitude / factor;
        fraction = magnitude % factor;
    }
    QString text = QString::number(whole);
    if (amount < 0) text.insert(0, QChar('-'));
    // Padding on the left keeps the zeros after the point: 5 with 2 decimals becomes "05", not
    // "5".
    if (decimals > 0 && fraction != 0) text += QChar('.') + QString::number(fraction).rightJustified(decimals, QChar('0'));
    if (with_name) text += QStringLiteral(" ") + AssetDisplayName(asset);
    return text;
}

QString FormatAssetAmountShortName(const CAsset& asset, CAmount amount, int unit, RudezuUnits::SeparatorStyle separators, int digits)
{
    // The pegged asset's name is part of its unit, so it is not shortened.
    if (IsPeggedAsset(asset)) return FormatAssetAmount(asset, amount, unit, separators, true);
    return FormatAssetAmount(asset, amount, unit, separators, false) + QStringLiteral(" ") + AssetShortName(asset, digits);
}

QString FormatMultiAssetAmount(const std::map<CAsset, CAmount>& amounts, int unit, RudezuUnits::SeparatorStyle separators,
                               const QString& line_separator)
{
    const CAsset& pegged = Params().GetConsensus().pegged_asset;
    QStringList lines;
    // A negative unit leaves the pegged asset out altogether; otherwise it takes the first line,
    // whatever its place in the map. Amounts of zero or less are skipped for all assets.
    if (unit >= 0) {
        const auto it = amounts.find(pegged);
        if (it != amounts.end() && it->second > 0) lines << FormatAssetAmount(pegged, it->second, unit, separators, true);
    }
    for (const auto& [asset, amount] : amounts) {
        if (asset == pegged || amount <= 0) continue;
        lines << FormatAssetAmount(asset, amount, unit, separators, true);
    }
    // With nothing to list, the result is a dash if the pegged asset was asked for and empty text
    // if it was left out.
    if (lines.isEmpty()) return unit < 0 ? QString() : QString(QChar(0x2014));
    return lines.join(line_separator);
}

// Builds one integer by padding the fraction to the asset's decimals and joining the parts: "1.5"
// with 2 decimals becomes "150", so 150. A fraction longer than the decimals is refused rather
// than rounded. The early refusals for non-pegged assets leave *out untouched.
bool ParseAssetAmount(const CAsset& asset, const QString& text, int unit, CAmount* out)
{
    if (IsPeggedAsset(asset)) return RudezuUnits::parse(unit, text, out);
    const int decimals = AssetDecimals(asset);
    if (text.isEmpty()) return false;
    QString cleaned = text;
    cleaned.remove(QChar(' '));
    // U+2009 is the thin space, dropped like the plain one so that grouped digits can be read.
    cleaned.remove(QChar(0x2009));
    const QStringList parts = cleaned.split(QChar('.'), Qt::KeepEmptyParts);
    if (parts.size() > 2) return false;
    const QString fraction = parts.size() > 1 ? parts[1] : QString();
    if (fraction.size() > decimals) return false;
    const QString digits = parts[0] + fraction.leftJustified(decimals, QChar('0'));
    // Eighteen characters always fit in 63 bits. Leading zeros add nothing
    // to the value and do not count: an asset of 18 decimals writes its
    // amounts as "0." and 18 digits, which must read back.
    const int sign = digits.startsWith(QChar('-')) || digits.startsWith(QChar('+')) ? 1 : 0;
    int first = sign;
    while (first + 1 < digits.size() && digits[first] == QChar('0')) ++first;
    // The sign counts towards the eighteen. With 18 decimals, "0.5" becomes 19 characters, but its
    // leading zero is skipped and 18 remain, so it passes; "1.5" keeps all 19 and is refused.
    if (sign + (digits.size() - first) > 18) return false;
    bool ok = false;
    const CAmount result = digits.toLongLong(&ok);
    if (out) *out = result;
    return ok;
}

} // namespace GUIUtil
