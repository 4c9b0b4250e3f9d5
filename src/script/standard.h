// Standard output scripts: the twelve output kinds (Solver), the destinations
// that address codecs and wallets speak in (CTxDestination) and the
// conversions between scripts and destinations; and the taproot tree builder
// (TaprootBuilder), its spend data and the inference of a tree from spend
// data.
//
// Everything here is a pure function of its arguments and of two process-wide
// chain flags fixed at chain selection (g_con_quillonmode and
// g_anyonecanspend_aremine). Nothing throws or aborts on script content or on
// spend data: unknown scripts are NONSTANDARD, unusable spend data gives no
// tree. The assertions guard caller contracts only (documented per call).
#ifndef KORVANE_SCRIPT_STANDARD_H
#define KORVANE_SCRIPT_STANDARD_H

#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

/** HASH160 (RIPEMD-160 of SHA-256) of a script's bytes. */
class CScriptID : public Blob160
{
public:
    CScriptID() : Blob160() {}
    explicit CScriptID(const CScript& in);
    explicit CScriptID(const Blob160& in) : Blob160(in) {}
};

/** The output kinds; the codes are fixed (RPC and stored data use them). */
enum class TxoutType {
    NONSTANDARD = 0,
    PUBKEY = 1,
    PUBKEYHASH = 2,
    SCRIPTHASH = 3,
    MULTISIG = 4,
    NULL_DATA = 5,
    WITNESS_V0_SCRIPTHASH = 6,
    WITNESS_V0_KEYHASH = 7,
    WITNESS_V1_TAPROOT = 8,
    WITNESS_UNKNOWN = 9,
    OP_TRUE = 10,
    FEE = 11,
};

/** No destination. */
struct CNoDestination {
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

// Every destination but the empty one and NullData carries a blinding key; the
// invalid key (a default CPubKey) means the destination is not confidential.
// The blinding key takes no part in equality or order: an address and its
// confidential form pay the same script and are one member of any destination
// set or map (address book, groupings, received-by tallies).

struct PKHash : public Blob160 {
    CPubKey blinding_pubkey;

    PKHash() = default;
    explicit PKHash(const CPubKey& pubkey, const CPubKey& blinding = CPubKey());
    explicit PKHash(const CKeyHash& hash, const CPubKey& blinding = CPubKey()) : Blob160(hash), blinding_pubkey(blinding) {}

    friend bool operator==(const PKHash& a, const PKHash& b)
    {
        return static_cast<const Blob160&>(a) == static_cast<const Blob160&>(b);
    }
    friend bool operator<(const PKHash& a, const PKHash& b)
    {
        return static_cast<const Blob160&>(a) < static_cast<const Blob160&>(b);
    }
};

struct ScriptHash : public Blob160 {
    CPubKey blinding_pubkey;

    ScriptHash() = default;
    explicit ScriptHash(const CScript& script, const CPubKey& blinding = CPubKey());
    explicit ScriptHash(const CScriptID& id, const CPubKey& blinding = CPubKey()) : Blob160(id), blinding_pubkey(blinding) {}

    friend bool operator==(const ScriptHash& a, const ScriptHash& b)
    {
        return static_cast<const Blob160&>(a) == static_cast<const Blob160&>(b);
    }
    friend bool operator<(const ScriptHash& a, const ScriptHash& b)
    {
        return static_cast<const Blob160&>(a) < static_cast<const Blob160&>(b);
    }
};

/** Single SHA-256 of the witness script. */
struct WitnessV0ScriptHash : public uint256 {
    CPubKey blinding_pubkey;

    WitnessV0ScriptHash() = default;
    explicit WitnessV0ScriptHash(const uint256& hash) : uint256(hash) {}
    explicit WitnessV0ScriptHash(const CScript& script, const CPubKey& blinding = CPubKey());

    friend bool operator==(const WitnessV0ScriptHash& a, const WitnessV0ScriptHash& b)
    {
        return static_cast<const uint256&>(a) == static_cast<const uint256&>(b);
    }
    friend bool operator<(const WitnessV0ScriptHash& a, const WitnessV0ScriptHash& b)
    {
        return static_cast<const uint256&>(a) < static_cast<const uint256&>(b);
    }
};

struct WitnessV0KeyHash : public Blob160 {
    CPubKey blinding_pubkey;

