// The chain interface: the only door through which a wallet (and the few
// GUI pages that need chain data) reaches the node: block and coin lookups,
// mempool questions, fee rates, broadcast, start-up messages, notification
// and RPC registration, settings and staking keys.
//
// Every operation takes the locks it needs itself (g_chain_lock before the
// mempool's lock) and releases them before returning; callers must not
// hold g_chain_lock across operations that read block data from disk or
// wait for the event queue. Block queries fill a FoundBlock request under
// one lock, released only around the disk read of the block data. A node
// service that is absent gives the operation's neutral value; a missing
// chainstate manager where one is needed is a broken internal invariant
// (NonFatalCheckError), never a null dereference.
#ifndef KORVANE_INTERFACES_CHAIN_H
#define KORVANE_INTERFACES_CHAIN_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <uint256.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CBlock;
class CBlockIndex;
class CChainParameters;
class CFeeRate;
class CRPCCommand;
class CScheduler;
class CKey;
class Coin;
class UniValue;
class BlockValidationState;
struct bilingual_str;
struct CBlockLocator;
struct MempoolAcceptResult;
struct SmartFeeDetail;
enum class MemPoolRemovalReason;
enum class Replaceability;
namespace node {
struct PosControlResult;
} // namespace node

namespace interfaces {

class Handler;

/** A block query: each setter names a caller variable to fill; found is
 *  set when the block exists. A request without setters only tells whether
 *  the block was found. */
class FoundBlock
{
public:
    FoundBlock& hash(uint256& hash) { m_hash = &hash; return *this; }
    FoundBlock& height(int& height) { m_height = &height; return *this; }
    FoundBlock& time(int64_t& time) { m_time = &time; return *this; }
    /** Largest header time of the block and its ancestors. */
    FoundBlock& maxTime(int64_t& max_time) { m_max_time = &max_time; return *this; }
    /** Median of the header times of the block and up to 10 ancestors. */
    FoundBlock& mtpTime(int64_t& mtp_time) { m_mtp_time = &mtp_time; return *this; }
    /** Whether the block is the active chain's block at its height. */
    FoundBlock& inActiveChain(bool& in_active_chain) { m_in_active_chain = &in_active_chain; return *this; }
    /** The active chain's next block (not found at the tip or off it). */
    FoundBlock& nextBlock(const FoundBlock& next_block) { m_next_block = &next_block; return *this; }
    /** The whole block from disk; a failed read leaves it empty, still
     *  reported found. */
    FoundBlock& data(CBlock& data) { m_data = &data; return *this; }
    /** The locator of the block (its own chain, on the active one or off it). */
    FoundBlock& locator(CBlockLocator& locator) { m_locator = &locator; return *this; }

    uint256* m_hash = nullptr;
    int* m_height = nullptr;
    int64_t* m_time = nullptr;
    int64_t* m_max_time = nullptr;
    int64_t* m_mtp_time = nullptr;
    bool* m_in_active_chain = nullptr;
    const FoundBlock* m_next_block = nullptr;
    CBlock* m_data = nullptr;
    CBlockLocator* m_locator = nullptr;
    mutable bool found = false;
};

/** Why the node would refuse a wallet's transaction. */
struct MempoolRefusal {
    std::string reject_reason;
    /** The refusal is a consensus failure: the wallet may release the
     *  transaction's inputs. */
    bool release_inputs{false};
};

class Chain
{
public:
    virtual ~Chain() = default;

