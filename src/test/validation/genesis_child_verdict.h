// The verdict of block connection (just checking, no storage) on a block at
// height 1 of the selected chain whose coinbase pays chosen outputs: for
// the rules that read only the block and its place on the chain.
#ifndef KORVANE_TEST_VALIDATION_GENESIS_CHILD_VERDICT_H
#define KORVANE_TEST_VALIDATION_GENESIS_CHILD_VERDICT_H

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <primitives/block.h>
#include <validation_chainstate.h>
#include <validation_connect.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

/** Connects (just checking) the block on the genesis whose coinbase pays
 *  outs; edit may change its header first (the genesis entry given). */
inline BlockValidationState GenesisChildVerdict(const std::vector<CTxOut>& outs,
                                                const std::function<void(CBlock&, const CBlockIndex&)>& edit = {})
{
    ChainstateManager chainman(std::filesystem::temp_directory_path() / "korvane_connect_unused");
    ChainLock lock(g_chain_lock);
    CChainState& chainstate = chainman.InitializeChainstate(nullptr);
    const CBlock& genesis = Params().GenesisBlock();
    CBlockIndex* prev = chainman.m_blockman.AddToBlockIndex(genesis);
    CBlock block;
    block.nVersion = 4;
    block.hashPrevBlock = genesis.GetHash();
    block.nTime = genesis.nTime + 60;
    block.nHeight = 1;
    block.nBits = genesis.nBits;
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(1) << int64_t(0));
    coinbase.vout = outs;
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    block.hashMerkleRoot = BlockMerkleRoot(block);
    if (edit) edit(block, *prev);
    CBlockIndex* pindex = chainman.m_blockman.AddToBlockIndex(block);
    EXPECT_EQ(pindex->pprev, prev);
    CCoinsView empty;
    CCoinsViewCache view(&empty);
    view.SetBestBlock(genesis.GetHash());
    BlockValidationState state;
    (void)chainstate.ConnectBlock(block, state, pindex, view, nullptr, true);
    return state;
}

#endif // KORVANE_TEST_VALIDATION_GENESIS_CHILD_VERDICT_H
