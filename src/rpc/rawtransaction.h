// The raw-transaction commands: what a client hands the node as hex and
// what it gets back. sendrawtransaction submits a signed transaction to
// the mempool and relays it. The commands run on RPC worker threads and
// take no lock of their own.
#ifndef KORVANE_RPC_RAWTRANSACTION_H
#define KORVANE_RPC_RAWTRANSACTION_H

#include <policy/feerate.h>

class CCoinsView;
class CCoinsViewCache;
class COutPoint;
class RPCCommandTable;

/** The fee-rate ceiling a raw submission applies unless the caller gives
 *  one: one tenth of a coin per 1000 virtual bytes. */
inline const CFeeRate DEFAULT_MAX_RAW_TX_FEE_RATE{10'000'000};

#include <rpc/util.h>

#include <any>
#include <string>
#include <vector>

/** Copies the coins of outpoints, from the chain tip's coins and the
 *  mempool of the request's node, into view, whose base is `rest` again on
 *  return. The chain and mempool locks are held only for the lookups; the
 *  caller works on view afterwards without them. */
void LoadNodeCoins(const std::any& context, CCoinsViewCache& view, CCoinsView& rest, const std::vector<COutPoint>& outpoints);

/** The help of the iswitness argument of the decoding commands. */
std::string WitnessChoiceHelp();
/** The help of the outputs argument of the construction commands. */
std::string OutputsArgHelp();

/** The four arguments of createrawtransaction: inputs, outputs, locktime,
 *  replaceable. */
std::vector<RPCArg> CreateRawTransactionArgs();

RPCHelpMan getrawtransaction();
RPCHelpMan createrawtransaction();
RPCHelpMan decoderawtransaction();
RPCHelpMan decodescript();
RPCHelpMan sendrawtransaction();
RPCHelpMan combinerawtransaction();
RPCHelpMan calculateasset();
RPCHelpMan decodepsbt();
RPCHelpMan createpsbt();
RPCHelpMan converttopsbt();
RPCHelpMan utxoupdatepsbt();
RPCHelpMan parsepsbt();
RPCHelpMan analyzepsbt();
RPCHelpMan combinepsbt();
RPCHelpMan finalizepsbt();
RPCHelpMan gettxoutproof();
RPCHelpMan verifytxoutproof();
RPCHelpMan testmempoolaccept();
RPCHelpMan signrawtransactionwithkey();
RPCHelpMan rawissueasset();
RPCHelpMan rawreissueasset();
RPCHelpMan rawblindrawtransaction();
RPCHelpMan updatepsbtpegin();

/** Appends the raw-transaction commands to table. */
void RegisterRawTransactionCommands(RPCCommandTable& table);

#endif // KORVANE_RPC_RAWTRANSACTION_H
