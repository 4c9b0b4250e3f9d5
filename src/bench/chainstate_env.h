// The set-up of the benchmarks that run over a chain state on disk: a
// regtest data directory of their own, the validation event bus on a
// scheduler thread, and an empty chain state opened in that directory.
#ifndef KORVANE_BENCH_CHAINSTATE_ENV_H
#define KORVANE_BENCH_CHAINSTATE_ENV_H

#include <fs.h>
#include <txmempool.h>
#include <validation.h>

#include <cstddef>
#include <memory>
#include <string>

/** The signing contexts started, regtest selected, and -datadir pointing
 *  at "korvane_<name>_bench_<pid>" in the temporary folder, emptied first
 *  and removed with the object. */
class BenchDataDir
{
public:
    explicit BenchDataDir(const std::string& name);
    ~BenchDataDir();
    BenchDataDir(const BenchDataDir&) = delete;
    BenchDataDir& operator=(const BenchDataDir&) = delete;

    const fs::path& Path() const { return m_dir; }

private:
    fs::path m_dir;
};

/** A hold on the validation event bus, which one scheduler thread serves
 *  for every holder at once (the bus takes one scheduler): the first hold
 *  attaches it; a hold that ends waits for the queued callbacks; the last
 *  one also stops the scheduler, removes the listeners and detaches it.
 *  Benchmarks of several files can thus keep their set-ups alive together
 *  in one run. */
class BenchEventBus
{
public:
    BenchEventBus();
    ~BenchEventBus();
    BenchEventBus(const BenchEventBus&) = delete;
    BenchEventBus& operator=(const BenchEventBus&) = delete;
};

/** How OpenBenchChainstate opens the coins and the block index. */
struct BenchChainstateOptions {
    size_t coin_db_bytes{1 << 20};
    bool coin_db_in_memory{false};
    size_t coin_cache_bytes{size_t{64} << 20};
    /** As start-up does under -reindex: block index and coins wiped, the
     *  reindex flag set, no genesis block written. */
    bool reindex{false};
    /** The pool the chain state feeds, if any. */
    CTxMemPool* mempool{nullptr};
};

/** The first chain state of chainman over the data directory's block
 *  index, with the genesis block stored (not connected) unless reindexing;
 *  takes g_chain_lock itself. Aborts the program when a step fails. */
CChainState& OpenBenchChainstate(ChainstateManager& chainman, const BenchChainstateOptions& options);

/** A data directory with the event bus running and an empty chain state
 *  in it; the chain state goes first at the end, then the bus, then the
 *  directory. */
struct BenchChainstate {
    BenchDataDir dir;
    BenchEventBus bus;
    std::unique_ptr<ChainstateManager> chainman;
    CChainState* chainstate{nullptr};

    BenchChainstate(const std::string& name, const BenchChainstateOptions& options);
    ~BenchChainstate();
    BenchChainstate(const BenchChainstate&) = delete;
    BenchChainstate& operator=(const BenchChainstate&) = delete;
};

#endif // KORVANE_BENCH_CHAINSTATE_ENV_H
