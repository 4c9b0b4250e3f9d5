// The partial merkle tree shared by this chain's and the parent chain's
// merkle blocks: building, walking, and the malformed shapes a walk refuses.
#include <merkleblock.h>
#include <primitives/rudezu/block.h>
#include <crypto/sha256.h>
#include <streams.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {

// Checks the partial merkle tree walk against a root computed independently over the full list. Id
// supplies the leaves and PlainRoot the reference root; trees are then bent field by field until
// the walk answers with a null root. The last two cases turn to the parent chain's own types: a
// merkle block read from altered bytes, and a full block's text and serialized size.
uint256 Id(uint32_t i)
{
    uint256 out;
    CSHA256().Write(reinterpret_cast<const unsigned char*>(&i), sizeof(i)).Finalize(out.begin());
    return out;
}

/** The plain merkle root: pairs hashed level by level, an odd last node paired with itself. */
uint256 PlainRoot(std::vector<uint256> level)
{
    // Five leaves shrink to 3, 2 and then 1 node. The list must hold at least one id, because
    // level[0] is read afterwards whatever its size.
    while (level.size() > 1) {
        std::vector<uint256> next;
        for (size_t i = 0; i < level.size(); i += 2) {
            const uint256& l = level[i];
            const uint256& r = i + 1 < level.size() ? level[i + 1] : level[i];
            uint256 h;
            CSHA256().Write(l.begin(), 32).Write(r.begin(), 32).Finalize(h.begin());
            // A node is the double SHA-256 of its 64 joined bytes. h can be both input and output,
            // since Write absorbs the bytes before Finalize overwrites them.
            CSHA256().Write(h.begin(), 32).Finalize(h.begin());
            next.push_back(h);
        }
        level = next;
    }
    return level[0];
}

TEST(PartialMerkleTree, BuildAndWalkAgreeWithThePlainRoot)
{
    robustness::Rng rng(7);
    // Counts up to 40 take in full trees such as 8 and 32 as well as odd levels at several
    // heights: 37 leaves give 19, 10, 5, 3, 2 and 1.
    for (uint32_t n = 1; n <= 40; ++n) {
        std::vector<uint256> ids;
        for (uint32_t i = 0; i < n; ++i) ids.push_back(Id(i));
        for (int round = 0; round < 4; ++round) {
            std::vector<bool> match(n);
            std::vector<uint256> want_ids;
            std::vector<uint32_t> want_pos;
            for (uint32_t i = 0; i < n; ++i) {
                // Nothing stops a round from matching no leaf; both wanted lists are then empty
                // and the root must still come out.
                match[i] = rng.Below(3) == 0;
                if (match[i]) {
                    want_ids.push_back(ids[i]);
                    want_pos.push_back(i);
                }
            }
            PartialMerkleTree tree(ids, match);
            CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
            ss << tree;
            PartialMerkleTree read;
            ss >> read;
            // The stale id must be gone after the walk, which shows that the id list is reset
            // rather than appended to.
            std::vector<uint256> got_ids{Id(999)};
            std::vector<uint32_t> got_pos;
            EXPECT_EQ(read.ExtractMatchedTxids(got_ids, got_pos), PlainRoot(ids)) << n;
            EXPECT_EQ(got_ids, want_ids);
            EXPECT_EQ(got_pos, want_pos);
        }
    }
}

TEST(PartialMerkleTree, OneTransaction)
{
    PartialMerkleTree tree({Id(1)}, {true});
    // A lone leaf is also the root, so one flag bit and one hash describe the tree and the id
    // comes back unhashed.
    EXPECT_EQ(tree.vBits.size(), 1u);
    EXPECT_EQ(tree.vHash.size(), 1u);
    std::vector<uint256> ids;
    std::vector<uint32_t> pos{77};
    EXPECT_EQ(tree.ExtractMatchedTxids(ids, pos), Id(1));
    EXPECT_EQ(ids, std::vector<uint256>{Id(1)});
    // Positions are only appended to.
    EXPECT_EQ(pos, (std::vector<uint32_t>{77, 0}));
}

