// Output types: the kinds of address a wallet is asked for ("legacy",
// "p2sh-segwit", "bech32", "bech32m"), their names, the type of an existing
// destination and the destinations of a public key for a wanted type. The
// destinations made here carry no blinding key.
#ifndef KORVANE_OUTPUTTYPE_H
#define KORVANE_OUTPUTTYPE_H

#include <pubkey.h>
#include <script/standard.h>

#include <optional>
#include <string>
#include <vector>

enum class OutputType {
    LEGACY = 0,
    P2SH_SEGWIT = 1,
    BECH32 = 2,
    BECH32M = 3,
};

extern const std::string OUTPUT_TYPE_STRING_LEGACY;
extern const std::string OUTPUT_TYPE_STRING_P2SH_SEGWIT;
extern const std::string OUTPUT_TYPE_STRING_BECH32;
extern const std::string OUTPUT_TYPE_STRING_BECH32M;

/** Exact, case-sensitive names; "blech32" is read as BECH32. Nothing for any
 *  other text. */
[[nodiscard]] std::optional<OutputType> ParseOutputType(const std::string& type);

/** The name of an output type (BECH32 prints "bech32"). */
const std::string& FormatOutputType(OutputType type);

/** LEGACY for key and script hashes (also a script hash wrapping a witness
 *  program), BECH32 for version-0 programs, BECH32M for the later versions;
 *  nothing for CNoDestination and NullData. */
std::optional<OutputType> OutputTypeFromDestination(const CTxDestination& dest);

/** The key's destination of a LEGACY, P2SH_SEGWIT or BECH32 type; a key that
 *  is not compressed gets its PKHash for every type. BECH32M keys come from
 *  descriptors, never from here: asking for it is a caller error (aborts). */
CTxDestination GetDestinationForKey(const CPubKey& key, OutputType type);

/** A compressed key's PKHash, its wrapped witness key hash (ScriptHash) and
 *  its WitnessV0KeyHash, in that order; only the PKHash for any other key. */
std::vector<CTxDestination> GetAllDestinationsForKey(const CPubKey& key);

#endif // KORVANE_OUTPUTTYPE_H
