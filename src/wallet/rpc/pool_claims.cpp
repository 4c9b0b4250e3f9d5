// claimpoolrewards: the claim of a split pool's rewards, which anyone may
// build for any pool. The first generation sweeps the pool's mature pot
// outputs and pays every delegator its share; from the records-v2 height
// the pots of an epoch form rounds, and a claim pays one bucket of each
// (ClaimPoolRounds). Delegators are paid to their witness key hash
// (DelegatorPayoutScript), the one form the consensus claim rule accepts.
// The claims carry no signature, are checked by that rule before they are
// sent, and are not committed to the wallet.
#include <wallet/rpc/pool_claims.h>

#include <wallet/rpc/payout_helpers.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams_globals.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <policy/policy.h>
#include <pos/params.h>
#include <pos/pot_claims.h>
#include <pos/round_claims.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/standard.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace wallet {

namespace {

// Picks a pool, reads its pot outputs from the stake registry and takes one of two paths by the
// height at which those outputs were made. Both paths work out the shares, add the payouts, return
// what is left to the pool, and take the network fee and the claimer's margin out of that
// remainder, so a payout is never reduced. In the round path PlanPoolRounds first settles rounds,
// buckets and shares without building anything, and ClaimPoolRounds turns that plan into a
// transaction. SendClaim is the last step of both paths, and nothing leaves the node before it.
constexpr int64_t ALLOWANCE_DIVISOR = 99;
// Bounds the size of one claim. The limit counts rounds that really pay something; the ones beyond
// it stay untouched on chain for a later claim.
constexpr size_t MAX_CLAIM_ROUNDS = 50;
// Added to the measured size in the round path, because the margin output and the fee output are
// appended only after the fee has been fixed.
constexpr int64_t ROUND_FEE_MARGIN_VBYTES = 140;
// The same for the first generation, where the fresh pot in the fee asset is also still to come
// when the fee is measured.
constexpr int64_t POT_FEE_MARGIN_VBYTES = 210;
// Smallest first-generation payout, in units of the asset. It filters both the outputs and the
// paid_to_you report, and the two must agree or the report would list shares that were not paid.
constexpr int64_t MIN_SHARE = 1000;

// The configured maturity holds from its own height on, and only when both settings are at least
// 1; otherwise it is 100. With a maturity of 10 set from height 500, height 499 gives 100 and
// height 500 gives 10.
int CoinbaseMaturityAt(int height)
{
    if (g_coinbase_maturity >= 1 && g_coinbase_maturity_height >= 1 && height >= g_coinbase_maturity_height) return g_coinbase_maturity;
    return 100;
}

// Height of the first block of an epoch: round 12 with epochs of 100 blocks starts at 1200. The
// product is taken in 64 bits and capped at the largest int, so a large round number cannot wrap
// to a negative height. An epoch length below 1 counts as 1, as it does where PlanPoolRounds
// derives the epoch from a height.
int RoundStartHeight(uint32_t round)
{
    const uint64_t height = uint64_t{round} * uint64_t(std::max(1, g_pos_split_epoch));
    return int(std::min<uint64_t>(height, 0x7FFFFFFF));
}

UniValue AssetAmounts(const std::map<CAsset, CAmount>& amounts)
{
    UniValue out(UniValue::VOBJ);
    for (const auto& [asset, amount] : amounts) out.pushKV(asset.GetHex(), AmountToJson(amount));
    return out;
}

/** A fee (policy-asset value) in asset on the open fee market; -1 when the
 *  node has no rate for it. */
CAmount FeeInAsset(CAmount fee, const CAsset& asset)
{
    // A result of -1 would slip through the callers' test that the fee fits the allowance, so the
    // asset has to come from ChooseFeeAsset, which drops assets without a rate.
    return g_con_any_asset_fees ? AssetAmountForPolicyValue(fee, asset) : fee;
}

/** The asset with the largest allowance among those the node takes for
 *  fees (first asset on ties); none when no asset qualifies. */
std::optional<CAsset> ChooseFeeAsset(const std::map<CAsset, CAmount>& allowances)
{
    std::optional<CAsset> best;
    // Starts below zero so that an asset with an allowance of 0 can still be chosen. The claim
    // then fails on the fee test, with a message that names the amounts, rather than on having no
    // fee asset.
    CAmount best_allowance = -1;
    for (const auto& [asset, allowance] : allowances) {
        // Probes for a rate by converting a value of 1000; a negative answer means the node cannot
        // price a fee in this asset.
        if (g_con_any_asset_fees && AssetAmountForPolicyValue(1000, asset) < 0) continue;
        if (allowance > best_allowance) {
            best_allowance = allowance;
            best = asset;
        }
    }
    return best;
}

// Fee at the wallet's ordinary rate, in policy-asset value, for the transaction as it stands plus
// extra_vbytes. Claims carry no signatures, so no allowance for witness data is needed, but
// outputs added afterwards must be covered by extra_vbytes.
CAmount FeeFor(const CWallet& wallet, const CMutableTransaction& tx, int64_t extra_vbytes)
{
    const CCoinControl control;
    const int64_t size = GetVirtualTransactionSize(CTransaction(tx), 0, 0) + extra_vbytes;
    return GetMinimumFeeRate(wallet, control, nullptr).GetFee(static_cast<uint32_t>(size));
}

CTxOut ExplicitOut(const CAsset& asset, CAmount amount, const CScript& script)
{
    return CTxOut(CBlindableAsset(asset), CBlindableValue(amount), script);
}

// Last step of both paths. The coins in spent must stand in the order of the claim's inputs, and
// height is that of the block the claim is meant for, one above the tip. A failed check or a
// refused broadcast throws -4, and txid is written only after the broadcast succeeded.
void SendClaim(CWallet& wallet, const CMutableTransaction& claim, const std::vector<Coin>& spent, int height, std::string& txid)
{
    std::string message;
    const CTransaction tx(claim);
    if (!CheckPotClaim(tx, spent, height, message)) throw MakeRPCError(-4, "constructed an invalid claim (" + message + "); nothing was sent");
    std::string error;
    const SharedTransaction shared = MakeTransactionRef(claim);
    if (!wallet.chain().broadcastTransaction(shared, wallet.m_default_max_tx_fee, true, error)) {
        throw MakeRPCError(-4, "failed to broadcast the claim: " + error);
    }
    txid = shared->GetHash().GetHex();
}

} // namespace

