// A network of producers inside one test process. Each node gets a PosPeers
// endpoint (Endpoint(id)); what a producer sends is carried as payload
// bytes, delivered on the fabric's own delivery thread (the tests'
// message handler), read back with the payload readers and handed to the
// receiving node's dispatcher, as the peer-to-peer message handler does:
// DispatchToProducer gives the producer's handlers, relays what they accept
// to every other linked node, answers requests and asks for missing
// proposal bodies.
//
// Faults: a drop rule (from, to, command) → true drops the message, and a
// delay rule gives each message's delay in milliseconds; both may be
// changed while messages flow. Links: every pair of nodes is linked until
// Unlink; an unlinked pair neither counts as peers nor carries messages.
//
// Also here: ValidationBus (the event bus with its scheduler thread) and
// ProducerNode (one node's chain state on real storage with a mempool), the
// pieces a test needs to run producers on the fabric.
//
// Threads: sends may come from any thread; dispatch happens on the delivery
// thread only, with no fabric lock held, so a dispatcher may send.
// Stop (or the destructor) ends the delivery thread; messages still queued
// are dropped. Stop the fabric before destroying the producers it serves.
#ifndef KORVANE_TEST_PRODUCTION_GOSSIP_FABRIC_H
#define KORVANE_TEST_PRODUCTION_GOSSIP_FABRIC_H

#include <test/util/temp_dir.h>
#include <test/util/validation_state.h>
#include <chainparams.h>
#include <common/args.h>
#include <pos_producer.h>
#include <pos_producer_payloads.h>
#include <pos_producer_peers.h>
#include <scheduler.h>
#include <serialize.h>
#include <txmempool.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validationinterface.h>

#include <filesystem>
#include <random>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class GossipFabric
{
public:
    struct Message {
        int from{-1};
        int to{-1};
        std::string command;
        std::vector<unsigned char> payload;
    };
    /** Handles one delivered message on the delivery thread. */
    using Dispatcher = std::function<void(const Message&)>;
    using DropRule = std::function<bool(const Message&)>;
    using DelayRule = std::function<int64_t(const Message&)>;

    explicit GossipFabric(int nodes)
    {
        for (int i = 0; i < nodes; ++i) m_endpoints.push_back(std::make_unique<NodeEndpoint>(*this, i));
        m_thread = std::thread([this] { DeliveryLoop(); });
    }
    ~GossipFabric() { Stop(); }
    GossipFabric(const GossipFabric&) = delete;
    GossipFabric& operator=(const GossipFabric&) = delete;

    int Size() const { return static_cast<int>(m_endpoints.size()); }
    PosPeers* Endpoint(int id) { return m_endpoints.at(static_cast<size_t>(id)).get(); }

    void SetDispatcher(int id, Dispatcher dispatch)
    {
        std::lock_guard lock(m_mutex);
        m_dispatchers[id] = std::move(dispatch);
    }
    void SetDropRule(DropRule rule)
    {
        std::lock_guard lock(m_mutex);
        m_drop = std::move(rule);
    }
    void SetDelayRule(DelayRule rule)
    {
        std::lock_guard lock(m_mutex);
        m_delay = std::move(rule);
    }
    void Unlink(int a, int b)
    {
        std::lock_guard lock(m_mutex);
        m_unlinked.insert(std::minmax(a, b));
    }
    bool Linked(int a, int b) const
    {
        std::lock_guard lock(m_mutex);
        return LinkedLocked(a, b);
    }

    /** Queues a message (what PushMessage does), subject to links, drops and delays. */
    void Send(int from, int to, const std::string& command, std::vector<unsigned char> payload)
    {
        Message msg{from, to, command, std::move(payload)};
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped || from == to || !LinkedLocked(from, to)) return;
            m_sent.push_back({msg.from, msg.to, msg.command, {}});
            if (m_drop && m_drop(msg)) {
                ++m_dropped;
                return;
            }
            const int64_t delay = m_delay ? std::max<int64_t>(0, m_delay(msg)) : 0;
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
            m_queue.emplace(std::make_pair(due, m_sequence++), std::move(msg));
        }
        m_cv.notify_all();
    }

    /** Sends to every node linked to from except skip (a relay). */
    void SendToOthers(int from, int skip, const std::string& command, const std::vector<unsigned char>& payload)
    {
        for (int to = 0; to < Size(); ++to) {
            if (to != from && to != skip) Send(from, to, command, payload);
        }
    }

    /** Waits until nothing is queued or being dispatched, at most timeout. */
    bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return (m_queue.empty() && !m_busy) || m_stopped; });
    }

    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_queue.clear();
        }
        m_cv.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    /** Every message offered to the fabric (payloads omitted), in order. */
    std::vector<Message> Sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    /** Messages delivered, with their payloads, in order of delivery. */
    std::vector<Message> Delivered() const
    {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }
    size_t Dropped() const
    {
        std::lock_guard lock(m_mutex);
        return m_dropped;
    }

