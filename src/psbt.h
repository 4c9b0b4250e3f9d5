// Partially signed transactions (BIP 174 version 0 and BIP 370 version 2,
// magic "pset"): the per-input and per-output key-value maps, the container
// with its global map, and the framing, value forms and key handling they
// share. The confidential fields travel as proprietary keys under the
// identifier "pset". The role operations on the container (building the
// described transaction, signing and updating records, finalizing,
// extracting, combining) are declared here and defined with the signing
// layer; they report refusals as results and never stop the process on
// outside data.
//
// A map reader fills one record from a CDataStream positioned at its first
// key and leaves the stream behind the map's separator; every failure throws
// std::ios_base::failure and the caller discards the whole container. A map
// writer appends the map, separator included. Writing a record that was read
// gives back every field that was read, in both versions.
#ifndef KORVANE_PSBT_H
#define KORVANE_PSBT_H

#include <merkleblock.h>
#include <primitives/chainmode.h>
#include <primitives/confidential.h>
#include <primitives/rudezu/transaction.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <uint256.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

// Input types
static constexpr uint8_t PSBT_IN_NON_WITNESS_UTXO = 0x00;
static constexpr uint8_t PSBT_IN_WITNESS_UTXO = 0x01;
static constexpr uint8_t PSBT_IN_PARTIAL_SIG = 0x02;
static constexpr uint8_t PSBT_IN_SIGHASH_TYPE = 0x03;
static constexpr uint8_t PSBT_IN_REDEEM_SCRIPT = 0x04;
static constexpr uint8_t PSBT_IN_WITNESS_SCRIPT = 0x05;
static constexpr uint8_t PSBT_IN_BIP32_DERIVATION = 0x06;
static constexpr uint8_t PSBT_IN_FINAL_SCRIPTSIG = 0x07;
static constexpr uint8_t PSBT_IN_FINAL_SCRIPTWITNESS = 0x08;
static constexpr uint8_t PSBT_IN_RIPEMD160 = 0x0A;
static constexpr uint8_t PSBT_IN_SHA256 = 0x0B;
static constexpr uint8_t PSBT_IN_HASH160 = 0x0C;
static constexpr uint8_t PSBT_IN_HASH256 = 0x0D;
static constexpr uint8_t PSBT_IN_PREVIOUS_TXID = 0x0E;
static constexpr uint8_t PSBT_IN_OUTPUT_INDEX = 0x0F;
static constexpr uint8_t PSBT_IN_SEQUENCE = 0x10;
static constexpr uint8_t PSBT_IN_REQUIRED_TIME_LOCKTIME = 0x11;
static constexpr uint8_t PSBT_IN_REQUIRED_HEIGHT_LOCKTIME = 0x12;
static constexpr uint8_t PSBT_IN_PROPRIETARY = 0xFC;

// Output types
static constexpr uint8_t PSBT_OUT_REDEEM_SCRIPT = 0x00;
static constexpr uint8_t PSBT_OUT_WITNESS_SCRIPT = 0x01;
static constexpr uint8_t PSBT_OUT_BIP32_DERIVATION = 0x02;
static constexpr uint8_t PSBT_OUT_AMOUNT = 0x03;
static constexpr uint8_t PSBT_OUT_SCRIPT = 0x04;
static constexpr uint8_t PSBT_OUT_PROPRIETARY = 0xFC;

// Confidential input subtypes
static constexpr uint8_t PSET_IN_ISSUANCE_VALUE = 0x00;
static constexpr uint8_t PSET_IN_ISSUANCE_VALUE_COMMITMENT = 0x01;
static constexpr uint8_t PSET_IN_ISSUANCE_VALUE_RANGEPROOF = 0x02;
static constexpr uint8_t PSET_IN_ISSUANCE_KEYS_RANGEPROOF = 0x03;
static constexpr uint8_t PSET_IN_PEG_IN_TX = 0x04;
static constexpr uint8_t PSET_IN_PEG_IN_TXOUT_PROOF = 0x05;
static constexpr uint8_t PSET_IN_PEG_IN_GENESIS_HASH = 0x06;
static constexpr uint8_t PSET_IN_PEG_IN_CLAIM_SCRIPT = 0x07;
static constexpr uint8_t PSET_IN_PEG_IN_VALUE = 0x08;
static constexpr uint8_t PSET_IN_PEG_IN_WITNESS = 0x09;
static constexpr uint8_t PSET_IN_ISSUANCE_INFLATION_KEYS = 0x0a;
static constexpr uint8_t PSET_IN_ISSUANCE_INFLATION_KEYS_COMMITMENT = 0x0b;
static constexpr uint8_t PSET_IN_ISSUANCE_BLINDING_NONCE = 0x0c;
static constexpr uint8_t PSET_IN_ISSUANCE_ASSET_ENTROPY = 0x0d;
static constexpr uint8_t PSET_IN_UTXO_RANGEPROOF = 0x0e;
static constexpr uint8_t PSET_IN_ISSUANCE_BLIND_VALUE_PROOF = 0x0f;
static constexpr uint8_t PSET_IN_ISSUANCE_BLIND_INFLATION_KEYS_PROOF = 0x10;
static constexpr uint8_t PSET_IN_EXPLICIT_VALUE = 0x11;
static constexpr uint8_t PSET_IN_VALUE_PROOF = 0x12;
static constexpr uint8_t PSET_IN_EXPLICIT_ASSET = 0x13;
static constexpr uint8_t PSET_IN_ASSET_PROOF = 0x14;
static constexpr uint8_t PSET_IN_BLINDED_ISSUANCE = 0x15;

// Confidential output subtypes
static constexpr uint8_t PSET_OUT_VALUE_COMMITMENT = 0x01;
static constexpr uint8_t PSET_OUT_ASSET = 0x02;
static constexpr uint8_t PSET_OUT_ASSET_COMMITMENT = 0x03;
static constexpr uint8_t PSET_OUT_VALUE_RANGEPROOF = 0x04;
static constexpr uint8_t PSET_OUT_ASSET_SURJECTION_PROOF = 0x05;
static constexpr uint8_t PSET_OUT_BLINDING_PUBKEY = 0x06;
static constexpr uint8_t PSET_OUT_ECDH_PUBKEY = 0x07;
static constexpr uint8_t PSET_OUT_BLINDER_INDEX = 0x08;
static constexpr uint8_t PSET_OUT_BLIND_VALUE_PROOF = 0x09;
static constexpr uint8_t PSET_OUT_BLIND_ASSET_PROOF = 0x0a;

/** The proprietary identifier of the confidential extension. */
static const std::vector<unsigned char> PSET_IDENTIFIER{'p', 's', 'e', 't'};

/** A proprietary key this map does not interpret; ordered and identified by its key bytes. */
struct PSBTProprietary {
    uint64_t subtype{0};
    std::vector<unsigned char> identifier;
    std::vector<unsigned char> key;
    std::vector<unsigned char> value;

    friend bool operator<(const PSBTProprietary& a, const PSBTProprietary& b) { return a.key < b.key; }
    friend bool operator==(const PSBTProprietary& a, const PSBTProprietary& b) { return a.key == b.key; }
};


// ---- shared framing and value forms ----

/** Writes a compact size holding obj's serialized length, then obj. */
template <typename Stream, typename T>
void WriteSizedPsbtValue(Stream& s, const T& obj)
{
    WriteCompactSize(s, GetSerializeSize(obj, s.GetVersion()));
    ::Serialize(s, obj);
}

/** Reads a sized value: nothing when the stated length is 0, otherwise the
 *  object, which must use exactly the stated bytes. */
template <typename Stream, typename T>
void ReadSizedPsbtValue(Stream& s, T& obj)
{
    const uint64_t expected = ReadCompactSize(s);
    if (expected == 0) return;
    const size_t before = s.size();
    ::Unserialize(s, obj);
    if (before - s.size() != expected) ThrowIoFailure("Size of value was not the stated size");
}

/** A fixed-width sized value: a stated length of 0 is refused like any other
 *  wrong length (a present field always has a value). */
template <typename Stream, typename T>
void ReadFixedPsbtValue(Stream& s, T& obj)
{
    const uint64_t expected = ReadCompactSize(s);
    if (expected == 0) ThrowIoFailure("Size of value was not the stated size");
    const size_t before = s.size();
    ::Unserialize(s, obj);
    if (before - s.size() != expected) ThrowIoFailure("Size of value was not the stated size");
}

/** The same, as a returned value of type T. */
template <typename T, typename Stream>
T ReadFixedPsbtValue(Stream& s)
{
    T value{};
    ReadFixedPsbtValue(s, value);
    return value;
}

/** A plain key: compact-size length, the type, then the key data. */
template <typename Stream>
void WritePsbtKey(Stream& s, uint8_t type, std::span<const unsigned char> data = {})
{
    WriteCompactSize(s, 1 + data.size());
    ser_writedata8(s, type);
    if (!data.empty()) s.write(std::as_bytes(data));
}

/** The proprietary key of the confidential extension with this subtype. */
template <typename Stream>
void WritePsetKey(Stream& s, uint8_t subtype)
{
    WriteCompactSize(s, 1 + 1 + PSET_IDENTIFIER.size() + CompactSizeLength(subtype));
    ser_writedata8(s, 0xFC);
    ::Serialize(s, PSET_IDENTIFIER);
    WriteCompactSize(s, subtype);
}

/** A plain key of type without key data, then value serialized as it is
 *  (a script or a byte vector carries its own length). */
template <typename Stream, typename T>
void WritePsbtEntry(Stream& s, uint8_t type, const T& value)
{
    WritePsbtKey(s, type);
    s << value;
}

/** A plain key of type without key data, then value as a sized value. */
template <typename Stream, typename T>
void WritePsbtSizedEntry(Stream& s, uint8_t type, const T& value)
{
    WritePsbtKey(s, type);
    WriteSizedPsbtValue(s, value);
}

