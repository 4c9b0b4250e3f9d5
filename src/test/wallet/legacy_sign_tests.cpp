// The legacy manager's ownership answers over script wrappings, its
// solvability answer, partially signed transactions with bad inputs, and
// any script or decoded container given to the ownership and fill paths of
// both managers.
#include <test/wallet/legacy_fixture.h>

#include <chainparams.h>
#include <key_io.h>
#include <psbt.h>
#include <script/descriptor.h>
#include <streams.h>
#include <test/primitives/robustness.h>
#include <wallet/descriptor_spkm.h>

#include <gtest/gtest.h>

using namespace wallet;
using wallet_test::LegacyFixture;

namespace {

// Key form matters under segwit: version 0 witness scripts take compressed keys, so a p2pk of an
// uncompressed key inside p2wsh is refused although its private key is held.
CKey NewKey(bool compressed = true)
{
    CKey key;
    key.MakeNewKey(compressed);
    return key;
}

CScript P2SH(const CScript& inner) { return GetScriptForDestination(ScriptHash(inner)); }
CScript P2WSH(const CScript& inner) { return GetScriptForDestination(WitnessV0ScriptHash(inner)); }
CScript P2PKH(const CPubKey& k) { return GetScriptForDestination(PKHash(k)); }
CScript P2WPKH(const CPubKey& k) { return GetScriptForDestination(WitnessV0KeyHash(PKHash(k))); }

} // namespace

