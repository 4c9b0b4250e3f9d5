// PosProducer: the node's in-process proof-of-stake block producer. It
// holds this node's staking keys and runs one thread, "posproducer", that
// calls Step over and over: each step looks at the active tip and either
// produces the next block directly (the node's own keys make up the
// committee) or takes part in the committee gossip round: proposals,
// BLS shares and certificates exchanged with peers through PosPeers.
//
// Lifetime: created with its keys and options, started once, stopped once,
// then destroyed. While it runs it is published for the message handler
// and RPC (GetPosProducer); Stop withdraws it and waits until every pointer
// handed out by GetPosProducer has been released, so a caller holding one
// may use it safely even while another thread stops and destroys the
// producer. Stop must therefore not be called by a thread that itself holds
// such a pointer.
//
// Locks: m_keys_mutex and m_wake_mutex are leaves, held only to copy or
// change what they guard. m_round_mutex guards the round state and is never
// held while g_chain_lock, another of the object's mutexes or the stake
// registry's lock is taken, nor around block submission, signature checks
// or sending to peers. Key bytes live in locked memory and are wiped when
// freed.
#ifndef KORVANE_POS_PRODUCER_H
#define KORVANE_POS_PRODUCER_H

#include <key.h>
#include <pos_producer_payloads.h>
#include <pos_producer_peers.h>
#include <primitives/block.h>
#include <pubkey.h>
#include <uint256.h>
#include <validationinterface.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ArgsManager;
class CBlockIndex;
class CChainParameters;
class CTxMemPool;
class ChainstateManager;
namespace Consensus {
struct Params;
}

/** Handler results of the committee messages. */
inline constexpr int POS_GOSSIP_IGNORE = 0;  //!< no relay, no penalty
inline constexpr int POS_GOSSIP_RELAY = 1;   //!< accepted: relay to the other peers
inline constexpr int POS_GOSSIP_INVALID = 2; //!< the sender is penalised

/** The most proposals one collection holds (one per leader). */
inline constexpr size_t POS_MAX_PROPOSALS = 100;

/** How long a known certificate for the next height holds production while
 *  its block body is awaited, in milliseconds; then production resumes. */
inline constexpr int64_t POS_CERTIFICATE_HOLD_MS = 30000;

/** How long a better chain's header whose blocks have not connected holds
 *  production, in milliseconds: while a node catches up, a block on its old
 *  tip would be built on a chain the network has left; a header whose
 *  blocks never come must not stop this node for good. */
inline constexpr int64_t POS_CATCH_UP_HOLD_MS = 30000;

/** A stored proposal: the block and its leader's 32-byte sortition value. */
struct PosStoredProposal {
    std::shared_ptr<const CBlock> block;
    uint256 vrf_out;
};

/** The per-member part of a member-list committee certificate. */
struct CommitteeMemberEntry {
    CPubKey member_key;
    std::vector<unsigned char> vrf_proof;
    std::vector<unsigned char> bls_pubkey;
    std::vector<unsigned char> bls_pop;
};

class PosProducer : public CValidationInterface
{
    friend struct PosProducerTestAccess; // tests reach the round state through it

public:
    /** Stores the references, takes the keys and reads the options from the
     *  process-wide argument manager (g_args); starts nothing. connman may be
     *  null: no peers. */
    PosProducer(ChainstateManager& chainman, CTxMemPool& mempool, const CChainParameters& chainparams,
                PosPeers* connman, std::vector<CKey> keys);
    /** As above, with options from args. */
    PosProducer(ChainstateManager& chainman, CTxMemPool& mempool, const CChainParameters& chainparams,
                PosPeers* connman, std::vector<CKey> keys, const ArgsManager& args);
    ~PosProducer();
    PosProducer(const PosProducer&) = delete;
    PosProducer& operator=(const PosProducer&) = delete;

    // ---- Lifecycle (the "posproducer" thread) ----
    /** Publishes, subscribes to tip updates and starts the thread; once. */
    void Start();
    /** Withdraws, unsubscribes, stops and joins the thread; once. */
    void Stop();
    /** One production step; returns the milliseconds to sleep before the next. */
    int64_t Step();

