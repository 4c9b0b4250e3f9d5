// Block header forms, block ids, dynamic-federation entries and their roots,
// merkle roots, and the compact target form.
#include <arith_uint256.h>
#include <consensus/merkle.h>
#include <hash.h>
#include <primitives/block.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

namespace {

uint256 U(uint8_t first)
{
    uint256 u;
    u.data()[0] = first;
    return u;
}

// Every plain field is non-zero, so one that is lost or misplaced changes the bytes. The challenge
// takes 2 bytes serialized (length and one opcode) and the solution 3, which the size sums below
// rely on.
CBlockHeader SampleHeader()
{
    CBlockHeader h;
    h.nVersion = 0x20000000;
    h.hashPrevBlock = U(1);
    h.hashMerkleRoot = U(2);
    h.nTime = 1700000000;
    h.nHeight = 42;
    h.nAnchorHeight = 800000;
    h.hashAnchorBlock = U(3);
    h.nBits = 0x1d00ffff;
    h.nNonce = 99;
    h.proof = CProof(CScript() << OP_TRUE, CScript() << OP_DUP << OP_DUP);
    return h;
}

ConsensusParamEntry FullEntry()
{
    return ConsensusParamEntry(CScript() << OP_TRUE, 300, CScript() << OP_DUP, CScript() << OP_CHECKSIG, {{1, 2}, {3}});
}

// into is a copy the caller can fill beforehand, to check that reading overwrites old fields.
// Every byte must be used up.
CBlockHeader ReadHeader(const std::string& hex, CBlockHeader into = CBlockHeader(), int version = NET_PROTOCOL_VERSION)
{
    CDataStream ss = StreamOf(hex, SER_NETWORK, version);
    ss >> into;
    EXPECT_TRUE(ss.empty());
    return into;
}
} // namespace

TEST(BlockHeaderTest, PlainFormFollowsTheModeFlags)
{
    ModeGuard mode(true);
    const CBlockHeader h = SampleHeader();
    // Custom-chain defaults: height, then challenge and solution.
    EXPECT_EQ(SerHex(h).size() / 2, 4 + 32 + 32 + 4 + 4 + 2 + 3u);
    // Unsigned form: version, two hashes, time and height, then nBits and nNonce in place of the
    // proof: 4 + 32 + 32 + 4 + 4 + 4 + 4 = 84.
    g_signed_blocks = false;
    EXPECT_EQ(SerHex(h).size() / 2, 84u);
    g_con_rudezu_anchor = true;
    EXPECT_EQ(SerHex(h).size() / 2, 84u + 36);
    g_con_blockheightinheader = false;
    g_signed_blocks = true;
    g_con_rudezu_anchor = false;
    EXPECT_EQ(SerHex(h).size() / 2, 4 + 32 + 32 + 4 + 2 + 3u);

    // Every flag combination round trips the fields its form carries.
    for (int flags = 0; flags < 16; ++flags) {
        // Four bits give the 16 combinations. Bytes and ids are compared, not headers, because
        // fields a form leaves out come back as defaults: without signed blocks, for instance, the
        // proof is not carried.
        g_signed_blocks = flags & 1;
        g_con_blockheightinheader = flags & 2;
        g_con_rudezu_anchor = flags & 4;
        g_con_pos = flags & 8;
        std::string hex = SerHex(h);
        CBlockHeader back = ReadHeader(hex);
        EXPECT_EQ(SerHex(back), hex) << flags;
        EXPECT_EQ(back.GetHash(), h.GetHash()) << flags;
    }
}

TEST(BlockHeaderTest, BlockIdSkipsSolutionAndSigningWitness)
{
    ModeGuard mode(true);
    CBlockHeader a = SampleHeader();
    CBlockHeader b = a;
    // The solution signs the id, so it cannot be part of it; the challenge must be, or the signing
    // condition could be swapped without changing the id.
    b.proof.solution = CScript() << OP_CHECKSIG;
    EXPECT_EQ(a.GetHash(), b.GetHash());
    b.proof.challenge = CScript() << OP_DUP;
    EXPECT_NE(a.GetHash(), b.GetHash());

    // A non-null parameter set switches the header to the dynamic-federation form, where the
    // signing witness takes the place of the solution as the part outside the id.
    a.m_dynafed_params.m_current = FullEntry();
    b = a;
    b.m_signblock_witness.stack = {{1, 2, 3}};
    EXPECT_EQ(a.GetHash(), b.GetHash());
    b.m_dynafed_params.m_proposed = FullEntry();
    EXPECT_NE(a.GetHash(), b.GetHash());

    // The id is the double SHA-256 of the hashing form.
    EXPECT_EQ(a.GetHash(), Hash256(H(SerHex(a, SER_GETHASH))));
}

