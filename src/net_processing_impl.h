// PeerManagerImpl: the one implementation of PeerManager, shared by the
// net_processing*.cpp files, one per area of the protocol:
//   net_processing.cpp           records, lifecycle, message loop, dispatch,
//                                misbehaviour and the stale-tip task
//   net_processing_handshake.cpp version, verack, pings, fee filters
//   net_processing_headers.cpp   header sync, block download, announcements
//   net_processing_serve.cpp     getdata, getblocks and the compact-block messages
//   net_processing_tx.cpp        transaction relay, orphans, announcements
//   net_processing_committee.cpp the six committee messages
//   net_processing_addr.cpp      address relay
//   net_processing_filters.cpp   Bloom filters and compact block filters
//   net_processing_send.cpp      the per-peer send cycle
//
// Two records per connection: a Peer (shared by reference count, small
// mutexes of its own) and a PeerSyncState (in g_peer_sync_states, under
// g_chain_lock). Every connection with a Peer has a PeerSyncState.
#ifndef KORVANE_NET_PROCESSING_IMPL_H
#define KORVANE_NET_PROCESSING_IMPL_H

#include <net_processing.h>

#include <addrman.h>
#include <banman.h>
#include <blockencodings.h>
#include <bloom.h>
#include <chainparams.h>
#include <consensus/validation.h>
#include <logging.h>
#include <protocol.h>
#include <random.h>
#include <tinyformat.h>
#include <timedata.h>
#include <util/check.h>
#include <rollingbloom.h>
#include <txmempool.h>
#include <txorphanage.h>
#include <txrequest.h>
#include <validation.h>

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The scheduler appears in this header just as a reference parameter, so a forward declaration is
// enough and its header isn't pulled into the files that include this one.
class CScheduler;

// ---- Protocol constants ----------------------------------------------------

/** Oldest peer version accepted. */
static constexpr int MIN_PEER_PROTO_VERSION = 31800;
/** From this common version on, pings carry a nonce. */
static constexpr int BIP0031_VERSION = 60001;
/** Peers at most this version get the legacy alert; from this common
 *  version on "sendheaders" is sent. */
static constexpr int SENDHEADERS_VERSION = 70012;
// The gates from here to 70016 rise one by one, so a connection whose common version reaches one
// of them has also reached the gates before it.
static constexpr int FEEFILTER_VERSION = 70013;
static constexpr int SHORT_IDS_BLOCKS_VERSION = 70014;
static constexpr int INVALID_CB_NO_BAN_VERSION = 70015;
static constexpr int WTXID_RELAY_VERSION = 70016;

