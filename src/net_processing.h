// PeerManager: the node's side of the peer-to-peer protocol. For every
// connection it keeps the peer's protocol record and block-sync record,
// handles the peer's messages one at a time on the connection manager's
// message-handler thread and, on every pass of that thread, decides what to
// send the peer: version and pings, header requests, block requests,
// announcements, transaction inventory, addresses and fee filters. It also
// carries the committee messages of proof-of-stake rounds between peers and
// the block producer.
//
// One object per process, made by PeerManager::make at start-up after the
// address manager, ban manager, connection manager, mempool and chainstate
// manager. Start-up registers it on the validation event bus and gives it
// to the connection manager as its NetEventsInterface; shutdown unregisters
// it and stops the connection manager before destroying it.
//
// Threads: ProcessMessages and SendMessages run on "msghand" only; the
// validation events arrive on the scheduler thread (tip, connect,
// disconnect) or on the validating thread (BlockChecked,
// NewPoWValidBlock); the public operations may be called from any thread.
// Lock order: a peer's getdata lock, then g_chain_lock, then g_orphan_lock,
// the mempool's lock and the peer-map lock.
#ifndef KORVANE_NET_PROCESSING_H
#define KORVANE_NET_PROCESSING_H

#include <net.h>
#include <validationinterface.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AddrMan;
class BanMan;
class CBlockIndex;
class CChainParameters;
class CScheduler;
class CTxMemPool;
class ChainstateManager;

/** Header-trimming mode (-trim_headers); set by start-up, default off. */
extern bool g_trim_headers;
/** In header-trimming mode, how far (in heights) the best header may run
 *  ahead of the active chain before header download pauses; start-up sets
 *  twice the chain's dynamic-federation epoch length (an epoch length of
 *  0xFFFFFFFF counts as 20160). */
extern int g_header_download_buffer;

/** The user agent our version messages carry; start-up sets it (with the
 *  -uacomment comments). */
extern std::string g_user_agent;

static constexpr int DEFAULT_HEADER_DOWNLOAD_BUFFER = 40320;

/** Seconds after start at which the node stops waiting for a peer's
 *  answer on headers (HeardPeersOnHeaders). */
static constexpr int64_t HEADERS_ANSWER_WAIT_S = 120;

/** -maxorphantx default: orphans kept at most. */
static constexpr unsigned int DEFAULT_MAX_ORPHAN_TRANSACTIONS = 100;
/** -blockreconstructionextratxn default: extra transactions kept for
 *  compact-block reconstruction. */
static constexpr unsigned int DEFAULT_BLOCK_RECONSTRUCTION_EXTRA_TXN = 100;
/** Misbehaviour points at which a peer is disconnected and discouraged. */
static constexpr int DISCOURAGEMENT_THRESHOLD = 100;
/** -peerbloomfilters and -peerblockfilters defaults. */
static constexpr bool DEFAULT_PEERBLOOMFILTERS = false;
static constexpr bool DEFAULT_PEERBLOCKFILTERS = false;

/** What the peer-information command reports of a peer's protocol state. */
struct PeerStateStats {
    int m_sync_height{-1};
    int m_common_height{-1};
    int m_peer_start_height{-1};
    int64_t m_ping_wait{0}; // microseconds
    std::vector<int> m_heights_in_flight;
    uint64_t m_addr_processed_count{0};
    uint64_t m_addr_rate_limited_count{0};
    bool m_addr_relay_enabled_flag{false};
};

class PeerManager : public CValidationInterface, public NetEventsInterface
{
public:
    /** The peer manager over the node's services. banman may be null (no
     *  discouragement); ignore_incoming_txs makes the node blocks-only
     *  (it neither asks for nor accepts transactions from peers). The
     *  block producer is found through GetPosProducer when one runs. */
    static std::unique_ptr<PeerManager> make(const CChainParameters& chainparams, CConnman& connman, AddrMan& addrman,
                                             BanMan* banman, ChainstateManager& chainman, CTxMemPool& pool,
                                             bool ignore_incoming_txs);
    ~PeerManager() override = default;

    /** Asks one fully connected peer for one block (getblockfrompeer); the
     *  error text when it cannot be asked, none when the request went out. */
    virtual std::optional<std::string> FetchBlock(NodeId peer_id, const CBlockIndex& block_index) = 0;

    /** Schedules the stale-tip check (every 45 s) and the re-announcement
     *  of the node's own unconfirmed transactions. */
    virtual void StartScheduledTasks(CScheduler& scheduler) = 0;

    /** Fills stats for a peer; false when the peer is unknown. */
    virtual bool GetPeerStateStats(NodeId peer_id, PeerStateStats& stats) const = 0;

    /** Whether the node ignores transactions from peers. */
    virtual bool RefusesIncomingTxs() = 0;

    /** Whether the node has heard since it started what headers its peers
     *  have: a peer answered with a headers message (an empty one from a
     *  peer that has nothing newer), or no answer is to be had (the
     *  network is off, or no peer is connected and the node opens no
     *  connection of its own accord), or HEADERS_ANSWER_WAIT_S seconds
     *  have passed since start without one (peers that do not answer, such
     *  as ones in their own initial download, hold nothing back for ever).
     *  Until then the best header the node knows may be older than its
     *  peers' tips: after an unclean stop the node knows only the blocks
     *  of its last saved block index. */
    virtual bool HeardPeersOnHeaders() = 0;
    /** Whether a peer has answered with a headers message since the node
     *  started (empty, or with headers the node took in): only the first
     *  of the ways HeardPeersOnHeaders counts. */
    virtual bool PeerAnsweredHeaders() = 0;

    /** Queues a mempool transaction for announcement to every relaying
     *  peer; force also to peers believed to know it (the node's own
     *  transactions). */
    virtual void AnnounceTransaction(const uint256& txid, const uint256& wtxid, bool force) = 0;

    /** Every peer gets a ping at its next send cycle. */
    virtual void RequestPings() = 0;

    /** The height sent in our version messages. */
    virtual void SetTipHeight(int height) = 0;

    /** Adds misbehaviour points to a peer; at DISCOURAGEMENT_THRESHOLD it is
     *  disconnected (and discouraged) at its next send cycle. */
    virtual void Misbehaving(NodeId peer_id, int howmuch, const std::string& message) = 0;

    /** The stale-tip test and the eviction of surplus outbound peers; the
     *  scheduler runs it every 45 s. */
    virtual void CheckForStaleTipAndEvictPeers() = 0;

    /** Handles one received message of a peer (the message loop calls it;
     *  tests drive it directly). Throws when the payload cannot be read. */
    virtual void ProcessMessage(CNode& node, const std::string& msg_type, CDataStream& recv, int64_t time_received_us,
                                const std::atomic<bool>& interrupt) = 0;
};

#endif // KORVANE_NET_PROCESSING_H
