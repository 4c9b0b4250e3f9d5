// Size estimates by dummy signing: exact-weight padding, the size of one
// signed input, and the size of a whole transaction signed by a descriptor
// wallet (no chain), by a coin control's provider, or padded to its weights,
// with and without the discount of confidential outputs.
#include <chainparams.h>
#include <common/args.h>
#include <key.h>
#include <policy/policy.h>
#include <random.h>
#include <script/standard.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/coincontrol.h>
#include <wallet/spend_size.h>

#include <gtest/gtest.h>

#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

CMutableTransaction OneInput()
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(GetRandHash(), 1));
    tx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(1000), CScript() << OP_TRUE);
    return tx;
}

/** A pay-to-key-hash script of a new key, and a provider knowing its key. */
std::pair<CScript, FlatSigningProvider> KeyScript(bool witness)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    FlatSigningProvider provider;
    provider.pubkeys[pub.GetID()] = pub;
    const CScript script = witness ? GetScriptForDestination(WitnessV0KeyHash(PKHash(pub))) : GetScriptForDestination(PKHash(pub));
    return {script, provider};
}

} // namespace

TEST(SpendSize, PaddingHitsTheWeightExactly)
{
    struct Case {
        int64_t add;
        std::vector<size_t> items;
    };
    for (const Case& c : {Case{1, {0}}, Case{252, {251}}, Case{253, {83, 168}}, Case{262, {86, 174}}, Case{263, {260}},
                          Case{65536, {21842, 43688}}, Case{65546, {65541}}}) {
        CMutableTransaction tx = OneInput();
        tx.witness.vtxinwit.resize(1);
        const int64_t base = GetTransactionInputWeight(CTransaction(tx), 0);
        ASSERT_TRUE(PadInputWitnessToWeight(tx, 0, base + c.add)) << c.add;
        std::vector<size_t> sizes;
        for (const auto& item : tx.witness.vtxinwit[0].scriptWitness.stack) sizes.push_back(item.size());
        EXPECT_EQ(sizes, c.items) << c.add;
        EXPECT_EQ(GetTransactionInputWeight(CTransaction(tx), 0), base + c.add);
    }

    CMutableTransaction tx = OneInput();
    tx.witness.vtxinwit.resize(1);
    const int64_t base = GetTransactionInputWeight(CTransaction(tx), 0);
    EXPECT_TRUE(PadInputWitnessToWeight(tx, 0, base));
    EXPECT_TRUE(tx.witness.vtxinwit[0].scriptWitness.IsNull());
    EXPECT_FALSE(PadInputWitnessToWeight(tx, 0, base - 1));
    EXPECT_TRUE(tx.witness.vtxinwit[0].scriptWitness.IsNull());
}

// Every target weight from the input's own up to past the second length
// threshold is reached exactly, with zero-filled items.
TEST(SpendSize, PaddingRandomTargets)
{
    FastRandomContext rng;
    for (int i = 0; i < 400; ++i) {
        CMutableTransaction tx = OneInput();
        tx.vin[0].nSequence = static_cast<uint32_t>(rng.rand64());
        tx.witness.vtxinwit.resize(1);
        const int64_t base = GetTransactionInputWeight(CTransaction(tx), 0);
        const int64_t add = i < 300 ? static_cast<int64_t>(rng.randrange(1000)) : 65000 + static_cast<int64_t>(rng.randrange(1000));
        ASSERT_TRUE(PadInputWitnessToWeight(tx, 0, base + add)) << add;
        EXPECT_EQ(GetTransactionInputWeight(CTransaction(tx), 0), base + add);
        for (const auto& item : tx.witness.vtxinwit[0].scriptWitness.stack) {
            EXPECT_TRUE(std::all_of(item.begin(), item.end(), [](unsigned char b) { return b == 0; }));
        }
    }
}

TEST(SpendSize, SignedInputSizes)
{
    const auto [wpkh, wpkh_keys] = KeyScript(true);
    const auto [pkh, pkh_keys] = KeyScript(false);
    const CTxOut wpkh_out(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(1000), wpkh);
    const CTxOut pkh_out(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(1000), pkh);
    // 41 bytes of input, witness of a 71- or 72-byte signature and a key.
    EXPECT_EQ(EstimateSignedInputSize(wpkh_out, &wpkh_keys, false), 68);
    EXPECT_EQ(EstimateSignedInputSize(wpkh_out, &wpkh_keys, true), 68);
    // The signature in the script sig: the maximum one costs a byte.
    EXPECT_EQ(EstimateSignedInputSize(pkh_out, &pkh_keys, false), 148);
    EXPECT_EQ(EstimateSignedInputSize(pkh_out, &pkh_keys, true), 149);
    EXPECT_EQ(EstimateSignedInputSize(wpkh_out, nullptr, false), -1);
    const FlatSigningProvider nothing;
    EXPECT_EQ(EstimateSignedInputSize(wpkh_out, &nothing, false), -1);
}

class SpendSizeWallet : public ::testing::Test
{
protected:
    TempDir m_dir{"korvane_spendsize"};
    std::shared_ptr<CWallet> m_wallet;
    CAsset m_pegged;

    void SetUp() override
    {
        m_wallet = MakeDescriptorWallet(nullptr, m_dir.path());
        ASSERT_TRUE(m_wallet);
        m_pegged = Params().GetConsensus().pegged_asset;
    }