static constexpr unsigned int MAX_HEADERS_RESULTS = 512;
static constexpr unsigned int MAX_LOCATOR_SZ = 101;
static constexpr unsigned int MAX_INV_SZ = 50000;
static constexpr unsigned int MAX_GETDATA_SZ = 1000;
static constexpr int MAX_BLOCKS_IN_TRANSIT_PER_PEER = 16;
// At 16 blocks in transit per peer, 64 peers with full quotas would be needed to cover this window
// of 1024 blocks.
static constexpr unsigned int BLOCK_DOWNLOAD_WINDOW = 1024;
// Durations are bare integers with the unit in the suffix: _US is microseconds, _MS milliseconds,
// _S seconds. Mixing them compiles without complaint, so convert before comparing. This one is 2
// seconds.
static constexpr int64_t BLOCK_STALLING_TIMEOUT_US = 2'000'000;
static constexpr int MAX_BLOCKTXN_DEPTH = 10;
static constexpr int MAX_CMPCTBLOCK_DEPTH = 5;
static constexpr int MAX_UNCONNECTING_HEADERS = 10;
static constexpr unsigned int MAX_PEER_TX_ANNOUNCEMENTS = 5000;
static constexpr size_t MAX_PEER_TX_REQUEST_IN_FLIGHT = 100;
static constexpr int64_t TXID_RELAY_DELAY_US = 2'000'000;
static constexpr int64_t NONPREF_PEER_TX_DELAY_US = 2'000'000;
static constexpr int64_t OVERLOADED_PEER_TX_DELAY_US = 2'000'000;
static constexpr int64_t GETDATA_TX_INTERVAL_US = 60'000'000;
static constexpr unsigned int MAX_NOTFOUND_ENTRIES = 5016;
static constexpr int64_t RELAY_TX_CACHE_TIME_US = 15 * 60 * 1'000'000LL;
static constexpr int64_t UNCONDITIONAL_RELAY_DELAY_S = 120;
static constexpr int64_t INBOUND_INVENTORY_BROADCAST_INTERVAL_S = 5;
static constexpr int64_t OUTBOUND_INVENTORY_BROADCAST_INTERVAL_S = 2;
static constexpr unsigned int INVENTORY_BROADCAST_PER_SECOND = 7;
static constexpr unsigned int INVENTORY_BROADCAST_MAX = 1000;
static constexpr int64_t PING_INTERVAL_US = 120'000'000;
// 1200 seconds, which is ten times PING_INTERVAL_US.
static constexpr int64_t TIMEOUT_INTERVAL_US = 1200'000'000;
static constexpr int64_t HEADERS_DOWNLOAD_TIMEOUT_BASE_US = 900'000'000;
// Scales the base allowance with the number of headers expected. For 100,000 headers it is
// 900,000,000 + 100,000 * 2,000 = 1,100,000,000 microseconds, a little over 18 minutes.
static constexpr int64_t HEADERS_DOWNLOAD_TIMEOUT_PER_HEADER_US = 2'000;
static constexpr int64_t CHAIN_SYNC_TIMEOUT_S = 1200;
static constexpr int64_t HEADERS_RESPONSE_TIME_S = 120;
static constexpr int MAX_OUTBOUND_PEERS_TO_PROTECT_FROM_DISCONNECT = 4;
static constexpr int64_t STALE_CHECK_INTERVAL_S = 600;
static constexpr int64_t EXTRA_PEER_CHECK_INTERVAL_S = 45;
static constexpr int64_t MINIMUM_CONNECT_TIME_S = 30;
static constexpr int64_t HISTORICAL_BLOCK_AGE_S = 7 * 24 * 60 * 60;
// The product is worked out in int before it is widened to int64_t. 30 days gives 2,592,000, which
// fits easily, but a much larger factor here would need a 64-bit operand.
static constexpr int64_t STALE_RELAY_AGE_LIMIT_S = 30 * 24 * 60 * 60;
static constexpr int NODE_NETWORK_LIMITED_MIN_BLOCKS = 288;
static constexpr int64_t ADDR_FETCH_LIFETIME_US = 300'000'000;
static constexpr int64_t AVG_FEEFILTER_BROADCAST_INTERVAL_S = 600;
static constexpr int64_t MAX_FEEFILTER_CHANGE_DELAY_US = 300'000'000;
static constexpr int64_t REATTEMPT_BROADCAST_BASE_MS = 10 * 60 * 1000;
// Added on top of the 600,000 ms base, this spread puts a reattempt between 10 and 15 minutes
// after the previous one.
static constexpr int64_t REATTEMPT_BROADCAST_SPREAD_MS = 300'000;
static constexpr unsigned int MAX_ADDR_TO_SEND = 1000;
static constexpr double MAX_ADDR_RATE_PER_SECOND = 0.1;
static constexpr size_t MAX_ADDR_PROCESSING_TOKEN_BUCKET = MAX_ADDR_TO_SEND;
static constexpr int64_t AVG_ADDRESS_BROADCAST_INTERVAL_S = 30;
static constexpr int64_t AVG_LOCAL_ADDRESS_BROADCAST_INTERVAL_S = 24 * 60 * 60;
static constexpr int64_t ROTATE_ADDR_RELAY_DEST_INTERVAL_S = 24 * 60 * 60;
static constexpr int MAX_PCT_ADDR_TO_SEND = 23;
static constexpr unsigned int MAX_CMPCT_HB_PEERS = 3;
static constexpr int MAX_BLOCKS_TO_ANNOUNCE = 8;
static constexpr int64_t DEFAULT_MAX_MEMPOOL_MB = 300;
static constexpr size_t MAX_EXTRA_TX_MEMORY = 100000;

