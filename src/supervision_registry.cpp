/*
 * Keeps the current supervision state of each asset in memory: its declared policy, the two keys
 * now in force and its counted freezes. Connected blocks change it through SupervisionApplyBlock
 * and disconnected ones through SupervisionUndoBlock, while Rebuild derives it afresh from the
 * coin database. The helpers in the unnamed namespace work on a bare map, so the locked methods
 * and the rebuild share the same logic. Records are applied as found, without checking signatures,
 * so blocks must have been validated beforehand.
 */
#include <supervision_registry.h>

#include <chainparams_globals.h>
#include <coins.h>
#include <logging.h>
#include <primitives/block.h>
#include <supervision_submit.h>
#include <undo.h>

#include <list>
#include <memory>
#include <vector>

namespace {

using Entries = SupervisionRegistry::Entries;

// Reads the 32 bytes in stored order; record targets and replaced keys hold x-only keys this way.
CSchnorrPubKey KeyOf(const uint256& bytes) { return CSchnorrPubKey(std::span<const unsigned char>(bytes.begin(), 32)); }

// The map operations; callers hold the registry mutex or own the map alone.

void AddAssetTo(Entries& entries, const SupervisionDeclaration& declaration)
{
    // Creates the entry if it is absent. For an asset already present, the keys go back to the
    // declared ones while its freezes stay.
    SupervisedAssetEntry& entry = entries[declaration.asset];
    entry.policy = declaration.policy;
    entry.operational_key = declaration.policy.operational_key;
    entry.recovery_key = declaration.policy.recovery_key;
}

// Counts records per target, while frozen_targets counts distinct asset and target pairs. Two
// records freezing one script give a count of 2 but raise frozen_targets by 1. An asset without an
// entry is ignored, so declarations must be added before their freezes.
void AddFreezeTo(Entries& entries, size_t& frozen_targets, const CAsset& asset, const uint256& target)
{
    auto it = entries.find(asset);
    if (it == entries.end()) return;
    auto [pos, inserted] = it->second.frozen.try_emplace(target, 0);
    if (inserted) ++frozen_targets;
    ++pos->second;
}

// The target stays frozen until its last record is gone: from a count of 2, one removal leaves 1
// and the entry remains. Erasing at zero matters because lookups test for presence, not for a
// positive count.
void RemoveFreezeFrom(Entries& entries, size_t& frozen_targets, const CAsset& asset, const uint256& target)
{
    auto it = entries.find(asset);
    if (it == entries.end()) return;
    auto pos = it->second.frozen.find(target);
    if (pos == it->second.frozen.end()) return;
    if (--pos->second == 0) {
        it->second.frozen.erase(pos);
        --frozen_targets;
    }
}

// Points into the entry, so the result is valid only while that entry exists and, for the shared
// map, while the lock is held. A freeze has no role key and gives null.
CSchnorrPubKey* RoleKey(SupervisedAssetEntry& entry, uint8_t kind)
{
    if (kind == SUPERVISION_ROTATE_OPERATIONAL) return &entry.operational_key;
    if (kind == SUPERVISION_ROTATE_RECOVERY) return &entry.recovery_key;
    return nullptr;
}

/** Moves the role's key from `from` to `to` when it is `from`; whether it did. */
bool RotateIn(Entries& entries, const SupervisionRecord& record, const uint256& from, const uint256& to)
{
    auto it = entries.find(record.asset);
    if (it == entries.end()) return false;
    CSchnorrPubKey* key = RoleKey(it->second, record.kind);
    if (key == nullptr || *key != KeyOf(from)) return false;
    *key = KeyOf(to);
    return true;
}

} // namespace

void SupervisionRegistry::AddSupervisedAsset(const SupervisionDeclaration& declaration)
{
    std::lock_guard lock(m_mutex);
    AddAssetTo(m_entries, declaration);
}

void SupervisionRegistry::RemoveSupervisedAsset(const CAsset& asset)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(asset);
    if (it == m_entries.end()) return;
    // The asset's freezes vanish with its entry, so they must leave the total first, or AnyFreeze
    // would go on reporting them.
    m_frozen_targets -= it->second.frozen.size();
    m_entries.erase(it);
}

void SupervisionRegistry::AddFreeze(const CAsset& asset, const uint256& target)
{
    std::lock_guard lock(m_mutex);
    AddFreezeTo(m_entries, m_frozen_targets, asset, target);
}

void SupervisionRegistry::RemoveFreeze(const CAsset& asset, const uint256& target)
{
    std::lock_guard lock(m_mutex);
    RemoveFreezeFrom(m_entries, m_frozen_targets, asset, target);
}

void SupervisionRegistry::ApplyRotation(const SupervisionRecord& record)
{
    std::lock_guard lock(m_mutex);
    RotateIn(m_entries, record, record.replaced_key, record.target);
}

void SupervisionRegistry::UndoRotation(const SupervisionRecord& record)
{
    std::lock_guard lock(m_mutex);
    RotateIn(m_entries, record, record.target, record.replaced_key);
}

