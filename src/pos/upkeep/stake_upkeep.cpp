/*
 * Turns the outputs a block creates and the coins it spends into stake registry changes, and
 * reverses them when the block is disconnected. Both functions parse the same outputs and coins,
 * the spent ones coming from the undo data. Apply handles stakes and pots for the whole block,
 * creations before spends, and then delegations and payout policies one transaction at a time.
 * Undo runs those steps backwards, with each addition matched by a removal that uses the same key,
 * amount and height. A record type added to one function therefore needs its mirror image in the
 * other.
 */
#include <pos/upkeep/stake_upkeep.h>

#include <chainparams_globals.h>
#include <logging.h>
#include <pos/params.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <undo.h>
#include <util/strencodings.h>

namespace {

/** A payout record counts unless it is a split-mode record below the split
 *  payout height. */
bool PassesSplitGate(const PayoutPolicy& policy, int height)
{
    // With g_split_payout_height at 500, mode 3 fails at height 499 and passes at 500; other modes
    // pass at any height. Callers give the height at which the record was created, so a record
    // that was never added is not removed later either.
    return !(policy.mode == 3 && g_split_payout_height >= 1 && height < g_split_payout_height);
}

bool IsCoinbaseTx(const CTransaction& tx)
{
    return tx.vin.size() == 1 && tx.vin[0].prevout.hash.IsNull() && tx.vin[0].prevout.n == COutPoint::NULL_INDEX;
}

std::string KeyHex(const CPubKey& key) { return ToHexString(std::span<const uint8_t>(key.begin(), key.size())); }

std::vector<unsigned char> BlsKeyOf(const CScript& script)
{
    std::optional<StakingBlsRegistration> bls = ParseStakingBlsRegistration(script);
    // No registration becomes an empty vector, which is how AddStake is told that the output
    // carries no BLS key.
    return bls ? std::move(bls->bls_pubkey) : std::vector<unsigned char>{};
}

/** The spent coins of transaction t (t >= 1), or none when the undo data
 *  does not reach it. */
const std::vector<Coin>* SpentCoins(const CBlockUndo& undo, size_t t)
{
    // The coinbase has no undo entry, so the list is shifted by one: transaction 1 reads
    // vtxundo[0]. Index 0 has to be caught first, because t - 1 would wrap around.
    if (t == 0 || t - 1 >= undo.vtxundo.size()) return nullptr;
    return &undo.vtxundo[t - 1].vprevout;
}

/** The outpoint the i-th spent coin of transaction t came from. */
COutPoint SpentOutpoint(const CTransaction& tx, size_t i)
{
    // Relies on the undo coins being in the order of the transaction's inputs. An index past the
    // inputs gives a null outpoint instead of an out-of-range read.
    return i < tx.vin.size() ? tx.vin[i].prevout : COutPoint();
}

// Both entry points use this same test, so a block that was not applied is not undone.
bool Applies(int height) { return g_con_pos && height > 0; }

} // namespace

