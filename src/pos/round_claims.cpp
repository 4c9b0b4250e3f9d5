/*
 * Checks claims that pay a pool's delegators bucket by bucket. CheckRoundClaim collects the spent
 * rounds and groups the spent pots into new rounds, then matches each round output to the round it
 * continues. Its settle step works out, through ComputeBucketShares, what the paid bucket is owed
 * and what must stay behind, and the last passes compare this with the pot outputs, the payments
 * and the withholding cap. The order matters: settle needs the paid bucket found while matching,
 * and payments can be recognised only once all rounds are settled. Weights come from the stake
 * registry, while a round's other terms travel in its own output.
 */
#include <pos/round_claims.h>

#include <chainparams_globals.h>
#include <consensus/amount.h>
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <pos/claim_sums.h>
#include <pos/pot_claims.h>
#include <pos/stake_records.h>

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

using pos_claims::AssetSums;
using pos_claims::Decimal;
using pos_claims::Get;
using pos_claims::Sum;

namespace {

constexpr char BUCKET_TAG[] = "KRVBKT";

bool HasExplicitAmount(const CTxOut& out) { return out.nValue.IsExplicit() && out.nAsset.IsExplicit(); }

bool BucketPaid(const std::vector<unsigned char>& paid, uint32_t bucket)
{
    // A bucket past the end of the bitmap reads as unpaid. Bucket 10 is bit 2 of byte 1.
    return bucket / 8 < paid.size() && (paid[bucket / 8] >> (bucket % 8)) & 1;
}

/** The height whose delegator weights round r pays. */
int RoundHeight(uint32_t round)
{
    // The product is taken in 64 bits and capped at the largest int. With an epoch length of 100,
    // EpochOf puts heights 300 to 399 in round 3, and this gives 300, so pots of one epoch share
    // one set of weights.
    const uint64_t height = uint64_t{round} * uint64_t(std::max(1, g_pos_split_epoch));
    return int(std::min<uint64_t>(height, 0x7FFFFFFF));
}

uint32_t EpochOf(uint32_t height) { return height / uint32_t(std::max(1, g_pos_split_epoch)); }

/** One round a claim touches. */
struct RoundWork {
    // Copied from the output for a spent round, and built from the pots and the registry for a new
    // one.
    RoundData terms;
    uint256 asset;
    /** What the round holds now. */
    Sum held{0};
    // The bucket this claim pays. It is set by the output that continues the round, or by settle
    // when the round closes; until then it also shows that no output has continued the round.
    std::optional<uint32_t> paid_bucket;
    /** The value of the output that continues the round. */
    Sum kept{0};
    bool closing{false};
    /** A new round with no weight behind it. */
    bool empty{false};
    // The pots merged into a new round; they determine its salt.
    std::vector<COutPoint> outpoints;
};

using RoundIdentity = std::tuple<uint32_t, uint256, uint256>;
using NewRoundKey = std::pair<uint32_t, uint256>;

} // namespace

uint32_t PotBucketIndex(const uint256& salt, const CPubKey& staker, uint32_t buckets)
{
    // Without this, buckets - 1 would wrap to all ones and let any index through.
    if (buckets == 0) return 0;
    unsigned char hash[CSHA256::OUTPUT_SIZE];
    CSHA256()
        .Write(reinterpret_cast<const unsigned char*>(BUCKET_TAG), sizeof(BUCKET_TAG) - 1)
        .Write(salt.begin(), 32)
        .Write(staker.data(), staker.size())
        .Finalize(hash);
    // The mask equals a remainder only when the bucket count is a power of two: with 8 buckets, 29
    // & 7 gives bucket 5.
    return ReadLE32(hash) & (buckets - 1);
}

uint32_t CountUnpaidBuckets(const RoundData& round)
{
    uint32_t unpaid = 0;
    for (uint32_t b = 0; b < round.buckets; ++b) {
        if (!BucketPaid(round.paid, b)) ++unpaid;
    }
    return unpaid;
}