    // ---- Keys and waking ----
    /** Appends the valid keys whose public key is new; returns how many. Logs
     *  and wakes the thread only when it added at least one. */
    int AddKeys(const std::vector<CKey>& keys);
    /** A copy of the keys (locked memory). */
    std::vector<CKey> GetKeys() const;
    /** Ends the thread's current sleep early. */
    void Wake();
    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download) override;

    // ---- Timings ----
    /** Proposal-collection window: -poswindowms, or 500 + 25 × committee size. */
    int64_t WindowMs() const;
    /** One gossip round: -posroundms, or 700 + 35 × committee size. */
    int64_t RoundMs() const;
    /** max(stored proposals, committee size): rounds a collection may run. */
    int RoundLimit() const;
    /** -posanchorrecoverywait in milliseconds; 0: no anchor hold. */
    int64_t AnchorRecoveryWaitMs() const { return m_anchor_recovery_wait_ms; }
    /** Whether the faulty-leader test switches (-posbyzantineequivocate,
     *  -posbyzantineinvalid) are honoured on this chain: regtest and custom
     *  chains only; elsewhere the constructor ignores them with one log line. */
    static bool ChainAllowsFaultyLeader(const std::string& chain);

    // ---- Round state shared by the gossip parts ----
    /** The stored proposal with this block hash; null when none. Takes the round mutex. */
    std::shared_ptr<const CBlock> FindProposal(const uint256& hash) const;
    /** Files a proposal for height into the collection: a higher height starts
     *  a new one; an excluded leader, a leader already stored or a full
     *  collection drops it. Caller holds m_round_mutex. */
    void StoreProposal(std::shared_ptr<const CBlock> block, const CPubKey& leader, const uint256& leader_vrf_out,
                       int32_t height);
    /** Submits a stored proposal that a known certificate certifies, with the
     *  certificate's solution; at most one per call. True when accepted. */
    bool TryConnectCertified();

    // ---- Gossip round driver ----
    /** One pass of the round driver; the longest wait before the next (150 or 1000). */
    int64_t DriveRound();

    // ---- Gossip proposals ----
    /** Builds, stores and floods this node's proposal for the next height. */
    void ProposeGossip(const CKey& leader_key);
    void FloodCompactProposal(const CBlock& block);
    /** Full proposals: first to the 1st, 3rd … peer visited, second to the 2nd, 4th …. */
    void FloodProposalSplit(const CBlock& first, const CBlock& second);

    // ---- Committee message handlers (message-handler thread, no lock held) ----
    /** Results: POS_GOSSIP_IGNORE, POS_GOSSIP_RELAY or POS_GOSSIP_INVALID. */
    int OnProposal(const std::shared_ptr<const CBlock>& block);
    int OnShare(const PosShare& share);
    int OnCertificate(const CBlockHeader& header);
    /** Whether the header's gossip key was seen by OnProposal (does not insert). */
    bool HasSeenProposal(const CBlockHeader& header) const;
    /** At most one request per block per 10 seconds. */
    bool ShouldRequestProposal(const uint256& hash);
    std::optional<CBlockHeader> GetCertifiedHeader(const uint256& hash) const;