    /** Chain and mempool events for a chain client (a wallet). Every
     *  handler defaults to doing nothing, so a client overrides only the
     *  events it cares about. They arrive on the event thread in queue
     *  order, after the chain-state lock that raised them was released. */
    class Notifications
    {
    public:
        virtual ~Notifications() = default;
        virtual void transactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence) {}
        virtual void transactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason,
                                                   uint64_t mempool_sequence) {}
        virtual void blockConnected(const CBlock& block, int height) {}
        virtual void blockDisconnected(const CBlock& block, int height) {}
        virtual void updatedBlockTip() {}
        virtual void chainStateFlushed(const CBlockLocator& locator) {}
    };

    /** Height of the active chain; none when it is empty. */
    virtual std::optional<int> getHeight() = 0;
    /** Hash of the active chain's block at height (which must exist). */
    virtual uint256 getBlockHash(int height) = 0;
    virtual bool haveBlockOnDisk(int height) = 0;
    virtual CBlockLocator getTipLocator() = 0;
    virtual std::optional<int> findLocatorFork(const CBlockLocator& locator) = 0;
    virtual bool findBlock(const uint256& hash, const FoundBlock& block = {}) = 0;
    virtual bool findFirstBlockWithTimeAndHeight(int64_t min_time, int min_height, const FoundBlock& block = {}) = 0;
    virtual bool findAncestorByHeight(const uint256& block_hash, int ancestor_height, const FoundBlock& ancestor_out = {}) = 0;
    virtual bool findAncestorByHash(const uint256& block_hash, const uint256& ancestor_hash, const FoundBlock& ancestor_out = {}) = 0;
    /** Fills all three requests (no short cut); true when all were found. */
    virtual bool findCommonAncestor(const uint256& block_hash1, const uint256& block_hash2, const FoundBlock& ancestor_out = {},
                                    const FoundBlock& block1_out = {}, const FoundBlock& block2_out = {}) = 0;
    /** Fills each coin from the coins cache seen through the mempool; a
     *  coin in neither is cleared. */
    virtual void findCoins(std::map<COutPoint, Coin>& coins) = 0;
    virtual double guessVerificationProgress(const uint256& block_hash) = 0;
    /** Block data is present from the block (or its ancestor at
     *  max_height) down to min_height. */
    virtual bool hasBlocks(const uint256& block_hash, int min_height = 0, std::optional<int> max_height = {}) = 0;
    virtual Replaceability isRBFOptIn(const CTransaction& tx) = 0;
    virtual bool isInMempool(const uint256& txid) = 0;
    virtual bool isUnbroadcast(const uint256& txid) = 0;
    virtual bool hasDescendantsInMempool(const uint256& txid) = 0;
    virtual std::optional<MempoolRefusal> checkMempoolRefusal(const SharedTransaction& tx) = 0;
    /** Submits (and with relay relays) tx; true for TransactionError::OK. */
    virtual bool broadcastTransaction(const SharedTransaction& tx, const CAmount& max_tx_fee, bool relay, std::string& err_string) = 0;
    virtual void getTransactionAncestry(const uint256& txid, size_t& ancestors, size_t& descendants, size_t* ancestorsize = nullptr,
                                        CAmount* ancestorfees = nullptr) = 0;
    virtual void getPackageLimits(unsigned int& limit_ancestor_count, unsigned int& limit_descendant_count) = 0;
    virtual bool checkChainLimits(const SharedTransaction& tx) = 0;
    virtual CFeeRate estimateSmartFee(int num_blocks, bool conservative, SmartFeeDetail* calc = nullptr) = 0;
    virtual unsigned int estimateMaxBlocks() = 0;
    virtual CFeeRate mempoolMinFee() = 0;
    virtual CFeeRate relayMinFee() = 0;
    virtual CFeeRate relayIncrementalFee() = 0;
    virtual CFeeRate relayDustFee() = 0;
    virtual bool havePruned() = 0;
    virtual bool isReadyToBroadcast() = 0;
    /** Whether the active tip has as much work as the best header the node
     *  knows (no known block is still to be connected), and that header
     *  reflects the peers' chains: the node has heard its peers on headers
     *  since start, or none can be heard (PeerManager::HeardPeersOnHeaders). */
    virtual bool isTipAtBestHeader() = 0;
    virtual bool isInitialBlockDownload() = 0;
    virtual bool shutdownRequested() = 0;
    virtual void initMessage(const std::string& message) = 0;
    virtual void initWarning(const bilingual_str& message) = 0;
    virtual void initError(const bilingual_str& message) = 0;
    virtual void showProgress(const std::string& title, int progress, bool resume_possible) = 0;
    virtual std::unique_ptr<Handler> handleNotifications(std::shared_ptr<Notifications> notifications) = 0;
    /** Waits for the event queue unless the tip is still old_tip. */
    virtual void waitForNotificationsIfTipChanged(const uint256& old_tip) = 0;
    /** Adds a copy of command to the RPC table until the handler is
     *  disconnected; command must outlive the handler. Before the RPC
     *  server starts only. A -18 (wallet not found) error of a handler that
     *  is not the last of its name passes the request on to the next. */
    virtual std::unique_ptr<Handler> handleRpc(const CRPCCommand& command) = 0;
    virtual bool rpcEnableDeprecated(const std::string& method) = 0;
    virtual void rpcRunLater(const std::string& name, std::function<void()> fn, int64_t seconds) = 0;
    virtual int rpcSerializationFlags() = 0;
    virtual UniValue getSetting(const std::string& arg) = 0;
    virtual std::vector<UniValue> getSettingsList(const std::string& arg) = 0;
    virtual UniValue getRwSetting(const std::string& name) = 0;
    virtual bool updateRwSetting(const std::string& name, const UniValue& value, bool write = true) = 0;
    /** Replays every mempool transaction (by id order) with sequence 0. */
    virtual void requestMempoolTransactions(Notifications& notifications) = 0;
    virtual const CBlockIndex* getActiveTip() = 0;
    virtual bool setStakerKeys(const std::vector<CKey>& keys, node::PosControlResult& result, std::string& error) = 0;
    virtual MempoolAcceptResult testMempoolAccept(const SharedTransaction& tx) = 0;
    virtual bool testBlockValidity(BlockValidationState& state, const CChainParameters& chainparams, const CBlock& block,
                                   CBlockIndex* prev, bool check_pow, bool check_merkle_root) = 0;
};

/** A component the node starts and stops with itself that reaches the node
 *  through the chain interface (the wallet loader). The node owns its
 *  clients and destroys them through this base. */
class ChainClient
{
public:
    virtual ~ChainClient() = default;
    //! Adds the client's RPC commands to the node's table (before the
    //! server starts).
    virtual void registerRpcs() = 0;
    //! Checks the client's start-up options and files; false stops start-up.
    virtual bool verify() = 0;
    //! Loads the client's state once the chain state is loaded; false stops
    //! start-up.
    virtual bool load() = 0;
    //! Starts the client's periodic tasks on the node's scheduler.
    virtual void start(CScheduler& scheduler) = 0;
    //! Writes the client's state out (early in shutdown).
    virtual void flush() = 0;
    //! Stops the client (later in shutdown, before it is destroyed).
    virtual void stop() = 0;
    //! The node's clock was set to a fixed time (0: the system clock again).
    virtual void setMockTime(int64_t time) {}
};

} // namespace interfaces

#endif // KORVANE_INTERFACES_CHAIN_H
