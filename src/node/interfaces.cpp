/*
 * Answers the questions that chain clients put to a running node, by forwarding them to the
 * services held in a NodeContext. Block queries take g_chain_lock, look up an index entry and hand
 * it to FillBlock, which fills only the fields the caller asked for. Methods that read the mempool
 * directly test for it first and have an answer for a node without one. Where the chain lock and
 * the pool lock are both held, the chain lock is taken first. Services are read from the context
 * at the time of the call, so the interface can be created before them.
 */
#include <node/interfaces.h>

#include <assets/asset_directory.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/validation.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <node/coin.h>
#include <node/context.h>
#include <node/interfaces_check.h>
#include <node/interfaces_notifications.h>
#include <node/pos_control.h>
#include <pos/policy_asset.h>
#include <net.h>
#include <net_processing.h>
#include <pos_producer.h>
#include <node/transaction.h>
#include <policy/feerate.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <policy/rbf.h>
#include <primitives/block.h>
#include <rpc/server.h>
#include <shutdown.h>
#include <supervision_registry.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/time.h>
#include <util/check.h>
#include <util/ui_signals.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <validation_mempool_accept.h>
#include <validationinterface.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace node {
namespace {

// Must be entered with g_chain_lock held, since the data branch releases and retakes it by hand. A
// null pointer in the request means the field is not wanted. A null index returns false and leaves
// the request untouched, so callers can pass on a failed lookup without testing it.
bool FillBlock(const CBlockIndex* index, const interfaces::FoundBlock& block, const CChain& active, const BlockManager& blockman)
{
    if (!index) return false;
    if (block.m_hash) *block.m_hash = index->GetBlockHash();
    if (block.m_height) *block.m_height = index->nHeight;
    if (block.m_time) *block.m_time = index->GetBlockTime();
    if (block.m_max_time) *block.m_max_time = index->GetBlockTimeMax();
    if (block.m_mtp_time) {
        std::vector<int64_t> times;
        // Collects the times of this block and up to ten before it; the middle one after sorting
        // is the median. Near the start of the chain there are fewer: three blocks give element 1,
        // the true middle, and four give element 2, the later of the two middle ones.
        for (const CBlockIndex* p = index; p && times.size() < 11; p = p->pprev) times.push_back(p->GetBlockTime());
        std::sort(times.begin(), times.end());
        *block.m_mtp_time = times[times.size() / 2];
    }
    // A height names one block in the active chain, so comparing entries tells whether this block
    // is the one there or lies on another branch.
    if (block.m_in_active_chain) *block.m_in_active_chain = active[index->nHeight] == index;
    if (block.m_locator) *block.m_locator = active.GetLocator(index);
    if (block.m_next_block) {
        // Only a block in the active chain has a next block here. For a block on another branch,
        // and for the tip, null is passed down and the nested request is not marked as found.
        FillBlock(active[index->nHeight] == index ? active[index->nHeight + 1] : nullptr, *block.m_next_block, active, blockman);
    }
    if (block.m_data) {
        // The read runs without the chain-state lock; the entry stays (block
        // index entries are never freed while the node runs).
        g_chain_lock.unlock();
        // Data comes last because the other fields need the lock. The active chain may move while
        // the lock is released, so what was filled above describes the chain before the read, and
        // a caller that continues afterwards may see a different tip.
        const bool read = blockman.ReadBlockFromDisk(*block.m_data, *index);
        g_chain_lock.lock();
        // A failed read leaves an empty block while the function still returns true. Callers that
        // ask for data must therefore test the block itself, not just the result.
        if (!read) *block.m_data = CBlock();
    }
    block.found = true;
    return true;
}

// Keeps a reference to the context and owns nothing, so the context must outlive it.
class ChainImpl : public interfaces::Chain
{
public:
    explicit ChainImpl(NodeContext& node) : m_node(node) {}

