// Spends verified end to end with real keys and signatures over a real
// transaction: each standard form passes, and fails once any single byte of
// its signature is changed.
#include <test/script/script_test_util.h>

#include <crypto/ripemd160.h>
#include <key.h>
#include <script/standard.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace script_test;

namespace {

constexpr uint32_t kStandardFlags =
    SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_STRICT_ENCODING | SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_LOW_S_SIGNATURES |
    SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY | SCRIPT_VERIFY_MINIMAL_PUSHES | SCRIPT_VERIFY_DISCOURAGE_NOPS | SCRIPT_VERIFY_CLEAN_STACK |
    SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY | SCRIPT_VERIFY_WITNESS |
    SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_WITNESS_VERSION | SCRIPT_VERIFY_MINIMAL_IF_ARGUMENT | SCRIPT_VERIFY_EMPTY_FAILED_SIGNATURES |
    SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS | SCRIPT_VERIFY_FIXED_SCRIPT_CODE | SCRIPT_VERIFY_TAPROOT_RULES |
    SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_LEAF_VERSION | SCRIPT_VERIFY_DISCOURAGE_SUCCESS_OPCODES |
    SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_KEY_TYPE;

constexpr CAmount kValue = 50000;

CKey NewKey()
{
    CKey k;
    k.MakeNewKey(true);
    return k;
}

Bytes PubBytes(const CKey& k) { return PubKeyToBytes(k.GetPubKey()); }

Bytes XOnly(const CKey& k)
{
    const Bytes full = PubBytes(k);
    return Bytes(full.begin() + 1, full.end());
}

Bytes Hash160(const Bytes& b)
{
    unsigned char sha[32];
    CSHA256().Write(b.data(), b.size()).Finalize(sha);
    Bytes out(20);
    CRIPEMD160().Write(sha, 32).Finalize(out.data());
    return out;
}

CScript P2SHOf(const CScript& redeem)
{
    CScript s;
    s << OP_HASH160 << Hash160(Bytes(redeem.begin(), redeem.end())) << OP_EQUAL;
    return s;
}

CScript P2WSHOf(const CScript& script)
{
    CScript s;
    s << OP_0 << Sha256(Bytes(script.begin(), script.end()));
    return s;
}

Bytes EcdsaSign(const CKey& key, const CScript& script_code, const SpendingTx& tx, SigVersion sigversion)
{
    const uint256 hash = SignatureHash(script_code, *tx.tx, 0, SIGHASH_ALL, tx.amount, sigversion, 0, &tx.txdata);
    Bytes sig;
    EXPECT_TRUE(key.Sign(hash, sig));
    sig.push_back(SIGHASH_ALL);
    return sig;
}

Bytes SchnorrSign(const CKey& key, ScriptExecutionState& execdata, const SpendingTx& tx, SigVersion sigversion, const uint256* merkle_root)
{
    uint256 hash;
    EXPECT_TRUE(SignatureHashSchnorr(hash, execdata, *tx.tx, 0, SIGHASH_DEFAULT, sigversion, tx.txdata, MissingDataBehavior::ABORT));
    Bytes sig(64);
    uint256 aux;
    aux.data()[5] = 9;
    EXPECT_TRUE(key.SignSchnorr(hash, sig, merkle_root, aux));
    return sig;
}

/** The taproot output of key alone (no script tree). */
CScript KeyPathOutput(const CKey& key)
{
    const auto out = CSchnorrPubKey(XOnly(key)).CreateTapTweak(nullptr);
    if (!out) throw std::runtime_error("tweak failed");
    return WitnessV1(Bytes(out->first.begin(), out->first.end()));
}

/** A key-path signature of the transaction's input by key. */
Bytes KeyPathSign(const CKey& key, const SpendingTx& tx)
{
    ScriptExecutionState execdata;
    execdata.m_annex_init = true;
    const uint256 key_only;
    return SchnorrSign(key, execdata, tx, SigVersion::TAPROOT, &key_only);
}

struct Spend {
    CScript script_sig;
    CWitnessStack witness;
};

/** The spend passes; with any one byte of the signature at sig_item changed
 *  (item -1 for the input script's own pushes) it fails. */
void ExpectSoundSpend(const SpendingTx& tx, const CScript& spk, const Spend& good, const Bytes& sig,
                      const std::function<Spend(const Bytes&)>& rebuild, bool schnorr = false)
{
    ScriptError err;
    ASSERT_TRUE(VerifyScript(good.script_sig, spk, &good.witness, kStandardFlags, tx.Checker(), &err)) << ErrorName(err);
    for (size_t i = 0; i < sig.size(); ++i) {
        Bytes bad = sig;
        bad[i] ^= 0x01;
        const Spend s = rebuild(bad);
        EXPECT_FALSE(VerifyScript(s.script_sig, spk, &s.witness, kStandardFlags, tx.Checker(), &err)) << "byte " << i;
        EXPECT_NE(err, SCRIPT_ERR_NO_ERROR);
        // A Schnorr signature has no encoding slack: without any encoding
        // rule a changed byte still fails to verify. (The lenient DER reader
        // ignores a short-form sequence length, so ECDSA is left out here.)
        if (schnorr) {
            EXPECT_FALSE(VerifyScript(s.script_sig, spk, &s.witness, SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_TAPROOT_RULES,
                                      tx.Checker(), &err))
                << "byte " << i;
        }
    }
}

TEST(ScriptVerifyTest, PayToPubkeyHash)
{
    const CKey key = NewKey();
    const Bytes pub = PubBytes(key);
    CScript spk;
    spk << OP_DUP << OP_HASH160 << Hash160(pub) << OP_EQUALVERIFY << OP_CHECKSIG;
    ASSERT_TRUE(spk.IsPayToPubkeyHash());
    const SpendingTx tx(spk, kValue);
    const Bytes sig = EcdsaSign(key, spk, tx, SigVersion::BASE);
    const auto build = [&](const Bytes& s) { return Spend{CScript() << s << pub, {}}; };
    ExpectSoundSpend(tx, spk, build(sig), sig, build);

    // Another key's signature fails; so does a wrong key with the right hash.
    const Bytes other = EcdsaSign(NewKey(), spk, tx, SigVersion::BASE);
    ScriptError err;
    EXPECT_FALSE(VerifyScript(CScript() << other << pub, spk, nullptr, kStandardFlags, tx.Checker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_FAILED_SIG_NOT_ZERO);
}

TEST(ScriptVerifyTest, PayToScriptHashMultisig)
{
    const CKey k1 = NewKey(), k2 = NewKey(), k3 = NewKey();
    CScript redeem;
    redeem << OP_2 << PubBytes(k1) << PubBytes(k2) << PubBytes(k3) << OP_3 << OP_CHECKMULTISIG;
    const CScript spk = P2SHOf(redeem);
    const SpendingTx tx(spk, kValue);
    const Bytes s1 = EcdsaSign(k1, redeem, tx, SigVersion::BASE);
    const Bytes s3 = EcdsaSign(k3, redeem, tx, SigVersion::BASE);
    const Bytes redeem_bytes(redeem.begin(), redeem.end());
    const auto build = [&](const Bytes& first) { return Spend{CScript() << OP_0 << first << s3 << redeem_bytes, {}}; };
    ExpectSoundSpend(tx, spk, build(s1), s1, build);

    ScriptError err;
    // Signatures out of key order do not match.
    EXPECT_FALSE(VerifyScript(CScript() << OP_0 << s3 << s1 << redeem_bytes, spk, nullptr, kStandardFlags, tx.Checker(), &err));
    // A non-empty dummy is refused under the dummy rule.
    EXPECT_FALSE(VerifyScript(CScript() << OP_1 << s1 << s3 << redeem_bytes, spk, nullptr, kStandardFlags, tx.Checker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_MULTISIG_DUMMY_NOT_ZERO);
}

TEST(ScriptVerifyTest, WitnessPubkeyHash)
{
    const CKey key = NewKey();
    const Bytes pub = PubBytes(key);
    CScript spk;
    spk << OP_0 << Hash160(pub);
    ASSERT_TRUE(spk.IsPayToWitnessPubkeyHash());
    const SpendingTx tx(spk, kValue);
    CScript code;
    code << OP_DUP << OP_HASH160 << Hash160(pub) << OP_EQUALVERIFY << OP_CHECKSIG;
    const Bytes sig = EcdsaSign(key, code, tx, SigVersion::WITNESS_V0);
    const auto build = [&](const Bytes& s) {
        Spend sp;
        sp.witness.stack = {s, pub};
        return sp;
    };
    ExpectSoundSpend(tx, spk, build(sig), sig, build);

    // The digest commits to the amount: a checker with another amount fails.
    const TransactionSignatureChecker wrong_amount(tx.tx.get(), 0, CBlindableValue(kValue + 1), tx.txdata, MissingDataBehavior::FAIL);
    const Spend good = build(sig);
    EXPECT_FALSE(VerifyScript(CScript(), spk, &good.witness, kStandardFlags, wrong_amount));
    // A legacy signature (BASE digest) is not a witness signature.
    const Bytes legacy = EcdsaSign(key, code, tx, SigVersion::BASE);
    const Spend with_legacy = build(legacy);
    EXPECT_FALSE(VerifyScript(CScript(), spk, &with_legacy.witness, kStandardFlags, tx.Checker()));
}

TEST(ScriptVerifyTest, WitnessScriptHashAndWrapped)
{
    const CKey k1 = NewKey(), k2 = NewKey();
    CScript wscript;
    wscript << PubBytes(k1) << OP_CHECKSIGVERIFY << PubBytes(k2) << OP_CHECKSIG;
    const Bytes wbytes(wscript.begin(), wscript.end());
    for (const bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "P2SH-P2WSH" : "P2WSH");
        const CScript program = P2WSHOf(wscript);
        const CScript spk = wrapped ? P2SHOf(program) : program;
        const SpendingTx tx(spk, kValue);
        const Bytes s1 = EcdsaSign(k1, wscript, tx, SigVersion::WITNESS_V0);
        const Bytes s2 = EcdsaSign(k2, wscript, tx, SigVersion::WITNESS_V0);
        const auto build = [&](const Bytes& first) {
            Spend sp;
            if (wrapped) sp.script_sig << Bytes(program.begin(), program.end());
            sp.witness.stack = {s2, first, wbytes};
            return sp;
        };
        ExpectSoundSpend(tx, spk, build(s1), s1, build);
        ExpectSoundSpend(tx, spk, build(s1), s2, [&](const Bytes& second) {
            Spend sp = build(s1);
            sp.witness.stack[0] = second;
            return sp;
        });
    }
}

TEST(ScriptVerifyTest, TaprootKeyPath)
{
    const CKey key = NewKey();
    const CScript spk = KeyPathOutput(key);
    const SpendingTx tx(spk, kValue);
    const Bytes sig = KeyPathSign(key, tx);
    const auto build = [&](const Bytes& s) {
        Spend sp;
        sp.witness.stack = {s};
        return sp;
    };
    ExpectSoundSpend(tx, spk, build(sig), sig, build, true);

    ScriptError err;
    // The signature with an explicit ALL byte commits to another hash type.
    Spend with_type = build(sig);
    with_type.witness.stack[0].push_back(SIGHASH_ALL);
    EXPECT_FALSE(VerifyScript(CScript(), spk, &with_type.witness, kStandardFlags, tx.Checker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_SCHNORR_SIG_INVALID);
    // An annex is committed to.
    Spend with_annex = build(sig);
    with_annex.witness.stack.push_back({ANNEX_TAG});
    EXPECT_FALSE(VerifyScript(CScript(), spk, &with_annex.witness, kStandardFlags, tx.Checker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_SCHNORR_SIG_INVALID);
}

TEST(ScriptVerifyTest, TapscriptLeaf)
{
    const CKey leaf_key = NewKey();
    const CKey internal = NewKey();
    CScript leaf;
    leaf << XOnly(leaf_key) << OP_CHECKSIG;
    const std::vector<Bytes> path{Sha256(Bytes{1}), Sha256(Bytes{2})};
    const TapLeafSpend t = MakeTapLeaf(XOnly(internal), TAPROOT_LEAF_TAPSCRIPT, leaf, path);
    const CScript spk = WitnessV1(t.program);
    const SpendingTx tx(spk, kValue);
    ScriptExecutionState execdata;
    execdata.m_annex_init = true;
    execdata.m_tapleaf_hash_init = true;
    execdata.m_tapleaf_hash = TapLeafHash(TAPROOT_LEAF_TAPSCRIPT, leaf);
    execdata.m_codeseparator_pos_init = true;
    const Bytes sig = SchnorrSign(leaf_key, execdata, tx, SigVersion::TAPSCRIPT, nullptr);
    const Bytes leaf_bytes(leaf.begin(), leaf.end());
    const auto build = [&](const Bytes& s) {
        Spend sp;
        sp.witness.stack = {s, leaf_bytes, t.control};
        return sp;
    };
    ExpectSoundSpend(tx, spk, build(sig), sig, build, true);

    ScriptError err;
    // The same signature does not spend the key path of the output.
    Spend key_path;
    key_path.witness.stack = {sig};
    EXPECT_FALSE(VerifyScript(CScript(), spk, &key_path.witness, kStandardFlags, tx.Checker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_SCHNORR_SIG_INVALID);
    // A changed path node breaks the commitment.
    Spend bad_path = build(sig);
    bad_path.witness.stack[2][40] ^= 1;
    EXPECT_FALSE(VerifyScript(CScript(), spk, &bad_path.witness, kStandardFlags, tx.Checker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH);
    // The signature commits to the leaf: under leaf version 0xc0 the same
    // script is not a tapscript and may not be spent once discouraged.
    const TapLeafSpend other = MakeTapLeaf(XOnly(internal), 0xc0, leaf, path);
    const CScript other_spk = WitnessV1(other.program);
    Spend other_leaf = build(sig);
    other_leaf.witness.stack[2] = other.control;
    EXPECT_FALSE(VerifyScript(CScript(), other_spk, &other_leaf.witness, kStandardFlags, tx.Checker(), &err));
    EXPECT_EQ(err, SCRIPT_ERR_RESERVED_TAPROOT_VERSION);
}

namespace {

/** The depths of a tree hanging off to the left: leaves at n, n, n-1, ..., 1. */
std::vector<int> LeftPath(int n)
{
    std::vector<int> d{n};
    for (int i = n; i >= 1; --i) d.push_back(i);
    return d;
}

/** Changes one byte of a spend's witness item: the spend must fail. */
void ExpectFailsWithFlip(const CScript& spk, const SpendingTx& tx, const CWitnessStack& good, size_t item, size_t byte, const char* what)
{
    CWitnessStack bad = good;
    bad.stack[item][byte] ^= 0x01;
    ScriptError err;
    EXPECT_FALSE(VerifyScript(CScript(), spk, &bad, kStandardFlags, tx.Checker(), &err)) << what << " byte " << byte;
    EXPECT_NE(err, SCRIPT_ERR_NO_ERROR);
}

} // namespace

// Every leaf of a built tree, each a real key's CHECKSIG, spends through the
// verifier with the control block the builder gives for it; one changed byte
// of the control block, the leaf script or the signature makes it fail.
TEST(ScriptVerifyTest, EveryLeafOfBuiltTreesSpends)
{
    const std::vector<std::vector<int>> shapes = {{0}, {1, 1}, {1, 2, 2}, {3, 3, 2, 2, 3, 3}, {2, 3, 3, 2, 2}, LeftPath(20), LeftPath(128)};
    for (const auto& shape : shapes) {
        SCOPED_TRACE("tree of " + std::to_string(shape.size()) + " leaves, deepest " + std::to_string(*std::max_element(shape.begin(), shape.end())));
        const CKey internal = NewKey();
        std::vector<CKey> keys;
        std::vector<CScript> leaves;
        TaprootBuilder builder;
        for (int depth : shape) {
            keys.push_back(NewKey());
            CScript leaf;
            leaf << XOnly(keys.back()) << OP_CHECKSIG;
            leaves.push_back(leaf);
            builder.Add(depth, std::span<const unsigned char>(leaf.data(), leaf.size()), TAPROOT_LEAF_TAPSCRIPT);
        }
        ASSERT_TRUE(builder.IsComplete());
        builder.Finalize(CSchnorrPubKey(XOnly(internal)));
        const WitnessV1Taproot output = builder.GetOutput();
        const CScript spk = WitnessV1(Bytes(output.begin(), output.end()));
        const TaprootSpendData spend_data = builder.GetSpendData();
        const SpendingTx tx(spk, kValue);
        // In the deepest tree every leaf checks one rotating byte of each
        // kind instead of all of them, to keep the run short.
        const bool sample = shape.size() > 30;

        for (size_t i = 0; i < leaves.size(); ++i) {
            const auto it = spend_data.scripts.find({leaves[i], TAPROOT_LEAF_TAPSCRIPT});
            ASSERT_NE(it, spend_data.scripts.end()) << "leaf " << i;
            ASSERT_EQ(it->second.size(), 1u);
            const Bytes& control = *it->second.begin();
            ASSERT_EQ(control.size(), 33 + 32 * size_t(shape[i]));

            ScriptExecutionState execdata;
            execdata.m_annex_init = true;
            execdata.m_tapleaf_hash_init = true;
            execdata.m_tapleaf_hash = TapLeafHash(TAPROOT_LEAF_TAPSCRIPT, leaves[i]);
            execdata.m_codeseparator_pos_init = true;
            const Bytes sig = SchnorrSign(keys[i], execdata, tx, SigVersion::TAPSCRIPT, nullptr);
            CWitnessStack good;
            good.stack = {sig, Bytes(leaves[i].begin(), leaves[i].end()), control};
            ScriptError err;
            ASSERT_TRUE(VerifyScript(CScript(), spk, &good, kStandardFlags, tx.Checker(), &err)) << "leaf " << i << ": " << ErrorName(err);

            if (sample) {
                // The control byte, one byte of the internal key, and one
                // byte in every path node.
                ExpectFailsWithFlip(spk, tx, good, 2, 0, "control");
                ExpectFailsWithFlip(spk, tx, good, 2, 1 + i % 32, "control");
                for (size_t node = 0; node < size_t(shape[i]); ++node) ExpectFailsWithFlip(spk, tx, good, 2, 33 + 32 * node + (i + node) % 32, "control");
                ExpectFailsWithFlip(spk, tx, good, 1, i % good.stack[1].size(), "leaf script");
                ExpectFailsWithFlip(spk, tx, good, 0, i % 64, "signature");
            } else {
                for (size_t b = 0; b < control.size(); ++b) ExpectFailsWithFlip(spk, tx, good, 2, b, "control");
                for (size_t b = 0; b < good.stack[1].size(); ++b) ExpectFailsWithFlip(spk, tx, good, 1, b, "leaf script");
                for (size_t b = 0; b < sig.size(); ++b) ExpectFailsWithFlip(spk, tx, good, 0, b, "signature");
            }
        }
    }
}

// Script-check workers verify inputs in parallel, sharing the transaction
// and its digest data: results must not depend on the other threads.
TEST(ScriptVerifyTest, ParallelChecksShareTheTransaction)
{
    const CKey key = NewKey();
    const CScript spk = KeyPathOutput(key);
    const SpendingTx tx(spk, kValue);
    CWitnessStack good, bad;
    good.stack = {KeyPathSign(key, tx)};
    bad = good;
    bad.stack[0][10] ^= 1;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const bool use_good = (i + t) % 2 == 0;
                if (VerifyScript(CScript(), spk, use_good ? &good : &bad, kStandardFlags, tx.Checker()) != use_good) ++wrong;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A peg-in input without its four-item peg-in witness: digest data is built
// and the spend checked without stopping the process.
TEST(ScriptVerifyTest, PeginInputWithoutPeginWitness)
{
    const CKey key = NewKey();
    const Bytes pub = PubBytes(key);
    CScript spk;
    spk << OP_0 << Hash160(pub);
    CMutableTransaction mtx;
    mtx.nVersion = 2;
    CTxIn in(uint256::ONE, 0, CScript(), 0xfffffffe);
    in.m_is_pegin = true;
    mtx.vin = {in};
    mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(kValue - 1000), CScript() << OP_TRUE);
    const CTransaction tx(mtx);
    PrecomputedSighashData txdata;
    txdata.Init(tx, {CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(kValue), spk)}, uint256::ONE);
    CScript code;
    code << OP_DUP << OP_HASH160 << Hash160(pub) << OP_EQUALVERIFY << OP_CHECKSIG;
    const uint256 hash = SignatureHash(code, tx, 0, SIGHASH_ALL, CBlindableValue(kValue), SigVersion::WITNESS_V0, 0, &txdata);
    Bytes sig;
    ASSERT_TRUE(key.Sign(hash, sig));
    sig.push_back(SIGHASH_ALL);
    CWitnessStack w;
    w.stack = {sig, pub};
    const TransactionSignatureChecker checker(&tx, 0, CBlindableValue(kValue), txdata, MissingDataBehavior::FAIL);
    ScriptError err;
    EXPECT_TRUE(VerifyScript(CScript(), spk, &w, kStandardFlags, checker, &err)) << ErrorName(err);
}

} // namespace

namespace {

/** The lenient DER reader behind every ECDSA check: BER lengths, padding
 *  and trailing bytes are read through; out-of-range values give a
 *  signature that parses (its S is low) but never verifies. */
TEST(LaxDerTest, LenientReadingOfEcdsaSignatures)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    uint256 hash;
    hash.data()[3] = 0x77;
    Bytes der;
    ASSERT_TRUE(key.Sign(hash, der));
    ASSERT_EQ(der[0], 0x30);
    const size_t rlen = der[3];
    const Bytes r(der.begin() + 4, der.begin() + 4 + rlen);
    const size_t slen = der[5 + rlen];
    const Bytes s(der.begin() + 6 + rlen, der.begin() + 6 + rlen + slen);

    const auto encode = [](const Bytes& rlen_field, const Bytes& rv, const Bytes& sv, const Bytes& tail = {}) {
        Bytes body{0x02};
        body.insert(body.end(), rlen_field.begin(), rlen_field.end());
        body.insert(body.end(), rv.begin(), rv.end());
        body.push_back(0x02);
        body.push_back(static_cast<unsigned char>(sv.size()));
        body.insert(body.end(), sv.begin(), sv.end());
        body.insert(body.begin(), {0x30, static_cast<unsigned char>(body.size())});
        body.insert(body.end(), tail.begin(), tail.end());
        return body;
    };
    const unsigned char n = static_cast<unsigned char>(r.size());
    Bytes padded_r = r;
    padded_r.insert(padded_r.begin(), 2, 0x00);
    Bytes long_r = r;
    long_r.insert(long_r.begin(), 1, 0x01);
    const Bytes order = Hex("00fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");

    struct Row {
        const char* what;
        Bytes sig;
        bool verifies, low_s;
    };
    const Row rows[] = {
        {"as signed", der, true, true},
        {"one-byte long-form length", encode({0x81, n}, r, s), true, true},
        {"three significant length bytes", encode({0x83, 0, 0, n}, r, s), true, true},
        {"four length bytes, three of them zero", encode({0x84, 0, 0, 0, n}, r, s), true, true},
        {"four significant length bytes", encode({0x84, 1, 0, 0, n}, r, s), false, false},
        {"zero-padded R", encode({static_cast<unsigned char>(n + 2)}, padded_r, s), true, true},
        {"trailing bytes", encode({n}, r, s, {0xde, 0xad}), true, true},
        {"R of 33 significant bytes", encode({static_cast<unsigned char>(n + 1)}, long_r, s), false, true},
        {"S equal to the group order", encode({n}, r, order), false, true},
        {"no S", Bytes(der.begin(), der.begin() + 4 + rlen), false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pub.Verify(hash, row.sig), row.verifies) << row.what;
        EXPECT_EQ(CPubKey::CheckLowS(row.sig), row.low_s) << row.what;
    }
}

} // namespace
