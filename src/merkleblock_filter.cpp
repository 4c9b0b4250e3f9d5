// The filter form of a merkle block, beside the filter it tests with.
#include <bloom.h>
#include <merkleblock.h>

MerkleBlock::MerkleBlock(const CBlock& block, BloomFilter& filter) : header(block.GetBlockHeader())
{
    BuildTree(block, [&](uint32_t i, const CTransaction& tx) {
        if (!filter.MatchesAndUpdate(tx)) return false;
        matched.emplace_back(i, tx.GetHash());
        return true;
    });
}
