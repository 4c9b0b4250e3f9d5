// Transaction construction shared by the raw-transaction and wallet
// commands: the JSON description of inputs (plain, issuing) and outputs
// (address, data, vdata, burn, fee, per-output asset) turned into an
// unsigned transaction. Every refusal is a JSON-RPC error object thrown
// before anything is returned; nothing here touches node state beyond the
// tip the caller hands in.
#ifndef KORVANE_RPC_RAWTRANSACTION_UTIL_H
#define KORVANE_RPC_RAWTRANSACTION_UTIL_H

#include <primitives/transaction.h>
#include <psbt.h>
#include <univalue.h>

#include <map>

class CBlockIndex;

/** Orders outputs by script alone: outputs paying one script share a
 *  partially-signed output record. */
struct TxOutScriptLess {
    bool operator()(const CTxOut& a, const CTxOut& b) const { return a.scriptPubKey < b.scriptPubKey; }
};
using PsbtOutputMap = std::map<CTxOut, PSBTOutput, TxOutScriptLess>;

/** The unsigned transaction inputs/outputs/locktime describe. Only address
 *  outputs take part in the (address, asset) uniqueness rule, so a data or
 *  burn output can sit beside a fee in the same asset; of several fee
 *  objects the last one is kept, appended last when its amount is above
 *  zero. psbt_outputs, when given, receives one record per distinct
 *  script (the first output with that script wins). tip is read only for
 *  peg-in inputs. */
CMutableTransaction BuildTransactionFromJson(const UniValue& inputs, const UniValue& outputs, const UniValue& locktime,
                                             bool replaceable, const CBlockIndex* tip, PsbtOutputMap* psbt_outputs,
                                             bool allow_pegin, bool allow_issuance);

#endif // KORVANE_RPC_RAWTRANSACTION_UTIL_H