// Each share is taken from the whole round's amount and total weight, not from what the round
// still holds, so the order in which buckets are paid does not change it.
std::map<CPubKey, int64_t> ComputeBucketShares(const CPubKey& pool, const RoundData& terms, uint32_t bucket)
{
    std::map<CPubKey, int64_t> shares;
    if (terms.total_weight == 0 || terms.amount <= 0) return shares;
    const int64_t net = terms.amount - terms.amount / 100;
    for (auto [key, weight] : GetStakeRegistry().GetDelegatorWeights(pool, RoundHeight(terms.round))) {
        if (PotBucketIndex(terms.salt, key, terms.buckets) != bucket) continue;
        // The pool's own key counts for no more than the own weight fixed in the terms, even if
        // the registry now reports more.
        if (key == pool) weight = std::min(weight, terms.own_weight);
        const unsigned __int128 share = static_cast<unsigned __int128>(weight) * static_cast<uint64_t>(net) / terms.total_weight;
        // With amount 1000000 and a quarter of the weight, the share is a quarter of 990000, or
        // 247500. A share under the minimum gets no entry, so it is not owed and its value stays
        // in the round.
        if (share >= static_cast<unsigned __int128>(MIN_POT_SHARE)) shares.emplace(key, static_cast<int64_t>(share));
    }
    return shares;
}

