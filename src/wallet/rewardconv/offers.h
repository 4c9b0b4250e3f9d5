// The relay's order books: the offer record with its optional covenant
// terms, the tolerant reader of one order-book reply, and the two readers of
// a pair's book (asset for asset, asset for the parent coin). Relay trouble
// costs only the direction concerned; an amount that is a JSON number but
// not a 64-bit integer throws the JSON library's "JSON integer out of range".
#ifndef KORVANE_WALLET_REWARDCONV_OFFERS_H
#define KORVANE_WALLET_REWARDCONV_OFFERS_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <uint256.h>
#include <univalue.h>

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

namespace krvdex {

struct CovenantTerms {
    uint256 txid;
    uint32_t vout{0};
    CAsset asset_a; //!< held by the covenant (the maker's side)
    CAsset asset_b; //!< what the covenant is paid in
    CAmount rate_num{0};
    CAmount rate_den{0};
    CAmount min_lot{0};
    std::vector<unsigned char> maker_prog;   //!< 32 bytes
    std::vector<unsigned char> maker_x;      //!< any length
    std::vector<unsigned char> internal_key; //!< 32 bytes
    std::vector<std::vector<unsigned char>> merkle_path; //!< 32 bytes each
    int64_t expiry_locktime{0};
};

struct DexOffer {
    std::string offer_id;
    std::string maker_pubkey;
    CAsset offer_asset; //!< all-zero when the maker gives the parent coin
    CAsset want_asset;  //!< all-zero when the maker wants the parent coin
    bool offer_is_parent{false};
    bool want_is_parent{false};
    CAmount offer_amount{0};
    CAmount want_amount{0};
    bool allow_partial{false};
    int64_t expires_at_unix{0};
    std::optional<CovenantTerms> covenant;
};

/** offer_amount / want_amount; 0 when want_amount is below 1. */
double OfferRate(const DexOffer& offer);

/** A number as a 64-bit integer (negatives 0; not an integer: throws); a
 *  non-empty digit string as its value (0 past the range); else 0. */
int64_t JsonToAmount(const UniValue& value);
bool IsParentCoinTicker(const UniValue& value);
/** 64 hex digits in display order; else all-zero. */
uint256 ParseAssetIdHex(const UniValue& value);
/** 64 hex digits in byte order as written; else all-zero. */
uint256 ParseRawIdHex(const UniValue& value);
/** 64 hex digits as hex, any other string as Base64 (invalid: empty). */
std::vector<unsigned char> ParseHexOrBase64(const UniValue& value);

/** The usable offers of one reply, in reply order. */
std::vector<DexOffer> ParseOffers(const UniValue& reply);
/** Appends the offers whose maker key and offer id were not seen before. */
void AppendUnseenOffers(std::vector<DexOffer>&& offers, std::unordered_set<std::string>& seen, std::vector<DexOffer>& out);
/** Both directions of the pair, de-duplicated by maker key and offer id. */
std::vector<DexOffer> FetchPairOffers(const CAsset& have, const CAsset& want);
/** Offers giving the parent coin for have, best rate first. */
std::vector<DexOffer> FetchParentCoinOffers(const CAsset& have);

/** The id as 64 lower-case hex digits in display order. */
std::string AssetPathHex(const CAsset& asset);

} // namespace krvdex

#endif // KORVANE_WALLET_REWARDCONV_OFFERS_H
