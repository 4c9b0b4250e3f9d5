// Transaction signing end to end: every template, over explicit and
// committed amounts, signed with real keys and verified by the script engine
// with its own precomputed data; per-input error messages; peg-in inputs.
#include <test/signing/signing_fixture.h>

#include <consensus/amount.h>
#include <script/taproot_hash.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One kind of spent output. The script and its keys are built when setup is called, so a test
// decides which provider receives them and can run the same case again with an empty one.
struct TemplateCase {
    std::string name;
    /** Fills the provider and returns the spent script. */
    std::function<CScript(FlatSigningProvider&)> setup;
};

// The script lists keys 0, 1 and 2 while the provider gets 0 and 2. The signer thus has to pass
// over a missing key in the middle and still put its signatures in key order, as CHECKMULTISIG
// demands. With give_keys false the provider stays untouched and just the script is of use.
CScript Multisig2of3(FlatSigningProvider& p, bool give_keys = true)
{
    if (give_keys) {
        AddKey(p, TestKey(0));
        AddKey(p, TestKey(2));
    }
    return GetScriptForMultisig(2, {TestPubKey(0), TestPubKey(1), TestPubKey(2)});
}

CScript P2wpkh(const CPubKey& pub) { return GetScriptForDestination(WitnessV0KeyHash(pub.GetID())); }

// The leaf is 34 bytes: a push opcode, the 32-byte x-only key and OP_CHECKSIG. One signature by
// that key therefore satisfies it.
CScript SingleKeyLeaf(unsigned int i)
{
    const CSchnorrPubKey x = TestXOnly(i);
    CScript leaf;
    leaf << std::vector<unsigned char>(x.begin(), x.end()) << OP_CHECKSIG;
    return leaf;
}

/** A taproot output with internal key `internal` and, when leaves are
 *  given, those single-key leaves at depth 1 (two) or 0 (one). */
CScript Taproot(FlatSigningProvider& p, unsigned int internal, const std::vector<unsigned int>& leaves)
{
    TaprootBuilder builder;
    for (unsigned int leaf : leaves) {
        const CScript script = SingleKeyLeaf(leaf);
        // These depths give a complete tree for one leaf (the root itself) or two leaves (siblings
        // at depth 1). Three leaves at depth 1 would not form a valid tree, so callers pass at
        // most two.
        builder.Add(leaves.size() == 1 ? 0 : 1, std::span<const unsigned char>(script.data(), script.size()), TAPROOT_LEAF_TAPSCRIPT);
    }
    // The output key is the internal key tweaked with the root of the tree, so this has to follow
    // the last Add and precede both getters below.
    builder.Finalize(TestXOnly(internal));
    const WitnessV1Taproot output = builder.GetOutput();
    // The output script shows just the tweaked key. This entry leads the signer back to the
    // internal key, the leaves and their control blocks. No private key is added here: the keys
    // the caller adds decide which path can be signed.
    p.taproot_spend_data[output] = builder.GetSpendData();
    return GetScriptForDestination(output);
}

