// Signature digests: a published version-0 answer in plain mode, the legacy
// rules, the field order of the quillon digest, the midstate cache and the
// taproot digest's hash types and missing-data handling.
#include <script/sighash.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

namespace {
CScript ScriptOf(const std::string& hex)
{
    auto b = H(hex);
    return CScript(std::span<const unsigned char>(b));
}

CMutableTransaction TxOf(const std::string& hex)
{
    CDataStream ss = StreamOf(hex);
    CMutableTransaction mtx;
    ss >> mtx;
    return mtx;
}

uint256 U(uint8_t b)
{
    uint256 u;
    u.data()[0] = b;
    return u;
}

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
    mtx.witness.vtxoutwit.resize(2);
    mtx.witness.vtxoutwit[0].vchRangeproof = {1, 2};
    mtx.witness.vtxoutwit[0].vchSurjectionproof = {3};
    return mtx;
}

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
    const uint256 issuances = single([&](HashingWriter& w) { w << uint8_t{0} << mtx.vin[1].assetIssuance; });
    const uint256 outputs = single([&](HashingWriter& w) { for (auto& o : mtx.vout) w << o; });
    HashingWriter rp(SER_GETHASH, 0);
    rp << mtx.witness.vtxoutwit[0].vchRangeproof << mtx.witness.vtxoutwit[0].vchSurjectionproof << uint8_t{0} << uint8_t{0};
    const uint256 rangeproofs = rp.GetHash();
    HashingWriter pre(SER_GETHASH, 0);
    pre << mtx.nVersion << SHA256Uint256(prevouts) << SHA256Uint256(sequences) << SHA256Uint256(issuances) << mtx.vin[1].prevout << code << amount
        << mtx.vin[1].nSequence << mtx.vin[1].assetIssuance << SHA256Uint256(outputs) << rangeproofs << mtx.nLockTime << int32_t{0x41};
    const uint256 manual = pre.GetHash();
    EXPECT_EQ(SignatureHash(code, mtx, 1, 0x41, amount, SigVersion::WITNESS_V0, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE), manual);

    // 0x41 without the flag: no proof data, but the hash type stays 41 00 00 00.
    const uint256 no_flag = SignatureHash(code, mtx, 1, 0x41, amount, SigVersion::WITNESS_V0, 0);
    EXPECT_NE(no_flag, manual);
    EXPECT_NE(no_flag, SignatureHash(code, mtx, 1, SIGHASH_ALL, amount, SigVersion::WITNESS_V0, 0));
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
    CMutableTransaction three = mtx;
    three.vin.push_back(CTxIn(U(9), 0));
    EXPECT_NE(SignatureHash(code, three, 2, SIGHASH_SINGLE, amount, SigVersion::WITNESS_V0, 0), uint256::ONE);
}