private:
    class NodeEndpoint : public PosPeers
    {
    public:
        NodeEndpoint(GossipFabric& fabric, int id) : m_fabric(fabric), m_id(id) {}
        size_t GetNodeCountByDirection(PosPeerDirection direction) const override
        {
            size_t count = 0;
            for (int other = 0; other < m_fabric.Size(); ++other) {
                if (other == m_id || !m_fabric.Linked(m_id, other)) continue;
                // The lower id opened the link.
                const bool outbound = m_id < other;
                if (outbound == (direction == PosPeerDirection::OUTBOUND)) ++count;
            }
            return count;
        }
        void VisitPeers(const std::function<void(const PosPeer&)>& visit) override
        {
            for (int other = 0; other < m_fabric.Size(); ++other) {
                if (other != m_id && m_fabric.Linked(m_id, other)) visit(PosPeer{other, NET_PROTOCOL_VERSION});
            }
        }
        void PushMessage(const PosPeer& peer, const std::string& command, std::vector<unsigned char> payload) override
        {
            m_fabric.Send(m_id, static_cast<int>(peer.id), command, std::move(payload));
        }

    private:
        GossipFabric& m_fabric;
        const int m_id;
    };

    bool LinkedLocked(int a, int b) const { return a != b && !m_unlinked.count(std::minmax(a, b)); }

    void DeliveryLoop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopped) {
            if (m_queue.empty()) {
                m_cv.wait(lock);
                continue;
            }
            const auto due = m_queue.begin()->first.first;
            if (std::chrono::steady_clock::now() < due) {
                m_cv.wait_until(lock, due);
                continue;
            }
            Message msg = std::move(m_queue.begin()->second);
            m_queue.erase(m_queue.begin());
            Dispatcher dispatch = m_dispatchers.count(msg.to) ? m_dispatchers[msg.to] : Dispatcher{};
            m_busy = true;
            lock.unlock();
            if (dispatch) dispatch(msg);
            lock.lock();
            m_delivered.push_back(std::move(msg));
            m_busy = false;
            m_cv.notify_all();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<NodeEndpoint>> m_endpoints;
    std::map<int, Dispatcher> m_dispatchers;
    std::set<std::pair<int, int>> m_unlinked;
    DropRule m_drop;
    DelayRule m_delay;
    std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, Message> m_queue;
    uint64_t m_sequence{0};
    std::vector<Message> m_sent;
    std::vector<Message> m_delivered;
    size_t m_dropped{0};
    bool m_busy{false};
    bool m_stopped{false};
    std::thread m_thread;
};

/** The peer manager's handling of the committee messages for a node that
 *  runs producer (null: a node without one, which handles only nothing
 *  here). Relays go to every linked node but the sender. */
