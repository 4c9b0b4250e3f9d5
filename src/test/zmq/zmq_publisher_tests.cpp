// The publishers on real PUB sockets, read by a SUB socket: message layout,
// bodies, per-notifier counters from zero, shared sockets, the IPv6 option
// by endpoint form, and what a failing notifier does.
#include <test/zmq/zmq_test_util.h>

#include <chain.h>
#include <common/args.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <zmq/zmqpublishnotifier.h>

#include <zmq.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/** A context and notifiers the test initializes itself, shut down at the end. */
class PublisherFixture : public ::testing::Test
{
protected:
    // The notifiers' sockets belong to this context, while each ZmqSubscriber makes a context of
    // its own, so the two sides meet only through the endpoint.
    void* m_context{zmq_ctx_new()};
    std::vector<std::unique_ptr<CZMQAbstractPublishNotifier>> m_notifiers;
    EndpointDir m_dir;

    // The order matters: zmq_ctx_term blocks until every socket of the context is closed, so a
    // notifier still holding one would hang the test here. Clearing g_args keeps a forced
    // -rpcserialversion from reaching the next test.
    void TearDown() override
    {
        for (auto& n : m_notifiers) n->Shutdown();
        m_notifiers.clear();
        zmq_ctx_term(m_context);
        g_args.ClearArgs();
    }

    // Constructs a notifier from args, sets type and address before Initialize, and hands
    // ownership to m_notifiers. The returned reference stays valid as the vector grows, because
    // only the owning pointers move. A failed Initialize is recorded but does not stop the test,
    // since a fatal assertion cannot be used in a function that returns a value.
    template <typename T, typename... Args>
    T& Add(const std::string& type, const std::string& address, Args&&... args)
    {
        auto notifier = std::make_unique<T>(std::forward<Args>(args)...);
        notifier->SetType(type);
        notifier->SetAddress(address);
        T& ref = *notifier;
        EXPECT_TRUE(notifier->Initialize(m_context)) << address;
        m_notifiers.push_back(std::move(notifier));
        return ref;
    }

    /** Probes on the notifiers' sockets with bare "probe" messages that
     *  carry the round in their body; the counters stay untouched. */
    void Probe(std::vector<ZmqSubscriber*> subs, std::vector<void*> sockets)
    {
        // ProbeAll returns once each subscriber has read the last round, so the messages a test
        // sends next are the first it receives. That holds if each socket is listed once: a socket
        // listed twice sends every round twice, and the second copy of the last round would stay
        // queued ahead of them.
        ProbeAll(
            subs,
            [&](int round) {
                const std::string body = std::to_string(round);
                for (void* s : sockets) {
                    // The lengths leave out the terminating null, so the topic frame is exactly
                    // five bytes. A failed assertion leaves only this lambda, not the test.
                    ASSERT_EQ(SendMultipart(s, {{"probe", 5}, {body.data(), body.size()}}), ZmqSendResult::SENT);
                }
            },
            [](const ZmqMessage& m) { return m.Topic() == "probe" ? std::stoi(m.Body()) : -1; });
    }
};

CTransaction WitnessTransaction()
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 3));
    // The witness stacks are stored apart from vin, so the entry for input 0 has to be created
    // before it is filled.
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{1, 2, 3}, {4, 5}};
    mtx.vout.emplace_back(CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(5000), CScript() << OP_TRUE));
    return CTransaction(mtx);
}

} // namespace

TEST_F(PublisherFixture, MessagesCarryTopicBodyAndTheirNotifiersOwnCounter)
{
    // hashblock and rawblock share one socket; a second hashblock notifier
    // sits on its own address and counts on its own.
    CBlock block;
    block.nTime = 1234;
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint());
    coinbase.vout.emplace_back(CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(1), CScript() << OP_TRUE));
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    // The index keeps only a pointer to the hash, so this local must outlive every use of the
    // index.
    uint256 hash = block.GetHash();
    CBlockIndex index;
    index.phashBlock = &hash;

    const std::string shared = m_dir.Ipc("shared");
    const std::string other = m_dir.Ipc("other");
    auto& hashblock = Add<CZMQPublishHashBlockNotifier>("pubhashblock", shared);
    // Stands in for block storage: it copies the local block whatever index is asked for, and true
    // reports a successful read.
    auto& rawblock = Add<CZMQPublishRawBlockNotifier>("pubrawblock", shared, [&](CBlock& out, const CBlockIndex&) {
        out = block;
        return true;
    });
    auto& second = Add<CZMQPublishHashBlockNotifier>("pubhashblock", other);
    EXPECT_EQ(hashblock.GetSocket(), rawblock.GetSocket());
    EXPECT_NE(hashblock.GetSocket(), second.GetSocket());

    ZmqSubscriber sub_shared(shared), sub_other(other);
    // One socket per endpoint is enough, as rawblock publishes on hashblock's socket.
    Probe({&sub_shared, &sub_other}, {hashblock.GetSocket(), second.GetSocket()});

    // Alternating the two notifiers on one connection fixes the arrival order, so the four
    // messages can be compared by position, with counters 0, 0, 1, 1.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(hashblock.NotifyBlock(&index));
        ASSERT_TRUE(rawblock.NotifyBlock(&index));
    }
    ASSERT_TRUE(second.NotifyBlock(&index));

    std::vector<ZmqMessage> got;
    ASSERT_TRUE(sub_shared.ReceiveN(4, got));
    const std::string raw = Serialized(block, NET_PROTOCOL_VERSION);
    // The explicit length 4 is needed because the counter frames contain null bytes, at which a
    // plain literal would end. Comparing whole frame lists also checks that no extra frame is
    // sent.
    const std::vector<std::vector<std::string>> want = {
        {"hashblock", TextOrder(hash), std::string("\0\0\0\0", 4)},
        {"rawblock", raw, std::string("\0\0\0\0", 4)},
        {"hashblock", TextOrder(hash), std::string("\1\0\0\0", 4)},
        {"rawblock", raw, std::string("\1\0\0\0", 4)},
    };
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].frames, want[i]) << i;
    got.clear();
    ASSERT_TRUE(sub_other.ReceiveN(1, got));
    EXPECT_EQ(got[0].Counter(), 0);
    // NextSequence is the number the next message will carry: after messages 0 and 1 it is 2.
    EXPECT_EQ(hashblock.NextSequence(), 2u);
    EXPECT_EQ(second.NextSequence(), 1u);
}

