/*
 * Encodes, parses and judges the two marker scripts that put supervision on the chain, the
 * declaration and the record, and derives the digests and asset entropy tied to them. A policy is
 * serialised to 67 bytes, and its hash enters the asset entropy, so an asset id fixes the policy
 * it was issued under. Parsers check shape only: SupervisionPolicy::Validate and
 * CheckSupervisedIssuance judge a declaration's values, and signatures are carried but not
 * verified here. Nothing is shared between calls; each result depends on the arguments alone.
 */
#include <supervision.h>

#include <consensus/merkle.h>
#include <hash.h>
#include <issuance.h>
#include <script/standard.h>
#include <tinyformat.h>

#include <algorithm>
#include <cstring>

namespace {

// Both markers are six bytes long, which the size and first-byte tests in MayBeSupervisionScript
// rely on.
constexpr unsigned char DECLARATION_MARKER[] = {'K', 'R', 'V', 'S', 'U', 'P'};
constexpr unsigned char RECORD_MARKER[] = {'K', 'R', 'V', 'F', 'R', 'Z'};

/** Reads the operations of a script one at a time. */
class OpReader
{
    // Held by reference, so the script must outlive the reader.
    const CScript& m_script;
    CScript::const_iterator m_pc;

public:
    explicit OpReader(const CScript& script) : m_script(script), m_pc(script.begin()) {}
    // Opcodes up to OP_PUSHDATA4 carry data, including OP_0 with an empty result. OP_1 to OP_16
    // lie above that bound and are refused, so the record kind has to be read through Op instead.
    // A push need not be minimal: 32 bytes behind OP_PUSHDATA1 read the same as a direct push.
    bool Push(std::vector<unsigned char>& data)
    {
        ScriptOpcode op;
        return m_script.GetOp(m_pc, op, data) && op <= OP_PUSHDATA4;
    }
    bool PushOf(size_t size, std::vector<unsigned char>& data) { return Push(data) && data.size() == size; }
    // The four-iterator form of std::equal also compares lengths, so a shorter or longer push does
    // not match.
    bool PushEquals(std::span<const unsigned char> expected)
    {
        std::vector<unsigned char> data;
        return Push(data) && std::equal(data.begin(), data.end(), expected.begin(), expected.end());
    }
    bool Op(ScriptOpcode& op)
    {
        std::vector<unsigned char> data;
        return m_script.GetOp(m_pc, op, data);
    }
    bool Is(ScriptOpcode expected)
    {
        ScriptOpcode op;
        return Op(op) && op == expected;
    }
    // Parsers ask this last, so that a script with trailing bytes is not taken for a supervision
    // script.
    bool AtEnd() const { return m_pc == m_script.end(); }
};

/** Both forms open with a push of six marker bytes, which only a direct
 *  6-byte push or an OP_PUSHDATA form can make: a one-byte test that spares
 *  the operation reader nearly every other script (rebuilds and input
 *  checks ask of every coin). */
bool MayBeSupervisionScript(const CScript& script)
{
    // Eight bytes are the least that can hold the opening: one length byte, six marker bytes and
    // OP_DROP. The test also makes reading script[0] valid on an empty script.
    if (script.size() < 8) return false;
    const unsigned char first = script[0];
    return first == 0x06 || (first >= OP_PUSHDATA1 && first <= OP_PUSHDATA4);
}

bool AnyNonZero(const std::vector<unsigned char>& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b != 0; });
}

// Copies exactly 32 bytes without checking, so callers first establish the length with PushOf(32,
// ...).
uint256 Uint256Of(const std::vector<unsigned char>& bytes)
{
    uint256 out;
    std::memcpy(out.begin(), bytes.data(), 32);
    return out;
}

// Writes 36 bytes: the hash, then the index in little-endian order whatever the host's byte order.
// Index 258 becomes 02 01 00 00. Signers must produce the same bytes, or their digests differ.
void WriteOutpoint(HashingWriter& w, const COutPoint& outpoint)
{
    w.write(std::as_bytes(std::span(outpoint.hash.begin(), 32)));
    const unsigned char index[4] = {uint8_t(outpoint.n), uint8_t(outpoint.n >> 8), uint8_t(outpoint.n >> 16), uint8_t(outpoint.n >> 24)};
    w.write(std::as_bytes(std::span(index)));
}

