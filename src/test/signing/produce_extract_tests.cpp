// Signature production and extraction: what the record learns when keys or
// scripts are missing, wrapping rules, partial multisig signing and merging,
// reading signatures back from inputs, and random scripts and witnesses.
#include <test/signing/signing_fixture.h>

#include <random.h>

#include <gtest/gtest.h>

namespace {

// Drives script signing from single steps up to whole transactions, and the way back from a signed
// input to a signature record. A provider supplies keys and scripts, a creator makes signatures
// for one input, and SignatureData carries what is known, made or missing between calls. Partial
// results can be extracted from separate transactions, merged, completed without keys and applied
// to an input. The later tests feed the same calls random data, prefilled records and taproot
// leaves. Keys come from the fixture by index, so equal indices mean equal keys throughout.
CScript Ms2of3() { return GetScriptForMultisig(2, {TestPubKey(0), TestPubKey(1), TestPubKey(2)}); }

} // namespace

TEST(ProduceScriptSignature, RecordsWhatIsMissing)
{
    const CMutableTransaction tx = SpendingTransaction(1);
    const MutableTransactionSignatureCreator creator(tx, 0, ExplicitValue(10), SIGHASH_ALL);

    // Public key known, private key not.
    FlatSigningProvider pub_only;
    // Filling the map directly leaves the private key out, which AddKey would have supplied.
    pub_only.pubkeys[TestPubKey(0).GetID()] = TestPubKey(0);
    SignatureData a;
    EXPECT_FALSE(ProduceScriptSignature(pub_only, creator, GetScriptForDestination(PKHash(TestPubKey(0))), a));
    // The public key was found, so the failure is recorded one stage later, as a missing signature
    // under the key's hash.
    EXPECT_EQ(a.missing_sigs, std::vector<CKeyHash>{TestPubKey(0).GetID()});
    EXPECT_TRUE(a.script_sig.empty());

    // Neither key.
    SignatureData b;
    EXPECT_FALSE(ProduceScriptSignature(g_empty_signing_provider, creator, GetScriptForDestination(PKHash(TestPubKey(1))), b));
    // With a key hash output the public key has to be looked up first. That lookup fails, so the
    // hash goes into missing_pubkeys.
    EXPECT_EQ(b.missing_pubkeys, std::vector<CKeyHash>{TestPubKey(1).GetID()});

    // Unknown redeem and witness scripts.
    SignatureData c;
    const CScript ms = Ms2of3();
    EXPECT_FALSE(ProduceScriptSignature(g_empty_signing_provider, creator, GetScriptForDestination(ScriptHash(ms)), c));
    // The two script kinds are reported by different hashes: the 160-bit script id for a redeem
    // script, the 256-bit witness program for a witness script.
    EXPECT_EQ(c.missing_redeem_script, static_cast<Blob160>(CScriptID(ms)));
    EXPECT_TRUE(c.script_sig.empty());
    SignatureData d;
    const WitnessV0ScriptHash wsh(ms);
    EXPECT_FALSE(ProduceScriptSignature(g_empty_signing_provider, creator, GetScriptForDestination(wsh), d));
    EXPECT_EQ(d.missing_witness_script, static_cast<const uint256&>(wsh));

    // An unsolved taproot output is still a witness spend, with no script signature.
    SignatureData e;
    EXPECT_FALSE(ProduceScriptSignature(g_empty_signing_provider, creator, GetScriptForDestination(WitnessV1Taproot(TestXOnly(3))), e));
    EXPECT_TRUE(e.is_witness);
    EXPECT_TRUE(e.script_sig.empty());

    // A complete record is returned as it is.
    SignatureData done;
    done.complete = true;
    // An OP_RETURN output cannot be solved, so success here can come from nothing but the early
    // return on a complete record.
    EXPECT_TRUE(ProduceScriptSignature(g_empty_signing_provider, creator, CScript() << OP_RETURN, done));
    EXPECT_TRUE(done.script_sig.empty());
}

