// Signing providers and signature creators: lookups, combination, the key
// behind a destination, the ECDSA and Schnorr creators' refusals and forms,
// the placeholders and the fixed-hash creator.
#include <test/signing/signing_fixture.h>

#include <gtest/gtest.h>

// Pins how the two query styles differ here: the Have calls answer false for entries that the Get
// calls then return, so a caller must go by the result of Get and not put Have in front of it as a
// filter.
TEST(FlatSigningProvider, LookupsAnswerFromTheirOwnMapOnly)
{
    FlatSigningProvider p;
    AddKey(p, TestKey(0));
    const CScript script = GetScriptForRawPubKey(TestPubKey(0));
    p.scripts[CScriptID(script)] = script;
    const CKeyHash id = TestPubKey(0).GetID();

    EXPECT_FALSE(p.HaveCScript(CScriptID(script)));
    EXPECT_FALSE(p.HaveKey(id));
    CScript found;
    EXPECT_TRUE(p.GetCScript(CScriptID(script), found));
    EXPECT_EQ(found, script);
    CKey key;
    EXPECT_TRUE(p.GetKey(id, key));
    EXPECT_EQ(key, TestKey(0));
    KeyOrigin origin;
    // The path is filled beforehand, so a failed lookup that cleared its out-argument would show
    // as a changed value below.
    origin.path = {7};
    EXPECT_FALSE(p.GetKeyOrigin(id, origin)); // only in pubkeys
    EXPECT_EQ(origin.path, std::vector<uint32_t>{7});

    // The empty provider leaves pre-filled out-arguments alone.
    CPubKey pub = TestPubKey(3);
    EXPECT_FALSE(g_empty_signing_provider.GetPubKey(id, pub));
    EXPECT_EQ(pub, TestPubKey(3));
}

// The two sides disagree, so a value found after combining tells where it came from: the first
// argument wins where both have an entry, the second fills gaps.
TEST(FlatSigningProvider, CombineKeepsTheFirstAndMergesTaprootData)
{
    FlatSigningProvider a, b;
    const CKeyHash k = TestPubKey(0).GetID();
    a.pubkeys[k] = TestPubKey(1);
    b.pubkeys[k] = TestPubKey(2);
    b.pubkeys[TestPubKey(3).GetID()] = TestPubKey(3);

    const CSchnorrPubKey out1 = TestXOnly(10), out2 = TestXOnly(11);
    // zero_key keeps a null internal key, which counts as a gap: for out1 the key comes from b
    // although a is first. For out2 both sides have one, so a's stays.
    TaprootSpendData zero_key, with_key, other_key;
    with_key.internal_key = TestXOnly(4);
    other_key.internal_key = TestXOnly(5);
    const CScript leaf = GetScriptForRawPubKey(TestPubKey(6));
    // The leaf script and version are the same but the control blocks differ. Merging unites the
    // two sets, giving 2 entries, where a plain map entry would keep only the first side's.
    zero_key.scripts[{leaf, 0xc4}].insert({0xc4, 0x01});
    with_key.scripts[{leaf, 0xc4}].insert({0xc5, 0x02, 0x03});
    a.taproot_spend_data[out1] = zero_key;
    b.taproot_spend_data[out1] = with_key;
    a.taproot_spend_data[out2] = other_key;
    b.taproot_spend_data[out2] = with_key;

    const FlatSigningProvider c = CombineSigningProviders(a, b);
    EXPECT_EQ(c.pubkeys.at(k), TestPubKey(1));
    EXPECT_EQ(c.pubkeys.size(), 2u);
    EXPECT_EQ(c.taproot_spend_data.at(out1).internal_key, TestXOnly(4));
    EXPECT_EQ(c.taproot_spend_data.at(out1).scripts.at({leaf, 0xc4}).size(), 2u);
    EXPECT_EQ(c.taproot_spend_data.at(out2).internal_key, TestXOnly(5));

    const FlatSigningProvider same = CombineSigningProviders(b, b);
    EXPECT_EQ(same.pubkeys, b.pubkeys);
}