// Stakes and pots go through two passes because a block can spend an output it created itself. The
// creation pass must come first: a removal that finds nothing is silent, so spending first would
// leave the later addition in the registry for good.
void PosApplyBlockStake(const CBlock& block, const CBlockUndo& undo, int height)
{
    if (!Applies(height)) return;
    StakeRegistry& registry = GetStakeRegistry();
    // Created outputs are judged at this block's height; spent coins further down are judged at
    // their own, so each output gets the same answer when it is added and when it is removed.
    const bool v2 = IsRecordsV2Active(static_cast<uint32_t>(height));

    // What the block creates.
    for (const auto& tx : block.vtx) {
        const uint256 txid = tx->GetHash();
        const bool coinbase = IsCoinbaseTx(*tx);
        for (size_t i = 0; i < tx->vout.size(); ++i) {
            const CTxOut& out = tx->vout[i];
            if (const auto stake = ParseStakingOutput(out)) {
                registry.AddStake(stake->staker_key, stake->amount, BlsKeyOf(out.scriptPubKey), height);
                LogPrintf("PoS: staking output adds %llu to %s\n", static_cast<unsigned long long>(stake->amount), KeyHex(stake->staker_key));
            }
            if (const auto pot = ParsePotOutput(out)) {
                // The outpoint identifies the pot, so two pots of one pool stay separate entries.
                // An ordinary pot passes no round data, while a round output passes its record's
                // data and false for the coinbase flag.
                registry.AddPot(pot->pool_key, COutPoint(txid, uint32_t(i)), pot->asset, pot->amount, height, coinbase, std::nullopt);
            }
            if (v2) {
                if (const auto round = ParseRoundOutput(out)) {
                    registry.AddPot(round->record.pool_key, COutPoint(txid, uint32_t(i)), round->asset, round->amount, height, false,
                                    round->record.data);
                }
            }
        }
    }

    // What the block spends.
    if (block.vtx.size() > 1) {
        for (size_t t = 1; t < block.vtx.size(); ++t) {
            const std::vector<Coin>* spent = SpentCoins(undo, t);
            if (!spent) continue;
            for (size_t i = 0; i < spent->size(); ++i) {
                const Coin& coin = (*spent)[i];
                const int coin_height = static_cast<int>(coin.nHeight);
                if (const auto stake = ParseStakingOutput(coin.out)) {
                    // The coin's creation height is passed, not the height of this block, because
                    // the amount was recorded under the height at which it was created.
                    registry.RemoveStake(stake->staker_key, stake->amount, coin_height,
                                         ParseStakingBlsRegistration(coin.out.scriptPubKey).has_value());
                    LogPrintf("PoS: staking output spend removes %llu from %s\n", static_cast<unsigned long long>(stake->amount),
                              KeyHex(stake->staker_key));
                }
                const COutPoint prevout = SpentOutpoint(*block.vtx[t], i);
                if (const auto pot = ParsePotOutput(coin.out)) registry.RemovePot(pot->pool_key, prevout);
                if (IsRecordsV2Active(static_cast<uint32_t>(coin_height))) {
                    if (const auto round = ParseRoundOutput(coin.out)) registry.RemovePot(round->record.pool_key, prevout);
                }
            }
        }
    }

    // Delegations and payout policies, transaction by transaction.
    for (size_t t = 0; t < block.vtx.size(); ++t) {
        // Within a transaction the spends come before the creations. A transaction that spends a
        // delegation record and creates the same one again must end with the delegation set; in
        // the opposite order the removal would wipe out the new entry. Going transaction by
        // transaction also lets a later one spend a record that an earlier one in the block
        // created.
        if (const std::vector<Coin>* spent = SpentCoins(undo, t)) {
            for (const Coin& coin : *spent) {
                const int coin_height = static_cast<int>(coin.nHeight);
                if (const auto delegation = ParseDelegationScript(coin.out.scriptPubKey)) {
                    registry.RemoveDelegation(delegation->controller_key, delegation->signer_key);
                }
                // Gated at the coin's height: a mode 3 record from before the split height was
                // never added, even if it is spent after that height.
                if (const auto payout = ParsePayoutScript(coin.out.scriptPubKey); payout && PassesSplitGate(payout->policy, coin_height)) {
                    registry.RemovePayoutPolicy(payout->signer_key, payout->policy);
                }
            }
        }
        for (const CTxOut& out : block.vtx[t]->vout) {
            if (const auto delegation = ParseDelegationScript(out.scriptPubKey)) {
                registry.SetDelegation(delegation->controller_key, delegation->signer_key, height);
                LogPrintf("PoS: %s delegates its stake weight to %s\n", KeyHex(delegation->controller_key), KeyHex(delegation->signer_key));
            }
            if (const auto payout = ParsePayoutScript(out.scriptPubKey); payout && PassesSplitGate(payout->policy, height)) {
                registry.AddPayoutPolicy(payout->signer_key, payout->policy);
                LogPrintf("PoS: %s announces a payout policy effective at height %d\n", KeyHex(payout->signer_key),
                          payout->policy.activation_height);
            }
        }
    }
}

