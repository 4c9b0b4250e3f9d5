// The pool's file, mempool.dat in the network's data directory: a version
// (u64, always 1), the entries in depth-and-score order (transaction with
// witness, entry time i64, the sum of its prioritisation deltas i64), the
// deltas of transactions not in the pool (compact size, then txid and
// delta each, txid order) and the unbroadcast txids (compact size, then
// txids in order). No magic, no checksum.
//
// DumpMempool writes mempool.dat.new, commits it, renames it over
// mempool.dat and commits the directory. LoadMempool feeds every entry
// younger than -mempoolexpiry through acceptance, counts what happened and
// logs it. Neither throws: failures are logged and reported as false. A
// damaged file never allocates ahead of the bytes it holds; whatever was
// accepted before the damage stays.
//
// Locks: a dump takes its own process-wide mutex, then the pool's lock for
// the copy only. The load's acceptance step takes g_chain_lock per
// transaction (the caller's accept function does so).
#ifndef KORVANE_NODE_MEMPOOL_PERSIST_H
#define KORVANE_NODE_MEMPOOL_PERSIST_H

#include <fs.h>
#include <primitives/transaction.h>

#include <cstdint>
#include <cstdio>
#include <functional>

class CTxMemPool;

namespace node {

inline constexpr uint64_t MEMPOOL_DUMP_VERSION = 1;
inline constexpr const char* MEMPOOL_FILENAME = "mempool.dat";

/** Opens a file (path, C mode); null when it cannot. */
using FopenFn = std::function<std::FILE*(const fs::path&, const char*)>;

/** Submits one transaction with its entry time as the accept time, limits
 *  enforced, not as a test; true when it was accepted into the pool. The
 *  node wraps AcceptToMemoryPool on its active chain state. */
using MempoolLoadAccept = std::function<bool(const SharedTransaction& tx, int64_t accept_time)>;

/** Writes the pool's file into dir (the network's data directory when
 *  empty); true when written, committed and moved into place. */
[[nodiscard]] bool DumpMempool(const CTxMemPool& pool, const FopenFn& opener = OpenFileUtf8,
                               const fs::path& dir = {});

/** Loads dir's pool file (the network's data directory when empty); true
 *  when every entry was handled and the file read to its end. */
[[nodiscard]] bool LoadMempool(CTxMemPool& pool, const MempoolLoadAccept& accept, const FopenFn& opener = OpenFileUtf8,
                               const fs::path& dir = {});

} // namespace node

#endif // KORVANE_NODE_MEMPOOL_PERSIST_H