/** The "pset" key of subtype, then value serialized as it is. */
template <typename Stream, typename T>
void WritePsetEntry(Stream& s, uint8_t subtype, const T& value)
{
    WritePsetKey(s, subtype);
    s << value;
}

/** The "pset" key of subtype, then value as a sized value. */
template <typename Stream, typename T>
void WritePsetSizedEntry(Stream& s, uint8_t subtype, const T& value)
{
    WritePsetKey(s, subtype);
    WriteSizedPsbtValue(s, value);
}

/** Reads a key-origin value: its length (a non-zero multiple of 4), the
 *  fingerprint, then the path steps little-endian. */
template <typename Stream>
KeyOrigin ReadKeyOriginValue(Stream& s)
{
    const uint64_t value_len = ReadCompactSize(s);
    if (value_len == 0 || value_len % 4) ThrowIoFailure("Invalid length for HD key path");
    KeyOrigin info;
    s.read(std::as_writable_bytes(std::span{info.fingerprint}));
    for (uint64_t i = 4; i < value_len; i += 4) {
        uint32_t index;
        s >> index;
        info.path.push_back(index);
    }
    return info;
}

/** Writes a key-origin value with its length. */
template <typename Stream>
void WriteKeyOriginValue(Stream& s, const KeyOrigin& info)
{
    WriteCompactSize(s, (info.path.size() + 1) * 4);
    s.write(std::as_bytes(std::span{info.fingerprint}));
    for (uint32_t index : info.path) s << index;
}

/** Reads one key-path entry under the whole key. */
template <typename Stream>
void ReadPsbtKeyPaths(Stream& s, const std::vector<unsigned char>& key, std::map<CPubKey, KeyOrigin>& hd_keypaths)
{
    if (key.size() != CPubKey::COMPRESSED_SIZE + 1 && key.size() != CPubKey::SIZE + 1) {
        ThrowIoFailure("Size of key was not the expected size for the type BIP32 keypath");
    }
    CPubKey pubkey(std::span<const unsigned char>(key).subspan(1));
    if (!pubkey.IsFullyValid()) ThrowIoFailure("Invalid pubkey");
    if (hd_keypaths.count(pubkey)) ThrowIoFailure("Duplicate Key, pubkey derivation path already provided");
    hd_keypaths.emplace(pubkey, ReadKeyOriginValue(s));
}

/** Writes every key-path entry in public-key order under the given type. */
template <typename Stream>
void WritePsbtKeyPaths(Stream& s, const std::map<CPubKey, KeyOrigin>& hd_keypaths, uint8_t type)
{
    for (const auto& [pubkey, info] : hd_keypaths) {
        if (!pubkey.IsValid()) ThrowIoFailure("Invalid CPubKey being serialized");
        WritePsbtKey(s, type, std::span<const unsigned char>(pubkey.begin(), pubkey.size()));
        WriteKeyOriginValue(s, info);
    }
}

/** Foreign proprietary records, then unknown entries, each key then value. */
template <typename Stream>
void WritePsbtExtras(Stream& s, const std::set<PSBTProprietary>& proprietary, const std::map<std::vector<unsigned char>, std::vector<unsigned char>>& unknown)
{
    for (const auto& entry : proprietary) s << entry.key << entry.value;
    for (const auto& [key, value] : unknown) s << key << value;
}

namespace psbt_detail {
/** Parses a proprietary key after its type: identifier, bytes left before the
 *  subtype, subtype. */
struct ProprietaryKey {
    std::vector<unsigned char> identifier;
    size_t remaining_before_subtype{0};
    uint64_t subtype{0};
};
inline ProprietaryKey ParseProprietaryKey(SpanReader& skey)
{
    ProprietaryKey p;
    skey >> p.identifier;
    p.remaining_before_subtype = skey.size();
    p.subtype = ReadCompactSize(skey);
    return p;
}

/** A "pset" key of one field: a repeat first, then the key length (the
 *  subtype byte alone must follow the identifier). */
inline void CheckPsetKey(const ProprietaryKey& pk, bool duplicate, const char* dup, const char* size)
{
    if (duplicate) ThrowIoFailure(dup);
    if (pk.remaining_before_subtype != 1) ThrowIoFailure(size);
}

/** The keys without key data one map has read: a bit per type for the plain
 *  keys and per subtype for the "pset" keys. A key of either kind that
 *  carries more bytes is refused at its first appearance, so the bits
 *  decide every repeat of a whole key. */
class MapKeys
{
    std::bitset<256> m_plain;
    std::bitset<256> m_pset;

public:
    /** A repeat first, then the length. */
    void Plain(const std::vector<unsigned char>& key, const char* dup, const char* size)
    {
        if (key.size() != 1) ThrowIoFailure(size);
        if (m_plain.test(key[0])) ThrowIoFailure(dup);
        m_plain.set(key[0]);
    }
    /** True when the "pset" key of this subtype was read before; marks it. */
    bool SeenPset(uint64_t subtype)
    {
        if (subtype >= m_pset.size()) return false;
        const bool seen = m_pset.test(size_t(subtype));
        m_pset.set(size_t(subtype));
        return seen;
    }
};

/** Reads the entries of one map up to its separator, handing each whole key,
 *  a reader positioned behind its type, and the type to on_entry, which
 *  reads the value. Running out of bytes first fails with
 *  missing_separator. */
template <typename Stream, typename OnEntry>
void ReadMapEntries(Stream& s, const char* missing_separator, OnEntry&& on_entry)
{
    std::vector<unsigned char> key;
    while (!s.empty()) {
        s >> key;
        if (key.empty()) return;
        SpanReader skey(s.GetType(), s.GetVersion(), std::span<const unsigned char>(key));
        const uint64_t type = ReadCompactSize(skey);
        on_entry(key, skey, type);
    }
    ThrowIoFailure(missing_separator);
}

template <typename Stream>
void ReadForeignProprietary(Stream& s, const std::vector<unsigned char>& key, const ProprietaryKey& pk, std::set<PSBTProprietary>& proprietary)
{
    PSBTProprietary entry;
    entry.key = key;
    if (proprietary.count(entry)) ThrowIoFailure("Duplicate Key, proprietary key already found");
    entry.identifier = pk.identifier;
    entry.subtype = pk.subtype;
    s >> entry.value;
    proprietary.insert(std::move(entry));
}

template <typename Stream>
void ReadUnknown(Stream& s, const std::vector<unsigned char>& key, std::map<std::vector<unsigned char>, std::vector<unsigned char>>& unknown)
{
    if (unknown.count(key)) ThrowIoFailure("Duplicate Key, key for unknown value already provided");
    std::vector<unsigned char> value;
    s >> value;
    unknown.emplace(key, std::move(value));
}
} // namespace psbt_detail

struct SignatureData;

// ---- input map ----

// The record operations that reach the signer or the chain parameters
// (spent output, signature-data exchange, output merging) are defined with
// the signing layer (psbt_records.cpp).

struct PSBTInput {
    SharedTransaction non_witness_utxo;
    CTxOut witness_utxo;
    CScript redeem_script;
    CScript witness_script;
    CScript final_script_sig;
    CWitnessStack final_script_witness;
    std::map<CPubKey, KeyOrigin> hd_keypaths;
    std::map<CKeyHash, std::pair<CPubKey, std::vector<unsigned char>>> partial_sigs;
    uint256 prev_txid;
    std::optional<uint32_t> prev_out;
    std::optional<uint32_t> sequence;
    std::optional<uint32_t> time_locktime;
    std::optional<uint32_t> height_locktime;
    std::map<Blob160, std::vector<unsigned char>> ripemd160_preimages;
    std::map<uint256, std::vector<unsigned char>> sha256_preimages;
    std::map<Blob160, std::vector<unsigned char>> hash160_preimages;
    std::map<uint256, std::vector<unsigned char>> hash256_preimages;
    std::map<std::vector<unsigned char>, std::vector<unsigned char>> unknown;
    std::set<PSBTProprietary> m_proprietary;
    std::optional<int> sighash_type;
    uint32_t m_psbt_version;

    std::optional<CAmount> m_issuance_value;
    CBlindableValue m_issuance_value_commitment;
    std::vector<unsigned char> m_issuance_value_rangeproof;
    std::vector<unsigned char> m_issuance_inflation_keys_rangeproof;
    std::optional<CAmount> m_issuance_inflation_keys;
    CBlindableValue m_issuance_inflation_keys_commitment;
    uint256 m_issuance_blinding_nonce;
    uint256 m_issuance_asset_entropy;
    std::vector<unsigned char> m_blind_issuance_value_proof;
    std::vector<unsigned char> m_blind_issuance_inflation_keys_proof;
    std::optional<bool> m_blinded_issuance;

    std::variant<std::monostate, Sidechain::Rudezu::SharedTransaction, SharedTransaction> m_peg_in_tx;
    std::variant<std::monostate, ParentMerkleBlock, MerkleBlock> m_peg_in_txout_proof;
    CScript m_peg_in_claim_script;
    uint256 m_peg_in_genesis_hash;
    std::optional<CAmount> m_peg_in_value;
    CWitnessStack m_peg_in_witness;

    std::vector<unsigned char> m_utxo_rangeproof;
    std::optional<CAmount> m_explicit_value;
    std::vector<unsigned char> m_value_proof;
    uint256 m_explicit_asset;
    std::vector<unsigned char> m_asset_proof;

    explicit PSBTInput(uint32_t version) : m_psbt_version(version) {}

    /** The input carries its final script: signing data is not written. */
    bool IsFinal() const { return !final_script_sig.empty() || !final_script_witness.IsNull(); }