TEST(PartialMerkleTree, MalformedShapesGiveTheNullRoot)
{
    std::vector<uint256> ids{Id(1), Id(2), Id(3), Id(4), Id(5)};
    const PartialMerkleTree good(ids, {false, true, false, false, true});
    std::vector<uint256> out;
    std::vector<uint32_t> pos;

    PartialMerkleTree limit = good;
    limit.nTransactions = MAX_MERKLE_TREE_TRANSACTIONS + 1;
    EXPECT_TRUE(limit.ExtractMatchedTxids(out, pos).IsNull());
    limit.nTransactions = 0;
    EXPECT_TRUE(limit.ExtractMatchedTxids(out, pos).IsNull());

    PartialMerkleTree extra_hash = good;
    extra_hash.vHash.push_back(Id(9));
    EXPECT_TRUE(extra_hash.ExtractMatchedTxids(out, pos).IsNull());

    PartialMerkleTree extra_byte = good;
    while (extra_byte.vBits.size() % 8) extra_byte.vBits.push_back(false);
    EXPECT_FALSE(extra_byte.ExtractMatchedTxids(out, pos).IsNull()) << "fill bits inside the last byte are accepted";
    // Reaching leaves 1 and 4 takes nine flag bits. Filling up to 16 stays within their two bytes;
    // a seventeenth starts a third byte that the walk has no use for.
    extra_byte.vBits.push_back(false);
    EXPECT_TRUE(extra_byte.ExtractMatchedTxids(out, pos).IsNull());

    PartialMerkleTree few_bits = good;
    few_bits.vBits.resize(2);
    EXPECT_TRUE(few_bits.ExtractMatchedTxids(out, pos).IsNull());

    // Identical sibling subtrees: a root exists but the tree is refused.
    const std::vector<uint256> doubled{Id(1), Id(2), Id(1), Id(2)};
    // Matching the first leaf makes the walk compute the left pair and meet an equal right one.
    // Odd levels already pair a node with itself, so equal siblings in an even tree would be
    // ambiguous.
    PartialMerkleTree twins(doubled, {true, false, false, false});
    EXPECT_TRUE(twins.ExtractMatchedTxids(out, pos).IsNull());
    EXPECT_TRUE(twins.fBad);
}

TEST(PartialMerkleTree, MaximumCountIsWalked)
{
    std::vector<uint256> ids;
    // The limit itself is allowed; the malformed cases refuse one more than this.
    for (uint32_t i = 0; i < MAX_MERKLE_TREE_TRANSACTIONS; ++i) ids.push_back(Id(i));
    std::vector<bool> match(ids.size(), false);
    match[12345] = true;
    PartialMerkleTree tree(ids, match);
    std::vector<uint256> out;
    std::vector<uint32_t> pos;
    EXPECT_EQ(tree.ExtractMatchedTxids(out, pos), PlainRoot(ids));
    EXPECT_EQ(pos, std::vector<uint32_t>{12345});
}

TEST(ParentMerkleBlockRobustness, RandomAndTruncatedProofsAreRefusedCleanly)
{
    std::vector<uint256> ids;
    for (uint32_t i = 0; i < 7; ++i) ids.push_back(Id(i));
    ParentMerkleBlock block;
    block.header.nBits = 0x207fffff;
    // The header's merkle root is left unset, as reading and walking are exercised here and not
    // the match between the two.
    block.txn = PartialMerkleTree(ids, {false, false, true, false, false, true, false});
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << block;
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    // The lambda catches nothing, so a failed read leaves through an exception before the walk is
    // reached.
    robustness::ExerciseWith(std::vector<unsigned char>(p, p + ss.size()), [](const std::vector<unsigned char>& bytes) {
        CDataStream in(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        ParentMerkleBlock read;
        in >> read;
        std::vector<uint256> out;
        std::vector<uint32_t> pos;
        (void)read.txn.ExtractMatchedTxids(out, pos);
    }, 2000);
}

TEST(CParentBlock, TextAndWireForm)
{
    namespace R = Sidechain::Rudezu;
    CParentBlock block;
    block.header.nVersion = 0x20000000;
    block.header.nBits = 0x207fffff;
    block.header.nNonce = 3;
    R::CMutableTransaction mtx;
    mtx.vin.emplace_back(R::COutPoint(), CScript() << OP_1);
    mtx.vout.emplace_back(50, CScript() << OP_TRUE);
    block.vtx.push_back(std::make_shared<const R::CTransaction>(mtx));
    const std::string text = block.ToString();
    EXPECT_EQ(text.rfind("CBlock(hash=" + block.header.GetHash().ToString() + ", ver=0x20000000, hashPrevBlock=", 0), 0u);
    EXPECT_NE(text.find("nBits=207fffff, nNonce=3, vtx=1)\n  "), std::string::npos);

    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << block;
    // An 80-byte header, one byte for a transaction count below 253, then the transaction.
    EXPECT_EQ(ss.size(), 80u + 1u + GetSerializeSize(*block.vtx[0], NET_PROTOCOL_VERSION));
    CParentBlock read;
    ss >> read;
    ASSERT_EQ(read.vtx.size(), 1u);
    EXPECT_EQ(read.vtx[0]->GetHash(), block.vtx[0]->GetHash());
    EXPECT_EQ(read.header.GetHash(), block.header.GetHash());
}

} // namespace
