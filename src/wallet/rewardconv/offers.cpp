/*
 * Reads order books from the relay and turns loosely typed JSON into offer records with integer
 * amounts. A fetch asks for both path directions of a pair; each reply passes through ParseOffers,
 * the caller's filter and AppendUnseenOffers, with one seen set shared by both requests. The small
 * readers turn malformed values into zero, null or empty instead of reporting them. ParseOffers
 * and ReadCovenant reject required fields by testing for exactly those fallbacks, so the two sides
 * must change together.
 */
#include <wallet/rewardconv/offers.h>

#include <tinyformat.h>
#include <util/strencodings.h>
#include <wallet/rewardconv/relay.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>

namespace krvdex {

namespace {

/** The member under first, else under second, else null (a present null
 *  member still wins); one walk over the object's keys. */
const UniValue& FindEitherKey(const UniValue& object, std::string_view first, std::string_view second)
{
    // The result is a reference into object or to the shared null value, so it must not outlive
    // object.
    if (!object.isObject()) return NullUniValue;
    const std::vector<std::string>& keys = object.getKeys();
    const UniValue* under_second = nullptr;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == first) return object.getValues()[i];
        // Only remembered, not returned, because the first spelling may still follow later in the
        // object and takes precedence.
        if (!under_second && keys[i] == second) under_second = &object.getValues()[i];
    }
    return under_second ? *under_second : NullUniValue;
}

bool Is64Hex(const UniValue& value)
{
    return value.isStr() && value.get_str().size() == 64 && IsHex(value.get_str());
}

/** An expiry: a number as is (negative stays negative), else JsonToAmount. */
int64_t ReadExpiry(const UniValue& value)
{
    if (value.isNum()) return value.getInt<int64_t>();
    return JsonToAmount(value);
}

// Reads the terms field by field and gives none as soon as a required one is unusable. ParseOffers
// then keeps the offer itself, with its covenant left empty.
std::optional<CovenantTerms> ReadCovenant(const UniValue& object)
{
    CovenantTerms terms;
    const UniValue& txid = FindEitherKey(object, "covenant_txid", "covenantTxid");
    if (!Is64Hex(txid)) return std::nullopt;
    terms.txid = uint256S(txid.get_str());
    const UniValue& vout = FindEitherKey(object, "covenant_vout", "covenantVout");
    terms.vout = vout.isNum() ? static_cast<uint32_t>(vout.getInt<int64_t>()) : 0;
    // Covenant asset ids are taken in the byte order written, whereas ReadSide takes an offer's
    // ids in display order. Swapping the two parsers would reverse the id and no asset would
    // match.
    terms.asset_a = CAsset(ParseRawIdHex(FindEitherKey(object, "asset_a", "assetA")));
    terms.asset_b = CAsset(ParseRawIdHex(FindEitherKey(object, "asset_b", "assetB")));
    if (terms.asset_a.IsNull() || terms.asset_b.IsNull()) return std::nullopt;
    terms.rate_num = JsonToAmount(FindEitherKey(object, "rate_num", "rateNum"));
    terms.rate_den = JsonToAmount(FindEitherKey(object, "rate_den", "rateDen"));
    terms.min_lot = JsonToAmount(FindEitherKey(object, "min_lot", "minLot"));
    // JsonToAmount gives 0 for missing or malformed input, so this one test covers absent, invalid
    // and zero terms. It also keeps a zero denominator out of later rate arithmetic.
    if (terms.rate_num < 1 || terms.rate_den < 1 || terms.min_lot < 1) return std::nullopt;
    terms.maker_prog = ParseHexOrBase64(FindEitherKey(object, "maker_prog", "makerProg"));
    terms.maker_x = ParseHexOrBase64(FindEitherKey(object, "maker_x", "makerX"));
    terms.internal_key = ParseHexOrBase64(FindEitherKey(object, "internal_key", "internalKey"));
    if (terms.maker_prog.size() != 32 || terms.internal_key.size() != 32) return std::nullopt;
    const UniValue& path = FindEitherKey(object, "merkle_path", "merklePath");
    // A path that is absent or not an array leaves merkle_path empty and is accepted; a single
    // node of the wrong size rejects the whole covenant.
    if (path.isArray()) {
        for (size_t i = 0; i < path.size(); ++i) {
            std::vector<unsigned char> node = ParseHexOrBase64(path[i]);
            if (node.size() != 32) return std::nullopt;
            terms.merkle_path.push_back(std::move(node));
        }
    }
    terms.expiry_locktime = ReadExpiry(FindEitherKey(object, "expiry_locktime", "expiryLocktime"));
    return terms;
}

