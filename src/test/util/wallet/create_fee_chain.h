// A chain interface for the wallet's fee-rate tests: the real chain of an
// in-process node with its three fee answers (the smart estimate, the
// mempool minimum and the relay minimum) set by the test; every other call
// goes to the real chain unchanged.
#ifndef KORVANE_TEST_UTIL_WALLET_CREATE_FEE_CHAIN_H
#define KORVANE_TEST_UTIL_WALLET_CREATE_FEE_CHAIN_H

#include <test/util/wallet/node_fixture.h>

#include <chain.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <policy/fees.h>
#include <policy/rbf.h>
#include <policy/feerate.h>
#include <rpc/server.h>

#include <optional>

namespace wallet_test {

// Answers the three fee queries from public fields and hands the rest to a wrapped chain. A test
// builds it over a node's chain, sets the fields, and gives it to the code under test in that
// chain's place. The fields are read at each call, so a change shows in the next answer, while an
// estimate request also leaves its arguments behind to be checked. The wrapped chain is not
// consulted for these answers and never learns of them. Nothing is locked here, so fields must not
// be changed while another thread may be asking.
class FeeAnswerChain : public interfaces::Chain
{
public:
    // Only a reference is kept, so inner has to outlive this object. With InProcessNode, check
    // Ok() before passing Chain(): that accessor dereferences a pointer the node sets only near
    // the end of a successful start.
    explicit FeeAnswerChain(interfaces::Chain& inner) : m_inner(inner) {}

    /** The smart estimate (0 = none) and the estimator's reason it reports. */
    CFeeRate m_estimate{0};
    // Independent of m_estimate: nothing keeps the two in step, so a test that changes the
    // estimate to 0 must also choose the reason that should go with it.
    int m_estimate_reason{0};
    CFeeRate m_mempool_min{0};
    // The one non-zero answer by default. A caller taking the highest of the three gets max(0, 0,
    // 1000) = 1000 until the test sets something else.
    CFeeRate m_relay_min{1000};
    /** What the last estimate was asked. */
    std::optional<int> m_asked_target;
    // Empty means no estimate was requested, which a plain bool could not tell apart from a
    // request with conservative = false. Later requests overwrite it and nothing clears it, so
    // reset it by hand between two checks on one object.
    std::optional<bool> m_asked_conservative;

    // The target does not influence the answer: a request for 2 blocks and one for 100 both get
    // m_estimate, and only the recorded target differs.
    CFeeRate estimateSmartFee(int num_blocks, bool conservative, SmartFeeDetail* calc) override
    {
        m_asked_target = num_blocks;
        m_asked_conservative = conservative;
        // calc is optional, and a null pointer just skips the reason. Other members of a given
        // calc keep what the caller had in them.
        if (calc) calc->reason = m_estimate_reason;
        return m_estimate;
    }
    CFeeRate mempoolMinFee() override { return m_mempool_min; }
    CFeeRate relayMinFee() override { return m_relay_min; }

