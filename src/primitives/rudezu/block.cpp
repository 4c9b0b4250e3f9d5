/*
 * Hashes a parent-chain header and renders a whole parent block as text, header line first, then
 * its transactions.
 */
#include <primitives/rudezu/block.h>

#include <hash.h>
#include <tinyformat.h>

uint256 CParentBlockHeader::GetHash() const
{
    return SerializeHash(*this, SER_GETHASH, NET_PROTOCOL_VERSION);
}

std::string CParentBlock::ToString() const
{
    // The header hash is computed afresh on every call, and each pointer in vtx is dereferenced
    // below, so none may be null.
    std::string str = tinyformat::format("CBlock(hash=%s, ver=0x%08x, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, nNonce=%u, vtx=%u)\n",
                                         header.GetHash().ToString(), header.nVersion, header.hashPrevBlock.ToString(),
                                         header.hashMerkleRoot.ToString(), header.nTime, header.nBits, header.nNonce, vtx.size());
    for (const auto& tx : vtx) str += "  " + tx->ToString() + "\n";
    return str;
}