void ReadSide(const UniValue& value, CAsset& asset, bool& is_parent)
{
    // The flag tells a parent-coin side, whose asset is null on purpose, from a malformed id,
    // which also gives a null asset. ParseOffers needs both to drop only the latter.
    if (IsParentCoinTicker(value)) {
        is_parent = true;
        asset.SetNull();
    } else {
        is_parent = false;
        asset = CAsset(ParseAssetIdHex(value));
    }
}

/** Appends the offers of one direction not seen before; relay failures cost
 *  this direction only. */
template <typename Keep>
void ReadDirection(const std::string& path, std::unordered_set<std::string>& seen, std::vector<DexOffer>& out, Keep keep)
{
    UniValue reply;
    // Only the request is guarded. An out-of-range JSON integer found by ParseOffers passes
    // through to the caller of the fetch.
    try {
        reply = RelayRequest(path, "GET");
    } catch (const std::exception&) {
        return;
    }
    std::vector<DexOffer> parsed = ParseOffers(reply);
    // Filtering comes before de-duplication, so a rejected offer does not enter seen and cannot
    // hide a later acceptable one with the same key.
    std::erase_if(parsed, [&keep](const DexOffer& offer) { return !keep(offer); });
    AppendUnseenOffers(std::move(parsed), seen, out);
}

} // namespace

void AppendUnseenOffers(std::vector<DexOffer>&& offers, std::unordered_set<std::string>& seen, std::vector<DexOffer>& out)
{
    out.reserve(out.size() + offers.size());
    for (DexOffer& offer : offers) {
        // The first copy wins, within one reply as well as across replies. insert reports false
        // for a key already present, and the offer is then dropped.
        if (!seen.insert(offer.maker_pubkey + ":" + offer.offer_id).second) continue;
        out.push_back(std::move(offer));
    }
}

// Meant for ordering: an offer of 300 for 200 rates 1.5. The division is in floating point, so
// exact amounts need integer arithmetic on the two fields.
double OfferRate(const DexOffer& offer)
{
    if (offer.want_amount < 1) return 0.0;
    return static_cast<double>(offer.offer_amount) / static_cast<double>(offer.want_amount);
}

int64_t JsonToAmount(const UniValue& value)
{
    if (value.isNum()) return std::max<int64_t>(0, value.getInt<int64_t>());
    if (!value.isStr()) return 0;
    const std::string& text = value.get_str();
    if (text.empty()) return 0;
    int64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a next digit of 7 gives exactly the 64-bit maximum and passes; an 8 lowers
        // the bound to 922337203685477579 and yields 0.
        if (result > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            // Past the range; the rest must still be digits for a 0 either way.
            return 0;
        }
        result = result * 10 + digit;
    }
    return result;
}

bool IsParentCoinTicker(const UniValue& value)
{
    // Other spellings such as "Drx" do not match; ReadSide then tries them as an asset id, gets
    // null, and ParseOffers drops the offer.
    return value.isStr() && (value.get_str() == "DRX" || value.get_str() == "drx");
}

uint256 ParseAssetIdHex(const UniValue& value)
{
    if (!Is64Hex(value)) return uint256{};
    // uint256S treats the text as display order and stores it reversed: a leading "01" ends up in
    // the last byte. ParseRawIdHex keeps it in the first.
    return uint256S(value.get_str());
}

uint256 ParseRawIdHex(const UniValue& value)
{
    if (!Is64Hex(value)) return uint256{};
    return uint256(ParseHexBytes(value.get_str()));
}

std::vector<unsigned char> ParseHexOrBase64(const UniValue& value)
{
    if (!value.isStr()) return {};
    const std::string& text = value.get_str();
    // Hex has to be tried first, because 64 hex digits are also well-formed Base64 and would
    // decode to 48 bytes. A 32-byte value in Base64 has 44 characters, so it cannot be mistaken
    // for hex.
    if (text.size() == 64 && IsHex(text)) return ParseHexBytes(text);
    bool invalid = false;
    const std::string decoded = ParseBase64String(text, &invalid);
    if (invalid) return {};
    return std::vector<unsigned char>(decoded.begin(), decoded.end());
}

