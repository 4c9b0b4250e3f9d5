#include <node/mempool_persist.h>

#include <common/args.h>
#include <logging.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <txmempool.h>
#include <util/fs_helpers.h>
#include <util/time.h>

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace node {

namespace {


fs::path PoolDir(const fs::path& dir) { return dir.empty() ? g_args.GetDataDir(true) : dir; }

} // namespace

bool DumpMempool(const CTxMemPool& pool, const FopenFn& opener, const fs::path& dir_in)
{
    const int64_t start = GetTimeMicros();
    static std::mutex dump_mutex;
    std::lock_guard dump_lock(dump_mutex);

    std::map<uint256, CAmount> deltas;
    std::vector<MempoolTxInfo> infos;
    std::set<uint256> unbroadcast;
    {
        std::lock_guard lock(pool.m_pool_lock);
        deltas = pool.GetFeeDeltas();
        infos = pool.ListInfo();
        unbroadcast = pool.GetUnbroadcastTxs();
    }
    const int64_t mid = GetTimeMicros();

    const fs::path dir = PoolDir(dir_in);
    const fs::path tmp = dir / (std::string(MEMPOOL_FILENAME) + ".new");
    try {
        std::FILE* f = opener(tmp, "wb");
        if (f == nullptr) return false;
        CAutoFile file(f, SER_STORAGE, DISK_CLIENT_VERSION);
        file << MEMPOOL_DUMP_VERSION;
        file << uint64_t(infos.size());
        for (const MempoolTxInfo& info : infos) {
            // The delta stored is the sum of prioritisation deltas in the
            // pool's value unit, which is what a load gives back through
            // PrioritiseTransaction; the fee paid may be in another asset.
            file << *info.tx;
            file << int64_t(info.m_time);
            file << int64_t(info.nFeeDelta);
            deltas.erase(info.tx->GetHash());
        }
        file << deltas;
        LogPrintf("Writing %d unbroadcast transactions to disk.\n", unbroadcast.size());
        file << unbroadcast;
        if (!FileCommit(file.Get())) throw std::runtime_error("FileCommit failed");
        if (file.fclose() != 0) throw std::runtime_error("FileCommit failed");
        if (!RenameOver(tmp, dir / MEMPOOL_FILENAME)) throw std::runtime_error("Rename failed");
        DirectoryCommit(dir);
        const int64_t last = GetTimeMicros();
        LogPrintf("Dumped mempool: %gs to copy, %gs to dump\n", double(mid - start) * 0.000001,
                  double(last - mid) * 0.000001);
    } catch (const std::exception& e) {
        LogPrintf("Failed to dump mempool: %s. Continuing anyway.\n", e.what());
        return false;
    }
    return true;
}

bool LoadMempool(CTxMemPool& pool, const MempoolLoadAccept& accept, const FopenFn& opener, const fs::path& dir_in)
{
    const int64_t expiry = g_args.GetIntArg("-mempoolexpiry", DEFAULT_MEMPOOL_EXPIRY_HOURS) * 60 * 60;
    std::FILE* f = opener(PoolDir(dir_in) / MEMPOOL_FILENAME, "rb");
    if (f == nullptr) {
        LogPrintf("Failed to open mempool file from disk. Continuing anyway.\n");
        return false;
    }
    CAutoFile file(f, SER_STORAGE, DISK_CLIENT_VERSION);
    int64_t succeeded = 0, failed = 0, expired = 0, already_there = 0, unbroadcast_count = 0;
    const int64_t now = GetTimeSeconds();
    try {
        uint64_t version;
        file >> version;
        if (version != MEMPOOL_DUMP_VERSION) return false;
        uint64_t count;
        file >> count;
        // No reservation by the count: a damaged count meets the end of the
        // file long before it could allocate anything.
        for (uint64_t i = 0; i < count; ++i) {
            SharedTransaction tx;
            MakeTransactionRefFromStream(file, tx);
            int64_t entry_time;
            int64_t delta;
            file >> entry_time;
            file >> delta;
            if (delta != 0) pool.PrioritiseTransaction(tx->GetHash(), delta);
            if (entry_time > now - expiry) {
                if (accept(tx, entry_time)) {
                    ++succeeded;
                } else if (pool.exists(GenTxid::Txid(tx->GetHash()))) {
                    ++already_there;
                } else {
                    ++failed;
                }
            } else {
                ++expired;
            }
            if (ShutdownRequested()) return false;
        }
        std::map<uint256, CAmount> deltas;
        file >> deltas;
        for (const auto& [txid, delta] : deltas) pool.PrioritiseTransaction(txid, delta);
        std::set<uint256> unbroadcast;
        file >> unbroadcast;
        unbroadcast_count = int64_t(unbroadcast.size());
        for (const uint256& txid : unbroadcast) {
            if (pool.GetTxInfo(txid) != nullptr) pool.AddUnbroadcastTx(txid);
        }
    } catch (const std::exception& e) {
        LogPrintf("Failed to deserialize mempool data on disk: %s. Continuing anyway.\n", e.what());
        return false;
    }
    LogPrintf("Imported mempool transactions from disk: %i succeeded, %i failed, %i expired, %i already there, %i waiting for initial broadcast\n",
              succeeded, failed, expired, already_there, unbroadcast_count);
    return true;
}

} // namespace node