TEST(ProduceScriptSignature, WrappingRules)
{
    FlatSigningProvider p;
    AddKey(p, TestKey(0));
    const CMutableTransaction tx = SpendingTransaction(1);
    const MutableTransactionSignatureCreator creator(tx, 0, ExplicitValue(10), SIGHASH_ALL);

    // A script hash around a version-0 key hash: witness (sig, key), one push.
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(TestPubKey(0).GetID()));
    // The signer sees just the hash in the output, so the inner script has to be in the provider
    // under its id.
    p.scripts[CScriptID(p2wpkh)] = p2wpkh;
    SignatureData a;
    ASSERT_TRUE(ProduceScriptSignature(p, creator, GetScriptForDestination(ScriptHash(p2wpkh)), a));
    EXPECT_TRUE(a.is_witness);
    EXPECT_EQ(a.script_witness.stack.size(), 2u);
    // The script signature holds one push of the whole 22-byte inner script; the signature and key
    // are in the witness.
    EXPECT_EQ(a.script_sig, CScript() << std::vector<unsigned char>(p2wpkh.begin(), p2wpkh.end()));

    // A witness script that is itself a wrapper never completes.
    for (const CScript& inner : {p2wpkh, GetScriptForDestination(ScriptHash(p2wpkh)), GetScriptForDestination(WitnessV0ScriptHash(p2wpkh))}) {
        // Each candidate is registered in a copy of the provider, so the failure comes from the
        // nesting rule and not from an unknown script.
        FlatSigningProvider q = p;
        q.scripts[CScriptID(inner)] = inner;
        SignatureData s;
        EXPECT_FALSE(ProduceScriptSignature(q, creator, GetScriptForDestination(WitnessV0ScriptHash(inner)), s));
    }
}

TEST(ProduceScriptSignature, MultisigCollectsEverySignatureItCanMake)
{
    const CMutableTransaction tx = SpendingTransaction(1);
    const MutableTransactionSignatureCreator creator(tx, 0, ExplicitValue(10), SIGHASH_ALL);
    const CScript ms = Ms2of3();

    FlatSigningProvider only_key1;
    AddKey(only_key1, TestKey(1));
    std::vector<std::vector<unsigned char>> stack;
    TxoutType kind;
    SignatureData a;
    // One key of a 2-of-3 gives a failed step that still fills the stack to its final size: an
    // empty leading item, one signature and one empty item as padding, 1 + 2 = 3.
    EXPECT_FALSE(SignScriptStep(only_key1, creator, ms, stack, kind, SigVersion::BASE, a));
    EXPECT_EQ(kind, TxoutType::MULTISIG);
    ASSERT_EQ(stack.size(), 3u);
    // OP_CHECKMULTISIG takes one item more than the signatures it needs, so the stack starts with
    // an empty one.
    EXPECT_TRUE(stack[0].empty());
    EXPECT_FALSE(stack[1].empty());
    EXPECT_TRUE(stack[2].empty());
    // Missing signers are listed in the order of the keys in the script.
    EXPECT_EQ(a.missing_sigs, (std::vector<CKeyHash>{TestPubKey(0).GetID(), TestPubKey(2).GetID()}));

    FlatSigningProvider all;
    for (unsigned int i = 0; i < 3; ++i) AddKey(all, TestKey(i));
    SignatureData b;
    // The stack still holds the first step's three items. The size of 3 afterwards shows that a
    // step replaces the contents and does not append.
    EXPECT_TRUE(SignScriptStep(all, creator, ms, stack, kind, SigVersion::BASE, b));
    EXPECT_EQ(stack.size(), 3u);
    // All three signatures are recorded for later merging, although just two go on the stack.
    EXPECT_EQ(b.signatures.size(), 3u);
    // The stack follows the script's key order: empty, key 0, key 1. Key 2's signature stays in
    // the record.
    EXPECT_EQ(stack[2], b.signatures.at(TestPubKey(1).GetID()).second);
}

TEST(ProduceScriptSignature, CanSolveDependsOnPublicDataOnly)
{
    // A bare multisig script contains its public keys, so even the empty provider solves it. A key
    // hash output does not and needs the provider to know the key.
    EXPECT_TRUE(CanSolveScript(g_empty_signing_provider, Ms2of3()));
    EXPECT_FALSE(CanSolveScript(g_empty_signing_provider, GetScriptForDestination(PKHash(TestPubKey(0)))));
    FlatSigningProvider pub_only;
    pub_only.pubkeys[TestPubKey(0).GetID()] = TestPubKey(0);
    EXPECT_TRUE(CanSolveScript(pub_only, GetScriptForDestination(PKHash(TestPubKey(0)))));
    // Every taproot output counts as solvable (the placeholder signs the key path).
    EXPECT_TRUE(CanSolveScript(g_empty_signing_provider, GetScriptForDestination(WitnessV1Taproot(TestXOnly(4)))));

    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(TestPubKey(0).GetID()));
    pub_only.scripts[CScriptID(p2wpkh)] = p2wpkh;
    EXPECT_TRUE(IsWitnessOutputScript(g_empty_signing_provider, p2wpkh));
    // A script hash does not show what it wraps. With the redeem script known it is recognized as
    // a witness output; without it, the answer below is false.
    EXPECT_TRUE(IsWitnessOutputScript(pub_only, GetScriptForDestination(ScriptHash(p2wpkh))));
    EXPECT_FALSE(IsWitnessOutputScript(g_empty_signing_provider, GetScriptForDestination(ScriptHash(p2wpkh))));
}