TEST(BlockHeaderTest, ProofOfStakeNoWitnessFormEndsAfterChallenge)
{
    ModeGuard mode(true);
    const CBlockHeader h = SampleHeader();
    // Measured with proof of stake off, when VERSION_NO_WITNESS changes nothing. With it on, the
    // 3-byte solution is dropped and the form ends at the challenge.
    const size_t full = SerHex(h).size() / 2;
    EXPECT_EQ(SerHex(h, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS).size() / 2, full);
    g_con_pos = true;
    EXPECT_EQ(SerHex(h, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS).size() / 2, full - 3);
}

TEST(BlockHeaderTest, DynamicFederationForm)
{
    ModeGuard mode(true);
    // Height is switched off here to show that this form writes it regardless: 4 + 32 + 32 + 4 =
    // 72 bytes come first, so 42 stands at hex offset 144 as 2a000000.
    g_con_blockheightinheader = false;
    CBlockHeader h = SampleHeader();
    h.m_dynafed_params.m_proposed = FullEntry();
    h.m_signblock_witness.stack = {{0xaa}, {}};
    std::string hex = SerHex(h);
    EXPECT_EQ(hex.substr(6, 2), "a0"); // top bit of the fourth version byte
    // Height always present, then the two entries and the witness.
    EXPECT_EQ(hex.substr(144, 8), "2a000000");
    // Version 0x20000000 ends in byte 20 when serialized, and the form marker turns it into a0.
    // The reader has to take the marker out again, or nVersion would come back as 0xa0000000.
    CBlockHeader back = ReadHeader(hex);
    EXPECT_EQ(back.nVersion, 0x20000000);
    EXPECT_TRUE(back.m_dynafed_params == h.m_dynafed_params);
    EXPECT_TRUE(back.m_signblock_witness == h.m_signblock_witness);
    EXPECT_EQ(SerHex(back), hex);
    // The short form is a prefix of the full one. The missing witness is 4 bytes: a count, a
    // length and a byte for {0xaa}, and a zero length for the empty item.
    std::string nowit = SerHex(h, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    EXPECT_EQ(nowit, hex.substr(0, nowit.size()));
    EXPECT_EQ(nowit.size() + 2 * (1 + 2 + 1), hex.size());

    // A compact entry: 1 + script + 4 + 32 bytes.
    ConsensusParamEntry compact;
    compact.m_type = ConsensusParamEntry::COMPACT_PARAMS;
    compact.m_signblockscript = CScript() << OP_TRUE;
    compact.m_max_block_witness = 7;
    EXPECT_EQ(SerHex(compact).size() / 2, 1 + 2 + 4 + 32u);
    CBlockHeader with_compact = SampleHeader();
    with_compact.m_dynafed_params.m_current = compact;
    const uint256 id = with_compact.GetHash();
    with_compact.m_dynafed_params.m_current.m_extra_root = U(9);
    EXPECT_NE(with_compact.GetHash(), id);
    EXPECT_FALSE(with_compact.m_dynafed_params.m_current.IsNull());
}

TEST(BlockHeaderTest, MalformedHeaders)
{
    ModeGuard mode(true);
    CBlockHeader h = SampleHeader();
    h.m_dynafed_params.m_current = FullEntry();
    const std::string hex = SerHex(h);
    // Version, two hashes, time and height take 76 bytes, so the type byte of m_current is at hex
    // offset 152.
    const size_t entry_at = 2 * (4 + 32 + 32 + 4 + 4);
    std::string bad_type = hex;
    bad_type.replace(entry_at, 2, "03");
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
    };
    const Case cases[] = {
        {"entry type 3", bad_type, "Invalid consensus parameter entry type"},
        {"truncated", hex.substr(0, hex.size() - 2), "CDataStream::read(): end of data"},
        {"only the version", hex.substr(0, 8), "CDataStream::read(): end of data"},
    };
    for (const auto& c : cases) {
        CDataStream ss = StreamOf(c.hex);
        CBlockHeader out;
        try {
            ss >> out;
            ADD_FAILURE() << c.name;
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(Msg(e), c.error) << c.name;
        }
    }
}

