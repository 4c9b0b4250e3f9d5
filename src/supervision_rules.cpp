/*
 * Judges supervision records against the registry as it stands at the call: new records in a
 * transaction's outputs, and existing ones when an input spends them. Both checks take the
 * registry as a parameter, and IsInvalidatedBySupervision runs them over a whole transaction and
 * adds the frozen-coin test. ProcessSupervisionRules hands the same checks the process registry,
 * and InstallSupervisionRules publishes that object and two amount hooks through globals. The
 * registry is only read here.
 */
#include <supervision_rules.h>

#include <coins.h>
#include <confidential_validation.h>
#include <consensus/tx_inputs.h>
#include <supervision_registry.h>
#include <tinyformat.h>

namespace {

CSchnorrPubKey KeyOf(const uint256& bytes) { return CSchnorrPubKey(std::span<const unsigned char>(bytes.begin(), 32)); }

// The length test runs first, so VerifySchnorr only sees 64-byte signatures and an empty or short
// one is simply a failure.
bool Verify(const CSchnorrPubKey& key, const uint256& hash, const std::vector<unsigned char>& signature)
{
    return signature.size() == 64 && key.VerifySchnorr(std::span<const unsigned char>(hash.begin(), 32), signature);
}

bool Fail(std::string& error, std::string message)
{
    error = std::move(message);
    return false;
}

// Needs at least one input, which CheckSupervisionRecords ensures, because the signed hash covers
// tx.vin[0].
bool CheckRecord(const CTransaction& tx, const CTxOut& out, const SupervisionRecord& record, const SupervisionRegistry& registry,
                 std::string& error)
{
    if (!registry.IsSupervised(record.asset)) return Fail(error, tinyformat::format("supervision record names unsupervised asset %s", record.asset.GetHex()));
    const auto keys = registry.GetCurrentKeys(record.asset);
    if (!keys) return Fail(error, "supervision record names an asset with no current key");
    // Freezes and pauses take the operational key, both kinds of rotation the recovery key. So a
    // recovery key is replaced under its own signature, and an operational key can be replaced
    // without its holder's help.
    const CSchnorrPubKey& signing_key = record.kind == SUPERVISION_FREEZE ? keys->first : keys->second;

    if (record.kind != SUPERVISION_FREEZE) {
        const bool operational = record.kind == SUPERVISION_ROTATE_OPERATIONAL;
        const CSchnorrPubKey& rotated = operational ? keys->first : keys->second;
        const CSchnorrPubKey& other = operational ? keys->second : keys->first;
        const CSchnorrPubKey new_key = KeyOf(record.target);
        // With keys (A, B) in force, an operational rotation to C must name A as replaced, and C
        // must differ from both A and B. Once C is in force, another record that still names A
        // fails here.
        if (rotated != KeyOf(record.replaced_key)) return Fail(error, "rotation record does not name the key it replaces");
        if (!new_key.IsFullyValid()) return Fail(error, "rotation record installs an invalid key");
        if (new_key == rotated) return Fail(error, "rotation record installs the key it replaces");
        // Equal keys would let the operational key's holder sign rotations too.
        if (new_key == other) return Fail(error, "rotation would make the operational and recovery keys equal");
    } else if (record.IsPause()) {
        const auto policy = registry.GetPolicy(record.asset);
        if (!policy || !(policy->feature_bits & SUPERVISION_FEATURE_PAUSE)) return Fail(error, "asset was not issued with the pause capability");
    }

    // Hashing the first outpoint ties the signature to this spend: the same record copied into a
    // transaction whose first input differs no longer verifies.
    if (!Verify(signing_key, SupervisionRecordHash(record, tx.vin[0].prevout), record.signature)) {
        return Fail(error, "supervision record is not signed by the asset's current key");
    }
    if (!out.nAsset.IsExplicit() || out.nAsset.GetAsset() != record.asset || !out.nValue.IsExplicit() || out.nValue.GetAmount() != 0) {
        return Fail(error, "supervision record must carry zero of the asset it governs");
    }
    return true;
}

/** The scriptSig is exactly one push of 64 bytes, written to data. */
bool SingleSignaturePush(const CScript& script, std::vector<unsigned char>& data)
{
    CScript::const_iterator pc = script.begin();
    ScriptOpcode op;
    // GetOp moves pc past the first push, so any further byte leaves pc short of the end and
    // fails. op is read only after GetOp has succeeded in setting it.
    return script.GetOp(pc, op, data) && op <= OP_PUSHDATA4 && pc == script.end() && data.size() == 64;
}

/** The input-check hooks over the process registry. */
class ProcessSupervisionRules final : public SupervisionInputRules
{
public:
    bool RegistryEmpty() const override { return GetSupervisionRegistry().IsEmpty(); }
    bool IsSupervised(const CAsset& asset) const override { return GetSupervisionRegistry().IsSupervised(asset); }
    bool AnyFreeze() const override { return GetSupervisionRegistry().AnyFreeze(); }
    bool IsFrozen(const CAsset& asset, const CScript& spent_script) const override
    {
        return GetSupervisionRegistry().IsFrozen(asset, FreezeTargetHash(spent_script));
    }
    bool CheckUnfreeze(const CTxIn& in, const Coin& coin, std::string& error) const override
    {
        return CheckSupervisionRecordSpend(in, coin.out, GetSupervisionRegistry(), error);
    }
    bool IsSingleOwnerSpend(const CTransaction& tx, size_t input, const CScript& spent_script) const override
    {
        return IsSingleKeySpend(tx, input, spent_script);
    }
    const SupervisionPolicy* FindDeclaration(const CTransaction& tx, bool& several) const override
    {
        // The input checks read the policy until they finish the transaction
        // on this thread; the next search on the thread replaces it.
        thread_local std::optional<SupervisionDeclaration> found;
        auto [declaration, multiple] = FindSupervisionDeclaration(tx);
        several = multiple;
        found = std::move(declaration);
        return found ? &found->policy : nullptr;
    }
    bool CheckDeclaration(const CTransaction& tx, const SupervisionPolicy& policy, std::string& error) const override
    {
        // Searches afresh instead of calling FindDeclaration, whose per-thread slot policy may
        // point into; the comparison then proves that policy matches this transaction's own
        // declaration.
        auto [declaration, multiple] = FindSupervisionDeclaration(tx);
        if (!declaration || multiple || !(declaration->policy == policy)) return Fail(error, "supervision declaration without an issuance");
        uint256 entropy;
        return CheckSupervisedIssuance(tx, *declaration, entropy, error);
    }
    bool CheckRecords(const CTransaction& tx, std::string& error) const override
    {
        return CheckSupervisionRecords(tx, GetSupervisionRegistry(), error);
    }
};

bool IsCarrier(const CTxOut& out) { return IsSupervisionOutputOfItsAsset(out); }

uint256 SupervisedEntropy(const CTxIn& in, const uint256& contract_hash, const SupervisionPolicy& policy)
{
    return ComputeSupervisedAssetEntropy(in.prevout, contract_hash, policy);
}

} // namespace