TEST(SighashTest, LegacyRules)
{
    ModeGuard mode(true);
    CMutableTransaction mtx = QuillonTx();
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
    ModeGuard mode(true);
    const CMutableTransaction mtx = QuillonTx();
    const CScript code = CScript() << OP_TRUE;
    for (SigVersion v : {SigVersion::BASE, SigVersion::WITNESS_V0}) {
        SighashMidstateCache cache;
        for (int ht : {1, 1, 0x41, 0x82, 3, 3}) {
            EXPECT_EQ(SignatureHash(code, mtx, 0, ht, CBlindableValue(5), v, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE, nullptr, &cache),
                      SignatureHash(code, mtx, 0, ht, CBlindableValue(5), v, SCRIPT_VERIFY_RANGEPROOF_HASHTYPE))
                << ht;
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
    cache.Init(tx, SpentOutputs(), U(0x42));
    ScriptExecutionState exec;
    exec.m_annex_init = true;
    uint256 d0, d1, d;
    EXPECT_TRUE(SignatureHashSchnorr(d0, exec, tx, 0, 0x00, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    EXPECT_TRUE(SignatureHashSchnorr(d1, exec, tx, 0, 0x01, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL));
    EXPECT_NE(d0, d1);
    for (uint8_t bad : {0x04, 0x40, 0x41, 0x80, 0x84, 0xc1}) {
        EXPECT_FALSE(SignatureHashSchnorr(d, exec, tx, 0, bad, SigVersion::TAPROOT, cache, MissingDataBehavior::FAIL)) << int(bad);
    }
    PrecomputedSighashData no_spent;
    no_spent.Init(tx, {}, U(0x42));
    EXPECT_FALSE(SignatureHashSchnorr(d, exec, tx, 0, 0x01, SigVersion::TAPROOT, no_spent, MissingDataBehavior::FAIL));

    CMutableTransaction three = QuillonTx();
    three.vin.push_back(CTxIn(U(9), 0));
    PrecomputedSighashData cache3;
    auto spent3 = SpentOutputs();
    spent3.push_back(spent3[0]);
    cache3.Init(three, std::move(spent3), U(0x42));
    ScriptExecutionState exec3;
    exec3.m_annex_init = true;
    EXPECT_FALSE(SignatureHashSchnorr(d, exec3, three, 2, SIGHASH_SINGLE, SigVersion::TAPROOT, cache3, MissingDataBehavior::FAIL));

    // The genesis hash binds the digest.
    PrecomputedSighashData other_chain;
    other_chain.Init(tx, SpentOutputs(), U(0x43));
    EXPECT_TRUE(SignatureHashSchnorr(d, exec, tx, 0, 0x01, SigVersion::TAPROOT, other_chain, MissingDataBehavior::FAIL));
    EXPECT_NE(d, d1);

    // Tapscript commits to the leaf and the code-separator position.
    ScriptExecutionState script_exec = exec;
    script_exec.m_tapleaf_hash_init = true;
    script_exec.m_codeseparator_pos_init = true;
    uint256 s1, s2;
    EXPECT_TRUE(SignatureHashSchnorr(s1, script_exec, tx, 0, 0x01, SigVersion::TAPSCRIPT, cache, MissingDataBehavior::FAIL));
    script_exec.m_codeseparator_pos = 3;
    EXPECT_TRUE(SignatureHashSchnorr(s2, script_exec, tx, 0, 0x01, SigVersion::TAPSCRIPT, cache, MissingDataBehavior::FAIL));
    EXPECT_NE(s1, s2);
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
    short_lists.witness.vtxinwit.clear();
    short_lists.witness.vtxoutwit.clear();
    CMutableTransaction full_lists = short_lists;
    full_lists.witness.vtxinwit.resize(2);
    full_lists.witness.vtxoutwit.resize(2);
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
    const CScript code = CScript() << OP_TRUE << OP_CODESEPARATOR << OP_DUP;
    auto bytes = [](const uint256& u) { return ToHexString(std::span<const uint8_t>(u.begin(), 32)); };
    struct LegacyCase {
        unsigned int in;
        int hash_type;
        unsigned int flags;
        const char* want;
    };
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
    committed.vchCommitment.assign(33, 0x33);
    committed.vchCommitment[0] = 0x08;
    const CScript v0_code = CScript() << OP_TRUE;
    EXPECT_EQ(bytes(SignatureHash(v0_code, mtx, 1, SIGHASH_ALL | SIGHASH_RANGEPROOF, CBlindableValue(60), SigVersion::WITNESS_V0,
                                  SCRIPT_VERIFY_RANGEPROOF_HASHTYPE)),
              "d5d903cd1a44e905ffce1629baddac3b8b7ea30931f55aa8dbf9d3510115ec8f");
    EXPECT_EQ(bytes(SignatureHash(v0_code, mtx, 0, SIGHASH_NONE, committed, SigVersion::WITNESS_V0, 0)),
              "3f51ecd19306c0adb88a8ec5d0f9519b6ea5df2894826c3347d5573450126cc0");

    PrecomputedSighashData cache;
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