void Write32(HashingWriter& w, const unsigned char* bytes) { w.write(std::as_bytes(std::span(bytes, 32))); }

} // namespace

// The offsets here are mirrored in ParseSupervisionDeclarationScript: version at 0, bits at 1 and
// 2, keys at 3 and 35, ending at 67. The bytes also feed SupervisionPolicyHash, so changing the
// layout changes the id of every supervised asset.
std::array<unsigned char, 67> SerializeSupervisionPolicy(const SupervisionPolicy& policy)
{
    std::array<unsigned char, 67> out{};
    out[0] = policy.version;
    out[1] = static_cast<unsigned char>(policy.feature_bits);
    out[2] = static_cast<unsigned char>(policy.feature_bits >> 8);
    std::copy(policy.operational_key.begin(), policy.operational_key.end(), out.begin() + 3);
    std::copy(policy.recovery_key.begin(), policy.recovery_key.end(), out.begin() + 35);
    return out;
}

// Accepts marker, asset and policy, each followed by OP_DROP, then a final OP_RETURN that makes
// any attempt to spend the output fail. An all-zero asset is refused, but version, feature bits
// and keys are returned unjudged for Validate to examine.
std::optional<SupervisionDeclaration> ParseSupervisionDeclarationScript(const CScript& script)
{
    if (!MayBeSupervisionScript(script)) return std::nullopt;
    OpReader r(script);
    std::vector<unsigned char> asset, policy;
    if (!r.PushEquals(DECLARATION_MARKER) || !r.Is(OP_DROP)) return std::nullopt;
    if (!r.PushOf(32, asset) || !AnyNonZero(asset) || !r.Is(OP_DROP)) return std::nullopt;
    if (!r.PushOf(67, policy) || !r.Is(OP_DROP) || !r.Is(OP_RETURN) || !r.AtEnd()) return std::nullopt;
    SupervisionDeclaration out;
    out.asset = CAsset(Uint256Of(asset));
    out.policy.version = policy[0];
    // The low byte comes first: bytes 02 00 give 0x0002, the pause feature.
    out.policy.feature_bits = static_cast<uint16_t>(policy[1] | policy[2] << 8);
    out.policy.operational_key = CSchnorrPubKey(std::span<const unsigned char>(policy.data() + 3, 32));
    out.policy.recovery_key = CSchnorrPubKey(std::span<const unsigned char>(policy.data() + 35, 32));
    return out;
}

// Reads marker, kind, asset, target, for rotations the replaced key, and the signature, in the
// order MakeSupervisionRecordScript writes them. An all-zero target is let through because it
// stands for a pause, whereas an all-zero asset is not.
std::optional<SupervisionRecord> ParseSupervisionRecordScript(const CScript& script)
{
    if (!MayBeSupervisionScript(script)) return std::nullopt;
    OpReader r(script);
    if (!r.PushEquals(RECORD_MARKER) || !r.Is(OP_DROP)) return std::nullopt;
    ScriptOpcode kind_op;
    if (!r.Op(kind_op) || (kind_op != OP_1 && kind_op != OP_2 && kind_op != OP_3) || !r.Is(OP_DROP)) return std::nullopt;
    SupervisionRecord out;
    // Small-number opcodes are consecutive, so OP_2 gives 2, the kind of an operational key
    // rotation.
    out.kind = static_cast<uint8_t>(kind_op - OP_1 + 1);
    std::vector<unsigned char> asset, target, replaced, signature;
    if (!r.PushOf(32, asset) || !AnyNonZero(asset) || !r.Is(OP_DROP)) return std::nullopt;
    if (!r.PushOf(32, target) || !r.Is(OP_DROP)) return std::nullopt;
    // A freeze has no replaced-key push, and the field keeps its zero default. Reading one
    // regardless would take the 64-byte signature for it and fail on the length.
    if (out.kind != SUPERVISION_FREEZE) {
        if (!r.PushOf(32, replaced) || !r.Is(OP_DROP)) return std::nullopt;
        out.replaced_key = Uint256Of(replaced);
    }
    // OP_2DROP removes the signature and one item below it. The script has already dropped its
    // other pushes, so that item must come from whoever spends the output; OP_1 then leaves a true
    // result.
    if (!r.PushOf(64, signature) || !r.Is(OP_2DROP) || !r.Is(OP_1) || !r.AtEnd()) return std::nullopt;
    out.asset = CAsset(Uint256Of(asset));
    out.target = Uint256Of(target);
    out.signature = std::move(signature);
    return out;
}