// Needs the same block, undo data and height that were given to PosApplyBlockStake, and expects
// the registry to be in the state that call left. Delegations and policies are undone first
// because they were applied last.
void PosUndoBlockStake(const CBlock& block, const CBlockUndo& undo, int height)
{
    if (!Applies(height)) return;
    StakeRegistry& registry = GetStakeRegistry();

    // Delegations and payout policies, from the last transaction to the first.
    for (size_t t = block.vtx.size(); t-- > 0;) {
        // Inside a transaction the order is also turned round: created records are removed first,
        // then spent ones are put back. If a transaction replaced a delegation with an identical
        // one, restoring first would let the removal delete the restored entry.
        for (const CTxOut& out : block.vtx[t]->vout) {
            if (const auto delegation = ParseDelegationScript(out.scriptPubKey)) {
                registry.RemoveDelegation(delegation->controller_key, delegation->signer_key);
            }
            if (const auto payout = ParsePayoutScript(out.scriptPubKey); payout && PassesSplitGate(payout->policy, height)) {
                registry.RemovePayoutPolicy(payout->signer_key, payout->policy);
            }
        }
        if (const std::vector<Coin>* spent = SpentCoins(undo, t)) {
            for (const Coin& coin : *spent) {
                const int coin_height = static_cast<int>(coin.nHeight);
                if (const auto delegation = ParseDelegationScript(coin.out.scriptPubKey)) {
                    // The delegation gets back the height of the coin that carried it, not the
                    // height of the disconnected block.
                    registry.SetDelegation(delegation->controller_key, delegation->signer_key, coin_height);
                }
                if (const auto payout = ParsePayoutScript(coin.out.scriptPubKey); payout && PassesSplitGate(payout->policy, coin_height)) {
                    registry.AddPayoutPolicy(payout->signer_key, payout->policy);
                }
            }
        }
    }

    // Restore what the block spent.
    if (block.vtx.size() > 1) {
        // Restoring comes before the removal of created outputs. An output both created and spent
        // in this block is added back here and then taken out below; the other way round it would
        // stay behind.
        for (size_t t = 1; t < block.vtx.size(); ++t) {
            const std::vector<Coin>* spent = SpentCoins(undo, t);
            if (!spent) continue;
            for (size_t i = 0; i < spent->size(); ++i) {
                const Coin& coin = (*spent)[i];
                const int coin_height = static_cast<int>(coin.nHeight);
                const COutPoint prevout = SpentOutpoint(*block.vtx[t], i);
                if (const auto stake = ParseStakingOutput(coin.out)) {
                    registry.AddStake(stake->staker_key, stake->amount, BlsKeyOf(coin.out.scriptPubKey), coin_height);
                }
                if (const auto pot = ParsePotOutput(coin.out)) {
                    // The coinbase flag comes from the coin, as the transaction that created the
                    // pot may be in an earlier block.
                    registry.AddPot(pot->pool_key, prevout, pot->asset, pot->amount, coin_height, coin.fCoinBase, std::nullopt);
                }
                if (IsRecordsV2Active(static_cast<uint32_t>(coin_height))) {
                    if (const auto round = ParseRoundOutput(coin.out)) {
                        registry.AddPot(round->record.pool_key, prevout, round->asset, round->amount, coin_height, false, round->record.data);
                    }
                }
            }
        }
    }

    // Remove what the block created.
    const bool v2 = IsRecordsV2Active(static_cast<uint32_t>(height));
    for (const auto& tx : block.vtx) {
        const uint256 txid = tx->GetHash();
        for (size_t i = 0; i < tx->vout.size(); ++i) {
            const CTxOut& out = tx->vout[i];
            if (const auto stake = ParseStakingOutput(out)) {
                // Everything removed here was added at this block's height, so that height is used
                // for the history entry and, through v2, for recognising round outputs.
                registry.RemoveStake(stake->staker_key, stake->amount, height, ParseStakingBlsRegistration(out.scriptPubKey).has_value());
            }
            if (const auto pot = ParsePotOutput(out)) registry.RemovePot(pot->pool_key, COutPoint(txid, uint32_t(i)));
            if (v2) {
                if (const auto round = ParseRoundOutput(out)) registry.RemovePot(round->record.pool_key, COutPoint(txid, uint32_t(i)));
            }
        }
    }
}