// Each setup adds what its own output needs and no more. The order matters to the test that puts
// all templates in one transaction: it takes the last entry to be a taproot output when it checks
// the genesis hash, and it picks explicit or committed amounts by whether the index is even or
// odd.
std::vector<TemplateCase> Templates()
{
    return {
        {"p2pk", [](FlatSigningProvider& p) { AddKey(p, TestKey(0)); return GetScriptForRawPubKey(TestPubKey(0)); }},
        {"p2pkh", [](FlatSigningProvider& p) { AddKey(p, TestKey(1)); return GetScriptForDestination(PKHash(TestPubKey(1))); }},
        {"p2pkh_uncompressed",
         [](FlatSigningProvider& p) {
             // The compressed and uncompressed forms of a public key hash to different key ids.
             // Key and script must both use the uncompressed form, or the lookup by key id finds
             // nothing.
             AddKey(p, TestKey(3, false));
             return GetScriptForDestination(PKHash(TestPubKey(3, false)));
         }},
        {"multisig", [](FlatSigningProvider& p) { return Multisig2of3(p); }},
        {"p2sh_multisig",
         [](FlatSigningProvider& p) {
             const CScript ms = Multisig2of3(p);
             // The output carries just a hash of the multisig script, so the signer can get the
             // script itself from nowhere but this map.
             p.scripts[CScriptID(ms)] = ms;
             return GetScriptForDestination(ScriptHash(ms));
         }},
        {"p2wpkh", [](FlatSigningProvider& p) { AddKey(p, TestKey(4)); return P2wpkh(TestPubKey(4)); }},
        {"p2sh_p2wpkh",
         [](FlatSigningProvider& p) {
             AddKey(p, TestKey(5));
             const CScript inner = P2wpkh(TestPubKey(5));
             p.scripts[CScriptID(inner)] = inner;
             return GetScriptForDestination(ScriptHash(inner));
         }},
        {"p2wsh_multisig",
         [](FlatSigningProvider& p) {
             const CScript ms = Multisig2of3(p);
             // The map is keyed by CScriptID here too, although the output commits to the script
             // through a different hash, WitnessV0ScriptHash.
             p.scripts[CScriptID(ms)] = ms;
             return GetScriptForDestination(WitnessV0ScriptHash(ms));
         }},
        {"p2sh_p2wsh",
         [](FlatSigningProvider& p) {
             const CScript ms = Multisig2of3(p);
             const CScript inner = GetScriptForDestination(WitnessV0ScriptHash(ms));
             // Two lookups are needed to reach the keys: the P2SH hash leads to the witness
             // program, and the witness program leads to the multisig script. Leaving out either
             // entry stops the signer halfway.
             p.scripts[CScriptID(ms)] = ms;
             p.scripts[CScriptID(inner)] = inner;
             return GetScriptForDestination(ScriptHash(inner));
         }},
        {"taproot_key_path",
         [](FlatSigningProvider& p) {
             AddKey(p, TestKey(6));
             return Taproot(p, 6, {});
         }},
        {"taproot_key_path_with_tree",
         [](FlatSigningProvider& p) {
             AddKey(p, TestKey(7));
             // Keys 8 and 9 are not in the provider, so the leaves matter just through the tweak:
             // the key path signature has to take the tree's root into account.
             return Taproot(p, 7, {8, 9});
         }},
        {"taproot_script_path",
         [](FlatSigningProvider& p) {
             AddKey(p, TestKey(9));
             // Internal key 10 and leaf key 8 have no private key in the provider, which leaves
             // the leaf of key 9 as the one way to spend.
             return Taproot(p, 10, {8, 9});
         }},
    };
}

struct AmountKind {
    const char* name;
    CBlindableValue value;
};

// The committed value is 0x09 followed by 32 bytes of 0x42. No number can be read from it, so
// signer and verifier have to work with the commitment as it stands.
std::vector<AmountKind> Amounts() { return {{"explicit", ExplicitValue(50000)}, {"committed", CommittedValue(0x42)}}; }

} // namespace

TEST(TransactionSigning, EveryTemplateSignsAndVerifiesAlone)
{
    for (const TemplateCase& t : Templates()) {
        for (const AmountKind& amount : Amounts()) {
            SCOPED_TRACE(t.name + std::string(" / ") + amount.name);
            // A new provider for each pass keeps keys and scripts of an earlier template from
            // helping a later one to succeed.
            FlatSigningProvider provider;
            const std::vector<CTxOut> spent{Output(t.setup(provider), amount.value)};
            CMutableTransaction tx = SpendingTransaction(1);
            std::map<int, bilingual_str> errors;
            EXPECT_TRUE(SignTransactionInputs(tx, provider, CoinsFor(tx, spent), SIGHASH_ALL, kTestGenesis, errors));
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.begin()->second.untranslated);
            ScriptError serror;
            EXPECT_TRUE(VerifyInput(tx, 0, spent, &serror)) << ScriptErrorString(serror);
        }
    }
}

