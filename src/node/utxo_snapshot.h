// The coins snapshot file: the base block hash (32 bytes), the coin count
// (u64 little-endian), then exactly that many records of an outpoint (txid,
// u32 little-endian index) and the coin in its coin-database form; the file
// ends after the last record. The loader (ChainstateManager::ActivateSnapshot)
// reads the metadata and gets the file positioned at the first record.
#ifndef KORVANE_NODE_UTXO_SNAPSHOT_H
#define KORVANE_NODE_UTXO_SNAPSHOT_H

#include <fs.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <functional>
#include <optional>

class CCoinsView;

namespace node {

/** The first two fields of a snapshot file. */
struct SnapshotMetadata {
    uint256 m_base_blockhash;
    uint64_t m_coins_count{0};

    SERIALIZE_METHODS(SnapshotMetadata, obj) { READWRITE(obj.m_base_blockhash, obj.m_coins_count); }
};

/** Writes every coin of view (a coin database view: its cursor walks the
 *  stored set in key order) into a snapshot file at path, taken at the
 *  view's best block. The file is written under "<path>.incomplete",
 *  committed, and renamed into place; nothing is left at path on failure.
 *  interruption_point is called once per coin and may throw (the partial
 *  file is then removed). The metadata written, or none after a logged
 *  failure (unreadable coin, write error). */
[[nodiscard]] std::optional<SnapshotMetadata> WriteCoinsSnapshot(const CCoinsView& view, const fs::path& path,
                                                                 const std::function<void()>& interruption_point = {});

} // namespace node

#endif // KORVANE_NODE_UTXO_SNAPSHOT_H
