// Fixed answers for the hashes that peers and stored data agree on: the
// transaction id, the full hash and the witness root in both layouts, the
// fast merkle node and root, the double-SHA-256 merkle root and the block id.
// The expected values were computed outside this code base (plain SHA-256
// and a separate SHA-256 compression step), so a fault in what is hashed, in
// the byte order of a hash or in the midstate form shows up as a mismatch
// rather than being reproduced by the code under test.
#include <consensus/merkle.h>
#include <hash.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

namespace {

// A hash in stored byte order (not the reversed text form).
std::string Bytes(const uint256& u) { return ToHexString(std::span<const uint8_t>(u.begin(), 32)); }

uint256 Filled(uint8_t first)
{
    uint256 u;
    u.data()[0] = first;
    return u;
}

uint256 AllBytes(uint8_t b)
{
    uint256 u;
    for (int i = 0; i < 32; ++i) u.data()[i] = b;
    return u;
}

// One input (prev 11..11:1, empty script, final sequence) whose script
// witness holds AB CD; one output of 1000 base units paying to OP_TRUE.
CMutableTransaction SampleTx()
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(AllBytes(0x11), 1);
    CTxOut out;
    out.nAsset.SetToAsset(CAsset(AllBytes(0x22)));
    out.nValue.SetToAmount(1000);
    out.scriptPubKey = CScript() << OP_TRUE;
    mtx.vout.push_back(out);
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{0xab, 0xcd}};
    return mtx;
}

} // namespace

TEST(KnownHashesTest, QuillonTransactionIdFullHashAndWitnessRoot)
{
    ModeGuard mode(true);
    CMutableTransaction mtx = SampleTx();
    mtx.witness.vtxoutwit.resize(1);
    mtx.witness.vtxoutwit[0].vchSurjectionproof = {0x01};
    const CTransaction tx(mtx);

    EXPECT_EQ(SerHex(tx, SER_NETWORK, VERSION_NO_WITNESS),
              "0200000000011111111111111111111111111111111111111111111111111111111111111111"
              "0100000000ffffffff0101222222222222222222222222222222222222222222222222222222"
              "22222222220100000000000003e800015100000000");
    EXPECT_EQ(SerHex(tx),
              "0200000001011111111111111111111111111111111111111111111111111111111111111111"
              "0100000000ffffffff0101222222222222222222222222222222222222222222222222222222"
              "22222222220100000000000003e80001510000000000000102abcd00010100");
    EXPECT_EQ(Bytes(tx.GetHash()), "f1e60801ab7d985462c776d5c7af354a77b55adc0a3622996d09c1f89e7a3536");
    EXPECT_EQ(Bytes(mtx.GetHash()), Bytes(tx.GetHash()));
    EXPECT_EQ(Bytes(tx.GetFullHash()), "1ed9f6e0bba96874ec841eb0b2beba2f2955d8f7b93e950cde0e8d6c9d46591b");
    EXPECT_EQ(Bytes(tx.GetWitnessRootHash()), "8dbd258a63542880e971403fb3f2aa523fa848c86deb6b2788b3c9555777fda5");
}

TEST(KnownHashesTest, PlainTransactionIdAndFullHash)
{
    ModeGuard mode(false);
    const CTransaction tx(SampleTx());
    EXPECT_EQ(SerHex(tx, SER_NETWORK, VERSION_NO_WITNESS),
              "020000000111111111111111111111111111111111111111111111111111111111111111110100"
              "000000ffffffff01e803000000000000015100000000");
    EXPECT_EQ(Bytes(tx.GetHash()), "b48ecf48101e4b4c33dabfbef100a47f477d2b8f5d4bc87fe249ce5b1a186513");
    EXPECT_EQ(Bytes(tx.GetFullHash()), "cacaaa6d715c59a1add261230e7fab8099d4795f92f910077efd477b8aff036e");
}

