/*
 * Builds Merkle roots over a block's transactions in two ways. The block functions collect one
 * leaf per transaction and pass the list to a tree function: the double-SHA-256 tree shrinks its
 * own copy of the list level by level, while the fast tree reads its leaves once and keeps only
 * the pending left subtrees. The quillon flag decides which tree the witness root uses.
 */
#include <consensus/merkle.h>

#include <crypto/sha256.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>

uint256 ComputeMerkleRoot(std::vector<uint256> hashes, bool* mutated)
{
    bool mutation = false;
    while (hashes.size() > 1) {
        if (mutated) {
            for (size_t pos = 0; pos + 1 < hashes.size(); pos += 2) {
                // Pairs are compared before the odd node is duplicated, so padding added here is
                // not reported. Leaves a,b,c and a,b,c,c give the same root, but only the second
                // list sets the flag.
                if (hashes[pos] == hashes[pos + 1]) mutation = true;
            }
        }
        if (hashes.size() & 1) hashes.push_back(hashes.back());
        // Hashes each 64-byte pair into 32 bytes over the front of the same array; the level must
        // be even by now.
        SHA256D64(hashes[0].begin(), hashes[0].begin(), hashes.size() / 2);
        hashes.resize(hashes.size() / 2);
    }
    if (mutated) *mutated = mutation;
    if (hashes.empty()) return uint256();
    return hashes[0];
}

uint256 BlockMerkleRoot(const CBlock& block, bool* mutated)
{
    std::vector<uint256> leaves;
    leaves.reserve(block.vtx.size());
    for (const auto& tx : block.vtx) leaves.push_back(tx->GetHash());
    return ComputeMerkleRoot(std::move(leaves), mutated);
}

uint256 BlockWitnessMerkleRoot(const CBlock& block, bool* mutated)
{
    std::vector<uint256> leaves;
    leaves.reserve(block.vtx.size());
    // The fast tree never duplicates a node, so this path leaves mutated unwritten.
    if (g_con_quillonmode) {
        for (const auto& tx : block.vtx) leaves.push_back(tx->GetWitnessRootHash());
        return ComputeFastMerkleRoot(leaves);
    }
    if (block.vtx.empty()) return uint256();
    leaves.emplace_back(); // the coinbase's witness is not committed to
    for (size_t s = 1; s < block.vtx.size(); ++s) leaves.push_back(block.vtx[s]->GetFullHash());
    return ComputeMerkleRoot(std::move(leaves), mutated);
}

uint256 MerkleHashMidstate(const uint256& left, const uint256& right)
{
    uint256 result;
    CSHA256().Write(left.begin(), 32).Write(right.begin(), 32).Midstate(result.begin());
    return result;
}

uint256 ComputeFastMerkleRoot(const std::vector<uint256>& hashes)
{
    if (hashes.empty()) return uint256();
    // inner[k] holds the root of a full subtree of 2^k leaves and is meaningful only while bit k
    // of count is set.
    uint256 inner[32];
    uint32_t count = 0;
    for (const uint256& leaf : hashes) {
        uint256 h = leaf;
        ++count;
        int level;
        // Merge with every stored left sibling whose level bit of count is 0.
        for (level = 0; !(count & (uint32_t{1} << level)); ++level) h = MerkleHashMidstate(inner[level], h);
        inner[level] = h;
    }
    // The lowest set bit of count marks the smallest pending subtree, at the right edge. For
    // leaves a,b,c count is 3: the result starts as c, count becomes 4, and inner[1] joins it to
    // give H(H(a,b),c).
    int level = 0;
    while (!(count & (uint32_t{1} << level))) ++level;
    uint256 result = inner[level];
    while (count != (uint32_t{1} << level)) {
        // Carry a lone right-edge subtree up without duplicating it.
        count += uint32_t{1} << level;
        ++level;
        while (!(count & (uint32_t{1} << level))) {
            result = MerkleHashMidstate(inner[level], result);
            ++level;
        }
    }
    return result;
}
