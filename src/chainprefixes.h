// The text-form prefixes of a chain: Base58 version bytes, Bech32 and
// Blech32 human-readable parts, BIP32 version bytes, and the parent chain's
// address prefixes. The key and address text forms read them from the
// process-wide selection, which start-up sets once (before other threads)
// from the chain parameters; until then it holds the main-network values.
#ifndef KORVANE_CHAINPREFIXES_H
#define KORVANE_CHAINPREFIXES_H

#include <string>
#include <vector>

struct ChainPrefixes {
    enum Base58Type {
        PUBKEY_ADDRESS,
        SCRIPT_ADDRESS,
        SECRET_KEY,
        EXT_PUBLIC_KEY,
        EXT_SECRET_KEY,
        BLINDED_ADDRESS,
        MAX_BASE58_TYPES
    };
    /** Indexed by Base58Type. */
    std::vector<unsigned char> base58Prefixes[MAX_BASE58_TYPES] = {
        {0}, {5}, {128}, {0x04, 0x88, 0xB2, 0x1E}, {0x04, 0x88, 0xAD, 0xE4}, {12}};
    /** The parent chain's PUBKEY_ADDRESS and SCRIPT_ADDRESS. */
    std::vector<unsigned char> parent_base58Prefixes[2] = {{0}, {5}};
    std::string bech32_hrp = "dx";
    std::string blech32_hrp = "kvb";
    std::string parent_bech32_hrp = "bc";
    std::string parent_blech32_hrp = "bc";
};

/** The selected prefixes. */
const ChainPrefixes& SelectedChainPrefixes();
/** Replaces the selection; start-up (and tests) only, before other threads. */
void SelectChainPrefixes(const ChainPrefixes& prefixes);

#endif // KORVANE_CHAINPREFIXES_H