    /** Nothing to spend or sign is known: no UTXO of either form, no partial
     *  signatures, unknown entries, key paths or scripts (other fields are
     *  not looked at). */
    bool IsNull() const
    {
        return !non_witness_utxo && witness_utxo.IsNull() && partial_sigs.empty() && unknown.empty() && hd_keypaths.empty() &&
               redeem_script.empty() && witness_script.empty();
    }
    /** (prev_txid, prev_out); prev_out must be present (asserted). */
    COutPoint GetOutPoint() const;
    /** The output this input spends: from the non-witness UTXO (false when
     *  prev_out is absent or beyond its outputs), else the witness UTXO,
     *  else the pegged-asset output a peg-in value and claim script
     *  describe. False, out untouched, when none applies. */
    bool GetSpentOutput(CTxOut& out) const;
    /** Final scripts make sigdata complete; otherwise the partial
     *  signatures, scripts and key origins are added to it. */
    void ToSignatureData(SignatureData& sigdata) const;
    /** A complete result becomes the final scripts (signing data cleared);
     *  otherwise its signatures, scripts and origins are added. */
    void FromSignatureData(const SignatureData& sigdata);

    /** Adds what the other record of the same input knows and this one
     *  lacks; a commitment always wins over a clear issuance amount. */
    void Merge(const PSBTInput& input);

    template <typename Stream> void Serialize(Stream& s) const;
    template <typename Stream> void Unserialize(Stream& s);
};

/** Reads one preimage record of an input map: the key is the type byte and
 *  the hash (HashT's size), the value the preimage. `name` ("sha256",
 *  "hash160" ...) goes into the refusal texts. */
template <typename Stream, typename HashT>
void ReadPsbtPreimage(Stream& s, const std::vector<unsigned char>& key, std::map<HashT, std::vector<unsigned char>>& preimages,
                      const char* name)
{
    if (key.size() != 1 + HashT::size()) {
        ThrowIoFailure(("Size of key was not the expected size for the type " + std::string(name) + " preimage").c_str());
    }
    HashT hash(std::span<const unsigned char>(key).subspan(1));
    if (preimages.count(hash)) {
        ThrowIoFailure(("Duplicate Key, input " + std::string(name) + " preimage already provided").c_str());
    }
    std::vector<unsigned char> preimage;
    s >> preimage;
    preimages.emplace(hash, std::move(preimage));
}

// ---- output map ----

struct PSBTOutput {
    CScript redeem_script;
    CScript witness_script;
    std::map<CPubKey, KeyOrigin> hd_keypaths;
    std::optional<CAmount> amount;
    std::optional<CScript> script;
    std::map<std::vector<unsigned char>, std::vector<unsigned char>> unknown;
    std::set<PSBTProprietary> m_proprietary;
    uint32_t m_psbt_version;

    CBlindableValue m_value_commitment;
    uint256 m_asset;
    CBlindableAsset m_asset_commitment;
    std::vector<unsigned char> m_value_rangeproof;
    std::vector<unsigned char> m_asset_surjection_proof;
    CPubKey m_ecdh_pubkey;
    CPubKey m_blinding_pubkey;
    std::optional<uint32_t> m_blinder_index;
    std::vector<unsigned char> m_blind_value_proof;
    std::vector<unsigned char> m_blind_asset_proof;
    /** The map read held an asset-commitment key: a version-0 writer then
     *  writes the commitment back even when it is the plain-mode default. */
    bool m_asset_commitment_read{false};

    /** In plain mode the asset commitment starts as the explicit all-zero asset. */
    explicit PSBTOutput(uint32_t version) : m_psbt_version(version)
    {
        if (!g_con_quillonmode) m_asset_commitment.SetToAsset(CAsset());
    }

    bool IsBlinded() const { return m_blinding_pubkey.IsValid(); }
    bool IsPartiallyBlinded() const
    {
        return IsBlinded() && (!m_value_commitment.IsNull() || !m_asset_commitment.IsNull() || !m_value_rangeproof.empty() ||
                               !m_asset_surjection_proof.empty() || m_ecdh_pubkey.IsValid());
    }
    bool IsFullyBlinded() const
    {
        return IsBlinded() && !m_value_commitment.IsNull() && !m_asset_commitment.IsNull() && !m_value_rangeproof.empty() &&
               !m_asset_surjection_proof.empty() && m_ecdh_pubkey.IsValid();
    }

    /** No scripts, key paths or unknown entries (other fields are not looked at). */
    bool IsNull() const { return redeem_script.empty() && witness_script.empty() && hd_keypaths.empty() && unknown.empty(); }
    /** The output described: the value commitment or else the amount, the
     *  asset commitment or else the asset id, no nonce, the script. A record
     *  lacking a script, value or asset gives an output with that part
     *  empty (callers check; nothing stops the process). */
    CTxOut GetTxOut() const;
    void ToSignatureData(SignatureData& sigdata) const;
    void FromSignatureData(const SignatureData& sigdata);
    /** Takes the other's missing key paths, unknown entries and scripts,
     *  then reconciles the blinding data; false when the blinding data
     *  conflict (the first two steps are kept), or when the records describe
     *  different outputs (amount, script or asset differ; nothing taken). */
    [[nodiscard]] bool Merge(const PSBTOutput& output);

    template <typename Stream> void Serialize(Stream& s) const;
    template <typename Stream> void Unserialize(Stream& s);
};


// ---- input map: reading and writing ----

template <typename Stream>
void PSBTInput::Serialize(Stream& s) const
{
    if (non_witness_utxo) {
        WritePsbtKey(s, PSBT_IN_NON_WITNESS_UTXO);
        VersionOverrideStream<Stream> os(&s, s.GetType(), s.GetVersion() | VERSION_NO_WITNESS);
        WriteSizedPsbtValue(os, *non_witness_utxo);
    }
    const bool utxo_present = !witness_utxo.scriptPubKey.empty() || !witness_utxo.nValue.IsNull() ||
                              (g_con_quillonmode && (!witness_utxo.nAsset.IsNull() || !witness_utxo.nNonce.IsNull()));
    if (utxo_present) WritePsbtSizedEntry(s, PSBT_IN_WITNESS_UTXO, witness_utxo);
    if (!IsFinal()) {
        for (const auto& [id, sig_entry] : partial_sigs) {
            const CPubKey& pubkey = sig_entry.first;
            WritePsbtKey(s, PSBT_IN_PARTIAL_SIG, std::span<const unsigned char>(pubkey.begin(), pubkey.size()));
            s << sig_entry.second;
        }
        if (sighash_type) WritePsbtSizedEntry(s, PSBT_IN_SIGHASH_TYPE, int32_t(*sighash_type));
        if (!redeem_script.empty()) WritePsbtEntry(s, PSBT_IN_REDEEM_SCRIPT, redeem_script);
        if (!witness_script.empty()) WritePsbtEntry(s, PSBT_IN_WITNESS_SCRIPT, witness_script);
        WritePsbtKeyPaths(s, hd_keypaths, PSBT_IN_BIP32_DERIVATION);
        for (const auto& [hash, preimage] : ripemd160_preimages) {
            WritePsbtKey(s, PSBT_IN_RIPEMD160, std::span<const unsigned char>(hash.begin(), hash.size()));
            s << preimage;
        }
        for (const auto& [hash, preimage] : sha256_preimages) {
            WritePsbtKey(s, PSBT_IN_SHA256, std::span<const unsigned char>(hash.begin(), hash.size()));
            s << preimage;
        }
        for (const auto& [hash, preimage] : hash160_preimages) {
            WritePsbtKey(s, PSBT_IN_HASH160, std::span<const unsigned char>(hash.begin(), hash.size()));
            s << preimage;
        }
        for (const auto& [hash, preimage] : hash256_preimages) {
            WritePsbtKey(s, PSBT_IN_HASH256, std::span<const unsigned char>(hash.begin(), hash.size()));
            s << preimage;
        }
    }
    if (!final_script_sig.empty()) WritePsbtEntry(s, PSBT_IN_FINAL_SCRIPTSIG, final_script_sig);
    if (!final_script_witness.IsNull()) WritePsbtSizedEntry(s, PSBT_IN_FINAL_SCRIPTWITNESS, final_script_witness.stack);

    // The version-2 plain keys are refused in version 0, so they are written
    // in version 2 only. The confidential keys are read in both versions and
    // written in both, so a record read back and written again keeps them.
    if (m_psbt_version == 2) {
        if (!prev_txid.IsNull()) WritePsbtSizedEntry(s, PSBT_IN_PREVIOUS_TXID, prev_txid);
        if (prev_out) WritePsbtSizedEntry(s, PSBT_IN_OUTPUT_INDEX, *prev_out);
        if (sequence) WritePsbtSizedEntry(s, PSBT_IN_SEQUENCE, *sequence);
        if (time_locktime) WritePsbtSizedEntry(s, PSBT_IN_REQUIRED_TIME_LOCKTIME, *time_locktime);
        if (height_locktime) WritePsbtSizedEntry(s, PSBT_IN_REQUIRED_HEIGHT_LOCKTIME, *height_locktime);
    }
    if (m_issuance_value) WritePsetSizedEntry(s, PSET_IN_ISSUANCE_VALUE, *m_issuance_value);
    if (!m_issuance_value_commitment.IsNull()) WritePsetSizedEntry(s, PSET_IN_ISSUANCE_VALUE_COMMITMENT, m_issuance_value_commitment);
    if (!m_issuance_value_rangeproof.empty()) WritePsetEntry(s, PSET_IN_ISSUANCE_VALUE_RANGEPROOF, m_issuance_value_rangeproof);
    if (!m_issuance_inflation_keys_rangeproof.empty()) {
        WritePsetEntry(s, PSET_IN_ISSUANCE_KEYS_RANGEPROOF, m_issuance_inflation_keys_rangeproof);
    }
    {
        VersionOverrideStream<Stream> os(&s, s.GetType(), s.GetVersion() | VERSION_NO_WITNESS);
        if (g_con_parent_chain_pow) {
            if (const auto* ptx = std::get_if<Sidechain::Rudezu::SharedTransaction>(&m_peg_in_tx); ptx && *ptx) {
                WritePsetKey(s, PSET_IN_PEG_IN_TX);
                WriteSizedPsbtValue(os, **ptx);
            }
            if (const auto* proof = std::get_if<ParentMerkleBlock>(&m_peg_in_txout_proof)) {
                WritePsetSizedEntry(s, PSET_IN_PEG_IN_TXOUT_PROOF, *proof);
            }
        } else {
            if (const auto* ptx = std::get_if<SharedTransaction>(&m_peg_in_tx); ptx && *ptx) {
                WritePsetKey(s, PSET_IN_PEG_IN_TX);
                WriteSizedPsbtValue(os, **ptx);
            }
            if (const auto* proof = std::get_if<MerkleBlock>(&m_peg_in_txout_proof)) {
                WritePsetSizedEntry(s, PSET_IN_PEG_IN_TXOUT_PROOF, *proof);
            }
        }
    }
    if (!m_peg_in_genesis_hash.IsNull()) WritePsetSizedEntry(s, PSET_IN_PEG_IN_GENESIS_HASH, m_peg_in_genesis_hash);
    if (!m_peg_in_claim_script.empty()) WritePsetEntry(s, PSET_IN_PEG_IN_CLAIM_SCRIPT, m_peg_in_claim_script);
    if (m_peg_in_value) WritePsetSizedEntry(s, PSET_IN_PEG_IN_VALUE, *m_peg_in_value);
    if (!m_peg_in_witness.IsNull()) WritePsetSizedEntry(s, PSET_IN_PEG_IN_WITNESS, m_peg_in_witness.stack);
    if (m_issuance_inflation_keys) WritePsetSizedEntry(s, PSET_IN_ISSUANCE_INFLATION_KEYS, *m_issuance_inflation_keys);
    if (!m_issuance_inflation_keys_commitment.IsNull()) {
        WritePsetSizedEntry(s, PSET_IN_ISSUANCE_INFLATION_KEYS_COMMITMENT, m_issuance_inflation_keys_commitment);
    }
    if (!m_issuance_blinding_nonce.IsNull()) WritePsetSizedEntry(s, PSET_IN_ISSUANCE_BLINDING_NONCE, m_issuance_blinding_nonce);
    if (!m_issuance_asset_entropy.IsNull()) WritePsetSizedEntry(s, PSET_IN_ISSUANCE_ASSET_ENTROPY, m_issuance_asset_entropy);
    if (!m_utxo_rangeproof.empty()) WritePsetEntry(s, PSET_IN_UTXO_RANGEPROOF, m_utxo_rangeproof);
    if (!m_blind_issuance_value_proof.empty()) WritePsetEntry(s, PSET_IN_ISSUANCE_BLIND_VALUE_PROOF, m_blind_issuance_value_proof);
    if (!m_blind_issuance_inflation_keys_proof.empty()) {
        WritePsetEntry(s, PSET_IN_ISSUANCE_BLIND_INFLATION_KEYS_PROOF, m_blind_issuance_inflation_keys_proof);
    }
    if (m_explicit_value) WritePsetSizedEntry(s, PSET_IN_EXPLICIT_VALUE, *m_explicit_value);
    if (!m_value_proof.empty()) WritePsetEntry(s, PSET_IN_VALUE_PROOF, m_value_proof);
    if (!m_explicit_asset.IsNull()) WritePsetSizedEntry(s, PSET_IN_EXPLICIT_ASSET, m_explicit_asset);
    if (!m_asset_proof.empty()) WritePsetEntry(s, PSET_IN_ASSET_PROOF, m_asset_proof);
    if (m_blinded_issuance) WritePsetSizedEntry(s, PSET_IN_BLINDED_ISSUANCE, uint8_t(*m_blinded_issuance ? 1 : 0));
    WritePsbtExtras(s, m_proprietary, unknown);
    ser_writedata8(s, 0x00);
}

