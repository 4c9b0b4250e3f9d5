// Shared pieces of the proof-of-stake tests: the curve contexts for the
// whole program, deterministic keys, a guard that restores every
// proof-of-stake setting a test changes, and policy-asset outputs.
#ifndef KORVANE_TEST_POS_POS_TEST_UTIL_H
#define KORVANE_TEST_POS_POS_TEST_UTIL_H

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
#include <script/script.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pos_test {

/** The test program's curve contexts, started once. */
inline void EnsureEcc()
{
    static const std::unique_ptr<ECCVerifyHandle> handle = [] {
        ECC_Start();
        return std::make_unique<ECCVerifyHandle>();
    }();
    (void)handle;
}

inline CPubKey TestKey(uint32_t seed, bool compressed = true)
{
    EnsureEcc();
    return SeedKey(seed, compressed);
}

inline CAsset TestPolicyAsset() { return SeedPolicyAsset(); }

inline CTxOut ExplicitOut(const CScript& script, CAmount amount, const CAsset& asset = TestPolicyAsset())
{
    return SeedExplicitOut(script, amount, asset);
}

/** Restores the proof-of-stake settings and empties the registry on exit;
 *  on entry sets the values the tests assume unless they say otherwise. */
class SettingsGuard : public PosSettingsSnapshot
{
public:
    SettingsGuard()
    {
        EnsureEcc();
        g_pos_committee_size = 3;
        g_pos_min_stake = 0;
        g_pos_slot_interval = 30;
        g_pos_unbonding = 10;
        g_pos_hardening_height = 1;
        g_pos_records_v2_height = 1;
        g_split_payout_height = 0;
        g_pos_public_committee = true;
        g_con_pos = true;
        g_policy_asset = TestPolicyAsset();
        GetStakeRegistry().Clear();
    }
};

/** A fixture that holds the guard. */
class PosTest : public ::testing::Test
{
protected:
    SettingsGuard m_settings;
};

inline std::string Hex(const CScript& script)
{
    return ToHexString(std::span<const uint8_t>(script.data(), script.size()));
}

/** uint256 whose little-endian 256-bit value is 2^bit. */
inline uint256 PowerOfTwo(unsigned bit)
{
    uint256 v;
    v.begin()[bit / 8] = static_cast<unsigned char>(1u << (bit % 8));
    return v;
}

} // namespace pos_test

#endif // KORVANE_TEST_POS_POS_TEST_UTIL_H