TEST(TransactionSigning, AllTemplatesInOneTransactionUnderEachHashType)
{
    // SIGHASH_SINGLE is left out because it needs an output at the input's own index, and this
    // transaction has twelve inputs but two outputs.
    for (int hash_type : std::vector<int>{SIGHASH_DEFAULT, SIGHASH_ALL, SIGHASH_NONE | SIGHASH_ANYONECANPAY, SIGHASH_NONE}) {
        SCOPED_TRACE(hash_type);
        FlatSigningProvider provider;
        std::vector<CTxOut> spent;
        const auto templates = Templates();
        for (size_t i = 0; i < templates.size(); ++i) {
            FlatSigningProvider own;
            const CScript script = templates[i].setup(own);
            // The setups overlap, for example in keys 0 and 2 and the multisig script, so merging
            // has to cope with duplicates. Key 10 stays absent from the merged provider, so the
            // last template still has to be spent through its leaf.
            provider = CombineSigningProviders(provider, own);
            // Every input gets a value of its own, such as 1000 for input 0 and a commitment
            // filled with 0x01 for input 1. A signature hash that covers the amount would then not
            // verify if the signer used another input's value.
            spent.push_back(Output(script, i % 2 ? CommittedValue(static_cast<unsigned char>(i)) : ExplicitValue(1000 + i)));
        }
        CMutableTransaction tx = SpendingTransaction(spent.size(), 2);
        std::map<int, bilingual_str> errors;
        EXPECT_TRUE(SignTransactionInputs(tx, provider, CoinsFor(tx, spent), hash_type, kTestGenesis, errors));
        for (size_t i = 0; i < spent.size(); ++i) {
            SCOPED_TRACE(templates[i].name);
            EXPECT_TRUE(VerifyInput(tx, i, spent));
        }
        // The taproot signatures commit to the chain: another genesis fails them.
        const size_t taproot_index = templates.size() - 1;
        EXPECT_FALSE(VerifyInput(tx, taproot_index, spent, nullptr, uint256(std::vector<unsigned char>(32, 0x01))));
    }
}

TEST(TransactionSigning, RangeproofHashTypeCommitsUnderItsFlagOnly)
{
    // ECDSA signatures are always hashed with the range-proof flag, so a 0x40
    // hash type commits to the proofs; the standard set without the flag
    // reads it otherwise, and the signer reports the input unsigned.
    FlatSigningProvider provider;
    AddKey(provider, TestKey(4));
    const std::vector<CTxOut> spent{Output(GetScriptForDestination(WitnessV0KeyHash(TestPubKey(4).GetID())), CommittedValue(7))};
    CMutableTransaction tx = SpendingTransaction(1);
    std::map<int, bilingual_str> errors;
    EXPECT_FALSE(SignTransactionInputs(tx, provider, CoinsFor(tx, spent), SIGHASH_ALL | SIGHASH_RANGEPROOF, kTestGenesis, errors));
    EXPECT_EQ(errors.count(0), 1u);
    EXPECT_FALSE(VerifyInput(tx, 0, spent));
    // The signature is left in the witness although the signer returned false: the same input that
    // fails under the standard flags passes under these. A false result therefore does not mean
    // that the input is still empty.
    EXPECT_TRUE(VerifyInput(tx, 0, spent, nullptr, kTestGenesis, SIGNING_PRODUCE_VERIFY_FLAGS));
}

TEST(TransactionSigning, TaprootPathsChooseKeyPathThenSmallestLeaf)
{
    // Key path present: one 64-byte item.
    {
        FlatSigningProvider provider;
        AddKey(provider, TestKey(7));
        // Key 9 could sign one of the leaves, so both paths are open here and the single stack
        // item shows that the key path is preferred.
        AddKey(provider, TestKey(9));
        const std::vector<CTxOut> spent{Output(Taproot(provider, 7, {8, 9}), ExplicitValue(10))};
        CMutableTransaction tx = SpendingTransaction(1);
        std::map<int, bilingual_str> errors;
        ASSERT_TRUE(SignTransactionInputs(tx, provider, CoinsFor(tx, spent), SIGHASH_DEFAULT, kTestGenesis, errors));
        ASSERT_EQ(tx.witness.vtxinwit[0].scriptWitness.stack.size(), 1u);
        // SIGHASH_DEFAULT adds no hash type byte to the 64-byte Schnorr signature.
        EXPECT_EQ(tx.witness.vtxinwit[0].scriptWitness.stack[0].size(), 64u);
    }
    // Script path: signature, leaf script, control block.
    {
        FlatSigningProvider provider;
        // Neither internal key 10 nor leaf key 9 can sign here, so the stack has to come from the
        // leaf of key 8.
        AddKey(provider, TestKey(8));
        const std::vector<CTxOut> spent{Output(Taproot(provider, 10, {8, 9}), ExplicitValue(10))};
        CMutableTransaction tx = SpendingTransaction(1);
        std::map<int, bilingual_str> errors;
        ASSERT_TRUE(SignTransactionInputs(tx, provider, CoinsFor(tx, spent), SIGHASH_ALL, kTestGenesis, errors));
        const auto& stack = tx.witness.vtxinwit[0].scriptWitness.stack;
        ASSERT_EQ(stack.size(), 3u);
        // Any hash type other than SIGHASH_DEFAULT is appended as one byte, hence 64 + 1.
        EXPECT_EQ(stack[0].size(), 65u);
        EXPECT_EQ(stack[0].back(), SIGHASH_ALL);
        const CScript leaf = SingleKeyLeaf(8);
        EXPECT_EQ(stack[1], std::vector<unsigned char>(leaf.begin(), leaf.end()));
        // The control block holds one byte for leaf version and parity, the 32-byte internal key
        // and, for a leaf at depth 1, the 32-byte hash of its one sibling.
        EXPECT_EQ(stack[2].size(), 33u + 32u);
    }
}