    WitnessV0KeyHash() = default;
    explicit WitnessV0KeyHash(const Blob160& hash) : Blob160(hash) {}
    /** The key hash of pkhash (its blinding key is not taken). */
    explicit WitnessV0KeyHash(const PKHash& pkhash) : Blob160(static_cast<const Blob160&>(pkhash)) {}

    friend bool operator==(const WitnessV0KeyHash& a, const WitnessV0KeyHash& b)
    {
        return static_cast<const Blob160&>(a) == static_cast<const Blob160&>(b);
    }
    friend bool operator<(const WitnessV0KeyHash& a, const WitnessV0KeyHash& b)
    {
        return static_cast<const Blob160&>(a) < static_cast<const Blob160&>(b);
    }
};

/** The x-only output key. */
struct WitnessV1Taproot : public CSchnorrPubKey {
    CPubKey blinding_pubkey;

    WitnessV1Taproot() = default;
    explicit WitnessV1Taproot(const CSchnorrPubKey& key) : CSchnorrPubKey(key) {}

    friend bool operator==(const WitnessV1Taproot& a, const WitnessV1Taproot& b)
    {
        return static_cast<const CSchnorrPubKey&>(a) == static_cast<const CSchnorrPubKey&>(b);
    }
    friend bool operator<(const WitnessV1Taproot& a, const WitnessV1Taproot& b)
    {
        return static_cast<const CSchnorrPubKey&>(a) < static_cast<const CSchnorrPubKey&>(b);
    }
};

/** Any other witness program: version, and the first `length` bytes of
 *  `program`. Builders keep length at most 40 and the version in 1 to 16. */
struct WitnessUnknown {
    unsigned int version{0};
    unsigned int length{0};
    unsigned char program[40]{};
    CPubKey blinding_pubkey;

    WitnessUnknown() = default;
    /** program must hold at most 40 bytes (asserted). */
    WitnessUnknown(unsigned int version, std::span<const unsigned char> program);

    std::span<const unsigned char> Program() const { return {program, length}; }

    friend bool operator==(const WitnessUnknown& a, const WitnessUnknown& b)
    {
        return a.version == b.version && std::ranges::equal(a.Program(), b.Program());
    }
    friend bool operator<(const WitnessUnknown& a, const WitnessUnknown& b)
    {
        if (a.version != b.version) return a.version < b.version;
        if (a.length != b.length) return a.length < b.length;
        return std::memcmp(a.program, b.program, a.length) < 0;
    }
};

/** OP_RETURN and the data it pushes. */
struct NullData {
    std::vector<std::vector<unsigned char>> null_data;

    friend bool operator==(const NullData& a, const NullData& b) { return a.null_data == b.null_data; }
    friend bool operator<(const NullData& a, const NullData& b) { return a.null_data < b.null_data; }
};

/** The alternatives' order is fixed: code elsewhere switches on the index. */
using CTxDestination =
    std::variant<CNoDestination, PKHash, ScriptHash, WitnessV0ScriptHash, WitnessV0KeyHash, WitnessV1Taproot, WitnessUnknown, NullData>;

CKeyHash ToKeyID(const PKHash& key_hash);
CKeyHash ToKeyID(const WitnessV0KeyHash& key_hash);
CScriptID ToScriptID(const ScriptHash& script_hash);

/** The kind's name ("nonstandard", "pubkey", ..., "true", "fee"). */
std::string GetTxnOutputType(TxoutType t);

/** Classifies script and fills solutions (cleared first) with its data:
 *  the key (PUBKEY), the hash (PUBKEYHASH, SCRIPTHASH), the program (v0 and
 *  taproot), [version byte, program] (WITNESS_UNKNOWN), [m, keys..., n]
 *  (MULTISIG); nothing for the other kinds. */
TxoutType Solver(const CScript& script, std::vector<std::vector<unsigned char>>& solutions);

/** True, with out replaced, for the kinds that have an address (pay-to-key
 *  answers the key's hash); out is left alone otherwise. No blinding key. */
[[nodiscard]] bool ExtractDestination(const CScript& script, CTxDestination& out);

/** Every alternative but CNoDestination (NullData is valid). */
bool IsValidDestination(const CTxDestination& dest);

/** The output script of a destination; the blinding key never enters it.
 *  A WitnessUnknown must have a version in 0 to 16 (asserted). */
CScript GetScriptForDestination(const CTxDestination& dest);

/** <key> OP_CHECKSIG. */
CScript GetScriptForRawPubKey(const CPubKey& pubkey);

/** <required> <keys...> <number of keys> OP_CHECKMULTISIG; the counts are
 *  not limited here. */
CScript GetScriptForMultisig(int required, const std::vector<CPubKey>& keys);

// ---- Taproot trees ----

/** Orders byte strings by length, then bytewise. */
struct ShortestVectorFirstComparator {
    bool operator()(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) const
    {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
};

/** What a signer needs to spend a taproot output. Absent values are all
 *  zero. scripts maps (script, leaf version) to every control block known
 *  for it. */
struct TaprootSpendData {
    CSchnorrPubKey internal_key;
    uint256 merkle_root;
    std::map<std::pair<CScript, int>, std::set<std::vector<unsigned char>, ShortestVectorFirstComparator>> scripts;

