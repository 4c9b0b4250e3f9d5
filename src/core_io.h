// The text and JSON forms of amounts, scripts and transactions that every
// client-facing surface shares (RPC, REST, the raw transaction editor, the
// GUI), and the parsers of their text forms. Pure and re-entrant; the key
// orders of the JSON forms are part of the interface.
#ifndef KORVANE_CORE_IO_H
#define KORVANE_CORE_IO_H

#include <consensus/amount.h>
#include <uint256.h>
#include <univalue.h>

#include <string>
#include <vector>

class CBlock;
class CBlockHeader;
class CScript;
class CTransaction;
class CTxUndo;
struct CMutableTransaction;

/** 1: details; 2: details and, with undo data, the outputs the inputs spend. */
enum class TransactionJsonDetail { DETAILS = 1, SHOW_DETAILS_AND_PREVOUT = 2 };

/** "[-]coins.eighths" from base units, never through floating point. */
UniValue AmountToJson(CAmount amount);
/** Opcode names, small pushes as numbers, larger ones as hex; an input
 *  script's signatures end in "[ALL]"-style names when asked. "[error]"
 *  ends an unreadable script. */
std::string ScriptToAsmString(const CScript& script, bool attempt_sighash_decode = false);
/** The compact form: DUP HASH160 0x14 0x<hex> ...; no trailing blank. */
std::string ScriptToShortString(const CScript& script);
/** "ALL", "NONE|ANYONECANPAY", ... or "" for a byte without a name. */
std::string SighashTypeToName(unsigned char hash_type);
/** asm, desc, hex, address, type (keys prefixed "pegout_" when asked). */
void ScriptToJson(const CScript& script, UniValue& out, bool include_hex, bool include_address, bool pegout_prefix = false);
/** ScriptToJson, then "pegout_chain" and the parent-chain keys for a
 *  peg-out script. */
void ScriptPubKeyToJson(const CScript& script, UniValue& out, bool include_hex = true, bool include_address = false);
UniValue WitnessStackToJson(const std::vector<std::vector<unsigned char>>& stack);
/** The weight fee policy uses when discounted confidential fees are on. */
int64_t DiscountedTransactionWeight(const CTransaction& tx);
/** serialize_flags: 0, or the no-witness flag 0x40000000. */
std::string TransactionToHex(const CTransaction& tx, int serialize_flags = 0);
/** The transaction's JSON form appended to entry. The per-asset fee totals
 *  saturate at the amount range instead of wrapping. */
void TransactionToJson(const CTransaction& tx, const uint256& block_hash, UniValue& entry, bool include_hex = true,
                       int serialize_flags = 0, const CTxUndo* undo = nullptr,
                       TransactionJsonDetail detail = TransactionJsonDetail::DETAILS);

// ---- Parsers -----------------------------------------------------------------

/** Exactly 64 hex digits into out (display order); false, out untouched,
 *  otherwise. */
[[nodiscard]] bool ParseHashText(const std::string& text, uint256& out);
/** The bytes of a hex-string JSON value; std::runtime_error "<field> must be
 *  hexadecimal string (not '<text>')" otherwise. */
std::vector<unsigned char> HexValueToBytes(const UniValue& value, const std::string& field);
/** 0 for null; a name of the sighash table; std::runtime_error otherwise. */
int ParseSighashType(const UniValue& value);
/** The script text language: numbers, 0x raw bytes, 'quoted' pushes and
 *  opcode names, separated by blanks, tabs and line feeds. Throws
 *  std::runtime_error "script parse error: ..." on the first bad word. */
CScript ParseScriptText(const std::string& text);
/** Hex or bytes into tx by the witness and witness-free readings; false, tx
 *  untouched, when neither reads the whole input. */
[[nodiscard]] bool DecodeHexTransaction(CMutableTransaction& tx, const std::string& hex, bool try_no_witness = false,
                                        bool try_witness = true);
[[nodiscard]] bool DecodeTransactionBytes(CMutableTransaction& tx, const std::vector<unsigned char>& bytes,
                                          bool try_no_witness = false, bool try_witness = true);
/** Every script (inputs unless coinbase, outputs) readable, with defined
 *  opcodes and pushes of at most 520 bytes, and at most 10000 bytes. */
bool TransactionScriptsLookSane(const CMutableTransaction& tx);
/** Trailing bytes after the header or block are ignored. */
[[nodiscard]] bool DecodeHexBlockHeader(CBlockHeader& header, const std::string& hex);
[[nodiscard]] bool DecodeHexBlock(CBlock& block, const std::string& hex);

#endif // KORVANE_CORE_IO_H