// Five inputs end in five different ways within one call, which shows that a failing input neither
// stops the others nor changes their messages.
TEST(TransactionSigning, PerInputMessages)
{
    FlatSigningProvider provider;
    AddKey(provider, TestKey(4));
    AddKey(provider, TestKey(0));
    provider.pubkeys[TestPubKey(1).GetID()] = TestPubKey(1); // public key only
    FlatSigningProvider unused;
    // The throwaway provider stays empty, so the multisig input has nothing but key 0 of the main
    // provider to sign with.
    const CScript ms = Multisig2of3(unused, false);

    std::vector<CTxOut> spent{
        Output(P2wpkh(TestPubKey(4)), ExplicitValue(100)),                       // signs
        Output(P2wpkh(TestPubKey(4)), ExplicitValue(200)),                       // no coin
        Output(P2wpkh(TestPubKey(4)), ExplicitValue(MAX_MONEY)),                 // amount unknown
        Output(GetScriptForDestination(PKHash(TestPubKey(1))), ExplicitValue(1)), // no private key
        Output(ms, ExplicitValue(5)),                                             // one of two keys
    };
    CMutableTransaction tx = SpendingTransaction(spent.size());
    std::map<COutPoint, Coin> coins = CoinsFor(tx, spent);
    // The output is dropped from the coins but kept in spent, because VerifyInput needs the full
    // list to build its precomputed data.
    coins.erase(tx.vin[1].prevout);

    std::map<int, bilingual_str> errors;
    // Input 0 gets signed, so a message left from an earlier call must be gone from the map
    // afterwards.
    errors[0] = Untranslated("stale message");
    EXPECT_FALSE(SignTransactionInputs(tx, provider, coins, SIGHASH_ALL, kTestGenesis, errors));
    EXPECT_EQ(errors.count(0), 0u);
    EXPECT_EQ(errors[1].untranslated, "Input not found or already spent");
    // The coin for this input exists, but an explicit amount of MAX_MONEY is treated as an amount
    // that is not known.
    EXPECT_EQ(errors[2].untranslated, "Missing amount");
    EXPECT_EQ(errors[3].untranslated, "Unable to sign input, invalid stack size (possibly missing key)");
    // The script holds one real signature and falls short of two, so the check fails with a
    // signature that is not empty. Input 3 has no signature at all and gets the stack size message
    // instead.
    EXPECT_EQ(errors[4].untranslated, "CHECK(MULTI)SIG failing with non-zero signature (possibly need more signatures)");
    EXPECT_TRUE(tx.vin[1].scriptSig.empty());
    EXPECT_TRUE(VerifyInput(tx, 0, spent));

    // The multisig input keeps its one signature: a second signer finishes it.
    FlatSigningProvider second;
    AddKey(second, TestKey(2));
    std::map<int, bilingual_str> errors2;
    // The result is not checked because inputs 1 and 2 still lack a coin and an amount. Input 4
    // needs the signature of key 0 read back from its scriptSig and joined with that of key 2.
    SignTransactionInputs(tx, second, coins, SIGHASH_ALL, kTestGenesis, errors2);
    EXPECT_EQ(errors2.count(4), 0u);
    EXPECT_TRUE(VerifyInput(tx, 4, spent));
}

