/*
 * Translates between output type names, OutputType values and script destinations. A name goes in
 * through ParseOutputType, the resulting type picks a destination for a key in
 * GetDestinationForKey, and OutputTypeFromDestination classifies an existing destination. The way
 * back is lossy: a P2SH_SEGWIT destination is a plain ScriptHash, so it is classified as LEGACY.
 */
#include <outputtype.h>

#include <crypto/check.h>

const std::string OUTPUT_TYPE_STRING_LEGACY = "legacy";
const std::string OUTPUT_TYPE_STRING_P2SH_SEGWIT = "p2sh-segwit";
const std::string OUTPUT_TYPE_STRING_BECH32 = "bech32";
const std::string OUTPUT_TYPE_STRING_BECH32M = "bech32m";

namespace {
/** The confidential wallets' name for native version-0 addresses. */
const std::string OUTPUT_TYPE_STRING_BLECH32 = "blech32";
} // namespace

std::optional<OutputType> ParseOutputType(const std::string& type)
{
    if (type == OUTPUT_TYPE_STRING_LEGACY) return OutputType::LEGACY;
    if (type == OUTPUT_TYPE_STRING_P2SH_SEGWIT) return OutputType::P2SH_SEGWIT;
    if (type == OUTPUT_TYPE_STRING_BECH32) return OutputType::BECH32;
    if (type == OUTPUT_TYPE_STRING_BLECH32) return OutputType::BECH32;
    if (type == OUTPUT_TYPE_STRING_BECH32M) return OutputType::BECH32M;
    return std::nullopt;
}

// The reference is to a namespace-scope string, so it stays valid while the program runs, but
// another file's static initialisers must not rely on it being constructed yet.
const std::string& FormatOutputType(OutputType type)
{
    switch (type) {
    case OutputType::LEGACY: return OUTPUT_TYPE_STRING_LEGACY;
    case OutputType::P2SH_SEGWIT: return OUTPUT_TYPE_STRING_P2SH_SEGWIT;
    case OutputType::BECH32: return OUTPUT_TYPE_STRING_BECH32;
    case OutputType::BECH32M: return OUTPUT_TYPE_STRING_BECH32M;
    }
    KORVANE_CRYPTO_ASSERT(false);
    return OUTPUT_TYPE_STRING_LEGACY;
}

std::optional<OutputType> OutputTypeFromDestination(const CTxDestination& dest)
{
    if (std::holds_alternative<PKHash>(dest) || std::holds_alternative<ScriptHash>(dest)) return OutputType::LEGACY;
    if (std::holds_alternative<WitnessV0KeyHash>(dest) || std::holds_alternative<WitnessV0ScriptHash>(dest)) return OutputType::BECH32;
    if (std::holds_alternative<WitnessV1Taproot>(dest) || std::holds_alternative<WitnessUnknown>(dest)) return OutputType::BECH32M;
    return std::nullopt;
}

CTxDestination GetDestinationForKey(const CPubKey& key, OutputType type)
{
    switch (type) {
    case OutputType::LEGACY:
        return PKHash(key);
    case OutputType::P2SH_SEGWIT:
    case OutputType::BECH32: {
        // Standard version-0 witness spends need a compressed key, so this test comes before any
        // witness hash is built.
        if (!key.IsCompressed()) return PKHash(key);
        const WitnessV0KeyHash witdest(PKHash{key});
        if (type == OutputType::BECH32) return witdest;
        // The ScriptHash commits to the 22-byte script OP_0 <20-byte key hash>, not to the key
        // itself.
        return ScriptHash(GetScriptForDestination(witdest));
    }
    case OutputType::BECH32M:
        break;
    }
    KORVANE_CRYPTO_ASSERT(false);
    return CNoDestination();
}

std::vector<CTxDestination> GetAllDestinationsForKey(const CPubKey& key)
{
    const PKHash keyid(key);
    if (!key.IsCompressed()) return {keyid};
    const WitnessV0KeyHash segwit(keyid);
    const ScriptHash p2sh(GetScriptForDestination(segwit));
    return {keyid, p2sh, segwit};
}
