/*
 * Builds partial merkle trees and walks them back to a root. BuildSubtree and ExtractSubtree must
 * visit nodes in the same order, depth first and left before right, because vBits and vHash carry
 * no positions. Building emits one flag per visited node and a hash wherever the descent stops;
 * extracting consumes both lists through two running cursors, and ExtractMatchedTxids accepts the
 * root only when the lists are used up.
 */
#include <merkleblock.h>

#include <crypto/sha256.h>

#include <cassert>

std::vector<unsigned char> BitVectorToBytes(const std::vector<bool>& bits)
{
    std::vector<unsigned char> ret((bits.size() + 7) / 8);
    for (size_t p = 0; p < bits.size(); p++) ret[p / 8] |= uint8_t(bits[p] << (p % 8));
    return ret;
}

std::vector<bool> BytesToBitVector(const std::vector<unsigned char>& bytes)
{
    std::vector<bool> ret(bytes.size() * 8);
    for (size_t p = 0; p < ret.size(); p++) ret[p] = (bytes[p / 8] & (1 << (p % 8))) != 0;
    return ret;
}

namespace {
uint256 NodeHash(const uint256& left, const uint256& right)
{
    uint256 out;
    CSHA256().Write(left.begin(), 32).Write(right.begin(), 32).Finalize(out.begin());
    CSHA256().Write(out.begin(), 32).Finalize(out.begin());
    return out;
}
} // namespace

int PartialMerkleTree::TreeHeight() const
{
    // Five transactions give widths 5, 3, 2, 1, so the height is 3; zero or one transaction gives
    // height 0.
    int height = 0;
    while (TreeWidth(height) > 1) ++height;
    return height;
}

uint256 PartialMerkleTree::SubtreeHash(int height, uint32_t pos, const std::vector<uint256>& vTxid) const
{
    assert(vTxid.size() != 0 && "vTxid.size() != 0");
    if (height == 0) return vTxid[pos];
    const uint256 left = SubtreeHash(height - 1, pos * 2, vTxid);
    const uint256 right = pos * 2 + 1 < TreeWidth(height - 1) ? SubtreeHash(height - 1, pos * 2 + 1, vTxid) : left;
    return NodeHash(left, right);
}

void PartialMerkleTree::BuildSubtree(int height, uint32_t pos, const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
{
    bool parent_of_match = false;
    // The 64-bit bounds keep the shift from wrapping, and the nTransactions limit clips the last
    // subtree when the tree is not full.
    for (uint64_t p = uint64_t(pos) << height; p < (uint64_t(pos) + 1) << height && p < nTransactions; ++p) {
        parent_of_match |= vMatch[p];
    }
    // With three transactions and only position 2 matched, the flags are 1, 0, 1, 1 and the hashes
    // are the node over 0 and 1, then id 2.
    vBits.push_back(parent_of_match);
    if (height == 0 || !parent_of_match) {
        vHash.push_back(SubtreeHash(height, pos, vTxid));
        return;
    }
    BuildSubtree(height - 1, pos * 2, vTxid, vMatch);
    if (pos * 2 + 1 < TreeWidth(height - 1)) BuildSubtree(height - 1, pos * 2 + 1, vTxid, vMatch);
}

PartialMerkleTree::PartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
    : nTransactions(uint32_t(vTxid.size())), fBad(false)
{
    assert(vTxid.size() == vMatch.size());
    BuildSubtree(TreeHeight(), 0, vTxid, vMatch);
}

uint256 PartialMerkleTree::ExtractSubtree(int height, uint32_t pos, size_t& bits_used, size_t& hashes_used, std::vector<uint256>& vMatch,
                                          std::vector<uint32_t>& vnIndex)
{
    // Running out of flags or hashes sets fBad and returns a null placeholder, which ends this
    // branch without reading past the lists.
    if (bits_used >= vBits.size()) {
        fBad = true;
        return uint256();
    }
    const bool parent_of_match = vBits[bits_used++];
    if (height == 0 || !parent_of_match) {
        if (hashes_used >= vHash.size()) {
            fBad = true;
            return uint256();
        }
        const uint256& hash = vHash[hashes_used++];
        if (height == 0 && parent_of_match) {
            vMatch.push_back(hash);
            vnIndex.push_back(pos);
        }
        return hash;
    }
    const uint256 left = ExtractSubtree(height - 1, pos * 2, bits_used, hashes_used, vMatch, vnIndex);
    uint256 right;
    if (pos * 2 + 1 < TreeWidth(height - 1)) {
        right = ExtractSubtree(height - 1, pos * 2 + 1, bits_used, hashes_used, vMatch, vnIndex);
        // Equal siblings would let a shorter list of ids claim the same root.
        if (right == left) fBad = true;
    } else {
        right = left;
    }
    return NodeHash(left, right);
}

uint256 PartialMerkleTree::ExtractMatchedTxids(std::vector<uint256>& vMatchedTxids, std::vector<uint32_t>& vMatchedPositions)
{
    vMatchedTxids.clear();
    if (nTransactions == 0) return uint256();
    if (nTransactions > MAX_MERKLE_TREE_TRANSACTIONS) return uint256();
    // Each stored hash covers at least one transaction and has its own flag, so larger counts are
    // refused before the recursion starts.
    if (vHash.size() > nTransactions) return uint256();
    if (vBits.size() < vHash.size()) return uint256();
    size_t bits_used = 0, hashes_used = 0;
    const uint256 root = ExtractSubtree(TreeHeight(), 0, bits_used, hashes_used, vMatchedTxids, vMatchedPositions);
    if (fBad) return uint256();
    // Reading rounds vBits up to whole bytes, so up to seven unused flags are tolerated: 4 used
    // flags fit a list of 8, but not one of 16.
    if ((bits_used + 7) / 8 != (vBits.size() + 7) / 8) return uint256();
    if (hashes_used != vHash.size()) return uint256();
    return root;
}

// A block without transactions trips the assert in SubtreeHash.
MerkleBlock::MerkleBlock(const CBlock& block, const std::set<uint256>& txids) : header(block.GetBlockHeader())
{
    std::vector<uint256> ids;
    std::vector<bool> matches;
    ids.reserve(block.vtx.size());
    matches.reserve(block.vtx.size());
    for (const auto& tx : block.vtx) {
        const uint256& id = tx->GetHash();
        ids.push_back(id);
        matches.push_back(txids.count(id) > 0);
    }
    txn = PartialMerkleTree(ids, matches);
}