private:
    void ReadOptions(const ArgsManager& args);
    /** The thread body: Step, then sleep until woken, stopped or the delay passed. */
    void ThreadLoop();
    /** Stop's work, shared with the destructor. */
    void StopInternal();
    /** Makes this producer the one GetPosProducer returns. Start calls it
     *  (after setting m_running, before the thread starts); a second call does
     *  nothing. */
    void Publish();
    /** Withdraws the publication and waits until every pointer GetPosProducer
     *  handed out has been released. Stop and the destructor call it first,
     *  before the thread is stopped; a call without a publication does nothing. */
    void Withdraw();

    // Round driver internals (callers as noted).
    /** The proposal that round r backs; null when none. Caller holds m_round_mutex. */
    std::shared_ptr<const CBlock> ProposalForRound(int32_t r) const;
    /** End of the round schedule of m_round_height; at least one proposal stored. Caller holds m_round_mutex. */
    int64_t RoundScheduleEnd() const;
    /** RoundScheduleEnd when collecting height with proposals stored. Caller holds m_round_mutex. */
    std::optional<int64_t> RoundScheduleEndAt(int32_t height) const;
    /** Restarts the collection of height; the share-lock hash to query for,
     *  when the lock is for height. Caller holds m_round_mutex. */
    std::optional<uint256> RestartCollection(int32_t height, int64_t now_s);
    /** Whether this node is still to propose for height next: not yet at
     *  all, or not since a restart of the collection opened a new round
     *  schedule. Caller holds m_round_mutex. */
    bool ProposalDue(int32_t next) const;
    /** Whether the hold for a known certificate at height began at least
     *  POS_CERTIFICATE_HOLD_MS before now_ms (wall clock). Caller holds
     *  m_round_mutex. */
    bool CertificateHoldExpired(int32_t height, int64_t now_ms) const;
    /** One "getposcert" per share lock. Takes m_round_mutex itself. */
    void SendCertQueryOnce(const uint256& hash);
    /** This node's shares for a proposal, in key order. Takes g_chain_lock briefly. */
    std::vector<PosShare> BuildOwnShares(const CBlock& proposal);
    void FloodShare(const PosShare& share);
    void BroadcastCertificate(const CBlockHeader& header);

    // ---- Members ----
    ChainstateManager& m_chainman;
    CTxMemPool& m_mempool;
    const CChainParameters& m_chainparams;
    PosPeers* m_connman;

    mutable std::mutex m_keys_mutex;
    std::vector<CKey> m_keys; // guarded by m_keys_mutex

    std::thread m_thread;
    std::mutex m_wake_mutex;
    std::condition_variable m_wake_cv;
    bool m_stop{false}; // guarded by m_wake_mutex
    bool m_wake{false}; // guarded by m_wake_mutex
    std::atomic<bool> m_running{false};

    bool m_byzantine_equivocate{false};
    bool m_byzantine_invalid{false};
    int64_t m_debug_round_skew_ms{0};

    // Round state: guarded by m_round_mutex, except the option values and
    // m_timing_tip, m_timing_tip_seen_ms and the anchor-hold members, which
    // only Step uses.
    mutable std::mutex m_round_mutex;
    int32_t m_round_height{0};
    std::map<CPubKey, PosStoredProposal> m_proposals;
    std::set<CPubKey> m_excluded_leaders;
    std::map<CPubKey, PosShare> m_shares;
    uint256 m_share_target;
    int32_t m_share_round{-1};
    int32_t m_proposed_height{0};
    /** The round-schedule start (m_round_start_ms) this node's last proposal
     *  at m_proposed_height was made for; 0 for the height's first schedule. */
    int64_t m_proposed_start_ms{0};
    int32_t m_restart_height{0};
    uint256 m_timing_tip;
    int64_t m_timing_tip_seen_ms{0};
    int64_t m_round_start_ms{0};
    uint256 m_last_tip;
    std::set<uint256> m_seen_proposals;
    std::map<uint256, int64_t> m_requested_proposals;
    std::set<uint256> m_seen_shares;
    std::set<uint256> m_seen_certificates;
    std::map<uint256, CBlockHeader> m_certificates;
    std::map<int32_t, uint256> m_certificate_heights;
    int32_t m_cert_hold_height{0};
    int64_t m_cert_hold_since_ms{0};
    std::map<uint256, CBlockHeader> m_certified_headers;
    std::set<uint256> m_verified_bls_pops;
    uint256 m_share_lock_hash;
    int32_t m_share_lock_height{0};
    int64_t m_share_lock_since_ms{0};
    bool m_cert_query_sent{false};

    int64_t m_window_ms{0};
    int64_t m_round_ms{0};
    int64_t m_anchor_recovery_wait_ms{30000};
    uint256 m_anchor_hold_hash;
    int64_t m_anchor_hold_since_ms{0};
    bool m_anchor_hold_expired_logged{false};
    // The catch-up hold (Step only): the best header it waits for, and since
    // when (wall clock).
    uint256 m_catch_up_header;
    int64_t m_catch_up_since_ms{0};

    // Publication (GetPosProducer): set by Start, released by Stop.
    struct Publication;
    std::shared_ptr<Publication> m_publication;

    // Gossip message handling.
    /** The handlers' tests set up and inspect the round state through it. */
    friend class PosGossipHandlerAccess;

    // Gossip round.
    friend class GossipRoundAccess;
    /** The round schedule's clock: wall-clock milliseconds plus -posdebugroundskewms. */
    int64_t ScheduleNowMs() const;
};

/** The running producer, or null. The pointer keeps the producer usable
 *  until it is released: Stop waits for that. Any thread. */
std::shared_ptr<PosProducer> GetPosProducer();

// ---- Free functions of the gossip side ----

/** The compact form of a block: header, coinbase, the other txids in order. */
CompactProposal MakeCompactProposal(const CBlock& block);
/** Rebuilds a compact proposal from the mempool; null when a transaction is
 *  missing or the merkle root does not match. */
std::shared_ptr<CBlock> ReconstructCompactProposal(const CompactProposal& compact, CTxMemPool& mempool);
/** Checks a certified header received by gossip: POS_GOSSIP_RELAY with height
 *  set, POS_GOSSIP_IGNORE, or POS_GOSSIP_INVALID. */
int CheckCertificateHeader(const CBlockHeader& header, ChainstateManager& chainman, const Consensus::Params& consensus,
                           int32_t& height);
/** Relay filter of nodes without a producer: true when already seen. */
bool MarkCertificateSeen(const CBlockHeader& header);
/** A proposal's leader signature: the data of its proof solution's first
 *  operation when that is a non-empty push. */
std::optional<std::vector<unsigned char>> ProposalLeaderSignature(const CScript& solution);

/** Milliseconds rounded down and up to a whole second (the round schedule
 *  starts on whole seconds). */
int64_t FloorToSecondMs(int64_t ms);
int64_t CeilToSecondMs(int64_t ms);

#endif // KORVANE_POS_PRODUCER_H