TEST_F(PublisherFixture, TransactionAndSequenceBodies)
{
    const CTransaction tx = WitnessTransaction();
    ASSERT_TRUE(tx.HasWitness());
    uint256 block_hash = uint256::ONE;
    CBlockIndex index;
    index.phashBlock = &block_hash;

    const std::string address = m_dir.Ipc("tx");
    auto& hashtx = Add<CZMQPublishHashTransactionNotifier>("pubhashtx", address);
    auto& rawtx = Add<CZMQPublishRawTransactionNotifier>("pubrawtx", address);
    auto& sequence = Add<CZMQPublishSequenceNotifier>("pubsequence", address);
    ZmqSubscriber sub(address);
    Probe({&sub}, {hashtx.GetSocket()});

    // Each publisher ignores the events of the others.
    EXPECT_TRUE(hashtx.NotifyBlock(&index));
    // An ignored event still returns true. Had it sent something, the message would shift the
    // positions checked below.
    EXPECT_TRUE(sequence.NotifyTransaction(tx));
    ASSERT_TRUE(hashtx.NotifyTransaction(tx));
    ASSERT_TRUE(rawtx.NotifyTransaction(tx));
    ASSERT_TRUE(sequence.NotifyBlockConnect(&index));
    ASSERT_TRUE(sequence.NotifyBlockDisconnect(&index));
    // Eight different bytes make the byte order visible: the body must end in 08 07 down to 01,
    // the low byte first.
    ASSERT_TRUE(sequence.NotifyTransactionAcceptance(tx, 0x0102030405060708));
    ASSERT_TRUE(sequence.NotifyTransactionRemoval(tx, 7));
    // A notifier started under -rpcserialversion=0 (fixed once the node runs).
    g_args.ForceSetArg("-rpcserialversion", "0");
    auto& plain_rawtx = Add<CZMQPublishRawTransactionNotifier>("pubrawtx", address);
    ASSERT_TRUE(plain_rawtx.NotifyTransaction(tx));

    std::vector<ZmqMessage> got;
    // Seven messages: hashtx, rawtx, four from sequence, then the second rawtx notifier, which has
    // joined the same socket.
    ASSERT_TRUE(sub.ReceiveN(7, got));
    EXPECT_EQ(got[0].Topic(), "hashtx");
    EXPECT_EQ(got[0].Body(), TextOrder(tx.GetHash()));
    EXPECT_EQ(got[1].Topic(), "rawtx");
    EXPECT_EQ(got[1].Body(), Serialized(tx, NET_PROTOCOL_VERSION));
    const std::string txid = TextOrder(tx.GetHash());
    const std::vector<std::string> sequences = {
        TextOrder(block_hash) + "C",
        TextOrder(block_hash) + "D",
        txid + "A" + std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8),
        txid + "R" + std::string("\x07\0\0\0\0\0\0\0", 8),
    };
    // The sequence messages start at position 2, and their counter runs 0 to 3 across block and
    // transaction events alike.
    for (size_t i = 0; i < sequences.size(); ++i) {
        EXPECT_EQ(got[2 + i].Topic(), "sequence");
        EXPECT_EQ(got[2 + i].Body(), sequences[i]) << i;
        EXPECT_EQ(got[2 + i].Counter(), int64_t(i));
    }
    // 32 hash bytes and one label make 33; the transaction events add an 8-byte number, giving 41.
    // The label sits at index 32, where 0x52 is 'R'.
    EXPECT_EQ(got[2].Body().size(), 33u);
    EXPECT_EQ(got[5].Body().size(), 41u);
    EXPECT_EQ(got[5].Body()[32], 0x52);
    // -rpcserialversion=0: the form without witness data.
    EXPECT_EQ(got[6].Body(), Serialized(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    // Guards the check above: without a witness in the transaction both forms would be equal and
    // prove nothing.
    EXPECT_NE(got[6].Body(), got[1].Body());
    EXPECT_EQ(got[6].Counter(), 0);
}

TEST_F(PublisherFixture, TcpLoopbackAndTheIpv6OptionByEndpointForm)
{
    struct Case {
        std::string address;
        int ipv6;
    };
    const std::vector<Case> cases = {
        {"tcp://127.0.0.1:*", 0},
        {"tcp://[::1]:*", 1},
        {m_dir.Ipc("v6"), 0},
    };
    for (const Case& c : cases) {
        auto& n = Add<CZMQPublishHashTransactionNotifier>("pubhashtx", c.address);
        // Starts at a value no case expects, so an option that was never written cannot pass.
        int value = -1;
        size_t size = sizeof(value);
        ASSERT_EQ(zmq_getsockopt(n.GetSocket(), ZMQ_IPV6, &value, &size), 0);
        EXPECT_EQ(value, c.ipv6) << c.address;
    }

    // A subscriber on the bound loopback port reads what the first sends.
    auto& tcp = *m_notifiers[0];
    char endpoint[256];
    size_t size = sizeof(endpoint);
    // The address was bound with port *, so the actual port is known only by asking the socket.
    ASSERT_EQ(zmq_getsockopt(tcp.GetSocket(), ZMQ_LAST_ENDPOINT, endpoint, &size), 0);
    ZmqSubscriber sub{std::string(endpoint)};
    Probe({&sub}, {tcp.GetSocket()});
    const CTransaction tx = WitnessTransaction();
    ASSERT_TRUE(tcp.NotifyTransaction(tx));
    std::vector<ZmqMessage> got;
    ASSERT_TRUE(sub.ReceiveN(1, got));
    EXPECT_EQ(got[0].frames, (std::vector<std::string>{"hashtx", TextOrder(tx.GetHash()), std::string(4, '\0')}));
}

TEST_F(PublisherFixture, BadEndpointsFailToInitializeAndLeaveNoSocketBehind)
{
    const std::vector<std::string> bad = {
        "", "nonsense", "tcp://", "tcp://999.1.1.1:5", "ipc:///korvane-no-such-dir/x/y", "udp://127.0.0.1:5",
    };
    for (const std::string& address : bad) {
        // This notifier is not in m_notifiers, so the loop must shut it down itself before
        // TearDown ends the context.
        CZMQPublishHashBlockNotifier n;
        n.SetType("pubhashblock");
        n.SetAddress(address);
        EXPECT_FALSE(n.Initialize(m_context)) << address;
        n.Shutdown();
        EXPECT_EQ(n.GetSocket(), nullptr);
    }
    // A send on something that is no socket fails before handing anything over.
    int not_a_socket = 0;
    EXPECT_EQ(SendMultipart(&not_a_socket, {{"x", 1}}), ZmqSendResult::NOT_SENT);
    EXPECT_FALSE(IsZmqSocketBroken(&not_a_socket));
}

TEST_F(PublisherFixture, UnreadableBlockFailsTheRawBlockNotifier)
{
    const std::string address = m_dir.Ipc("raw");
    uint256 hash = uint256::ONE;
    CBlockIndex index;
    index.phashBlock = &hash;
    auto& raw = Add<CZMQPublishRawBlockNotifier>("pubrawblock", address, [](CBlock&, const CBlockIndex&) { return false; });
    EXPECT_FALSE(raw.NotifyBlock(&index));
    // The failed notification used up no number, so subscribers would see no gap.
    EXPECT_EQ(raw.NextSequence(), 0u);
}

TEST_F(PublisherFixture, ASubscriberThatNeverReadsNeitherBlocksNorFailsASend)
{
    const std::string address = m_dir.Ipc("slow");
    CZMQPublishHashTransactionNotifier* hashtx = nullptr;
    {
        // Built by hand instead of through Add because the high-water mark has to be set before
        // Initialize: ZeroMQ applies it only to later binds.
        auto notifier = std::make_unique<CZMQPublishHashTransactionNotifier>();
        notifier->SetType("pubhashtx");
        notifier->SetAddress(address);
        notifier->SetOutboundMessageHighWaterMark(10);
        ASSERT_TRUE(notifier->Initialize(m_context));
        hashtx = notifier.get();
        m_notifiers.push_back(std::move(notifier));
    }
    ZmqSubscriber sub(address);
    Probe({&sub}, {hashtx->GetSocket()});
    // Far past the high-water mark, nobody reading: every send succeeds.
    const CTransaction tx = WitnessTransaction();
    // A PUB socket drops messages for a subscriber whose queue is full instead of blocking. The
    // counter follows sends, not deliveries, so it ends at 5000 whatever arrived.
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(hashtx->NotifyTransaction(tx)) << i;
    EXPECT_EQ(hashtx->NextSequence(), 5000u);
}