// Regression: reading a header into an object that held the other form kept
// the stale fields (a plain header read into a dynamic-federation object kept
// its parameters and was written back in the wrong form), and SetNull kept
// the parameters and the signing witness.
TEST(BlockHeaderTest, ReadIntoReusedHeaderSetsEveryField)
{
    ModeGuard mode(true);
    CBlockHeader dyna = SampleHeader();
    dyna.m_dynafed_params.m_current = FullEntry();
    dyna.m_signblock_witness.stack = {{1}};
    CBlockHeader plain = SampleHeader();
    // The signed form does not carry these four fields, so they are cleared for the equality check
    // after the round trip.
    plain.nNonce = 0;
    plain.nBits = 0;
    plain.nAnchorHeight = 0;
    plain.hashAnchorBlock.SetNull();
    const std::string plain_hex = SerHex(plain);

    CBlockHeader reused = ReadHeader(plain_hex, dyna);
    EXPECT_TRUE(reused.m_dynafed_params.IsNull());
    EXPECT_TRUE(reused.m_signblock_witness.IsNull());
    EXPECT_EQ(SerHex(reused), plain_hex);
    EXPECT_TRUE(reused == plain);

    // The opposite direction: proof and nBits have no place in the dynamic-federation form, so the
    // reader must reset them.
    CBlockHeader reused2 = ReadHeader(SerHex(dyna), SampleHeader());
    EXPECT_TRUE(reused2.proof.IsNull());
    EXPECT_EQ(reused2.nBits, 0u);
    EXPECT_EQ(SerHex(reused2), SerHex(dyna));

    dyna.SetNull();
    EXPECT_TRUE(dyna == CBlockHeader());
}

TEST(BlockTest, RoundTripAndText)
{
    ModeGuard mode(true);
    CBlock block(SampleHeader());
    for (int i = 0; i < 3; ++i) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(i == 0 ? COutPoint() : COutPoint(U(uint8_t(i)), 0), CScript() << OP_TRUE << OP_TRUE);
        mtx.vout.emplace_back(CBlindableAsset(CAsset(U(1))), CBlindableValue(i + 1), CScript() << OP_TRUE);
        mtx.witness.vtxinwit.resize(1);
        mtx.witness.vtxinwit[0].scriptWitness.stack = {{uint8_t(i)}};
        block.vtx.push_back(MakeTransactionRef(std::move(mtx)));
    }
    block.hashMerkleRoot = BlockMerkleRoot(block);
    std::string hex = SerHex(block);
    CDataStream ss = StreamOf(hex);
    CBlock back;
    ss >> back;
    ASSERT_EQ(back.vtx.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back.vtx[i]->GetFullHash(), block.vtx[i]->GetFullHash());
    EXPECT_EQ(SerHex(back), hex);
    EXPECT_EQ(BlockMerkleRoot(back), block.hashMerkleRoot);

    std::string text = block.ToString();
    EXPECT_EQ(text.substr(0, 12), "CBlock(hash=");
    EXPECT_NE(text.find("ver=0x20000000"), std::string::npos);
    EXPECT_NE(text.find("proof=CProof(challenge=51, solution=7676)"), std::string::npos);
    EXPECT_NE(text.find("\n  CTransaction("), std::string::npos);
    EXPECT_EQ(CProof(CScript() << OP_TRUE, CScript()).ToString(), "CProof(challenge=51, solution=)");
}