template <typename Stream>
void PSBTInput::Unserialize(Stream& s)
{
    psbt_detail::MapKeys seen_keys;
    // Keys without key data: duplicate (seen in this map), then key length,
    // then (version-2 keys) the version.
    auto plain_key = [&](const std::vector<unsigned char>& key, const char* dup, const char* size, const char* v2only) {
        seen_keys.Plain(key, dup, size);
        if (v2only && m_psbt_version == 0) ThrowIoFailure(v2only);
    };
    psbt_detail::ReadMapEntries(s, "Separator is missing at the end of an input map", [&](const std::vector<unsigned char>& key, SpanReader& skey, uint64_t type) {
        switch (type) {
        case PSBT_IN_NON_WITNESS_UTXO: {
            plain_key(key, "Duplicate Key, input non-witness utxo already provided", "Non-witness utxo key is more than one byte type", nullptr);
            VersionOverrideStream<Stream> os(&s, s.GetType(), s.GetVersion() & ~VERSION_NO_WITNESS);
            ReadSizedPsbtValue(os, non_witness_utxo);
            break;
        }
        case PSBT_IN_WITNESS_UTXO:
            plain_key(key, "Duplicate Key, input witness utxo already provided", "Witness utxo key is more than one byte type", nullptr);
            ReadSizedPsbtValue(s, witness_utxo);
            break;
        case PSBT_IN_PARTIAL_SIG: {
            if (key.size() != CPubKey::COMPRESSED_SIZE + 1 && key.size() != CPubKey::SIZE + 1) {
                ThrowIoFailure("Size of key was not the expected size for the type partial signature pubkey");
            }
            CPubKey pubkey(std::span<const unsigned char>(key).subspan(1));
            if (!pubkey.IsFullyValid()) ThrowIoFailure("Invalid pubkey");
            if (partial_sigs.count(pubkey.GetID())) ThrowIoFailure("Duplicate Key, input partial signature for pubkey already provided");
            std::vector<unsigned char> sig;
            s >> sig;
            partial_sigs.emplace(pubkey.GetID(), std::make_pair(pubkey, std::move(sig)));
            break;
        }
        case PSBT_IN_SIGHASH_TYPE:
            plain_key(key, "Duplicate Key, input sighash type already provided", "Sighash type key is more than one byte type", nullptr);
            sighash_type = ReadFixedPsbtValue<int32_t>(s);
            break;
        case PSBT_IN_REDEEM_SCRIPT:
            plain_key(key, "Duplicate Key, input redeemScript already provided", "Input redeemScript key is more than one byte type", nullptr);
            s >> redeem_script;
            break;
        case PSBT_IN_WITNESS_SCRIPT:
            plain_key(key, "Duplicate Key, input witnessScript already provided", "Input witnessScript key is more than one byte type", nullptr);
            s >> witness_script;
            break;
        case PSBT_IN_BIP32_DERIVATION:
            ReadPsbtKeyPaths(s, key, hd_keypaths);
            break;
        case PSBT_IN_FINAL_SCRIPTSIG:
            plain_key(key, "Duplicate Key, input final scriptSig already provided", "Final scriptSig key is more than one byte type", nullptr);
            s >> final_script_sig;
            break;
        case PSBT_IN_FINAL_SCRIPTWITNESS:
            plain_key(key, "Duplicate Key, input final scriptWitness already provided", "Final scriptWitness key is more than one byte type", nullptr);
            final_script_witness.stack.clear();
            ReadSizedPsbtValue(s, final_script_witness.stack);
            break;
        case PSBT_IN_RIPEMD160:
            ReadPsbtPreimage(s, key, ripemd160_preimages, "ripemd160");
            break;
        case PSBT_IN_HASH160:
            ReadPsbtPreimage(s, key, hash160_preimages, "hash160");
            break;
        case PSBT_IN_SHA256:
            ReadPsbtPreimage(s, key, sha256_preimages, "sha256");
            break;
        case PSBT_IN_HASH256:
            ReadPsbtPreimage(s, key, hash256_preimages, "hash256");
            break;
        case PSBT_IN_PREVIOUS_TXID:
            plain_key(key, "Duplicate Key, previous txid is already provided", "Previous txid key is more than one byte type",
                      "Previous txid is only allowed in PSBTv2");
            ReadSizedPsbtValue(s, prev_txid);
            break;
        case PSBT_IN_OUTPUT_INDEX: {
            plain_key(key, "Duplicate Key, previous output's index is already provided", "Previous output's index is more than one byte type",
                      "Previous output's index is only allowed in PSBTv2");
            uint32_t v = 0;
            ReadFixedPsbtValue(s, v);
            // In quillon mode the top two bits of a spent index are the
            // issuance and peg-in flags: no spendable output has such an
            // index, and no transaction could carry it.
            if (g_con_quillonmode && v != COutPoint::NULL_INDEX && (v & ~COutPoint::OUTPOINT_INDEX_MASK) != 0) {
                ThrowIoFailure("Previous output's index is out of range");
            }
            prev_out = v;
            break;
        }
        case PSBT_IN_SEQUENCE:
            plain_key(key, "Duplicate Key, sequence is already provided", "Sequence key is more than one byte type", "Sequence is only allowed in PSBTv2");
            sequence = ReadFixedPsbtValue<uint32_t>(s);
            break;
        case PSBT_IN_REQUIRED_TIME_LOCKTIME:
            plain_key(key, "Duplicate Key, required time based locktime is already provided", "Required time based locktime is more than one byte type",
                      "Required time based locktime is only allowed in PSBTv2");
            time_locktime = ReadFixedPsbtValue<uint32_t>(s);
            break;
        case PSBT_IN_REQUIRED_HEIGHT_LOCKTIME:
            plain_key(key, "Duplicate Key, required height based locktime is already provided",
                      "Required height based locktime is more than one byte type", "Required height based locktime is only allowed in PSBTv2");
            height_locktime = ReadFixedPsbtValue<uint32_t>(s);
            break;
        case PSBT_IN_PROPRIETARY: {
            const psbt_detail::ProprietaryKey pk = psbt_detail::ParseProprietaryKey(skey);
            if (pk.identifier != PSET_IDENTIFIER || pk.subtype > PSET_IN_BLINDED_ISSUANCE) {
                psbt_detail::ReadForeignProprietary(s, key, pk, m_proprietary);
                break;
            }
            auto pset_key = [&](bool duplicate, const char* dup, const char* size) { psbt_detail::CheckPsetKey(pk, duplicate, dup, size); };
            auto seen = [&]() { return seen_keys.SeenPset(pk.subtype); };
            switch (pk.subtype) {
            case PSET_IN_ISSUANCE_VALUE:
                pset_key(m_issuance_value.has_value(), "Duplicate Key, input issuance value already provided", "Input issuance value is more than one byte type");
                m_issuance_value = ReadFixedPsbtValue<CAmount>(s);
                break;
            case PSET_IN_ISSUANCE_VALUE_COMMITMENT:
                pset_key(!m_issuance_value_commitment.IsNull(), "Duplicate Key, input issuance value commitment already provided",
                         "Input issuance value commitment key is more than one byte type");
                ReadSizedPsbtValue(s, m_issuance_value_commitment);
                break;
            case PSET_IN_ISSUANCE_VALUE_RANGEPROOF:
                pset_key(!m_issuance_value_rangeproof.empty(), "Duplicate Key, input issuance value rangeproof already provided",
                         "Input issuance value rangeproof key is more than one byte type");
                s >> m_issuance_value_rangeproof;
                break;
            case PSET_IN_ISSUANCE_KEYS_RANGEPROOF:
                pset_key(!m_issuance_inflation_keys_rangeproof.empty(), "Duplicate Key, input issuance inflation keys rangeproof already provided",
                         "Input issuance inflation keys rangeproof key is more than one byte type");
                s >> m_issuance_inflation_keys_rangeproof;
                break;
            case PSET_IN_PEG_IN_TX:
                pset_key(!std::holds_alternative<std::monostate>(m_peg_in_tx), "Duplicate Key, peg-in tx already provided",
                         "Peg-in tx key is more than one byte type");
                if (g_con_parent_chain_pow) {
                    Sidechain::Rudezu::SharedTransaction tx;
                    ReadSizedPsbtValue(s, tx);
                    if (tx) m_peg_in_tx = tx;
                } else {
                    SharedTransaction tx;
                    ReadSizedPsbtValue(s, tx);
                    if (tx) m_peg_in_tx = tx;
                }
                break;
            case PSET_IN_PEG_IN_TXOUT_PROOF:
                pset_key(!std::holds_alternative<std::monostate>(m_peg_in_txout_proof), "Duplicate Key, peg-in txout proof already provided",
                         "Peg-in txout proof key is more than one byte type");
                if (g_con_parent_chain_pow) {
                    ParentMerkleBlock proof;
                    proof.txn.fBad = true;
                    ReadSizedPsbtValue(s, proof);
                    m_peg_in_txout_proof = std::move(proof);
                } else {
                    MerkleBlock proof;
                    proof.txn.fBad = true;
                    ReadSizedPsbtValue(s, proof);
                    m_peg_in_txout_proof = std::move(proof);
                }
                break;
            case PSET_IN_PEG_IN_GENESIS_HASH:
                pset_key(!m_peg_in_genesis_hash.IsNull(), "Duplicate Key, peg-in genesis hash already provided", "Peg-in genesis hash is more than one byte type");
                ReadSizedPsbtValue(s, m_peg_in_genesis_hash);
                break;
            case PSET_IN_PEG_IN_CLAIM_SCRIPT:
                pset_key(!m_peg_in_claim_script.empty(), "Duplicate Key, peg-in claim script already provided", "Peg-in claim script key is more than one byte type");
                s >> m_peg_in_claim_script;
                break;
            case PSET_IN_PEG_IN_VALUE:
                pset_key(m_peg_in_value.has_value(), "Duplicate Key, peg-in value already provided", "Peg-in value key is more than one byte type");
                m_peg_in_value = ReadFixedPsbtValue<CAmount>(s);
                break;
            case PSET_IN_PEG_IN_WITNESS:
                pset_key(!m_peg_in_witness.IsNull(), "Duplicate Key, input peg-in witness already provided", "Input peg-in witness key is more than one byte type");
                m_peg_in_witness.stack.clear();
                ReadSizedPsbtValue(s, m_peg_in_witness.stack);
                break;
            case PSET_IN_ISSUANCE_INFLATION_KEYS:
                pset_key(m_issuance_inflation_keys.has_value(), "Duplicate Key, input issuance inflation keys already provided",
                         "Input issuance inflation keys is more than one byte type");
                m_issuance_inflation_keys = ReadFixedPsbtValue<CAmount>(s);
                break;
            case PSET_IN_ISSUANCE_INFLATION_KEYS_COMMITMENT:
                pset_key(!m_issuance_inflation_keys_commitment.IsNull(), "Duplicate Key, input issuance inflation keys commitment already provided",
                         "Input issuance inflation keys commitment key is more than one byte type");
                ReadSizedPsbtValue(s, m_issuance_inflation_keys_commitment);
                break;
            case PSET_IN_ISSUANCE_BLINDING_NONCE:
                pset_key(!m_issuance_blinding_nonce.IsNull(), "Duplicate Key, input issuance blinding nonce already provided",
                         "Input issuance blinding nonce is more than one byte type");
                ReadSizedPsbtValue(s, m_issuance_blinding_nonce);
                break;
            case PSET_IN_ISSUANCE_ASSET_ENTROPY:
                pset_key(!m_issuance_asset_entropy.IsNull(), "Duplicate Key, input issuance asset entropy already provided",
                         "Input issuance asset entropy is more than one byte type");
                ReadSizedPsbtValue(s, m_issuance_asset_entropy);
                break;
            case PSET_IN_UTXO_RANGEPROOF:
                pset_key(!m_utxo_rangeproof.empty(), "Duplicate Key, input utxo rangeproof already provided", "Input UTXO rangeproof key is more than one byte type");
                s >> m_utxo_rangeproof;
                break;
            case PSET_IN_ISSUANCE_BLIND_VALUE_PROOF:
                pset_key(!m_blind_issuance_value_proof.empty(), "Duplicate Key, input blind issuance value proof already provided",
                         "Input blind issuance value key is more than one byte type");
                s >> m_blind_issuance_value_proof;
                break;
            case PSET_IN_ISSUANCE_BLIND_INFLATION_KEYS_PROOF:
                pset_key(!m_blind_issuance_inflation_keys_proof.empty(), "Duplicate Key, input blind issuance inflation keys value proof already provided",
                         "Input blind issuance inflation keys value proof key is more than one byte type");
                s >> m_blind_issuance_inflation_keys_proof;
                break;
            case PSET_IN_EXPLICIT_VALUE:
                pset_key(seen(), "Duplicate Key, explicit value is already provided", "Input explicit value is more than one byte type");
                m_explicit_value = ReadFixedPsbtValue<CAmount>(s);
                break;
            case PSET_IN_VALUE_PROOF:
                pset_key(seen(), "Duplicate Key, explicit value proof is already provided", "Input explicit value proof is more than one byte type");
                s >> m_value_proof;
                break;
            case PSET_IN_EXPLICIT_ASSET:
                pset_key(seen(), "Duplicate Key, explicit asset is already provided", "Input explicit asset is more than one byte type");
                ReadSizedPsbtValue(s, m_explicit_asset);
                break;
            case PSET_IN_ASSET_PROOF:
                pset_key(seen(), "Duplicate Key, explicit asset proof is already provided", "Input explicit asset proof is more than one byte type");
                s >> m_asset_proof;
                break;
            case PSET_IN_BLINDED_ISSUANCE:
                pset_key(seen(), "Duplicate Key, issuance needs blinded flag is already provided", "Input issuance needs blinded flag is more than one byte type");
                m_blinded_issuance = ReadFixedPsbtValue<bool>(s);
                break;
            }
            break;
        }
        default:
            psbt_detail::ReadUnknown(s, key, unknown);
            break;
        }
    });
    if (m_psbt_version == 2) {
        if (prev_txid.IsNull()) ThrowIoFailure("Previous TXID is required in PSBTv2");
        if (!prev_out) ThrowIoFailure("Previous output's index is required in PSBTv2");
        if (!m_issuance_value_commitment.IsNull() && m_issuance_value_rangeproof.empty()) {
            ThrowIoFailure("Issuance value commitment provided without value rangeproof");
        }
        if (!m_issuance_inflation_keys_commitment.IsNull() && m_issuance_inflation_keys_rangeproof.empty()) {
            ThrowIoFailure("Issuance inflation keys commitment provided without inflation keys rangeproof");
        }
        if (m_explicit_value.has_value() != !m_value_proof.empty()) ThrowIoFailure("Input explicit value and value proof must be provided together");
        if (m_explicit_asset.IsNull() == !m_asset_proof.empty()) ThrowIoFailure("Input explicit asset and asset proof must be provided together");
    }
}

