/*
 * Translates between output scripts and typed destinations, and builds or reconstructs taproot
 * script trees. Solver recognises a script's form and extracts its data, ExtractDestination turns
 * that into a destination, and GetScriptForDestination goes the other way. Solver also reads two
 * chain-mode globals, so the same bytes can classify differently under another chain setting. On
 * the taproot side, leaves are added in depth-first order, then Finalize fixes the output key and
 * parity, and GetSpendData writes the control blocks from them. InferTaprootTree runs that
 * backwards, from control blocks to a list of leaves with their depths.
 */
#include <script/standard.h>

#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <primitives/chainmode.h>
#include <script/interpreter.h>
#include <script/taproot_hash.h>

#include <crypto/check.h>

namespace {

using Solutions = std::vector<std::vector<unsigned char>>;

// SHA-256 first, then RIPEMD-160 over its 32 bytes, giving the same 20 bytes that OP_HASH160
// computes when the script runs.
Blob160 Hash160Of(std::span<const unsigned char> bytes)
{
    unsigned char sha[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(bytes.data(), bytes.size()).Finalize(sha);
    Blob160 out;
    CRIPEMD160().Write(sha, sizeof(sha)).Finalize(out.data());
    return out;
}

std::span<const unsigned char> Bytes(const CScript& script) { return {script.data(), script.size()}; }

constexpr int MAX_MULTISIG_KEY_COUNT = 20;

/** A multisig key count: OP_1 to OP_16, or a minimal push of a minimally
 *  encoded number from 1 to 20. */
std::optional<int> MultisigKeyCount(ScriptOpcode opcode, const std::vector<unsigned char>& data)
{
    // The opcodes are consecutive, so OP_3 (0x53) minus 0x50 gives 3.
    if (opcode >= OP_1 && opcode <= OP_16) return int(opcode) - int(OP_1 - 1);
    if (opcode < 0x01 || opcode > OP_PUSHDATA4) return std::nullopt;
    // A number that has its own opcode is not minimal as a push, so 3 must be OP_3, while 17 to 20
    // come as a one-byte push.
    if (!IsMinimalPush(data, opcode)) return std::nullopt;
    // Length and encoding are tested before the conversion, so an overlong or padded number gives
    // no count.
    if (data.size() > CScriptInteger::DEFAULT_MAX_NUM_SIZE || !CScriptInteger::IsMinimallyEncoded(data)) return std::nullopt;
    const int64_t count = CScriptInteger(data, true).GetInt64();
    if (count < 1 || count > MAX_MULTISIG_KEY_COUNT) return std::nullopt;
    return int(count);
}

// Checks the length against the header byte (33 for 0x02, 65 for 0x04), not whether the point is
// on the curve. The empty test guards key[0] and also makes an opcode without data count as no
// key.
bool ValidKeySize(std::span<const unsigned char> key) { return !key.empty() && CPubKey::GetLen(key[0]) == key.size(); }

/** Pay-to-key: a push of 65 or 33 bytes, OP_CHECKSIG, the key of a size its
 *  header byte names. */
bool MatchPayToPubkey(const CScript& script, std::vector<unsigned char>& pubkey)
{
    for (const size_t len : {size_t(CPubKey::SIZE), size_t(CPubKey::COMPRESSED_SIZE)}) {
        // The two extra bytes are the push opcode and OP_CHECKSIG, so the script is 67 or 35 bytes
        // long. A push this short uses its length as the opcode.
        if (script.size() == len + 2 && script[0] == len && script.back() == OP_CHECKSIG) {
            const std::span<const unsigned char> key(script.data() + 1, len);
            if (!ValidKeySize(key)) return false;
            pubkey.assign(key.begin(), key.end());
            return true;
        }
    }
    return false;
}

bool MatchPayToPubkeyHash(const CScript& script, std::vector<unsigned char>& hash)
{
    // The 25 bytes are three leading ones, the 20-byte hash at offsets 3 to 22, and two closing
    // opcodes.
    if (script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 && script[23] == OP_EQUALVERIFY &&
        script[24] == OP_CHECKSIG) {
        hash.assign(script.begin() + 3, script.begin() + 23);
        return true;
    }
    return false;
}

// Appends to solutions only once the whole script has matched, so a failed match leaves nothing
// behind. A 2-of-3 script yields five entries: {2}, the three keys in script order, and {3}.
bool MatchMultisig(const CScript& script, Solutions& solutions)
{
    // This is a cheap early exit; the last byte could still be part of a push, which the length
    // test near the end rules out.
    if (script.empty() || script.back() != OP_CHECKMULTISIG) return false;
    auto pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    if (!script.GetOp(pc, opcode, data)) return false;
    const auto required = MultisigKeyCount(opcode, data);
    if (!required) return false;
    std::vector<std::vector<unsigned char>> keys;
    // The loop stops at the first operation that is not a key. That operation is already in opcode
    // and data, and it has to be the key count.
    bool parsed;
    while ((parsed = script.GetOp(pc, opcode, data)) && ValidKeySize(data)) keys.push_back(data);
    if (!parsed) return false;
    const auto count = MultisigKeyCount(opcode, data);
    // A count is at least 1, so a script without keys fails the comparison as well.
    if (!count || size_t(*count) != keys.size() || *count < *required) return false;
    // Exactly one byte may follow the count. It is the last byte tested above, which proves that
    // OP_CHECKMULTISIG stands there as an opcode.
    if (script.end() - pc != 1) return false;
    solutions.push_back({static_cast<unsigned char>(*required)});
    for (auto& key : keys) solutions.push_back(std::move(key));
    solutions.push_back({static_cast<unsigned char>(*count)});
    return true;
}

} // namespace

CScriptID::CScriptID(const CScript& in) : Blob160(Hash160Of(Bytes(in))) {}

// The blinding key rides along beside the hash and does not enter it. Scripts do not carry it
// either, so a trip through GetScriptForDestination and ExtractDestination loses it.
PKHash::PKHash(const CPubKey& pubkey, const CPubKey& blinding) : Blob160(pubkey.GetID()), blinding_pubkey(blinding) {}

ScriptHash::ScriptHash(const CScript& script, const CPubKey& blinding) : Blob160(Hash160Of(Bytes(script))), blinding_pubkey(blinding) {}

// Witness script hashes are a single SHA-256, written straight into this object's 32 bytes, unlike
// the 20-byte hash used for ScriptHash.
WitnessV0ScriptHash::WitnessV0ScriptHash(const CScript& script, const CPubKey& blinding) : blinding_pubkey(blinding)
{
    CSHA256().Write(script.data(), script.size()).Finalize(begin());
}

WitnessUnknown::WitnessUnknown(unsigned int version_in, std::span<const unsigned char> program_in)
    : version(version_in), length(static_cast<unsigned int>(program_in.size()))
{
    // The array has a fixed size, so the bound is asserted before the copy; length tells readers
    // how many of its bytes count.
    KORVANE_CRYPTO_ASSERT(program_in.size() <= sizeof(program) && "program_in.size() <= sizeof(program)");
    std::copy(program_in.begin(), program_in.end(), program);
}

// The casts keep just the 20 hash bytes, so destinations that differ in their blinding key map to
// the same id.
CKeyHash ToKeyID(const PKHash& key_hash) { return CKeyHash(static_cast<const Blob160&>(key_hash)); }
CKeyHash ToKeyID(const WitnessV0KeyHash& key_hash) { return CKeyHash(static_cast<const Blob160&>(key_hash)); }
CScriptID ToScriptID(const ScriptHash& script_hash) { return CScriptID(static_cast<const Blob160&>(script_hash)); }

std::string GetTxnOutputType(TxoutType t)
{
    switch (t) {
    case TxoutType::NONSTANDARD: return "nonstandard";
    case TxoutType::PUBKEY: return "pubkey";
    case TxoutType::PUBKEYHASH: return "pubkeyhash";
    case TxoutType::SCRIPTHASH: return "scripthash";
    case TxoutType::MULTISIG: return "multisig";
    case TxoutType::NULL_DATA: return "nulldata";
    case TxoutType::WITNESS_V0_SCRIPTHASH: return "witness_v0_scripthash";
    case TxoutType::WITNESS_V0_KEYHASH: return "witness_v0_keyhash";
    case TxoutType::WITNESS_V1_TAPROOT: return "witness_v1_taproot";
    case TxoutType::WITNESS_UNKNOWN: return "witness_unknown";
    case TxoutType::OP_TRUE: return "true";
    case TxoutType::FEE: return "fee";
    }
    // Each case returns, so this is reached only by a value that has no case above.
    KORVANE_CRYPTO_ASSERT(false);
    return "";
}

// What solutions holds depends on the returned type: one hash or key for the single-key and hash
// forms, version and program for an unknown witness, counts around keys for multisig, and nothing
// for the other types.
TxoutType Solver(const CScript& script, Solutions& solutions)
{
    solutions.clear();

    // Chain-specific kinds come first: they are exact one-byte and empty
    // scripts that no other rule would accept.
    if (g_anyonecanspend_aremine && script.size() == 1 && script[0] == OP_TRUE) return TxoutType::OP_TRUE;
    // With the mode off, an empty script matches none of the later rules and ends as NONSTANDARD.
    if (g_con_quillonmode && script.empty()) return TxoutType::FEE;

    if (script.IsPayToScriptHash()) {
        // Skips OP_HASH160 and the push opcode; the 20 hash bytes are at offsets 2 to 21, before
        // OP_EQUAL.
        solutions.emplace_back(script.begin() + 2, script.begin() + 22);
        return TxoutType::SCRIPTHASH;
    }

    int version;
    std::vector<unsigned char> program;
    if (script.IsWitnessProgram(version, program)) {
        if (version == 0 && program.size() == 20) {
            solutions.push_back(std::move(program));
            return TxoutType::WITNESS_V0_KEYHASH;
        }
        if (version == 0 && program.size() == 32) {
            solutions.push_back(std::move(program));
            return TxoutType::WITNESS_V0_SCRIPTHASH;
        }
        // Version 0 is defined for 20 and 32 bytes only, so other lengths are not kept as a future
        // form. Nothing has been added to solutions yet.
        if (version == 0) return TxoutType::NONSTANDARD;
        if (version == 1 && program.size() == 32) {
            solutions.push_back(std::move(program));
            return TxoutType::WITNESS_V1_TAPROOT;
        }
        // Versions 2 to 16, and version 1 with a length other than 32, keep their version so that
        // the script can be rebuilt. A 20-byte version 1 program gives {1} and the program.
        solutions.push_back({static_cast<unsigned char>(version)});
        solutions.push_back(std::move(program));
        return TxoutType::WITNESS_UNKNOWN;
    }

    // A lone OP_RETURN also counts, because the empty rest is push-only.
    if (!script.empty() && script[0] == OP_RETURN && script.IsPushOnly(script.begin() + 1)) return TxoutType::NULL_DATA;

    std::vector<unsigned char> data;
    if (MatchPayToPubkey(script, data)) {
        solutions.push_back(std::move(data));
        return TxoutType::PUBKEY;
    }
    if (MatchPayToPubkeyHash(script, data)) {
        solutions.push_back(std::move(data));
        return TxoutType::PUBKEYHASH;
    }
    if (MatchMultisig(script, solutions)) return TxoutType::MULTISIG;

    solutions.clear();
    return TxoutType::NONSTANDARD;
}

// Leaves out unchanged when it returns false. Several scripts can share one destination, so the
// result does not always lead back to the same script.
bool ExtractDestination(const CScript& script, CTxDestination& out)
{
    Solutions solutions;
    const TxoutType kind = Solver(script, solutions);
    switch (kind) {
    case TxoutType::PUBKEY: {
        if (!ValidKeySize(solutions[0])) return false;
        // A pay-to-key script is reported as its key's hash, so GetScriptForDestination on the
        // result gives the pay-to-key-hash script instead.
        out = PKHash(CPubKey(std::span<const unsigned char>(solutions[0])));
        return true;
    }
    case TxoutType::PUBKEYHASH:
        out = PKHash(CKeyHash(Blob160(solutions[0])));
        return true;
    case TxoutType::SCRIPTHASH:
        out = ScriptHash(CScriptID(Blob160(solutions[0])));
        return true;
    case TxoutType::WITNESS_V0_SCRIPTHASH:
        out = WitnessV0ScriptHash(uint256(solutions[0]));
        return true;
    case TxoutType::WITNESS_V0_KEYHASH:
        out = WitnessV0KeyHash(Blob160(solutions[0]));
        return true;
    case TxoutType::WITNESS_V1_TAPROOT:
        out = WitnessV1Taproot(CSchnorrPubKey(solutions[0]));
        return true;
    case TxoutType::WITNESS_UNKNOWN:
        out = WitnessUnknown(solutions[0][0], solutions[1]);
        return true;
    // None of these names a single destination; multisig, for one, has several keys.
    case TxoutType::NONSTANDARD:
    case TxoutType::MULTISIG:
    case TxoutType::NULL_DATA:
    case TxoutType::OP_TRUE:
    case TxoutType::FEE:
        return false;
    }
    KORVANE_CRYPTO_ASSERT(false);
    return false;
}

// Only the empty placeholder is refused, so unknown witness versions and null data count as valid.
bool IsValidDestination(const CTxDestination& dest) { return !std::holds_alternative<CNoDestination>(dest); }

namespace {

// Each destination type needs its own overload here. The results are the layouts Solver
// recognises, so the two have to change together.
struct ScriptVisitor {
    // In the chain mode where Solver reads an empty script as a fee, this result would be taken
    // for one, so callers should test IsValidDestination first.
    CScript operator()(const CNoDestination&) const { return CScript(); }
    CScript operator()(const PKHash& h) const
    {
        return CScript() << OP_DUP << OP_HASH160 << std::span<const unsigned char>(h.begin(), 20) << OP_EQUALVERIFY << OP_CHECKSIG;
    }
    CScript operator()(const ScriptHash& h) const
    {
        return CScript() << OP_HASH160 << std::span<const unsigned char>(h.begin(), 20) << OP_EQUAL;
    }
    CScript operator()(const WitnessV0ScriptHash& h) const { return CScript() << OP_0 << std::span<const unsigned char>(h.begin(), 32); }
    CScript operator()(const WitnessV0KeyHash& h) const { return CScript() << OP_0 << std::span<const unsigned char>(h.begin(), 20); }
    CScript operator()(const WitnessV1Taproot& k) const { return CScript() << OP_1 << std::span<const unsigned char>(k.begin(), 32); }
    CScript operator()(const WitnessUnknown& w) const
    {
        const unsigned int n = w.version;
        KORVANE_CRYPTO_ASSERT(n <= 16 && "n >= 0 && n <= 16");
        KORVANE_CRYPTO_ASSERT(w.length <= sizeof(w.program) && "w.length <= sizeof(w.program)");
        // OP_0 is 0x00 and does not sit next to OP_1 (0x51), so zero needs its own case; version 2
        // gives 0x50 + 2 = 0x52.
        const ScriptOpcode version_op = n == 0 ? OP_0 : static_cast<ScriptOpcode>(OP_1 - 1 + n);
        return CScript() << version_op << w.Program();
    }
    CScript operator()(const NullData& d) const
    {
        CScript script;
        script << OP_RETURN;
        // Each item becomes a separate push. With no items the script is a bare OP_RETURN, which
        // Solver still calls NULL_DATA.
        for (const auto& item : d.null_data) script << std::span<const unsigned char>(item);
        return script;
    }
};

} // namespace

CScript GetScriptForDestination(const CTxDestination& dest) { return std::visit(ScriptVisitor{}, dest); }

CScript GetScriptForRawPubKey(const CPubKey& pubkey)
{
    return CScript() << std::span<const unsigned char>(pubkey.begin(), pubkey.size()) << OP_CHECKSIG;
}

// Key order is kept and is part of the script, so another order gives another script hash. No
// limits are tested here: for Solver to recognise the result, required must be at least 1 and at
// most the number of keys, and there may be at most 20 keys.
CScript GetScriptForMultisig(int required, const std::vector<CPubKey>& keys)
{
    CScript script;
    // Numbers up to 16 become single opcodes and larger ones minimal pushes, the two forms
    // MultisigKeyCount accepts.
    script << int64_t{required};
    for (const CPubKey& key : keys) script << std::span<const unsigned char>(key.begin(), key.size());
    script << static_cast<int64_t>(keys.size()) << OP_CHECKMULTISIG;
    return script;
}

// ---- Taproot trees ----

void TaprootSpendData::Merge(TaprootSpendData other)
{
    // Only blanks are filled, so a key or root already present stays even when other holds a
    // different one.
    if (internal_key == CSchnorrPubKey() && other.internal_key != CSchnorrPubKey()) internal_key = other.internal_key;
    if (merkle_root.IsNull() && !other.merkle_root.IsNull()) merkle_root = other.merkle_root;
    for (auto& [key, controls] : other.scripts) {
        // The set merge moves nodes out of controls, which is fine because other was taken by
        // value.
        scripts[key].merge(controls);
    }
}

// Joins two sibling subtrees. Every leaf gets the other side's hash appended, so its branch grows
// from the leaf towards the root, the order a control block uses.
TaprootBuilder::NodeInfo TaprootBuilder::Combine(NodeInfo&& a, NodeInfo&& b)
{
    NodeInfo ret;
    for (auto& leaf : a.leaves) {
        leaf.merkle_branch.push_back(b.hash);
        ret.leaves.push_back(std::move(leaf));
    }
    for (auto& leaf : b.leaves) {
        leaf.merkle_branch.push_back(a.hash);
        ret.leaves.push_back(std::move(leaf));
    }
    // Only the leaves were moved out above, so both hashes are still intact. The branch hash sorts
    // its two inputs, so it does not matter which side is a.
    ret.hash = TapBranchHash(std::span<const unsigned char>(a.hash.begin(), 32), std::span<const unsigned char>(b.hash.begin(), 32));
    return ret;
}

// m_branch[d] holds a finished subtree at depth d that waits for its sibling, or nothing. For
// depths 1, 2, 2 the first two nodes wait in slots 1 and 2; the third joins slot 2, the result
// joins slot 1, and the root lands in slot 0.
void TaprootBuilder::Insert(NodeInfo&& node, int depth)
{
    KORVANE_CRYPTO_ASSERT(depth >= 0 && (size_t)depth <= TAPROOT_CONTROL_MAX_NODE_COUNT &&
           "depth >= 0 && (size_t)depth <= TAPROOT_CONTROL_MAX_NODE_COUNT");
    // A deeper subtree is still open: a leaf at this depth would come before
    // it in depth-first order.
    if ((size_t)depth + 1 < m_branch.size()) {
        // Depths 2 then 1 end here: slot 2 is still waiting, so m_branch has 3 entries and 1 + 1 <
        // 3.
        m_valid = false;
        return;
    }
    // Fold the node into the finished siblings on its way up.
    while (m_valid && m_branch.size() > (size_t)depth && m_branch[depth].has_value()) {
        node = Combine(std::move(node), std::move(*m_branch[depth]));
        m_branch.pop_back();
        // Clearing the flag also ends the loop before the depth, now -1, could be used as an
        // index.
        if (depth == 0) m_valid = false; // a second root
        --depth;
    }
    if (m_valid) {
        // Slots added on the way down stay empty, which marks levels whose first child is not
        // finished.
        if (m_branch.size() <= (size_t)depth) m_branch.resize((size_t)depth + 1);
        KORVANE_CRYPTO_ASSERT(!m_branch[depth].has_value() && "!m_branch[depth].has_value()");
        m_branch[depth] = std::move(node);
    }
}

// Runs the same steps as Insert with flags in place of nodes, so depths can be tested before
// building; a change to one must be made in the other. {1, 2, 2} and the empty list are valid, {1}
// and {2, 1} are not.
bool TaprootBuilder::ValidDepths(const std::vector<int>& depths)
{
    std::vector<bool> branch;
    for (int depth : depths) {
        if (depth < 0 || (size_t)depth > TAPROOT_CONTROL_MAX_NODE_COUNT) return false;
        if ((size_t)depth + 1 < branch.size()) return false;
        while (branch.size() > (size_t)depth && branch[depth]) {
            branch.pop_back();
            if (depth == 0) return false;
            --depth;
        }
        if (branch.size() <= (size_t)depth) branch.resize((size_t)depth + 1);
        KORVANE_CRYPTO_ASSERT(!branch[depth] && "!branch[depth]");
        branch[depth] = true;
    }
    // A complete tree has folded into slot 0 alone. {1} leaves two slots, with the root still
    // empty.
    return branch.empty() || (branch.size() == 1 && branch[0]);
}

TaprootBuilder& TaprootBuilder::Add(int depth, std::span<const unsigned char> script, int leaf_version, bool track)
{
    // The lowest bit of a leaf version must be clear because the control block stores the output
    // key's parity there.
    KORVANE_CRYPTO_ASSERT((leaf_version & ~TAPROOT_LEAF_MASK) == 0 && "(leaf_version & ~TAPROOT_LEAF_MASK) == 0");
    // Once the builder is invalid, later calls do nothing, so a chain of calls can be checked once
    // at its end.
    if (!IsValid()) return *this;
    NodeInfo node;
    node.hash = TapLeafHash(static_cast<uint8_t>(leaf_version), script);
    // An untracked leaf still contributes its hash to the root, but GetSpendData produces no
    // control block for it.
    if (track) node.leaves.push_back(LeafInfo{CScript(script), leaf_version, {}});
    Insert(std::move(node), depth);
    return *this;
}

// Places a hash in the tree without any script behind it. It can stand for a leaf or a whole
// subtree, and it appears only in the branches of other leaves.
TaprootBuilder& TaprootBuilder::AddOmitted(int depth, const uint256& hash)
{
    if (!IsValid()) return *this;
    NodeInfo node;
    node.hash = hash;
    Insert(std::move(node), depth);
    return *this;
}

TaprootBuilder& TaprootBuilder::Finalize(const CSchnorrPubKey& internal_key)
{
    KORVANE_CRYPTO_ASSERT(IsComplete() && "IsComplete()");
    m_internal_key = internal_key;
    // With no leaves the tweak gets a null root, which commits to the absence of scripts and
    // leaves only the key path.
    const auto ret = m_internal_key.CreateTapTweak(m_branch.empty() ? nullptr : &m_branch[0]->hash);
    // The tweak fails for an internal key that is not a valid x-only point, so the caller must
    // have checked the key.
    KORVANE_CRYPTO_ASSERT(ret.has_value() && "ret.has_value()");
    std::tie(m_output_key, m_parity) = *ret;
    return *this;
}

TaprootSpendData TaprootBuilder::GetSpendData() const
{
    // Finalize must have run too, since the internal key and parity used below are set there.
    KORVANE_CRYPTO_ASSERT(IsComplete() && "IsComplete()");
    TaprootSpendData spd;
    spd.internal_key = m_internal_key;
    // The root stays zero for a key-only output, which is the state KeyIdForDestination looks for.
    if (m_branch.empty()) return spd;
    spd.merkle_root = m_branch[0]->hash;
    for (const LeafInfo& leaf : m_branch[0]->leaves) {
        std::vector<unsigned char> control;
        // This is 33 bytes plus 32 for each level, so a leaf at depth 2 needs 97.
        control.reserve(TAPROOT_CONTROL_BASE_SIZE + TAPROOT_CONTROL_NODE_SIZE * leaf.merkle_branch.size());
        // Version 0xc0 with odd parity gives 0xc1.
        control.push_back(static_cast<unsigned char>(leaf.leaf_version | (m_parity ? 1 : 0)));
        control.insert(control.end(), m_internal_key.begin(), m_internal_key.end());
        for (const uint256& h : leaf.merkle_branch) control.insert(control.end(), h.begin(), h.end());
        // The same script and version at several places share one entry with several control
        // blocks. Copies with equal branches collapse into one block, a case InferTaprootTree has
        // to undo.
        spd.scripts[{leaf.script, leaf.leaf_version}].insert(std::move(control));
    }
    return spd;
}

namespace {

// Two identical subtrees under one node are listed twice, and such
// duplications nest: one 128-hash control block could describe 2^128 copies
// of a single leaf. The inferred list is therefore bounded; spend data that
// would exceed it gives no tree.
constexpr size_t MAX_INFERRED_LEAVES = 65536;
// The limit is 16,777,216 bytes, counted for each listing of a script, because a few large scripts
// could grow huge while staying under the leaf limit.
constexpr size_t MAX_INFERRED_SCRIPT_BYTES = 16 << 20;

// A node that is not explored may still have a hash, learned as some path's sibling. Once
// explored, inner tells a branch from a leaf.
struct TreeNode {
    uint256 hash;
    /** Indices of the two children; -1 while the node has none. */
    int sub[2] = {-1, -1};
    // Points at a key of the caller's scripts map, which stays unchanged during the call.
    const std::pair<CScript, int>* leaf = nullptr;
    bool explored = false;
    bool inner = false;
    // Used only by the final walk, which clears it again so that a subtree can be listed twice.
    bool done = false;
};

} // namespace

// Returns depth, script and leaf version for each leaf, or nothing when the data does not describe
// the whole tree of this output. Branch hashes do not record left and right, so the order of
// siblings need not be that of the original tree.
std::optional<std::vector<std::tuple<int, CScript, int>>> InferTaprootTree(const TaprootSpendData& spenddata,
                                                                           const CSchnorrPubKey& output)
{
    const uint256* root = spenddata.merkle_root.IsNull() ? nullptr : &spenddata.merkle_root;
    const auto tweaked = spenddata.internal_key.CreateTapTweak(root);
    if (!tweaked || tweaked->first != output) return std::nullopt;

    std::vector<std::tuple<int, CScript, int>> ret;
    // An empty list means a key-only output, which differs from the failure result.
    if (!root) return ret;

    // Nodes live in one arena and refer to each other by index, so growing it
    // never invalidates a reference held across the walk.
    std::vector<TreeNode> tree(1);
    tree[0].hash = spenddata.merkle_root;

    for (const auto& entry : spenddata.scripts) {
        const auto& [script, leaf_version] = entry.first;
        if (leaf_version < 0 || leaf_version > 255 || (leaf_version & 1)) continue;
        const uint256 leaf_hash = TapLeafHash(static_cast<uint8_t>(leaf_version), std::span<const unsigned char>(script.data(), script.size()));
        for (const auto& control : entry.second) {
            if (control.size() < TAPROOT_CONTROL_BASE_SIZE || control.size() > TAPROOT_CONTROL_MAX_SIZE ||
                (control.size() - TAPROOT_CONTROL_BASE_SIZE) % TAPROOT_CONTROL_NODE_SIZE != 0) {
                continue;
            }
            if ((control[0] & TAPROOT_LEAF_MASK) != leaf_version) continue;
            // A block that does not lead to the root is skipped, not fatal. If it was the only one
            // for its leaf, the gap shows up in the final walk.
            if (TapMerkleRoot(control, leaf_hash) != spenddata.merkle_root) continue;

            const size_t levels = (control.size() - TAPROOT_CONTROL_BASE_SIZE) / TAPROOT_CONTROL_NODE_SIZE;
            size_t node = 0;
            for (size_t depth = 0; depth < levels; ++depth) {
                if (tree[node].explored && !tree[node].inner) return std::nullopt; // a leaf cannot have children
                // Control blocks list siblings from the leaf upwards, but this walk starts at the
                // root and reads them from the end. With two levels, depth 0 reads offset 65 and
                // depth 1 reads offset 33.
                const size_t offset = TAPROOT_CONTROL_BASE_SIZE + TAPROOT_CONTROL_NODE_SIZE * (levels - 1 - depth);
                const uint256 partner(std::span<const unsigned char>(control.data() + offset, TAPROOT_CONTROL_NODE_SIZE));
                if (tree[node].sub[0] >= 0) {
                    bool descended = false;
                    for (int i = 0; i < 2; ++i) {
                        TreeNode& child = tree[tree[node].sub[i]];
                        const TreeNode& other = tree[tree[node].sub[1 - i]];
                        // The partner is the sibling of the path, so the walk goes to the other
                        // child. A child with no known hash may take the partner's hash, unless
                        // the other child already has that hash. With children (unknown, B),
                        // partner B leads into the first, while partner A names the first A and
                        // leads into the second.
                        if (child.hash == partner || (child.hash.IsNull() && other.hash != partner)) {
                            child.hash = partner;
                            node = tree[node].sub[1 - i];
                            descended = true;
                            break;
                        }
                    }
                    // Neither child can be the partner, so this block contradicts an earlier one.
                    if (!descended) return std::nullopt;
                } else {
                    tree[node].explored = true;
                    tree[node].inner = true;
                    const int first = static_cast<int>(tree.size());
                    tree[node].sub[0] = first;
                    tree[node].sub[1] = first + 1;
                    tree.resize(tree.size() + 2); // invalidates references into tree
                    // The path continues in the first child, whose own hash is still unknown; only
                    // its sibling's hash comes from the block.
                    tree[first + 1].hash = partner;
                    node = first;
                }
            }
            TreeNode& leaf = tree[node];
            if (leaf.sub[0] >= 0) return std::nullopt; // an inner node cannot be a leaf
            leaf.explored = true;
            leaf.inner = false;
            leaf.leaf = &entry.first;
            leaf.hash = leaf_hash;
        }
    }

    // Depth-first walk with an explicit stack: trees may be 128 levels deep.
    size_t script_bytes = 0;
    std::vector<size_t> stack{0};
    while (!stack.empty()) {
        TreeNode& node = tree[stack.back()];
        if (!node.explored) return std::nullopt; // a subtree nobody described
        if (!node.inner) {
            if (ret.size() >= MAX_INFERRED_LEAVES) return std::nullopt;
            script_bytes += node.leaf->first.size();
            if (script_bytes > MAX_INFERRED_SCRIPT_BYTES) return std::nullopt;
            // The stack holds the path from the root to this node, so its size minus one is the
            // depth.
            ret.emplace_back(static_cast<int>(stack.size() - 1), node.leaf->first, node.leaf->second);
            node.done = true;
            stack.pop_back();
            continue;
        }
        TreeNode& first = tree[node.sub[0]];
        TreeNode& second = tree[node.sub[1]];
        if (first.done && !second.done) {
            if (!second.explored && !second.hash.IsNull() &&
                TapBranchHash(std::span<const unsigned char>(second.hash.begin(), 32), std::span<const unsigned char>(second.hash.begin(), 32)) ==
                    node.hash) {
                // Two identical subtrees: every control block of the second
                // matched the first, so list the first once more in its place.
                first.done = false;
                // Marking the second as done sends the next pass into the first again, and after
                // that both are done. Two equal leaves under the root are thus listed twice at
                // depth 1.
                second.done = true;
            } else {
                stack.push_back(node.sub[1]);
            }
        } else if (first.done && second.done) {
            // The children's flags are cleared as their parent finishes, so if an ancestor has to
            // be listed again the walk enters them afresh.
            first.done = false;
            second.done = false;
            node.done = true;
            stack.pop_back();
        } else {
            stack.push_back(node.sub[0]);
        }
    }
    return ret;
}