/** The fixed legacy alert: 96-byte record and 70-byte signature, each with
 *  its compact-size length; sent unchanged to very old peers. */
extern const std::array<unsigned char, 168> LEGACY_ALERT_PAYLOAD;

/** A hash as the key of a rolling Bloom filter. */
inline std::span<const unsigned char> BloomKey(const uint256& hash) { return {hash.begin(), hash.size()}; }

// ---- Per-peer records ------------------------------------------------------

struct Peer {
    // The token clock starts at connection time. Left at zero, the first refill would count all
    // the time since the clock's epoch and fill the bucket at once.
    explicit Peer(NodeId id, int64_t now_us) : m_peer_id(id), m_addr_tokens_time(now_us) {}

    const NodeId m_peer_id;

    // Keeps the score and the pending flag consistent with each other, so that reaching the limit
    // and raising the flag can be one step.
    std::mutex m_misbehaviour_mutex;
    int m_misbehaviour_points{0};
    // Carries the decision from Misbehaving, which knows the peer by id alone, to
    // MaybeDiscourageAndDisconnect, which is given the connection to act on.
    bool m_discourage_pending{false};

    std::mutex m_announce_mutex;
    // Blocks wait here as hashes, not index pointers, in two lists by the form of announcement,
    // until the send cycle reaches AnnounceBlocks.
    std::vector<uint256> m_blocks_to_announce_inv;
    std::vector<uint256> m_blocks_to_announce_headers;
    uint256 m_getblocks_continue;

    std::mutex m_version_mutex;
    // PushNodeVersion receives the Peer as const and so cannot set this flag; recording that the
    // version went out is left to its caller.
    bool m_version_sent{false};

    // -1 means that no height has been reported, because 0 is a real height, that of the genesis
    // block.
    std::atomic<int> m_reported_height{-1};
    // The nonce, the send time and the request flag are separate atomics. Each can be read without
    // a lock, but they don't change as a group: a reader on another thread may see a new nonce
    // beside an old time.
    std::atomic<uint64_t> m_ping_nonce{0};
    std::atomic<int64_t> m_ping_sent_time{0};
    std::atomic<bool> m_ping_requested{false};

    // Address relay (message-handler thread unless noted).
    std::vector<CAddress> m_addr_queue;
    // Null at construction, so a peer without address relay doesn't pay for a filter. It has to be
    // allocated before m_addr_relay_on is raised, since other threads can read that flag.
    std::unique_ptr<RollingBloomFilter> m_addr_known;
    std::atomic<bool> m_addr_relay_on{false};
    bool m_getaddr_asked{false};
    std::mutex m_addr_timer_mutex;
    int64_t m_next_addr_flush{0};
    int64_t m_next_self_advert{0};
    std::atomic<bool> m_addrv2_wanted{false};
    bool m_getaddr_answered{false};
    // A new peer has credit for one address straight away. The count is fractional because the
    // refill is slow: 5 seconds at 0.1 per second adds only 0.5.
    double m_addr_tokens{1.0};
    int64_t m_addr_tokens_time;
    std::atomic<uint64_t> m_addr_dropped{0};
    std::atomic<uint64_t> m_addr_accepted{0};

    /** Orphans to retry: a parent arrived from this peer (g_orphan_lock). */
    std::set<uint256> m_orphan_work;

    std::mutex m_getdata_mutex;
    // Requests are answered in arrival order from the front, and what one pass of
    // ServeGetDataQueue leaves unserved stays here for a later pass.
    std::deque<CInv> m_getdata_queue;
};

using PeerRef = std::shared_ptr<Peer>;

/** A block requested from a peer; the partial block only for compact blocks. */
struct InFlightBlock {
    // Not owned: index entries belong to the block manager, and dropping a request leaves them in
    // place.
    const CBlockIndex* m_index;
    // Makes the record movable but not copyable. Erasing the record frees a half-built block along
    // with it.
    std::unique_ptr<PartiallyDownloadedBlock> m_partial;
};

