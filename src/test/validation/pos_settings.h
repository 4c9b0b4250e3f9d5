// Proof-of-stake pieces of the validation tests: deterministic keys (the
// program's curve contexts come from its global environment), explicit
// outputs, and a guard that restores every proof-of-stake setting a test
// changes and empties the stake registry.
#ifndef KORVANE_TEST_VALIDATION_POS_SETTINGS_H
#define KORVANE_TEST_VALIDATION_POS_SETTINGS_H

#include <test/util/pos_settings_snapshot.h>
#include <test/util/seed_keys.h>

#include <chainparams_globals.h>
#include <consensus/amount.h>
#include <key.h>
#include <pos/policy_asset.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <uint256.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace validation_pos {

inline CPubKey KeyOf(uint32_t seed, bool compressed = true) { return SeedKey(seed, compressed); }
inline CAsset PolicyAsset() { return SeedPolicyAsset(); }
inline CTxOut ExplicitOut(const CScript& script, CAmount amount, const CAsset& asset = PolicyAsset())
{
    return SeedExplicitOut(script, amount, asset);
}

/** Sets the values the tests assume and restores the old ones on exit. */
class PosSettingsGuard : public PosSettingsSnapshot
{
public:
    PosSettingsGuard()
    {
        g_pos_hardening_height = 1;
        g_pos_records_v2_height = 0;
        g_split_payout_height = 0;
        g_pos_payout_notice = 2880;
        g_pos_unbonding = 10;
        g_pos_slot_interval = 30;
        g_pos_public_committee = true;
        g_con_pos = true;
        // The confidential layout: issuances and fee outputs exist.
        g_con_quillonmode = true;
        g_policy_asset = PolicyAsset();
        GetStakeRegistry().Clear();
    }
};

} // namespace validation_pos

#endif // KORVANE_TEST_VALIDATION_POS_SETTINGS_H
