/*
 * Checks a transaction against the staking exit rules in one pass over its inputs and one over its
 * outputs. The inputs give the stake spent per key and fail at once on an unbonding record that is
 * too young; the outputs give what returns to each key as stake or unbonding record. What is
 * missing, summed over the keys, must then fit within a fee allowance.
 */
#include <pos/unbonding.h>

#include <pos/policy_asset.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <pubkey.h>

#include <algorithm>
#include <map>

namespace {

bool IsCoinbaseShaped(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

} // namespace

bool CheckPosUnbonding(const CTransaction& tx, const UnbondingCoinLookup& coins, uint32_t spend_point,
                       const UnbondingPointOfHeight& point_of_height, uint32_t depth, std::string& reason)
{
    if (IsCoinbaseShaped(tx)) return true;

    // Sums are kept in 128 bits: amounts of outputs not yet range-checked
    // (the mempool asks before the money-range rules) must not wrap.
    std::map<CPubKey, __int128> spent;
    for (const CTxIn& in : tx.vin) {
        if (in.m_is_pegin) continue;
        const Coin coin = coins(in.prevout);
        if (coin.out.IsNull()) continue;
        if (MatchMarkedPubKeyScript(coin.out.scriptPubKey)) {
            const int64_t created = point_of_height(int64_t(coin.nHeight));
            // The first permitted point is created + depth: with a record made at 100 and a depth
            // of 50, 149 is refused and 150 passes. The sum is taken in 64 bits so that it cannot
            // wrap.
            if (created < 0 || int64_t{spend_point} < created + int64_t{depth}) {
                reason = "bad-unbond-premature";
                return false;
            }
            continue;
        }
        if (const auto stake = ParseStakingOutput(coin.out)) spent[stake->staker_key] += stake->amount;
    }
    if (spent.empty()) return true;

    std::map<CPubKey, __int128> restaked;
    __int128 fee = 0;
    for (const CTxOut& out : tx.vout) {
        if (g_con_quillonmode && out.scriptPubKey.empty() && out.nValue.IsExplicit() && out.nAsset.IsExplicit()) {
            if (out.nAsset.GetAsset() == g_policy_asset) fee += out.nValue.GetAmount();
            continue;
        }
        if (const auto stake = ParseStakingOutput(out)) {
            restaked[stake->staker_key] += stake->amount;
        } else if (const auto key = MatchMarkedPubKeyScript(out.scriptPubKey)) {
            if (out.nValue.IsExplicit() && out.nAsset.IsExplicit() && out.nAsset.GetAsset() == g_policy_asset) {
                restaked[*key] += out.nValue.GetAmount();
            }
        }
    }

    __int128 total = 0;
    __int128 shortfall = 0;
    for (const auto& [key, amount] : spent) {
        total += amount;
        // Keys are compared one by one, so a surplus for one key does not cover the shortfall of
        // another.
        const auto it = restaked.find(key);
        const __int128 back = it == restaked.end() ? 0 : it->second;
        if (back < amount) shortfall += amount - back;
    }
    // Dividing first rounds down to whole thousands: a total of 5500 allows at most 50, and one
    // below 1000 allows nothing.
    const __int128 allowance = std::min(fee, (total / 1000) * 10);
    if (allowance < shortfall) {
        reason = "bad-unbond-required";
        return false;
    }
    return true;
}