TEST(SignatureExtraction, PartialSignaturesAreReadBackAndMerged)
{
    const CScript ms = Ms2of3();
    const CScript wsh = GetScriptForDestination(WitnessV0ScriptHash(ms));
    const std::vector<CTxOut> spent{Output(wsh, CommittedValue(0x33))};
    const CMutableTransaction unsigned_tx = SpendingTransaction(1);

    // Signs a fresh copy of the unsigned transaction with one key, so neither result contains the
    // other's signature. One signature of the two required leaves the input incomplete, hence the
    // expected failure, but the partial witness is kept in the returned transaction.
    auto sign_with = [&](unsigned int key) {
        FlatSigningProvider p;
        AddKey(p, TestKey(key));
        // Witness scripts are found in the same map as redeem scripts, under the script id.
        p.scripts[CScriptID(ms)] = ms;
        CMutableTransaction tx = unsigned_tx;
        std::map<int, bilingual_str> errors;
        EXPECT_FALSE(SignTransactionInputs(tx, p, CoinsFor(tx, spent), SIGHASH_ALL, kTestGenesis, errors));
        return tx;
    };
    const CMutableTransaction with2 = sign_with(2);
    const CMutableTransaction with0 = sign_with(0);

    SignatureData from2 = SignatureDataFromTransaction(with2, 0, spent[0]);
    EXPECT_FALSE(from2.complete);
    // The output holds just a hash of the script; extraction recovers the script itself from the
    // input's witness.
    EXPECT_EQ(from2.witness_script, ms);
    ASSERT_EQ(from2.signatures.size(), 1u);
    // A multisig witness does not say who signed. The lone signature must be matched to key 2 for
    // merging to work, since the record is keyed by key hash.
    EXPECT_EQ(from2.signatures.begin()->first, TestPubKey(2).GetID());

    SignatureData from0 = SignatureDataFromTransaction(with0, 0, spent[0]);
    // One signature from each side makes two, which meets the 2-of-3 threshold.
    from0.Merge(from2);
    EXPECT_EQ(from0.signatures.size(), 2u);

    // The merged record completes with no key at all.
    CMutableTransaction tx = unsigned_tx;
    // The amount is part of the witness signature hash, so the creator has to use the value of the
    // output that the partial signatures were made for.
    const MutableTransactionSignatureCreator creator(tx, 0, spent[0].nValue, SIGHASH_ALL);
    // The record supplies both the witness script and the signatures, so the empty provider is
    // enough. Merging alone does not build the final witness; this call does.
    ASSERT_TRUE(ProduceScriptSignature(g_empty_signing_provider, creator, wsh, from0));
    ApplySignatureDataToInput(tx, 0, from0);
    EXPECT_TRUE(VerifyInput(tx, 0, spent));

    // A verifying input reads back complete.
    const SignatureData done = SignatureDataFromTransaction(tx, 0, spent[0]);
    EXPECT_TRUE(done.complete);
    EXPECT_EQ(done.signatures.size(), 2u);

    // Merging: a complete record stays; a complete other replaces everything.
    SignatureData incomplete;
    // The origin of an unrelated key serves as a marker: it shows whether merging mixed the two
    // records or kept one of them whole.
    incomplete.origin_pubkeys[TestPubKey(9).GetID()] = {TestPubKey(9), KeyOrigin{}};
    SignatureData complete_copy = done;
    complete_copy.Merge(incomplete);
    EXPECT_TRUE(complete_copy.origin_pubkeys.empty());
    incomplete.Merge(done);
    EXPECT_TRUE(incomplete.complete);
    EXPECT_TRUE(incomplete.origin_pubkeys.empty());
}

