// Merkle blocks: a block header (of this chain, or the parent chain's 80-byte
// header) followed by a partial merkle tree, the pruned part of the block's
// transaction tree that leads from the matched ids to the merkle root. Both
// chains hash inner nodes alike (double SHA-256 of left and right child; a
// node without a right child pairs its left child with itself), so one tree
// type with one builder and one walk serves both.
//
// Walking a tree never throws and never reads out of bounds: a malformed
// tree gives the null root, which matches no header.
#ifndef KORVANE_MERKLEBLOCK_H
#define KORVANE_MERKLEBLOCK_H

#include <primitives/block.h>
#include <primitives/rudezu/block.h>
#include <serialize.h>
#include <uint256.h>

#include <set>
#include <utility>
#include <vector>

/** (n + 7) / 8 bytes, bit i at bit position i mod 8 of byte i / 8. */
std::vector<unsigned char> BitVectorToBytes(const std::vector<bool>& bits);
/** 8 * b bits, bit i being bit (i mod 8) of byte i / 8. */
std::vector<bool> BytesToBitVector(const std::vector<unsigned char>& bytes);

class PartialMerkleTree
{
public:
    uint32_t nTransactions{0};
    std::vector<bool> vBits;
    std::vector<uint256> vHash;
    /** The tree is malformed: set for a default tree and by a walk that
     *  fails, cleared by building and by reading; never written. */
    bool fBad{true};

    /** The empty tree, which is bad until built or read. */
    PartialMerkleTree() = default;
    /** The tree of a block whose ids are vTxid in block order, with the
     *  positions flagged in vMatch matched. vTxid must not be empty and
     *  vMatch must be as long as vTxid. */
    PartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);

    /** Walks the tree: clears vMatchedTxids, appends each matched id to it
     *  and its block position to vMatchedPositions (which is only appended
     *  to), and returns the merkle root; the null hash when the tree is
     *  malformed (then fBad is set, or the counts were refused up front). */
    uint256 ExtractMatchedTxids(std::vector<uint256>& vMatchedTxids, std::vector<uint32_t>& vMatchedPositions);

    template <typename Stream> void Serialize(Stream& s) const
    {
        ::Serialize(s, nTransactions);
        ::Serialize(s, vHash);
        ::Serialize(s, BitVectorToBytes(vBits));
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        ::Unserialize(s, nTransactions);
        ::Unserialize(s, vHash);
        std::vector<unsigned char> bytes;
        ::Unserialize(s, bytes);
        vBits = BytesToBitVector(bytes);
        fBad = false;
    }

private:
    uint32_t TreeWidth(int height) const { return uint32_t((uint64_t(nTransactions) + (uint64_t(1) << height) - 1) >> height); }
    int TreeHeight() const;
    uint256 SubtreeHash(int height, uint32_t pos, const std::vector<uint256>& vTxid) const;
    void BuildSubtree(int height, uint32_t pos, const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);
    uint256 ExtractSubtree(int height, uint32_t pos, size_t& bits_used, size_t& hashes_used, std::vector<uint256>& vMatch,
                           std::vector<uint32_t>& vnIndex);
};

/** The parent chain's name for the shared tree. */
using ParentPartialMerkleTree = PartialMerkleTree;

/** Most transactions a block of 4,000,000 weight units can hold (240 each). */
inline constexpr uint32_t MAX_MERKLE_TREE_TRANSACTIONS = 16666;

/** A header of this chain and a partial merkle tree. */
class MerkleBlock
{
public:
    CBlockHeader header;
    PartialMerkleTree txn;
    /** (position, id) of the transactions a filter matched, in block order;
     *  in memory only (empty for a tree built from an id set). */
    std::vector<std::pair<uint32_t, uint256>> matched;

    /** Empty: what readers fill. */
    MerkleBlock() = default;
    /** The block's header and the tree proving the transactions of block
     *  whose ids are in txids. block must hold a transaction. */
    MerkleBlock(const CBlock& block, const std::set<uint256>& txids);

    SERIALIZE_METHODS(MerkleBlock, obj) { READWRITE(obj.header, obj.txn); }
};

/** A parent-chain header and a partial merkle tree. */
class ParentMerkleBlock
{
public:
    CParentBlockHeader header;
    PartialMerkleTree txn;

    SERIALIZE_METHODS(ParentMerkleBlock, obj) { READWRITE(obj.header, obj.txn); }
};

#endif // KORVANE_MERKLEBLOCK_H
