// The process-wide proof-of-stake settings a test may change, saved when a
// snapshot is made and all put back when it goes, after the stake registry
// is emptied. The tests' guards derive from it and set only the values
// their own tests assume, so every guard restores the same full set.
#ifndef KORVANE_TEST_UTIL_POS_SETTINGS_SNAPSHOT_H
#define KORVANE_TEST_UTIL_POS_SETTINGS_SNAPSHOT_H

#include <chainparams_globals.h>
#include <consensus/amount.h>
#include <pos/policy_asset.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>

#include <cstdint>

class PosSettingsSnapshot
{
    const int committee = g_pos_committee_size;
    const int64_t min_stake = g_pos_min_stake;
    const int64_t slot = g_pos_slot_interval;
    const int unbonding = g_pos_unbonding;
    const int notice = g_pos_payout_notice;
    const int hardening = g_pos_hardening_height;
    const int records_v2 = g_pos_records_v2_height;
    const int split = g_split_payout_height;
    const bool public_committee = g_pos_public_committee;
    const bool pos = g_con_pos;
    const bool quillon = g_con_quillonmode;
    const CAsset policy = g_policy_asset;
    const CAmount max_money = MAX_MONEY;

public:
    PosSettingsSnapshot() = default;
    ~PosSettingsSnapshot()
    {
        GetStakeRegistry().Clear();
        g_pos_committee_size = committee;
        g_pos_min_stake = min_stake;
        g_pos_slot_interval = slot;
        g_pos_unbonding = unbonding;
        g_pos_payout_notice = notice;
        g_pos_hardening_height = hardening;
        g_pos_records_v2_height = records_v2;
        g_split_payout_height = split;
        g_pos_public_committee = public_committee;
        g_con_pos = pos;
        g_con_quillonmode = quillon;
        g_policy_asset = policy;
        MAX_MONEY = max_money;
    }
    PosSettingsSnapshot(const PosSettingsSnapshot&) = delete;
    PosSettingsSnapshot& operator=(const PosSettingsSnapshot&) = delete;
};

#endif // KORVANE_TEST_UTIL_POS_SETTINGS_SNAPSHOT_H
