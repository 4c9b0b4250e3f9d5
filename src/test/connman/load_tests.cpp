// The connection manager under load: inbound slots full, a peer that never
// reads, a peer that floods.
#include <test/connman/connman_fixture.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <thread>

using namespace connman_test;

namespace {

// Puts the connection manager under pressure and then sends it malformed input, checking each time
// that well-behaved peers are still served. The load tests fill the inbound slots, stall a reader
// and flood a held queue; the later ones send broken frames and reset connections in the middle of
// a push. Blocking writes run on a helper thread, which must be freed by a disconnect or by
// draining the queue before it is joined. Node fields are read inside WithNode, with the queue
// sizes under their own mutexes.
class ConnmanLoad : public ConnmanFixture
{
protected:
    // Works on one copy of the log, so lines added meanwhile do not disturb the count. The search
    // resumes one character after each match.
    size_t CountLogged(const std::string& text) const
    {
        const std::string all = m_log->Text();
        size_t count = 0;
        for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++count;
        return count;
    }
};

// Of 130 connections in all, 16 must be evicted to leave 114. Waiting for each eviction before the
// next newcomer ties one victim to one arrival.
TEST_F(ConnmanLoad, EachNewcomerPastTheInboundLimitEvictsOne)
{
    // 125 connections, 8 + 2 + 1 outbound: 114 inbound slots.
    ASSERT_TRUE(StartManager(DefaultOptions()));
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    for (int i = 0; i < 114; ++i) {
        peers.push_back(std::make_unique<ScriptedPeer>(ListenPort()));
        ASSERT_TRUE(peers.back()->RoundTrip("hello"));
    }
    // The last slot is now filled, but nobody had to leave for it.
    EXPECT_EQ(CountLogged("for eviction peer="), 0u);
    for (int i = 0; i < 16; ++i) {
        peers.push_back(std::make_unique<ScriptedPeer>(ListenPort()));
        ASSERT_TRUE(peers.back()->RoundTrip("hello")) << "newcomer " << i << " is served";
        ASSERT_TRUE(WaitFor([&] { return CountLogged("selected inbound connection for eviction peer=") == size_t(i) + 1; }))
            << "newcomer " << i;
    }
    // An evicted peer leaves the count before the socket thread finalizes it:
    // wait for both.
    EXPECT_TRUE(WaitFor([&] { return m_connman->GetNodeCountByDirection(DIRECTION_IN) == 114 && m_events.m_finalized == 16; }))
        << "inbound " << m_connman->GetNodeCountByDirection(DIRECTION_IN) << ", finalized " << m_events.m_finalized;
    // This line would mean a newcomer was turned away instead of an older peer being evicted.
    EXPECT_EQ(CountLogged("connection dropped (full)"), 0u);
}

// A stalled reader must cost the node a bounded amount of memory and must not slow down another
// peer.
TEST_F(ConnmanLoad, PeerThatNeverReadsStopsAtTheSendLimitOthersStayServed)
{
    CConnman::Options options = DefaultOptions();
    options.m_send_buffer_limit = 200'000;
    ASSERT_TRUE(StartManager(options));
    // The small receive buffer fills quickly, so unsent replies soon pile up in the node's own
    // queue.
    ScriptedPeer stalled(ListenPort(), /*rcvbuf=*/4096);
    ScriptedPeer other(ListenPort());
    ASSERT_TRUE(stalled.RoundTrip("hello"));
    ASSERT_TRUE(other.RoundTrip("hello"));
    const auto id = IdOfPeer(stalled);
    ASSERT_TRUE(id);

    const std::string payload(100'000, 'p');
    std::atomic<bool> stop{false};
    // Once paused, the node stops taking input and SendRaw can block, so the writer needs its own
    // thread. The other peer is tested from this one.
    std::thread writer([&] {
        const std::string frame = Frame("big", payload, RegtestMagic());
        while (!stop && stalled.SendRaw(frame)) {
        }
    });
    uint64_t queued = 0;
    // A frame is 100,024 bytes, so two queued replies, 200,048 bytes, already exceed the limit of
    // 200,000.
    ASSERT_TRUE(WaitFor([&] {
        return m_connman->WithNode(*id, [&](CNode* node) {
            std::lock_guard lock(node->m_send_mutex);
            queued = node->nSendSize;
            return node->m_send_paused.load();
        });
    }));
    // Paused: it takes no more messages, so its queue never grows past the
    // limit plus the one reply that crossed it.
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(other.RoundTrip("ping", std::string(8, 'o')));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        m_connman->WithNode(*id, [&](CNode* node) {
            std::lock_guard lock(node->m_send_mutex);
            // Keeps the largest size seen over the 20 samples, so a brief excess is not hidden by
            // a later, smaller reading.
            queued = std::max(queued, node->nSendSize);
            return true;
        });
    }
    // The bound is 200,000 + 100,000 + 24 = 300,024 bytes.
    EXPECT_LE(queued, options.m_send_buffer_limit + payload.size() + FRAME_HEADER_SIZE);
    stop = true;
    // The flag is set first, then the disconnect ends a send that may be blocked. Joining before
    // the disconnect could wait forever.
    ASSERT_TRUE(m_connman->DisconnectNode(*id));
    writer.join();
}

// Checks the receive side: a queue that is not being processed must pause reading near the limit,
// and draining it must start reading again without losing a message.
TEST_F(ConnmanLoad, FlooderPausesWithinBoundAndResumesOnceDrained)
{
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer flooder(ListenPort());
    ASSERT_TRUE(flooder.RoundTrip("hello"));
    const auto id = IdOfPeer(flooder);
    ASSERT_TRUE(id);
    // Both settings are in place before the writer starts, so they cover its first frame.
    m_events.Hold(*id, true);
    m_events.Mute(*id);

    constexpr int COUNT = 120; // 12 MB against a 5 MB flood limit
    const std::string payload(100'000, 'f');
    std::thread writer([&] {
        const std::string frame = Frame("flood", payload, RegtestMagic());
        for (int i = 0; i < COUNT; ++i) {
            if (!flooder.SendRaw(frame)) return;
        }
    });
    uint64_t bytes = 0;
    ASSERT_TRUE(WaitFor([&] {
        return m_connman->WithNode(*id, [&](CNode* node) {
            std::lock_guard lock(node->m_process_queue_mutex);
            bytes = node->m_process_queue_bytes;
            return node->m_recv_paused.load();
        });
    }));
    EXPECT_GT(bytes, 5'000'000u);
    // The general bound allows for one message of the largest size, 16,000,000 bytes plus a
    // 24-byte header, and one read chunk. With the frames used here it shrinks to 5,165,560 bytes.
    EXPECT_LE(bytes, 5'000'000u + 16'000'024u + 65'536u);
    // Tighter: a paused node read at most one chunk past the limit.
    EXPECT_LE(bytes, 5'000'000u + 100'024u + 65'536u);

    // The queue must be let go before the join, since the writer can be blocked on a node that has
    // stopped reading.
    m_events.Hold(*id, false);
    writer.join();
    // The 120 flood messages and the first "hello" make 121.
    EXPECT_TRUE(WaitFor([&] { return m_events.Received(*id).size() == size_t(COUNT) + 1; }));
    EXPECT_TRUE(m_connman->WithNode(*id, [](CNode* node) { return !node->m_recv_paused; }));
}

} // namespace

namespace {

class ConnmanBadInput : public ConnmanFixture
{
};

// Each input gets its own connection, and a good peer at the end shows that none of them harmed
// the manager.
TEST_F(ConnmanBadInput, HostilePeersAreDroppedAndOthersStayServed)
{
    ASSERT_TRUE(StartManager(DefaultOptions()));
    const MessageStartBytes magic = RegtestMagic();
    std::string oversized = Frame("big", "", magic);
    const uint32_t too_big = 16'000'001;
    // Writes the length field at bytes 16 to 19, lowest byte first: 16,000,001 becomes 01 24 f4
    // 00. That is one more than the largest payload accepted.
    for (int i = 0; i < 4; ++i) oversized[16 + i] = char((too_big >> (8 * i)) & 0xff);
    std::string wrong_magic = Frame("ping", "x", magic);
    wrong_magic[0] ^= 0x55;
    std::string bad_checksum = Frame("ping", "x", magic);
    // Byte 20 is the first byte of the checksum, so the header still parses and just the payload
    // check fails.
    bad_checksum[20] ^= 1;
    struct Case {
        const char* what;
        std::string bytes;
        // True means the node itself must close the connection. Otherwise the test closes it.
        bool dropped;
    };
    std::vector<Case> cases{{"16,000,001 bytes announced", oversized, true},
                            {"wrong magic", wrong_magic, true},
                            {"bad checksum: skipped, not fatal", bad_checksum, false},
                            {"half a header then a close", Frame("ping", "", magic).substr(0, 10), false}};
    // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
    robustness::Rng rng(7);
    for (int i = 0; i < 8; ++i) {
        // At least one full header's worth of bytes is sent, so the node has enough to reject and
        // does not sit waiting for more.
        std::string noise(FRAME_HEADER_SIZE + rng.Below(3000), '\0');
        for (char& c : noise) c = char(rng.Next());
        cases.push_back({"random bytes", noise, true});
    }
    for (const Case& c : cases) {
        ScriptedPeer hostile(ListenPort());
        ASSERT_TRUE(hostile.SendRaw(c.bytes)) << c.what;
        if (c.dropped) { EXPECT_TRUE(hostile.WaitClosed()) << c.what; }
        hostile.Close();
    }
    ScriptedPeer good(ListenPort());
    EXPECT_TRUE(good.RoundTrip("hello", "still here"));
    // Only the good peer may remain, so the nodes of the hostile connections must all have been
    // removed.
    EXPECT_TRUE(WaitFor([&] { return NodeCount() == 1; }));
}

TEST_F(ConnmanBadInput, ResetsWhilePushingLeaveTheProcessRunning)
{
    // A write to a reset connection must be an error, not a signal that
    // ends the process.
    ASSERT_TRUE(StartManager(DefaultOptions()));
    // A megabyte of echo cannot fit the peer's small buffer, so the node still has data to write
    // when the reset comes.
    const std::string payload(1'000'000, 'r');
    for (int i = 0; i < 4; ++i) {
        ScriptedPeer peer(ListenPort(), /*rcvbuf=*/4096);
        ASSERT_TRUE(peer.Send("hello", payload));
        const auto id = IdOfPeer(peer);
        ASSERT_TRUE(id);
        // Handshaken once its message was taken: the echo is under way.
        ASSERT_TRUE(WaitFor([&] { return m_connman->WithNode(*id, [](CNode*) { return true; }); }));
        // The option must be set while the descriptor is open. It turns the close into a reset
        // instead of an orderly end.
        testnet::SetResetOnClose(peer.Fd());
        peer.Close();
        // Keep pushing until the node notices.
        ASSERT_TRUE(WaitFor([&] {
            // WithNode returns false once the node is gone, and that ends the wait. Until then
            // each poll queues another 70,000 bytes.
            return !m_connman->WithNode(*id, [&](CNode* node) {
                m_connman->PushMessage(node, OutgoingMessage{"more", std::vector<unsigned char>(70'000, 1)});
                return true;
            });
        }));
    }
    // A connection closed for writing fails every write with EPIPE: the
    // one case that always raises the signal unless the send suppresses it.
    ScriptedPeer closing(ListenPort());
    ASSERT_TRUE(closing.RoundTrip("hello"));
    const auto id = IdOfPeer(closing);
    ASSERT_TRUE(id);
    ASSERT_TRUE(m_connman->WithNode(*id, [&](CNode* node) {
        {
            // The mutex keeps the socket from being released between the null check and the
            // shutdown. The inner block ends before the push, which therefore does not run under
            // this lock.
            std::lock_guard lock(node->m_socket_mutex);
            if (!node->m_socket) return false;
            ::shutdown(node->m_socket->Get(), SHUT_WR);
        }
        m_connman->PushMessage(node, OutgoingMessage{"gone", std::vector<unsigned char>(100, 1)});
        return true;
    }));
    EXPECT_TRUE(closing.WaitClosed());
    ScriptedPeer good(ListenPort());
    // A fresh handshake and echo prove that the process and its socket thread outlived the failed
    // writes.
    EXPECT_TRUE(good.RoundTrip("hello", "alive"));
}

} // namespace
