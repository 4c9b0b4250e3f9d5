// Writing blocks in the node's block-file record layout (message start,
// little-endian size, the block), for benchmarks that import a file, and
// the coinbase-only chain those benchmarks import.
#ifndef KORVANE_BENCH_BLOCK_FILE_H
#define KORVANE_BENCH_BLOCK_FILE_H

#include <block_proof.h>
#include <chainparams.h>
#include <clientversion.h>
#include <consensus/merkle.h>
#include <fs.h>
#include <primitives/block.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <validation_checks.h>

#include <cstdint>
#include <fstream>
#include <ostream>

inline void AppendBlockRecord(std::ostream& out, const CBlock& block)
{
    CDataStream body(SER_STORAGE, DISK_CLIENT_VERSION);
    body << block;
    const uint32_t size = uint32_t(body.size());
    out.write(reinterpret_cast<const char*>(Params().MessageStart().data()), 4);
    unsigned char le[4];
    for (int i = 0; i < 4; ++i) le[i] = uint8_t(size >> (8 * i));
    out.write(reinterpret_cast<const char*>(le), 4);
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

/** The block at height on top of prev: a coinbase alone, paying the
 *  subsidy to OP_TRUE (or nothing, to OP_RETURN), mined to the chain's
 *  proof. Its cost to a node is the block index and the checks. */
inline CBlock MakeCoinbaseBlock(const CBlock& prev, int height)
{
    const Consensus::Params& consensus = Params().GetConsensus();
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(height) << OP_0);
    const CAmount subsidy = BlockSubsidyAtHeight(height, consensus);
    coinbase.vout.emplace_back(CBlindableAsset(consensus.pegged_asset), CBlindableValue(subsidy),
                               subsidy > 0 ? CScript() << OP_TRUE : CScript() << OP_RETURN);
    CBlock block;
    block.nVersion = 0x20000000;
    block.hashPrevBlock = prev.GetHash();
    block.nTime = prev.nTime + 600;
    block.nHeight = uint32_t(height);
    block.nBits = 0x207fffff;
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    block.hashMerkleRoot = BlockMerkleRoot(block);
    while (!CheckProof(block, consensus)) ++block.nNonce;
    return block;
}

/** Writes blocks 1 to height of coinbase-only blocks on the chain's
 *  genesis block to file (replacing it), for the node to import. */
inline void WriteCoinbaseChain(const fs::path& file, int height)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    CBlock prev = Params().GenesisBlock();
    for (int h = 1; h <= height; ++h) {
        CBlock block = MakeCoinbaseBlock(prev, h);
        AppendBlockRecord(out, block);
        prev = std::move(block);
    }
}

#endif // KORVANE_BENCH_BLOCK_FILE_H
