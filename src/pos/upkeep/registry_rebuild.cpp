/*
 * Recreates the stake registry's chain state from the unspent coins. RebuildStakeRegistry passes
 * each coin of the database to RebuiltMaps::AddCoin, which tries every record parser on it and
 * files the matches by key. Genesis stakes are added afterwards if the walk could not have met
 * them, and the finished maps replace the registry's in one call. The filing rules here have to
 * agree with those in stake_upkeep.cpp, which changes the same registry block by block.
 */
#include <pos/upkeep/registry_rebuild.h>

#include <chainparams_globals.h>
#include <coins.h>
#include <consensus/params.h>
#include <pos/params.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/block.h>

namespace {

/** The eight chain-derived maps under construction. */
struct RebuiltMaps {
    StakeRegistry::StakeMap stake;
    StakeRegistry::BlsMap bls;
    // Per staker key, the number of staking outputs found that carry a BLS registration.
    StakeRegistry::BlsRefMap bls_refs;
    StakeRegistry::DelegationMap delegation;
    StakeRegistry::PolicyMap payout_policies;
    // Stake amounts by staker key and then by creation height; outputs of one key at one height
    // are summed.
    StakeRegistry::HistoryMap stake_history;
    StakeRegistry::HeightMap delegation_height;
    StakeRegistry::PotMap pots;

    void AddStaking(const CTxOut& out, int height)
    {
        const std::optional<StakingOutput> staking = ParseStakingOutput(out);
        if (!staking) return;
        const uint64_t amount = static_cast<uint64_t>(staking->amount);
        int64_t& total = stake[staking->staker_key];
        // Added as unsigned because signed overflow is undefined behaviour; operator[] starts a
        // new key at zero.
        total = static_cast<int64_t>(static_cast<uint64_t>(total) + amount);
        int64_t& created = stake_history[staking->staker_key][height];
        created = static_cast<int64_t>(static_cast<uint64_t>(created) + amount);
        if (const auto registration = ParseStakingBlsRegistration(out.scriptPubKey)) {
            bls[staking->staker_key] = registration->bls_pubkey;
            ++bls_refs[staking->staker_key];
        }
    }

    void AddCoin(const COutPoint& outpoint, const Coin& coin)
    {
        const int height = static_cast<int>(coin.nHeight);
        const CTxOut& out = coin.out;
        AddStaking(out, height);
        if (const auto record = ParseDelegationScript(out.scriptPubKey)) {
            delegation[record->controller_key] = record->signer_key;
            delegation_height[record->controller_key] = height;
        }
        if (const auto payout = ParsePayoutScript(out.scriptPubKey)) {
            // With g_split_payout_height at 500, a mode 3 record created at 499 is left out and
            // one at 500 is kept; a setting below 1 turns the gate off. PassesSplitGate applies
            // the same rule to live blocks.
            const bool early_split = payout->policy.mode == 3 && g_split_payout_height >= 1 && height < g_split_payout_height;
            if (!early_split) payout_policies[payout->signer_key][payout->policy.activation_height] = payout->policy;
        }
        if (const auto pot = ParsePotOutput(out)) {
            pots[pot->pool_key][outpoint] = PotEntry{pot->amount, pot->asset, height, static_cast<bool>(coin.fCoinBase), std::nullopt};
        }
        // The coin's own creation height decides whether round outputs are recognised, not the
        // current tip.
        if (IsRecordsV2Active(static_cast<uint32_t>(height))) {
            if (const auto round = ParseRoundOutput(out)) {
                pots[round->record.pool_key][outpoint] = PotEntry{round->amount, round->asset, height, false, round->record.data};
            }
        }
    }
};

} // namespace

bool RebuildStakeRegistry(const CCoinsView& coins_db, const CBlock& genesis, const Consensus::Params& params)
{
    const std::unique_ptr<CCoinsViewCursor> cursor = coins_db.Cursor();
    if (!cursor) return false;
    RebuiltMaps maps;
    for (; cursor->Valid(); cursor->Next()) {
        COutPoint outpoint;
        Coin coin;
        // Leaving here discards the local maps, so the registry has not been touched.
        if (!cursor->GetKey(outpoint) || !cursor->GetValue(coin)) return false;
        maps.AddCoin(outpoint, coin);
    }
    // Genesis outputs the coin database cannot hold: the chain does not
    // connect them, or no block has been written to it yet.
    if (!params.connect_genesis_outputs || coins_db.GetBestBlock().IsNull()) {
        // Skipped when the walk has already counted these outputs, since adding them again would
        // double the genesis stake.
        for (const auto& tx : genesis.vtx) {
            for (const CTxOut& out : tx->vout) maps.AddStaking(out, 0);
        }
    }
    GetStakeRegistry().ReplaceChainState(std::move(maps.stake), std::move(maps.bls), std::move(maps.bls_refs), std::move(maps.delegation),
                                         std::move(maps.payout_policies), std::move(maps.stake_history),
                                         std::move(maps.delegation_height), std::move(maps.pots));
    return true;
}