TEST(SignatureExtraction, EdgeForms)
{
    // A script-hash input ending in an empty push gives no redeem script.
    CMutableTransaction tx = SpendingTransaction(2);
    // OP_0 pushes an empty item, which is then the last item, where the redeem script would be
    // expected.
    tx.vin[0].scriptSig = CScript() << OP_0;
    const CTxOut p2sh = Output(GetScriptForDestination(ScriptHash(Ms2of3())), ExplicitValue(1));
    EXPECT_TRUE(SignatureDataFromTransaction(tx, 0, p2sh).redeem_script.empty());
    // A witness script hash with no witness gives no witness script.
    const CTxOut p2wsh = Output(GetScriptForDestination(WitnessV0ScriptHash(Ms2of3())), ExplicitValue(1));
    EXPECT_TRUE(SignatureDataFromTransaction(tx, 0, p2wsh).witness_script.empty());

    // Application creates one witness entry per input.
    ASSERT_TRUE(tx.witness.vtxinwit.empty());
    SignatureData data;
    data.script_sig = CScript() << OP_1;
    data.script_witness.stack = {{0x01}};
    // Input 1 is filled while the witness list is still empty. The list has to grow to match both
    // inputs, leaving a null entry for input 0, because entries are paired with inputs by
    // position.
    ApplySignatureDataToInput(tx, 1, data);
    ASSERT_EQ(tx.witness.vtxinwit.size(), 2u);
    EXPECT_TRUE(tx.witness.vtxinwit[0].scriptWitness.IsNull());
    EXPECT_EQ(tx.witness.vtxinwit[1].scriptWitness.stack, data.script_witness.stack);
    EXPECT_EQ(tx.vin[1].scriptSig, data.script_sig);
}

TEST(SigningRobustness, RandomScriptsAndWitnessesFailCleanly)
{
    // A fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    FastRandomContext rng(uint256(std::vector<unsigned char>(32, 0x19)));
    FlatSigningProvider provider;
    for (unsigned int i = 0; i < 3; ++i) AddKey(provider, TestKey(i));
    const CScript ms = Ms2of3();
    provider.scripts[CScriptID(ms)] = ms;
    // Starting from well-formed outputs of several kinds lets mutated scripts get past the first
    // type check and reach deeper code than pure noise would.
    const std::vector<CScript> seeds{
        GetScriptForRawPubKey(TestPubKey(0)), GetScriptForDestination(PKHash(TestPubKey(1))), ms,
        GetScriptForDestination(ScriptHash(ms)), GetScriptForDestination(WitnessV0KeyHash(TestPubKey(2).GetID())),
        GetScriptForDestination(WitnessV0ScriptHash(ms)), GetScriptForDestination(WitnessV1Taproot(TestXOnly(0))),
    };
    auto random_bytes = [&](size_t max) {
        // The upper bound of randrange is exclusive, so max + 1 allows lengths from 0 to max.
        std::vector<unsigned char> v(rng.randrange(max + 1));
        for (auto& b : v) b = static_cast<unsigned char>(rng.randbits(8));
        return v;
    };
    auto mutate = [&](const CScript& s) {
        std::vector<unsigned char> v(s.begin(), s.end());
        // About half of the scripts are plain random bytes; the rest are a seed with one to three
        // edits.
        if ((rng.randbits(1) == 1) || v.empty()) return random_bytes(60);
        const int edits = 1 + rng.randrange(3);
        // The emptiness test is needed because truncation can leave nothing, and the next edit
        // would then ask for a random index below zero elements.
        for (int e = 0; e < edits && !v.empty(); ++e) {
            switch (rng.randrange(3)) {
            case 0: v[rng.randrange(v.size())] = static_cast<unsigned char>(rng.randbits(8)); break;
            // Truncation leaves between 0 and size - 1 bytes, so it removes at least one.
            case 1: v.resize(rng.randrange(v.size())); break;
            // The extra 1 lets the new byte go after the last one as well.
            default: v.insert(v.begin() + rng.randrange(v.size() + 1), static_cast<unsigned char>(rng.randbits(8)));
            }
        }
        return v;
    };

    for (int iter = 0; iter < 1500; ++iter) {
        const size_t n = 1 + rng.randrange(3);
        CMutableTransaction tx = SpendingTransaction(n, 1 + rng.randrange(2));
        std::vector<CTxOut> spent;
        // The witness list gets between 0 and n entries, so some inputs have no entry, a form that
        // the calls below must accept.
        tx.witness.vtxinwit.resize(rng.randrange(n + 1));
        for (size_t i = 0; i < n; ++i) {
            const std::vector<unsigned char> script = mutate(seeds[rng.randrange(seeds.size())]);
            spent.push_back(Output(CScript(std::span<const unsigned char>(script)), (rng.randbits(1) == 1) ? ExplicitValue(7) : CommittedValue(3)));
            const auto sig_bytes = random_bytes(40);
            tx.vin[i].scriptSig = CScript(std::span<const unsigned char>(sig_bytes));
            if (i < tx.witness.vtxinwit.size()) {
                for (size_t k = rng.randrange(4); k > 0; --k) tx.witness.vtxinwit[i].scriptWitness.stack.push_back(random_bytes(80));
                // About one input in eight that has a witness entry becomes a peg-in, with 0 to 6
                // random peg-in items.
                if (rng.randrange(8) == 0) {
                    tx.vin[i].m_is_pegin = true;
                    for (size_t k = rng.randrange(7); k > 0; --k) tx.witness.vtxinwit[i].m_pegin_witness.stack.push_back(random_bytes(40));
                }
            }
        }
        // Results are discarded: random input may be solved or not, and the check is that these
        // calls return without throwing or crashing.
        for (size_t i = 0; i < n; ++i) {
            (void)SignatureDataFromTransaction(tx, static_cast<uint32_t>(i), spent[i]);
            (void)CanSolveScript(provider, spent[i].scriptPubKey);
        }
        std::map<int, bilingual_str> errors;
        try {
            // The hash type is any value from 0 to 255, defined or not. An exception other than
            // the stream failure caught below escapes and fails the test.
            SignTransactionInputs(tx, provider, CoinsFor(tx, spent), static_cast<int>(rng.randbits(8)), kTestGenesis, errors);
        } catch (const std::ios_base::failure&) {
            // A peg-in amount item shorter than 8 bytes: a read failure by contract.
        }
    }
}

