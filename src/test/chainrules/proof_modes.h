// Test helper: a fixture that sets the chain's block-proof mode flags and
// committee settings for one test and puts everything back afterwards,
// reselecting regtest (building or selecting a chain writes these values).
#ifndef KORVANE_TEST_CHAINRULES_PROOF_MODES_H
#define KORVANE_TEST_CHAINRULES_PROOF_MODES_H

#include <chainparams.h>
#include <chainparams_globals.h>
#include <key.h>
#include <primitives/chainmode.h>
#include <pubkey.h>
#include <script/script.h>

#include <gtest/gtest.h>

#include <vector>

struct ProofMode {
    bool signed_blocks{true};
    bool pos{false};
    bool vrf{false};
    bool agg_committee{false};
    bool bls{false};
    bool public_committee{false};
    int committee_size{1};
};

class ProofModeTest : public ::testing::Test
{
    const bool m_signed_blocks = g_signed_blocks;
    const bool m_pos = g_con_pos;
    const bool m_quillon = g_con_quillonmode;
    const bool m_vrf = g_pos_vrf;
    const bool m_agg = g_pos_agg_committee;
    const bool m_bls = g_pos_bls;
    const bool m_public = g_pos_public_committee;
    const int m_size = g_pos_committee_size;

protected:
    static void Use(const ProofMode& mode)
    {
        g_signed_blocks = mode.signed_blocks;
        g_con_pos = mode.pos;
        g_pos_vrf = mode.vrf;
        g_pos_agg_committee = mode.agg_committee;
        g_pos_bls = mode.bls;
        g_pos_public_committee = mode.public_committee;
        g_pos_committee_size = mode.committee_size;
    }

    void TearDown() override
    {
        g_signed_blocks = m_signed_blocks;
        g_con_pos = m_pos;
        g_con_quillonmode = m_quillon;
        g_pos_vrf = m_vrf;
        g_pos_agg_committee = m_agg;
        g_pos_bls = m_bls;
        g_pos_public_committee = m_public;
        g_pos_committee_size = m_size;
        SelectParams("regtest");
    }

    static CKey NewKey()
    {
        CKey key;
        key.MakeNewKey(true);
        return key;
    }

    /** DER signature of hash (no sighash byte). */
    static std::vector<unsigned char> Sign(const CKey& key, const uint256& hash)
    {
        std::vector<unsigned char> sig;
        EXPECT_TRUE(key.Sign(hash, sig));
        return sig;
    }
};

#endif // KORVANE_TEST_CHAINRULES_PROOF_MODES_H