// Splits the round's net amount by weight and sorts each share into the bucket its key falls in.
// The result holds at least one map, empty when the terms allow no payout, and keys whose share is
// below the minimum are absent rather than listed with zero.
std::vector<std::map<CPubKey, int64_t>> ComputeAllBucketShares(const CPubKey& pool, const RoundData& terms,
                                                               const StakeRegistry::KeyWeights& weights)
{
    std::vector<std::map<CPubKey, int64_t>> buckets(std::max<uint32_t>(terms.buckets, 1));
    // Keeps a zero total weight away from the division below and a zero bucket count away from
    // PotBucketIndex.
    if (terms.total_weight == 0 || terms.amount <= 0 || terms.buckets == 0) return buckets;
    // One hundredth stays undistributed. Of 1000000 units 990000 are shared, and 990000 / 99 is
    // 10000, just the part held back, which is why ALLOWANCE_DIVISOR is 99 and not 100.
    const int64_t net = terms.amount - terms.amount / 100;
    // The pair is taken by value, so the cap on the pool's own weight below does not alter the
    // caller's weights.
    for (auto [key, weight] : weights) {
        const uint32_t bucket = PotBucketIndex(terms.salt, key, terms.buckets);
        if (bucket >= buckets.size()) continue;
        // The pool's own key counts for no more than the own weight in the round's terms, even if
        // the registry now reports a larger one.
        if (key == pool) weight = std::min<uint64_t>(weight, terms.own_weight);
        // Weight and net can each take up to 64 bits, so their product needs 128. The division
        // rounds down: weight 25 of 100 on a net of 990000 gives 247500, and lost fractions stay
        // in the round.
        const unsigned __int128 share = static_cast<unsigned __int128>(weight) * static_cast<uint64_t>(net) / terms.total_weight;
        if (share >= static_cast<unsigned __int128>(MIN_POT_SHARE)) buckets[bucket].emplace(key, static_cast<int64_t>(share));
    }
    return buckets;
}

// Bits run from the lowest in each byte, so bucket 10 is bit 2 of byte 1. A bucket beyond the end
// of the bitmap counts as unpaid; the size test comes first and keeps the read inside the vector.
bool BucketPaid(const RoundData& round, uint32_t bucket)
{
    return bucket / 8 < round.paid.size() && (round.paid[bucket / 8] >> (bucket % 8)) & 1;
}