    /** Takes the other's key and root where this side has none (this side's
     *  non-zero values win) and unions the control-block sets. */
    void Merge(TaprootSpendData other);
};

/** Builds a taproot output from leaves given in depth-first, left-to-right
 *  order with their depths. A depth that cannot continue the tree makes the
 *  builder invalid (test IsValid/IsComplete, or ValidDepths first); calling
 *  Finalize or GetSpendData on an incomplete builder, a depth outside 0 to 128
 *  on a valid builder, a leaf version with bit 0 set, or an internal key that
 *  cannot be tweaked (not a valid x-only key) are caller errors and abort. */
class TaprootBuilder
{
public:
    struct LeafInfo {
        CScript script;
        int leaf_version;
        /** Hashes from the leaf towards the root. */
        std::vector<uint256> merkle_branch;
    };
    struct NodeInfo {
        uint256 hash;
        std::vector<LeafInfo> leaves;
    };

    /** Whether leaves at these depths, in this order, form a complete tree. */
    [[nodiscard]] static bool ValidDepths(const std::vector<int>& depths);

    /** Adds a leaf; untracked leaves count in the tree but get no spend data. */
    TaprootBuilder& Add(int depth, std::span<const unsigned char> script, int leaf_version, bool track = true);
    /** Adds a subtree known only by its hash. */
    TaprootBuilder& AddOmitted(int depth, const uint256& hash);
    /** Tweaks internal_key with the tree's root (or no root for no leaves). */
    TaprootBuilder& Finalize(const CSchnorrPubKey& internal_key);

    bool IsValid() const { return m_valid; }
    /** Valid, and either no leaves at all or exactly the root left. */
    bool IsComplete() const { return m_valid && (m_branch.empty() || (m_branch.size() == 1 && m_branch[0].has_value())); }

    /** The output's destination (after Finalize). */
    WitnessV1Taproot GetOutput() const { return WitnessV1Taproot(m_output_key); }
    /** The key, root and a control block for every tracked leaf (after
     *  Finalize). */
    TaprootSpendData GetSpendData() const;

private:
    bool m_valid = true;
    /** Slot d holds the unfinished subtree at depth d. */
    std::vector<std::optional<NodeInfo>> m_branch;
    CSchnorrPubKey m_internal_key;
    CSchnorrPubKey m_output_key;
    bool m_parity = false;

    static NodeInfo Combine(NodeInfo&& a, NodeInfo&& b);
    void Insert(NodeInfo&& node, int depth);
};

/** Rebuilds the leaves (depth, script, leaf version) of the tree that the
 *  spend data describes, in depth-first order, when its key and root tweak to
 *  output and its control blocks describe one complete tree. Nothing for
 *  inconsistent, incomplete or oversized data; an empty list for a key-only
 *  output. */
[[nodiscard]] std::optional<std::vector<std::tuple<int, CScript, int>>> InferTaprootTree(const TaprootSpendData& spenddata,
                                                                                         const CSchnorrPubKey& output);

#endif // KORVANE_SCRIPT_STANDARD_H