// Each payload is below 76 bytes, so the pushes are direct ones and the script starts with 0x06,
// as MayBeSupervisionScript expects. The policy is not validated first.
CScript MakeSupervisionPolicyScript(const CAsset& asset, const SupervisionPolicy& policy)
{
    const auto payload = SerializeSupervisionPolicy(policy);
    CScript script;
    script << std::vector<unsigned char>(std::begin(DECLARATION_MARKER), std::end(DECLARATION_MARKER)) << OP_DROP;
    script << std::vector<unsigned char>(asset.begin(), asset.end()) << OP_DROP;
    script << std::vector<unsigned char>(payload.begin(), payload.end()) << OP_DROP << OP_RETURN;
    return script;
}

CScript MakeSupervisionRecordScript(const SupervisionRecord& record)
{
    CScript script;
    script << std::vector<unsigned char>(std::begin(RECORD_MARKER), std::end(RECORD_MARKER)) << OP_DROP;
    // Kind 3 gives OP_3. A kind outside 1 to 3 produces an opcode that the parser refuses.
    script << static_cast<ScriptOpcode>(OP_1 + record.kind - 1) << OP_DROP; // kinds 1-3 only
    script << std::vector<unsigned char>(record.asset.begin(), record.asset.end()) << OP_DROP;
    script << std::vector<unsigned char>(record.target.begin(), record.target.end()) << OP_DROP;
    if (record.kind != SUPERVISION_FREEZE) script << std::vector<unsigned char>(record.replaced_key.begin(), record.replaced_key.end()) << OP_DROP;
    // The length is not checked here; a signature of any size but 64 bytes yields a script that
    // ParseSupervisionRecordScript does not recognise.
    script << record.signature << OP_2DROP << OP_1;
    return script;
}

// The flag tells the two empty results apart: {nullopt, false} means no declaration, {nullopt,
// true} means several, even if they are identical. Callers must look at it before treating a
// transaction as unsupervised.
std::pair<std::optional<SupervisionDeclaration>, bool> FindSupervisionDeclaration(const CTransaction& tx)
{
    std::optional<SupervisionDeclaration> found;
    for (const CTxOut& out : tx.vout) {
        auto declaration = ParseSupervisionDeclarationScript(out.scriptPubKey);
        if (!declaration) continue;
        if (found) return {std::nullopt, true};
        found = std::move(declaration);
    }
    return {found, false};
}

bool IsSupervisionOutputOfItsAsset(const CTxOut& out)
{
    // GetAsset is meaningful only for an explicit asset, so a blinded one is turned away before it
    // is read.
    if (!out.nAsset.IsExplicit()) return false;
    const CAsset asset = out.nAsset.GetAsset();
    if (auto declaration = ParseSupervisionDeclarationScript(out.scriptPubKey)) return declaration->asset == asset;
    if (auto record = ParseSupervisionRecordScript(out.scriptPubKey)) return record->asset == asset;
    return false;
}

// The digest covers the fields, not the script, so it can be computed before the signature exists.
// All fields have fixed lengths and need no separators: a freeze hashes 1 + 32 + 32 + 36 = 101
// bytes after the tag, a rotation 133. With a different first input the digest changes and the
// signature no longer matches.
uint256 SupervisionRecordHash(const SupervisionRecord& record, const COutPoint& first_input)
{
    HashingWriter w = TaggedHash("Korvane/SupervisionRecord");
    const unsigned char kind = record.kind;
    w.write(std::as_bytes(std::span(&kind, 1)));
    Write32(w, record.asset.begin());
    Write32(w, record.target.begin());
    if (record.kind == SUPERVISION_ROTATE_OPERATIONAL || record.kind == SUPERVISION_ROTATE_RECOVERY) Write32(w, record.replaced_key.begin());
    WriteOutpoint(w, first_input);
    return w.GetSHA256();
}

