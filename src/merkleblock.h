// Merkle blocks: a block header (of this chain, or the parent chain's 80-byte
// header) followed by a partial merkle tree, the pruned part of the block's
// transaction tree that leads from the matched ids to the merkle root. This
// unit holds the byte forms; building and walking trees belong to the proof
// logic that uses them.
#ifndef KORVANE_MERKLEBLOCK_H
#define KORVANE_MERKLEBLOCK_H

#include <primitives/block.h>
#include <primitives/rudezu/block.h>
#include <serialize.h>
#include <uint256.h>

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
    /** Set by a walk that finds the tree malformed; never written, cleared by reading. */
    bool fBad{false};

    PartialMerkleTree() = default;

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
};

/** A header of this chain and a partial merkle tree. */
class MerkleBlock
{
public:
    CBlockHeader header;
    PartialMerkleTree txn;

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
