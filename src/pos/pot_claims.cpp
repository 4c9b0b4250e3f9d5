/*
 * Judges a transaction that spends reward pots by recomputing what those pots owe and comparing it
 * with the outputs. CheckPotClaim first passes the whole transaction to CheckRoundClaim if it
 * spends a pot or round from the records-v2 height on. Otherwise it gathers the pots from the
 * inputs, has ComputePotShares split them by registry weights, sorts the outputs into fees, pots,
 * delegator payments and the rest, and then tests payments and withholding per asset. The result
 * therefore depends on the stake registry as well as on the arguments.
 */
#include <pos/pot_claims.h>

#include <pos/claim_sums.h>
#include <pos/params.h>
#include <pos/round_claims.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <chainparams_globals.h>
#include <script/standard.h>

#include <algorithm>
#include <optional>
#include <utility>

using pos_claims::AssetSums;
using pos_claims::Decimal;
using pos_claims::Get;
using pos_claims::Sum;

namespace {

/** Hardened pools share among this many of their heaviest delegators. */
constexpr size_t MAX_POT_SHAREHOLDERS = 100;

bool HasExplicitAmount(const CTxOut& out) { return out.nValue.IsExplicit() && out.nAsset.IsExplicit(); }

} // namespace

CScript DelegatorPayoutScript(const CPubKey& key) { return GetScriptForDestination(WitnessV0KeyHash(PKHash(key))); }

RewardPotMap ComputePotShares(const CPubKey& pool, const std::vector<PotClaimEntry>& pots)
{
    RewardPotMap result;
    for (const PotClaimEntry& pot : pots) {
        // Counted before the early exits below, so an asset whose pot has no delegator weight
        // still goes through the withholding test in CheckPotClaim.
        result.m_pot_totals[pot.asset] += pot.amount;
        const StakeRegistry::KeyWeights weights = GetStakeRegistry().GetDelegatorWeights(pool, pot.height);
        std::vector<std::pair<CPubKey, uint64_t>> kept(weights.begin(), weights.end());
        // The gate is read at the pot's height, not the claim's, so the time of claiming does not
        // change who shares. Delegators cut here are owed nothing, and their weight is left out of
        // the total below.
        if (IsPosHardeningActive(pot.height) && kept.size() > MAX_POT_SHAREHOLDERS) {
            // Heaviest first, equal weights by key ascending.
            std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
            kept.resize(MAX_POT_SHAREHOLDERS);
        }
        unsigned __int128 total = 0;
        for (const auto& [key, weight] : kept) total += weight;
        if (total == 0) continue;
        // The one percent is rounded down: a pot of 250 gives up 2 and shares 248, and a pot of 99
        // gives up nothing.
        const int64_t net = pot.amount - pot.amount / 100;
        if (net <= 0) continue;
        for (const auto& [key, weight] : kept) {
            // The product of two 64-bit values needs 128 bits. A pot of 10000 has net 9900, so
            // weights 2 and 1 get 6600 and 3300. Division rounds down, so the shares never add up
            // to more than net.
            const unsigned __int128 share = static_cast<unsigned __int128>(weight) * static_cast<uint64_t>(net) / total;
            if (share > 0) result.m_owed[key][pot.asset] += static_cast<int64_t>(share);
        }
    }
    return result;
}