// ---- output map: reading and writing ----

template <typename Stream>
void PSBTOutput::Serialize(Stream& s) const
{
    if (!redeem_script.empty()) WritePsbtEntry(s, PSBT_OUT_REDEEM_SCRIPT, redeem_script);
    if (!witness_script.empty()) WritePsbtEntry(s, PSBT_OUT_WITNESS_SCRIPT, witness_script);
    WritePsbtKeyPaths(s, hd_keypaths, PSBT_OUT_BIP32_DERIVATION);
    // Amount and script are version-2 fields: a version-0 map takes them
    // from the unsigned transaction, and one that carries them is invalid
    // to other readers, so they are written only above version 1 (a
    // version-0 map that holds them is read, and written back without).
    if (m_psbt_version > 1) {
        if (amount) WritePsbtSizedEntry(s, PSBT_OUT_AMOUNT, *amount);
        if (script) WritePsbtEntry(s, PSBT_OUT_SCRIPT, *script);
    }
    if (!m_value_commitment.IsNull()) WritePsetSizedEntry(s, PSET_OUT_VALUE_COMMITMENT, m_value_commitment);
    if (!m_asset.IsNull()) WritePsetSizedEntry(s, PSET_OUT_ASSET, m_asset);
    // A plain-mode record starts with the explicit all-zero asset; a
    // version-0 map leaves that default out unless it was read, so a plain
    // BIP-174 output map read and written again gains no confidential key
    // and one that held the key keeps it.
    const bool default_asset_commitment = !g_con_quillonmode && m_asset_commitment == CBlindableAsset(CAsset());
    if (!m_asset_commitment.IsNull() && !(m_psbt_version == 0 && default_asset_commitment && !m_asset_commitment_read)) {
        WritePsetSizedEntry(s, PSET_OUT_ASSET_COMMITMENT, m_asset_commitment);
    }
    if (!m_value_rangeproof.empty()) WritePsetEntry(s, PSET_OUT_VALUE_RANGEPROOF, m_value_rangeproof);
    if (!m_asset_surjection_proof.empty()) WritePsetEntry(s, PSET_OUT_ASSET_SURJECTION_PROOF, m_asset_surjection_proof);
    if (m_blinding_pubkey.IsValid()) WritePsetEntry(s, PSET_OUT_BLINDING_PUBKEY, m_blinding_pubkey);
    if (m_ecdh_pubkey.IsValid()) WritePsetEntry(s, PSET_OUT_ECDH_PUBKEY, m_ecdh_pubkey);
    if (m_blinder_index) WritePsetSizedEntry(s, PSET_OUT_BLINDER_INDEX, *m_blinder_index);
    if (!m_blind_value_proof.empty()) WritePsetEntry(s, PSET_OUT_BLIND_VALUE_PROOF, m_blind_value_proof);
    if (!m_blind_asset_proof.empty()) WritePsetEntry(s, PSET_OUT_BLIND_ASSET_PROOF, m_blind_asset_proof);
    WritePsbtExtras(s, m_proprietary, unknown);
    ser_writedata8(s, 0x00);
}