TEST(SignScriptStep, UsesWhatTheRecordAlreadyKnows)
{
    const CMutableTransaction tx = SpendingTransaction(1);
    const MutableTransactionSignatureCreator creator(tx, 0, ExplicitValue(10), SIGHASH_ALL);
    std::vector<std::vector<unsigned char>> stack;
    TxoutType kind;

    // A public key known only from the record's origins.
    FlatSigningProvider keys_only;
    // The key map is filled directly, so the provider can give the private key but not the public
    // key that a key hash output has to reveal.
    keys_only.keys[TestPubKey(0).GetID()] = TestKey(0);
    SignatureData with_origin;
    with_origin.origin_pubkeys[TestPubKey(0).GetID()] = {TestPubKey(0), KeyOrigin{}};
    // The record's origin entry supplies the missing public key, giving the usual pair of
    // signature and key.
    EXPECT_TRUE(SignScriptStep(keys_only, creator, GetScriptForDestination(PKHash(TestPubKey(0))), stack, kind, SigVersion::BASE, with_origin));
    EXPECT_EQ(stack.size(), 2u);

    // A script hash naming the record's witness script.
    SignatureData with_script;
    with_script.witness_script = Ms2of3();
    // One step solves one layer: for a script hash it yields the script itself and signs nothing,
    // so the empty provider is enough.
    EXPECT_TRUE(SignScriptStep(g_empty_signing_provider, creator, GetScriptForDestination(ScriptHash(Ms2of3())), stack, kind,
                               SigVersion::BASE, with_script));
    EXPECT_EQ(kind, TxoutType::SCRIPTHASH);
    const CScript ms = Ms2of3();
    EXPECT_EQ(stack[0], std::vector<unsigned char>(ms.begin(), ms.end()));

    // A recorded key-path signature is used without asking the creator.
    SignatureData with_key_sig;
    // These filler bytes come back unchanged, which shows that the step reuses a recorded
    // signature without verifying it.
    with_key_sig.taproot_key_sig.assign(64, 0x11);
    EXPECT_TRUE(SignScriptStep(g_empty_signing_provider, creator, GetScriptForDestination(WitnessV1Taproot(TestXOnly(1))), stack, kind,
                               SigVersion::BASE, with_key_sig));
    EXPECT_EQ(stack, (std::vector<std::vector<unsigned char>>{with_key_sig.taproot_key_sig}));

    // The placeholder creator solves any taproot output by the key path.
    SignatureData placeholder;
    EXPECT_TRUE(SignScriptStep(g_empty_signing_provider, g_dummy_creator, GetScriptForDestination(WitnessV1Taproot(TestXOnly(2))), stack,
                               kind, SigVersion::BASE, placeholder));
    // The placeholder signature has the 64-byte length of a Schnorr signature with the default
    // hash type.
    EXPECT_EQ(stack[0], std::vector<unsigned char>(64, 0));
}

