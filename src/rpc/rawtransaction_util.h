// Transaction construction shared by the raw-transaction and wallet
// commands: the JSON description of inputs (plain, issuing) and outputs
// (address, data, vdata, burn, fee, per-output asset) turned into an
// unsigned transaction. Every refusal is a JSON-RPC error object thrown
// before anything is returned; nothing here touches node state beyond the
// tip the caller hands in.
#ifndef KORVANE_RPC_RAWTRANSACTION_UTIL_H
#define KORVANE_RPC_RAWTRANSACTION_UTIL_H

#include <primitives/block.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <univalue.h>

#include <map>
#include <string>
#include <vector>

class CBlockIndex;
class Coin;
class FillableSigningProvider;
struct bilingual_str;

/** Orders outputs by script alone: outputs paying one script share a
 *  partially-signed output record. */
struct TxOutScriptLess {
    bool operator()(const CTxOut& a, const CTxOut& b) const { return a.scriptPubKey < b.scriptPubKey; }
};
using PsbtOutputMap = std::map<CTxOut, PSBTOutput, TxOutScriptLess>;

/** Makes input i of mtx a peg-in of the parent-chain output that tx_bytes
 *  pays to one of claim_scripts, proven by proof_bytes: outpoint, sequence
 *  final, peg-in flag and peg-in witness (checked without depth). The
 *  parent kind follows the chain: proof of work (the parent's own format)
 *  or signed blocks (this chain's format). Refusals are JSON-RPC errors;
 *  the proof's header check is the caller's. Returns the proof's header
 *  hash and compact target (proof of work) through pow_hash/pow_bits, or
 *  its header through signed_header. */
struct PeginProofHeader {
    uint256 hash;
    uint32_t bits{0};
    CBlockHeader signed_header;
};
PeginProofHeader CreatePegInInputInner(CMutableTransaction& mtx, uint32_t i, const std::vector<CScript>& claim_scripts,
                                       const std::vector<unsigned char>& tx_bytes, const std::vector<unsigned char>& proof_bytes,
                                       const CBlockIndex* tip);

/** Puts the blinding key's bytes into out's nonce, so a later blinding
 *  step finds them: only the length its first byte announces (33 for
 *  02/03, 65 for 04/06/07); any other key leaves the nonce as it was. */
void SetNonceFromKey(CTxOut& out, const CPubKey& key);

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

/** A stream failure's own message, without the text the C++ library
 *  appends for its error code (": iostream error"). */
std::string StreamFailureText(const std::exception& failure);
std::string StreamFailureText(std::string text);

/** Adds the caller's previous outputs to coins: each entry's script and
 *  amount (or amount commitment, taken as given; the money maximum when
 *  neither is given) replaces the coin of its outpoint. A script that
 *  differs from a known unspent coin is refused. With keystore, the
 *  redeem or witness script of a P2SH/P2WSH output is checked against it
 *  and added. A repeated member is read from its first occurrence. */
void ParsePrevTxs(const UniValue& prevtxs, FillableSigningProvider* keystore, std::map<COutPoint, Coin>& coins);

/** Records "Peg-in input has invalid proof." for every peg-in input whose
 *  witness does not prove its claim; true when some valid one is not yet
 *  deep enough in the parent chain. */
bool ValidateTransactionPeginInputs(const CMutableTransaction& mtx, const CBlockIndex* tip, std::map<int, bilingual_str>& input_errors);

/** Signs mtx in place with provider over coins and writes the result
 *  (hex, complete, errors, warning) into result. sighash: null for the
 *  default, or one of the sighash names. */
void SignTransactionToJson(CMutableTransaction& mtx, const SigningProvider& provider, const std::map<COutPoint, Coin>& coins,
                           const UniValue& sighash, UniValue& result, const CBlockIndex* tip);

/** The signing result: -3 "Missing amount for <output>" when an input
 *  lacked its spent amount, else hex, complete, errors (new entries before
 *  any already in result), and the immature peg-in warning. */
void SigningResultToJson(const CMutableTransaction& mtx, bool complete, const std::map<COutPoint, Coin>& coins,
                         const std::map<int, bilingual_str>& input_errors, bool immature_pegin, UniValue& result);

#endif // KORVANE_RPC_RAWTRANSACTION_UTIL_H
