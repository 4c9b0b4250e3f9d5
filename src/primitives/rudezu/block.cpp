#include <primitives/rudezu/block.h>

#include <hash.h>

uint256 CParentBlockHeader::GetHash() const
{
    return SerializeHash(*this, SER_GETHASH, NET_PROTOCOL_VERSION);
}