TEST(SignScriptStep, TaprootLeavesOnlyOfTheTapscriptVersion)
{
    // Two single-key leaves; one is of version 0xc0 and must not be used.
    const CSchnorrPubKey x1 = TestXOnly(1), x2 = TestXOnly(2);
    CScript leaf1, leaf2;
    leaf1 << std::vector<unsigned char>(x1.begin(), x1.end()) << OP_CHECKSIG;
    leaf2 << std::vector<unsigned char>(x2.begin(), x2.end()) << OP_CHECKSIG;
    TaprootSpendData spend;
    spend.internal_key = TestXOnly(9);
    // A control block of 33 bytes has no Merkle path: one leading byte and a 32-byte internal key.
    // These bytes do not commit to the output below, so the step passes them on without checking
    // them.
    const std::vector<unsigned char> control(33, 0xc4);
    spend.scripts[{leaf1, 0xc0}].insert(control);
    spend.scripts[{leaf2, 0xc4}].insert(control);
    SignatureData data;
    // The leaves reach the step through the record; the provider is given no spend data.
    data.taproot_spend_data = spend;
    std::vector<std::vector<unsigned char>> stack;
    TxoutType kind;
    const CScript output = GetScriptForDestination(WitnessV1Taproot(TestXOnly(8)));
    // The placeholder would sign the key path: record leaf signatures with a
    // creator that refuses the key path by lacking keys.
    FlatSigningProvider p;
    // Secrets exist for both leaf keys but not for internal key 9 or output key 8. The key path
    // therefore fails, and leaf version alone decides between the leaves.
    p.keys[TestPubKey(1).GetID()] = TestKey(1);
    p.keys[TestPubKey(2).GetID()] = TestKey(2);
    CMutableTransaction tx = SpendingTransaction(1);
    PrecomputedSighashData txdata(kTestGenesis);
    // A taproot signature hash covers the spent outputs, so they must be loaded before signing.
    // The creator takes a pointer to this object, which has to outlive it.
    txdata.Init(tx, {Output(output, ExplicitValue(1))}, true);
    const MutableTransactionSignatureCreator creator(tx, 0, ExplicitValue(1), &txdata, SIGHASH_DEFAULT);
    ASSERT_TRUE(SignScriptStep(p, creator, output, stack, kind, SigVersion::BASE, data));
    // A script path spend of a single-key leaf has three items: signature, leaf script and control
    // block.
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[1], std::vector<unsigned char>(leaf2.begin(), leaf2.end()));
    // One recorded leaf signature means that the 0xc0 leaf was not signed at all, although its key
    // was available.
    EXPECT_EQ(data.taproot_leaf_sigs.size(), 1u);
}

TEST(SignatureExtraction, TaprootInputsRecordNoSignatures)
{
    FlatSigningProvider p;
    AddKey(p, TestKey(6));
    TaprootBuilder builder;
    // Finalizing without adding leaves gives an output that can be spent by the key path alone. It
    // has to come before the output and spend data are read.
    builder.Finalize(TestXOnly(6));
    // The entry is stored under the output key, because that is what the signer sees in the script
    // and it needs the internal key behind it.
    p.taproot_spend_data[builder.GetOutput()] = builder.GetSpendData();
    const std::vector<CTxOut> spent{Output(GetScriptForDestination(builder.GetOutput()), ExplicitValue(4))};
    CMutableTransaction tx = SpendingTransaction(1);
    std::map<int, bilingual_str> errors;
    ASSERT_TRUE(SignTransactionInputs(tx, p, CoinsFor(tx, spent), SIGHASH_DEFAULT, kTestGenesis, errors));
    // Extraction has no precomputed data, so it cannot even see the input verify.
    const SignatureData data = SignatureDataFromTransaction(tx, 0, spent[0]);
    EXPECT_TRUE(data.signatures.empty());
}