// Works in two passes: the first turns pot outputs into candidate rounds, the second chooses a
// bucket for each and drops those that would pay nothing. Every round returned has a bucket of 0
// or more and a positive payout, and ClaimPoolRounds relies on both. It spends nothing and changes
// no registry state, and an empty result means there is nothing to claim.
std::vector<PlannedRound> PlanPoolRounds(const CPubKey& signer, const std::optional<CPubKey>& controller,
                                         const std::map<COutPoint, PotEntry>& pots, int next_height)
{
    const int maturity = CoinbaseMaturityAt(next_height);
    StakeRegistry& registry = GetStakeRegistry();
    std::vector<PlannedRound> rounds;
    std::map<std::pair<uint32_t, CAsset>, std::vector<std::pair<COutPoint, PotEntry>>> groups;
    for (const auto& [outpoint, entry] : pots) {
        if (entry.round) {
            PlannedRound round;
            round.asset = CAsset(entry.asset);
            round.record = *entry.round;
            // What is left in the output now, while record.amount stays the amount the round
            // opened with. Shares are computed from the latter, so a bucket paid late gets the
            // same terms as one paid first.
            round.value = entry.amount;
            round.swept.emplace_back(outpoint, entry);
            rounds.push_back(std::move(round));
        } else if (IsRecordsV2Active(static_cast<uint32_t>(entry.height))) {
            // A coinbase pot must be mature in the block the claim is meant for. With a maturity
            // of 100, a pot from height 900 is first taken at next_height 1000.
            if (entry.coinbase && next_height - entry.height < maturity) continue;
            // With epochs of 100 blocks a pot from height 1234 belongs to epoch 12. The key also
            // holds the asset, since a round has a single amount and so can hold only one asset.
            const uint32_t epoch = static_cast<uint32_t>(entry.height / std::max(1, g_pos_split_epoch));
            groups[{epoch, CAsset(entry.asset)}].emplace_back(outpoint, entry);
        }
    }
    for (auto& [key, entries] : groups) {
        PlannedRound round;
        round.asset = key.second;
        round.fresh = true;
        for (const auto& [outpoint, entry] : entries) round.value += entry.amount;
        // Weights are taken as of the epoch's first block, so stake delegated during the epoch has
        // no part in that epoch's pots.
        round.weights = registry.GetDelegatorWeights(signer, RoundStartHeight(key.first));
        uint64_t total = 0;
        // The sum stops at the largest 64-bit value instead of wrapping, since a small wrapped
        // total would inflate every share.
        for (const auto& [staker, weight] : round.weights) total = weight > UINT64_MAX - total ? UINT64_MAX : total + weight;
        // With no weight behind the pool there is nobody to pay; the group is dropped and its pots
        // remain unspent.
        if (total == 0) continue;
        const auto own = round.weights.find(signer);
        round.record.round = key.first;
        round.record.total_weight = total;
        round.record.own_weight = own == round.weights.end() ? 0 : own->second;
        // A fresh round opens with the full sum of its pots, and this figure is carried unchanged
        // into the outputs that continue it.
        round.record.amount = round.value;
        round.record.buckets = SplitBucketCount(round.weights.size());
        std::vector<std::pair<uint256, uint32_t>> points;
        for (const auto& [outpoint, entry] : entries) points.emplace_back(outpoint.hash, outpoint.n);
        // Puts the outpoints in one fixed order, by the stored bytes of the hash and then by
        // output number, so that the same set of pots gives the same salt. The salt decides which
        // bucket a key falls in, so another order could move delegators between buckets.
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
            const int order = std::memcmp(a.first.begin(), b.first.begin(), 32);
            return order != 0 ? order < 0 : a.second < b.second;
        });
        round.record.salt = RoundSaltHash(points);
        // One bit per bucket, rounded up to whole bytes: 9 buckets need 2 bytes. All start unpaid.
        round.record.paid.assign((round.record.buckets + 7) / 8, 0);
        // The entries are moved only here, after the value and the salt have been taken from them.
        round.swept = std::move(entries);
        rounds.push_back(std::move(round));
    }

    std::vector<PlannedRound> selected;
    for (PlannedRound& round : rounds) {
        // Tested before the registry is read, so rounds past the limit cost no read of weights.
        if (selected.size() >= MAX_CLAIM_ROUNDS) break;
        // One read of the weights behind the round serves every bucket.
        StakeRegistry::KeyWeights fetched;
        if (!round.fresh) fetched = registry.GetDelegatorWeights(signer, RoundStartHeight(round.record.round));
        const StakeRegistry::KeyWeights& weights = round.fresh ? round.weights : fetched;
        if (controller) {
            const uint32_t bucket = PotBucketIndex(round.record.salt, *controller, round.record.buckets);
            // The controller's bucket was paid by an earlier claim, so this round has nothing more
            // for it, even if other buckets are still open.
            if (BucketPaid(round.record, bucket)) continue;
            auto shares = ComputeAllBucketShares(signer, round.record, weights);
            // A controller without weight in this round, or with a share under the minimum, is
            // missing from the map. The round is then skipped rather than claimed for the benefit
            // of others.
            if (bucket >= shares.size() || !shares[bucket].count(*controller)) continue;
            round.bucket = static_cast<int>(bucket);
            // The whole bucket is paid, not just the controller, because a bucket is marked paid
            // as a unit.
            round.shares = std::move(shares[bucket]);
        } else {
            auto shares = ComputeAllBucketShares(signer, round.record, weights);
            // Starting at -1 lets a bucket worth 0 be picked when nothing better is open; such a
            // round is dropped below. With unpaid totals of 500, 800 and 800 the second bucket
            // wins, as an equal total does not replace it.
            int64_t best_total = -1;
            for (uint32_t b = 0; b < round.record.buckets && b < shares.size(); ++b) {
                if (BucketPaid(round.record, b)) continue;
                int64_t total = 0;
                for (const auto& [key, share] : shares[b]) total += share;
                if (total > best_total) {
                    best_total = total;
                    round.bucket = static_cast<int>(b);
                }
            }
            // The bucket stays -1 when all are paid; shares is then empty, the payout 0 and the
            // round is left out.
            if (round.bucket >= 0) round.shares = std::move(shares[round.bucket]);
        }
        round.payout = 0;
        for (const auto& [key, share] : round.shares) round.payout += share;
        if (round.payout > 0) selected.push_back(std::move(round));
    }
    return selected;
}