void SupervisionRegistry::Clear() { Reset({}); }

// Replaces the whole state in one locked step. The total is recounted from the entries given, so
// the caller need not supply a matching number.
void SupervisionRegistry::Reset(Entries entries)
{
    size_t frozen = 0;
    for (const auto& [asset, entry] : entries) frozen += entry.frozen.size();
    std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
    m_frozen_targets = frozen;
}

bool SupervisionRegistry::IsSupervised(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    return m_entries.count(asset) > 0;
}

// A pause is stored as a freeze of the all-zero target, so it is counted and lifted like any other
// freeze.
bool SupervisionRegistry::IsPaused(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(asset);
    return it != m_entries.end() && it->second.frozen.count(uint256()) > 0;
}

// A pause answers true for every target of the asset, whether or not that target has a freeze of
// its own. An unsupervised asset is never frozen.
bool SupervisionRegistry::IsFrozen(const CAsset& asset, const uint256& target) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(asset);
    if (it == m_entries.end()) return false;
    const auto& frozen = it->second.frozen;
    return frozen.count(uint256()) > 0 || frozen.count(target) > 0;
}

// Covers pauses too, and spares callers a walk over the assets when nothing at all is frozen.
bool SupervisionRegistry::AnyFreeze() const
{
    std::lock_guard lock(m_mutex);
    return m_frozen_targets > 0;
}

// Returns a copy made under the lock, so the caller can read it while blocks change the registry.
// A pause appears in it as the all-zero key.
std::map<uint256, uint32_t> SupervisionRegistry::GetFrozen(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(asset);
    if (it == m_entries.end()) return {};
    return it->second.frozen;
}

// The operational key comes first, the recovery key second. These follow rotations, unlike the
// keys in GetPolicy.
std::optional<std::pair<CSchnorrPubKey, CSchnorrPubKey>> SupervisionRegistry::GetCurrentKeys(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(asset);
    if (it == m_entries.end()) return std::nullopt;
    return std::make_pair(it->second.operational_key, it->second.recovery_key);
}

// Gives the policy as declared. Its keys keep their original values after a rotation, because the
// asset id commits to them.
std::optional<SupervisionPolicy> SupervisionRegistry::GetPolicy(const CAsset& asset) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(asset);
    if (it == m_entries.end()) return std::nullopt;
    return it->second.policy;
}

bool SupervisionRegistry::IsEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.empty();
}

std::map<CAsset, SupervisionPolicy> SupervisionRegistry::SnapshotPolicies() const
{
    std::lock_guard lock(m_mutex);
    std::map<CAsset, SupervisionPolicy> out;
    for (const auto& [asset, entry] : m_entries) out.emplace_hint(out.end(), asset, entry.policy);
    return out;
}

SupervisionRegistry::Entries SupervisionRegistry::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

// Outputs come first, spent coins second. A freeze record created and spent within one block is
// then added and removed again; the other way round, the removal would find nothing and the freeze
// would remain. The method takes no lock itself but lets each step lock, so a reader may see the
// state between two steps.
void SupervisionRegistry::ApplyBlock(const CBlock& block, const CBlockUndo& undo)
{
    for (const auto& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            if (auto declaration = ParseSupervisionDeclarationScript(out.scriptPubKey)) {
                AddSupervisedAsset(*declaration);
                LogPrintf("Supervision: asset %s is supervised\n", declaration->asset.GetHex());
            } else if (auto record = ParseSupervisionRecordScript(out.scriptPubKey)) {
                if (record->kind == SUPERVISION_FREEZE) {
                    // A pause takes this path as well, with an all-zero target, and is logged as a
                    // freeze of that value.
                    AddFreeze(record->asset, record->target);
                    LogPrintf("Supervision: %s freezes script %s\n", record->asset.GetHex(), record->target.GetHex());
                } else {
                    ApplyRotation(*record);
                    LogPrintf("Supervision: %s rotates a key\n", record->asset.GetHex());
                }
            }
        }
    }
    for (const CTxUndo& tx_undo : undo.vtxundo) {
        for (const Coin& coin : tx_undo.vprevout) {
            auto record = ParseSupervisionRecordScript(coin.out.scriptPubKey);
            // Only a spent freeze record changes the state; spending a rotation record does not
            // bring the earlier key back.
            if (!record || record->kind != SUPERVISION_FREEZE) continue;
            RemoveFreeze(record->asset, record->target);
            LogPrintf("Supervision: %s unfreezes script %s\n", record->asset.GetHex(), record->target.GetHex());
        }
    }
}

void SupervisionRegistry::UndoBlock(const CBlock& block, const CBlockUndo& undo)
{
    // Restores the freezes whose records the block spent before its own outputs are taken back. A
    // record both created and spent in the block is thus added and then removed, leaving no trace.
    for (const CTxUndo& tx_undo : undo.vtxundo) {
        for (const Coin& coin : tx_undo.vprevout) {
            auto record = ParseSupervisionRecordScript(coin.out.scriptPubKey);
            if (record && record->kind == SUPERVISION_FREEZE) AddFreeze(record->asset, record->target);
        }
    }
    for (const auto& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            if (auto declaration = ParseSupervisionDeclarationScript(out.scriptPubKey)) {
                RemoveSupervisedAsset(declaration->asset);
            } else if (auto record = ParseSupervisionRecordScript(out.scriptPubKey)) {
                if (record->kind == SUPERVISION_FREEZE) {
                    RemoveFreeze(record->asset, record->target);
                } else {
                    UndoRotation(*record);
                }
            }
        }
    }
}