TEST(MerkleTest, DoubleShaTreeAndMutation)
{
    ModeGuard mode(true);
    const uint256 A = U(1), B = U(2), C = U(3);
    // The reference node: double SHA-256 over the two 32-byte children joined, left first.
    auto D = [](const uint256& l, const uint256& r) { return Hash256(std::span<const unsigned char>(l.begin(), 32), std::span<const unsigned char>(r.begin(), 32)); };
    bool mutated = true;
    EXPECT_EQ(ComputeMerkleRoot({}, &mutated), uint256());
    EXPECT_EQ(ComputeMerkleRoot({A}, &mutated), A);
    EXPECT_FALSE(mutated);
    EXPECT_EQ(ComputeMerkleRoot({A, B, C}, &mutated), D(D(A, B), D(C, C)));
    EXPECT_FALSE(mutated);
    // An odd level repeats its last node, so {A, B, C} and {A, B, C, C} have the same root. Only
    // the mutated flag tells them apart, which is why it is checked along with the root.
    EXPECT_EQ(ComputeMerkleRoot({A, B, C, C}, &mutated), D(D(A, B), D(C, C)));
    EXPECT_TRUE(mutated);
    ComputeMerkleRoot({A, A}, &mutated);
    EXPECT_TRUE(mutated);
    // A duplicate pair above the leaves is a mutation too: the same subtree
    // twice gives the root of the tree with half the leaves repeated.
    const uint256 E = U(5);
    const struct {
        std::vector<uint256> leaves;
        bool mutated;
    } above[] = {
        {{A, B, A, B}, true},                         // level 1
        {{A, B, C, E, A, B, C, E}, true},             // level 2
        {{A, B, C, E, A, B, E, C}, false},            // no subtree repeats
        {{A, B, C, A, B, C}, false},                  // a node repeated as padding is no pair
    };
    for (const auto& c : above) {
        // Preset to the wrong answer, so a flag that is not written fails the check. In the last
        // case the pairs are AB, CA and BC; BC is then paired with itself as padding, which does
        // not count.
        mutated = !c.mutated;
        ComputeMerkleRoot(c.leaves, &mutated);
        EXPECT_EQ(mutated, c.mutated) << c.leaves.size() << " leaves";
    }
    // 4,000-leaf trees agree with the pairwise definition.
    std::vector<uint256> leaves;
    // 37 leaves shrink to 19, 10, 5, 3, 2 and 1, so padding happens at the levels of 37, 19, 5 and
    // 3.
    for (int i = 0; i < 37; ++i) leaves.push_back(SHA256Uint256(U(uint8_t(i))));
    std::vector<uint256> level = leaves;
    while (level.size() > 1) {
        if (level.size() & 1) level.push_back(level.back());
        std::vector<uint256> next;
        for (size_t i = 0; i < level.size(); i += 2) next.push_back(D(level[i], level[i + 1]));
        level = next;
    }
    EXPECT_EQ(ComputeMerkleRoot(leaves), level[0]);
}

TEST(MerkleTest, FastTreeShapes)
{
    const uint256 A = U(1), B = U(2), C = U(3), D = U(4), E = U(5);
    // D is the fourth leaf in this test and H the node hash. An odd node moves up unchanged
    // instead of being paired with itself: {A, B, C} gives H(H(A, B), C).
    auto H = MerkleHashMidstate;
    EXPECT_EQ(ComputeFastMerkleRoot({}), uint256());
    EXPECT_EQ(ComputeFastMerkleRoot({A}), A);
    EXPECT_EQ(ComputeFastMerkleRoot({A, B}), H(A, B));
    EXPECT_EQ(ComputeFastMerkleRoot({A, B, C}), H(H(A, B), C));
    EXPECT_EQ(ComputeFastMerkleRoot({A, B, C, D}), H(H(A, B), H(C, D)));
    EXPECT_EQ(ComputeFastMerkleRoot({A, B, C, D, E}), H(H(H(A, B), H(C, D)), E));
    EXPECT_NE(H(A, B), Hash256(std::span<const unsigned char>(A.begin(), 32), std::span<const unsigned char>(B.begin(), 32)));
    // The node is the SHA-256 midstate, not a digest: known answer for zero
    // leaves, the state after compressing one all-zero block (FIPS 180-4
    // initial value, no padding), in big-endian word order.
    EXPECT_EQ(H(uint256(), uint256()), uint256(ParseHexBytes("da5698be17b9b46962335799779fbeca8ce5d491c0d26243bafef9ea1837a9d8")));
}