bool CheckRoundClaim(const CTransaction& tx, const std::vector<Coin>& spent, std::string& message)
{
    const auto fail = [&message](std::string text) {
        message = std::move(text);
        return false;
    };

    std::optional<CPubKey> pool;
    std::map<RoundIdentity, RoundWork> spent_rounds;
    std::map<NewRoundKey, RoundWork> new_rounds;
    AssetSums in;

    const size_t inputs = std::min(tx.vin.size(), spent.size());
    for (size_t i = 0; i < inputs; ++i) {
        const Coin& coin = spent[i];
        if (coin.out.IsNull()) continue;
        const auto round = ParseRoundOutput(coin.out);
        if (round && g_pos_records_v2_height >= 1 && int64_t{coin.nHeight} >= int64_t{g_pos_records_v2_height}) {
            if (pool && *pool != round->record.pool_key) return fail("claim sweeps pots of two different pools");
            pool = round->record.pool_key;
            const RoundIdentity identity{round->record.data.round, round->asset, round->record.data.salt};
            // Two inputs with the same round, asset and salt would share one map entry, and a
            // single output could then seem to continue both.
            if (spent_rounds.count(identity)) return fail("claim spends two rounds with one identity");
            RoundWork& work = spent_rounds[identity];
            work.terms = round->record.data;
            work.asset = round->asset;
            work.held = round->amount;
            continue;
        }
        if (const auto pot = ParsePotOutput(coin.out)) {
            if (g_pos_records_v2_height < 1 || int64_t{coin.nHeight} < int64_t{g_pos_records_v2_height}) {
                return fail("claim mixes first- and second-generation pots");
            }
            // Such a coin has no block height yet from which to take an epoch.
            if (coin.nHeight == MEMPOOL_HEIGHT_MARKER) return fail("claim sweeps an unconfirmed pot");
            if (pool && *pool != pot->pool_key) return fail("claim sweeps pots of two different pools");
            pool = pot->pool_key;
            // Pots of the same epoch and asset merge into one new round, whatever their number.
            RoundWork& work = new_rounds[NewRoundKey{EpochOf(coin.nHeight), pot->asset}];
            work.asset = pot->asset;
            work.held += pot->amount;
            work.outpoints.push_back(tx.vin[i].prevout);
            continue;
        }
        if (!HasExplicitAmount(coin.out)) return fail("claim spends a blinded input");
        in[coin.out.nAsset.GetAsset().id] += coin.out.nValue.GetAmount();
    }
    if (!pool) return true;

    for (auto& [key, work] : new_rounds) {
        // Keeps the sum within range before it is narrowed to 64 bits for the round's amount
        // below.
        if (work.held < 0 || work.held > MAX_MONEY) return fail("claim sweeps more than MAX_MONEY in one asset");
        const StakeRegistry::KeyWeights weights = GetStakeRegistry().GetDelegatorWeights(*pool, RoundHeight(key.first));
        uint64_t total = 0;
        for (const auto& [staker, weight] : weights) total = SaturatingAddWeight(total, weight);
        // Sorting makes the salt depend on which pots are spent and not on the order of the
        // inputs.
        std::sort(work.outpoints.begin(), work.outpoints.end(), [](const COutPoint& a, const COutPoint& b) {
            return std::tie(a.hash, a.n) < std::tie(b.hash, b.n);
        });
        std::vector<std::pair<uint256, uint32_t>> salt_entries;
        for (const COutPoint& outpoint : work.outpoints) salt_entries.emplace_back(outpoint.hash, outpoint.n);
        work.terms.salt = RoundSaltHash(salt_entries);
        // With no weight there is nobody to pay and nothing to divide by. The round gets no terms,
        // and settle sends its whole value back to a pot.
        if (total == 0) {
            work.empty = true;
            continue;
        }
        const auto own = weights.find(*pool);
        work.terms.round = key.first;
        work.terms.total_weight = total;
        work.terms.own_weight = own == weights.end() ? 0 : own->second;
        work.terms.amount = static_cast<int64_t>(work.held);
        work.terms.buckets = SplitBucketCount(weights.size());
        // Rounds up to whole bytes, so 8 buckets take one byte and 16 take two. A new round starts
        // with no bucket paid.
        work.terms.paid.assign((size_t{work.terms.buckets} + 7) / 8, 0);
    }

    // Marks round and pot outputs, so that the payment pass further down does not count them as
    // value kept by the claimer.
    std::vector<bool> structural(tx.vout.size(), false);
    AssetSums potout;
    std::set<uint256> pot_assets;
    for (size_t j = 0; j < tx.vout.size(); ++j) {
        const CTxOut& out = tx.vout[j];
        if (out.IsFee()) continue;
        if (!HasExplicitAmount(out)) return fail("claim creates a blinded output");
        if (const auto round = ParseRoundOutput(out)) {
            const RoundData& next = round->record.data;
            if (round->record.pool_key != *pool) return fail("claim creates a round for a different pool");
            RoundWork* work = nullptr;
            // A spent round is found by its full identity. A new one is found by round and asset,
            // and then its salt must match the one computed from the pots. An empty round cannot
            // be continued.
            if (const auto it = spent_rounds.find(RoundIdentity{next.round, round->asset, next.salt}); it != spent_rounds.end()) {
                work = &it->second;
            } else if (const auto it = new_rounds.find(NewRoundKey{next.round, round->asset});
                       it != new_rounds.end() && !it->second.empty && it->second.terms.salt == next.salt) {
                work = &it->second;
            }
            if (work == nullptr || work->paid_bucket) {
                return fail("claim creates a round output that continues no round of the claim, or one twice");
            }
            const RoundData& terms = work->terms;
            // Only the paid bitmap and the output's value may differ from the round being
            // continued. The value is tested later in settle, once the shares are known.
            if (next.total_weight != terms.total_weight || next.own_weight != terms.own_weight || next.amount != terms.amount ||
                next.buckets != terms.buckets) {
                return fail("claim changes a round's terms");
            }
            std::optional<uint32_t> newly_paid;
            // Exactly one bit must go from unpaid to paid. From paid buckets 0 and 1, marking 2 as
            // well is accepted; marking both 2 and 3, or clearing 1, is not.
            for (uint32_t b = 0; b < terms.buckets; ++b) {
                const bool was = BucketPaid(terms.paid, b);
                const bool now = BucketPaid(next.paid, b);
                if (was && !now) return fail("claim marks a paid bucket unpaid");
                if (!was && now) {
                    if (newly_paid) return fail("claim pays two buckets of one round");
                    newly_paid = b;
                }
            }
            if (!newly_paid) return fail("claim continues a round without paying a bucket of it");
            // The last bucket is paid without a round output, through the closing branch of
            // settle.
            if (CountUnpaidBuckets(next) == 0) return fail("claim keeps a fully paid round; it must close into a pot");
            work->paid_bucket = newly_paid;
            work->kept = round->amount;
            structural[j] = true;
            continue;
        }
        if (const auto pot_pool = ParsePotScript(out.scriptPubKey)) {
            if (*pot_pool != *pool) return fail("claim re-pots value under a different pool");
            const uint256& asset = out.nAsset.GetAsset().id;
            if (!pot_assets.insert(asset).second) return fail("claim creates two pot outputs in one asset");
            potout[asset] += out.nValue.GetAmount();
            structural[j] = true;
        }
    }

    AssetSums repot;
    std::map<CPubKey, AssetSums> owed;
    std::set<uint256> touched_assets;
    // Turns one round into amounts owed and a least amount to keep or re-pot. It runs once per
    // round, after all outputs have been matched.
    const auto settle = [&](RoundWork& work, bool is_new) -> bool {
        touched_assets.insert(work.asset);
        if (is_new && work.empty) {
            repot[work.asset] += work.held;
            return true;
        }
        // No output continued this round, so it must be on its last unpaid bucket, which this
        // claim then pays. A new round with a single bucket closes at once in this way.
        if (!work.paid_bucket) {
            if (CountUnpaidBuckets(work.terms) != 1) return fail("claim drops a round that still has more than one bucket to pay");
            for (uint32_t b = 0; b < work.terms.buckets; ++b) {
                if (!BucketPaid(work.terms.paid, b)) work.paid_bucket = b;
            }
            work.closing = true;
        }
        Sum sum = 0;
        for (const auto& [staker, share] : ComputeBucketShares(*pool, work.terms, *work.paid_bucket)) {
            // Added up, because a staker can be owed the same asset by several rounds of one
            // claim.
            owed[staker][work.asset] += share;
            sum += share;
        }
        if (work.held < sum) return fail("claim pays a bucket more than its round holds");
        // The claimer may take 1/99 of what the bucket pays. A round holding 1000000 that pays
        // 247500 allows 2500, so 750000 must be left.
        const Sum left = work.held - sum - sum / POT_WITHHOLD_DIVISOR;
        if (work.closing) {
            // Summed per asset over all closing and empty rounds, since the claim may create only
            // one pot output in each asset.
            repot[work.asset] += left;
        } else if (work.kept < left) {
            return fail("claim leaves a round " + Decimal(work.kept) + " of the " + Decimal(left) + " it must keep");
        }
        return true;
    };
    for (auto& [identity, work] : spent_rounds) {
        if (!settle(work, false)) return false;
    }
    for (auto& [key, work] : new_rounds) {
        if (!settle(work, true)) return false;
    }

    // More than needed may be put back, but not less. A missing pot output reads as zero and
    // passes only if nothing had to be left.
    for (const auto& [asset, needed] : repot) {
        if (Get(potout, asset) < needed) {
            return fail("claim re-pots " + Decimal(Get(potout, asset)) + " of the " + Decimal(needed) + " a closing round leaves");
        }
    }

    std::map<CScript, CPubKey> payee_of_script;
    for (const auto& [staker, assets] : owed) payee_of_script.emplace(DelegatorPayoutScript(staker), staker);
    AssetSums fee, other, delivered;
    std::map<CPubKey, AssetSums> paid;
    for (size_t j = 0; j < tx.vout.size(); ++j) {
        if (structural[j]) continue;
        const CTxOut& out = tx.vout[j];
        const uint256& asset = out.nAsset.GetAsset().id;
        const CAmount value = out.nValue.GetAmount();
        if (out.IsFee()) {
            fee[asset] += value;
        } else if (const auto payee = payee_of_script.find(out.scriptPubKey); payee != payee_of_script.end()) {
            paid[payee->second][asset] += value;
            delivered[asset] += value;
        } else {
            other[asset] += value;
        }
    }
    // Payments must match exactly. No minimum is tested here, because ComputeBucketShares has
    // already dropped the small shares, one round at a time.
    for (const auto& [staker, assets] : owed) {
        const auto paid_it = paid.find(staker);
        for (const auto& [asset, amount] : assets) {
            const Sum p = paid_it == paid.end() ? 0 : Get(paid_it->second, asset);
            if (p != amount) return fail("claim pays a delegator " + Decimal(p) + " of the " + Decimal(amount) + " it is owed");
        }
    }
    // Covers pairs the loop above does not visit: a staker owed one asset but paid in another.
    for (const auto& [staker, assets] : paid) {
        const auto owed_it = owed.find(staker);
        for (const auto& [asset, amount] : assets) {
            if (owed_it == owed.end() || owed_it->second.count(asset) == 0) {
                return fail("claim pays a delegator in an asset it is not owed");
            }
        }
    }
    // The cap is taken over the whole claim in each asset, after crediting the claimer's own
    // inputs. Delivering 247500 allows 2500 withheld, since 99 * 2500 is 247500; one unit more
    // fails.
    for (const uint256& asset : touched_assets) {
        const Sum withheld = std::max<Sum>(0, Get(fee, asset) + Get(other, asset) - Get(in, asset));
        if (Get(delivered, asset) < POT_WITHHOLD_DIVISOR * withheld) {
            return fail("claim withholds " + Decimal(withheld) + " against " + Decimal(Get(delivered, asset)) + " delivered; the cap is 1/" +
                        Decimal(POT_WITHHOLD_DIVISOR));
        }
    }
    return true;
}
