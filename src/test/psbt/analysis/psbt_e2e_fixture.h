// A confidential regtest transaction described by a partially signed
// transaction, one input per script kind: P2PKH (with its whole previous
// transaction), P2SH-P2WPKH, P2WSH 2-of-3, taproot key path, taproot leaf
// (with a blinded issuance and its range proof), and a peg-in; a blinded
// output and the fee output. The scripts and key origins come from
// descriptors; signers get the private keys separately.
#ifndef KORVANE_TEST_PSBT_ANALYSIS_PSBT_E2E_FIXTURE_H
#define KORVANE_TEST_PSBT_ANALYSIS_PSBT_E2E_FIXTURE_H

#include <test/signing/signing_fixture.h>

#include <chainparams.h>
#include <pegin_witness.h>
#include <psbt.h>
#include <script/descriptor.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::string KeyHex(unsigned int i)
{
    const CPubKey pub = TestPubKey(i);
    return ToHexString(std::span<const unsigned char>(pub.begin(), pub.size()));
}
inline std::string XOnlyHex(unsigned int i) { return KeyHex(i).substr(2); }

/** A committed asset's form: 0x0a and 32 bytes. */
inline CBlindableAsset CommittedAsset(unsigned char seed)
{
    CBlindableAsset a;
    a.vchCommitment.assign(33, seed);
    a.vchCommitment[0] = 0x0a;
    return a;
}

/** The six peg-in items for a claim of the pegged asset. */
inline CWitnessStack TestPeginWitness(CAmount amount, const CScript& claim_script)
{
    CWitnessStack w;
    std::vector<unsigned char> value(8);
    for (size_t i = 0; i < 8; ++i) value[i] = static_cast<unsigned char>(uint64_t(amount) >> (8 * i));
    w.stack.push_back(value);
    const uint256& asset = Params().GetConsensus().pegged_asset.id;
    w.stack.emplace_back(asset.begin(), asset.end());
    w.stack.push_back(std::vector<unsigned char>(32, 0x77));
    w.stack.emplace_back(claim_script.begin(), claim_script.end());
    w.stack.push_back({0x01, 0x02});
    w.stack.push_back({0x03});
    return w;
}

class PsbtEndToEnd : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    FlatSigningProvider m_descriptors;
    std::vector<CScript> m_scripts;
    CScript m_change_script;
    std::vector<CTxOut> m_spent;
    CMutableTransaction m_prev_tx;

    enum Input { P2PKH, P2SH_P2WPKH, P2WSH_MULTI, TR_KEY, TR_LEAF, PEGIN, INPUT_COUNT };

    void SetUp() override
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
        const std::vector<std::string> texts{
            "pkh([d34db33f/44h/0h/0h]" + KeyHex(1) + ")",
            "sh(wpkh([d34db33f/49h/0h/0h]" + KeyHex(2) + "))",
            "wsh(multi(2," + KeyHex(3) + "," + KeyHex(4) + "," + KeyHex(5) + "))",
            "tr(" + XOnlyHex(6) + ")",
            "tr(" + XOnlyHex(7) + ",pk(" + XOnlyHex(8) + "))",
            "wpkh(" + KeyHex(9) + ")",
            "wpkh([d34db33f/84h/0h/0h]" + KeyHex(10) + ")",
        };
        for (const std::string& text : texts) {
            FlatSigningProvider parsed;
            std::string error;
            auto desc = ParseDescriptor(text, parsed, error);
            ASSERT_TRUE(desc) << text << ": " << error;
            std::vector<CScript> out;
            FlatSigningProvider expanded;
            ASSERT_TRUE(desc->Expand(0, parsed, out, expanded)) << text;
            ASSERT_EQ(out.size(), 1u);
            m_scripts.push_back(out[0]);
            m_descriptors = CombineSigningProviders(m_descriptors, expanded);
        }
        m_change_script = m_scripts.back();
        m_scripts.pop_back();

        // The P2PKH input's previous transaction travels whole.
        m_prev_tx.vin.emplace_back(COutPoint(uint256(0x99), 0));
        m_prev_tx.vout.push_back(Output(m_scripts[P2PKH], ExplicitValue(10000)));
        m_spent = {
            m_prev_tx.vout[0],
            Output(m_scripts[P2SH_P2WPKH], CommittedValue(0x21)),
            Output(m_scripts[P2WSH_MULTI], ExplicitValue(30000)),
            CTxOut(CommittedAsset(0x44), CommittedValue(0x22), m_scripts[TR_KEY]),
            Output(m_scripts[TR_LEAF], ExplicitValue(50000)),
            Output(m_scripts[PEGIN], ExplicitValue(70000)),
        };
        m_spent[PEGIN].nAsset.SetToAsset(Params().GetConsensus().pegged_asset);
    }

    /** The signer's keys joined to what the descriptors know. */
    FlatSigningProvider Signer(const std::vector<unsigned int>& keys) const
    {
        FlatSigningProvider p = m_descriptors;
        for (unsigned int k : keys) AddKey(p, TestKey(k));
        return p;
    }

    /** The creator's container, version 2: outpoints, a blinded issuance on
     *  the leaf input, the blinded output's proofs, and each input's spent
     *  output in the form its kind needs. */
    PartiallySignedTx Create() const
    {
        CMutableTransaction tx;
        tx.vin.emplace_back(COutPoint(m_prev_tx.GetHash(), 0), CScript(), 0xFFFFFFFD);
        for (uint8_t i = 1; i < INPUT_COUNT; ++i) tx.vin.emplace_back(COutPoint(uint256(i), i), CScript(), 0xFFFFFFFE);
        tx.vin[TR_LEAF].assetIssuance.nAmount = CommittedValue(0x33);
        tx.vin[TR_LEAF].assetIssuance.assetEntropy = uint256(0x55);
        tx.vout.emplace_back(CommittedAsset(0x66), CommittedValue(0x67), m_change_script);
        tx.vout.push_back(CTxOut(ExplicitAsset(), ExplicitValue(500), CScript()));
        tx.nLockTime = 0;

        PartiallySignedTx psbt(tx, 2);
        psbt.inputs[P2PKH].non_witness_utxo = MakeTransactionRef(m_prev_tx);
        for (size_t i = P2SH_P2WPKH; i <= TR_LEAF; ++i) psbt.inputs[i].witness_utxo = m_spent[i];
        psbt.inputs[TR_LEAF].m_issuance_value_rangeproof = {0xa1, 0xa2, 0xa3};
        PSBTInput& pegin = psbt.inputs[PEGIN];
        pegin.m_peg_in_value = 70000;
        pegin.m_peg_in_claim_script = m_scripts[PEGIN];
        pegin.m_peg_in_witness = TestPeginWitness(70000, m_scripts[PEGIN]);
        PSBTOutput& blinded = psbt.outputs[0];
        blinded.m_value_rangeproof = {0xb1, 0xb2};
        blinded.m_asset_surjection_proof = {0xc1};
        blinded.m_blinding_pubkey = TestPubKey(20);
        blinded.m_ecdh_pubkey = TestPubKey(21);
        blinded.m_blinder_index = 0;
        return psbt;
    }

    /** Input i of the finished transaction verifies against its spent output. */
    bool Verifies(const CMutableTransaction& tx, size_t i, ScriptError* serror = nullptr) const
    {
        return VerifyInput(tx, i, m_spent, serror, Params().GetConsensus().hashGenesisBlock);
    }
};

#endif // KORVANE_TEST_PSBT_ANALYSIS_PSBT_E2E_FIXTURE_H