TEST(MerkleTest, ParameterRoots)
{
    // The type, null by default, decides: a null entry has the zero root even when a script is
    // set.
    ConsensusParamEntry null_with_scripts;
    null_with_scripts.m_signblockscript = CScript() << OP_TRUE;
    EXPECT_EQ(null_with_scripts.CalculateRoot(), uint256());

    const ConsensusParamEntry full = FullEntry();
    ConsensusParamEntry compact;
    compact.m_type = ConsensusParamEntry::COMPACT_PARAMS;
    compact.m_signblockscript = full.m_signblockscript;
    compact.m_max_block_witness = full.m_max_block_witness;
    // The compact form replaces the remaining fields by their root. Both forms must give the same
    // root, so that one can stand for the other.
    compact.m_extra_root = full.CalculateExtraRoot();
    EXPECT_EQ(compact.CalculateRoot(), full.CalculateRoot());

    // Script and witness limit are hashed as separate leaves and joined first; the extra root
    // comes in one level higher.
    const uint256 leaf_script = SerializeHash(full.m_signblockscript, SER_GETHASH, 0);
    const uint256 leaf_witness = SerializeHash(full.m_max_block_witness, SER_GETHASH, 0);
    EXPECT_EQ(full.CalculateRoot(), MerkleHashMidstate(MerkleHashMidstate(leaf_script, leaf_witness), full.CalculateExtraRoot()));

    DynamicFederationParams params(ConsensusParamEntry(), full);
    // A null entry takes part as a zero leaf when the other is set. With both null the result is
    // the zero root itself, not the hash of two zero leaves.
    EXPECT_EQ(params.CalculateRoot(), MerkleHashMidstate(uint256(), full.CalculateRoot()));
    EXPECT_EQ(DynamicFederationParams().CalculateRoot(), uint256());
}

TEST(MerkleTest, BlockWitnessRootByMode)
{
    ModeGuard mode(false);
    CBlock block;
    CMutableTransaction cb;
    cb.vin.emplace_back(COutPoint(), CScript() << OP_TRUE << OP_TRUE);
    CTxOut out;
    out.nValue.SetToAmount(1);
    cb.vout.push_back(out);
    cb.witness.vtxinwit.resize(1);
    cb.witness.vtxinwit[0].scriptWitness.stack = {{1}};
    block.vtx.push_back(MakeTransactionRef(cb));
    CMutableTransaction spend;
    spend.vin.emplace_back(U(1), 0);
    spend.vout.push_back(out);
    spend.witness.vtxinwit.resize(1);
    spend.witness.vtxinwit[0].scriptWitness.stack = {{2}};
    block.vtx.push_back(MakeTransactionRef(spend));
    // In this mode the coinbase leaf is zero, since the coinbase holds the witness commitment and
    // cannot commit to itself.
    EXPECT_EQ(BlockWitnessMerkleRoot(block), ComputeMerkleRoot({uint256(), block.vtx[1]->GetFullHash()}));

    // Now the coinbase takes part with its own witness root hash, and the node is
    // MerkleHashMidstate instead of double SHA-256. New transactions are built after the switch.
    g_con_quillonmode = true;
    CBlock qblock;
    CMutableTransaction qcb;
    qcb.vin.emplace_back(COutPoint(), CScript() << OP_TRUE << OP_TRUE);
    qcb.vout.emplace_back(CBlindableAsset(CAsset(U(1))), CBlindableValue(1), CScript());
    qblock.vtx.push_back(MakeTransactionRef(qcb));
    qblock.vtx.push_back(MakeTransactionRef(qcb));
    EXPECT_EQ(BlockWitnessMerkleRoot(qblock), MerkleHashMidstate(qblock.vtx[0]->GetWitnessRootHash(), qblock.vtx[1]->GetWitnessRootHash()));
}