inline GossipFabric::Dispatcher DispatchToProducer(GossipFabric& fabric, int self, PosProducer* producer,
                                                   CTxMemPool* mempool)
{
    return [&fabric, self, producer, mempool](const GossipFabric::Message& msg) {
        if (producer == nullptr) return;
        const int version = NET_PROTOCOL_VERSION;
        const std::string& cmd = msg.command;
        auto relay_compact = [&](const CBlock& block) {
            fabric.SendToOthers(self, msg.from, PosMsg::COMPACT_PROPOSAL,
                                WriteCompactProposalPayload(MakeCompactProposal(block), version));
        };
        if (cmd == PosMsg::PROPOSAL) {
            auto block = ReadProposalPayload(msg.payload, version);
            if (!block) return;
            auto shared = std::make_shared<const CBlock>(std::move(*block));
            if (producer->OnProposal(shared) == POS_GOSSIP_RELAY) relay_compact(*shared);
        } else if (cmd == PosMsg::COMPACT_PROPOSAL) {
            auto compact = ReadCompactProposalPayload(msg.payload, version);
            if (!compact || producer->HasSeenProposal(compact->header)) return;
            std::shared_ptr<CBlock> block = mempool ? ReconstructCompactProposal(*compact, *mempool) : nullptr;
            if (block) {
                std::shared_ptr<const CBlock> shared = block;
                if (producer->OnProposal(shared) == POS_GOSSIP_RELAY) relay_compact(*shared);
            } else if (producer->ShouldRequestProposal(compact->header.GetHash())) {
                fabric.Send(self, msg.from, PosMsg::GET_PROPOSAL, WriteHashPayload(compact->header.GetHash()));
            }
        } else if (cmd == PosMsg::GET_PROPOSAL) {
            auto hash = ReadHashPayload(msg.payload);
            if (!hash) return;
            if (auto block = producer->FindProposal(*hash)) {
                fabric.Send(self, msg.from, PosMsg::PROPOSAL, WriteProposalPayload(*block, version));
            }
        } else if (cmd == PosMsg::SHARE) {
            auto share = ReadSharePayload(msg.payload, version);
            if (!share) return;
            if (producer->OnShare(*share) == POS_GOSSIP_RELAY) fabric.SendToOthers(self, msg.from, cmd, msg.payload);
        } else if (cmd == PosMsg::GET_CERTIFICATE) {
            auto hash = ReadHashPayload(msg.payload);
            if (!hash) return;
            if (auto header = producer->GetCertifiedHeader(*hash)) {
                fabric.Send(self, msg.from, PosMsg::CERTIFICATE, WriteCertificatePayload(*header, version));
            }
        } else if (cmd == PosMsg::CERTIFICATE) {
            auto header = ReadCertificatePayload(msg.payload, version);
            if (!header) return;
            if (producer->OnCertificate(*header) != POS_GOSSIP_RELAY) return;
            const uint256 hash = header->GetHash();
            if (!producer->FindProposal(hash) && producer->ShouldRequestProposal(hash)) {
                fabric.Send(self, msg.from, PosMsg::GET_PROPOSAL, WriteHashPayload(hash));
            }
            fabric.SendToOthers(self, msg.from, cmd, msg.payload);
        }
    };
}

/** The producer's inner state, for tests (the class names it its friend). */
struct PosProducerTestAccess {
    static std::mutex& RoundMutex(PosProducer& p) { return p.m_round_mutex; }
    static int32_t RoundHeight(PosProducer& p) { return p.m_round_height; }
    static std::map<CPubKey, PosStoredProposal>& Proposals(PosProducer& p) { return p.m_proposals; }
    static std::set<CPubKey>& ExcludedLeaders(PosProducer& p) { return p.m_excluded_leaders; }
    static std::map<CPubKey, PosShare>& Shares(PosProducer& p) { return p.m_shares; }
    static uint256& ShareTarget(PosProducer& p) { return p.m_share_target; }
    static int32_t& ShareRound(PosProducer& p) { return p.m_share_round; }
    static std::map<uint256, CBlockHeader>& Certificates(PosProducer& p) { return p.m_certificates; }
    static int64_t AnchorRecoveryWaitMs(PosProducer& p) { return p.m_anchor_recovery_wait_ms; }
    /** When the catch-up hold for the best header began (wall clock). */
    static int64_t& CatchUpSinceMs(PosProducer& p) { return p.m_catch_up_since_ms; }
    static bool ByzantineEquivocate(PosProducer& p) { return p.m_byzantine_equivocate; }
    static bool ByzantineInvalid(PosProducer& p) { return p.m_byzantine_invalid; }
    /** Reads and clears the wake flag. */
    static bool TakeWake(PosProducer& p)
    {
        std::lock_guard lock(p.m_wake_mutex);
        return std::exchange(p.m_wake, false);
    }
    static void Publish(PosProducer& p) { p.Publish(); }
    static void Withdraw(PosProducer& p) { p.Withdraw(); }
};