    // A virtual of the interface left out here would not reach the inner chain: a pure one makes
    // this class abstract, and one with a body runs the base version instead.
    std::optional<int> getHeight() override { return m_inner.getHeight(); }
    uint256 getBlockHash(int height) override { return m_inner.getBlockHash(height); }
    bool haveBlockOnDisk(int height) override { return m_inner.haveBlockOnDisk(height); }
    CBlockLocator getTipLocator() override { return m_inner.getTipLocator(); }
    std::optional<int> findLocatorFork(const CBlockLocator& locator) override { return m_inner.findLocatorFork(locator); }
    bool findBlock(const uint256& hash, const interfaces::FoundBlock& block) override { return m_inner.findBlock(hash, block); }
    bool findFirstBlockWithTimeAndHeight(int64_t min_time, int min_height, const interfaces::FoundBlock& block) override
    {
        return m_inner.findFirstBlockWithTimeAndHeight(min_time, min_height, block);
    }
    bool findAncestorByHeight(const uint256& block_hash, int ancestor_height, const interfaces::FoundBlock& ancestor_out) override
    {
        return m_inner.findAncestorByHeight(block_hash, ancestor_height, ancestor_out);
    }
    bool findAncestorByHash(const uint256& block_hash, const uint256& ancestor_hash, const interfaces::FoundBlock& ancestor_out) override
    {
        return m_inner.findAncestorByHash(block_hash, ancestor_hash, ancestor_out);
    }
    bool findCommonAncestor(
        const uint256& block_hash1, const uint256& block_hash2, const interfaces::FoundBlock& ancestor_out, const interfaces::FoundBlock& block1_out, const interfaces::FoundBlock& block2_out) override
    {
        return m_inner.findCommonAncestor(block_hash1, block_hash2, ancestor_out, block1_out, block2_out);
    }
    void findCoins(std::map<COutPoint, Coin>& coins) override { m_inner.findCoins(coins); }
    double guessVerificationProgress(const uint256& block_hash) override { return m_inner.guessVerificationProgress(block_hash); }
    bool hasBlocks(const uint256& block_hash, int min_height, std::optional<int> max_height) override
    {
        return m_inner.hasBlocks(block_hash, min_height, max_height);
    }
    Replaceability isRBFOptIn(const CTransaction& tx) override { return m_inner.isRBFOptIn(tx); }
    bool isInMempool(const uint256& txid) override { return m_inner.isInMempool(txid); }
    bool isUnbroadcast(const uint256& txid) override { return m_inner.isUnbroadcast(txid); }
    bool hasDescendantsInMempool(const uint256& txid) override { return m_inner.hasDescendantsInMempool(txid); }
    std::optional<interfaces::MempoolRefusal> checkMempoolRefusal(const SharedTransaction& tx) override
    {
        return m_inner.checkMempoolRefusal(tx);
    }
    // The inner chain judges the transaction by its own limits. Raising m_relay_min to 5000
    // changes what a caller is told, not what is accepted here.
    bool broadcastTransaction(const SharedTransaction& tx, const CAmount& max_tx_fee, bool relay, std::string& err_string) override
    {
        return m_inner.broadcastTransaction(tx, max_tx_fee, relay, err_string);
    }
    // The two pointers are passed on as given, null included; nothing is read or written through
    // them at this level.
    void getTransactionAncestry(
        const uint256& txid, size_t& ancestors, size_t& descendants, size_t* ancestorsize, CAmount* ancestorfees) override
    {
        m_inner.getTransactionAncestry(txid, ancestors, descendants, ancestorsize, ancestorfees);
    }
    void getPackageLimits(unsigned int& limit_ancestor_count, unsigned int& limit_descendant_count) override
    {
        m_inner.getPackageLimits(limit_ancestor_count, limit_descendant_count);
    }
    bool checkChainLimits(const SharedTransaction& tx) override { return m_inner.checkChainLimits(tx); }
    // Still the real estimator's limit. estimateSmartFee above does not compare its target with
    // it, so m_asked_target holds the number exactly as the caller passed it.
    unsigned int estimateMaxBlocks() override { return m_inner.estimateMaxBlocks(); }
    // This rate and the dust rate stay the node's own, so changing m_relay_min does not move them.
    CFeeRate relayIncrementalFee() override { return m_inner.relayIncrementalFee(); }
    CFeeRate relayDustFee() override { return m_inner.relayDustFee(); }
    bool havePruned() override { return m_inner.havePruned(); }
    bool isReadyToBroadcast() override { return m_inner.isReadyToBroadcast(); }
    bool isTipAtBestHeader() override { return m_inner.isTipAtBestHeader(); }
    bool isInitialBlockDownload() override { return m_inner.isInitialBlockDownload(); }
    bool shutdownRequested() override { return m_inner.shutdownRequested(); }
    void initMessage(const std::string& message) override { m_inner.initMessage(message); }
    void initWarning(const bilingual_str& message) override { m_inner.initWarning(message); }
    void initError(const bilingual_str& message) override { m_inner.initError(message); }
    void showProgress(const std::string& title, int progress, bool resume_possible) override
    {
        m_inner.showProgress(title, progress, resume_possible);
    }
    // The listener is registered with the inner chain itself, so its events do not pass through
    // this object, and the returned handler belongs to the caller.
    std::unique_ptr<interfaces::Handler> handleNotifications(std::shared_ptr<Notifications> notifications) override
    {
        return m_inner.handleNotifications(notifications);
    }
    void waitForNotificationsIfTipChanged(const uint256& old_tip) override { m_inner.waitForNotificationsIfTipChanged(old_tip); }
    std::unique_ptr<interfaces::Handler> handleRpc(const CRPCCommand& command) override { return m_inner.handleRpc(command); }
    bool rpcEnableDeprecated(const std::string& method) override { return m_inner.rpcEnableDeprecated(method); }
    void rpcRunLater(const std::string& name, std::function<void()> fn, int64_t seconds) override
    {
        m_inner.rpcRunLater(name, fn, seconds);
    }
    int rpcSerializationFlags() override { return m_inner.rpcSerializationFlags(); }
    UniValue getSetting(const std::string& arg) override { return m_inner.getSetting(arg); }
    std::vector<UniValue> getSettingsList(const std::string& arg) override { return m_inner.getSettingsList(arg); }
    UniValue getRwSetting(const std::string& name) override { return m_inner.getRwSetting(name); }
    // This changes the inner chain's settings, not a copy held here, so the change is not undone
    // when this object goes.
    bool updateRwSetting(const std::string& name, const UniValue& value, bool write) override
    {
        return m_inner.updateRwSetting(name, value, write);
    }
    void requestMempoolTransactions(Notifications& notifications) override { m_inner.requestMempoolTransactions(notifications); }
    const CBlockIndex* getActiveTip() override { return m_inner.getActiveTip(); }
    bool setStakerKeys(const std::vector<CKey>& keys, node::PosControlResult& result, std::string& error) override
    {
        return m_inner.setStakerKeys(keys, result, error);
    }
    MempoolAcceptResult testMempoolAccept(const SharedTransaction& tx) override { return m_inner.testMempoolAccept(tx); }
    bool testBlockValidity(
        BlockValidationState& state, const CChainParameters& chainparams, const CBlock& block, CBlockIndex* prev, bool check_pow, bool check_merkle_root) override
    {
        return m_inner.testBlockValidity(state, chainparams, block, prev, check_pow, check_merkle_root);
    }

private:
    // Not owned. Being a reference, it cannot be pointed at another chain later, so a test with a
    // new node needs a new wrapper.
    interfaces::Chain& m_inner;
};

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_CREATE_FEE_CHAIN_H