template <typename Stream>
void PSBTOutput::Unserialize(Stream& s)
{
    psbt_detail::MapKeys seen_keys;
    auto plain_key = [&](const std::vector<unsigned char>& key, const char* dup, const char* size) { seen_keys.Plain(key, dup, size); };
    // The asset commitment key is a duplicate when it was read in this map:
    // its field is not empty in a fresh plain-mode record.
    m_asset_commitment_read = false;
    psbt_detail::ReadMapEntries(s, "Separator is missing at the end of an output map", [&](const std::vector<unsigned char>& key, SpanReader& skey, uint64_t type) {
        switch (type) {
        case PSBT_OUT_REDEEM_SCRIPT:
            plain_key(key, "Duplicate Key, output redeemScript already provided", "Output redeemScript key is more than one byte type");
            s >> redeem_script;
            break;
        case PSBT_OUT_WITNESS_SCRIPT:
            plain_key(key, "Duplicate Key, output witnessScript already provided", "Output witnessScript key is more than one byte type");
            s >> witness_script;
            break;
        case PSBT_OUT_BIP32_DERIVATION:
            ReadPsbtKeyPaths(s, key, hd_keypaths);
            break;
        case PSBT_OUT_AMOUNT:
            plain_key(key, "Duplicate Key, output amount is already provided", "Output amount key is more than one byte type");
            amount = ReadFixedPsbtValue<CAmount>(s);
            break;
        case PSBT_OUT_SCRIPT: {
            plain_key(key, "Duplicate Key, output script is already provided", "Output script key is more than one byte type");
            CScript v;
            s >> v;
            script = std::move(v);
            break;
        }
        case PSBT_OUT_PROPRIETARY: {
            const psbt_detail::ProprietaryKey pk = psbt_detail::ParseProprietaryKey(skey);
            if (pk.identifier != PSET_IDENTIFIER || pk.subtype == 0 || pk.subtype > PSET_OUT_BLIND_ASSET_PROOF) {
                psbt_detail::ReadForeignProprietary(s, key, pk, m_proprietary);
                break;
            }
            auto pset_key = [&](bool duplicate, const char* dup, const char* size) { psbt_detail::CheckPsetKey(pk, duplicate, dup, size); };
            switch (pk.subtype) {
            case PSET_OUT_VALUE_COMMITMENT:
                pset_key(!m_value_commitment.IsNull(), "Duplicate Key, output value commitment already provided", "Output value cmmitment key is more than one byte type");
                ReadSizedPsbtValue(s, m_value_commitment);
                break;
            case PSET_OUT_ASSET:
                pset_key(!m_asset.IsNull(), "Duplicate Key, output asset already provided", "Output asset key is more than one byte type");
                ReadSizedPsbtValue(s, m_asset);
                break;
            case PSET_OUT_ASSET_COMMITMENT:
                pset_key(m_asset_commitment_read, "Duplicate Key, output asset commitment already provided", "Output asset commitment key is more than one byte type");
                ReadSizedPsbtValue(s, m_asset_commitment);
                m_asset_commitment_read = true;
                break;
            case PSET_OUT_VALUE_RANGEPROOF:
                pset_key(!m_value_rangeproof.empty(), "Duplicate Key, output value rangeproof already provided", "Output value rangeproof key is more than one byte type");
                s >> m_value_rangeproof;
                break;
            case PSET_OUT_ASSET_SURJECTION_PROOF:
                pset_key(!m_asset_surjection_proof.empty(), "Duplicate Key, output asset surjection proof already provided",
                         "Output asset surjection proof key is more than one byte type");
                s >> m_asset_surjection_proof;
                break;
            case PSET_OUT_BLINDING_PUBKEY:
                pset_key(m_blinding_pubkey.IsValid(), "Duplicate Key, output blinding pubkey already provided", "Output blinding pubkey key is more than one byte type");
                s >> m_blinding_pubkey;
                break;
            case PSET_OUT_ECDH_PUBKEY:
                pset_key(m_ecdh_pubkey.IsValid(), "Duplicate Key, output ecdh pubkey already provided", "Output ecdh pubkey key is more than one byte type");
                s >> m_ecdh_pubkey;
                break;
            case PSET_OUT_BLINDER_INDEX:
                pset_key(m_blinder_index.has_value(), "Duplicate Key, output blinder_index already provided", "Output blinder_index key is more than one byte type");
                m_blinder_index = ReadFixedPsbtValue<uint32_t>(s);
                break;
            case PSET_OUT_BLIND_VALUE_PROOF:
                pset_key(!m_blind_value_proof.empty(), "Duplicate Key, output blind value proof already provided", "Output blind value proof key is more than one byte type");
                s >> m_blind_value_proof;
                break;
            case PSET_OUT_BLIND_ASSET_PROOF:
                pset_key(!m_blind_asset_proof.empty(), "Duplicate Key, output blind asset proof already provided", "Output blind asset proof key is more than one byte type");
                s >> m_blind_asset_proof;
                break;
            }
            break;
        }
        default:
            psbt_detail::ReadUnknown(s, key, unknown);
            break;
        }
    });
    if (m_psbt_version == 2) {
        if (!amount && m_value_commitment.IsNull()) ThrowIoFailure("Output amount is required in PSBTv2");
        if (!script) ThrowIoFailure("Output script is required in PSBTv2");
        if (m_asset.IsNull() && m_asset_commitment.IsNull()) ThrowIoFailure("Output asset is required in PSET");
        if (IsBlinded()) {
            if (!m_blinder_index) ThrowIoFailure("Output is blinded but does not have a blinder index");
            if (IsPartiallyBlinded() && !IsFullyBlinded()) {
                ThrowIoFailure("Blinded output contains some blinding data but not all, this is an invalid state");
            }
        }
    }
}

// ---- the container ----

static constexpr uint8_t PSBT_GLOBAL_UNSIGNED_TX = 0x00;
static constexpr uint8_t PSBT_GLOBAL_XPUB = 0x01;
static constexpr uint8_t PSBT_GLOBAL_TX_VERSION = 0x02;
static constexpr uint8_t PSBT_GLOBAL_FALLBACK_LOCKTIME = 0x03;
static constexpr uint8_t PSBT_GLOBAL_INPUT_COUNT = 0x04;
static constexpr uint8_t PSBT_GLOBAL_OUTPUT_COUNT = 0x05;
static constexpr uint8_t PSBT_GLOBAL_TX_MODIFIABLE = 0x06;
static constexpr uint8_t PSBT_GLOBAL_VERSION = 0xFB;
static constexpr uint8_t PSBT_GLOBAL_PROPRIETARY = 0xFC;
static constexpr uint8_t PSET_GLOBAL_SCALAR = 0x00;

/** "pset" then 0xff. */
static constexpr std::array<unsigned char, 5> PSBT_MAGIC_BYTES{'p', 's', 'e', 't', 0xff};

/** Version-2 modifiable flags. */
static constexpr uint8_t PSBT_TX_INPUTS_MODIFIABLE = 0x01;
static constexpr uint8_t PSBT_TX_OUTPUTS_MODIFIABLE = 0x02;

/** Orders global extended keys' origins: fingerprint bytes, then fewer
 *  steps first, then step by step. */
struct KeyOriginOrder {
    bool operator()(const KeyOrigin& a, const KeyOrigin& b) const
    {
        if (a.fingerprint != b.fingerprint) return a.fingerprint < b.fingerprint;
        if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
        return a.path < b.path;
    }
};