// Outputs are laid down in a fixed sequence: payouts, continued rounds, one pot per asset for
// finished rounds, then margin and fee. Positions noted in give_up point into that list, so later
// steps may only append to it or change amounts. Failures throw before anything is sent.
UniValue ClaimPoolRounds(CWallet& wallet, const CPubKey& signer, const std::optional<CPubKey>& controller,
                         const std::map<COutPoint, PotEntry>& pots, int next_height)
{
    std::vector<PlannedRound> selected = PlanPoolRounds(signer, controller, pots, next_height);
    if (selected.empty()) {
        throw MakeRPCError(-4, "pool " + PubKeyHex(signer) + " has nothing to pay" + (controller ? " to that controller" : "") +
                                   " yet: no mature pot or unpaid round with a share above the minimum payout");
    }
    CMutableTransaction claim;
    claim.nVersion = 2;
    // The lock time is the current tip, which makes the claim valid for the next block at the
    // earliest.
    claim.nLockTime = static_cast<uint32_t>(next_height - 1);
    std::vector<Coin> spent;
    for (const PlannedRound& round : selected) {
        for (const auto& [outpoint, entry] : round.swept) {
            // This sequence number keeps the lock time in force and signals that the claim may be
            // replaced.
            claim.vin.emplace_back(outpoint, CScript(), 0xFFFFFFFD);
            // The registry entries hold no script, so the spent output's script is rebuilt: from
            // the round's record for a continued round, from the pool key alone for a plain pot.
            const CScript script = entry.round ? MakeRoundScript(signer, *entry.round) : MakePotScript(signer);
            spent.emplace_back(ExplicitOut(CAsset(entry.asset), entry.amount, script), entry.height, entry.coinbase);
        }
    }
    // Collects shares over all rounds first, so a key owed 1500 and 2500 of the same asset in two
    // rounds gets one output of 4000.
    std::map<CPubKey, std::map<CAsset, CAmount>> recipients;
    std::map<CAsset, CAmount> distributed, give, closing;
    for (const PlannedRound& round : selected) {
        for (const auto& [key, share] : round.shares) recipients[key][round.asset] += share;
        distributed[round.asset] += round.payout;
        // Rounded down per round. Two rounds paying 150 each may give up 1 + 1 = 2, although 300 /
        // 99 would be 3; the smaller figure is the one used below.
        give[round.asset] += round.payout / ALLOWANCE_DIVISOR;
    }
    std::map<CAsset, CAmount> paid_to_you;
    uint64_t delegators_paid = 0;
    for (const auto& [key, assets] : recipients) {
        for (const auto& [asset, amount] : assets) {
            claim.vout.push_back(ExplicitOut(asset, amount, DelegatorPayoutScript(key)));
            ++delegators_paid;
            if (controller && key == *controller) paid_to_you[asset] += amount;
        }
    }
    std::map<CAsset, CAmount> allowances;
    for (const auto& [asset, amount] : distributed) allowances[asset] = std::min(give[asset], amount / ALLOWANCE_DIVISOR);
    const std::optional<CAsset> fee_asset = ChooseFeeAsset(allowances);
    if (!fee_asset) throw MakeRPCError(-4, "none of the assets this claim pays out is one this node accepts for fees");
    // Fee and margin are paid in this one asset, so only rounds held in it give anything up;
    // rounds in other assets return their rest in full.
    const CAmount allowance = allowances[*fee_asset];

    std::vector<std::pair<size_t, CAmount>> give_up;
    CAmount closing_allowance = 0;
    for (const PlannedRound& round : selected) {
        RoundData next = round.record;
        // The bitmap may be shorter than the bucket requires, since missing bytes read as unpaid;
        // it is extended before the bit is set. Bucket 10 sets the value 4 in byte 1.
        if (next.paid.size() <= static_cast<size_t>(round.bucket / 8)) next.paid.resize(round.bucket / 8 + 1, 0);
        next.paid[round.bucket / 8] |= static_cast<unsigned char>(1u << (round.bucket % 8));
        // Holds the hundredth kept back, shares under the minimum and rounding losses, as well as
        // the money of buckets still to be paid.
        const CAmount rest = round.value - round.payout;
        if (CountUnpaidBuckets(next) > 0) {
            // The position is noted before the output is appended, so it is the index that output
            // is about to get.
            if (round.asset == *fee_asset) give_up.emplace_back(claim.vout.size(), round.payout / ALLOWANCE_DIVISOR);
            claim.vout.push_back(ExplicitOut(round.asset, rest, MakeRoundScript(signer, next)));
        } else {
            // Once the last bucket is paid the round ends. What is left goes back as a plain pot,
            // merged with other finished rounds of the same asset, and can enter a new round in a
            // later epoch.
            closing[round.asset] += rest;
            if (round.asset == *fee_asset) closing_allowance += round.payout / ALLOWANCE_DIVISOR;
        }
    }
    for (const auto& [asset, amount] : closing) {
        if (asset == *fee_asset) give_up.emplace_back(claim.vout.size(), closing_allowance);
        claim.vout.push_back(ExplicitOut(asset, amount, MakePotScript(signer)));
    }
    CAmount fee = FeeFor(wallet, claim, ROUND_FEE_MARGIN_VBYTES);
    fee = FeeInAsset(fee, *fee_asset);
    // The fee alone has to fit the allowance. The test comes before a new address is drawn, so a
    // claim refused here uses none up.
    if (allowance < fee) {
        throw MakeRPCError(-4, "not yet worth claiming: the network fee (" + FormatMoney(fee) + ") would exceed what the rounds may give up (" +
                                   FormatMoney(allowance) + ")");
    }
    CTxDestination dest;
    bilingual_str error;
    if (!wallet.GetNewDestination(wallet.m_default_address_type, "", dest, error)) throw MakeRPCError(-12, error.untranslated);
    const CScript margin_script = GetScriptForDestination(dest);
    // Every output that gives up fee and margin keeps at least the dust
    // threshold (a unit when that is 0), or the claim would not relay. A
    // round whose shares divide it exactly leaves a rest equal to its
    // allowance, so what the outputs keep comes out of the claimer's
    // margin; only the fee is owed.
    const auto keeps = [&](const CTxOut& out) { return std::max<CAmount>(1, GetDustThreshold(out, wallet.chain().relayDustFee())); };
    CAmount available = 0;
    for (const auto& [index, limit] : give_up) {
        // An output can give up no more than its own limit and no more than it holds above what it
        // must keep. With a limit of 100, a value of 120 and 50 to keep it offers 70.
        available += std::max<CAmount>(0, std::min(limit, claim.vout[index].nValue.GetAmount() - keeps(claim.vout[index])));
    }
    CAmount margin = std::min(allowance, available) - fee;
    // Also catches a negative margin, which arises when the outputs can offer less than the fee;
    // the shortfall then shows up as a take that cannot be collected. A margin too small to relay
    // is not taken at all and stays with the pool.
    if (margin < GetDustThreshold(ExplicitOut(*fee_asset, 1, margin_script), wallet.chain().relayDustFee())) margin = 0;
    CAmount take = fee + margin;
    // Collects fee and margin from the outputs in order until the sum is complete. If take is 120
    // and two outputs may each give 100, the first gives 100 and the second 20.
    for (const auto& [index, limit] : give_up) {
        const CAmount current = claim.vout[index].nValue.GetAmount();
        const CAmount amount = std::min({limit, take, current - keeps(claim.vout[index])});
        if (amount > 0) {
            claim.vout[index].nValue = CBlindableValue(current - amount);
            take -= amount;
        }
    }
    if (take > 0) throw MakeRPCError(-4, "the rounds cannot cover their own claim fee yet; claim again later");
    if (margin > 0) claim.vout.push_back(ExplicitOut(*fee_asset, margin, margin_script));
    // The fee is an explicit output with an empty script. What was taken from the rests equals
    // margin plus fee, so inputs and outputs balance in each asset.
    claim.vout.push_back(ExplicitOut(*fee_asset, fee, CScript()));

    std::string txid;
    SendClaim(wallet, claim, spent, next_height, txid);
    UniValue out(UniValue::VOBJ);
    out.pushKV("txid", txid);
    out.pushKV("rounds", static_cast<uint64_t>(selected.size()));
    out.pushKV("paid_to_you", AssetAmounts(paid_to_you));
    out.pushKV("distributed", AssetAmounts(distributed));
    out.pushKV("repotted", AssetAmounts(closing));
    out.pushKV("fee", AmountToJson(fee));
    out.pushKV("margin", AmountToJson(margin));
    out.pushKV("delegators_paid", delegators_paid);
    return out;
}