// A P2SH or P2WSH output carries just a hash, so the setup stores the inner scripts with
// AddCScript before IsMine is asked; without that the manager could not look inside the wrapping.
TEST_F(LegacyFixture, OwnershipOverWrappings)
{
    const CKey held = NewKey();
    const CKey held2 = NewKey();
    const CKey held_unc = NewKey(false);
    const CKey other = NewKey();
    for (const CKey* k : {&held, &held2, &held_unc}) ASSERT_TRUE(m_spkm->AddKeyPubKey(*k, k->GetPubKey()));

    // One signature would spend a 1-of-2 script, yet ownership asks for every key in it: held with
    // other gives ISMINE_NO, held with held2 gives ISMINE_SPENDABLE.
    const CScript multi_one = GetScriptForMultisig(1, {held.GetPubKey(), other.GetPubKey()});
    const CScript multi_both = GetScriptForMultisig(1, {held.GetPubKey(), held2.GetPubKey()});
    const CScript p2pk_unc = GetScriptForRawPubKey(held_unc.GetPubKey());
    const CScript inner_p2sh = P2SH(P2PKH(held.GetPubKey()));
    // Because inner_p2sh is stored, the refusal of the "p2sh of p2sh" row comes from the nesting
    // and not from a redeem script the manager cannot find.
    for (const CScript& s : {multi_one, multi_both, p2pk_unc, inner_p2sh, P2WPKH(held.GetPubKey()), P2PKH(held.GetPubKey())}) {
        ASSERT_TRUE(m_spkm->AddCScript(s));
    }
    const CScript p2wsh_unc = P2WSH(p2pk_unc);
    ASSERT_TRUE(m_spkm->AddCScript(p2wsh_unc));
    // Not stored with AddCScript. Both keys are held, but a multisig standing directly in an
    // output is not mine until it is watched, and then it is watch-only.
    const CScript bare_multi = GetScriptForMultisig(2, {held.GetPubKey(), held2.GetPubKey()});

    struct Case {
        const char* name;
        CScript script;
        OwnershipClass expected;
    };
    const std::vector<Case> cases = {
        {"p2pkh held", P2PKH(held.GetPubKey()), ISMINE_SPENDABLE},
        {"p2pkh other", P2PKH(other.GetPubKey()), ISMINE_NO},
        {"p2pk held", GetScriptForRawPubKey(held.GetPubKey()), ISMINE_SPENDABLE},
        {"p2wpkh held (learned)", P2WPKH(held.GetPubKey()), ISMINE_SPENDABLE},
        {"p2sh-p2wpkh held", P2SH(P2WPKH(held.GetPubKey())), ISMINE_SPENDABLE},
        {"p2sh of p2sh", P2SH(inner_p2sh), ISMINE_NO},
        {"p2wsh of uncompressed p2pk", p2wsh_unc, ISMINE_NO},
        {"p2sh 1-of-2, one key", P2SH(multi_one), ISMINE_NO},
        {"p2sh 1-of-2, both keys", P2SH(multi_both), ISMINE_SPENDABLE},
        {"bare multisig, all keys", bare_multi, ISMINE_NO},
        {"op_true", CScript() << OP_TRUE, Params().AnyoneCanSpendAreMine() ? ISMINE_SPENDABLE : ISMINE_NO},
        {"op_return", CScript() << OP_RETURN << std::vector<unsigned char>(4, 1), ISMINE_NO},
    };
    for (const Case& c : cases) EXPECT_EQ(m_spkm->IsMine(c.script), c.expected) << c.name;

    // Watching: a bare multisig becomes watch-only; a spendable script stays
    // spendable; an invalid one stays not mine.
    ASSERT_TRUE(m_spkm->AddWatchOnly(bare_multi));
    // AddWatchOnly returns true even where the ownership answer stays as it was, so its result
    // does not say that a script is now watched; IsMine has to be asked.
    ASSERT_TRUE(m_spkm->AddWatchOnly(P2PKH(held.GetPubKey())));
    ASSERT_TRUE(m_spkm->AddWatchOnly(P2SH(inner_p2sh)));
    EXPECT_EQ(m_spkm->IsMine(bare_multi), ISMINE_WATCH_ONLY);
    EXPECT_EQ(m_spkm->IsMine(P2PKH(held.GetPubKey())), ISMINE_SPENDABLE);
    EXPECT_EQ(m_spkm->IsMine(P2SH(inner_p2sh)), ISMINE_NO);

    // Solvable without keys: a known redeem script.
    const CScript foreign = GetScriptForMultisig(1, {other.GetPubKey(), NewKey().GetPubKey()});
    // Neither key of foreign is held. The redeem script itself lists the public keys, and that is
    // enough for CanProvide, which asks about solvability and not about ownership.
    ASSERT_TRUE(m_spkm->AddCScript(foreign));
    SignatureData sigdata;
    EXPECT_TRUE(m_spkm->CanProvide(P2SH(foreign), sigdata));
    SignatureData none;
    // The public key of other stands inside two stored multisig scripts, but a P2PKH output names
    // it by hash and those scripts do not make it known under that hash.
    EXPECT_FALSE(m_spkm->CanProvide(P2PKH(other.GetPubKey()), none));

    // The signing view never gives a private key.
    LegacySigningProvider view(*m_spkm);
    CKey out;
    // m_spkm does hold this key, so the refusal is the view's own. Code that must sign has to go
    // through the manager.
    EXPECT_FALSE(view.HaveKey(held.GetPubKey().GetID()));
    EXPECT_FALSE(view.GetKey(held.GetPubKey().GetID(), out));
    CPubKey pub;
    EXPECT_TRUE(view.GetPubKey(held.GetPubKey().GetID(), pub));

    // Message signing.
    std::string sig;
    EXPECT_EQ(m_spkm->SignMessage("hello", PKHash(held.GetPubKey()), sig), SigningOutcome::SIGNING_OK);
    EXPECT_FALSE(sig.empty());
    EXPECT_EQ(m_spkm->SignMessage("hello", PKHash(other.GetPubKey()), sig), SigningOutcome::SIGNING_NO_PRIVATE_KEY);
}