TEST(KnownHashesTest, MerkleNodesAndRoots)
{
    const uint256 A = Filled(1), B = Filled(2), C = Filled(3), D = Filled(4), E = Filled(5);
    struct Case {
        const char* name;
        uint256 got;
        const char* want;
    };
    const Case cases[] = {
        // The node is the SHA-256 state after one compression of left||right.
        {"midstate(0, 0)", MerkleHashMidstate(uint256(), uint256()), "da5698be17b9b46962335799779fbeca8ce5d491c0d26243bafef9ea1837a9d8"},
        {"midstate(A, B)", MerkleHashMidstate(A, B), "d7fad9b11076800ce798b16b00f46791ae30967593a746797f220d7b7f4ef8b3"},
        {"fast root [A, B, C]", ComputeFastMerkleRoot({A, B, C}), "ceb98b7c8e79eb23f6d579d5dbc931ea954aa9a9b051afa732f4db824cbbfd14"},
        {"fast root [A..E]", ComputeFastMerkleRoot({A, B, C, D, E}), "cdb6ae270180cffa803999d67a99487b5d9948be641fe0a659c748eb37d5bc2f"},
        {"merkle root [A, B, C]", ComputeMerkleRoot({A, B, C}), "6a0d809efdf8c4436bc8f524f88e2dbbeed17b2588bec857f14924c684b5ffe9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Bytes(c.got), c.want) << c.name;
}

TEST(KnownHashesTest, BlockIdOfPlainHeaders)
{
    ModeGuard mode(true);
    CBlockHeader h;
    h.nVersion = 1;
    h.hashPrevBlock = Filled(1);
    h.hashMerkleRoot = Filled(2);
    h.nTime = 1700000000;
    h.nHeight = 7;
    h.proof.challenge = CScript() << OP_TRUE;
    h.proof.solution = CScript() << std::vector<unsigned char>{0x02};
    h.nBits = 0x207fffff;
    h.nNonce = 3;
    // Signed blocks with the height in the header: the id covers the challenge, not the solution.
    EXPECT_EQ(Bytes(h.GetHash()), "e190451c49bb199c0d87261f37604116a67bc665002e06af81f8f2af09a9b115");
    g_signed_blocks = false;
    EXPECT_EQ(Bytes(h.GetHash()), "1e4c663c8c79a00b4da0f0150bf110fc02dd053e6c5a5ca8ae429c6db7469113");
}

TEST(KnownHashesTest, DynamicFederationHeaderAndParameterRoots)
{
    ModeGuard mode(true);
    ConsensusParamEntry current;
    current.m_type = ConsensusParamEntry::COMPACT_PARAMS;
    current.m_signblockscript = CScript() << OP_TRUE;
    current.m_max_block_witness = 100;
    current.m_extra_root = Filled(3);
    const ConsensusParamEntry proposed(CScript() << OP_TRUE << OP_TRUE, 200, CScript(std::span<const unsigned char>(std::vector<unsigned char>{0x52, 0x00})), CScript(std::span<const unsigned char>(std::vector<unsigned char>{0x53})), {{0x01, 0x02}, {}});

    CBlockHeader h;
    h.nVersion = 0x20000000;
    h.hashPrevBlock = Filled(1);
    h.hashMerkleRoot = Filled(2);
    h.nTime = 1700000000;
    h.nHeight = 7;
    h.m_dynafed_params = DynamicFederationParams(current, proposed);
    h.m_signblock_witness.stack = {{0x99}};
    // The id covers the marked version and both entries, not the signing witness.
    EXPECT_EQ(Bytes(h.GetHash()), "6fffd7cd384cace7f93ebb680475b41ce109622bdcc289cf471498af42f1892a");

    struct Case {
        const char* name;
        uint256 got;
        const char* want;
    };
    const Case cases[] = {
        {"compact entry root", current.CalculateRoot(), "8f005f7bad2b7061bdbfd38bec6d723521f12bfe89db0a2c2164b4efb011f9c8"},
        {"full entry extra root", proposed.CalculateExtraRoot(), "1522c232e64f67792aaa6bde0f50c416ba1444051a2fa6ea97475e74cab6b644"},
        {"full entry root", proposed.CalculateRoot(), "771dcb6e1ac0bdc4f0565eba15d5db711cdfb6db4820823f7b7a54fc2d8e18b9"},
        {"parameters root", h.m_dynafed_params.CalculateRoot(), "f6508cd14e34aa2ef9f72cde0502d3084a793c80064fe9225e06ef9c180059e7"},
    };
    for (const auto& c : cases) EXPECT_EQ(Bytes(c.got), c.want) << c.name;
}