namespace {

// Sweeps all mature pots in one transaction, where h is the tip and the claim is meant for h + 1.
// Outputs in other assets are added before the fee is measured; the fee asset comes last, because
// its remainder depends on the fee.
UniValue ClaimFirstGeneration(CWallet& wallet, const CPubKey& signer, const std::vector<std::pair<COutPoint, PotEntry>>& entries, int h)
{
    const int maturity = CoinbaseMaturityAt(h + 1);
    std::vector<std::pair<COutPoint, PotEntry>> mature;
    int immature = 0;
    for (const auto& item : entries) {
        // A coinbase pot that is too young in the next block is only counted, for the error
        // message; other pots are ready at once.
        if (item.second.coinbase && h + 1 - item.second.height < maturity) {
            ++immature;
        } else {
            mature.push_back(item);
        }
    }
    const std::string pool = PubKeyHex(signer);
    if (mature.empty()) {
        throw MakeRPCError(-4, "pool " + pool + " has " + std::to_string(immature) + " pot output(s), all still inside coinbase maturity (" +
                                   std::to_string(maturity) + " blocks); claim once they mature");
    }
    std::vector<PotClaimEntry> claim_entries;
    for (const auto& [outpoint, entry] : mature) claim_entries.push_back({entry.height, entry.amount, entry.asset});
    const RewardPotMap shares = ComputePotShares(signer, claim_entries);

    CMutableTransaction claim;
    claim.nVersion = 2;
    claim.nLockTime = static_cast<uint32_t>(h);
    for (const auto& [outpoint, entry] : mature) claim.vin.emplace_back(outpoint, CScript(), 0xFFFFFFFD);
    std::map<CAsset, CAmount> distributed, repotted;
    uint64_t delegators_paid = 0;
    for (const auto& [key, assets] : shares.m_owed) {
        for (const auto& [asset, share] : assets) {
            // A share under the minimum is not counted as distributed, so it falls into the
            // remainder and returns to the pot.
            if (share < MIN_SHARE) continue;
            claim.vout.push_back(ExplicitOut(CAsset(asset), share, DelegatorPayoutScript(key)));
            distributed[CAsset(asset)] += share;
            ++delegators_paid;
        }
    }
    if (distributed.empty()) {
        throw MakeRPCError(-4, "pool " + pool + " has accrued " + std::to_string(mature.size()) +
                                   " pot output(s), but no delegator's share clears the minimum payout yet; claim again once more has accrued");
    }
    std::map<CAsset, CAmount> caps;
    for (const auto& [asset, amount] : distributed) caps[asset] = amount / ALLOWANCE_DIVISOR;
    const std::optional<CAsset> fee_asset = ChooseFeeAsset(caps);
    if (!fee_asset) throw MakeRPCError(-4, "none of the assets this claim pays out is one this node accepts for fees");
    const CAmount cap = caps[*fee_asset];
    const CScript pot_script = MakePotScript(signer);
    for (const auto& [asset_id, total] : shares.m_pot_totals) {
        const CAsset asset(asset_id);
        // The remainder in the fee asset is left for later, when fee and margin are known.
        if (asset == *fee_asset) continue;
        const auto it = distributed.find(asset);
        const CAmount rest = total - (it == distributed.end() ? 0 : it->second);
        if (rest > 0) {
            claim.vout.push_back(ExplicitOut(asset, rest, pot_script));
            repotted[asset] += rest;
        }
    }
    CAmount fee = FeeInAsset(FeeFor(wallet, claim, POT_FEE_MARGIN_VBYTES), *fee_asset);
    if (cap < fee) {
        throw MakeRPCError(-4, "the pot is not yet worth claiming: the network fee (" + FormatMoney(fee) + ") would exceed 1/" +
                                   std::to_string(ALLOWANCE_DIVISOR) + " of what the delegators would receive (" + FormatMoney(cap) +
                                   "). Claim again once more has accrued.");
    }
    CTxDestination dest;
    bilingual_str error;
    if (!wallet.GetNewDestination(wallet.m_default_address_type, "", dest, error)) throw MakeRPCError(-12, error.untranslated);
    const CScript margin_script = GetScriptForDestination(dest);
    const auto total_it = shares.m_pot_totals.find(uint256(*fee_asset));
    const CAmount fee_total = total_it == shares.m_pot_totals.end() ? 0 : total_it->second;
    // A pot whose shares divide it exactly can leave less than the cap
    // undistributed: the claimer's margin gives way, only the fee is owed.
    const CAmount margin_dust = GetDustThreshold(ExplicitOut(*fee_asset, 1, margin_script), wallet.chain().relayDustFee());
    // The margin is bounded by the cap and by what is undistributed. With 1000000 in the pot and
    // 980000 paid out, the cap is 9898; a fee of 300 leaves a margin of 9598 and a fresh pot of
    // 10102.
    CAmount margin = std::min(cap, fee_total - distributed[*fee_asset]) - fee;
    if (margin < margin_dust) margin = 0;
    // Computed after small or negative margins were set to 0, so a dropped margin flows into the
    // pot. It turns negative when the undistributed part does not cover the fee, and the claim is
    // refused below.
    CAmount fresh = fee_total - distributed[*fee_asset] - fee - margin;
    // A fresh pot below the dust threshold would not relay: the margin gives
    // it what it lacks (all of itself when too little of it would be left).
    const CAmount pot_dust = GetDustThreshold(ExplicitOut(*fee_asset, 1, pot_script), wallet.chain().relayDustFee());
    // With fresh at 100, a pot threshold of 300 and a margin of 400, 200 units move over and fresh
    // is 300. If the remaining 200 is under a margin threshold of 250 it moves too, giving a pot
    // of 500 and no margin.
    if (fresh > 0 && fresh < pot_dust && margin > 0) {
        const CAmount shift = std::min(margin, pot_dust - fresh);
        margin -= shift;
        fresh += shift;
        if (margin > 0 && margin < margin_dust) {
            fresh += margin;
            margin = 0;
        }
    }
    if (fresh < 0) throw MakeRPCError(-4, "the pot cannot cover its own claim fee yet; claim again once more has accrued");
    if (margin > 0) claim.vout.push_back(ExplicitOut(*fee_asset, margin, margin_script));
    if (fresh > 0) {
        claim.vout.push_back(ExplicitOut(*fee_asset, fresh, pot_script));
        repotted[*fee_asset] += fresh;
    }
    claim.vout.push_back(ExplicitOut(*fee_asset, fee, CScript()));
    std::vector<Coin> spent;
    // Walks mature in the same order as the inputs were added, and the script is the same for all
    // of them since first-generation pots carry no round record.
    for (const auto& [outpoint, entry] : mature) spent.emplace_back(ExplicitOut(CAsset(entry.asset), entry.amount, pot_script), entry.height, false);
    std::string txid;
    SendClaim(wallet, claim, spent, h + 1, txid);

    std::map<CAsset, CAmount> paid_to_you;
    // Built after the broadcast and for the report only. It applies the same minimum as the
    // outputs did, so it lists what was really paid to this wallet's keys.
    for (const CPubKey& key : ListLiveStakerKeys(wallet)) {
        const auto it = shares.m_owed.find(key);
        if (it == shares.m_owed.end()) continue;
        for (const auto& [asset, share] : it->second) {
            if (share >= MIN_SHARE) paid_to_you[CAsset(asset)] += share;
        }
    }
    UniValue out(UniValue::VOBJ);
    out.pushKV("txid", txid);
    out.pushKV("pot_outputs", static_cast<uint64_t>(mature.size()));
    out.pushKV("paid_to_you", AssetAmounts(paid_to_you));
    out.pushKV("distributed", AssetAmounts(distributed));
    out.pushKV("repotted", AssetAmounts(repotted));
    out.pushKV("fee", AmountToJson(fee));
    out.pushKV("margin", AmountToJson(margin));
    out.pushKV("delegators_paid", delegators_paid);
    return out;
}

} // namespace