TEST_F(LegacyFixture, FillPsbtStopsAtBadInputs)
{
    const CKey key = NewKey();
    ASSERT_TRUE(m_spkm->AddKeyPubKey(key, key.GetPubKey()));
    CMutableTransaction prev;
    prev.vin.emplace_back(COutPoint(uint256::ONE, 0));
    // Both outputs pay the same held key, so either input could be signed and the hash type alone
    // sets them apart.
    prev.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(50'000), P2WPKH(key.GetPubKey()));
    prev.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(50'000), P2WPKH(key.GetPubKey()));
    const CTransaction prev_tx(prev);
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(prev_tx.GetHash(), 0));
    spend.vin.emplace_back(COutPoint(prev_tx.GetHash(), 1));
    spend.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(90'000), P2PKH(NewKey().GetPubKey()));

    // The second input asks for another hash type: the first is signed, the
    // answer is the mismatch.
    PartiallySignedTx psbt(spend, 0);
    psbt.inputs[0].witness_utxo = prev.vout[0];
    psbt.inputs[1].witness_utxo = prev.vout[1];
    psbt.inputs[1].sighash_type = SIGHASH_NONE;
    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbt);
    // Inputs are handled in order and nothing is rolled back on an error: input 0 is already final
    // when input 1 asks for SIGHASH_NONE against the caller's SIGHASH_ALL. A caller that gets an
    // error may hold a changed container.
    EXPECT_EQ(m_spkm->FillPSBT(psbt, txdata, SIGHASH_ALL, true), TransactionError::SIGHASH_DIFFERS);
    EXPECT_TRUE(psbt.inputs[0].IsFinal());
    EXPECT_FALSE(psbt.inputs[1].IsFinal());

    // A full previous transaction that has no output at the spent index.
    CMutableTransaction past = spend;
    // prev_tx has outputs 0 and 1, so index 7 is out of range while the hash still matches the
    // transaction attached below. The index has to be checked before the output is read.
    past.vin[0].prevout.n = 7;
    PartiallySignedTx bad(past, 0);
    bad.inputs[0].non_witness_utxo = MakeTransactionRef(prev_tx);
    EXPECT_EQ(m_spkm->FillPSBT(bad, PrecomputePsbtSighashData(bad), SIGHASH_ALL, true), TransactionError::INPUTS_MISSING);

    // No spent output at all: skipped, not counted.
    PartiallySignedTx bare(spend, 0);
    // Starts at -1 so that the 0 expected below proves the call wrote the count.
    int n = -1;
    EXPECT_EQ(m_spkm->FillPSBT(bare, PrecomputePsbtSighashData(bare), SIGHASH_ALL, false, false, &n), TransactionError::OK);
    EXPECT_EQ(n, 0);
}

TEST_F(LegacyFixture, AnyScriptOrContainerGetsAnAnswer)
{
    SetupHD();
    CTxDestination dest;
    bilingual_str error;
    ASSERT_TRUE(m_spkm->GetNewDestination(OutputType::P2SH_SEGWIT, dest, error));
    const CScript mine = GetScriptForDestination(dest);

    // Both managers share m_storage, so the descriptor flag is set after the legacy manager has
    // made its keys and handed out its address.
    m_storage->SetFlags(WALLET_FLAG_DESCRIPTORS);
    DescriptorScriptPubKeyMan desc(*m_storage);
    CExtendedKey master;
    const std::vector<std::byte> seed(32, std::byte{3});
    master.SetSeed(seed);
    ASSERT_TRUE(desc.SetupDescriptorGeneration(master, OutputType::BECH32, false));

    // Scripts: nested wrappers, long and truncated pushes, random bytes.
    robustness::ExerciseWith(std::vector<unsigned char>(mine.begin(), mine.end()), [&](const std::vector<unsigned char>& bytes) {
        const CScript s(bytes.begin(), bytes.end());
        // Each manager gets its own SignatureData, so what one call records cannot influence the
        // other.
        SignatureData a, b;
        (void)m_spkm->IsMine(s);
        (void)m_spkm->CanProvide(s, a);
        (void)m_spkm->MarkUnusedAddresses(s);
        (void)desc.IsMine(s);
        (void)desc.CanProvide(s, b);
        (void)desc.MarkUnusedAddresses(s);
    });
    CScript huge;
    for (int i = 0; i < 10'000; ++i) huge << OP_0;
    EXPECT_EQ(m_spkm->IsMine(huge), ISMINE_NO);
    EXPECT_TRUE(m_spkm->MarkUnusedAddresses(huge).empty());

    // Containers: a valid one, then its variants through the decoder.
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(uint256::ONE, 3));
    spend.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(1000), mine);
    PartiallySignedTx psbt(spend, 0);
    // The spent output pays the legacy manager's own address, so variants close to the sample can
    // get past the ownership test and into signing.
    psbt.inputs[0].witness_utxo = CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(2000), mine);
    CDataStream ss(SER_NETWORK, 70016);
    ss << psbt;
    const std::vector<unsigned char> sample(reinterpret_cast<const unsigned char*>(ss.data()),
                                            reinterpret_cast<const unsigned char*>(ss.data()) + ss.size());
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        PartiallySignedTx decoded;
        std::string err;
        // A refusal by the decoder is a valid answer; the managers are given only what decodes.
        if (!PsbtFromBytes(decoded, bytes, err)) return;
        const PrecomputedSighashData txdata = PrecomputePsbtSighashData(decoded);
        for (bool sign : {false, true}) {
            // FillPSBT writes into its container, so each call starts from a fresh copy. txdata
            // depends on decoded alone and can serve all four calls.
            PartiallySignedTx a = decoded, b = decoded;
            (void)m_spkm->FillPSBT(a, txdata, SIGHASH_ALL, sign, true);
            (void)desc.FillPSBT(b, txdata, SIGHASH_ALL, sign, true);
        }
    });
}