    CTxOut Out(const CScript& script, CAmount value = 5000) const { return CTxOut(CBlindableAsset(m_pegged), CBlindableValue(value), script); }
};

TEST_F(SpendSizeWallet, WalletProviderCoinControlAndWeights)
{
    const CScript mine = NewScript(*m_wallet);
    const auto [foreign, foreign_keys] = KeyScript(true);
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(GetRandHash(), 0));
    tx.vin.emplace_back(COutPoint(GetRandHash(), 1));
    tx.vout.push_back(Out(CScript() << OP_TRUE, 1000));
    const std::vector<CTxOut> spent{Out(mine), Out(foreign)};

    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_EQ(EstimateSignedInputSize(Out(mine), *m_wallet, false), 68);
    // The foreign input: the wallet cannot sign it, nor can a bare coin control.
    const SignedTxSize unsigned_size = EstimateSignedTxSize(CTransaction(tx), *m_wallet, spent, nullptr);
    EXPECT_EQ(unsigned_size.vsize, -1);
    EXPECT_EQ(unsigned_size.weight, -1);
    CCoinControl control;
    EXPECT_EQ(EstimateSignedTxSize(CTransaction(tx), *m_wallet, spent, &control).vsize, -1);

    // With the coin control's provider both inputs sign.
    control.m_external_provider = foreign_keys;
    const SignedTxSize with_provider = EstimateSignedTxSize(CTransaction(tx), *m_wallet, spent, &control);
    ASSERT_GT(with_provider.vsize, 0);
    EXPECT_EQ(with_provider.vsize, (with_provider.weight + 3) / 4);

    // A caller-given weight replaces signing the foreign input.
    CMutableTransaction probe(tx);
    probe.witness.vtxinwit.resize(2);
    const int64_t bare = GetTransactionInputWeight(CTransaction(probe), 1);
    CCoinControl weighted;
    weighted.m_input_weights[tx.vin[1].prevout] = bare + 500;
    const SignedTxSize padded = EstimateSignedTxSize(CTransaction(tx), *m_wallet, spent, &weighted);
    ASSERT_GT(padded.weight, 0);
    CMutableTransaction signed_tx(tx);
    ASSERT_TRUE(SignWithDummySignatures(*m_wallet, signed_tx, spent, &weighted));
    EXPECT_EQ(GetTransactionInputWeight(CTransaction(signed_tx), 1), bare + 500);
    EXPECT_EQ(padded.weight, GetTransactionWeight(CTransaction(signed_tx)));
    // A weight below the input's own fails the whole estimate.
    weighted.m_input_weights[tx.vin[1].prevout] = bare - 1;
    EXPECT_EQ(EstimateSignedTxSize(CTransaction(tx), *m_wallet, spent, &weighted).weight, -1);

    // Without spent outputs: inputs from outside the wallet need the coin
    // control's external outputs.
    EXPECT_EQ(EstimateSignedTxSize(CTransaction(tx), *m_wallet, nullptr).vsize, -1);
    control.m_external_outputs[tx.vin[1].prevout] = spent[1];
    EXPECT_EQ(EstimateSignedTxSize(CTransaction(tx), *m_wallet, &control).vsize, -1); // input 0 is in neither
    control.m_external_outputs[tx.vin[0].prevout] = spent[0];
    const SignedTxSize external = EstimateSignedTxSize(CTransaction(tx), *m_wallet, &control);
    // External outputs are sized with maximum signatures: never smaller.
    EXPECT_GE(external.weight, with_provider.weight);
}

TEST_F(SpendSizeWallet, DiscountedSizeOfABlindedOutput)
{
    // One output blinded as a sender makes it: 33-byte value commitment
    // (0x08), 33-byte nonce (0x02), 67-byte surjection and 2,000-byte range
    // proofs. The discount is (68 + 2003 - 2) + 96 + 128 = 2,293 units.
    CMutableTransaction tx;
    CTxOut out = Out(CScript() << OP_TRUE);
    out.nValue.vchCommitment.assign(33, 0x08);
    out.nNonce.vchCommitment.assign(33, 0x02);
    tx.vout.push_back(out);
    tx.witness.vtxoutwit.resize(1);
    tx.witness.vtxoutwit[0].vchSurjectionproof.assign(67, 0xaa);
    tx.witness.vtxoutwit[0].vchRangeproof.assign(2000, 0xbb);

    // Confidential outputs need a chain in Quillon mode (a custom chain).
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    auto measure = [&](bool discount) {
        g_args.ForceSetArg("-creatediscountct", discount ? "1" : "0");
        SelectParams("spendsizechain");
        const bool discounting = Params().GetCreateDiscountCT();
        const int64_t weight = GetTransactionWeight(CTransaction(tx));
        const SignedTxSize size = EstimateSignedTxSize(CTransaction(tx), *m_wallet, {}, nullptr);
        g_args.ForceSetArg("-creatediscountct", "0");
        SelectParams("regtest");
        EXPECT_EQ(discounting, discount);
        return std::make_pair(weight, size);
    };
    const auto [weight, plain] = measure(false);
    EXPECT_EQ(plain.weight, weight);
    EXPECT_EQ(plain.vsize, (weight + 3) / 4);
    const auto [same_weight, discounted] = measure(true);
    EXPECT_EQ(same_weight, weight);
    EXPECT_EQ(discounted.weight, weight);
    EXPECT_EQ(discounted.vsize, (weight - 2293 + 3) / 4);
}
