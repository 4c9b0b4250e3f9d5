// The notification interface built from the options, on the real event bus
// over a real chain state: the generated chain, a reorganisation to its side
// branch and back, and mempool additions and replacements; every event
// reaches the subscribers as one three-frame message in the interface's
// order, with counters that rise by one per notifier.
#include <test/mempool/accept_fixture.h>
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>
#include <test/zmq/zmq_test_util.h>

#include <chain.h>
#include <common/args.h>
#include <txmempool.h>
#include <validation_chainstate.h>
#include <zmq/zmqnotificationinterface.h>

#include <zmq.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

/** The bus's events in delivery order, with what the publishers need. */
class EventLog : public CValidationInterface
{
public:
    struct Event {
        char kind; //!< 'T' tip, 'C' connected, 'D' disconnected, 'A' added, 'R' removed
        std::shared_ptr<const CBlock> block{};
        const CBlockIndex* index{nullptr};
        bool ibd{false};
        bool only_disconnected{false};
        SharedTransaction tx{};
        uint64_t sequence{0};
    };
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool ibd) override
    {
        Add({.kind = 'T', .index = new_tip, .ibd = ibd, .only_disconnected = new_tip == fork});
    }
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        Add({.kind = 'C', .block = block, .index = index});
    }
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        Add({.kind = 'D', .block = block, .index = index});
    }
    void TransactionAddedToMempool(const SharedTransaction& tx, uint64_t sequence) override
    {
        Add({.kind = 'A', .tx = tx, .sequence = sequence});
    }
    void TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason, uint64_t sequence) override
    {
        Add({.kind = 'R', .tx = tx, .sequence = sequence});
    }

private:
    void Add(Event e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

std::string Le64(uint64_t v)
{
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = char((v >> (8 * i)) & 0xff);
    return out;
}

/** (topic, body) pairs the three sockets should carry for these events:
 *  "tx" holds hashtx and sequence, "block" hashblock and rawblock, "raw"
 *  rawtx. */
std::map<std::string, std::vector<std::pair<std::string, std::string>>> Expected(const std::vector<EventLog::Event>& events)
{
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
    for (const auto& e : events) {
        switch (e.kind) {
        case 'T':
            if (e.ibd || e.only_disconnected) break;
            out["block"].emplace_back("hashblock", TextOrder(e.index->GetBlockHash()));
            // The tip's block as stored; the tests keep every block they
            // connected, so the latest connected copy of it is at hand.
            for (auto it = events.rbegin(); it != events.rend(); ++it) {
                if (it->kind == 'C' && it->index == e.index) {
                    out["block"].emplace_back("rawblock", Serialized(*it->block, NET_PROTOCOL_VERSION));
                    break;
                }
            }
            break;
        case 'C':
        case 'D':
            for (const auto& tx : e.block->vtx) {
                out["tx"].emplace_back("hashtx", TextOrder(tx->GetHash()));
                out["raw"].emplace_back("rawtx", Serialized(*tx, NET_PROTOCOL_VERSION));
            }
            out["tx"].emplace_back("sequence", TextOrder(e.index->GetBlockHash()) + std::string(1, e.kind));
            break;
        case 'A':
            out["tx"].emplace_back("hashtx", TextOrder(e.tx->GetHash()));
            out["raw"].emplace_back("rawtx", Serialized(*e.tx, NET_PROTOCOL_VERSION));
            out["tx"].emplace_back("sequence", TextOrder(e.tx->GetHash()) + "A" + Le64(e.sequence));
            break;
        case 'R':
            out["tx"].emplace_back("sequence", TextOrder(e.tx->GetHash()) + "R" + Le64(e.sequence));
            break;
        }
    }
    return out;
}

/** The interface on three ipc sockets (two of them shared by two topics)
 *  with subscribers probed and ready; registered on the bus after log. */
class ZmqNode
{
public:
    EndpointDir dir;
    std::map<std::string, std::string> endpoints{{"tx", dir.Ipc("tx")}, {"block", dir.Ipc("block")}, {"raw", dir.Ipc("raw")}};
    std::map<std::string, std::unique_ptr<ZmqSubscriber>> subs;
    int probe_rounds{0};

    void Start(const CBlockIndex* genesis, node::BlockManager& blockman)
    {
        g_args.ForceSetArg("-zmqpubhashtx", endpoints["tx"]);
        g_args.ForceSetArg("-zmqpubsequence", endpoints["tx"]);
        g_args.ForceSetArg("-zmqpubhashblock", endpoints["block"]);
        g_args.ForceSetArg("-zmqpubrawblock", endpoints["block"]);
        g_args.ForceSetArg("-zmqpubrawtx", endpoints["raw"]);
        g_zmq_interface = CZMQNotificationInterface::BuildFromOptions(
            g_args, [&blockman](CBlock& block, const CBlockIndex& index) { return blockman.ReadBlockFromDisk(block, index); });
        ASSERT_NE(g_zmq_interface, nullptr);
        for (const auto& [name, endpoint] : endpoints) subs[name] = std::make_unique<ZmqSubscriber>(endpoint);

        // Probe every notifier through the interface itself: a probe round
        // r is the r-th message of each notifier, so its counter is r.
        CMutableTransaction probe;
        probe.vin.emplace_back(COutPoint(uint256::ONE, 0));
        std::vector<ZmqSubscriber*> all;
        for (auto& [name, sub] : subs) all.push_back(sub.get());
        probe_rounds = ProbeAll(
            all,
            [&](int round) {
                probe.nLockTime = uint32_t(round);
                g_zmq_interface->TransactionAddedToMempool(MakeTransactionRef(probe), 0);
                g_zmq_interface->UpdatedBlockTip(genesis, nullptr, false);
            },
            // The last message a round puts on each socket marks it.
            [](const ZmqMessage& m) { return m.Topic() == "sequence" || m.Topic() == "rawblock" || m.Topic() == "rawtx" ? m.Counter() : -1; });
        RegisterValidationInterface(g_zmq_interface.get());
    }

    void Stop()
    {
        if (!g_zmq_interface) return;
        RemoveValidationListener(g_zmq_interface.get());
        g_zmq_interface.reset();
        g_args.ClearArgs();
    }

    /** Every socket carries exactly what events call for: three frames a
     *  message, counters per topic continuing after the probes. */
    void ExpectMessages(const std::vector<EventLog::Event>& events)
    {
        auto expected = Expected(events);
        for (const auto& [name, want] : expected) {
            std::vector<ZmqMessage> got;
            ASSERT_TRUE(subs[name]->ReceiveN(want.size(), got)) << name;
            std::map<std::string, int64_t> counter;
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(got[i].frames.size(), 3u);
                ASSERT_EQ(got[i].Topic(), want[i].first) << name << " message " << i;
                ASSERT_EQ(got[i].Body(), want[i].second) << name << " message " << i << " (" << want[i].first << ")";
                auto [it, fresh] = counter.emplace(want[i].first, probe_rounds);
                EXPECT_EQ(got[i].Counter(), it->second) << name << " message " << i;
                ++it->second;
            }
            EXPECT_TRUE(subs[name]->Quiet()) << name;
        }
    }
};

