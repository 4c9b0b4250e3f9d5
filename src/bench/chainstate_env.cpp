#include <bench/chainstate_env.h>

#include <bench/ecc_env.h>

#include <chainparams.h>
#include <common/args.h>
#include <scheduler.h>
#include <txdb.h>
#include <validationinterface.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

BenchDataDir::BenchDataDir(const std::string& name)
{
    EnsureEcc();
    SelectParams("regtest");
    m_dir = fs::temp_directory_path() / ("korvane_" + name + "_bench_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir));
    g_args.ClearPathCache();
}

BenchDataDir::~BenchDataDir()
{
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

namespace {

std::mutex g_bus_mutex;
int g_bus_holds = 0;
std::unique_ptr<CScheduler> g_bus_scheduler;

/** Waits for the queued callbacks, where the bus is attached: an in-process
 *  node of another benchmark may have detached it under the holds. */
void SyncBusIfAttached()
{
    if (MainSignalsInstance().IsAttached()) SyncWithValidationInterfaceQueue();
}

} // namespace

BenchEventBus::BenchEventBus()
{
    std::lock_guard lock(g_bus_mutex);
    if (g_bus_holds++ == 0) {
        g_bus_scheduler = std::make_unique<CScheduler>();
        CScheduler& scheduler = *g_bus_scheduler;
        scheduler.serviceThread = std::thread([&scheduler] { scheduler.serviceQueue(); });
    }
    // A set-up of another kind (an in-process node of the wallet
    // benchmarks) attaches and detaches the bus on its own; a later hold
    // finds it detached under the earlier ones and attaches it again.
    if (!MainSignalsInstance().IsAttached()) MainSignalsInstance().AttachScheduler(*g_bus_scheduler);
}

BenchEventBus::~BenchEventBus()
{
    std::lock_guard lock(g_bus_mutex);
    SyncBusIfAttached();
    if (--g_bus_holds > 0) return;
    g_bus_scheduler->stop();
    MainSignalsInstance().RunQueuedCallbacksNow();
    RemoveAllValidationListeners();
    MainSignalsInstance().DetachScheduler();
    g_bus_scheduler.reset();
}

CChainState& OpenBenchChainstate(ChainstateManager& chainman, const BenchChainstateOptions& options)
{
    ChainLock lock(g_chain_lock);
    CChainState& chainstate = chainman.InitializeChainstate(options.mempool);
    node::BlockManager& blockman = chainman.m_blockman;
    blockman.fReindex = options.reindex;
    blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(
        DBOptions{.path = g_args.GetBlocksDirPath() / "index", .wipe_data = options.reindex});
    if (options.reindex) blockman.m_block_tree_db->SetReindexFlag(true);
    if (!chainman.LoadBlockIndex()) std::abort();
    if (!options.reindex && !chainstate.LoadGenesisBlock()) std::abort();
    chainstate.OpenCoinsDB(options.coin_db_bytes, options.coin_db_in_memory, options.reindex);
    chainstate.InitCoinsCache(options.coin_cache_bytes);
    return chainstate;
}

BenchChainstate::BenchChainstate(const std::string& name, const BenchChainstateOptions& options) : dir(name)
{
    chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
    chainstate = &OpenBenchChainstate(*chainman, options);
}

BenchChainstate::~BenchChainstate()
{
    SyncBusIfAttached();
    chainstate = nullptr;
    chainman.reset();
}