// Uses a tag of its own, so a signature over a record digest does not double as consent to
// unfreeze. The outpoint ties it to one freeze record, even where several name the same target.
uint256 SupervisionUnfreezeHash(const COutPoint& outpoint, const CAsset& asset, const uint256& target)
{
    HashingWriter w = TaggedHash("Korvane/SupervisionUnfreeze");
    WriteOutpoint(w, outpoint);
    Write32(w, asset.begin());
    Write32(w, target.begin());
    return w.GetSHA256();
}

// The target is one exact byte sequence. The same key paid through another script form has another
// hash and needs its own freeze.
uint256 FreezeTargetHash(const CScript& script) { return Hash256(std::span<const unsigned char>(script.data(), script.size())); }

uint256 SupervisionPolicyHash(const SupervisionPolicy& policy)
{
    const auto payload = SerializeSupervisionPolicy(policy);
    return Hash256(std::span<const unsigned char>(payload));
}

// Extends the plain entropy by one more Merkle step with the policy hash as the right-hand side.
// Any change to the policy therefore gives another entropy and so another asset id.
uint256 ComputeSupervisedAssetEntropy(const COutPoint& outpoint, const uint256& contract_hash, const SupervisionPolicy& policy)
{
    uint256 plain;
    GenerateAssetEntropy(plain, outpoint, contract_hash); // M(L1, L2)
    return MerkleHashMidstate(plain, SupervisionPolicyHash(policy));
}

// The entropy field is taken as the contract hash, its meaning in a new issuance. Each declaration
// is tried in turn, and it counts only if its own policy, combined with this input, yields the
// asset it names. One that belongs to another input, or names a wrong asset, leaves the plain
// entropy in place.
uint256 GetSupervisedIssuanceEntropy(const CTransaction& tx, size_t in)
{
    if (in >= tx.vin.size()) return uint256(); // no such input: no entropy
    const CTxIn& input = tx.vin[in];
    const uint256& contract = input.assetIssuance.assetEntropy;
    uint256 entropy;
    GenerateAssetEntropy(entropy, input.prevout, contract);
    for (const CTxOut& out : tx.vout) {
        auto declaration = ParseSupervisionDeclarationScript(out.scriptPubKey);
        if (!declaration) continue;
        const uint256 supervised = ComputeSupervisedAssetEntropy(input.prevout, contract, declaration->policy);
        CAsset asset;
        CalculateAsset(asset, supervised);
        if (asset == declaration->asset) return supervised;
    }
    return entropy;
}

// Stops at the first failure and writes error only then; on success the caller's string is left as
// it was.
bool SupervisionPolicy::Validate(std::string& error) const
{
    if (version != 1) {
        error = tinyformat::format("unknown supervision version %d", int(version));
        return false;
    }
    // The mask is every bit except the pause bit, 0xfffd. Feature bits 0x0006 leave 0x0004, which
    // is reported as reserved. A newly supported feature has to be added to this mask.
    const uint16_t reserved = feature_bits & uint16_t(~SUPERVISION_FEATURE_PAUSE);
    if (reserved != 0) {
        error = tinyformat::format("supervision feature bits 0x%04x are reserved and not implemented", unsigned(reserved));
        return false;
    }
    if (!operational_key.IsFullyValid()) {
        error = "operational key is not a valid x-only public key";
        return false;
    }
    if (!recovery_key.IsFullyValid()) {
        error = "recovery key is not a valid x-only public key";
        return false;
    }
    if (operational_key == recovery_key) {
        error = "operational and recovery keys must differ";
        return false;
    }
    return true;
}