    // Methods that go through chainman(), chainstate() or active() require the chain state manager
    // to exist; unlike the mempool, its absence has no fallback answer here.
    ChainstateManager& chainman() { return CHECKED(m_node.chainman.get(), "\"m_node.chainman\" && check"); }
    CChainState& chainstate() { return chainman().GetActiveChainstate(); }
    CChain& active() { return chainman().ActiveChain(); }

    std::optional<int> getHeight() override
    {
        ChainLock lock(g_chain_lock);
        // A chain without blocks has height -1, which becomes nullopt.
        const int height = active().Height();
        if (height >= 0) return height;
        return std::nullopt;
    }
    uint256 getBlockHash(int height) override
    {
        ChainLock lock(g_chain_lock);
        // A height outside the active chain gives a null entry and fails the check. The lock is
        // not kept between getHeight() and this call, so a height obtained earlier may be gone
        // after a reorganisation.
        return CHECKED(active()[height], "block").GetBlockHash();
    }
    bool haveBlockOnDisk(int height) override
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* block = active()[height];
        return block && (block->nStatus & BLOCK_HAVE_DATA) != 0 && block->nTx > 0;
    }
    CBlockLocator getTipLocator() override
    {
        ChainLock lock(g_chain_lock);
        return active().GetLocator();
    }
    std::optional<int> findLocatorFork(const CBlockLocator& locator) override
    {
        ChainLock lock(g_chain_lock);
        if (const CBlockIndex* fork = chainstate().FindLocatorFork(locator)) return fork->nHeight;
        return std::nullopt;
    }
    bool findBlock(const uint256& hash, const interfaces::FoundBlock& block) override
    {
        ChainLock lock(g_chain_lock);
        return FillBlock(chainman().m_blockman.LookupBlockIndex(hash), block, active(), chainman().m_blockman);
    }
    bool findFirstBlockWithTimeAndHeight(int64_t min_time, int min_height, const interfaces::FoundBlock& block) override
    {
        ChainLock lock(g_chain_lock);
        // When no block satisfies both limits the search gives null, which FillBlock turns into
        // false.
        return FillBlock(active().FindEarliestAtLeast(min_time, min_height), block, active(), chainman().m_blockman);
    }
    bool findAncestorByHeight(const uint256& block_hash, int ancestor_height, const interfaces::FoundBlock& ancestor_out) override
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        // The range is tested before GetAncestor is called. A height equal to the block's own is
        // allowed and yields the block itself.
        if (!block || ancestor_height < 0 || ancestor_height > block->nHeight) return false;
        return FillBlock(block->GetAncestor(ancestor_height), ancestor_out, active(), chainman().m_blockman);
    }
    bool findAncestorByHash(const uint256& block_hash, const uint256& ancestor_hash, const interfaces::FoundBlock& ancestor_out) override
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        const CBlockIndex* ancestor = chainman().m_blockman.LookupBlockIndex(ancestor_hash);
        // The candidate counts only if the block's own branch has that very entry at the
        // candidate's height. With a block at height 100, a candidate at 120 has no match and is
        // dropped, as is one at 90 on another branch. A block passes as its own ancestor.
        if (block && ancestor && block->GetAncestor(ancestor->nHeight) != ancestor) ancestor = nullptr;
        if (!block) ancestor = nullptr;
        return FillBlock(ancestor, ancestor_out, active(), chainman().m_blockman);
    }
    bool findCommonAncestor(const uint256& block_hash1, const uint256& block_hash2, const interfaces::FoundBlock& ancestor_out,
                            const interfaces::FoundBlock& block1_out, const interfaces::FoundBlock& block2_out) override
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* block1 = chainman().m_blockman.LookupBlockIndex(block_hash1);
        const CBlockIndex* block2 = chainman().m_blockman.LookupBlockIndex(block_hash2);
        // With either block unknown there is no common ancestor and the result is false, but the
        // block that is known is still filled in.
        const CBlockIndex* ancestor = block1 && block2 ? LastCommonAncestor(block1, block2) : nullptr;
        // All three are filled, whatever the first answers.
        const bool a = FillBlock(ancestor, ancestor_out, active(), chainman().m_blockman);
        const bool b = FillBlock(block1, block1_out, active(), chainman().m_blockman);
        const bool c = FillBlock(block2, block2_out, active(), chainman().m_blockman);
        return a && b && c;
    }
    void findCoins(std::map<COutPoint, Coin>& coins) override
    {
        // Without a mempool the chain state alone answers, under the same rule as FindCoins: a
        // coin that is not found is cleared, so no entry keeps what the caller had put in it.
        if (!m_node.mempool) {
            ChainLock lock(g_chain_lock);
            CCoinsViewCache& chain_view = chainstate().CoinsTip();
            for (auto& [outpoint, coin] : coins) {
                if (!chain_view.GetCoin(outpoint, coin)) coin.Clear();
            }
            return;
        }
        FindCoins(chainman(), *m_node.mempool, coins);
    }
    double guessVerificationProgress(const uint256& block_hash) override
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        if (!block) return 0.0;
        return EstimateSyncProgress(block, Params().GetConsensus().pow_target_spacing);
    }
    bool hasBlocks(const uint256& block_hash, int min_height, std::optional<int> max_height) override
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        if (!block) return false;
        if (max_height) {
            if (*max_height < 0) return false;
            // Moves down to max_height when the block lies above it; a lower block is used as it
            // is. With a block at 100, a minimum of 10 and a maximum of 50, heights 50 down to 10
            // are checked.
            if (block->nHeight >= *max_height) block = block->GetAncestor(*max_height);
        }
        for (; block; block = block->pprev) {
            if (!(block->nStatus & BLOCK_HAVE_DATA)) return false;
            // Comes after the data test, so the block at min_height must have its data too. The
            // first block of the chain ends the walk when min_height lies below it. A block
            // already below min_height is checked alone: at height 5 with a minimum of 10, only
            // block 5 is looked at.
            if (block->nHeight <= min_height || !block->pprev) return true;
        }
        return false;
    }
    Replaceability isRBFOptIn(const CTransaction& tx) override
    {
        if (!m_node.mempool) return GetReplaceabilityWithoutPool(tx);
        std::lock_guard<std::recursive_mutex> lock(m_node.mempool->m_pool_lock);
        return GetReplaceability(tx, *m_node.mempool);
    }
    bool isInMempool(const uint256& txid) override
    {
        if (!m_node.mempool) return false;
        return m_node.mempool->exists(GenTxid::Txid(txid));
    }
    bool isUnbroadcast(const uint256& txid) override
    {
        if (!m_node.mempool) return false;
        return m_node.mempool->IsUnbroadcastTx(txid);
    }
    bool hasDescendantsInMempool(const uint256& txid) override
    {
        if (!m_node.mempool) return false;
        std::lock_guard<std::recursive_mutex> lock(m_node.mempool->m_pool_lock);
        const auto entry = m_node.mempool->FindEntry(txid);
        // The count includes the transaction itself, so 1 means no descendants. The pool lock
        // keeps the entry in place while it is read.
        return entry && (*entry)->GetCountWithDescendants() > 1;
    }
    // Runs a trial acceptance and reports a refusal only when the verdict is definite. An empty
    // result does not mean that the transaction would be accepted: it also covers a node without a
    // mempool, missing inputs and conflicts.
    std::optional<interfaces::MempoolRefusal> checkMempoolRefusal(const SharedTransaction& tx) override
    {
        if (!m_node.chainman || !m_node.mempool) return std::nullopt;
        // The lambda limits g_chain_lock to the trial itself; the result is a local value and is
        // examined without the lock.
        MempoolAcceptResult result = [&] {
            ChainLock lock(g_chain_lock);
            return m_node.chainman->ProcessMempoolTransaction(tx, /*test_accept=*/true);
        }();
        if (result.m_result_type != MempoolAcceptResult::ResultType::REJECTED) return std::nullopt;
        const TxValidationState& state = result.m_state;
        if (!state.IsInvalid()) return std::nullopt;
        if (state.GetResult() == TxValidationResult::TX_MISSING_INPUTS || state.GetResult() == TxValidationResult::TX_CONFLICT) {
            return std::nullopt;
        }
        interfaces::MempoolRefusal refusal;
        refusal.reject_reason = state.GetRejectReason();
        if (refusal.reject_reason == "bad-txns-asset-frozen") {
            // The debug text ends with the frozen asset's label or id; a
            // whole-asset freeze is a pause.
            const std::string debug = state.GetDebugMessage();
            // What follows the last space is taken as the label or id: a text ending in " ABC"
            // gives "ABC". With no space, or a label that does not resolve to an asset, the reason
            // stays as reported.
            const size_t space = debug.rfind(' ');
            if (space != std::string::npos) {
                const CAsset asset = ParseAssetLabelOrId(debug.substr(space + 1));
                if (!asset.IsNull() && GetSupervisionRegistry().IsPaused(asset)) refusal.reject_reason = "bad-txns-asset-paused";
            }
        }
        // True for a consensus failure alone; a refusal on policy grounds leaves it false.
        refusal.release_inputs = state.GetResult() == TxValidationResult::TX_CONSENSUS;
        return refusal;
    }
    bool broadcastTransaction(const SharedTransaction& tx, const CAmount& max_tx_fee, bool relay, std::string& err_string) override
    {
        // Reduces the error code to a bool, with err_string passed on for the explanation. The
        // call does not wait for the validation callbacks, so success does not mean that listeners
        // have already seen the transaction.
        return BroadcastTransaction(m_node, tx, err_string, max_tx_fee, relay, /*wait_callback=*/false) == TransactionError::OK;
    }
    void getTransactionAncestry(const uint256& txid, size_t& ancestors, size_t& descendants, size_t* ancestorsize,
                                CAmount* ancestorfees) override
    {
        // Zeroed first, so a node without a mempool reports 0 for both. The two optional outputs
        // are not written in that case.
        ancestors = descendants = 0;
        if (!m_node.mempool) return;
        m_node.mempool->GetAncestryCounts(txid, ancestors, descendants, ancestorsize, ancestorfees);
    }
    void getPackageLimits(unsigned int& limit_ancestor_count, unsigned int& limit_descendant_count) override
    {
        limit_ancestor_count = unsigned(g_args.GetIntArg("-limitancestorcount", 25));
        limit_descendant_count = unsigned(g_args.GetIntArg("-limitdescendantcount", 25));
    }
    // Asks whether the transaction would fit the ancestor and descendant limits if it were added
    // now. Without a mempool there is nothing to exceed and the answer is true.
    bool checkChainLimits(const SharedTransaction& tx) override
    {
        if (!m_node.mempool) return true;
        // Built for this check alone and not added to the pool.
        const CTxMemPoolEntry entry(tx, 0, g_policy_asset, 0, 0, 0, false, 0, EntryLockPoints{});
        const uint64_t ancestor_count = uint64_t(g_args.GetIntArg("-limitancestorcount", 25));
        // The size options are given in thousands: the default of 101 becomes 101000. The count
        // options are used as they are.
        const uint64_t ancestor_size = uint64_t(g_args.GetIntArg("-limitancestorsize", 101)) * 1000;
        const uint64_t descendant_count = uint64_t(g_args.GetIntArg("-limitdescendantcount", 25));
        const uint64_t descendant_size = uint64_t(g_args.GetIntArg("-limitdescendantsize", 101)) * 1000;
        std::string unused_error;
        EntrySet ancestors;
        std::lock_guard<std::recursive_mutex> lock(m_node.mempool->m_pool_lock);
        // Only the verdict matters here; the collected ancestors and the error text are dropped.
        return m_node.mempool->CollectAncestors(entry, ancestors, ancestor_count, ancestor_size, descendant_count, descendant_size,
                                                unused_error);
    }
    CFeeRate estimateSmartFee(int num_blocks, bool conservative, SmartFeeDetail* calc) override
    {
        if (!m_node.fee_estimator) return {};
        return m_node.fee_estimator->EstimateSmart(num_blocks, calc, conservative);
    }
    unsigned int estimateMaxBlocks() override
    {
        if (!m_node.fee_estimator) return 0;
        return m_node.fee_estimator->MaxTrackedTarget(EstimateHorizon::Long);
    }
    CFeeRate mempoolMinFee() override
    {
        if (!m_node.mempool) return {};
        std::lock_guard<std::recursive_mutex> lock(m_node.mempool->m_pool_lock);
        // The option is given in millions of bytes, so the default of 300 becomes 300000000. The
        // rolling minimum depends on the size limit, which is why it is passed in.
        return m_node.mempool->GetRollingMinFeeRate(uint64_t(g_args.GetIntArg("-maxmempool", 300)) * 1000000);
    }
    CFeeRate relayMinFee() override { return g_min_relay_fee; }
    CFeeRate relayIncrementalFee() override
    {
        if (!m_node.mempool) return CFeeRate(DEFAULT_INCREMENTAL_RELAY_FEE);
        return m_node.mempool->GetIncrementalRelayFee();
    }
    CFeeRate relayDustFee() override { return g_dust_relay_fee; }
    bool havePruned() override
    {
        ChainLock lock(g_chain_lock);
        return chainman().m_blockman.fHavePruned;
    }
    bool isReadyToBroadcast() override
    {
        return !fImporting && !chainman().m_blockman.fReindex && !isInitialBlockDownload();
    }
    bool isTipAtBestHeader() override
    {
        {
            // The inner block ends the lock's scope before the peer manager is asked, so that call
            // runs without g_chain_lock.
            ChainLock lock(g_chain_lock);
            const CBlockIndex* tip = active().Tip();
            const CBlockIndex* best = chainman().m_blockman.pindexBestHeader;
            if (tip == nullptr) return false;
            // Compares accumulated work and not height, so a tip on another branch with equal work
            // passes. With no best header known this test is skipped.
            if (best != nullptr && tip->nChainWork < best->nChainWork) return false;
        }
        // Right after a start the best header is only what the node had
        // saved; its peers may know newer blocks.
        return !m_node.peerman || m_node.peerman->HeardPeersOnHeaders();
    }
    bool isInitialBlockDownload() override { return chainstate().IsInitialBlockDownload(); }
    bool shutdownRequested() override { return ShutdownRequested(); }
    void initMessage(const std::string& message) override { g_ui_signals.CallInitMessageSignal(message); }
    void initWarning(const bilingual_str& message) override { ShowInitWarning(message); }
    void initError(const bilingual_str& message) override { ShowInitError(message); }
    void showProgress(const std::string& title, int progress, bool resume_possible) override
    {
        g_ui_signals.CallShowProgressSignal(title, progress, resume_possible);
    }
    std::unique_ptr<interfaces::Handler> handleNotifications(std::shared_ptr<Notifications> notifications) override
    {
        return std::make_unique<NotificationsHandlerImpl>(std::move(notifications));
    }
    // Returns at once if the tip is still old_tip, and otherwise waits until the callbacks queued
    // so far have run. A null old_tip skips the comparison and waits.
    void waitForNotificationsIfTipChanged(const uint256& old_tip) override
    {
        if (!old_tip.IsNull()) {
            ChainLock lock(g_chain_lock);
            const CBlockIndex* tip = active().Tip();
            if (tip && tip->GetBlockHash() == old_tip) return;
        }
        // The lock has been released by now. Waiting with it held could deadlock, because a queued
        // callback may need g_chain_lock itself.
        SyncWithValidationInterfaceQueue();
    }
    std::unique_ptr<interfaces::Handler> handleRpc(const CRPCCommand& command) override
    {
        return std::make_unique<RpcHandlerImpl>(command);
    }
    bool rpcEnableDeprecated(const std::string& method) override { return IsDeprecatedRpcEnabled(method); }
    void rpcRunLater(const std::string& name, std::function<void()> fn, int64_t seconds) override
    {
        RPCRunLater(name, std::move(fn), seconds);
    }
    int rpcSerializationFlags() override { return GetRpcSerializationFlags(); }
    UniValue getSetting(const std::string& name) override { return g_args.GetSettingValue(name); }
    std::vector<UniValue> getSettingsList(const std::string& name) override { return g_args.GetSettingValueList(name); }
    UniValue getRwSetting(const std::string& name) override
    {
        UniValue result;
        // The value is copied out while the settings are locked. An unknown name leaves the result
        // null, the same value that updateRwSetting takes as a request to erase.
        g_args.LockSettings([&](const util::Settings& settings) {
            const auto it = settings.rw_settings.find(name);
            if (it != settings.rw_settings.end()) result = it->second;
        });
        return result;
    }
    bool updateRwSetting(const std::string& name, const UniValue& value, bool write) override
    {
        g_args.LockSettings([&](util::Settings& settings) {
            if (value.isNull()) {
                settings.rw_settings.erase(name);
            } else {
                settings.rw_settings[name] = value;
            }
        });
        // Without write the change lives in memory only and the result is true. If writing the
        // file fails, the result is false but the change in memory remains.
        return !write || g_args.WriteSettingsFile();
    }
    void requestMempoolTransactions(Notifications& notifications) override
    {
        if (!m_node.mempool) return;
        // Both locks stay held to the end, so no transaction can leave the pool between the
        // listing and its GetTxInfo call. The callbacks therefore run with both locks held.
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(m_node.mempool->m_pool_lock);
        std::vector<uint256> txids;
        m_node.mempool->ListTxids(txids);
        // Gives a fixed order by transaction id, which is not an order of dependency: a child may
        // be announced before its parent.
        std::sort(txids.begin(), txids.end());
        for (const uint256& txid : txids) notifications.transactionAddedToMempool(m_node.mempool->GetTxInfo(txid), 0);
    }
    const CBlockIndex* getActiveTip() override
    {
        ChainLock lock(g_chain_lock);
        // The entry remains valid after the lock is released, but it may no longer be the tip by
        // the time the caller uses it.
        return active().Tip();
    }
    bool setStakerKeys(const std::vector<CKey>& keys, PosControlResult& result, std::string& error) override
    {
        // The context's own slot: a producer made here runs over the node's
        // peers and is the one start-up and shutdown see.
        PosProducerServices& services = m_node.pos_producer;
        // Set again on each call, as plain pointers to services the context owns; one that has not
        // been created yet is passed as null.
        services.chainman = m_node.chainman.get();
        services.mempool = m_node.mempool.get();
        services.args = m_node.args;
        services.connman = m_node.connman.get();
        return EnablePosProducer(services, keys, result, error);
    }
    MempoolAcceptResult testMempoolAccept(const SharedTransaction& tx) override
    {
        ChainLock lock(g_chain_lock);
        // A trial run that leaves the pool unchanged. Unlike checkMempoolRefusal, it returns the
        // full result, with missing inputs and conflicts included.
        return AcceptToMemoryPool(chainstate(), tx, GetTimeSecondsMockable(), /*bypass_limits=*/false, /*test_accept=*/true);
    }
    bool testBlockValidity(BlockValidationState& state, const CChainParameters& chainparams, const CBlock& block, CBlockIndex* prev,
                           bool check_pow, bool check_merkle_root) override
    {
        ChainLock lock(g_chain_lock);
        return TestBlockValidity(state, chainparams, chainstate(), block, prev, check_pow, check_merkle_root);
    }

private:
    NodeContext& m_node;
};

} // namespace

std::unique_ptr<interfaces::Chain> CreateChainInterface(NodeContext& node) { return std::make_unique<ChainImpl>(node); }

} // namespace node