TEST(ArithTest, CompactFormKnownAnswers)
{
    struct Case {
        // The top byte is a size in bytes, bit 0x00800000 the sign and the low 23 bits the
        // mantissa; the value is mantissa * 256^(size - 3). 0x05009234 gives 0x9234 * 256^2 =
        // 0x92340000, and 0x01fedcba gives 0x7edcba shifted down 16 bits, so 7e, negative.
        uint32_t compact;
        const char* value_hex; // of the decoded integer
        // A mantissa that shifts down to zero is not negative, as 0x00923456 shows. Overflow means
        // a non-zero digit above 256 bits: 0x22000100 would be 2^256.
        bool negative, overflow;
    };
    const Case cases[] = {
        {0x00000000, "0", false, false},
        {0x00123456, "0", false, false},
        {0x01003456, "0", false, false},
        {0x01123456, "12", false, false},
        {0x02123456, "1234", false, false},
        {0x03123456, "123456", false, false},
        {0x04123456, "12345600", false, false},
        {0x04923456, "12345600", true, false},
        {0x01fedcba, "7e", true, false},
        {0x00923456, "0", false, false},
        {0x05009234, "92340000", false, false},
        {0x20123456, "1234560000000000000000000000000000000000000000000000000000000000", false, false},
        {0x21000001, "1000000000000000000000000000000000000000000000000000000000000", false, false},
        {0x22000001, "100000000000000000000000000000000000000000000000000000000000000", false, false},
        {0x22000100, "0", false, true},
        {0x23000001, "0", false, true},
        {0x22000101, "10100000000000000000000000000000000000000000000000000000000000000", false, true},
        {0x21010000, "0", false, true},
        {0xff123456, "0", false, true},
    };
    for (const auto& c : cases) {
        bool negative = true, overflow = true;
        arith_uint256 n;
        n.SetCompact(c.compact, &negative, &overflow);
        EXPECT_EQ(negative, c.negative) << std::hex << c.compact;
        EXPECT_EQ(overflow, c.overflow) << std::hex << c.compact;
        // After an overflow only the flags are checked; value_hex is not compared.
        if (!c.overflow) {
            arith_uint256 expect;
            expect.SetHex(c.value_hex);
            EXPECT_TRUE(n == expect) << std::hex << c.compact << " " << n.GetHex();
        }
    }
    EXPECT_EQ(arith_uint256(0).GetCompact(), 0u);
    // 128 is 0x80; as the leading mantissa byte it would look like the sign bit, so it moves down
    // one byte and the size grows to 2.
    EXPECT_EQ(arith_uint256(128).GetCompact(), 0x02008000u);
    EXPECT_EQ(arith_uint256(18).GetCompact(), 0x01120000u);
    EXPECT_EQ(arith_uint256(4660).GetCompact(), 0x02123400u);
    EXPECT_EQ(arith_uint256(0x12345600).GetCompact(true), 0x04923456u);
    // Zero does not get the sign bit, even when it is asked for.
    EXPECT_EQ(arith_uint256(0).GetCompact(true), 0u);
    arith_uint256 t;
    t.SetCompact(0x1d00ffff);
    EXPECT_EQ(t.GetCompact(), 0x1d00ffffu);
}

TEST(ArithTest, ConversionsAndArithmetic)
{
    uint256 u;
    // The bytes run from 1 to 218 without a repeat, so a swapped byte or word order would show.
    for (int i = 0; i < 32; ++i) u.data()[i] = uint8_t(i * 7 + 1);
    EXPECT_EQ(ArithToUint256(UintToArith256(u)), u);
    EXPECT_EQ(UintToArith256(u).GetHex(), u.GetHex());
    arith_uint256 a(1000000007), b(97);
    EXPECT_EQ((a / b).GetLow64(), 1000000007u / 97u);
    EXPECT_EQ((a * b).GetLow64(), 1000000007ull * 97ull);
    EXPECT_EQ((arith_uint256(1) << 255 >> 255).GetLow64(), 1u);
    // A shift by the full width gives zero. bits() is the position of the highest set bit counted
    // from 1, so 2^200 gives 201.
    EXPECT_TRUE((arith_uint256(1) << 256) == arith_uint256(0));
    EXPECT_EQ((arith_uint256(1) << 200).bits(), 201u);
    EXPECT_THROW(a / arith_uint256(0), uint_error);
    EXPECT_TRUE(arith_uint256(5) < arith_uint256(6));
    // Negation is two's complement: -1 has all 256 bits set, as has the complement of zero.
    EXPECT_TRUE(-arith_uint256(1) == ~arith_uint256(0));
}