/** A fixture with the publishers registered after an event log, started
 *  over Base's chain state (Prepare runs first, Restore last). */
template <typename Base>
class ZmqOver : public Base
{
protected:
    EventLog m_log;
    ZmqNode m_zmq;

    virtual void Prepare() {}
    virtual void Restore() {}

    void SetUp() override
    {
        Base::SetUp();
        Prepare();
        CBlockIndex* genesis;
        {
            ChainLock lock(g_chain_lock);
            genesis = this->m_chainstate->m_chain[0];
        }
        RegisterValidationInterface(&m_log);
        m_zmq.Start(genesis, this->m_chainman->m_blockman);
    }
    void TearDown() override
    {
        SyncWithValidationInterfaceQueue();
        m_zmq.Stop();
        Restore();
        Base::TearDown();
    }
};

class ZmqChainTest : public ZmqOver<ActivationFixture>
{
protected:
    int64_t m_saved_max_tip_age{nMaxTipAge};
    void Restore() override { nMaxTipAge = m_saved_max_tip_age; }
};

} // namespace

TEST_F(ZmqChainTest, GeneratedChainAndReorganisationsReachEverySubscriberInOrder)
{
    // The generated chain's times are old: without a tip-age limit the
    // node is past initial download from the start.
    nMaxTipAge = std::numeric_limits<int64_t>::max() / 4;
    const GeneratedChain& gen = SharedGeneratedChain();
    const int fork = gen.options.fork_height;

    StoreAll(gen.blocks, 1, size_t(fork + 3));
    Activate();
    StoreAll(gen.side_branch, 0, 5);
    Activate();
    StoreAll(gen.blocks, size_t(fork + 3), size_t(fork + 8));
    Activate();
    ASSERT_EQ(TipHash(), gen.blocks[size_t(fork + 7)].GetHash());

    const auto events = m_log.Events();
    size_t connects = 0, disconnects = 0, tips = 0;
    for (const auto& e : events) {
        connects += e.kind == 'C';
        disconnects += e.kind == 'D';
        tips += e.kind == 'T';
    }
    // fork + 2 blocks, then five side blocks over two, then the main branch
    // back over five: every connection and disconnection is an event.
    EXPECT_EQ(connects, size_t(fork + 2 + 5 + 7));
    EXPECT_EQ(disconnects, 2u + 5u);
    EXPECT_GE(tips, 3u);
    m_zmq.ExpectMessages(events);
}

TEST_F(ZmqChainTest, NoTipMessagesDuringInitialDownload)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    StoreAll(gen.blocks, 1, 12);
    Activate();
    const auto events = m_log.Events();
    for (const auto& e : events) {
        if (e.kind == 'T') { EXPECT_TRUE(e.ibd); }
    }
    auto expected = Expected(events);
    EXPECT_EQ(expected.count("block"), 0u);
    EXPECT_EQ(expected["tx"].size(), 11u * 2u); // a coinbase and C per block
    m_zmq.ExpectMessages(events);
}

namespace {

class ZmqMempoolTest : public ZmqOver<AcceptFixture>
{
protected:
    void Prepare() override
    {
        // As start-up wires it: removals reach the event bus.
        m_pool->SetRemovalNotifier([](const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t seq) {
            MainSignalsInstance().TransactionRemovedFromMempool(tx, reason, seq);
        });
    }
};

} // namespace

TEST_F(ZmqMempoolTest, AdditionsAndReplacementsCarryTheMempoolSequence)
{
    const auto coins = Fund(2);
    const CMutableTransaction first = Spend({coins[0]}, {Pay(90'000)});
    const CMutableTransaction other = Spend({coins[1]}, {Pay(95'000)});
    const CMutableTransaction replacement = Spend({coins[0]}, {Pay(80'000)});
    ExpectAccepted(Submit(first));
    ExpectAccepted(Submit(other));
    ExpectAccepted(Submit(replacement));
    SyncWithValidationInterfaceQueue();

    const auto events = m_log.Events();
    std::string kinds;
    for (const auto& e : events) kinds += e.kind;
    EXPECT_EQ(kinds, "AARA");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].tx->GetHash(), CTransaction(first).GetHash());
    EXPECT_LT(events[0].sequence, events[1].sequence);
    m_zmq.ExpectMessages(events);
}
