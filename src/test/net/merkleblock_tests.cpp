// Partial merkle trees as peers send them: default and failed trees, repeated
// extraction, odd levels, merkle blocks from an id set, and random trees.
#include <consensus/merkle.h>
#include <crypto/sha256.h>
#include <merkleblock.h>
#include <primitives/transaction.h>
#include <streams.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {
// Builds partial merkle trees over made-up ids, extracts them again and compares the root, the
// matched ids and their positions with values worked out separately. A tree comes either from ids
// with match flags or from a stream, and ExtractMatchedTxids() walks it back to a root, giving a
// null one when the tree is refused. Several tests overwrite a tree's public fields after building
// it, to reach shapes the constructor would not make.
uint256 Id(uint32_t i)
{
    uint256 out;
    CSHA256().Write(reinterpret_cast<const unsigned char*>(&i), sizeof(i)).Finalize(out.begin());
    return out;
}

// Double SHA-256 over the 64 joined bytes, written out here so that the expected root does not
// come from the code under test. The second pass can reuse h, because Write() has taken the bytes
// before Finalize() stores the result.
uint256 Pair(const uint256& l, const uint256& r)
{
    uint256 h;
    CSHA256().Write(l.begin(), 32).Write(r.begin(), 32).Finalize(h.begin());
    CSHA256().Write(h.begin(), 32).Finalize(h.begin());
    return h;
}

std::vector<uint256> Ids(uint32_t n)
{
    std::vector<uint256> ids;
    for (uint32_t i = 0; i < n; ++i) ids.push_back(Id(i));
    return ids;
}
} // namespace

TEST(MerkleTreeTest, DefaultAndFailedTreesStayBad)
{
    // A default tree starts bad, and filling in its fields by hand does not clear that mark.
    PartialMerkleTree def;
    EXPECT_TRUE(def.fBad);
    std::vector<uint256> out;
    std::vector<uint32_t> pos;
    def.nTransactions = 1;
    def.vHash = {Id(0)};
    def.vBits = {true};
    EXPECT_TRUE(def.ExtractMatchedTxids(out, pos).IsNull()) << "a tree never built or read is refused";
    pos.clear();

    PartialMerkleTree tree(Ids(4), {false, true, false, false});
    const uint256 root = tree.ExtractMatchedTxids(out, pos);
    EXPECT_FALSE(root.IsNull());
    // A second extraction gives the same root. The ids are replaced on each call, but the
    // positions are appended, which is why {1} becomes {1, 1}.
    EXPECT_EQ(tree.ExtractMatchedTxids(out, pos), root);
    EXPECT_EQ(out, std::vector<uint256>{Id(1)});
    EXPECT_EQ(pos, (std::vector<uint32_t>{1, 1})); // positions are appended again
    // With leaf 1 of four matched, the tree keeps three hashes: leaf 0, leaf 1 and the right-hand
    // pair. Without the last one the walk cannot finish.
    tree.vHash.pop_back();
    EXPECT_TRUE(tree.ExtractMatchedTxids(out, pos).IsNull());
    // Adding hashes and a bit afterwards does not make the failed tree usable again.
    tree.vHash.push_back(Id(3));
    tree.vBits.push_back(false);
    tree.vHash.push_back(Id(4));
    EXPECT_TRUE(tree.ExtractMatchedTxids(out, pos).IsNull());
}

