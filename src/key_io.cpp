/*
 * Turns addresses and keys into text and back: Base58Check for key hashes, script hashes, secrets
 * and extended keys, Bech32 for witness programs, Blech32 for witness programs that carry a
 * blinding key. The address functions work on the prefixes passed in, with for_parent choosing the
 * parent chain's, while the key functions read one process-wide set that SelectChainPrefixes
 * replaces. DecodeAddress first settles which family a string belongs to, then checks prefix,
 * checksum kind, version and length in that order for the two Bech32-like families. Failure comes
 * back as a value: an empty string, an address of kind NONE with a text, or a key that is not
 * valid.
 */
#include <key_io.h>

#include <base58.h>
#include <bech32.h>
#include <blech32.h>
#include <crypto/check.h>
#include <support/cleanse.h>

#include <algorithm>
#include <cstring>

namespace {

// Read and replaced without a lock, so a selection must not run while another thread encodes or
// decodes keys.
ChainPrefixes g_chain_prefixes;

// A compressed secp256k1 key takes 33 bytes; the offsets in both confidential formats are counted
// from this.
constexpr size_t kBlindingKeySize = CPubKey::COMPRESSED_SIZE;

// The size test has to come first: std::equal walks the whole prefix and would read past the end
// of shorter data. An empty prefix matches everything.
bool StartsWith(const std::vector<unsigned char>& data, const std::vector<unsigned char>& prefix)
{
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// Changes ASCII letters only, so the result does not depend on the locale. It lets an address
// typed in capitals match its lower-case prefix.
std::string Lower(const std::string& s)
{
    std::string out = s;
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

/** A confidential address's blinding key: compressed and on the curve. */
bool IsUsableBlindingKey(const CPubKey& key) { return key.IsCompressed() && key.IsFullyValid(); }

// Callers have checked version and program length; nothing is checked here. The version goes in as
// one 5-bit value of its own, and the bytes after it are regrouped from 8 to 5 bits with zero
// padding. A 20-byte program is 160 bits, so 32 values plus the version make 33; a 32-byte program
// is 256 bits, so 52 values with 4 bits of padding.
std::string EncodeWitness(unsigned int version, const std::vector<unsigned char>& program, const CPubKey& blinding,
                          const ChainPrefixes& p, bool for_parent)
{
    std::vector<unsigned char> values = {static_cast<unsigned char>(version)};
    // EncodeAddress has already refused a key that is set but unusable, so a key that passes here
    // is compressed. Key and program are joined before regrouping and form one bit stream: 33 + 20
    // bytes are 424 bits, giving 85 values. Regrouping them separately would put padding in the
    // middle, and the decoder could not split them at byte 33.
    if (blinding.IsFullyValid()) {
        std::vector<unsigned char> bytes(blinding.begin(), blinding.end());
        bytes.insert(bytes.end(), program.begin(), program.end());
        ConvertBits<8, 5, true>([&](unsigned char c) { values.push_back(c); }, bytes.begin(), bytes.end());
        return blech32::Encode(version == 0 ? blech32::Encoding::BLECH32 : blech32::Encoding::BLECH32M,
                               for_parent ? p.parent_blech32_hrp : p.blech32_hrp, values);
    }
    ConvertBits<8, 5, true>([&](unsigned char c) { values.push_back(c); }, program.begin(), program.end());
    return bech32::Encode(version == 0 ? bech32::Encoding::BECH32 : bech32::Encoding::BECH32M,
                          for_parent ? p.parent_bech32_hrp : p.bech32_hrp, values);
}

// Picks the kind from version and length. A version 1 program that is not 32 bytes long becomes
// WITNESS_UNKNOWN instead of an error, and keeps its version so that EncodeAddress can write it
// again.
AddressData Witness(unsigned int version, std::vector<unsigned char> program, CPubKey blinding)
{
    AddressData out;
    out.witness_version = version;
    out.blinding_pubkey = blinding;
    if (version == 0 && program.size() == 20) out.kind = AddressKind::WITNESS_V0_KEYHASH;
    else if (version == 0 && program.size() == 32) out.kind = AddressKind::WITNESS_V0_SCRIPTHASH;
    else if (version == 1 && program.size() == 32) out.kind = AddressKind::WITNESS_V1_TAPROOT;
    else out.kind = AddressKind::WITNESS_UNKNOWN;
    // Moved last, because the length tests above still read program.
    out.program = std::move(program);
    return out;
}

/** Base58 payloads. In parent mode a blinded address's inner prefix may be
 *  this chain's (which is what the encoder writes) or the parent's. */
AddressData DecodeBase58Address(const std::string& str, const ChainPrefixes& p, bool for_parent, std::string& error)
{
    std::vector<unsigned char> data;
    // The limit of 55 is exactly a blinded payload with one-byte prefixes: 1 + 1 + 33 + 20.
    if (!DecodeBase58Check(str, data, 55)) {
        std::vector<unsigned char> raw;
        // This second decoding serves just to choose the text. If the characters are Base58 and
        // the result fits in 100 bytes, the checksum or length was at fault; raw itself is
        // dropped.
        error = DecodeBase58(str, raw, 100) ? "Invalid checksum or length of Base58 address"
                                            : "Not a valid Bech32 or Base58 encoding";
        return {};
    }
    const auto& pubkey_prefix =
        for_parent ? p.parent_base58Prefixes[0] : p.base58Prefixes[ChainPrefixes::PUBKEY_ADDRESS];
    const auto& script_prefix =
        for_parent ? p.parent_base58Prefixes[1] : p.base58Prefixes[ChainPrefixes::SCRIPT_ADDRESS];
    // The outer prefix of a blinded address is this chain's in parent mode too, matching what
    // EncodeAddress writes.
    const auto& blinded_prefix = p.base58Prefixes[ChainPrefixes::BLINDED_ADDRESS];
    const size_t n = data.size();

    // The forms in the order they are tried: key hash, blinded key hash,
    // script hash, blinded script hash. The order decides between forms
    // whose prefixes and lengths overlap.
    struct Form {
        AddressKind kind;
        bool blinded;
        // Borrowed from the caller's prefixes, which outlive this list.
        const std::vector<unsigned char>* inner;
    };
    std::vector<Form> forms;
    forms.push_back({AddressKind::PKHASH, false, &pubkey_prefix});
    forms.push_back({AddressKind::PKHASH, true, &pubkey_prefix});
    if (for_parent) forms.push_back({AddressKind::PKHASH, true, &p.base58Prefixes[ChainPrefixes::PUBKEY_ADDRESS]});
    forms.push_back({AddressKind::SCRIPTHASH, false, &script_prefix});
    forms.push_back({AddressKind::SCRIPTHASH, true, &script_prefix});
    if (for_parent) forms.push_back({AddressKind::SCRIPTHASH, true, &p.base58Prefixes[ChainPrefixes::SCRIPT_ADDRESS]});

    // The first form that fits in both length and prefix decides. A blinded form that fits but
    // holds a bad key ends the search with an error, so later forms are not tried.
    for (const Form& form : forms) {
        const std::vector<unsigned char>& inner = *form.inner;
        if (!form.blinded) {
            if (n != inner.size() + 20 || !StartsWith(data, inner)) continue;
            AddressData out;
            out.kind = form.kind;
            out.program.assign(data.begin() + inner.size(), data.end());
            return out;
        }
        const size_t head = blinded_prefix.size() + inner.size();
        // The exact length is tested before the inner prefix is compared at its offset, which
        // keeps that read inside data. With one-byte prefixes head is 2 and n must be 55: the key
        // is bytes 2 to 34 and the hash bytes 35 to 54.
        if (n != head + kBlindingKeySize + 20 || !StartsWith(data, blinded_prefix) ||
            !std::equal(inner.begin(), inner.end(), data.begin() + blinded_prefix.size())) {
            continue;
        }
        const CPubKey key(data.begin() + head, data.begin() + head + kBlindingKeySize);
        if (!IsUsableBlindingKey(key)) {
            // Dropping the key would turn a confidential address into a plain one.
            error = "Invalid blinding key in Base58 address";
            return {};
        }
        AddressData out;
        out.kind = form.kind;
        out.blinding_pubkey = key;
        out.program.assign(data.end() - 20, data.end());
        return out;
    }
    // No form fitted, so what remains is choosing the text. A payload that starts with a plain
    // prefix must have failed on length, since that prefix followed by 20 bytes would have been
    // accepted above.
    if ((n >= script_prefix.size() && StartsWith(data, script_prefix)) ||
        (n >= pubkey_prefix.size() && StartsWith(data, pubkey_prefix))) {
        error = "Invalid length for Base58 address";
    } else {
        error = "Invalid prefix for Base58-encoded address";
    }
    return {};
}

/** The error texts of one witness address family. */
struct WitnessTexts {
    const char* v0_needs_plain;    //!< version 0 with the modified checksum
    const char* v1_needs_modified; //!< version 1+ with the original checksum
    const char* v0_size;
    // The version is a 5-bit value, so 17 to 31 can be written in a string but are refused.
    const char* version;
    // Also used when Blech32 data is too short to hold a blinding key and one more byte.
    const char* size;
};
constexpr WitnessTexts kBech32Texts{"Version 0 witness address must use Bech32 checksum",
                                    "Version 1+ witness address must use Bech32m checksum",
                                    "Invalid Bech32 v0 address data size", "Invalid Bech32 address witness version",
                                    "Invalid Bech32 address data size"};
constexpr WitnessTexts kBlech32Texts{"Version 0 witness address must use Blech32 checksum",
                                     "Version 1+ witness address must use Blech32m checksum",
                                     "Invalid Blech32 v0 address data size", "Invalid Blech32 address witness version",
                                     "Invalid Blech32 address data size"};

/** Version 0 takes the original checksum, later versions the modified one. */
bool ChecksumFitsVersion(unsigned int version, bool modified, const WitnessTexts& texts, std::string& error)
{
    if (version == 0 && modified) {
        error = texts.v0_needs_plain;
        return false;
    }
    if (version != 0 && !modified) {
        error = texts.v1_needs_modified;
        return false;
    }
    return true;
}

/** The address of a decoded witness program, or NONE with the reason. */
AddressData ProgramAddress(unsigned int version, std::vector<unsigned char> program, const CPubKey& blinding,
                           const WitnessTexts& texts, std::string& error)
{
    // Version 0 is tested first to get its own text: a 25-byte program would pass the general 2 to
    // 40 range below, but version 0 is defined for 20 and 32 bytes alone.
    if (version == 0 && program.size() != 20 && program.size() != 32) {
        error = texts.v0_size;
        return {};
    }
    if (version > 16) {
        error = texts.version;
        return {};
    }
    if (program.size() < 2 || program.size() > 40) {
        error = texts.size;
        return {};
    }
    return Witness(version, std::move(program), blinding);
}

} // namespace

// Returns a reference to the shared set, so a later selection shows through it. Copy the set to
// keep the old values.
const ChainPrefixes& SelectedChainPrefixes() { return g_chain_prefixes; }

void SelectChainPrefixes(const ChainPrefixes& prefixes) { g_chain_prefixes = prefixes; }

// Drops the reason for a failure; the empty string is then the one sign of it.
std::string EncodeAddress(const AddressData& addr, const ChainPrefixes& p, bool for_parent)
{
    std::string error;
    return EncodeAddress(addr, p, for_parent, error);
}

// Callers must test the returned string, not error: a text is set just for a refused blinding key,
// while kind NONE and a program of the wrong length give an empty string with error left empty.
std::string EncodeAddress(const AddressData& addr, const ChainPrefixes& p, bool for_parent, std::string& error)
{
    error.clear();
    // A blinding key that is set makes the address confidential. One that no
    // decoder accepts would otherwise give a plain address (paid in the
    // clear) or a confidential one nobody can read back: refuse both.
    if (addr.kind != AddressKind::NONE && addr.kind != AddressKind::NULLDATA && addr.blinding_pubkey.IsValid() &&
        !IsUsableBlindingKey(addr.blinding_pubkey)) {
        // A key that is on the curve can have failed the test above only by being uncompressed,
        // which tells the two reasons apart.
        error = addr.blinding_pubkey.IsFullyValid() ? "Uncompressed blinding key for confidential address"
                                                    : "Invalid blinding key for confidential address";
        return "";
    }
    switch (addr.kind) {
    case AddressKind::NONE:
        return "";
    case AddressKind::NULLDATA:
        return "null";
    case AddressKind::PKHASH:
    case AddressKind::SCRIPTHASH: {
        // The caller fills in AddressData freely, so the length is checked against the kind before
        // encoding; a wrong one would produce text that decodes as something else or not at all.
        if (addr.program.size() != 20) return "";
        const bool pk = addr.kind == AddressKind::PKHASH;
        std::vector<unsigned char> data;
        // Blinded layout: outer prefix, inner prefix, key, hash. DecodeBase58Address reads it back
        // by the same offsets.
        if (addr.blinding_pubkey.IsFullyValid()) {
            // This chain's inner prefix, also in parent mode.
            data = p.base58Prefixes[ChainPrefixes::BLINDED_ADDRESS];
            const auto& inner = p.base58Prefixes[pk ? ChainPrefixes::PUBKEY_ADDRESS : ChainPrefixes::SCRIPT_ADDRESS];
            data.insert(data.end(), inner.begin(), inner.end());
            data.insert(data.end(), addr.blinding_pubkey.begin(), addr.blinding_pubkey.end());
        } else if (for_parent) {
            data = p.parent_base58Prefixes[pk ? 0 : 1];
        } else {
            data = p.base58Prefixes[pk ? ChainPrefixes::PUBKEY_ADDRESS : ChainPrefixes::SCRIPT_ADDRESS];
        }
        data.insert(data.end(), addr.program.begin(), addr.program.end());
        return EncodeBase58Check(data);
    }
    case AddressKind::WITNESS_V0_KEYHASH:
        if (addr.program.size() != 20) return "";
        return EncodeWitness(0, addr.program, addr.blinding_pubkey, p, for_parent);
    case AddressKind::WITNESS_V0_SCRIPTHASH:
        if (addr.program.size() != 32) return "";
        return EncodeWitness(0, addr.program, addr.blinding_pubkey, p, for_parent);
    case AddressKind::WITNESS_V1_TAPROOT:
        if (addr.program.size() != 32) return "";
        return EncodeWitness(1, addr.program, addr.blinding_pubkey, p, for_parent);
    case AddressKind::WITNESS_UNKNOWN:
        // Version 0 is refused here because its two lengths have kinds of their own. Version 1
        // with 32 bytes is accepted and gives the same text as WITNESS_V1_TAPROOT, which is the
        // kind it decodes to.
        if (addr.witness_version < 1 || addr.witness_version > 16 || addr.program.size() < 2 || addr.program.size() > 40) {
            return "";
        }
        return EncodeWitness(addr.witness_version, addr.program, addr.blinding_pubkey, p, for_parent);
    }
    return "";
}

// Returns kind NONE on failure. error_locations may be null, and is written only when the string
// decoded under neither checksum and the error locator was asked.
AddressData DecodeAddress(const std::string& str, const ChainPrefixes& p, bool for_parent, std::string& error,
                          std::vector<int>* error_locations)
{
    if (str == "null") {
        AddressData out;
        out.kind = AddressKind::NULLDATA;
        return out;
    }
    error = "";
    const bech32::DecodeResult bech = bech32::Decode(str);
    const blech32::DecodeResult blech = blech32::Decode(str);
    // A string that starts with one of these prefixes stays on the Bech32 side even if both
    // checksums fail. A single mistyped character is then reported with its position instead of as
    // a Base58 error.
    const bool h1 = Lower(str.substr(0, p.bech32_hrp.size())) == p.bech32_hrp;
    const bool h2 = Lower(str.substr(0, p.blech32_hrp.size())) == p.blech32_hrp;
    if (bech.encoding == bech32::Encoding::INVALID && blech.encoding == blech32::Encoding::INVALID && !h1 && !h2) {
        return DecodeBase58Address(str, p, for_parent, error);
    }

    // A string that decodes under a checksum but holds no program (no data,
    // or bits left over) is refused with that reason: the error locator
    // would find nothing wrong with its checksum (or, for Blech32, judge it
    // by the wrong code), and every failure has a text.
    std::string undecodable;
    // Kept aside instead of returned, because the other family's attempt still has to run. The
    // text is used after both attempts have given no result.
    if (bech.encoding != bech32::Encoding::INVALID && bech.data.empty()) undecodable = "Empty Bech32 data section";
    if (blech.encoding != blech32::Encoding::INVALID && blech.data.empty()) undecodable = "Empty Blech32 data section";

    // Bech32 attempt.
    if (bech.encoding != bech32::Encoding::INVALID && !bech.data.empty()) {
        error = "";
        if (bech.hrp != (for_parent ? p.parent_bech32_hrp : p.bech32_hrp)) {
            error = "Invalid prefix for Bech32 address";
            return {};
        }
        const unsigned int version = bech.data[0];
        if (!ChecksumFitsVersion(version, bech.encoding == bech32::Encoding::BECH32M, kBech32Texts, error)) return {};
        std::vector<unsigned char> program;
        // Skips the version and regroups the rest into bytes: 52 values are 260 bits, so 32 bytes
        // and 4 bits of padding. Bad padding does not return here but falls through, leaving the
        // Blech32 attempt its turn.
        if (ConvertBits<5, 8, false>([&](unsigned char c) { program.push_back(c); }, bech.data.begin() + 1,
                                     bech.data.end())) {
            return ProgramAddress(version, std::move(program), CPubKey(), kBech32Texts, error);
        }
        undecodable = "Invalid padding in Bech32 data section";
    }

    // Blech32 attempt.
    if (blech.encoding != blech32::Encoding::INVALID && !blech.data.empty()) {
        error = "";
        if (blech.hrp != (for_parent ? p.parent_blech32_hrp : p.blech32_hrp)) {
            error = "Invalid prefix for Blech32 address";
            return {};
        }
        const unsigned int version = blech.data[0];
        if (!ChecksumFitsVersion(version, blech.encoding == blech32::Encoding::BLECH32M, kBlech32Texts, error)) return {};
        std::vector<unsigned char> bytes;
        if (ConvertBits<5, 8, false>([&](unsigned char c) { bytes.push_back(c); }, blech.data.begin() + 1,
                                     blech.data.end())) {
            // At least 34 bytes are needed, or the key range below would run past the end. The
            // program's own limits come later: 34 bytes under version 1 pass here, leave a
            // one-byte program and are refused by ProgramAddress.
            if (bytes.size() < kBlindingKeySize + 1) {
                error = kBlech32Texts.size;
                return {};
            }
            const CPubKey key(bytes.begin(), bytes.begin() + kBlindingKeySize);
            if (!IsUsableBlindingKey(key)) {
                // Dropping the key would turn a confidential address into a plain one.
                error = "Invalid blinding key in Blech32 address";
                return {};
            }
            std::vector<unsigned char> program(bytes.begin() + kBlindingKeySize, bytes.end());
            return ProgramAddress(version, std::move(program), key, kBlech32Texts, error);
        }
        undecodable = "Invalid padding in Blech32 data section";
    }

    if (!undecodable.empty()) {
        error = undecodable;
        return {};
    }
    // Both decoders found the string invalid if control gets here, and it was kept from Base58 by
    // its prefix alone.
    auto [message, positions] = bech32::LocateErrors(str);
    error = message.empty() ? "Not a valid Bech32 or Base58 encoding" : message;
    if (error_locations) *error_locations = std::move(positions);
    return {};
}

std::string EncodeSecret(const CKey& key)
{
    // An invalid key has size 0, so without this stop the result would be a well-formed string
    // holding a prefix and no secret.
    KORVANE_CRYPTO_ASSERT(key.IsValid());
    // Locked memory that is wiped on release. The returned string is an ordinary one, so the
    // caller has to look after that copy.
    SecureByteVector data(SelectedChainPrefixes().base58Prefixes[ChainPrefixes::SECRET_KEY].begin(),
                          SelectedChainPrefixes().base58Prefixes[ChainPrefixes::SECRET_KEY].end());
    data.insert(data.end(), key.begin(), key.end());
    // The trailing 1 marks a key whose public key is compressed; DecodeSecret tells the forms
    // apart by this extra byte.
    if (key.IsCompressed()) data.push_back(1);
    std::string ret = EncodeBase58Check(std::span<const unsigned char>(data.data(), data.size()));
    return ret;
}

// Gives no reason for a failure: callers test IsValid() on the result.
CKey DecodeSecret(const std::string& str)
{
    CKey key;
    std::vector<unsigned char> data;
    // 34 is a one-byte prefix, 32 secret bytes and the compression mark.
    if (DecodeBase58Check(str, data, 34)) {
        const auto& prefix = SelectedChainPrefixes().base58Prefixes[ChainPrefixes::SECRET_KEY];
        // With a one-byte prefix, 33 bytes is the uncompressed form and 34 the compressed one,
        // which must also end in 1. Set still refuses 32 bytes that are not a valid secret,
        // leaving key invalid.
        if ((data.size() == 32 + prefix.size() || (data.size() == 33 + prefix.size() && data.back() == 1)) &&
            StartsWith(data, prefix)) {
            const bool compressed = data.size() == 33 + prefix.size();
            key.Set(data.begin() + prefix.size(), data.begin() + prefix.size() + 32, compressed);
        }
    }
    // data is a plain vector holding the secret, so it is wiped before release, also when the
    // payload was refused. A return added above this line would skip the wipe.
    if (!data.empty()) CleanseMemory(data.data(), data.size());
    return key;
}

// The key must be valid, as Encode stops the program otherwise.
std::string EncodeExtKey(const CExtendedKey& key)
{
    const auto& prefix = SelectedChainPrefixes().base58Prefixes[ChainPrefixes::EXT_SECRET_KEY];
    SecureByteVector data(prefix.begin(), prefix.end());
    const size_t size = data.size();
    // Grow first and take the pointer afterwards: resizing may move the buffer.
    data.resize(size + BIP32_EXTKEY_SIZE);
    key.Encode(data.data() + size);
    return EncodeBase58Check(std::span<const unsigned char>(data.data(), data.size()));
}

CExtendedKey DecodeExtKey(const std::string& str)
{
    CExtendedKey key;
    std::vector<unsigned char> data;
    // A BIP32 extended key is 78 bytes with its four version bytes, which are the prefix here.
    if (DecodeBase58Check(str, data, 78)) {
        const auto& prefix = SelectedChainPrefixes().base58Prefixes[ChainPrefixes::EXT_SECRET_KEY];
        if (data.size() == BIP32_EXTKEY_SIZE + prefix.size() && StartsWith(data, prefix)) {
            key.Decode(data.data() + prefix.size());
        }
    }
    // Wiped for the same reason as in DecodeSecret: the plain vector holds the private key and
    // chain code.
    if (!data.empty()) CleanseMemory(data.data(), data.size());
    return key;
}

std::string EncodeExtPubKey(const CExtendedPubKey& key)
{
    std::vector<unsigned char> data = SelectedChainPrefixes().base58Prefixes[ChainPrefixes::EXT_PUBLIC_KEY];
    const size_t size = data.size();
    data.resize(size + BIP32_EXTKEY_SIZE);
    key.Encode(data.data() + size);
    return EncodeBase58Check(data);
}

// Returns a default-constructed key when checksum, length or prefix does not fit. Nothing here is
// secret, so the buffer is not wiped.
CExtendedPubKey DecodeExtPubKey(const std::string& str)
{
    CExtendedPubKey key;
    std::vector<unsigned char> data;
    if (DecodeBase58Check(str, data, 78)) {
        const auto& prefix = SelectedChainPrefixes().base58Prefixes[ChainPrefixes::EXT_PUBLIC_KEY];
        if (data.size() == BIP32_EXTKEY_SIZE + prefix.size() && StartsWith(data, prefix)) {
            key.Decode(data.data() + prefix.size());
        }
    }
    return key;
}