std::vector<DexOffer> ParseOffers(const UniValue& reply)
{
    std::vector<DexOffer> result;
    const UniValue& offers = FindEitherKey(reply, "offers", "Offers");
    if (!offers.isArray()) return result;
    result.reserve(offers.size());
    for (size_t i = 0; i < offers.size(); ++i) {
        const UniValue& item = offers[i];
        if (!item.isObject()) continue;
        const UniValue& id = FindEitherKey(item, "offer_id", "offerId");
        if (!id.isStr()) continue;
        DexOffer offer;
        offer.offer_id = id.get_str();
        const UniValue& maker = FindEitherKey(item, "maker_pubkey", "makerPubkey");
        if (maker.isStr()) offer.maker_pubkey = maker.get_str();
        ReadSide(FindEitherKey(item, "offer_asset", "offerAsset"), offer.offer_asset, offer.offer_is_parent);
        ReadSide(FindEitherKey(item, "want_asset", "wantAsset"), offer.want_asset, offer.want_is_parent);
        offer.offer_amount = JsonToAmount(FindEitherKey(item, "offer_amount", "offerAmount"));
        offer.want_amount = JsonToAmount(FindEitherKey(item, "want_amount", "wantAmount"));
        // A null asset is acceptable only on a side flagged as the parent coin. The next checks
        // drop offers with the parent coin on both sides and those with an amount below 1, which
        // keeps want_amount usable as a divisor.
        if (!offer.offer_is_parent && offer.offer_asset.IsNull()) continue;
        if (!offer.want_is_parent && offer.want_asset.IsNull()) continue;
        if (offer.offer_is_parent && offer.want_is_parent) continue;
        if (offer.offer_amount < 1 || offer.want_amount < 1) continue;
        const UniValue& partial = FindEitherKey(item, "allow_partial", "allowPartial");
        // Only a JSON true counts; a string or number leaves partial filling off.
        offer.allow_partial = partial.isBool() && partial.get_bool();
        offer.expires_at_unix = ReadExpiry(FindEitherKey(item, "expires_at_unix", "expiresAtUnix"));
        const UniValue& covenant = FindEitherKey(item, "covenant", "Covenant");
        if (covenant.isObject()) offer.covenant = ReadCovenant(covenant);
        result.push_back(std::move(offer));
    }
    return result;
}

std::string AssetPathHex(const CAsset& asset)
{
    return asset.GetHex();
}

std::vector<DexOffer> FetchPairOffers(const CAsset& have, const CAsset& want)
{
    std::vector<DexOffer> result;
    std::unordered_set<std::string> seen;
    const auto all = [](const DexOffer&) { return true; };
    ReadDirection(tinyformat::format("/v1/market/%s/%s/orderbook", AssetPathHex(have), AssetPathHex(want)), seen, result, all);
    ReadDirection(tinyformat::format("/v1/market/%s/%s/orderbook", AssetPathHex(want), AssetPathHex(have)), seen, result, all);
    return result;
}

std::vector<DexOffer> FetchParentCoinOffers(const CAsset& have)
{
    std::vector<DexOffer> result;
    std::unordered_set<std::string> seen;
    // Both paths may list offers of either direction, so each reply is narrowed to those that give
    // the parent coin and want have.
    const auto gives_parent = [&have](const DexOffer& offer) {
        return offer.offer_is_parent && !offer.want_is_parent && offer.want_asset == have;
    };
    ReadDirection(tinyformat::format("/v1/market/%s/DRX/orderbook", AssetPathHex(have)), seen, result, gives_parent);
    ReadDirection(tinyformat::format("/v1/market/DRX/%s/orderbook", AssetPathHex(have)), seen, result, gives_parent);
    // A stable sort keeps offers of equal rate in the order the relay gave them, the first path's
    // before the second's.
    std::stable_sort(result.begin(), result.end(), [](const DexOffer& a, const DexOffer& b) { return OfferRate(a) > OfferRate(b); });
    return result;
}

} // namespace krvdex
