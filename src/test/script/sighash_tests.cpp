// Signature digests: published version-0 answers in plain mode, the legacy
// rules, the field order of the quillon digest, the midstate cache, the
// taproot digest's hash types and missing-data handling, what every digest
// commits to for every hash type, byte layouts built by hand and pinned
// digests.
#include <script/sighash.h>
#include <test/primitives/mode_guard.h>

#include <crypto/common.h>
#include <crypto/sha256.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {
CScript ScriptOf(const std::string& hex)
{
    auto b = H(hex);
    return CScript(std::span<const unsigned char>(b));
}

// The stream decides which form is read. With the 00 01 marker after the version, as in the
// witness-record case further down, the input witnesses are filled too.
CMutableTransaction TxOf(const std::string& hex)
{
    CDataStream ss = StreamOf(hex);
    CMutableTransaction mtx;
    ss >> mtx;
    return mtx;
}

// Sets only byte 0 in stored order and leaves the other 31 zero, so U(1), U(2) and so on give
// distinct hashes, assets and genesis values. U(0) stands for 32 zero bytes in a hand-written
// message.
uint256 U(uint8_t b)
{
    uint256 u;
    u.data()[0] = b;
    return u;
}

// Sample with two inputs and two outputs. Input 0 is plain, while input 1 carries both an issuance
// and a peg-in mark, so tests pick the index to reach one case or the other. Several digests below
// are pinned to these exact values, so a change here breaks them.
CMutableTransaction QuillonTx()
{
    CMutableTransaction mtx;
    mtx.nLockTime = 9;
    CTxIn a(U(1), 0, CScript(), 1);
    CTxIn b(U(2), 3, CScript(), 2);
    b.assetIssuance.nAmount = CBlindableValue(100);
    b.assetIssuance.assetEntropy = U(7);
    b.m_is_pegin = true;
    mtx.vin = {a, b};
    CAsset asset(U(5));
    mtx.vout = {CTxOut(CBlindableAsset(asset), CBlindableValue(10), CScript() << OP_TRUE),
                CTxOut(CBlindableAsset(asset), CBlindableValue(20), CScript() << OP_DUP)};
    // Only the output records are sized, and only output 0 gets proofs. The input-witness list is
    // left without records, so digests of this transaction also cover a list shorter than the
    // inputs.
    mtx.witness.vtxoutwit.resize(2);
    mtx.witness.vtxoutwit[0].vchRangeproof = {1, 2};
    mtx.witness.vtxoutwit[0].vchSurjectionproof = {3};
    return mtx;
}

// One output per input of QuillonTx, in input order. The second one holds 60, the same amount the
// version-0 tests pass when they sign input 1.
std::vector<CTxOut> SpentOutputs()
{
    CAsset asset(U(5));
    return {CTxOut(CBlindableAsset(asset), CBlindableValue(50), CScript() << OP_TRUE), CTxOut(CBlindableAsset(asset), CBlindableValue(60), CScript())};
}
} // namespace

TEST(SighashTest, PlainVersionZeroDigestIsBip143)
{
    ModeGuard mode(false);
    const CMutableTransaction mtx = TxOf(
        "0100000002fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f0000000000eeffffff"
        "ef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff02202cb206"
        "000000001976a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac9093510d000000001976a9143bde42dbee"
        "7e4dbe6a21b2d50ce2f0167faa815988ac11000000");
    const CScript code = ScriptOf("76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac");
    const uint256 expected = uint256S("c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670");
    // Digests are compared in stored byte order: the published value is the bytes as written.
    uint256 digest = SignatureHash(code, mtx, 1, SIGHASH_ALL, CBlindableValue(600000000), SigVersion::WITNESS_V0, 0);
    EXPECT_EQ(ToHexString(digest), "c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670");
    PrecomputedSighashData cache;
    // The cache is filled without spent outputs. Version 0 takes its amount as an argument, so the
    // digest with the cache must still equal the one computed without it.
    cache.Init(mtx, {}, uint256());
    EXPECT_EQ(SignatureHash(code, CTransaction(mtx), 1, SIGHASH_ALL, CBlindableValue(600000000), SigVersion::WITNESS_V0, 0, &cache), digest);
    (void)expected;
    // A null amount enters as eight ff bytes: it differs from amount 0.
    EXPECT_NE(SignatureHash(code, mtx, 1, SIGHASH_ALL, CBlindableValue(), SigVersion::WITNESS_V0, 0),
              SignatureHash(code, mtx, 1, SIGHASH_ALL, CBlindableValue(0), SigVersion::WITNESS_V0, 0));
    EXPECT_EQ(SignatureHash(code, mtx, 1, SIGHASH_ALL, CBlindableValue(), SigVersion::WITNESS_V0, 0),
              SignatureHash(code, mtx, 1, SIGHASH_ALL, CBlindableValue(-1), SigVersion::WITNESS_V0, 0));
}

TEST(SighashTest, QuillonVersionZeroFieldOrder)
{
    ModeGuard mode(true);
    const CMutableTransaction mtx = QuillonTx();
    const CScript code = CScript() << OP_TRUE;
    const CBlindableValue amount(60);
    // The preimage as the digest defines it, for input 1 (with an issuance), ALL | RANGEPROOF.
    auto single = [](auto&& write) {
        HashingWriter w(SER_GETHASH, 0);
        write(w);
        return w.GetSHA256();
    };
    const uint256 prevouts = single([&](HashingWriter& w) { for (auto& in : mtx.vin) w << in.prevout; });
    const uint256 sequences = single([&](HashingWriter& w) { for (auto& in : mtx.vin) w << in.nSequence; });
    // Input 0 has no issuance and is written as a single zero byte; input 1 follows with its full
    // record. Without that placeholder byte the hash would not show which input issues.
    const uint256 issuances = single([&](HashingWriter& w) { w << uint8_t{0} << mtx.vin[1].assetIssuance; });
    const uint256 outputs = single([&](HashingWriter& w) { for (auto& o : mtx.vout) w << o; });
    HashingWriter rp(SER_GETHASH, 0);
    // Output 0 gives its range proof and then its surjection proof. Output 1 has neither, so its
    // two empty vectors appear as two zero length bytes. GetHash already applies both rounds, so
    // this value enters the preimage as it is.
    rp << mtx.witness.vtxoutwit[0].vchRangeproof << mtx.witness.vtxoutwit[0].vchSurjectionproof << uint8_t{0} << uint8_t{0};
    const uint256 rangeproofs = rp.GetHash();
    HashingWriter pre(SER_GETHASH, 0);
    // The signed input's issuance record sits between its sequence and the outputs hash, and the
    // proof hash comes right after the outputs hash. Both are present here because input 1 has an
    // issuance and 0x41 is used with the flag set.
    pre << mtx.nVersion << SHA256Uint256(prevouts) << SHA256Uint256(sequences) << SHA256Uint256(issuances) << mtx.vin[1].prevout << code << amount
        << mtx.vin[1].nSequence << mtx.vin[1].assetIssuance << SHA256Uint256(outputs) << rangeproofs << mtx.nLockTime << int32_t{0x41};
    const uint256 manual = pre.GetHash();
    EXPECT_EQ(SignatureHash(code, mtx, 1, 0x41, amount, SigVersion::WITNESS_V0, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE), manual);

    // 0x41 without the flag: no proof data, but the hash type stays 41 00 00 00.
    const uint256 no_flag = SignatureHash(code, mtx, 1, 0x41, amount, SigVersion::WITNESS_V0, 0);
    EXPECT_NE(no_flag, manual);
    EXPECT_NE(no_flag, SignatureHash(code, mtx, 1, SIGHASH_ALL, amount, SigVersion::WITNESS_V0, 0));
    // Replacing a range proof shows both sides of the flag: without it the digest stays the same
    // although the hash type is still 0x41, and with it the digest moves.
    CMutableTransaction other_proofs = mtx;
    other_proofs.witness.vtxoutwit[0].vchRangeproof = {9};
    EXPECT_EQ(SignatureHash(code, other_proofs, 1, 0x41, amount, SigVersion::WITNESS_V0, 0), no_flag);
    EXPECT_NE(SignatureHash(code, other_proofs, 1, 0x41, amount, SigVersion::WITNESS_V0, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE), manual);

    // NONE: sequences and outputs are not committed; SINGLE beyond the outputs is a normal digest.
    CMutableTransaction changed = mtx;
    changed.vin[0].nSequence = 77;
    changed.vout[0].scriptPubKey = CScript() << OP_RETURN;
    EXPECT_EQ(SignatureHash(code, changed, 1, SIGHASH_NONE, amount, SigVersion::WITNESS_V0, 0),
              SignatureHash(code, mtx, 1, SIGHASH_NONE, amount, SigVersion::WITNESS_V0, 0));
    // Input 2 has no output 2, since the transaction holds two. Version 0 then leaves the outputs
    // hash at zero and hashes the message normally, where the legacy digest returns the constant
    // one.
    CMutableTransaction three = mtx;
    three.vin.push_back(CTxIn(U(9), 0));
    EXPECT_NE(SignatureHash(code, three, 2, SIGHASH_SINGLE, amount, SigVersion::WITNESS_V0, 0), uint256::ONE);
}

