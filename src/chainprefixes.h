// The text-form prefixes of a chain: Base58 version bytes, Bech32 and
// Blech32 human-readable parts, BIP32 version bytes, and the parent chain's
// address prefixes. The key and address text forms read them from the
// process-wide selection, which start-up sets once (before other threads)
// from the chain parameters; until then it holds the regression-test
// chain's values (which leave the blinded prefix and the parent fields
// empty).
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
        {111}, {196}, {239}, {0x04, 0x35, 0x87, 0xCF}, {0x04, 0x35, 0x83, 0x94}, {}};
    /** The parent chain's PUBKEY_ADDRESS and SCRIPT_ADDRESS. */
    std::vector<unsigned char> parent_base58Prefixes[2] = {{}, {}};
    std::string bech32_hrp = "dxrt";
    std::string blech32_hrp = "dxrt";
    std::string parent_bech32_hrp;
    std::string parent_blech32_hrp;
};

/** The selected prefixes. */
const ChainPrefixes& SelectedChainPrefixes();
/** Replaces the selection; start-up (and tests) only, before other threads. */
void SelectChainPrefixes(const ChainPrefixes& prefixes);

#endif // KORVANE_CHAINPREFIXES_H