bool CheckSupervisionRecords(const CTransaction& tx, const SupervisionRegistry& registry, std::string& error)
{
    if (tx.vin.empty()) return Fail(error, "supervision record in a transaction with no inputs");
    for (const CTxOut& out : tx.vout) {
        const auto record = ParseSupervisionRecordScript(out.scriptPubKey);
        if (record && !CheckRecord(tx, out, *record, registry, error)) return false;
    }
    return true;
}

bool CheckSupervisionRecordSpend(const CTxIn& in, const CTxOut& spent, const SupervisionRegistry& registry, std::string& error)
{
    const auto record = ParseSupervisionRecordScript(spent.scriptPubKey);
    if (!record) return true;
    if (record->kind != SUPERVISION_FREEZE) return Fail(error, "a rotation record cannot be spent");
    // The keys in force now count, not those that signed the freeze: after a rotation from A to C,
    // a freeze signed by A is lifted only by C.
    const auto keys = registry.GetCurrentKeys(record->asset);
    if (!keys) return Fail(error, "freeze record names an asset that is no longer supervised");
    std::vector<unsigned char> signature;
    if (!SingleSignaturePush(in.scriptSig, signature)) return Fail(error, "unfreeze must carry exactly one signature");
    // The outpoint is part of the hash, so two freeze records naming one target need a signature
    // each.
    if (!Verify(keys->first, SupervisionUnfreezeHash(in.prevout, record->asset, record->target), signature)) {
        return Fail(error, "unfreeze is not signed by the asset's current operational key");
    }
    return true;
}

bool IsInvalidatedBySupervision(const CTransaction& tx, const CCoinsView& view, const SupervisionRegistry& registry)
{
    if (registry.IsEmpty()) return false;
    std::string error;
    if (!CheckSupervisionRecords(tx, registry, error)) return true;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& in = tx.vin[i];
        if (in.m_is_pegin) continue;
        Coin coin;
        if (!view.GetCoin(in.prevout, coin) || coin.IsSpent()) continue;
        if (!CheckSupervisionRecordSpend(in, coin.out, registry, error)) return true;
        // Record spends are tested before this, as a blinded asset only rules out the freeze
        // lookup, which needs the asset's id.
        if (!coin.out.nAsset.IsExplicit()) continue;
        const CAsset asset = coin.out.nAsset.GetAsset();
        // A frozen coin alone does not invalidate tx: IsSingleKeySpend must also hold for this
        // input. While the asset is paused, IsFrozen is true whatever the script.
        if (registry.IsFrozen(asset, FreezeTargetHash(coin.out.scriptPubKey)) && IsSingleKeySpend(tx, i, coin.out.scriptPubKey)) return true;
    }
    return false;
}

void InstallSupervisionRules()
{
    // Static storage keeps the object alive behind the global pointer after the return; a repeated
    // call stores the same pointers.
    static const ProcessSupervisionRules rules;
    g_supervision_input_rules = &rules;
    g_supervision_amount_hooks.is_carrier = &IsCarrier;
    g_supervision_amount_hooks.issuance_entropy = &SupervisedEntropy;
}
