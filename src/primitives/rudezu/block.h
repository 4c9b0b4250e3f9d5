// The parent chain's 80-byte block header and its full block (header and
// transactions in the parent chain's own format). The header hash is the
// double SHA-256 of the 80 bytes.
#ifndef KORVANE_PRIMITIVES_RUDEZU_BLOCK_H
#define KORVANE_PRIMITIVES_RUDEZU_BLOCK_H

#include <primitives/rudezu/transaction.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <string>
#include <vector>

class CParentBlockHeader
{
public:
    int32_t nVersion{0};
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime{0};
    uint32_t nBits{0};
    uint32_t nNonce{0};

    SERIALIZE_METHODS(CParentBlockHeader, obj) { READWRITE(obj.nVersion, obj.hashPrevBlock, obj.hashMerkleRoot, obj.nTime, obj.nBits, obj.nNonce); }

    void SetNull() { *this = CParentBlockHeader(); }
    bool IsNull() const { return nBits == 0; }
    uint256 GetHash() const;
};

class CParentBlock
{
public:
    CParentBlockHeader header;
    std::vector<Sidechain::Rudezu::SharedTransaction> vtx;

    SERIALIZE_METHODS(CParentBlock, obj) { READWRITE(obj.header, obj.vtx); }

    /** "CBlock(hash=..., ...)" and one indented line per transaction. */
    std::string ToString() const;
};

#endif // KORVANE_PRIMITIVES_RUDEZU_BLOCK_H
