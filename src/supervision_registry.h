// The supervision registry: for every supervised asset of the active chain
// the policy it was declared with, the operational and recovery keys in
// force, and its frozen targets with the number of unspent freeze records
// naming each (the all-zero target marks a pause). It follows the active
// chain block by block and is rebuilt from the unspent-output set at start,
// its only persistent form: declarations and rotation records are never
// spent and a freeze record lives until it is spent, which lifts it.
//
// One mutex guards the map; each operation holds it for its own work only
// and copies results out. Writers (block connection, disconnection, the
// rebuild) run under the chain lock, as do the consensus and mempool
// readers. The mutex is a leaf: nothing else is locked while it is held.
#ifndef KORVANE_SUPERVISION_REGISTRY_H
#define KORVANE_SUPERVISION_REGISTRY_H

#include <primitives/asset.h>
#include <supervision.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

class CBlock;
class CBlockUndo;
class CCoinsView;

struct SupervisedAssetEntry {
    SupervisionPolicy policy; //!< as declared; never changes
    CSchnorrPubKey operational_key;
    CSchnorrPubKey recovery_key;
    /** Frozen target (script hash, or zero for a pause) → unspent freeze
     *  records naming it; never holds a count of 0. */
    std::map<uint256, uint32_t> frozen;
    bool operator==(const SupervisedAssetEntry&) const = default;
};

class SupervisionRegistry
{
public:
    using Entries = std::map<CAsset, SupervisedAssetEntry>;

    /** Inserts the asset or, when present, resets its policy and both keys
     *  (its frozen targets stay). */
    void AddSupervisedAsset(const SupervisionDeclaration& declaration);
    /** Drops the asset with its frozen targets. */
    void RemoveSupervisedAsset(const CAsset& asset);
    /** Counts one more freeze of target; nothing for an unknown asset. */
    void AddFreeze(const CAsset& asset, const uint256& target);
    /** Counts one freeze fewer, dropping the target at 0; nothing for an
     *  unknown asset or target. */
    void RemoveFreeze(const CAsset& asset, const uint256& target);
    /** A kind 2 or 3 record: the role's key becomes the record's new key
     *  when it is the key the record replaces. */
    void ApplyRotation(const SupervisionRecord& record);
    /** Reverses ApplyRotation: the role's key goes back to the replaced key
     *  when it is the record's new key. */
    void UndoRotation(const SupervisionRecord& record);
    void Clear();
    /** Replaces every entry at once. */
    void Reset(Entries entries);

    bool IsSupervised(const CAsset& asset) const;
    bool IsPaused(const CAsset& asset) const;
    /** Whether the asset is paused or target is among its frozen targets. */
    bool IsFrozen(const CAsset& asset, const uint256& target) const;
    /** Whether some asset has at least one frozen target. */
    bool AnyFreeze() const;
    std::map<uint256, uint32_t> GetFrozen(const CAsset& asset) const;
    /** (operational key, recovery key) in force. */
    std::optional<std::pair<CSchnorrPubKey, CSchnorrPubKey>> GetCurrentKeys(const CAsset& asset) const;
    std::optional<SupervisionPolicy> GetPolicy(const CAsset& asset) const;
    bool IsEmpty() const;
    std::map<CAsset, SupervisionPolicy> SnapshotPolicies() const;
    /** A copy of every entry. */
    Entries Snapshot() const;

    /** A connected block: its declarations, freezes and rotations in
     *  transaction and output order, then the freezes its inputs lifted
     *  (undo holds the coins the block spent). */
    void ApplyBlock(const CBlock& block, const CBlockUndo& undo);
    /** A disconnected block, in the reverse order of ApplyBlock. */
    void UndoBlock(const CBlock& block, const CBlockUndo& undo);
    /** Rebuilds from the coins of a coin database, ignoring coins created
     *  below activation_height. Rotation records are applied as they chain
     *  from the declared keys, whatever order the database holds them in.
     *  False (logged) without a cursor, on a failed read, or when rotation
     *  records remain that do not chain; the registry is then left empty. */
    [[nodiscard]] bool Rebuild(const CCoinsView& view, int activation_height);

private:
    mutable std::mutex m_mutex;
    Entries m_entries;
    /** Frozen targets over all entries, so that AnyFreeze is one read. */
    size_t m_frozen_targets{0};
};

/** The process-wide registry, created on first use. */
SupervisionRegistry& GetSupervisionRegistry();

/** Supervision is in force at this block height. */
[[nodiscard]] bool SupervisionActiveAt(int height);

/** Block connection's one call, after the block is connected, with the
 *  undo data read back from disk: from the activation height on, the
 *  process registry applies the block, then the private submission queue
 *  confirms and expires its entries. Below it nothing happens. */
void SupervisionApplyBlock(const CBlock& block, const CBlockUndo& undo, int height);
/** Block disconnection's one call: from the activation height on, the
 *  process registry reverses the block. The queue is not touched. */
void SupervisionUndoBlock(const CBlock& block, const CBlockUndo& undo, int height);
/** Start-up's one call, with the coin database once flushed: rebuilds the
 *  process registry when supervision is configured at all (true at once
 *  when it is off). */
[[nodiscard]] bool RebuildSupervisionRegistry(const CCoinsView& view);

#endif // KORVANE_SUPERVISION_REGISTRY_H