// On failure entropy may already have been written, because it is stored before the asset
// comparison; use it only when the result is true.
bool CheckSupervisedIssuance(const CTransaction& tx, const SupervisionDeclaration& declaration, uint256& entropy, std::string& error)
{
    if (!declaration.policy.Validate(error)) return false;
    bool counted = false;
    for (const CTxIn& in : tx.vin) {
        const CAssetIssuance& issuance = in.assetIssuance;
        if (issuance.IsNull() || !issuance.assetBlindingNonce.IsNull()) continue; // none, or a reissuance
        // The second new issuance fails whichever asset it creates, since one declaration
        // describes one issuance. Reissuances were skipped above and do not count.
        if (counted) {
            error = "supervision declaration covers more than one issuance";
            return false;
        }
        if (issuance.nAmount.IsCommitment()) {
            error = "supervised issuance amount may not be blinded";
            return false;
        }
        if (!issuance.nInflationKeys.IsExplicit()) {
            error = "supervised reissuance token amount must be explicit";
            return false;
        }
        if (issuance.nInflationKeys.GetAmount() <= 0) {
            error = "supervised issuance must create reissuance tokens";
            return false;
        }
        entropy = ComputeSupervisedAssetEntropy(in.prevout, issuance.assetEntropy, declaration.policy);
        CAsset asset;
        CalculateAsset(asset, entropy);
        if (asset != declaration.asset) {
            error = "supervision declaration names an asset the issuance does not create";
            return false;
        }
        counted = true;
    }
    if (!counted) {
        error = "supervision declaration without an issuance";
        return false;
    }
    // Every output must be explicit, not only those of the new asset. These checks also have to
    // precede the declaration test below, which reads the plain asset and amount.
    for (const CTxOut& out : tx.vout) {
        if (!out.nAsset.IsExplicit()) {
            error = "a supervised issuance may not create blinded-asset outputs";
            return false;
        }
        if (!out.nValue.IsExplicit()) {
            error = "a supervised issuance may not create blinded-value outputs";
            return false;
        }
        if (ParseSupervisionDeclarationScript(out.scriptPubKey) &&
            (out.nAsset.GetAsset() != declaration.asset || out.nValue.GetAmount() != 0)) {
            error = "declaration output must carry zero of the declared asset";
            return false;
        }
    }
    return true;
}

namespace {

/** The scriptSig is exactly one push; its data is written to data. */
bool IsSinglePush(const CScript& script, std::vector<unsigned char>& data)
{
    CScript::const_iterator pc = script.begin();
    ScriptOpcode op;
    return script.GetOp(pc, op, data) && op <= OP_PUSHDATA4 && pc == script.end();
}

} // namespace

bool IsSingleKeySpend(const CTransaction& tx, size_t in, const CScript& spent_script)
{
    if (in >= tx.vin.size()) return false;
    const std::vector<std::vector<unsigned char>>* stack = nullptr;
    // The witness vector can be shorter than the inputs, or empty. An input without an entry
    // counts as having zero items.
    if (in < tx.witness.vtxinwit.size()) stack = &tx.witness.vtxinwit[in].scriptWitness.stack;
    const size_t items = stack ? stack->size() : 0;

    std::vector<std::vector<unsigned char>> solutions;
    switch (Solver(spent_script, solutions)) {
    case TxoutType::PUBKEY:
    case TxoutType::PUBKEYHASH:
        return true;
    case TxoutType::WITNESS_V0_KEYHASH:
        // A key-hash spend carries exactly a signature and a public key.
        return items == 2;
    case TxoutType::WITNESS_V1_TAPROOT: {
        size_t n = items;
        // An annex is the last of at least two items and begins with 0x50. Signature plus annex is
        // 2 items, reduced to 1, a key path. Script plus control block stays at 2 and is not.
        if (n >= 2 && !stack->back().empty() && stack->back()[0] == 0x50) --n; // the annex
        return n == 1;
    }
    case TxoutType::SCRIPTHASH: {
        std::vector<unsigned char> redeem;
        if (!IsSinglePush(tx.vin[in].scriptSig, redeem)) return false;
        // A version 0 key-hash program is 22 bytes: OP_0, a push of 20 (0x14), and the 20-byte
        // hash. Other redeem scripts, multisig among them, fall through to false.
        const bool wrapped_key_hash = redeem.size() == 22 && redeem[0] == 0x00 && redeem[1] == 0x14;
        return wrapped_key_hash && items == 2;
    }
    default:
        return false;
    }
}

// Compares whole strings, so a reason with added detail is not recognised, and a new supervision
// reason has to be listed here as well.
bool IsSupervisionRejectReason(const std::string& reason)
{
    return reason == "bad-txns-asset-frozen" || reason == "bad-txns-supervision-unfreeze" || reason == "bad-txns-supervision-record" ||
           reason == "bad-txns-supervised-blinded";
}