TEST(SighashTest, LegacyRules)
{
    ModeGuard mode(true);
    CMutableTransaction mtx = QuillonTx();
    // A third input against two outputs: SINGLE on index 2 has no matching output, and the legacy
    // rule answers with the fixed value one instead of hashing a message.
    mtx.vin.push_back(CTxIn(U(3), 1));
    const CScript code = CScript() << OP_TRUE;
    EXPECT_EQ(SignatureHash(code, mtx, 2, SIGHASH_SINGLE, CBlindableValue(), SigVersion::BASE, 0), uint256::ONE);

    // Code separators are removed as opcodes; a 0xab byte inside a push stays.
    const CScript with_sep = CScript() << OP_TRUE << OP_CODESEPARATOR << OP_DUP;
    const CScript without = CScript() << OP_TRUE << OP_DUP;
    EXPECT_EQ(SignatureHash(with_sep, mtx, 0, SIGHASH_ALL, CBlindableValue(), SigVersion::BASE, 0),
              SignatureHash(without, mtx, 0, SIGHASH_ALL, CBlindableValue(), SigVersion::BASE, 0));
    const CScript pushed_ab = CScript() << std::vector<unsigned char>{0xab};
    EXPECT_NE(SignatureHash(pushed_ab, mtx, 0, SIGHASH_ALL, CBlindableValue(), SigVersion::BASE, 0),
              SignatureHash(CScript() << std::vector<unsigned char>{}, mtx, 0, SIGHASH_ALL, CBlindableValue(), SigVersion::BASE, 0));

    // SINGLE: earlier outputs are null outputs without proofs, even in rangeproof mode.
    CMutableTransaction changed = mtx;
    // Signing input 1 with SINGLE replaces output 0 by a null output, so neither its script nor
    // its range proof may reach the digest. If proofs were written for null outputs too, the
    // second change would show.
    changed.vout[0].scriptPubKey = CScript() << OP_RETURN;
    changed.witness.vtxoutwit[0].vchRangeproof = {7, 7};
    const int single_rp = SIGHASH_SINGLE | SIGHASH_RANGEPROOF;
    EXPECT_EQ(SignatureHash(code, changed, 1, single_rp, CBlindableValue(), SigVersion::BASE, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE),
              SignatureHash(code, mtx, 1, single_rp, CBlindableValue(), SigVersion::BASE, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE));
    // The signed output's proofs count in rangeproof mode only.
    changed = mtx;
    changed.witness.vtxoutwit[1].vchSurjectionproof = {1};
    EXPECT_NE(SignatureHash(code, changed, 1, single_rp, CBlindableValue(), SigVersion::BASE, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE),
              SignatureHash(code, mtx, 1, single_rp, CBlindableValue(), SigVersion::BASE, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE));
    EXPECT_EQ(SignatureHash(code, changed, 1, single_rp, CBlindableValue(), SigVersion::BASE, 0),
              SignatureHash(code, mtx, 1, single_rp, CBlindableValue(), SigVersion::BASE, 0));
}

TEST(SighashTest, MidstateCacheGivesTheSameDigests)
{
    // Each script version starts with its own empty cache, and each result is compared with the
    // same call made without a cache, so an entry returned for the wrong hash type shows up as a
    // mismatch.
    ModeGuard mode(true);
    const CMutableTransaction mtx = QuillonTx();
    const CScript code = CScript() << OP_TRUE;
    for (SigVersion v : {SigVersion::BASE, SigVersion::WITNESS_V0}) {
        SighashMidstateCache cache;
        // The repeated 1 and 3 ask again for a type that has just been stored. 0x41 follows 1 to
        // show that the proof bit is not lost when the cache is searched, and 0x82 does the same
        // for ANYONECANPAY with NONE.
        for (int ht : {1, 1, 0x41, 0x82, 3, 3}) {
            EXPECT_EQ(SignatureHash(code, mtx, 0, ht, CBlindableValue(5), v, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE, nullptr, &cache),
                      SignatureHash(code, mtx, 0, ht, CBlindableValue(5), v, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE))
                << ht;
        }
        // Every hash-type class has its own entry: a second pass over all
        // one-byte hash types is served from the cache and still agrees.
        for (const unsigned int flags : {0u, unsigned(SCRIPT_VERIFY_RANGEPROOF_HASHTYPE)}) {
            SighashMidstateCache all;
            for (int pass = 0; pass < 2; ++pass) {
                // The loop also covers bytes that are not named hash types, such as 0x00 or 0x1f,
                // because these digests accept them. With two versions, two flag settings and two
                // passes this makes 2048 comparisons, so ASSERT stops at the first mismatch.
                for (int ht = 0; ht < 256; ++ht) {
                    ASSERT_EQ(SignatureHash(code, mtx, 1, ht, CBlindableValue(5), v, flags, nullptr, &all),
                              SignatureHash(code, mtx, 1, ht, CBlindableValue(5), v, flags))
                        << pass << " " << ht;
                }
            }
        }
        // Another script code does not reuse the entry.
        EXPECT_EQ(SignatureHash(CScript() << OP_DUP, mtx, 0, SIGHASH_ALL, CBlindableValue(5), v, 0, nullptr, &cache),
                  SignatureHash(CScript() << OP_DUP, mtx, 0, SIGHASH_ALL, CBlindableValue(5), v, 0));
    }
}