// Block-sync state of one connection. Records live in a std::map, so a pointer from State()
// survives the arrival and departure of other peers, but not the erasure of its own entry. Before
// that erasure, the peer's entries in mapBlocksInFlight must go, since they hold iterators into
// m_inflight_blocks, and its share of the process-wide counters must be taken back.
struct PeerSyncState {
    explicit PeerSyncState(bool inbound) : m_inbound(inbound) {}

    const CBlockIndex* m_best_known_block{nullptr};
    // An announced block that isn't in the index yet has no CBlockIndex to point to, so its hash
    // is kept until RefreshBestKnownBlock can look it up again and move m_best_known_block
    // forward.
    uint256 m_last_unknown_block;
    const CBlockIndex* m_last_common_block{nullptr};
    const CBlockIndex* m_best_header_sent{nullptr};
    int nUnconnectingHeaders{0};
    // Has a counterpart in m_headers_sync_peers; change the two together, or the count will not
    // return to zero when the peers are gone.
    bool m_sync_started{false};
    int64_t m_headers_sync_deadline{0};
    int64_t m_stall_start{0};
    // A list, because mapBlocksInFlight stores iterators into it. They stay valid while
    // neighbouring requests come and go; a vector would invalidate them as it grew or shrank.
    std::list<InFlightBlock> m_inflight_blocks;
    int64_t m_download_wait_start{0};
    // Counted in nPreferredDownload, so setting or clearing it means adjusting that total under
    // the same lock.
    bool m_preferred_download{false};
    bool m_prefers_headers{false};
    bool m_prefers_cmpct_announce{false};
    bool m_provides_cmpct{false};
    bool m_has_witness{false};
    bool m_wants_cmpct_witness{false};
    bool m_supports_cmpct_version{false};
    struct ChainSync {
        // Zero lies before any real clock reading, so a bare "now is past the deadline" test would
        // succeed on a fresh record. Zero has to be told apart from a deadline that was set.
        int64_t m_deadline{0};
        const CBlockIndex* m_work_header{nullptr};
        bool m_getheaders_sent{false};
        // Protected peers are counted in m_outbound_peers_with_protect_from_disconnect, against a
        // limit of 4, so a protected peer that leaves must free its place.
        bool m_protected{false};
    } m_chain_sync;
    int64_t m_last_block_announce{0};
    const bool m_inbound;
    // Remembers at least the latest 3500 entries and lets older ones fade. A lookup can give a
    // false "seen" about once in a million, but never a false "not seen" for a recent entry.
    RollingBloomFilter m_recently_announced{3500, 0.000001};
    // Mirrored in m_wtxid_relay_peers, which must be raised and lowered with it.
    bool m_wtxid_relay_on{false};
};

/** Process-wide block-sync records and the count of preferred download
 *  peers (g_chain_lock). */
extern std::map<NodeId, PeerSyncState> g_peer_sync_states;
extern int nPreferredDownload;

/** The most recent block that passed acceptance on the tip, with its
 *  compact form (g_recent_block_mutex). */
extern std::mutex g_recent_block_mutex;
// This block, its hash, its compact form and the witness flag describe one block and must be
// replaced together under the mutex. The shared pointers let a reader copy them, release the mutex
// and go on using the block after a newer one takes its place.
extern std::shared_ptr<const CBlock> g_recent_block;
extern uint256 g_recent_block_hash;
extern std::shared_ptr<const CBlockHeaderAndShortTxIDs> g_recent_cmpct_block;
extern bool g_recent_block_witness;
/** Height of the highest block fast-announced (g_chain_lock). */
extern int g_highest_fast_announce;

/** Reads a "getheaders" or "getblocks" request; false (the peer marked for
 *  disconnection) when its locator holds more than MAX_LOCATOR_SZ hashes. */
bool ReadLocatorRequest(CNode& node, CDataStream& recv, const char* type, CBlockLocator& locator, uint256& stop);

/** Writes a "headers" payload: count, then each header with a zero
 *  transaction count. */
std::vector<unsigned char> WriteHeaderList(const std::vector<CBlockHeader>& headers, int version);

