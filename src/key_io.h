// Text forms of keys and addresses: WIF private keys, BIP32 extended keys
// (Base58Check), and addresses in their Base58Check, Bech32/Bech32m and
// confidential (blinded Base58, Blech32/Blech32m) forms, for this chain and
// in parent mode for the parent chain. Prefixes come from the selected
// ChainPrefixes. Decoders never throw for bad text; they return an invalid
// key or an address of kind NONE with an error text.
//
// A confidential address carries the receiver's blinding key; decoding one
// whose blinding key is not a compressed key on the curve is an error, so
// that a payment meant to be confidential is never made in the clear.
// Blinding keys are checked on the curve: the shared verification context
// (ECCVerifyHandle) must exist.
#ifndef KORVANE_KEY_IO_H
#define KORVANE_KEY_IO_H

#include <chainprefixes.h>
#include <key.h>
#include <pubkey.h>

#include <string>
#include <vector>

/** The address kinds, in the order of the destination variant. */
enum class AddressKind {
    NONE,
    PKHASH,
    SCRIPTHASH,
    WITNESS_V0_SCRIPTHASH,
    WITNESS_V0_KEYHASH,
    WITNESS_V1_TAPROOT,
    WITNESS_UNKNOWN,
    NULLDATA,
};

/** An address as the codec sees it: the hash or witness program, the
 *  witness version (WITNESS_UNKNOWN only; 0 or 1 implied otherwise) and the
 *  blinding key (invalid when the address is not confidential). */
struct AddressData {
    AddressKind kind{AddressKind::NONE};
    unsigned int witness_version{0};
    std::vector<unsigned char> program;
    CPubKey blinding_pubkey;

    friend bool operator==(const AddressData& a, const AddressData& b)
    {
        return a.kind == b.kind && a.witness_version == b.witness_version && a.program == b.program &&
               a.blinding_pubkey == b.blinding_pubkey;
    }
};

/** Text of an address; empty for NONE and for a witness program that no
 *  address can hold. A set blinding key makes it confidential: it must be
 *  a compressed key on the curve, else the result is empty and error says
 *  why (never a plain address in place of a confidential one). */
std::string EncodeAddress(const AddressData& addr, const ChainPrefixes& prefixes, bool for_parent, std::string& error);
/** The same without the error text. */
std::string EncodeAddress(const AddressData& addr, const ChainPrefixes& prefixes, bool for_parent);

/** The full decoder. On failure the kind is NONE and error holds the reason,
 *  never empty (it is empty exactly on success); error_locations, when
 *  given, receives the positions the Bech32 error locator names. "null"
 *  gives NULLDATA and leaves error untouched. */
AddressData DecodeAddress(const std::string& str, const ChainPrefixes& prefixes, bool for_parent, std::string& error,
                          std::vector<int>* error_locations = nullptr);

std::string EncodeSecret(const CKey& key);
CKey DecodeSecret(const std::string& str);
std::string EncodeExtKey(const CExtendedKey& extkey);
CExtendedKey DecodeExtKey(const std::string& str);
std::string EncodeExtPubKey(const CExtendedPubKey& extpubkey);
CExtendedPubKey DecodeExtPubKey(const std::string& str);

#endif // KORVANE_KEY_IO_H