enum class PSBTRole { CREATOR, UPDATER, BLINDER, SIGNER, FINALIZER, EXTRACTOR };

/** "creator" ... "extractor". */
std::string PSBTRoleName(PSBTRole role);

/** A transaction under construction. Version 0 carries the unsigned
 *  transaction whole; version 2 carries the transaction version, fallback
 *  lock time and per-record outpoints, sequences, amounts and scripts. The
 *  records' fields are filled in either layout (a version-0 container
 *  imports them from its transaction). While the chain runs confidential,
 *  containers read from bytes are version 2. */
struct PartiallySignedTx {
    std::optional<CMutableTransaction> unsigned_tx;
    std::map<KeyOrigin, std::set<CExtendedPubKey>, KeyOriginOrder> xpubs;
    std::optional<int32_t> tx_version;
    std::optional<uint32_t> fallback_locktime;
    std::optional<uint8_t> tx_modifiable;
    std::vector<PSBTInput> inputs;
    std::vector<PSBTOutput> outputs;
    std::map<std::vector<unsigned char>, std::vector<unsigned char>> unknown;
    std::optional<uint32_t> psbt_version;
    std::set<PSBTProprietary> proprietary;
    std::set<uint256> scalar_offsets;

    /** Nothing set, no version: what the reader fills. */
    PartiallySignedTx() = default;
    /** Empty container of the version; above 1 the transaction version is 2. */
    explicit PartiallySignedTx(uint32_t version);
    /** Built around tx: one record per input and output, of the version,
     *  filled from tx; version 0 keeps a copy of tx as it is. */
    PartiallySignedTx(const CMutableTransaction& tx, uint32_t version);

    uint32_t GetVersion() const { return psbt_version.value_or(0); }
    /** No transaction, records or unknown entries. */
    bool IsNull() const { return !unsigned_tx && inputs.empty() && outputs.empty() && unknown.empty(); }
    /** The described lock time; none when the inputs require both a
     *  height-based and a time-based lock in different inputs. */
    std::optional<uint32_t> ComputeLockTime() const;
    /** Copies tx's version, lock time and per-input and per-output fields
     *  into the records by position. More inputs or outputs than records
     *  throw std::out_of_range; an undecodable peg-in witness throws
     *  std::ios_base::failure (earlier records stay filled). */
    void ImportUnsignedTx(const CMutableTransaction& tx);
    void RefreshFromUnsignedTx()
    {
        if (unsigned_tx) ImportUnsignedTx(*unsigned_tx);
    }
    size_t CountInputsWithoutFinalScripts() const;
    bool HasBlindedOutputs() const;
    /** Every output with a blinding key carries all its blinding data. */
    bool HasAllBlindingData() const;

    /** Appends an input record under the version's rules; false, nothing
     *  changed, when refused. Version 0 clears the record's signatures and
     *  final scripts on success. */
    [[nodiscard]] bool AppendInput(PSBTInput& input);
    /** Appends an output record (amount and script required). */
    [[nodiscard]] bool AppendOutput(const PSBTOutput& output);

    /** The described transaction without signatures: version 0's own
     *  transaction, or one assembled from the records, clear values and
     *  assets taken over commitments when prefer_explicit is set and a blind
     *  proof backs them. One empty witness record per input and output. None
     *  when no transaction is defined (conflicting lock-time requirements, an
     *  input record without its output index, or, without quillon mode, an
     *  output whose value is a commitment, which the plain format cannot
     *  hold). */
    std::optional<CMutableTransaction> BuildUnsignedTransaction(bool prefer_explicit) const;
    /** The identity of the described transaction, independent of
     *  signatures and, in version 2, of sequences; none when no transaction
     *  is defined. */
    std::optional<uint256> ComputeUniqueId() const;
    /** Adds the other container's data; false when it describes another
     *  transaction (nothing changed) or its outputs conflict (inputs and the
     *  outputs before the conflict stay merged). */
    [[nodiscard]] bool Merge(const PartiallySignedTx& psbt);
    /** Finalizes every input; when all complete, result := the finished
     *  transaction with its final scripts, peg-in data and proofs. False
     *  leaves result untouched. */
    [[nodiscard]] bool ExtractFinalTx(CMutableTransaction& result);

    template <typename Stream> void Serialize(Stream& s) const;
    /** Replaces the content with what is read; on failure throws
     *  std::ios_base::failure and the container is to be discarded. */
    template <typename Stream> void Unserialize(Stream& s);
};

template <typename Stream>
void PartiallySignedTx::Serialize(Stream& s) const
{
    s.write(std::as_bytes(std::span{PSBT_MAGIC_BYTES}));
    const uint32_t version = GetVersion();
    if (version == 0) {
        // Version 0 carries its transaction: the stored one, else the one
        // the records describe, commitments kept where present, so that the
        // reader, which requires the entry, takes the bytes back. Nothing is
        // written only when the records define no transaction.
        std::optional<CMutableTransaction> built;
        if (!unsigned_tx) built = BuildUnsignedTransaction(false);
        const CMutableTransaction* tx = unsigned_tx ? &*unsigned_tx : built ? &*built : nullptr;
        if (tx) {
            WritePsbtKey(s, PSBT_GLOBAL_UNSIGNED_TX);
            VersionOverrideStream<Stream> os(&s, s.GetType(), s.GetVersion() | VERSION_NO_WITNESS);
            WriteSizedPsbtValue(os, *tx);
        }
    }
    for (const auto& [origin, keys] : xpubs) {
        for (const CExtendedPubKey& xpub : keys) {
            unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE];
            xpub.EncodeWithVersion(code);
            WritePsbtKey(s, PSBT_GLOBAL_XPUB, std::span<const unsigned char>(code, sizeof(code)));
            WriteKeyOriginValue(s, origin);
        }
    }
    if (version > 1) {
        WritePsbtKey(s, PSBT_GLOBAL_TX_VERSION);
        WriteSizedPsbtValue(s, uint32_t(tx_version.value_or(2)));
        if (fallback_locktime) WritePsbtSizedEntry(s, PSBT_GLOBAL_FALLBACK_LOCKTIME, *fallback_locktime);
        WritePsbtKey(s, PSBT_GLOBAL_INPUT_COUNT);
        WriteCompactSize(s, CompactSizeLength(inputs.size()));
        WriteCompactSize(s, inputs.size());
        WritePsbtKey(s, PSBT_GLOBAL_OUTPUT_COUNT);
        WriteCompactSize(s, CompactSizeLength(outputs.size()));
        WriteCompactSize(s, outputs.size());
        if (tx_modifiable) WritePsbtSizedEntry(s, PSBT_GLOBAL_TX_MODIFIABLE, *tx_modifiable);
        for (const uint256& offset : scalar_offsets) {
            WriteCompactSize(s, 1 + 1 + PSET_IDENTIFIER.size() + 1 + offset.size());
            ser_writedata8(s, PSBT_GLOBAL_PROPRIETARY);
            s << PSET_IDENTIFIER;
            WriteCompactSize(s, PSET_GLOBAL_SCALAR);
            s.write(std::as_bytes(std::span{offset.begin(), offset.size()}));
            ser_writedata8(s, 0x00);
        }
    }
    if (version != 0) WritePsbtSizedEntry(s, PSBT_GLOBAL_VERSION, version);
    WritePsbtExtras(s, proprietary, unknown);
    ser_writedata8(s, 0x00);
    for (const PSBTInput& input : inputs) s << input;
    for (const PSBTOutput& output : outputs) s << output;
}