TEST(MerkleTreeTest, OddLevelsAndCounts)
{
    const auto ids = Ids(3);
    PartialMerkleTree tree(ids, {false, false, true});
    std::vector<uint256> out;
    std::vector<uint32_t> pos;
    const uint256 root = tree.ExtractMatchedTxids(out, pos);
    // Three leaves give an odd level, so the last leaf is paired with itself.
    EXPECT_EQ(root, Pair(Pair(ids[0], ids[1]), Pair(ids[2], ids[2])));
    EXPECT_EQ(out, std::vector<uint256>{ids[2]});
    EXPECT_EQ(pos, std::vector<uint32_t>{2});

    // Six leaves: widths 6, 3, 2, 1; every leaf matched visits all 12 nodes and keeps 6 hashes.
    PartialMerkleTree six(Ids(6), std::vector<bool>(6, true));
    // A hash is kept only where the descent ends, here at the leaves, while a bit is kept for each
    // node visited.
    EXPECT_EQ(six.vHash.size(), 6u);
    EXPECT_EQ(six.vBits.size(), 6u + 3u + 2u + 1u);

    for (auto [n, ok] : {std::pair{16666u, true}, std::pair{16667u, false}}) {
        // Building from one id gives a tree that is not marked bad; its fields are then replaced.
        // One clear bit and one hash are enough for a large count, as the walk stops at the root.
        PartialMerkleTree t(Ids(1), {true});
        t.nTransactions = n;
        t.vHash.assign(1, Id(0));
        t.vBits.assign(1, false);
        // A root that matches nothing: the hash itself. 16667 is refused.
        EXPECT_EQ(t.ExtractMatchedTxids(out, pos) == Id(0), ok) << n;
    }

    PartialMerkleTree nine(Ids(20), std::vector<bool>(20, false));
    // Bits travel packed in whole bytes. Nine bits need two bytes, so sixteen come back, the last
    // seven clear.
    nine.vBits.assign(9, true);
    CDataStream ss(SER_NETWORK, 0);
    ss << nine;
    PartialMerkleTree back;
    ss >> back;
    EXPECT_EQ(back.vBits.size(), 16u);
    for (size_t i = 9; i < 16; ++i) EXPECT_FALSE(back.vBits[i]);
    // Reading a tree clears the bad mark it was constructed with.
    EXPECT_FALSE(back.fBad);
}

TEST(MerkleTreeTest, MerkleBlockFromAnIdSet)
{
    CBlock block;
    for (uint32_t i = 0; i < 5; ++i) {
        CMutableTransaction mtx;
        // The lock time is the one difference between the transactions. Without it all five would
        // share a hash, and the id set would match every one.
        mtx.nLockTime = i;
        block.vtx.push_back(std::make_shared<const CTransaction>(mtx));
    }
    block.hashMerkleRoot = BlockMerkleRoot(block);
    const std::set<uint256> wanted{block.vtx[1]->GetHash(), block.vtx[4]->GetHash()};
    MerkleBlock mb(block, wanted);
    // Building from an id set leaves matched empty; the matches are found by extracting txn.
    EXPECT_TRUE(mb.matched.empty());
    EXPECT_EQ(mb.header.GetHash(), block.GetHash());
    std::vector<uint256> out;
    std::vector<uint32_t> pos;
    EXPECT_EQ(mb.txn.ExtractMatchedTxids(out, pos), block.hashMerkleRoot);
    EXPECT_EQ(out, (std::vector<uint256>{block.vtx[1]->GetHash(), block.vtx[4]->GetHash()}));
    EXPECT_EQ(pos, (std::vector<uint32_t>{1, 4}));

    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << mb;
    MerkleBlock back;
    ss >> back;
    out.clear();
    EXPECT_EQ(back.txn.ExtractMatchedTxids(out, pos), block.hashMerkleRoot);
}

TEST(MerkleTreeTest, RandomTreesReadAndExtractCleanly)
{
    PartialMerkleTree tree(Ids(13), {true, false, false, true, false, false, false, false, false, false, false, false, true});
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << tree;
    const std::vector<unsigned char> sample(reinterpret_cast<const uint8_t*>(ss.data()), reinterpret_cast<const uint8_t*>(ss.data()) + ss.size());
    std::vector<uint256> ids_out;
    std::vector<uint32_t> pos_out;
    const uint256 root = PartialMerkleTree(tree).ExtractMatchedTxids(ids_out, pos_out);
    robustness::ExerciseWith(sample, [&](const std::vector<unsigned char>& bytes) {
        CDataStream in(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        PartialMerkleTree t;
        in >> t;
        std::vector<uint256> out;
        std::vector<uint32_t> pos;
        const uint256 got = t.ExtractMatchedTxids(out, pos);
        // A null root means the bytes were refused, so the outputs carry no promise and are not
        // checked.
        if (got.IsNull()) return;
        EXPECT_EQ(out.size(), pos.size());
        // A position at or past nTransactions would name a place outside the block.
        for (uint32_t p : pos) EXPECT_LT(p, t.nTransactions);
        // Matched ids always come from the proof's own hashes.
        for (const uint256& id : out) EXPECT_NE(std::find(t.vHash.begin(), t.vHash.end(), id), t.vHash.end());
        (void)root;
    }, 4000);
}