TEST(TransactionSigning, SingleBeyondOutputsIsNotSigned)
{
    FlatSigningProvider provider;
    AddKey(provider, TestKey(4));
    const std::vector<CTxOut> spent{Output(P2wpkh(TestPubKey(4)), ExplicitValue(1)), Output(P2wpkh(TestPubKey(4)), ExplicitValue(2))};
    // Two inputs and one output: input 0 has its matching output, input 1 has none. Both have
    // their key and coin, so the missing output is the one difference that matters.
    CMutableTransaction tx = SpendingTransaction(2, 1);
    std::map<int, bilingual_str> errors;
    EXPECT_FALSE(SignTransactionInputs(tx, provider, CoinsFor(tx, spent), SIGHASH_SINGLE, kTestGenesis, errors));
    EXPECT_EQ(errors.count(0), 0u);
    EXPECT_EQ(errors.count(1), 1u);
    EXPECT_TRUE(tx.witness.vtxinwit[1].scriptWitness.IsNull());
}

TEST(TransactionSigning, TaprootNeedsEverySpentOutput)
{
    FlatSigningProvider provider;
    AddKey(provider, TestKey(6));
    AddKey(provider, TestKey(4));
    const std::vector<CTxOut> spent{Output(Taproot(provider, 6, {}), ExplicitValue(1)), Output(P2wpkh(TestPubKey(4)), ExplicitValue(2))};
    CMutableTransaction tx = SpendingTransaction(2);
    std::map<COutPoint, Coin> coins = CoinsFor(tx, spent);
    // Input 0 keeps its own coin and key. It still cannot be signed, because a taproot signature
    // hash covers the amounts and scripts of all spent outputs, including this one.
    coins.erase(tx.vin[1].prevout);
    std::map<int, bilingual_str> errors;
    EXPECT_FALSE(SignTransactionInputs(tx, provider, coins, SIGHASH_DEFAULT, kTestGenesis, errors));
    EXPECT_EQ(errors.count(0), 1u);
    EXPECT_TRUE(tx.witness.vtxinwit[0].scriptWitness.IsNull());
}

namespace {

// Builds the six witness items in order, with the lengths of amount and asset adjustable so that
// malformed witnesses can be made. The amount is little-endian: 123456 becomes 40 E2 01 followed
// by five zero bytes.
CWitnessStack PeginWitness(CAmount amount, const CScript& claim_script, size_t asset_len = 32, size_t amount_len = 8)
{
    CWitnessStack w;
    std::vector<unsigned char> value(amount_len, 0);
    // The bound of 8 keeps the shift below 64 bits, and amount_len keeps the index inside the
    // item. A length of 7 simply drops the highest byte.
    for (size_t i = 0; i < std::min<size_t>(8, amount_len); ++i) value[i] = static_cast<unsigned char>(uint64_t(amount) >> (8 * i));
    w.stack.push_back(value);
    // The filler is the default seed of ExplicitAsset, which lets the claimed output compare equal
    // to one made by Output.
    w.stack.push_back(std::vector<unsigned char>(asset_len, 0x11));
    w.stack.push_back(std::vector<unsigned char>(32, 0x77));
    w.stack.emplace_back(claim_script.begin(), claim_script.end());
    w.stack.push_back({0x01, 0x02});
    w.stack.push_back({0x03});
    return w;
}

} // namespace

TEST(TransactionSigning, PeginInputSignsAgainstItsClaimedOutputBesideTaproot)
{
    FlatSigningProvider provider;
    AddKey(provider, TestKey(4));
    AddKey(provider, TestKey(6));
    const CScript claim = P2wpkh(TestPubKey(4));
    const CTxOut taproot_out = Output(Taproot(provider, 6, {}), ExplicitValue(300));

    CMutableTransaction tx = SpendingTransaction(2);
    tx.vin[0].m_is_pegin = true;
    // A new transaction has no input witnesses, so the vector must be sized before it is indexed.
    tx.witness.vtxinwit.resize(2);
    tx.witness.vtxinwit[0].m_pegin_witness = PeginWitness(123456, claim);

    const CTxOut claimed = ClaimedOutputFromPeginWitness(tx.witness.vtxinwit[0].m_pegin_witness);
    EXPECT_EQ(claimed, Output(claim, ExplicitValue(123456)));
    const std::vector<CTxOut> spent{claimed, taproot_out};

    std::map<COutPoint, Coin> coins;
    // Only the taproot input has a coin. The output of input 0 has to be taken from its peg-in
    // witness, and the taproot signature of input 1 depends on it as well, since its hash covers
    // both spent outputs.
    coins.emplace(tx.vin[1].prevout, Coin(taproot_out, 1, false));
    std::map<int, bilingual_str> errors;
    EXPECT_TRUE(SignTransactionInputs(tx, provider, coins, SIGHASH_DEFAULT, kTestGenesis, errors))
        << (errors.empty() ? "" : errors.begin()->second.untranslated);
    EXPECT_TRUE(VerifyInput(tx, 0, spent));
    EXPECT_TRUE(VerifyInput(tx, 1, spent));
}