template <typename Stream>
void PartiallySignedTx::Unserialize(Stream& s)
{
    *this = PartiallySignedTx{};
    std::array<unsigned char, 5> magic;
    s.read(std::as_writable_bytes(std::span{magic}));
    if (magic != PSBT_MAGIC_BYTES) ThrowIoFailure("Invalid PSBT magic bytes");

    psbt_detail::MapKeys seen_keys;
    // Keys without key data: a repeat of the whole key first, then its length.
    auto plain_key = [&](const std::vector<unsigned char>& key, const char* dup, const char* size) { seen_keys.Plain(key, dup, size); };
    std::set<CExtendedPubKey> seen_xpubs;
    std::optional<uint64_t> input_count;
    std::optional<uint64_t> output_count;
    psbt_detail::ReadMapEntries(s, "Separator is missing at the end of the global map", [&](const std::vector<unsigned char>& key, SpanReader& skey, uint64_t type) {
        switch (type) {
        case PSBT_GLOBAL_UNSIGNED_TX: {
            if (g_con_quillonmode) ThrowIoFailure("Unsigned tx is not allowed in PSET");
            plain_key(key, "Duplicate Key, unsigned tx already provided", "Global unsigned tx key is more than one byte type");
            CMutableTransaction mtx;
            VersionOverrideStream<Stream> os(&s, s.GetType(), s.GetVersion() | VERSION_NO_WITNESS);
            ReadSizedPsbtValue(os, mtx);
            for (size_t i = 0; i < mtx.vin.size(); ++i) {
                const bool witness = i < mtx.witness.vtxinwit.size() && !mtx.witness.vtxinwit[i].scriptWitness.IsNull();
                if (!mtx.vin[i].scriptSig.empty() || witness) {
                    ThrowIoFailure("Unsigned tx does not have empty scriptSigs and scriptWitnesses.");
                }
            }
            unsigned_tx = std::move(mtx);
            break;
        }
        case PSBT_GLOBAL_XPUB: {
            if (key.size() != BIP32_EXTKEY_WITH_VERSION_SIZE + 1) {
                ThrowIoFailure("Size of key was not the expected size for the type global xpub");
            }
            CExtendedPubKey xpub;
            xpub.DecodeWithVersion(key.data() + 1);
            if (!xpub.pubkey.IsFullyValid()) ThrowIoFailure("Invalid pubkey");
            if (!seen_xpubs.insert(xpub).second) ThrowIoFailure("Duplicate key, global xpub already provided");
            xpubs[ReadKeyOriginValue(s)].insert(xpub);
            break;
        }
        case PSBT_GLOBAL_TX_VERSION: {
            plain_key(key, "Duplicate Key, global transaction version is already provided", "Global transaction version key is more than one byte type");
            uint32_t v = 0;
            ReadSizedPsbtValue(s, v);
            tx_version = int32_t(v);
            break;
        }
        case PSBT_GLOBAL_FALLBACK_LOCKTIME: {
            plain_key(key, "Duplicate Key, global fallback locktime is already provided", "Global fallback locktime key is more than one byte type");
            uint32_t v = 0;
            ReadSizedPsbtValue(s, v);
            fallback_locktime = v;
            break;
        }
        case PSBT_GLOBAL_INPUT_COUNT:
        case PSBT_GLOBAL_OUTPUT_COUNT: {
            const bool in = type == PSBT_GLOBAL_INPUT_COUNT;
            plain_key(key, in ? "Duplicate Key, global input count is already provided" : "Duplicate Key, global output count is already provided",
                      in ? "Global input count key is more than one byte type" : "Global output count key is more than one byte type");
            const uint64_t expected = ReadCompactSize(s);
            uint64_t n = 0;
            if (expected != 0) {
                const size_t before = s.size();
                n = ReadCompactSize(s);
                if (before - s.size() != expected) ThrowIoFailure("Size of value was not the stated size");
            }
            (in ? input_count : output_count) = n;
            break;
        }
        case PSBT_GLOBAL_TX_MODIFIABLE: {
            plain_key(key, "Duplicate Key, tx modifiable flags is already provided", "Global tx modifiable flags key is more than one byte type");
            uint8_t v = 0;
            ReadSizedPsbtValue(s, v);
            tx_modifiable = v;
            break;
        }
        case PSBT_GLOBAL_VERSION: {
            if (psbt_version) ThrowIoFailure("Duplicate Key, version already provided");
            if (key.size() != 1) ThrowIoFailure("Global version key is more than one byte type");
            uint32_t v = 0;
            ReadSizedPsbtValue(s, v);
            psbt_version = v;
            if (v > 2) ThrowIoFailure("Unsupported version number");
            break;
        }
        case PSBT_GLOBAL_PROPRIETARY: {
            const psbt_detail::ProprietaryKey pk = psbt_detail::ParseProprietaryKey(skey);
            if (pk.identifier != PSET_IDENTIFIER || pk.subtype != PSET_GLOBAL_SCALAR) {
                psbt_detail::ReadForeignProprietary(s, key, pk, proprietary);
                break;
            }
            uint256 offset;
            skey >> offset;
            if (scalar_offsets.count(offset)) ThrowIoFailure("Duplicate key, the same scalar offset was provided multiple times");
            if (pk.remaining_before_subtype != 1 + offset.size()) ThrowIoFailure("Global scalar offset key was not the expected length");
            const uint64_t expected = ReadCompactSize(s);
            if (expected != 0) {
                const size_t before = s.size();
                std::vector<unsigned char> value;
                s >> value;
                if (before - s.size() != expected) ThrowIoFailure("Size of value was not the stated size");
                if (!value.empty()) ThrowIoFailure("Global scalar value was not empty");
            }
            scalar_offsets.insert(offset);
            break;
        }
        default:
            psbt_detail::ReadUnknown(s, key, unknown);
            break;
        }
    });

    const uint32_t version = GetVersion();
    uint64_t n_inputs = 0;
    uint64_t n_outputs = 0;
    if (version != 0) {
        if (version == 1) ThrowIoFailure("There is no PSBT version 1");
        if (!tx_version) ThrowIoFailure("PSBT_GLOBAL_TX_VERSION is required in PSBTv2");
        if (!input_count) ThrowIoFailure("PSBT_GLOBAL_INPUT_COUNT is required in PSBTv2");
        if (!output_count) ThrowIoFailure("PSBT_GLOBAL_OUTPUT_COUNT is required in PSBTv2");
        if (unsigned_tx) ThrowIoFailure("PSBT_GLOBAL_UNSIGNED_TX is not allowed in PSBTv2");
        n_inputs = *input_count;
        n_outputs = *output_count;
    } else {
        if (!unsigned_tx) ThrowIoFailure("No unsigned transcation was provided");
        if (tx_version) ThrowIoFailure("PSBT_GLOBAL_TX_VERSION is not allowed in PSBTv0");
        if (fallback_locktime) ThrowIoFailure("PSBT_GLOBAL_FALLBACK_LOCKTIME is not allowed in PSBTv0");
        if (input_count) ThrowIoFailure("PSBT_GLOBAL_INPUT_COUNT is not allowed in PSBTv0");
        if (output_count) ThrowIoFailure("PSBT_GLOBAL_OUTPUT_COUNT is not allowed in PSBTv0");
        if (tx_modifiable) ThrowIoFailure("PSBT_GLOBAL_TX_MODIFIABLE is not allowed in PSBTv0");
        n_inputs = unsigned_tx->vin.size();
        n_outputs = unsigned_tx->vout.size();
    }

    // Every map ends with a separator byte, so these loops end with the
    // stream. Room for the records is made ahead only as far as the bytes
    // left could hold maps, and never for more than a bounded number.
    static constexpr uint64_t MAX_RECORDS_AHEAD = 1024;
    inputs.reserve(size_t(std::min<uint64_t>({n_inputs, s.size(), MAX_RECORDS_AHEAD})));
    for (uint64_t i = 0; i < n_inputs && !s.empty(); ++i) {
        // Read in place: a failure abandons the whole container anyway.
        PSBTInput& input = inputs.emplace_back(version);
        s >> input;
        if (input.non_witness_utxo) {
            const uint256& hash = input.non_witness_utxo->GetHash();
            if ((unsigned_tx && unsigned_tx->vin[i].prevout.hash != hash) || (!input.prev_txid.IsNull() && input.prev_txid != hash)) {
                ThrowIoFailure("Non-witness UTXO does not match outpoint hash");
            }
        }
    }
    if (inputs.size() != n_inputs) ThrowIoFailure("Inputs provided does not match the number of inputs in transaction.");
    outputs.reserve(size_t(std::min<uint64_t>({n_outputs, s.size(), MAX_RECORDS_AHEAD})));
    for (uint64_t i = 0; i < n_outputs && !s.empty(); ++i) {
        s >> outputs.emplace_back(version);
    }
    if (outputs.size() != n_outputs) ThrowIoFailure("Outputs provided does not match the number of outputs in transaction.");
    if (version == 0) ImportUnsignedTx(*unsigned_tx);
}

// ---- roles: signing, updating, finalizing, combining ----

enum class TransactionError;
class SigningProvider;
struct PrecomputedSighashData;

/** The transaction a signer signs: BuildUnsignedTransaction(false) with the
 *  witness parts extraction adds that the digests cover (issuance range
 *  proofs, peg-in witnesses with the peg-in flag, output proofs), so that
 *  signatures made over it hold in the extracted transaction. */
std::optional<CMutableTransaction> BuildSigningTransaction(const PartiallySignedTx& psbt);

/** Signature-hash data of the signing transaction, bound to the chain's
 *  genesis block; initialised without spent outputs unless every input's
 *  spent output is known (and empty when no transaction is defined). */
PrecomputedSighashData PrecomputePsbtSighashData(const PartiallySignedTx& psbt);

/** Signs input `index` (std::out_of_range outside the records): rebuilds
 *  its peg-in witness from the record's peg-in fields, then, unless it is
 *  final, satisfies its spent script with the provider (placeholder
 *  signatures without txdata) and takes the result back into the record;
 *  finalize false keeps partial signatures instead of final scripts. False
 *  when the spent output is unknown, a witness spend was required and not
 *  made, the peg-in witness is malformed, no transaction is defined, or
 *  signing is incomplete (out then lists what is missing). */
bool SignOnePsbtInput(const SigningProvider& provider, PartiallySignedTx& psbt, int index, const PrecomputedSighashData* txdata,
                      int hash_type, SignatureData* out, bool finalize);

/** Puts the scripts and key origins the provider knows for output `index`
 *  into its record (std::out_of_range outside the records). The provider
 *  is meant to hide private keys. */
void FillPsbtOutputFromProvider(const SigningProvider& provider, PartiallySignedTx& psbt, int index);

/** Turns every input whose data already satisfies its script into final
 *  scripts (all inputs are tried); true when every input is complete. */
bool FinalizeAllPsbtInputs(PartiallySignedTx& psbt);

/** out := the first container merged with each further one; PSBT_INCOMPATIBLE
 *  on the first refused merge (out is then to be discarded). The list must
 *  not be empty (callers refuse an empty one). */
TransactionError CombinePartiallySignedTxs(PartiallySignedTx& out, const std::vector<PartiallySignedTx>& psbts);

// ---- text and byte forms ----

/** Reads a whole container from bytes; false with the failure's text, or
 *  "extra data after PSBT" when bytes follow it. */
[[nodiscard]] bool PsbtFromBytes(PartiallySignedTx& psbt, std::span<const unsigned char> bytes, std::string& error);
/** As PsbtFromBytes on the decoded text; "invalid base64" leaves psbt untouched. */
[[nodiscard]] bool PsbtFromBase64(PartiallySignedTx& psbt, const std::string& text, std::string& error);
std::string EncodePsbtBase64(const PartiallySignedTx& psbt);

// ---- a mempool refusal as a transaction error ----

class TxValidationState;

/** The code of a refused submission (state not valid): MEMPOOL_FAILURE in
 *  the error mode, INPUTS_MISSING for missing or spent inputs, else
 *  MEMPOOL_REFUSED; error := the state's own text. */
TransactionError TransactionErrorFromValidation(const TxValidationState& state, std::string& error);

#endif // KORVANE_PSBT_H
