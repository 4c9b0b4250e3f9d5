// The mining and block-production commands: block templates and their
// submission for both block kinds, mining information, fee estimates and
// prioritisation, test-chain generation, signed-block proposals and their
// compact sketches, on-demand proof-of-stake blocks, the aggregate-committee
// flow, and the VRF, BLS-registration and MuSig2 commands.
//
// RegisterMiningCommands appends the thirty entries of one process-wide
// table (built on first use, destroyed at exit) to an RPC command table;
// start-up calls it once before the server runs. The functions below are
// the pieces that other commands and tests share. Handlers reach the node
// through the request's node context; g_chain_lock is taken only for
// scopes and never held across block processing, block assembly or a wait.
#ifndef KORVANE_RPC_MINING_H
#define KORVANE_RPC_MINING_H

#include <pubkey.h>
#include <script/script.h>
#include <univalue.h>
#include <validationinterface.h>
#include <consensus/validation.h>
#include <uint256.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBlock;
class CBlockIndex;
class CChain;
class CTxMemPool;
class ChainstateManager;
class RPCCommandTable;

/** Appends the thirty mining commands, in table order, to t. Refused by the
 *  table (NonFatalCheckError) while the RPC server runs. */
void RegisterMiningCommands(RPCCommandTable& t);

/** A block validation state as a BIP 22 answer: null when valid, the reject
 *  reason (or "rejected") when invalid; an error state throws -25 with the
 *  state's text. */
UniValue Bip22ResultFromState(const BlockValidationState& state);

/** Catches the BlockChecked verdict of one block hash while subscribed. */
class submitblock_StateCatcher final : public CValidationInterface
{
public:
    uint256 hash;
    bool found{false};
    BlockValidationState state;

    explicit submitblock_StateCatcher(const uint256& hash_in) : hash(hash_in) {}

protected:
    void BlockChecked(const CBlock& block, const BlockValidationState& state_in) override;
};

/** Forgets the template getblocktemplate caches (and the block entry it was
 *  built on), so that the next call builds afresh. For a chain state that
 *  goes away, and for tests. */
void ResetBlockTemplateCache();

/** The network's hashes per second over the lookup blocks before the block at
 *  height (the tip when height < 0 or not below the tip's height); lookup <= 0
 *  means since the last difficulty change. 0 when no estimate exists.
 *  Caller holds g_chain_lock. */
UniValue GetNetworkHashPerSecond(int lookup, int height, const CChain& active_chain);

/** The one output script a descriptor text stands for: false with error for
 *  text that does not parse; -8 for a ranged descriptor, -5 when it cannot be
 *  expanded without private keys. */
bool getScriptFromDescriptor(const std::string& descriptor, CScript& script, std::string& error);

/** Mines up to nGenerate blocks paying coinbase_script, sharing one try
 *  budget; the hashes of the accepted blocks. Ends early, without error, when
 *  the budget runs out or shutdown is requested. */
UniValue MineBlocksToScript(ChainstateManager& chainman, const CTxMemPool& mempool, const CScript& coinbase_script,
                            int nGenerate, uint64_t nMaxTries);

/** Finishes one block (extra nonce, proof of work on unsigned chains, the
 *  OP_TRUE signblock witness) and submits it. True when the block is done:
 *  accepted (block_hash set) or its nonce space exhausted (block_hash null);
 *  false when the budget ran out or shutdown was requested. */
bool SolveAndSubmitBlock(ChainstateManager& chainman, CBlock& block, uint64_t& max_tries, unsigned int& extra_nonce,
                         uint256& block_hash);

/** A JSON array of hex public keys, each fully valid (-5 "Invalid <name>
 *  public key"; hex errors -8 naming name). */
std::vector<CPubKey> ParsePubKeyArray(const UniValue& value, const std::string& name);
/** A JSON array of hex strings (-8 naming name for a bad entry). */
std::vector<std::vector<unsigned char>> ParseHexArray(const UniValue& value, const std::string& name);

#endif // KORVANE_RPC_MINING_H