// Validation callbacks, the connection manager's events and scheduled tasks all enter through the
// public overrides and meet in the shared records below. Methods given a CNode can send to the
// peer directly; those given just a NodeId have to find the records first, and the peer may
// already be gone.
class PeerManagerImpl final : public PeerManager
{
public:
    // The ban manager is passed by pointer where the other collaborators are references, so its
    // type allows for running without one. The referenced objects must outlive this manager, which
    // keeps no ownership of them.
    PeerManagerImpl(const CChainParameters& chainparams, CConnman& connman, AddrMan& addrman, BanMan* banman,
                    ChainstateManager& chainman, CTxMemPool& pool, bool ignore_incoming_txs);
    ~PeerManagerImpl() override;

    // CValidationInterface.
    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download) override;
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;
    void BlockChecked(const CBlock& block, const BlockValidationState& state) override;
    void NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block) override;

    // PeerManager.
    std::optional<std::string> FetchBlock(NodeId peer_id, const CBlockIndex& block_index) override;
    void StartScheduledTasks(CScheduler& scheduler) override;
    bool GetPeerStateStats(NodeId peer_id, PeerStateStats& stats) const override;
    bool RefusesIncomingTxs() override { return m_no_incoming_txs; }
    bool HeardPeersOnHeaders() override;
    bool PeerAnsweredHeaders() override { return m_headers_answered.load(); }
    void AnnounceTransaction(const uint256& txid, const uint256& wtxid, bool force) override;
    void RequestPings() override;
    // A plain atomic store, so the caller needs no lock of this class.
    void SetTipHeight(int height) override { m_tip_height = height; }
    void Misbehaving(NodeId peer_id, int howmuch, const std::string& message) override;
    void CheckForStaleTipAndEvictPeers() override;
    void ProcessMessage(CNode& node, const std::string& msg_type, CDataStream& recv, int64_t time_received_us,
                        const std::atomic<bool>& interrupt) override;

    // NetEventsInterface.
    void SetupNode(CNode& node) override;
    void FinalizeNode(const CNode& node) override;
    bool ProcessMessages(CNode& node, std::atomic<bool>& interrupt) override;
    bool SendMessages(CNode& node) override;

    /** Tests: counters that must return to zero once every peer is gone. */
    struct Counters {
        int headers_sync_peers, wtxid_relay_peers, protected_outbound, peers_downloading_from, preferred_download;
        size_t blocks_in_flight, block_sources, tx_tracked, orphans, peers;
    };
    Counters CountersForTest() const;