/** The validation event bus with its scheduler thread, for as long as the
 *  object lives: blocks submitted to a chain state raise events on it. */
class ValidationBus
{
public:
    ValidationBus()
    {
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
    }
    ~ValidationBus()
    {
        SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
    }
    ValidationBus(const ValidationBus&) = delete;
    ValidationBus& operator=(const ValidationBus&) = delete;

private:
    CScheduler m_scheduler;
};

/** One node's chain state on real storage (block files, block-tree and coin
 *  databases in its own temporary directory) at the genesis block of the
 *  selected chain, with a mempool. Several may live in one process, one per
 *  producer of a fabric; they share the process-wide chain settings and
 *  stake registry (select the chain, e.g. with a PosTestChain, first). */
class ProducerNode
{
public:
    explicit ProducerNode(const std::string& name)
    {
        m_dir = testutil::MakeTempDir("korvane_producer_" + name);
        std::filesystem::create_directories(m_dir / "blocks");
        // Flushes check the free space of the process's data directory: make
        // it one that exists (the newest node's; destroy nodes newest first).
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ClearPathCache();
        // Immediate finality is process-wide: a node starts without any.
        ResetPosFinalityState();
        m_mempool = std::make_unique<CTxMemPool>(nullptr, 1);
        m_chainman = std::make_unique<ChainstateManager>(m_dir / "blocks");
        ChainLock lock(g_chain_lock);
        m_chainstate = &m_chainman->InitializeChainstate(m_mempool.get());
        m_chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = m_dir / "blocks" / "index"});
        m_ok = m_chainman->LoadBlockIndex() && m_chainstate->LoadGenesisBlock();
        m_chainstate->m_coins_views = std::make_unique<CoinsViews>(DBOptions{.path = m_dir / "chainstate", .cache_bytes = 1 << 20});
        m_chainstate->InitCoinsCache(4 << 20);
        CBlockIndex* genesis = m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
        m_ok = m_ok && genesis != nullptr;
        if (!m_ok) return;
        BlockValidationState state;
        m_ok = m_chainstate->ConnectBlock(Params().GenesisBlock(), state, genesis, m_chainstate->CoinsTip(), nullptr);
        m_chainstate->m_chain.SetTip(genesis);
    }
    ~ProducerNode()
    {
        {
            ChainLock lock(g_chain_lock);
            m_chainstate = nullptr;
            m_chainman.reset();
        }
        m_mempool.reset();
        // What this node finalized must not outlive it.
        ResetPosFinalityState();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ProducerNode(const ProducerNode&) = delete;
    ProducerNode& operator=(const ProducerNode&) = delete;

    /** Whether the chain state opened and the genesis block connected. */
    bool Ok() const { return m_ok; }
    ChainstateManager& Chainman() { return *m_chainman; }
    CTxMemPool& Mempool() { return *m_mempool; }
    const std::filesystem::path& Dir() const { return m_dir; }

    /** Submits a block as the network would; true when accepted. */
    bool Submit(const CBlock& block)
    {
        return m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), /*force_processing=*/true,
                                           /*new_block=*/nullptr);
    }
    const CBlockIndex* Tip()
    {
        ChainLock lock(g_chain_lock);
        return m_chainman->ActiveTip();
    }

private:
    std::filesystem::path m_dir;
    std::unique_ptr<CTxMemPool> m_mempool;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    bool m_ok{false};
};

#endif // KORVANE_TEST_PRODUCTION_GOSSIP_FABRIC_H