bool CheckPotClaim(const CTransaction& tx, const std::vector<Coin>& spent, int height, std::string& message)
{
    // The sign is tested before the cast, because a negative height would turn into a very large
    // unsigned one.
    if (height >= 0 && IsRecordsV2Active(static_cast<uint32_t>(height))) {
        for (const Coin& coin : spent) {
            if (coin.out.IsNull()) continue;
            if (int64_t{coin.nHeight} < int64_t{g_pos_records_v2_height}) continue;
            // One such coin is enough to move the whole claim to the round rules, which refuse
            // older pots beside it.
            if (ParsePotOutput(coin.out) || ParseRoundOutput(coin.out)) return CheckRoundClaim(tx, spent, message);
        }
    }
    if (tx.vin.empty()) return true;

    const size_t inputs = std::min(tx.vin.size(), spent.size());
    std::optional<CPubKey> pool;
    std::vector<PotClaimEntry> pots;
    AssetSums in;
    bool blinded_input = false;
    for (size_t i = 0; i < inputs; ++i) {
        const Coin& coin = spent[i];
        if (coin.out.IsNull()) continue;
        if (const auto pot = ParsePotOutput(coin.out)) {
            if (pool && *pool != pot->pool_key) {
                message = "claim sweeps pots of two different pools";
                return false;
            }
            pool = pot->pool_key;
            pots.push_back({int(coin.nHeight), pot->amount, pot->asset});
        } else if (HasExplicitAmount(coin.out)) {
            in[coin.out.nAsset.GetAsset().id] += coin.out.nValue.GetAmount();
        } else {
            // Only noted here, since a transaction that spends no pot may have blinded inputs, and
            // a pot may still follow among the later inputs.
            blinded_input = true;
        }
    }
    if (!pool) return true;
    if (blinded_input) {
        message = "claim spends a blinded input";
        return false;
    }

    const RewardPotMap shares = ComputePotShares(*pool, pots);
    // Payments are recognised by their script alone, so this maps each owed delegator's script
    // back to its key.
    std::map<CScript, CPubKey> payee_of_script;
    for (const auto& [key, owed] : shares.m_owed) payee_of_script.emplace(DelegatorPayoutScript(key), key);

    AssetSums fee, other, delivered;
    std::map<CPubKey, AssetSums> paid;
    std::map<uint256, bool> repotted;
    for (const CTxOut& out : tx.vout) {
        if (out.IsFee()) {
            fee[out.nAsset.GetAsset().id] += out.nValue.GetAmount();
            continue;
        }
        if (!HasExplicitAmount(out)) {
            message = "claim creates a blinded output";
            return false;
        }
        const uint256& asset = out.nAsset.GetAsset().id;
        const CAmount value = out.nValue.GetAmount();
        if (const auto pot_pool = ParsePotScript(out.scriptPubKey)) {
            if (*pot_pool != *pool) {
                message = "claim re-pots value under a different pool";
                return false;
            }
            if (repotted[asset]) {
                message = "claim creates two pot outputs in one asset";
                return false;
            }
            // Value put back into a pot counts neither as delivered nor as withheld, so the
            // outcome below does not include it.
            repotted[asset] = true;
            continue;
        }
        if (const auto payee = payee_of_script.find(out.scriptPubKey); payee != payee_of_script.end()) {
            paid[payee->second][asset] += value;
            delivered[asset] += value;
            continue;
        }
        other[asset] += value;
    }

    for (const auto& [key, owed_assets] : shares.m_owed) {
        const auto paid_it = paid.find(key);
        for (const auto& [asset, owed] : owed_assets) {
            const Sum p = paid_it == paid.end() ? 0 : Get(paid_it->second, asset);
            // The minimum applies to the sum over all pots spent: two pots owing 600 each make
            // 1200, which must be paid, while a single 600 must not be.
            if (owed < MIN_POT_SHARE) {
                if (p != 0) {
                    message = "claim pays a delegator more than its share";
                    return false;
                }
            } else if (p != owed) {
                message = "claim pays a delegator " + Decimal(p) + " of the " + Decimal(owed) + " it is owed";
                return false;
            }
        }
    }
    // The loop above visits only pairs that are owed. This one goes the other way and catches a
    // delegator paid in an asset for which it has no entry.
    for (const auto& [key, assets] : paid) {
        const auto owed_it = shares.m_owed.find(key);
        for (const auto& [asset, amount] : assets) {
            if (owed_it == shares.m_owed.end() || owed_it->second.count(asset) == 0) {
                message = "claim pays a delegator in an asset it is not owed";
                return false;
            }
        }
    }
    for (const auto& [asset, total] : shares.m_pot_totals) {
        // The claimer's other inputs are credited first, and a surplus of them counts as zero.
        // With fee 30, other outputs 40 and inputs 20, 50 is withheld, so at least 4950 must have
        // been delivered.
        const Sum withheld = std::max<Sum>(0, Get(fee, asset) + Get(other, asset) - Get(in, asset));
        if (Get(delivered, asset) < POT_WITHHOLD_DIVISOR * withheld) {
            message = "claim withholds " + Decimal(withheld) + " against " + Decimal(Get(delivered, asset)) + " delivered; the cap is 1/" +
                      Decimal(POT_WITHHOLD_DIVISOR);
            return false;
        }
    }
    return true;
}