TEST(SighashTest, TaprootHashTypesAndMissingData)
{
    ModeGuard mode(true);
    const CTransaction tx(QuillonTx());
    PrecomputedSighashData cache;
    // The spent outputs and the genesis hash are handed over here once. The digest calls below
    // take them from the cache, so a wrong value at this point affects every digest made from it.
    cache.Init(tx, SpentOutputs(), U(0x42));
    ScriptExecutionState exec;
    // Marks the annex state as known; m_annex_present is left untouched. The fixture further down
    // sets the same mark before it asks for a taproot digest.
    exec.m_annex_init = true;
    uint256 d0, d1, d;
    // 0x00 and 0x01 cover the same inputs and outputs, but the hash type byte is itself part of
    // the message. The two digests must therefore differ, and a signature for one does not fit the
    // other.
    EXPECT_TRUE(SignatureHashSchnorr(d0, exec, tx, 0, 0x00, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    EXPECT_TRUE(SignatureHashSchnorr(d1, exec, tx, 0, 0x01, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    EXPECT_NE(d0, d1);
    // Taproot accepts 0x00 to 0x03 and 0x81 to 0x83. 0x80 has no output type, and 0x41 and 0xc1,
    // which the older digests take as the range-proof bit, are refused here.
    for (uint8_t bad : {0x04, 0x40, 0x41, 0x80, 0x84, 0xc1}) {
        EXPECT_FALSE(SignatureHashSchnorr(d, exec, tx, 0, bad, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL)) << int(bad);
    }
    PrecomputedSighashData no_spent;
    // Without spent outputs the amounts and scripts that taproot commits to are missing. FAIL then
    // turns this into a false return.
    no_spent.Init(tx, {}, U(0x42));
    EXPECT_FALSE(SignatureHashSchnorr(d, exec, tx, 0, 0x01, SigVersion::TAPROOT, no_spent, MissingDataBehavior::FAIL));

    CMutableTransaction three = QuillonTx();
    three.vin.push_back(CTxIn(U(9), 0));
    PrecomputedSighashData cache3;
    auto spent3 = SpentOutputs();
    // Keeps one spent output per input after the third input was added, so the failure checked
    // below comes from the missing output 2 and not from a short list.
    spent3.push_back(spent3[0]);
    cache3.Init(three, std::move(spent3), U(0x42));
    ScriptExecutionState exec3;
    exec3.m_annex_init = true;
    // Input 2 with SINGLE has no output of the same index. Legacy answers with the constant one
    // and version 0 with a zero outputs hash, but taproot gives no digest at all.
    EXPECT_FALSE(SignatureHashSchnorr(d, exec3, three, 2, SIGHASH_SINGLE, SigVersion::TAPROOT, cache3, MissingDataBehavior::FAIL));

    // The genesis hash binds the digest.
    PrecomputedSighashData other_chain;
    other_chain.Init(tx, SpentOutputs(), U(0x43));
    EXPECT_TRUE(SignatureHashSchnorr(d, exec, tx, 0, 0x01, SigVersion::TAPROOT, other_chain, MissingDataBehavior::FAIL));
    EXPECT_NE(d, d1);

    // Tapscript commits to the leaf and the code-separator position.
    ScriptExecutionState script_exec = exec;
    // Both marks are needed for tapscript because the leaf hash and the separator position are
    // part of its message. The leaf hash keeps its default here, and only the position changes
    // between the two digests.
    script_exec.m_tapleaf_hash_init = true;
    script_exec.m_codeseparator_pos_init = true;
    uint256 s1, s2;
    EXPECT_TRUE(SignatureHashSchnorr(s1, script_exec, tx, 0, 0x01, SigVersion::TAPSCRIPT, cache, MissingDataBehavior::FAIL));
    script_exec.m_codeseparator_pos = 3;
    EXPECT_TRUE(SignatureHashSchnorr(s2, script_exec, tx, 0, 0x01, SigVersion::TAPSCRIPT, cache, MissingDataBehavior::FAIL));
    EXPECT_NE(s1, s2);
    // Same transaction, input and hash type as the key-path digest d1. The tapscript mark in the
    // spend-type byte and the added leaf fields keep a signature for one path from fitting the
    // other.
    EXPECT_NE(s1, d1);
}

// Regression: the taproot digest read the input-witness record (ANYONECANPAY
// with an issuance) and the output-witness record (SINGLE) at the input's
// index without checking the lists' lengths, reading past their end for a
// transaction being signed. A missing record counts as an empty one.
TEST(SighashTest, TaprootTreatsMissingWitnessRecordsAsEmpty)
{
    ModeGuard mode(true);
    CMutableTransaction short_lists = QuillonTx();
    // One copy has no witness records at all, the other has two empty ones per list. Input 1, the
    // one signed below, has an issuance, so ANYONECANPAY needs its input record.
    short_lists.witness.vtxinwit.clear();
    short_lists.witness.vtxoutwit.clear();
    CMutableTransaction full_lists = short_lists;
    full_lists.witness.vtxinwit.resize(2);
    full_lists.witness.vtxoutwit.resize(2);
    // 0x81 and 0x83 read the input record, 0x83 and 0x03 the output record. Only 0x83 can be
    // compared: 0x81 also hashes the output list, which is no bytes for the short form and four
    // zero bytes for the full one, and 0x03 does the same with the input list.
    for (uint8_t ht : {uint8_t(0x81), uint8_t(0x83), uint8_t(0x03)}) {
        PrecomputedSighashData c1, c2;
        c1.Init(short_lists, SpentOutputs(), U(1));
        c2.Init(full_lists, SpentOutputs(), U(1));
        ScriptExecutionState e1, e2;
        e1.m_annex_init = e2.m_annex_init = true;
        uint256 d1, d2;
        ASSERT_TRUE(SignatureHashSchnorr(d1, e1, short_lists, 1, ht, SigVersion::TAPROOT, c1, MissingDataBehavior::FAIL)) << int(ht);
        ASSERT_TRUE(SignatureHashSchnorr(d2, e2, full_lists, 1, ht, SigVersion::TAPROOT, c2, MissingDataBehavior::FAIL)) << int(ht);
        // ANYONECANPAY with SINGLE reads only the records at the input's
        // index; the ALL variants also hash the lists as they exist.
        if (ht == 0x83) {
            EXPECT_EQ(d1, d2);
        }
    }
    // ANYONECANPAY with an issuance: the record's proofs enter through their hash.
    CMutableTransaction with_proof = full_lists;
    // Only this proof differs between the two transactions, so a different digest shows that the
    // record is really read and not just replaced by an empty one.
    with_proof.witness.vtxinwit[1].vchIssuanceAmountRangeproof = {1};
    PrecomputedSighashData c3, c4;
    c3.Init(with_proof, SpentOutputs(), U(1));
    c4.Init(full_lists, SpentOutputs(), U(1));
    ScriptExecutionState e3, e4;
    e3.m_annex_init = e4.m_annex_init = true;
    uint256 d3, d4;
    ASSERT_TRUE(SignatureHashSchnorr(d3, e3, with_proof, 1, 0x81, SigVersion::TAPROOT, c3, MissingDataBehavior::FAIL));
    ASSERT_TRUE(SignatureHashSchnorr(d4, e4, full_lists, 1, 0x81, SigVersion::TAPROOT, c4, MissingDataBehavior::FAIL));
    EXPECT_NE(d3, d4);
}

// Digests of the sample transaction computed outside this code base from the
// byte layouts (plain SHA-256 over the hand-built messages), so a field out of
// order, a wrong width or a missing field fails here even when every digest
// path agrees with the others.
TEST(SighashTest, DigestsMatchIndependentlyBuiltMessages)
{
    ModeGuard mode(true);
    const CMutableTransaction mtx = QuillonTx();
    // The separator belongs to the legacy cases only. Their messages hold the two opcodes around
    // it, so these digests also fail if the separator is left in.
    const CScript code = CScript() << OP_TRUE << OP_CODESEPARATOR << OP_DUP;
    // Prints the 32 bytes in stored order, the order in which SHA-256 gives them, so the expected
    // strings need no reversal.
    auto bytes = [](const uint256& u) { return ToHexString(std::span<const uint8_t>(u.begin(), 32)); };
    struct LegacyCase {
        unsigned int in;
        int hash_type;
        unsigned int flags;
        const char* want;
    };
    // Each row uses another part of the layout: all outputs without proofs, a null output before a
    // signed one with proofs, and a single input with no outputs.
    const LegacyCase legacy[] = {
        {1, SIGHASH_ALL, 0, "28c23e49f2f0546d11a6805e9dbfa5551f6e93b648d0de074c298767d741bb1a"},
        {1, SIGHASH_SINGLE | SIGHASH_RANGEPROOF, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE, "b2eab222e89cd58679564d58f4b10f1356dc13e2165ec3ec8ddaa1529c9e7631"},
        {0, SIGHASH_NONE | SIGHASH_ANYONECANPAY, 0, "30c250ffac1464ec1a90bb3a77f547ef09e46059df9f4a39e25b4cd24a7d20ff"},
    };
    for (const auto& c : legacy) {
        EXPECT_EQ(bytes(SignatureHash(code, mtx, c.in, c.hash_type, CBlindableValue(), SigVersion::BASE, c.flags)), c.want) << c.hash_type;
    }

    // Version 0 in quillon mode: issuance hash, amount slot, the signed
    // input's issuance record and, in rangeproof mode, the proof hash.
    CBlindableValue committed;
    // A 33-byte commitment in place of the 9-byte explicit form. It shows that the amount slot is
    // written as stored, with neither a fixed width nor a length prefix.
    committed.vchCommitment.assign(33, 0x33);
    committed.vchCommitment[0] = 0x08;
    const CScript v0_code = CScript() << OP_TRUE;
    EXPECT_EQ(bytes(SignatureHash(v0_code, mtx, 1, SIGHASH_ALL | SIGHASH_RANGEPROOF, CBlindableValue(60), SigVersion::WITNESS_V0,
                                  SCRIPT_VERIFY_RANGEPROOF_HASHTYPE)),
              "d5d903cd1a44e905ffce1629baddac3b8b7ea30931f55aa8dbf9d3510115ec8f");
    EXPECT_EQ(bytes(SignatureHash(v0_code, mtx, 0, SIGHASH_NONE, committed, SigVersion::WITNESS_V0, 0)),
              "3f51ecd19306c0adb88a8ec5d0f9519b6ea5df2894826c3347d5573450126cc0");

    PrecomputedSighashData cache;
    // One cache serves both taproot cases, since the values in it do not depend on the input being
    // signed or on the hash type.
    cache.Init(mtx, SpentOutputs(), U(0x42));
    struct TaprootCase {
        uint32_t in;
        uint8_t hash_type;
        const char* want;
    };
    const TaprootCase taproot[] = {
        {0, 0x00, "6ecd0a8a8c53f0f31770c238c068de04943e00be61f1a4c00ec49dbe881c3798"},
        // ANYONECANPAY on the input with an issuance and a peg-in mark.
        {1, 0x81, "1a75e9e6f64ebeb9bd815f9d436dd3f28afcb4c3b9790d22a7ecbe500cb4ffb7"},
    };
    for (const auto& c : taproot) {
        ScriptExecutionState exec;
        exec.m_annex_init = true;
        uint256 digest;
        ASSERT_TRUE(SignatureHashSchnorr(digest, exec, mtx, c.in, c.hash_type, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
        EXPECT_EQ(bytes(digest), c.want) << int(c.hash_type);
    }
}

// ---------------------------------------------------------------------------
// What each digest commits to, the byte layouts built by hand, the pinned
// digests and the published version-0 examples.
// ---------------------------------------------------------------------------
namespace {
// The middle one of three, so there is an input and an output on either side. SINGLE can then be
// seen to treat output 0, output 1 and output 2 differently.
constexpr unsigned int kSigned = 1;
constexpr unsigned int kRangeproofFlag = SCRIPT_VERIFY_RANGEPROOF_HASHTYPE;

// Version 1 witness program: OP_1, then a push of 32 bytes, 34 bytes in all. The fill byte only
// makes the scripts distinct and is not meant to be a usable key.
CScript TaprootScript(uint8_t fill)
{
    std::vector<unsigned char> program(32, fill);
    return CScript() << OP_1 << program;
}

/** A spend of input 1 of three inputs and three outputs, every witness
 *  record present; in quillon mode input 1 carries an issuance. */
struct DigestFixture {
    CMutableTransaction tx;
    // Holds one output per input, in input order. The entry at kSigned also supplies the amount
    // for version 0.
    std::vector<CTxOut> spent;
    ScriptExecutionState exec;
    uint256 genesis = U(0x42);
    // Used by the legacy and version-0 digests only. Taproot and tapscript do not take a script
    // code, which the last row of the commitment table checks.
    CScript script_code = CScript() << OP_DUP << OP_CHECKSIG;
};

// Builds an output for either mode. In quillon mode it sets an explicit asset and a 33-byte nonce,
// so each slot has content. In plain mode the nonce stays as constructed, because neither field is
// part of the plain output form.
CTxOut OutputOf(bool quillon, uint8_t asset, CAmount value, CScript script)
{
    CTxOut out; // plain mode: the explicit all-zero asset
    if (quillon) out.nAsset = CBlindableAsset(CAsset(U(asset)));
    out.nValue = CBlindableValue(value);
    out.scriptPubKey = std::move(script);
    if (quillon) {
        out.nNonce.vchCommitment.assign(33, 0x5a);
        out.nNonce.vchCommitment[0] = 0x02;
    }
    return out;
}

// Gives each index its own value in nearly every field, for instance outpoints 0x10 to 0x12 and
// sequences 10 to 12, so a digest that reads the record of the wrong index changes. The pinned
// digest file depends on these values.
DigestFixture BaseFixture(bool quillon)
{
    DigestFixture f;
    f.tx.nVersion = 2;
    f.tx.nLockTime = 500;
    for (uint8_t i = 0; i < 3; ++i) f.tx.vin.emplace_back(U(0x10 + i), i, CScript(), 10 + i);
    if (quillon) {
        f.tx.vin[kSigned].assetIssuance.nAmount = CBlindableValue(1000);
        f.tx.vin[kSigned].assetIssuance.assetEntropy = U(7);
    }
    for (uint8_t i = 0; i < 3; ++i) f.tx.vout.push_back(OutputOf(quillon, 5, 10 + i, CScript() << OP_TRUE << i));
    f.tx.witness.vtxinwit.resize(3);
    f.tx.witness.vtxoutwit.resize(3);
    // Witness records are filled in plain mode too, so the table can show which digests read them
    // there. The spent outputs use asset 6 and the new outputs asset 5, which keeps the two lists
    // apart.
    for (uint8_t i = 0; i < 3; ++i) {
        f.tx.witness.vtxinwit[i].scriptWitness.stack = {{uint8_t(0x30 + i)}};
        f.tx.witness.vtxoutwit[i].vchRangeproof = {uint8_t(0x10 + i)};
        f.tx.witness.vtxoutwit[i].vchSurjectionproof = {uint8_t(0x20 + i)};
        f.spent.push_back(OutputOf(quillon, 6, 100 + i, TaprootScript(0x60 + i)));
    }
    // Set in both modes, though only the quillon fixture has an issuance on this input. In plain
    // mode ANYONECANPAY must therefore ignore the proof.
    f.tx.witness.vtxinwit[kSigned].vchIssuanceAmountRangeproof = {0xaa};
    f.exec.m_annex_init = true;
    f.exec.m_tapleaf_hash_init = true;
    f.exec.m_tapleaf_hash = U(0x77);
    f.exec.m_codeseparator_pos_init = true;
    return f;
}

// The order is fixed: ALL, NONE, SINGLE, then the same three with ANYONECANPAY, with RANGEPROOF,
// and with both. Position i here is character i in the base and v0 strings of CommitRow, so moving
// an entry means rewriting those strings.
const int kLegacyTypes[] = {0x01, 0x02, 0x03, 0x81, 0x82, 0x83, 0x41, 0x42, 0x43, 0xc1, 0xc2, 0xc3};
// Same contract for the taproot and tapscript strings, with the default type 0x00 first. There are
// no range-proof variants, as taproot refuses the 0x40 bit.
const uint8_t kTaprootTypes[] = {0x00, 0x01, 0x02, 0x03, 0x81, 0x82, 0x83};

// Single entry point for the four digests of input kSigned. It builds the precomputed data anew on
// each call, so a fixture changed by a table row cannot meet hashes of the unchanged one.
uint256 Digest(const DigestFixture& f, SigVersion v, int hash_type)
{
    PrecomputedSighashData data(f.genesis);
    // The spent outputs are copied because the fixture is const and is used again for other hash
    // types.
    data.Init(f.tx, std::vector<CTxOut>(f.spent), true);
    if (v == SigVersion::BASE || v == SigVersion::WITNESS_V0) {
        // Version 0 commits to the amount of the output being spent, so a changed fixture reaches
        // the digest through this value. The legacy digest gets it as well but does not depend on
        // it.
        const CBlindableValue& amount = f.spent[kSigned].nValue;
        const uint256 with_data = SignatureHash(f.script_code, f.tx, kSigned, hash_type, amount, v, kRangeproofFlag, &data);
        // The precomputed hashes and the ones computed on the spot agree.
        EXPECT_EQ(with_data, SignatureHash(f.script_code, f.tx, kSigned, hash_type, amount, v, kRangeproofFlag));
        return with_data;
    }
    // The call gets its own copy of the execution state, so nothing one digest leaves there can
    // carry over to the next.
    ScriptExecutionState exec = f.exec;
    uint256 out;
    EXPECT_TRUE(SignatureHashSchnorr(out, exec, f.tx, kSigned, uint8_t(hash_type), v, data, MissingDataBehavior::FAIL)) << hash_type;
    return out;
}

/** One changed field and, per hash type ('x' changes the digest, '.' does
 *  not), what it does to each digest. Columns: legacy and version 0 in the
 *  order of kLegacyTypes (the range-proof flag is set), taproot and tapscript
 *  in the order of kTaprootTypes. Mode: 'Q' quillon only, 'P' plain only,
 *  'B' both. */
struct CommitRow {
    const char* field;
    char mode;
    // Applied to a fresh fixture. It has to change exactly the named field, since the result is
    // blamed on that field.
    std::function<void(DigestFixture&)> change;
    const char* base;
    const char* v0;
    const char* taproot;
    const char* tapscript;
};

// The lengths have to equal the two type lists, 12 and 7. The test checks each string before
// indexing into it.
const char* const ALL12 = "xxxxxxxxxxxx";
const char* const NONE12 = "............";
const char* const ALL7 = "xxxxxxx";
const char* const NONE7 = ".......";

// Builds the table. The four helpers change one field of an output and are shared by the rows for
// created and for spent outputs. Each picks a value the fixture does not use, such as asset 0xee
// against 5 and 6, so the change is real.
std::vector<CommitRow> CommitRows()
{
    // Adds to the present amount, so it works for each output alike. It reads the value with
    // GetAmount and therefore expects an explicit amount, which is what the fixture sets.
    auto other_value = [](CTxOut& o) { o.nValue = CBlindableValue(o.nValue.GetAmount() + 1000); };
    auto other_asset = [](CTxOut& o) { o.nAsset = CBlindableAsset(CAsset(U(0xee))); };
    auto other_nonce = [](CTxOut& o) { o.nNonce.vchCommitment.assign(33, 0x6b), o.nNonce.vchCommitment[0] = 0x03; };
    auto other_script = [](CTxOut& o) { o.scriptPubKey << OP_DROP; };
    // Reading example, in0.sequence: "x.....x....." marks positions 0 and 6, which are 0x01 and
    // 0x41. NONE and SINGLE drop the other inputs' sequences and ANYONECANPAY drops the other
    // inputs. Taproot has "xxxx...", because there only ANYONECANPAY leaves them out.
    return {
        {"version", 'B', [](DigestFixture& f) { f.tx.nVersion = 3; }, ALL12, ALL12, ALL7, ALL7},
        {"locktime", 'B', [](DigestFixture& f) { f.tx.nLockTime = 501; }, ALL12, ALL12, ALL7, ALL7},
        {"in0.outpoint", 'B', [](DigestFixture& f) { f.tx.vin[0].prevout.n = 9; }, "xxx...xxx...", "xxx...xxx...", "xxxx...", "xxxx..."},
        {"in1.outpoint", 'B', [](DigestFixture& f) { f.tx.vin[1].prevout.hash = U(0x99); }, ALL12, ALL12, ALL7, ALL7},
        {"in0.sequence", 'B', [](DigestFixture& f) { f.tx.vin[0].nSequence = 99; }, "x.....x.....", "x.....x.....", "xxxx...", "xxxx..."},
        {"in1.sequence", 'B', [](DigestFixture& f) { f.tx.vin[1].nSequence = 99; }, ALL12, ALL12, ALL7, ALL7},
        {"in0.issuance", 'Q', [](DigestFixture& f) { f.tx.vin[0].assetIssuance.nInflationKeys = CBlindableValue(5); }, "xxx...xxx...",
         "xxx...xxx...", "xxxx...", "xxxx..."},
        {"in1.issuance", 'Q', [](DigestFixture& f) { f.tx.vin[1].assetIssuance.nAmount = CBlindableValue(1001); }, ALL12, ALL12, ALL7, ALL7},
        {"in0.pegin", 'B', [](DigestFixture& f) { f.tx.vin[0].m_is_pegin = true; }, NONE12, NONE12, "xxxx...", "xxxx..."},
        {"in1.pegin", 'B', [](DigestFixture& f) { f.tx.vin[1].m_is_pegin = true; }, NONE12, NONE12, ALL7, ALL7},
        {"out0.asset", 'Q', [=](DigestFixture& f) { other_asset(f.tx.vout[0]); }, "x..x..x..x..", "x..x..x..x..", "xx..x..", "xx..x.."},
        {"out0.asset", 'P', [=](DigestFixture& f) { other_asset(f.tx.vout[0]); }, NONE12, NONE12, NONE7, NONE7},
        {"out0.value", 'B', [=](DigestFixture& f) { other_value(f.tx.vout[0]); }, "x..x..x..x..", "x..x..x..x..", "xx..x..", "xx..x.."},
        {"out0.nonce", 'Q', [=](DigestFixture& f) { other_nonce(f.tx.vout[0]); }, "x..x..x..x..", "x..x..x..x..", "xx..x..", "xx..x.."},
        {"out0.nonce", 'P', [=](DigestFixture& f) { other_nonce(f.tx.vout[0]); }, NONE12, NONE12, NONE7, NONE7},
        {"out0.script", 'B', [=](DigestFixture& f) { other_script(f.tx.vout[0]); }, "x..x..x..x..", "x..x..x..x..", "xx..x..", "xx..x.."},
        {"out1.asset", 'Q', [=](DigestFixture& f) { other_asset(f.tx.vout[1]); }, "x.xx.xx.xx.x", "x.xx.xx.xx.x", "xx.xx.x", "xx.xx.x"},
        {"out1.asset", 'P', [=](DigestFixture& f) { other_asset(f.tx.vout[1]); }, NONE12, NONE12, NONE7, NONE7},
        {"out1.value", 'B', [=](DigestFixture& f) { other_value(f.tx.vout[1]); }, "x.xx.xx.xx.x", "x.xx.xx.xx.x", "xx.xx.x", "xx.xx.x"},
        {"out1.nonce", 'Q', [=](DigestFixture& f) { other_nonce(f.tx.vout[1]); }, "x.xx.xx.xx.x", "x.xx.xx.xx.x", "xx.xx.x", "xx.xx.x"},
        {"out1.script", 'B', [=](DigestFixture& f) { other_script(f.tx.vout[1]); }, "x.xx.xx.xx.x", "x.xx.xx.xx.x", "xx.xx.x", "xx.xx.x"},
        // SINGLE of input 1 commits to two outputs: output 2 is not among them.
        {"out2.value", 'B', [=](DigestFixture& f) { other_value(f.tx.vout[2]); }, "x..x..x..x..", "x..x..x..x..", "xx..x..", "xx..x.."},
        {"out0.rangeproof", 'B', [](DigestFixture& f) { f.tx.witness.vtxoutwit[0].vchRangeproof = {1, 1}; }, "......x..x..", "......x..x..",
         "xx..x..", "xx..x.."},
        {"out0.surjectionproof", 'B', [](DigestFixture& f) { f.tx.witness.vtxoutwit[0].vchSurjectionproof = {1, 1}; }, "......x..x..",
         "......x..x..", "xx..x..", "xx..x.."},
        {"out1.rangeproof", 'B', [](DigestFixture& f) { f.tx.witness.vtxoutwit[1].vchRangeproof = {1, 1}; }, "......x.xx.x", "......x.xx.x",
         "xx.xx.x", "xx.xx.x"},
        {"out1.surjectionproof", 'B', [](DigestFixture& f) { f.tx.witness.vtxoutwit[1].vchSurjectionproof = {1, 1}; }, "......x.xx.x",
         "......x.xx.x", "xx.xx.x", "xx.xx.x"},
        {"in0.issuanceproof", 'B', [](DigestFixture& f) { f.tx.witness.vtxinwit[0].vchInflationKeysRangeproof = {3}; }, NONE12, NONE12,
         "xxxx...", "xxxx..."},
        // With ANYONECANPAY the signed input's proofs count only when it has an issuance.
        {"in1.issuanceproof", 'Q', [](DigestFixture& f) { f.tx.witness.vtxinwit[1].vchIssuanceAmountRangeproof = {3}; }, NONE12, NONE12,
         ALL7, ALL7},
        {"in1.issuanceproof", 'P', [](DigestFixture& f) { f.tx.witness.vtxinwit[1].vchIssuanceAmountRangeproof = {3}; }, NONE12, NONE12,
         "xxxx...", "xxxx..."},
        {"in1.scriptwitness", 'B', [](DigestFixture& f) { f.tx.witness.vtxinwit[1].scriptWitness.stack = {{9}}; }, NONE12, NONE12, NONE7,
         NONE7},
        {"spent0.asset", 'B', [=](DigestFixture& f) { other_asset(f.spent[0]); }, NONE12, NONE12, "xxxx...", "xxxx..."},
        {"spent0.value", 'B', [=](DigestFixture& f) { other_value(f.spent[0]); }, NONE12, NONE12, "xxxx...", "xxxx..."},
        {"spent0.script", 'B', [](DigestFixture& f) { f.spent[0].scriptPubKey = TaprootScript(0x01); }, NONE12, NONE12, "xxxx...", "xxxx..."},
        {"spent1.asset", 'B', [=](DigestFixture& f) { other_asset(f.spent[1]); }, NONE12, NONE12, ALL7, ALL7},
        {"spent1.value", 'B', [=](DigestFixture& f) { other_value(f.spent[1]); }, NONE12, ALL12, ALL7, ALL7},
        {"spent1.script", 'B', [](DigestFixture& f) { f.spent[1].scriptPubKey = TaprootScript(0x01); }, NONE12, NONE12, ALL7, ALL7},
        {"annex", 'B',
         [](DigestFixture& f) {
             // Presence and hash change together: the first flips a bit in the spend-type byte,
             // the second adds 32 bytes to the message.
             f.exec.m_annex_present = true;
             f.exec.m_annex_hash = U(0x50);
         },
         NONE12, NONE12, ALL7, ALL7},
        {"leafhash", 'B', [](DigestFixture& f) { f.exec.m_tapleaf_hash = U(0x78); }, NONE12, NONE12, NONE7, ALL7},
        {"codeseparator", 'B', [](DigestFixture& f) { f.exec.m_codeseparator_pos = 4; }, NONE12, NONE12, NONE7, ALL7},
        {"genesis", 'B', [](DigestFixture& f) { f.genesis = U(0x43); }, NONE12, NONE12, ALL7, ALL7},
        {"scriptcode", 'B', [](DigestFixture& f) { f.script_code << OP_VERIFY; }, ALL12, ALL12, NONE7, NONE7},
    };
}
} // namespace

TEST(SighashTest, EachDigestCommitsToExactlyItsFields)
{
    for (const bool quillon : {true, false}) {
        ModeGuard mode(quillon);
        const DigestFixture base = BaseFixture(quillon);
        // Keyed by version and hash type, because values such as 0x01 occur under all four
        // versions.
        std::map<std::pair<int, int>, uint256> base_digests;
        for (SigVersion v : {SigVersion::BASE, SigVersion::WITNESS_V0}) {
            for (int ht : kLegacyTypes) base_digests[{int(v), ht}] = Digest(base, v, ht);
        }
        for (SigVersion v : {SigVersion::TAPROOT, SigVersion::TAPSCRIPT}) {
            for (int ht : kTaprootTypes) base_digests[{int(v), ht}] = Digest(base, v, ht);
        }
        for (const CommitRow& row : CommitRows()) {
            // Skips the rows of the other mode: 'P' rows in a quillon run and 'Q' rows in a plain
            // one. Rows marked 'B' pass both times.
            if (row.mode == (quillon ? 'P' : 'Q')) continue;
            // Starts again from the base for each row, so changes do not pile up and a '.' really
            // means that this one field has no effect.
            DigestFixture changed = BaseFixture(quillon);
            row.change(changed);
            const std::pair<SigVersion, const char*> columns[] = {
                {SigVersion::BASE, row.base}, {SigVersion::WITNESS_V0, row.v0}, {SigVersion::TAPROOT, row.taproot}, {SigVersion::TAPSCRIPT, row.tapscript}};
            for (const auto& [v, want] : columns) {
                const bool legacy = v == SigVersion::BASE || v == SigVersion::WITNESS_V0;
                const size_t n = legacy ? std::size(kLegacyTypes) : std::size(kTaprootTypes);
                // A string that is too short would shift the meaning of the columns and let the
                // loop below read past its end, so the test stops here.
                ASSERT_EQ(std::strlen(want), n) << row.field;
                for (size_t i = 0; i < n; ++i) {
                    const int ht = legacy ? kLegacyTypes[i] : kTaprootTypes[i];
                    // Checked both ways: a field that fails to change a digest marked 'x' is an
                    // error, and so is one that changes a digest marked '.'.
                    const bool changes = Digest(changed, v, ht) != base_digests[{int(v), ht}];
                    EXPECT_EQ(changes, want[i] == 'x') << row.field << (quillon ? " quillon" : " plain") << " sigversion " << int(v)
                                                       << " hash type " << std::hex << ht;
                }
            }
        }
    }
}

namespace {
/** Preimages written byte by byte from the layouts, with no serializer of
 *  the code base involved, and hashed with the bare SHA-256. */
struct Bytes {
    // The message so far. The writers below append to it and return the object itself, so calls
    // can be chained in the order of the layout.
    std::vector<unsigned char> b;
    // Appends the bytes without a length; Vec is the form that puts a length first. Mixing up the
    // two shifts everything after it.
    Bytes& Raw(std::span<const unsigned char> s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& U8(uint8_t v) { return Raw(std::span<const unsigned char>(&v, 1)); }
    // Lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01. Signed
    // fields are cast to unsigned by the callers.
    Bytes& LE32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& LE64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i) U8(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Length prefix: one byte below 253, otherwise the byte 253 and two bytes, low one first, so
    // 300 (0x012c) becomes fd 2c 01. Longer forms are not written, and the assert stops a test
    // that would need them.
    Bytes& Compact(uint64_t n)
    {
        if (n < 253) return U8(uint8_t(n));
        assert(n <= 0xffff);
        return U8(253).U8(uint8_t(n)).U8(uint8_t(n >> 8));
    }
    Bytes& Vec(std::span<const unsigned char> s) { return Compact(s.size()).Raw(s); }
    // Writes the hash in stored order, without the reversal used when hashes are shown to people.
    Bytes& H32(const uint256& h) { return Raw(std::span<const unsigned char>(h.begin(), 32)); }
    // A null asset, amount or nonce takes one zero byte; otherwise the stored bytes follow with no
    // length, as their first byte tells the form. An explicit amount thus takes 9 bytes and a
    // commitment 33.
    template <typename C> Bytes& Slot(const C& c) { return c.IsNull() ? U8(0) : Raw(c.vchCommitment); }
};

// One round, as used for the taproot message and for the hashes inside it.
uint256 Sha(std::span<const unsigned char> s)
{
    uint256 out;
    CSHA256().Write(s.data(), s.size()).Finalize(out.begin());
    return out;
}
uint256 Sha(const Bytes& b) { return Sha(b.b); }
// Two rounds, as used for the legacy and version-0 messages and for the hashes inside version 0.
// The second round runs over the 32 raw bytes of the first.
uint256 Sha2(const Bytes& b)
{
    const uint256 once = Sha(b);
    return Sha(std::span<const unsigned char>(once.begin(), 32));
}
std::span<const unsigned char> ScriptBytes(const CScript& s) { return {s.data(), s.size()}; }

// Reads the explicit form: byte 0 is the tag, and bytes 1 to 8 are the amount with the highest
// byte first. Null gives -1, which LE64 then writes as eight ff bytes. It must not be called with
// a 33-byte commitment, whose bytes are not an amount.
int64_t ExplicitAmount(const CBlindableValue& v)
{
    if (v.IsNull()) return -1;
    int64_t a = 0;
    for (int i = 1; i <= 8; ++i) a = (a << 8) | v.vchCommitment[i];
    return a;
}

// The output as the digests hash it. In plain mode the asset and nonce are left out, so an amount
// of 7 with the script 51 gives 07, seven zero bytes, then 01 51. In quillon mode the three slots
// come before the script.
void OutputForm(Bytes& b, const CTxOut& o, bool quillon)
{
    if (quillon) {
        b.Slot(o.nAsset).Slot(o.nValue).Slot(o.nNonce);
    } else {
        b.LE64(uint64_t(ExplicitAmount(o.nValue)));
    }
    b.Vec(ScriptBytes(o.scriptPubKey));
}
// Both hashes come first, then the two amounts and the denomination byte. The fixture's issuance,
// with an explicit amount and no inflation keys, takes 32 + 32 + 9 + 1 + 1 = 75 bytes.
void Issuance(Bytes& b, const CAssetIssuance& is)
{
    b.H32(is.assetBlindingNonce).H32(is.assetEntropy).Slot(is.nAmount).Slot(is.nInflationKeys).U8(is.denomination);
}
// 36 bytes with the index as it is. Issuance and peg-in marks are not folded into the index;
// taproot writes them in a separate flag byte.
void Outpoint(Bytes& b, const CTxIn& in) { b.H32(in.prevout.hash).LE32(in.prevout.n); }
// Range proof first, then surjection proof; the taproot message uses the opposite order and so
// does not call this. An index beyond the list gives the same two zero bytes as an empty record.
void OutputProofs(Bytes& b, const CMutableTransaction& tx, size_t i)
{
    if (i < tx.witness.vtxoutwit.size()) {
        b.Vec(tx.witness.vtxoutwit[i].vchRangeproof).Vec(tx.witness.vtxoutwit[i].vchSurjectionproof);
    } else {
        b.U8(0).U8(0);
    }
}

/** The legacy preimage with the signed input's script written as given. */
Bytes LegacyPreimage(const CMutableTransaction& tx, unsigned in, std::span<const unsigned char> written_code, size_t code_length,
                     int hash_type, bool rangeproof, bool quillon)
{
    // The low five bits give the output type and bit 0x80 is separate, so 0xc3 reads as SINGLE
    // with ANYONECANPAY. The 0x40 bit is ignored here and comes in through the rangeproof
    // argument.
    const bool acp = hash_type & 0x80, none = (hash_type & 0x1f) == 2, single = (hash_type & 0x1f) == 3;
    Bytes b;
    b.LE32(uint32_t(tx.nVersion)).Compact(acp ? 1 : tx.vin.size());
    for (unsigned i = 0; i < tx.vin.size(); ++i) {
        if (acp && i != in) continue;
        Outpoint(b, tx.vin[i]);
        if (i == in) {
            // The length is passed apart from the bytes because they can disagree: a truncated
            // push is counted in full but written only in part. For ordinary scripts the caller
            // passes the size of the bytes.
            b.Compact(code_length).Raw(written_code);
        } else {
            b.U8(0);
        }
        // With NONE or SINGLE the other inputs' sequences are written as zero, not left out, so
        // their owners stay free to change them. The signed input keeps its own.
        b.LE32(i != in && (none || single) ? 0 : tx.vin[i].nSequence);
        if (quillon && !tx.vin[i].assetIssuance.IsNull()) Issuance(b, tx.vin[i].assetIssuance);
    }
    // SINGLE writes the outputs up to and including the signed index, so input 1 gives a count of
    // 2. The index must be below the number of outputs; the constant returned otherwise is not
    // modelled here.
    const size_t n_out = none ? 0 : single ? in + 1 : tx.vout.size();
    b.Compact(n_out);
    for (size_t o = 0; o < n_out; ++o) {
        if (single && o != in) {
            if (quillon) {
                // Null asset, null amount, null nonce and an empty script, one zero byte each. The
                // plain form below has an amount of -1 and an empty script.
                b.U8(0).U8(0).U8(0).U8(0);
            } else {
                b.LE64(uint64_t(-1)).U8(0);
            }
            // Leaves before the proofs are written: a null output carries none, not even the two
            // zero bytes of an empty record.
            continue;
        }
        OutputForm(b, tx.vout[o], quillon);
        if (rangeproof) OutputProofs(b, tx, o);
    }
    // The whole hash type is written in four bytes, including bits without effect on the layout,
    // so 0x41 and 0x01 never share a message.
    b.LE32(tx.nLockTime).LE32(uint32_t(hash_type));
    return b;
}

// Builds the version-0 message for one input. It first works out the hashes that the hash type
// asks for and then writes the fixed sequence of fields, with the issuance and proof parts
// depending on the mode and flag.
Bytes V0Preimage(const CMutableTransaction& tx, unsigned in, const CScript& code, const CBlindableValue& amount, int hash_type,
                 bool rangeproof, bool quillon)
{
    const bool acp = hash_type & 0x80, none = (hash_type & 0x1f) == 2, single = (hash_type & 0x1f) == 3;
    // These start as 32 zero bytes and keep that value when the hash type excludes the part. The
    // fields are written in any case, so the layout does not move.
    uint256 prevouts, sequences, issuances, outputs, proofs;
    if (!acp) {
        // Outpoints and issuances are left out only by ANYONECANPAY. The issuance hash is worked
        // out in plain mode too but is written only in quillon mode.
        Bytes p, is;
        for (const auto& i : tx.vin) Outpoint(p, i);
        for (const auto& i : tx.vin) {
            if (i.assetIssuance.IsNull()) {
                is.U8(0);
            } else {
                Issuance(is, i.assetIssuance);
            }
        }
        prevouts = Sha2(p);
        issuances = Sha2(is);
    }
    // Sequences need all three conditions: NONE and SINGLE leave the other inputs' sequences open
    // just as ANYONECANPAY does.
    if (!acp && !none && !single) {
        Bytes q;
        for (const auto& i : tx.vin) q.LE32(i.nSequence);
        sequences = Sha2(q);
    }
    if (!none && !single) {
        Bytes o, r;
        for (size_t i = 0; i < tx.vout.size(); ++i) {
            OutputForm(o, tx.vout[i], quillon);
            OutputProofs(r, tx, i);
        }
        outputs = Sha2(o);
        proofs = Sha2(r);
    } else if (single && in < tx.vout.size()) {
        Bytes o, r;
        OutputForm(o, tx.vout[in], quillon);
        OutputProofs(r, tx, in);
        outputs = Sha2(o);
        proofs = Sha2(r);
    }
    Bytes b;
    b.LE32(uint32_t(tx.nVersion)).H32(prevouts).H32(sequences);
    if (quillon) b.H32(issuances);
    Outpoint(b, tx.vin[in]);
    b.Vec(ScriptBytes(code));
    if (quillon) {
        b.Slot(amount);
    } else {
        b.LE64(uint64_t(ExplicitAmount(amount)));
    }
    b.LE32(tx.vin[in].nSequence);
    if (quillon && !tx.vin[in].assetIssuance.IsNull()) Issuance(b, tx.vin[in].assetIssuance);
    b.H32(outputs);
    // Written even when it is zero, as for NONE. Only the flag and the 0x40 bit decide whether the
    // field is there.
    if (rangeproof) b.H32(proofs);
    b.LE32(tx.nLockTime).LE32(uint32_t(hash_type));
    return b;
}

// Issuance sets 0x80 and a peg-in 0x40, so input 1 of QuillonTx, which has both, gives 0xc0.
uint8_t OutpointFlag(const CTxIn& in) { return uint8_t((in.assetIssuance.IsNull() ? 0 : 0x80) | (in.m_is_pegin ? 0x40 : 0)); }

// Returns the full message including the tag prefix, so the caller applies one plain SHA-256. The
// signed input is fixed to kSigned, and the witness lists must have a record at that index when
// ANYONECANPAY with an issuance or SINGLE is used.
Bytes TaprootPreimage(const DigestFixture& f, uint8_t hash_type, bool tapscript, bool quillon)
{
    const auto& tx = f.tx;
    const std::string tag = "TapSighash/quillon";
    const uint256 tag_hash = Sha(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(tag.data()), tag.size()));
    // 0x00 is treated as ALL when choosing the parts, but the byte written below is still 0x00.
    const uint8_t out_type = hash_type == 0 ? 1 : hash_type & 3;
    const bool acp = hash_type & 0x80;
    Bytes b;
    // The tag hash twice fills one 64-byte block of SHA-256 and the genesis hash twice fills the
    // next. Both blocks are the same for every digest on one chain.
    b.H32(tag_hash).H32(tag_hash).H32(f.genesis).H32(f.genesis);
    b.U8(hash_type).LE32(uint32_t(tx.nVersion)).LE32(tx.nLockTime);
    if (!acp) {
        Bytes flags, prevouts, amounts, scripts, seqs, issuances, proofs;
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            flags.U8(OutpointFlag(tx.vin[i]));
            Outpoint(prevouts, tx.vin[i]);
            // The spent asset and amount are written as slots in both modes, unlike the created
            // outputs, whose plain form is an 8-byte amount.
            amounts.Slot(f.spent[i].nAsset).Slot(f.spent[i].nValue);
            scripts.Vec(ScriptBytes(f.spent[i].scriptPubKey));
            seqs.LE32(tx.vin[i].nSequence);
            if (tx.vin[i].assetIssuance.IsNull()) {
                issuances.U8(0);
            } else {
                Issuance(issuances, tx.vin[i].assetIssuance);
            }
        }
        // Runs over the records that exist, not over the inputs, and writes no count. With no
        // records this is the hash of nothing, while two empty records give four zero bytes.
        for (const auto& w : tx.witness.vtxinwit) proofs.Vec(w.vchIssuanceAmountRangeproof).Vec(w.vchInflationKeysRangeproof);
        b.H32(Sha(flags)).H32(Sha(prevouts)).H32(Sha(amounts)).H32(Sha(scripts)).H32(Sha(seqs)).H32(Sha(issuances)).H32(Sha(proofs));
    }
    if (out_type == 1) {
        Bytes outs, wits;
        for (const auto& o : tx.vout) OutputForm(outs, o, quillon);
        // The surjection proof comes before the range proof here, the reverse of the order in the
        // legacy and version-0 proof data.
        for (const auto& w : tx.witness.vtxoutwit) wits.Vec(w.vchSurjectionproof).Vec(w.vchRangeproof);
        b.H32(Sha(outs)).H32(Sha(wits));
    }
    // Bit 1 stands for tapscript and bit 0 for an annex, so a tapscript spend with an annex gives
    // 3.
    b.U8(uint8_t((tapscript ? 2 : 0) + (f.exec.m_annex_present ? 1 : 0)));
    // ANYONECANPAY writes the signed input's own data in full in place of the hashes over all
    // inputs. Otherwise its index is enough, because those hashes already cover its data.
    if (acp) {
        const CTxIn& in = tx.vin[kSigned];
        b.U8(OutpointFlag(in));
        Outpoint(b, in);
        b.Slot(f.spent[kSigned].nAsset).Slot(f.spent[kSigned].nValue).Vec(ScriptBytes(f.spent[kSigned].scriptPubKey));
        b.LE32(in.nSequence);
        // Without an issuance there is one zero byte and no proof hash, so proofs stored for such
        // an input have no effect under ANYONECANPAY.
        if (in.assetIssuance.IsNull()) {
            b.U8(0);
        } else {
            Issuance(b, in.assetIssuance);
            Bytes p;
            p.Vec(tx.witness.vtxinwit[kSigned].vchIssuanceAmountRangeproof).Vec(tx.witness.vtxinwit[kSigned].vchInflationKeysRangeproof);
            b.H32(Sha(p));
        }
    } else {
        b.LE32(kSigned);
    }
    if (f.exec.m_annex_present) b.H32(f.exec.m_annex_hash);
    // For SINGLE the output and its proofs come after the annex hash, whereas the hashes for ALL
    // stand before the spend-type byte.
    if (out_type == 3) {
        Bytes o, w;
        OutputForm(o, tx.vout[kSigned], quillon);
        w.Vec(tx.witness.vtxoutwit[kSigned].vchSurjectionproof).Vec(tx.witness.vtxoutwit[kSigned].vchRangeproof);
        b.H32(Sha(o)).H32(Sha(w));
    }
    // These fields close the message and exist for tapscript only: leaf hash, one zero byte and
    // the separator position in four bytes.
    if (tapscript) b.H32(f.exec.m_tapleaf_hash).U8(0).LE32(f.exec.m_codeseparator_pos);
    return b;
}
} // namespace

// Every hash type of every digest, in both modes, against the preimage
// written by hand; the legacy digest drops the code separator, version 0
// keeps it.
TEST(SighashTest, DigestsEqualHandWrittenPreimages)
{
    for (const bool quillon : {true, false}) {
        // The mode in force and the quillon argument given to the hand-written layouts must agree,
        // so both come from the same loop variable.
        ModeGuard mode(quillon);
        DigestFixture f = BaseFixture(quillon);
        // With an annex and a chosen separator position, the taproot messages contain their
        // optional parts as well.
        f.exec.m_annex_present = true;
        f.exec.m_annex_hash = U(0x51);
        f.exec.m_codeseparator_pos = 7;
        f.script_code = CScript() << OP_DUP << OP_CODESEPARATOR << OP_CHECKSIG;
        const CScript& code = f.script_code;
        const CScript stripped = CScript() << OP_DUP << OP_CHECKSIG;
        for (int ht : kLegacyTypes) {
            // Digest always passes the range-proof flag, so the 0x40 bit alone decides whether
            // proof data is expected.
            const bool rp = ht & 0x40;
            EXPECT_EQ(Digest(f, SigVersion::BASE, ht),
                      Sha2(LegacyPreimage(f.tx, kSigned, ScriptBytes(stripped), stripped.size(), ht, rp, quillon)))
                << quillon << " " << ht;
            EXPECT_EQ(Digest(f, SigVersion::WITNESS_V0, ht), Sha2(V0Preimage(f.tx, kSigned, code, f.spent[kSigned].nValue, ht, rp, quillon)))
                << quillon << " " << ht;
        }
        for (uint8_t ht : kTaprootTypes) {
            // One round for the two taproot forms, against two rounds for the older digests above.
            EXPECT_EQ(Digest(f, SigVersion::TAPROOT, ht), Sha(TaprootPreimage(f, ht, false, quillon))) << quillon << " " << int(ht);
            EXPECT_EQ(Digest(f, SigVersion::TAPSCRIPT, ht), Sha(TaprootPreimage(f, ht, true, quillon))) << quillon << " " << int(ht);
        }
    }
}

namespace {
// Smallest transaction that still has an output for SINGLE. Version and locktime keep their
// defaults, which the message written by hand below spells out as 2 and 0.
CMutableTransaction OneInOneOut(bool quillon)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(U(0x21), 4, CScript(), 0xfffffffe);
    tx.vout.push_back(OutputOf(quillon, 5, 7, CScript() << OP_TRUE));
    return tx;
}
} // namespace

// Rules that are easy to get wrong, one row each.
TEST(SighashTest, ReadingsOfTheDigestRules)
{
    // A truncated push in the legacy script code: the walk consumes the
    // opcode and a complete length field but not the missing data; the
    // length prefix counts the whole script code less the separators found.
    struct TruncatedCase {
        const char* code;
        const char* written;
        // Can be larger than the bytes written. For 51ab4c05ab, five bytes less one separator give
        // 4, while only 51 4c 05 is written; the last ab counts as missing push data.
        size_t length;
    };
    const TruncatedCase truncated[] = {
        {"4d01", "4d", 2},             // length field incomplete: 4d written, 01 not
        {"ab4d01", "4d", 2},           // the separator before it is removed
        {"4c", "4c", 1},               // no length byte at all
        {"4e01000000", "4e01000000", 5}, // complete length field, data missing
        {"4bab", "4b", 2},             // a 0xab inside the missing data is no separator
        {"51ab4c05ab", "514c05", 4},   // separator removed, then the truncated push
    };
    for (const bool quillon : {true, false}) {
        ModeGuard mode(quillon);
        const CMutableTransaction tx = OneInOneOut(quillon);
        for (const auto& c : truncated) {
            const auto written = H(c.written);
            // The left side walks the broken script itself. The right side gets the expected bytes
            // and length from the table, so the hand-written layout does not need a script parser.
            EXPECT_EQ(SignatureHash(ScriptOf(c.code), tx, 0, SIGHASH_ALL, CBlindableValue(), SigVersion::BASE, 0),
                      Sha2(LegacyPreimage(tx, 0, written, c.length, SIGHASH_ALL, false, quillon)))
                << c.code;
        }
    }

    {
        // Plain-mode taproot: the spent amounts are the asset slot (the
        // explicit all-zero asset) then the 9-byte explicit value; outputs
        // are the 8-byte little-endian amount and the script.
        ModeGuard mode(false);
        CMutableTransaction tx = OneInOneOut(false);
        CTxOut spent;
        spent.nValue = CBlindableValue(0x0102030405);
        spent.scriptPubKey = TaprootScript(3);
        PrecomputedSighashData data;
        data.Init(tx, {spent}, true);
        Bytes amounts;
        // One tag byte, 32 zero bytes for the asset and 9 for the amount, 42 bytes in all. The
        // amount has its highest byte first here, while the output amount below has its lowest
        // byte first.
        amounts.U8(1).Raw(std::vector<unsigned char>(32, 0)).Raw(H("010000000102030405"));
        EXPECT_EQ(data.m_spent_amounts_single_hash, Sha(amounts));
        Bytes outputs;
        outputs.Raw(H("0700000000000000")).Raw(H("0151"));
        EXPECT_EQ(data.m_outputs_single_hash, Sha(outputs));
    }
    {
        // Witness records the transaction holds: a plain transaction read with
        // witness data holds one per input and output, each 00 00; read
        // without, none, and the hashes cover nothing.
        ModeGuard mode(false);
        // Version 2 with the witness marker, two inputs and one output. The first input has a
        // witness stack of one item, aa, and the second an empty stack; the proofs are not part of
        // this form and stay empty.
        CMutableTransaction with = TxOf("02000000000102" "1111111111111111111111111111111111111111111111111111111111111111" "00000000" "00" "ffffffff"
                                        "2222222222222222222222222222222222222222222222222222222222222222" "01000000" "00" "ffffffff"
                                        "01" "0500000000000000" "0151" "0101aa" "00" "00000000");
        ASSERT_EQ(with.witness.vtxinwit.size(), 2u);
        ASSERT_EQ(with.witness.vtxoutwit.size(), 1u);
        std::vector<CTxOut> spent(2);
        for (auto& s : spent) s.scriptPubKey = TaprootScript(1), s.nValue = CBlindableValue(1);
        PrecomputedSighashData data;
        // With false as the last argument and only taproot scripts being spent, the taproot hashes
        // are prepared and the version-0 ones are not. The other calls in this test pass true.
        data.Init(with, std::vector<CTxOut>(spent), false);
        ASSERT_TRUE(data.m_taproot_ready);
        EXPECT_FALSE(data.m_v0_ready);
        // Two input records with two empty proofs each make four zero length bytes. The single
        // output record makes two.
        EXPECT_EQ(data.m_issuance_proofs_single_hash, Sha(H("00000000")));
        EXPECT_EQ(data.m_output_witnesses_single_hash, Sha(H("0000")));
        CMutableTransaction without = with;
        without.witness.SetNull();
        PrecomputedSighashData bare;
        bare.Init(without, std::move(spent), true);
        EXPECT_EQ(bare.m_issuance_proofs_single_hash, Sha(std::span<const unsigned char>()));
        EXPECT_EQ(bare.m_output_witnesses_single_hash, Sha(std::span<const unsigned char>()));
    }
    {
        // Plain mode, hash-type bit 0x40 under the flag: legacy follows each
        // committed output with 00 00; version 0 writes the proof hash, 32
        // zero bytes for NONE (here with ANYONECANPAY, so every hash is zero).
        ModeGuard mode(false);
        CMutableTransaction tx = OneInOneOut(false);
        const CScript code = CScript() << OP_TRUE;
        EXPECT_EQ(SignatureHash(code, tx, 0, 0x41, CBlindableValue(), SigVersion::BASE, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE),
                  Sha2(LegacyPreimage(tx, 0, ScriptBytes(code), code.size(), 0x41, true, false)));
        Bytes none;
        // The three zero hashes before and after the input's own data and the proof hash at the
        // end are all written out. The message is 190 bytes long; leaving out the proof hash would
        // make it 32 shorter.
        none.LE32(2).H32(U(0)).H32(U(0)).H32(tx.vin[0].prevout.hash).LE32(4).Raw(H("0151")).LE64(9).LE32(0xfffffffe).H32(U(0)).H32(U(0));
        none.LE32(0).LE32(0xc2);
        EXPECT_EQ(SignatureHash(code, tx, 0, 0xc2, CBlindableValue(9), SigVersion::WITNESS_V0, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE), Sha2(none));
        EXPECT_EQ(SCRIPT_VERIFY_RANGEPROOF_HASHTYPE, 0x00400000u);
    }
    for (const bool quillon : {true, false}) {
        // Only the taproot outpoint flags see the peg-in mark.
        ModeGuard mode(quillon);
        CMutableTransaction tx = OneInOneOut(quillon);
        CMutableTransaction pegin = tx;
        pegin.vin[0].m_is_pegin = true;
        const CScript code = CScript() << OP_TRUE;
        for (SigVersion v : {SigVersion::BASE, SigVersion::WITNESS_V0}) {
            EXPECT_EQ(SignatureHash(code, tx, 0, SIGHASH_ALL, CBlindableValue(1), v, 0),
                      SignatureHash(code, pegin, 0, SIGHASH_ALL, CBlindableValue(1), v, 0));
        }
    }
}

// Plain-mode version-0 digests are BIP-143's, for every published example.
TEST(SighashTest, PlainVersionZeroMatchesEveryPublishedExample)
{
    ModeGuard mode(false);
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/script/bip143.txt");
    ASSERT_TRUE(file.is_open());
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        // Blank lines and lines starting with # are skipped. Any other line has to hold the eight
        // fields read below, separated by spaces.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, tx_hex, code_hex, amount_hex, type_hex, preimage_hex, digest_hex;
        unsigned int in;
        fields >> name >> tx_hex >> in >> code_hex >> amount_hex >> type_hex >> preimage_hex >> digest_hex;
        // The digest is the last field, so a line that is cut short leaves it empty and stops the
        // test instead of comparing against nothing.
        ASSERT_FALSE(digest_hex.empty()) << name;
        const CMutableTransaction tx = TxOf(tx_hex);
        // The script code is given with its length prefix.
        CDataStream code_stream = StreamOf(code_hex);
        CScript code;
        code_stream >> code;
        const auto amount_bytes = H(amount_hex);
        // The amount is given as eight bytes, lowest first, as it stands in the message. ReadLE64
        // reads eight bytes, so the field must not be shorter.
        const CAmount amount = CAmount(ReadLE64(amount_bytes.data()));
        const int hash_type = int(std::stoul(type_hex, nullptr, 16));
        const uint256 digest = SignatureHash(code, tx, in, hash_type, CBlindableValue(amount), SigVersion::WITNESS_V0, 0);
        EXPECT_EQ(ToHexString(std::span<const uint8_t>(digest.begin(), 32)), digest_hex) << name;
        // Hashing the listed message with the bare SHA-256 as well helps to place a failure: if
        // this fails while the line above passes, the message in the file is at fault.
        EXPECT_EQ(Sha2(Bytes{H(preimage_hex)}), digest) << name;
        ++cases;
    }
    // A file that holds only comments would otherwise pass without a single comparison.
    EXPECT_GT(cases, 0);
}

// Digests of the fixture for every hash type, both modes, pinned after they
// were checked against the hand-written preimages above.
TEST(SighashTest, PinnedDigests)
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/script/sighash_digests.txt");
    ASSERT_TRUE(file.is_open());
    std::string line;
    std::set<std::string> seen;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string mode_name, version_name, type_hex, want;
        fields >> mode_name >> version_name >> type_hex >> want;
        // Any name other than quillon runs as plain. A misspelled mode is still noticed, either by
        // a digest that differs or by the count at the end.
        const bool quillon = mode_name == "quillon";
        ModeGuard mode(quillon);
        const std::map<std::string, SigVersion> versions = {
            {"base", SigVersion::BASE}, {"v0", SigVersion::WITNESS_V0}, {"taproot", SigVersion::TAPROOT}, {"tapscript", SigVersion::TAPSCRIPT}};
        ASSERT_TRUE(versions.count(version_name)) << line;
        // Must stay the same as the setup in DigestsEqualHandWrittenPreimages, annex, position and
        // script code included. The pinned values rest on that test having checked the same
        // fixture.
        DigestFixture f = BaseFixture(quillon);
        f.exec.m_annex_present = true;
        f.exec.m_annex_hash = U(0x51);
        f.exec.m_codeseparator_pos = 7;
        f.script_code = CScript() << OP_DUP << OP_CODESEPARATOR << OP_CHECKSIG;
        const uint256 d = Digest(f, versions.at(version_name), int(std::stoul(type_hex, nullptr, 16)));
        EXPECT_EQ(ToHexString(std::span<const uint8_t>(d.begin(), 32)), want) << mode_name << " " << version_name << " " << type_hex;
        // The key uses the text of the three fields, so a repeated row counts once, but 1 and 01
        // would count as two.
        seen.insert(mode_name + version_name + type_hex);
    }
    // Two modes times two versions with 12 types and two with 7 make 2 * (24 + 14) = 76. A row
    // missing from the file fails here even if all the others match.
    EXPECT_EQ(seen.size(), 2 * (2 * std::size(kLegacyTypes) + 2 * std::size(kTaprootTypes)));
}
