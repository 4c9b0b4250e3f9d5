// A deterministic regtest chain for tests and benchmarks that need real
// blocks: fixed keys and times, proof of work ground at 0x207fffff,
// coinbases to P2WPKH and P2PKH keys for the first 100 blocks, then blocks
// with P2WPKH and P2PKH spends, transactions spending outputs of the same
// block, many-in/many-out transactions, OP_RETURN outputs, one block
// spending 2,000 P2WPKH outputs, and a side branch. The expected coin set at
// any height is computed by the generator's own model, not by the node.
//
// Build it with regtest selected; the chain is a value (copy it freely).
#ifndef KORVANE_TEST_UTIL_CHAIN_GENERATED_CHAIN_H
#define KORVANE_TEST_UTIL_CHAIN_GENERATED_CHAIN_H

#include <key.h>
#include <primitives/block.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>

#include <map>
#include <vector>

struct GeneratedChainOptions {
    int height{300};                 //!< tip height of the main branch
    int big_block_height{150};       //!< the block spending 2,000 P2WPKH outputs (0: none)
    int fork_height{250};            //!< the side branch forks above this height
    int side_branch_length{5};       //!< side-branch blocks (0: none)
};

struct GeneratedChain {
    std::vector<CBlock> blocks;      //!< blocks[h] is the block at height h; blocks[0] the genesis
    std::vector<CBlock> side_branch; //!< blocks on top of blocks[fork_height], heights fork_height + 1 ...
    GeneratedChainOptions options;
    std::vector<CKey> keys;          //!< the keys every spendable output pays

    /** The coin set after blocks 1..height of the main branch (the genesis
     *  outputs are never connected). */
    std::map<COutPoint, Coin> CoinsAt(int height) const;
    /** The same for the side branch up to `height` (above the fork). */
    std::map<COutPoint, Coin> SideCoinsAt(int height) const;
};

/** Builds the chain; the options' defaults give the chain the tests share.
 *  The result depends on nothing but the options and the regtest values. */
GeneratedChain BuildGeneratedChain(const GeneratedChainOptions& options = {});

/** The default chain, built once per process. */
const GeneratedChain& SharedGeneratedChain();

/** Applies one block's transactions to a coin set as the chain's rules do:
 *  inputs leave, outputs that can ever be spent come in at the height. */
void ApplyBlockToCoins(const CBlock& block, int height, std::map<COutPoint, Coin>& coins);

#endif // KORVANE_TEST_UTIL_CHAIN_GENERATED_CHAIN_H