bool SupervisionRegistry::Rebuild(const CCoinsView& view, int activation_height)
{
    // Emptying first means that every failure below leaves an empty registry rather than an
    // outdated one.
    Clear();
    std::unique_ptr<CCoinsViewCursor> cursor = view.Cursor();
    if (!cursor) {
        LogPrintf("Supervision: the coin database offers no cursor; registry cannot be rebuilt\n");
        return false;
    }
    // Built aside and installed whole, so that no reader sees a half-built
    // registry and a failure leaves it empty.
    Entries entries;
    size_t frozen_targets = 0;
    std::vector<SupervisionRecord> records;
    for (; cursor->Valid(); cursor->Next()) {
        COutPoint key;
        Coin coin;
        if (!cursor->GetKey(key) || !cursor->GetValue(coin)) {
            LogPrintf("Supervision: a coin record cannot be read; registry cannot be rebuilt\n");
            return false;
        }
        const CTxOut& out = coin.out;
        if (out.scriptPubKey.empty() && out.nAsset.IsNull() && out.nValue.IsNull() && out.nNonce.IsNull()) continue;
        // Look-alike scripts from before activation carry no meaning, just as
        // SupervisionApplyBlock skips those blocks.
        if (int(coin.nHeight) < activation_height) continue;
        if (auto declaration = ParseSupervisionDeclarationScript(out.scriptPubKey)) {
            AddAssetTo(entries, *declaration);
        } else if (auto record = ParseSupervisionRecordScript(out.scriptPubKey)) {
            // Set aside until the scan ends, because a record can come up before the declaration
            // of its asset, and AddFreezeTo would silently drop it. Only unspent coins are
            // scanned, so lifted freezes do not appear.
            records.push_back(std::move(*record));
        }
    }

    // Holds pointers into records, which must not grow from here on. A list allows entries to be
    // erased in mid-pass without disturbing the others.
    std::list<const SupervisionRecord*> rotations;
    for (const SupervisionRecord& record : records) {
        if (record.kind == SUPERVISION_FREEZE) {
            AddFreezeTo(entries, frozen_targets, record.asset, record.target);
        } else {
            rotations.push_back(&record);
        }
    }
    // A rotation applies once the key it replaces is in force; the database
    // orders records by outpoint, not by chain order, so keep passing over
    // the rest while a pass applies one.
    for (bool applied = true; applied && !rotations.empty();) {
        applied = false;
        for (auto it = rotations.begin(); it != rotations.end();) {
            if (RotateIn(entries, **it, (*it)->replaced_key, (*it)->target)) {
                it = rotations.erase(it);
                applied = true;
            } else {
                ++it;
            }
        }
    }
    // What remains replaces a key that never came into force, or names an asset without a
    // declaration. Unlike a freeze of an unknown asset, which is ignored, this fails the rebuild.
    if (!rotations.empty()) {
        LogPrintf("Supervision: %u rotation records do not chain; registry cannot be rebuilt\n", unsigned(rotations.size()));
        return false;
    }
    Reset(std::move(entries));
    return true;
}

SupervisionRegistry& GetSupervisionRegistry()
{
    // Built on the first call and shared by the whole process; the language makes that first
    // construction thread-safe.
    static SupervisionRegistry registry;
    return registry;
}

// Activation is inclusive, and a height of zero or less turns supervision off. With 100
// configured, block 99 is inactive and block 100 active.
bool SupervisionActiveAt(int height) { return g_supervised_assets_height > 0 && height >= g_supervised_assets_height; }

void SupervisionApplyBlock(const CBlock& block, const CBlockUndo& undo, int height)
{
    if (!SupervisionActiveAt(height)) return;
    GetSupervisionRegistry().ApplyBlock(block, undo);
    // Runs after the registry has changed, so anything the queue reads from it already reflects
    // this block. Undoing a block does not touch the queue.
    GetPrivateSubmissionQueue().Update(block, height);
}

void SupervisionUndoBlock(const CBlock& block, const CBlockUndo& undo, int height)
{
    if (!SupervisionActiveAt(height)) return;
    GetSupervisionRegistry().UndoBlock(block, undo);
}

bool RebuildSupervisionRegistry(const CCoinsView& view)
{
    // With supervision off, an empty registry is the correct state and counts as success. Going on
    // to Rebuild would admit coins of every height.
    if (g_supervised_assets_height <= 0) {
        GetSupervisionRegistry().Clear();
        return true;
    }
    return GetSupervisionRegistry().Rebuild(view, g_supervised_assets_height);
}
