// The factories of the blockchain commands, one per command, spread over
// the rpc/blockchain*.cpp and rpc/mempool.cpp units; the command table in
// rpc/blockchain.cpp binds them in its fixed order. Internal to the
// blockchain command library.
#ifndef KORVANE_RPC_BLOCKCHAIN_COMMANDS_H
#define KORVANE_RPC_BLOCKCHAIN_COMMANDS_H

#include <consensus/amount.h>
#include <rpc/util.h>
#include <util/overflow.h>
#include <util/strencodings.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>

class CBlock;
class CBlockUndo;
class uint256;

namespace rpc_blockchain {

// rpc/blockchain.cpp: chain state and chain control.
RPCHelpMan getblockchaininfo();
RPCHelpMan getchaintxstats();
RPCHelpMan getbestblockhash();
RPCHelpMan getblockcount();
RPCHelpMan getblockhash();
RPCHelpMan getchaintips();
RPCHelpMan getdifficulty();
RPCHelpMan getdeploymentinfo();
RPCHelpMan pruneblockchain();
RPCHelpMan verifychain();
RPCHelpMan preciousblock();
RPCHelpMan getcheckpointpayload();
RPCHelpMan invalidateblock();
RPCHelpMan reconsiderblock();
RPCHelpMan syncwithvalidationinterfacequeue();

// rpc/blockchain_json.cpp: blocks and headers.
RPCHelpMan getblock();
RPCHelpMan getblockheader();

// rpc/mempool.cpp.
RPCHelpMan getmempoolancestors();
RPCHelpMan getmempooldescendants();
RPCHelpMan getmempoolentry();
RPCHelpMan getmempoolinfo();
RPCHelpMan getrawmempool();
RPCHelpMan savemempool();

// rpc/blockchain_coins.cpp: the unspent-output set.
RPCHelpMan gettxout();
RPCHelpMan gettxoutsetinfo();
RPCHelpMan scantxoutset();
RPCHelpMan dumptxoutset();

// rpc/blockchain_stats.cpp: block statistics and filters.
RPCHelpMan getblockstats();
RPCHelpMan getblockfilter();

// rpc/blockchain_wait.cpp.
RPCHelpMan waitfornewblock();
RPCHelpMan waitforblock();
RPCHelpMan waitforblockheight();

/** "ZOR" and "UNIX epoch time", the unit words of the help texts. */
inline const std::string CURRENCY_UNIT = "ZOR";
inline const std::string UNIX_EPOCH_TIME = "UNIX epoch time";

/** Lower-case hex of a byte container (scripts, vectors, streams). */
template <typename Bytes>
std::string ToHex(const Bytes& bytes)
{
    return ToHexString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

/** -1 when the undo data holds fewer records than the block has spending
 *  transactions: a short undo file would leave spends undescribed. */
void CheckUndoCoversBlock(const CBlock& block, const CBlockUndo& undo, const uint256& hash);

/** The hash of an existing block shown in help examples. */
inline const std::string EXAMPLE_BLOCK_HASH = "00000000c937983704a73af28acdec37b049d214adbda81d7e2a3dd146f6ed09";

} // namespace rpc_blockchain

/** A failed internal check of the blockchain commands, reported as the
 *  source unit "rpc/blockchain". */
#define BLOCKCHAIN_CHECK(condition)                                                                 \
    do {                                                                                            \
        if (!(condition)) throw NonFatalCheckError(#condition, "rpc/blockchain", __LINE__, __func__); \
    } while (0)

#endif // KORVANE_RPC_BLOCKCHAIN_COMMANDS_H