// The command settles the pool, then the generation, then the controller. Pots made before the
// records-v2 height go first: while one exists the call takes that path and ignores both the
// rounds and the controller argument, so a pool with both kinds needs more than one call.
RPCHelpMan claimpoolrewards()
{
    return RPCHelpMan{
        "claimpoolrewards",
        "\nKORVANE split payouts: sweep a pool's POT and pay every delegator its exact share, in one\n"
        "transaction. Anyone may do this for any pool -- the distribution is fully determined by the\n"
        "chain, so there is nothing to trust the claimer with, and nobody's payout depends on the\n"
        "operator staying interested. The network fee comes out of the pot, capped (with any claimer's\n"
        "margin) at 1/99 of what the delegators receive; whatever margin the fee does not use is paid to\n"
        "this wallet, which is the incentive to be the one who claims.\n\n"
        "Each delegator is paid only from pot outputs created after its delegation (and its stake) existed, so joining a pool just before a claim earns exactly nothing from it. Shares below the\n"
        "minimum payout roll into a fresh pot and accumulate for the next claim.\n\n"
        "From the records-v2 height (second generation) a pool's pots of one epoch become a ROUND, shared\n"
        "among everyone who stood behind the pool when the epoch began, in buckets of about 32 delegators.\n"
        "A claim pays one bucket of each round: by default the bucket of this wallet's delegated key, so\n"
        "any delegator can collect its own share with a small transaction, however large the pool.\n",
        {
            {"signer", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "The pool to claim for (hex). Defaults to the pool this wallet's stake is delegated to."},
            {"controller", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Second-generation rounds (from the records-v2 height): pay the bucket of this delegator (hex) in every round of the pool. Defaults to this wallet's delegated key for the pool, else the unpaid bucket owed the most in each round."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the claim transaction id"},
                      {RPCResult::Type::NUM, "pot_outputs", true, "first generation: pot outputs swept"},
                      {RPCResult::Type::NUM, "rounds", true, "second generation: rounds a bucket of which this claim paid"},
                      {RPCResult::Type::OBJ_USER_KEYS, "paid_to_you", "paid to this wallet's own staker keys (or to the controller named), keyed by asset id",
                       {{RPCResult::Type::AMOUNT, "asset", "amount"}}},
                      {RPCResult::Type::OBJ_USER_KEYS, "distributed", "paid to delegators, keyed by asset id", {{RPCResult::Type::AMOUNT, "asset", "amount"}}},
                      {RPCResult::Type::OBJ_USER_KEYS, "repotted", "rolled into the fresh pot (sub-minimum shares and remainders), keyed by asset id",
                       {{RPCResult::Type::AMOUNT, "asset", "amount"}}},
                      {RPCResult::Type::AMOUNT, "fee", "the network fee, paid out of the pot"},
                      {RPCResult::Type::AMOUNT, "margin", "the claimer's cut, paid to this wallet"},
                      {RPCResult::Type::NUM, "delegators_paid", "how many delegators received a payout"},
                  }},
        RPCExampleText{FormatCliExample("claimpoolrewards", "") + FormatCliExample("claimpoolrewards", "\"02bb...\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            // Held until the claim has been sent, as the functions that build it expect.
            std::lock_guard lock(wallet.m_wallet_mutex);
            StakeRegistry& registry = GetStakeRegistry();
            CPubKey signer;
            if (!request.m_params[0].isNull()) {
                signer = CPubKey(ParseHexValue(request.m_params[0], "signer"));
                if (!signer.IsFullyValid()) throw MakeRPCError(-5, "Invalid signer public key");
            } else {
                // Takes the first live staker key whose stake is signed for by another key. Keys
                // that sign for themselves are not delegated and do not name a pool.
                for (const CPubKey& key : ListLiveStakerKeys(wallet)) {
                    const CPubKey effective = registry.GetEffectiveSigner(key);
                    if (effective != key) {
                        signer = effective;
                        break;
                    }
                }
                // A key that was never assigned is not valid, so this test also covers a wallet
                // without any delegation.
                if (!signer.IsFullyValid()) throw MakeRPCError(-8, "this wallet's stake is not delegated to a pool; pass the pool's signer key explicitly");
            }
            const std::map<COutPoint, PotEntry> pots = registry.GetPots(signer);
            const int h = wallet.GetLastBlockHeight();
            CHECK_NONFATAL(h >= 0);
            std::vector<std::pair<COutPoint, PotEntry>> first_generation;
            for (const auto& [outpoint, entry] : pots) {
                if (!entry.round && !IsRecordsV2Active(static_cast<uint32_t>(entry.height))) first_generation.emplace_back(outpoint, entry);
            }
            if (!first_generation.empty()) return ClaimFirstGeneration(wallet, signer, first_generation, h);
            const std::string no_pot = "pool " + PubKeyHex(signer) +
                                       " has no pot to claim: either it is not a split pool, or everything accrued has already been distributed";
            if (pots.empty()) throw MakeRPCError(-4, no_pot);
            // The height that counts is that of the next block: with activation at 2000 a tip of
            // 1999 is enough. A setting below 1 leaves rounds switched off.
            if (g_pos_records_v2_height >= 1 && h + 1 >= g_pos_records_v2_height) {
                std::optional<CPubKey> controller =
                    ReadOptionalKeyArg(request.m_params[1], "controller", "Invalid controller public key");
                if (!controller) {
                    for (const CPubKey& key : ListLiveStakerKeys(wallet)) {
                        // Unlike the search for a default pool, a key that signs for itself
                        // matches here when it is the pool's own key. Without any match the
                        // controller stays empty and the plan picks the bucket owed the most.
                        if (registry.GetEffectiveSigner(key) == signer) {
                            controller = key;
                            break;
                        }
                    }
                }
                return ClaimPoolRounds(wallet, signer, controller, pots, h + 1);
            }
            throw MakeRPCError(-4, no_pot);
        },
    };
}

} // namespace wallet
