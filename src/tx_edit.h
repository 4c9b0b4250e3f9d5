// The raw transaction editor behind korvane-tx: the command language that
// changes one transaction (version, lock time, sequences, inputs, outputs),
// the JSON registers that later commands read, the signing command, and the
// program frame that reads the transaction, applies the commands in order
// and prints the result once.
//
// Everything runs on one thread. Every failure of a command is a
// std::runtime_error carrying the text the user sees after "error: ".
#ifndef KORVANE_TX_EDIT_H
#define KORVANE_TX_EDIT_H

#include <consensus/amount.h>
#include <univalue.h>

#include <cstdint>
#include <map>
#include <string>

class CTransaction;
struct CMutableTransaction;

/** Thrown, after its report, by a command that ends the run without a
 *  message of its own (a bad -serialization value). Deliberately not a
 *  std::exception: the frame reports nothing more and exits with 1. */
struct EditRunAborted {
};

// ---- Command language ----------------------------------------------------------

/** Applies the -serialization choice, then one command word with its value
 *  (the text after the first '='). Throws std::runtime_error with the
 *  command's error text, or EditRunAborted. */
void ApplyEditCommand(CMutableTransaction& tx, const std::string& command, const std::string& value);

/** A coin amount text (at most 8 decimals, 0..MAX_MONEY) in base units;
 *  std::runtime_error "invalid TX output value" otherwise. */
CAmount ParseOutputValue(const std::string& text);

/** Surrounding white space removed, the rest read as an unsigned 32-bit
 *  decimal; otherwise std::runtime_error with message, a blank and the
 *  untrimmed text between single quotes. */
uint32_t ParseTrimmedUInt32(const std::string& text, const std::string& message);

/** in=TXID:VOUT(:SEQUENCE_NUMBER) */
void AddInputFromText(CMutableTransaction& tx, const std::string& value);
/** outaddr=VALUE:ADDRESS(:ASSET) */
void AddAddressOutput(CMutableTransaction& tx, const std::string& value);
/** outpubkey=VALUE:PUBKEY[:FLAGS] */
void AddPubKeyOutput(CMutableTransaction& tx, const std::string& value);

// ---- Registers and signing --------------------------------------------------------

/** Named JSON values set by set= and load=; "privatekeys" and "prevtxs"
 *  are read by sign=. Lives for the whole run. */
extern std::map<std::string, UniValue> g_register_table;

/** Parses json and stores it under name (replacing an earlier value). */
void SetRegisterFromJson(const std::string& name, const std::string& json);
/** set=NAME:JSON-STRING */
void SetRegisterCommand(const std::string& value);
/** load=NAME:FILENAME */
void LoadRegisterCommand(const std::string& value);
/** sign=SIGHASH-FLAGS: signs what the registers allow; a failure leaves tx
 *  as it was. */
void SignTransactionCommand(CMutableTransaction& tx, const std::string& flags);

// ---- Program frame -------------------------------------------------------------

/** Set once from -create: start from an empty transaction. */
extern bool g_create_new_tx;

/** Options, command line, chain, help and version: 0 or 1 to end with,
 *  -1 to go on. */
int AppInitRawTx(int argc, char* argv[]);
/** Reads or creates the transaction, applies the commands, prints once:
 *  the exit status. */
int CommandLineRawTx(int argc, char* argv[]);
/** The whole of standard input without surrounding white space. */
std::string ReadAllStandardInput();
/** JSON (-json), the id (-txid) or hex, on standard output. */
void PrintEditedTransaction(const CTransaction& tx);

#endif // KORVANE_TX_EDIT_H
