// Checkpoint commitments: a block of this chain is checkpointed by putting
// "VIRAREZ" ‖ block hash (stored order) ‖ height (LE32) in an OP_RETURN
// output of any parent-chain transaction. This unit recognises them in
// scanned parent blocks, keeps every occurrence with the parent block that
// carries it (at most 100,000, lowest parent height evicted first), keeps
// that store and the scan position in poscheckpoints.dat, and counts
// parent-chain events touching what the wallet watches.
//
// The store and scan tip are guarded by g_anchor_state_mutex; the watch
// sets by g_parent_watch_mutex, never held together with it. Scans, records
// and saves run on the anchor watcher's thread; file work is done outside
// every lock. Nothing here throws to its caller.
#ifndef KORVANE_ANCHOR_CHECKPOINTS_H
#define KORVANE_ANCHOR_CHECKPOINTS_H

#include <fs.h>
#include <primitives/rudezu/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <vector>

inline constexpr size_t POS_CHECKPOINT_COMMITMENT_SIZE = 43;
inline constexpr size_t POS_CHECKPOINTS_MAX = 100000;

struct PosCheckpointRecord {
    uint256 committed_hash;
    uint32_t committed_height{0};
    int32_t parent_height{0};
    uint256 parent_hash;
    bool operator==(const PosCheckpointRecord&) const = default;
};

/** Ordered by committed hash (bytewise), committed height, parent hash. */
struct PosCheckpointKey {
    uint256 parent_hash;
    uint32_t committed_height{0};
    uint256 committed_hash;
};
bool operator<(const PosCheckpointKey& a, const PosCheckpointKey& b);

// Guarded by g_anchor_state_mutex.
extern std::map<PosCheckpointKey, PosCheckpointRecord> g_pos_checkpoints;
extern uint256 g_last_scanned_parent_tip;

/** The checkpoint-finalized block (height -1: none), kept by checkpoint
 *  finality; guarded by g_anchor_state_mutex. Eviction from the store never
 *  takes a commitment of this block. */
extern int32_t g_checkpoint_finalized_height;
extern uint256 g_checkpoint_finalized_hash;

// Guarded by g_parent_watch_mutex.
extern std::mutex g_parent_watch_mutex;
extern std::set<std::vector<unsigned char>> g_parent_watch_scripts;
extern std::set<Sidechain::Rudezu::COutPoint> g_parent_watch_outpoints;
extern std::atomic<uint64_t> g_parent_watch_touches;

/** Set until the first raw parent block that does not read as one. */
extern std::atomic<bool> g_parent_raw_blocks;

/** Found only for exactly 43 bytes beginning with the tag. */
bool ParseCheckpointCommitment(std::span<const unsigned char> data, uint256& block_hash, uint32_t& height);
std::array<unsigned char, POS_CHECKPOINT_COMMITMENT_SIZE> MakeCheckpointCommitment(const uint256& block_hash, uint32_t height);

/** Counts a watched-script match and records a new commitment the script
 *  carries (OP_RETURN, then a push of the 43 bytes); true when one was new.
 *  The caller saves the store (once per scanned block that added some). */
bool RecordCheckpointIfPresent(const CScript& script, int32_t parent_height, const uint256& parent_hash);
/** Scans one block's transactions and saves the store once if they added
 *  commitments. */
void ScanParentBlockTransactions(const std::vector<Sidechain::Rudezu::SharedTransaction>& txs, int32_t parent_height, const uint256& parent_hash);

/** Scan one parent block fetched as raw bytes, or as verbose JSON; true with
 *  its previous-block hash when scanned. */
bool ScanBlockViaRaw(const uint256& hash, int32_t height, uint256& previous);
bool ScanBlockViaJson(const uint256& hash, int32_t height, uint256& previous);

fs::path GetPosCheckpointFilePath();
void SavePosCheckpointState();
void LoadPosCheckpointState();
std::vector<PosCheckpointRecord> GetCheckpointCommitments();

/** Moves the given sets in (leaving them empty). */
void ReplaceParentWatchSets(std::set<std::vector<unsigned char>>& scripts, std::set<Sidechain::Rudezu::COutPoint>& outpoints);
uint64_t GetParentWatchTouches();
void NoteParentWatchTouch();

#endif // KORVANE_ANCHOR_CHECKPOINTS_H
