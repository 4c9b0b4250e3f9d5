// korvane-chaintool's shared pieces: the -name=value words of a command,
// the chain a configuration file selects, and the commands of its
// transaction file (chain_tool_tx.cpp).
#ifndef KORVANE_TEST_UTIL_CHAIN_TOOL_H
#define KORVANE_TEST_UTIL_CHAIN_TOOL_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/script.h>

#include <cstdint>
#include <map>
#include <string>

namespace chaintool {

using Words = std::map<std::string, std::string>;

/** The value of -name, or fallback when it was not given. */
std::string Word(const Words& words, const std::string& name, const std::string& fallback);
/** -name as a decimal integer in [min, max] (fallback when not given);
 *  std::runtime_error naming the option otherwise. */
int64_t IntWord(const Words& words, const std::string& name, int64_t fallback, int64_t min, int64_t max);

/** Selects the chain the file of -conf names, with the options of its top
 *  level and of the chain's section (no included files). The chain options
 *  are the node's; they are set as command-line values rather than
 *  registered here one by one. */
void SelectChainOfConfig(const Words& words);

/** -prevout=<txid>:<n> as an outpoint; std::runtime_error otherwise. */
COutPoint PrevoutWord(const Words& words);
/** A bare OP_TRUE script, the coin anyone may spend. */
CScript OpTrueScript();
/** P2WSH of the bare OP_TRUE script. */
CScript WitnessOpTrueScript();
/** The witness that spends a P2WSH(OP_TRUE) coin at input (the script alone). */
void SpendWitnessOpTrue(CMutableTransaction& mtx, size_t input);
/** The fee, when not zero, as the confidential layout's fee output of the
 *  chain's pegged asset; in the plain layout the fee is what is left over
 *  and nothing is added. */
void AddFeeOutput(CMutableTransaction& mtx, CAmount fee);
/** Prints the transaction as JSON {txid, hex}; returns 0. */
int PrintTransaction(const CMutableTransaction& mtx);

/** key -conf=<file> [-count=<n>]: n fresh test keys as a JSON array. */
int NewKeys(const Words& words);
/** signpsbt -conf=<file>: standard input holds a Base64 PSBT on its first
 *  line and WIF keys on the following ones; prints the PSBT signed. */
int SignPsbt(const Words& words);
/** schnorrsign -conf=<file>: standard input holds a 32-byte message in hex
 *  and a WIF key; prints the BIP340 signature in hex. */
int SchnorrSign(const Words& words);

} // namespace chaintool

#endif // KORVANE_TEST_UTIL_CHAIN_TOOL_H