private:
    // ---- Records (net_processing.cpp) ----
    PeerRef FindPeer(NodeId id) const;
    // Hands the reference back to the caller, so the Peer can still be read after it has left the
    // map and is destroyed only when the last holder lets go.
    PeerRef RemovePeer(NodeId id);
    /** Caller holds g_chain_lock. */
    PeerSyncState* State(NodeId id) const;
    bool IsBlockKnownToPeer(const PeerSyncState& state, const CBlockIndex* index) const;
    void RefreshBestKnownBlock(NodeId id);
    void RecordBlockAnnouncement(NodeId id, const uint256& hash);
    CChain& ActiveChain() const { return m_chainstate_manager.ActiveChain(); }
    CChainState& ActiveChainstate() const { return m_chainstate_manager.GetActiveChainstate(); }
    CBlockIndex* LookupBlock(const uint256& hash) const { return m_chainstate_manager.m_blockman.LookupBlockIndex(hash); }
    // Returns a reference to the pointer itself, so callers can replace the best header through
    // it, even though the method is const.
    CBlockIndex*& BestHeader() const { return m_chainstate_manager.m_blockman.pindexBestHeader; }
    bool ImportingOrReindexing() const { return fImporting || m_chainstate_manager.m_blockman.fReindex; }
    bool InInitialDownload() const { return ActiveChainstate().IsInitialBlockDownload(); }
    int64_t TargetSpacing() const;
    int WitnessHeight() const;
    /** Queues a message for node, serialized with its common version. */
    template <typename... Args> void Push(CNode& node, const std::string& type, Args&&... args)
    {
        // The common version decides the serialized bytes, so a message built for one peer may not
        // suit another. Arguments are forwarded, and one passed as an rvalue may be moved from.
        m_conn_manager.PushMessage(&node, PeerMessageBuilder(node.m_common_version).Build(type, std::forward<Args>(args)...));
    }
    template <typename... Args> void PushFlags(CNode& node, int flags, const std::string& type, Args&&... args)
    {
        m_conn_manager.PushMessage(&node, PeerMessageBuilder(node.m_common_version).Build(flags, type, std::forward<Args>(args)...));
    }
    void PushRaw(CNode& node, const std::string& type, std::vector<unsigned char> payload)
    {
        // Skips the builder: the payload goes out as it is, so the caller must have serialized it
        // for this peer's version. It is taken by value and moved, which saves a copy when a
        // temporary is passed.
        m_conn_manager.PushMessage(&node, OutgoingMessage{type, std::move(payload)});
    }
    void PushGetHeaders(CNode& node, const CBlockIndex* from);

    // ---- Misbehaviour (net_processing.cpp) ----
    bool MaybeDiscourageAndDisconnect(CNode& node, Peer& peer);
    void EvictExtraOutboundPeers(int64_t now_s);

    // ---- Handshake (net_processing_handshake.cpp) ----
    void PushNodeVersion(CNode& node, const Peer& peer);
    void HandleVersion(CNode& node, Peer& peer, CDataStream& recv);
    // Takes no stream, so any payload that comes with the message is not read.
    void HandleVerack(CNode& node, Peer& peer);
    void HandleSendCmpct(CNode& node, CDataStream& recv);
    void HandleWtxidRelay(CNode& node);
    void HandleSendAddrV2(CNode& node, Peer& peer);
    void HandlePing(CNode& node, CDataStream& recv);
    // Uses the time the message was received, so that the wait before it was handled doesn't
    // inflate the measured round trip.
    void HandlePong(CNode& node, Peer& peer, CDataStream& recv, int64_t time_received_us);
    void HandleFeeFilter(CNode& node, CDataStream& recv);
    void MaybeSendPing(CNode& node, Peer& peer, int64_t now_us);
    void MaybeSendFeefilter(CNode& node, int64_t now_us);

    // ---- Headers, block download, announcements (net_processing_headers.cpp) ----
    void HandleGetHeaders(CNode& node, Peer& peer, CDataStream& recv);
    void HandleHeaders(CNode& node, Peer& peer, CDataStream& recv);
    // Works on headers that are already decoded, which lets a header carried by a compact block
    // take the same path as a "headers" message; via_compact_block tells the two apart.
    void ProcessHeadersMessage(CNode& node, Peer& peer, const std::vector<CBlockHeader>& headers, bool via_compact_block);
    bool CanDirectFetch() const;
    void ConsiderEviction(CNode& node, PeerSyncState& state, int64_t now_s);
    void MaybeStartHeaderSync(CNode& node, Peer& peer, PeerSyncState& state, bool fetch, int64_t now_us);
    bool CheckHeaderSyncTimeout(CNode& node, PeerSyncState& state, int64_t now_us);
    bool IsBlockInFlight(const uint256& hash) const;
    // The out argument is optional. When given, it receives the iterator of the request in the
    // peer's list, through which a compact block can reach its m_partial.
    bool MarkBlockRequested(NodeId id, const CBlockIndex* index, std::list<InFlightBlock>::iterator* out = nullptr);
    // One hash can be in flight from several peers. Naming the peer limits the removal to its
    // request; with the default, the removal isn't tied to a particular peer.
    void DropBlockRequest(const uint256& hash, std::optional<NodeId> from = std::nullopt);
    // Results come back through the two reference arguments: the blocks to request, and the peer
    // holding up the window if there is one.
    void SelectBlocksToFetch(NodeId id, unsigned int count, std::vector<const CBlockIndex*>& blocks, NodeId& staller);
    void MaybePunishNodeForBlock(NodeId id, const BlockValidationState& state, bool via_compact_block, const std::string& message);
    void HandleBlock(CNode& node, Peer& peer, CDataStream& recv);
    void ProcessReceivedBlock(CNode& node, const std::shared_ptr<const CBlock>& block, bool force);
    void MaybeSetPeerAsAnnouncingHeaderAndIDs(NodeId id);
    void AnnounceBlocks(CNode& node, Peer& peer, PeerSyncState& state, std::vector<CInv>& inv);
    bool IsFetchCandidate(const CNode& node, const PeerSyncState& state) const;

    // ---- Serving (net_processing_serve.cpp) ----
    void HandleGetData(CNode& node, Peer& peer, CDataStream& recv, const std::atomic<bool>& interrupt);
    void ServeGetDataQueue(CNode& node, Peer& peer, const std::atomic<bool>& interrupt);
    SharedTransaction FindTxForRequest(CNode& node, const GenTxid& gtxid, int64_t last_mempool_answer, int64_t now_s);
    void ProcessGetBlockData(CNode& node, Peer& peer, const CInv& inv);
    bool IsBlockServable(const CBlockIndex* index) const;
    /** The fatal path for a stored block that cannot be read. */
    void StopOnUnreadableBlock();
    /** Whether ProcessGetBlockData would serve this block to node: servable,
     *  within the historical upload limit and the limited-service depth. */
    bool MayServeBlockTo(const CNode& node, const CBlockIndex* index, bool filtered) const;
    void HandleGetBlocks(CNode& node, Peer& peer, CDataStream& recv);
    void HandleCmpctBlock(CNode& node, Peer& peer, CDataStream& recv, int64_t time_received_us, const std::atomic<bool>& interrupt);
    void HandleBlockTxn(CNode& node, Peer& peer, const BlockTransactions& txn);
    void HandleGetBlockTxn(CNode& node, Peer& peer, CDataStream& recv);
    void AnswerBlockTransactionsRequest(CNode& node, const CBlock& block, const BlockTransactionsRequest& req);

    // ---- Transactions (net_processing_tx.cpp) ----
    void HandleInv(CNode& node, Peer& peer, CDataStream& recv, const std::atomic<bool>& interrupt);
    void HandleTx(CNode& node, Peer& peer, CDataStream& recv);
    void HandleNotFound(CNode& node, CDataStream& recv);
    void HandleMempool(CNode& node);
    bool IsTxKnown(const GenTxid& gtxid);
    void RecordTxAnnouncement(const CNode& node, const GenTxid& gtxid, int64_t now_us);
    // The set is taken by reference, so orphans not handled in this call remain in it for the
    // next.
    void ProcessOrphanTx(std::set<uint256>& work_set);
    void AddExtraCompactTx(const SharedTransaction& tx);
    void RelayTransactionLocked(const uint256& txid, const uint256& wtxid, bool force);
    void ReattemptInitialBroadcast(CScheduler& scheduler);
    void SendTxInventory(CNode& node, PeerSyncState& state, std::vector<CInv>& inv, int64_t now_us);
    void RequestTransactions(CNode& node, PeerSyncState& state, std::vector<CInv>& getdata, int64_t now_us);

    // ---- Committee messages (net_processing_committee.cpp) ----
    void HandleCommittee(CNode& node, const std::string& msg_type, CDataStream& recv);
    /** A proposal judged by the producer: relayed in compact form, or the
     *  sender punished with the offence's text. */
    void JudgeProposal(class PosProducer& producer, NodeId from, const std::shared_ptr<const CBlock>& block, const char* offence);
    // The ready payload is serialized once and shared among peers at version 70016, while
    // payload_for builds the bytes for a peer with another version.
    void RelayToOthers(NodeId from, const std::string& type, const std::vector<unsigned char>& payload_v70016,
                       const std::function<std::vector<unsigned char>(int)>& payload_for);

    // ---- Addresses (net_processing_addr.cpp) ----
    bool EnableAddressRelay(const CNode& node, Peer& peer);
    void QueueAddress(Peer& peer, const CAddress& addr, FastRandomContext& rng);
    // Serves both address formats; v2 selects how the entries in the stream are decoded.
    void HandleAddr(CNode& node, Peer& peer, CDataStream& recv, bool v2, const std::atomic<bool>& interrupt);
    void HandleGetAddr(CNode& node, Peer& peer);
    void ForwardAddress(NodeId from, const CAddress& addr, bool reachable);
    void MaybeSendAddr(CNode& node, Peer& peer, int64_t now_us);

    // ---- Filters (net_processing_filters.cpp) ----
    void HandleFilterLoad(CNode& node, CDataStream& recv);
    void HandleFilterAdd(CNode& node, CDataStream& recv);
    void HandleFilterClear(CNode& node);
    // Common validation for the three filter requests. The stop block and the filter index are
    // returned through references and are meaningful only when the result is true.
    bool PrepareBlockFilterRequest(CNode& node, uint8_t filter_type, uint32_t start_height, const uint256& stop_hash, uint32_t max_span,
                                   const CBlockIndex*& stop_index, class BlockFilterIndex*& filter_index);
    void ProcessGetCFilters(CNode& node, CDataStream& recv);
    void ProcessGetCFHeaders(CNode& node, CDataStream& recv);
    void ProcessGetCFCheckPt(CNode& node, CDataStream& recv);

    // ---- Members ----
    const CChainParameters& m_chain_params;
    CConnman& m_conn_manager;
    AddrMan& m_addr_manager;
    // The pointer is fixed for the manager's lifetime, but may be null, so test it before use.
    BanMan* const m_ban_manager;
    ChainstateManager& m_chainstate_manager;
    CTxMemPool& m_tx_pool;
    TxRequestTracker m_txrequest;
    std::atomic<int> m_tip_height{-1};
    int64_t m_next_stale_tip_check{0};
    const bool m_no_incoming_txs;
    bool m_initial_sync_done{false};
    // Mutable so that const methods such as FindPeer and GetPeerStateStats can lock it. It
    // protects the map, not the contents of a Peer, which has its own mutexes.
    mutable std::mutex m_peer_map_mutex;
    std::map<NodeId, PeerRef> m_peers;
    // One timer for the whole process instead of one per Peer, so inbound connections share the
    // same broadcast moments.
    std::atomic<int64_t> m_next_inbound_inv{0};
    /** Mockable seconds time at construction (HeardPeersOnHeaders). */
    const int64_t m_started_s;
    /** Set once a peer's headers message was taken in: empty, or its
     *  headers accepted (HeardPeersOnHeaders). */
    std::atomic<bool> m_headers_answered{false};
    int m_headers_sync_peers{0};
    // Remembers which peer supplied a block, keyed by block hash. BlockChecked gets a block and a
    // verdict but no peer, so this is its way back to the sender.
    std::map<uint256, std::pair<NodeId, bool>> m_block_source;
    int m_wtxid_relay_peers{0};
    int m_outbound_peers_with_protect_from_disconnect{0};
    RollingBloomFilter m_recently_rejected_txs{120000, 0.000001};
    // The tip for which the rejections hold. A transaction refused at one tip may be valid at the
    // next, for example once a lock time has passed, so the filter is good for a single tip.
    uint256 m_rejects_reset_tip;
    std::mutex m_recent_confirmed_mutex;
    RollingBloomFilter m_recently_confirmed_txs{48000, 0.000001};
    // A multimap, since the same block can be requested from more than one peer: asked of peers 3
    // and 7, it has two entries, and dropping the one for peer 3 must leave the other. Each
    // iterator points into that peer's m_inflight_blocks, so the map entry and the list element
    // have to be removed together.
    std::multimap<uint256, std::pair<NodeId, std::list<InFlightBlock>::iterator>> mapBlocksInFlight;
    std::atomic<int64_t> m_tip_changed_time{0};
    std::map<uint256, SharedTransaction> m_relay_map;
    // Expiry times paired with iterators into m_relay_map. Entries get the same lifetime, 15
    // minutes, so the oldest is at the front. Erasing from the map by another route would leave a
    // dangling iterator here.
    std::deque<std::pair<int64_t, std::map<uint256, SharedTransaction>::iterator>> m_relay_expiry;
    // Holds ids instead of pointers, so a peer that disconnects leaves nothing dangling; an id
    // still has to be looked up before use. The limit is MAX_CMPCT_HB_PEERS, 3.
    std::list<NodeId> m_hb_cmpct_peers;
    int m_peers_downloading_from{0};
    TxOrphanage m_orphanage;
    ExtraTransactions m_extra_compact_txs;
    size_t m_extra_compact_txs_pos{0};
};

#endif // KORVANE_NET_PROCESSING_IMPL_H