// Works back from a destination to the id of the key behind it, a null id meaning none was found.
// A script hash is followed through its stored script, and of the two stored here only the P2WPKH
// one leads to a key; the P2PK one is known but gives null.
TEST(FlatSigningProvider, KeyIdForDestination)
{
    FlatSigningProvider p;
    const CPubKey pub = TestPubKey(0);
    const CKeyHash id = pub.GetID();
    p.pubkeys[id] = pub;
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(id));
    const CScript p2pk = GetScriptForRawPubKey(pub);
    p.scripts[CScriptID(p2wpkh)] = p2wpkh;
    p.scripts[CScriptID(p2pk)] = p2pk;

    EXPECT_EQ(KeyIdForDestination(p, PKHash(pub)), id);
    EXPECT_EQ(KeyIdForDestination(p, WitnessV0KeyHash(id)), id);
    EXPECT_EQ(KeyIdForDestination(p, ScriptHash(p2wpkh)), id);
    EXPECT_TRUE(KeyIdForDestination(p, ScriptHash(p2pk)).IsNull());
    EXPECT_TRUE(KeyIdForDestination(p, CNoDestination()).IsNull());

    TaprootSpendData key_only;
    key_only.internal_key = TestXOnly(0);
    p.taproot_spend_data[TestXOnly(20)] = key_only;
    // The output key looked up is test key 20, yet the answer is the id of key 0: it comes from
    // the record's internal key.
    EXPECT_EQ(KeyIdForDestination(p, WitnessV1Taproot(TestXOnly(20))), id);
    TaprootSpendData with_root = key_only;
    // A non-null Merkle root means the output also has script paths, and then the lookup gives
    // null instead of the internal key's id.
    with_root.merkle_root = uint256(std::vector<unsigned char>(32, 1));
    p.taproot_spend_data[TestXOnly(21)] = with_root;
    EXPECT_TRUE(KeyIdForDestination(p, WitnessV1Taproot(TestXOnly(21))).IsNull());
}

TEST(SignatureCreators, EcdsaRefusalsAndForm)
{
    FlatSigningProvider p;
    AddKey(p, TestKey(0));
    AddKey(p, TestKey(1, false));
    const CMutableTransaction tx = SpendingTransaction(1);
    const CScript code = GetScriptForRawPubKey(TestPubKey(0));
    std::vector<unsigned char> sig;

    // The witness v0 hash commits to the spent amount, so a null amount makes that version refuse
    // while BASE, whose hash has no amount, still signs. SIGHASH_DEFAULT belongs to taproot, so
    // the ECDSA signature ends in SIGHASH_ALL instead.
    const MutableTransactionSignatureCreator no_amount(tx, 0, CBlindableValue(), SIGHASH_DEFAULT);
    EXPECT_FALSE(no_amount.CreateSig(p, sig, TestPubKey(0).GetID(), code, SigVersion::WITNESS_V0, 0));
    ASSERT_TRUE(no_amount.CreateSig(p, sig, TestPubKey(0).GetID(), code, SigVersion::BASE, 0));
    EXPECT_EQ(sig.back(), SIGHASH_ALL);

    const MutableTransactionSignatureCreator with_amount(tx, 0, ExplicitValue(5), SIGHASH_ALL);
    // The provider holds this key, but it is uncompressed, which witness v0 does not accept.
    EXPECT_FALSE(with_amount.CreateSig(p, sig, TestPubKey(1, false).GetID(), code, SigVersion::WITNESS_V0, 0));
    EXPECT_TRUE(with_amount.CreateSig(p, sig, TestPubKey(0).GetID(), code, SigVersion::WITNESS_V0, 0));
    EXPECT_FALSE(with_amount.CreateSig(p, sig, TestPubKey(2).GetID(), code, SigVersion::BASE, 0));
}

TEST(SignatureCreators, SchnorrNeedsFullPrecomputedData)
{
    // A key whose public key has an odd Y, known only under its 0x03 id.
    unsigned int odd = 0;
    while (TestPubKey(odd)[0] != 0x03) ++odd;
    // Only the odd key's id is stored and the creator receives just the 32-byte x, so signing
    // works only if the lookup tries the 0x03 prefix as well as 0x02.
    FlatSigningProvider p;
    p.keys[TestPubKey(odd).GetID()] = TestKey(odd);
    const CSchnorrPubKey x = TestXOnly(odd);

    const CMutableTransaction tx = SpendingTransaction(1);
    const std::vector<CTxOut> spent{Output(GetScriptForDestination(WitnessV1Taproot(x)), ExplicitValue(9))};
    std::vector<unsigned char> sig;

    const MutableTransactionSignatureCreator no_data(tx, 0, ExplicitValue(9), SIGHASH_DEFAULT);
    EXPECT_FALSE(no_data.CreateSchnorrSig(p, sig, x, nullptr, nullptr, SigVersion::TAPROOT));

    // Initialised without spent outputs. The default taproot hash commits to the amounts and
    // scripts of all spent outputs, so the mere presence of a data object is not enough to sign.
    PrecomputedSighashData partial(kTestGenesis);
    partial.Init(tx, {}, true);
    const MutableTransactionSignatureCreator partial_creator(tx, 0, ExplicitValue(9), &partial, SIGHASH_DEFAULT);
    EXPECT_FALSE(partial_creator.CreateSchnorrSig(p, sig, x, nullptr, nullptr, SigVersion::TAPROOT));

    PrecomputedSighashData full(kTestGenesis);
    std::vector<CTxOut> outputs = spent;
    full.Init(tx, std::move(outputs), true);
    const MutableTransactionSignatureCreator def(tx, 0, ExplicitValue(9), &full, SIGHASH_DEFAULT);
    ASSERT_TRUE(def.CreateSchnorrSig(p, sig, x, nullptr, nullptr, SigVersion::TAPROOT));
    EXPECT_EQ(sig.size(), 64u);
    const uint256 leaf_hash(std::vector<unsigned char>(32, 3));
    // A tapscript hash commits to the leaf being run, so a null leaf hash is refused.
    EXPECT_FALSE(def.CreateSchnorrSig(p, sig, x, nullptr, nullptr, SigVersion::TAPSCRIPT));
    EXPECT_TRUE(def.CreateSchnorrSig(p, sig, x, &leaf_hash, nullptr, SigVersion::TAPSCRIPT));

    // SINGLE is 3 and ANYONECANPAY is 0x80, together 0x83. A type other than the default is
    // appended, giving 64 + 1 = 65 bytes.
    const MutableTransactionSignatureCreator single_acp(tx, 0, ExplicitValue(9), &full, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY);
    ASSERT_TRUE(single_acp.CreateSchnorrSig(p, sig, x, nullptr, nullptr, SigVersion::TAPROOT));
    EXPECT_EQ(sig.size(), 65u);
    EXPECT_EQ(sig.back(), 0x83);
}