TEST(TransactionSigning, MalformedPeginWitnessesFailCleanly)
{
    FlatSigningProvider provider;
    AddKey(provider, TestKey(4));
    const CScript claim = P2wpkh(TestPubKey(4));
    struct Case {
        const char* name;
        CWitnessStack witness;
    };
    CWitnessStack short_stack = PeginWitness(5, claim);
    // Three items keep the amount, the asset and the item after them, but lose the claim script.
    short_stack.stack.resize(3);
    const std::vector<Case> cases{
        {"three items", short_stack},
        {"empty", CWitnessStack()},
        {"asset item of 31 bytes", PeginWitness(5, claim, 31)},
        {"asset item of 33 bytes", PeginWitness(5, claim, 33)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMutableTransaction tx = SpendingTransaction(1);
        tx.vin[0].m_is_pegin = true;
        tx.witness.vtxinwit.resize(1);
        tx.witness.vtxinwit[0].m_pegin_witness = c.witness;
        std::map<int, bilingual_str> errors;
        // The key for the claim script is present and the coin map is empty, so the failure comes
        // from the witness. It is reported as an error for the input, not thrown.
        EXPECT_FALSE(SignTransactionInputs(tx, provider, {}, SIGHASH_ALL, kTestGenesis, errors));
        EXPECT_EQ(errors.count(0), 1u);
    }
    // An amount item shorter than 8 bytes is a read failure of the witness.
    CMutableTransaction tx = SpendingTransaction(1);
    tx.vin[0].m_is_pegin = true;
    tx.witness.vtxinwit.resize(1);
    tx.witness.vtxinwit[0].m_pegin_witness = PeginWitness(5, claim, 32, 7);
    std::map<int, bilingual_str> errors;
    try {
        SignTransactionInputs(tx, provider, {}, SIGHASH_ALL, kTestGenesis, errors);
        // Reached if nothing was thrown; without it the test would pass silently in that case.
        ADD_FAILURE() << "no read failure";
    } catch (const std::ios_base::failure& e) {
        EXPECT_NE(std::string(e.what()).find("CDataStream::read(): end of data"), std::string::npos);
    }
}

TEST(TransactionSigning, SingleInputEntryPoints)
{
    FlatSigningProvider provider;
    AddKey(provider, TestKey(4));
    AddKey(provider, TestKey(6));
    CMutableTransaction prev = SpendingTransaction(1, 2);
    // The output at index 1 is the one the provider can sign for; output 0 pays key 50, which it
    // lacks. The signer must therefore follow the index in the prevout.
    prev.vout[1] = Output(P2wpkh(TestPubKey(4)), ExplicitValue(777));
    const CTransaction prev_tx(prev);

    CMutableTransaction tx = SpendingTransaction(1);
    tx.vin[0].prevout = COutPoint(prev_tx.GetHash(), 1);
    EXPECT_TRUE(SignSingleInputFromPrevTx(provider, prev_tx, tx, 0, SIGHASH_ALL));
    EXPECT_TRUE(VerifyInput(tx, 0, {prev.vout[1]}));

    // Without precomputed data no taproot signature can be made.
    CMutableTransaction tx2 = SpendingTransaction(1);
    // This call receives the script and amount of one input and no data on all spent outputs. Key
    // 6 is in the provider, so a missing key is not the cause.
    EXPECT_FALSE(SignSingleInput(provider, Taproot(provider, 6, {}), tx2, 0, ExplicitValue(5), SIGHASH_DEFAULT));
}