TEST(SignatureCreators, Placeholders)
{
    std::vector<unsigned char> sig;
    ASSERT_TRUE(g_dummy_creator.CreateSig(g_empty_signing_provider, sig, CKeyHash(), CScript(), SigVersion::BASE, 0));
    ASSERT_EQ(sig.size(), 71u);
    // DER layout: 0x30 and length 0x44 (68), twice 02 20 with a 32-byte integer (01 and 31 zero
    // bytes), then hash type 01. That is 2 + 34 + 34 + 1 = 71 bytes; one more byte in r below
    // makes 72 and length 0x45.
    EXPECT_EQ(ToHexString(sig), "30440220" "01" + std::string(62, '0') + "0220" "01" + std::string(62, '0') + "01");
    const DummySignatureCreator long_r(33, 32);
    ASSERT_TRUE(long_r.CreateSig(g_empty_signing_provider, sig, CKeyHash(), CScript(), SigVersion::BASE, 0));
    EXPECT_EQ(sig.size(), 72u);
    EXPECT_EQ(sig[1], 0x45);
    ASSERT_TRUE(g_dummy_creator.CreateSchnorrSig(g_empty_signing_provider, sig, CSchnorrPubKey(), nullptr, nullptr, SigVersion::TAPROOT));
    EXPECT_EQ(sig, std::vector<unsigned char>(64, 0));
}

TEST(SignatureCreators, FixedHashCreatorSignsBlockProofScripts)
{
    FlatSigningProvider p;
    AddKey(p, TestKey(0));
    const uint256 hash(std::vector<unsigned char>(32, 0xab));
    const CScript script = GetScriptForDestination(PKHash(TestPubKey(0)));

    SignatureData with_byte;
    // The flag decides whether a hash type byte follows the DER signature. Without one the script
    // has to be verified with SCRIPT_VERIFY_NO_HASHTYPE_BYTE, or the last DER byte would be taken
    // for the hash type.
    EXPECT_TRUE(ProduceScriptSignature(p, SimpleSignatureCreator(hash, true), script, with_byte));
    SignatureData without_byte;
    EXPECT_TRUE(ProduceScriptSignature(p, SimpleSignatureCreator(hash, false), script, without_byte, SCRIPT_VERIFY_NO_HASHTYPE_BYTE));

    // The checker refuses another hash, a key of the wrong length and an empty signature.
    std::vector<unsigned char> sig = with_byte.signatures.begin()->second.second;
    const auto key = KeyBytes(TestPubKey(0));
    EXPECT_TRUE(SimpleSignatureChecker(hash, true).CheckEcdsaSignature(sig, key, script, SigVersion::BASE, 0));
    EXPECT_FALSE(SimpleSignatureChecker(uint256(), true).CheckEcdsaSignature(sig, key, script, SigVersion::BASE, 0));
    EXPECT_FALSE(SimpleSignatureChecker(hash, true).CheckEcdsaSignature(sig, {key.begin(), key.end() - 1}, script, SigVersion::BASE, 0));
    EXPECT_FALSE(SimpleSignatureChecker(hash, true).CheckEcdsaSignature({}, key, script, SigVersion::BASE, 0));
    std::vector<unsigned char> Schnorr;
    EXPECT_FALSE(SimpleSignatureCreator(hash, true).CreateSchnorrSig(p, Schnorr, TestXOnly(0), nullptr, nullptr, SigVersion::TAPROOT));
}
