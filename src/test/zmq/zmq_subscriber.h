// A ZeroMQ subscriber for the publisher tests: one SUB socket subscribed to
// every topic on one endpoint, collecting whole messages (frame lists).
//
// A PUB socket drops what it sends before a subscription has reached it, so
// a test first probes: it publishes marked messages until one arrives, then
// reads on until the last probe sent has arrived (one connection keeps
// order), and only then counts the messages it asserts.
#ifndef KORVANE_TEST_ZMQ_ZMQ_SUBSCRIBER_H
#define KORVANE_TEST_ZMQ_ZMQ_SUBSCRIBER_H

#include <zmq.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ZmqMessage {
    std::vector<std::string> frames;
    std::string Topic() const { return frames.empty() ? std::string() : frames[0]; }
    std::string Body() const { return frames.size() > 1 ? frames[1] : std::string(); }
    /** The little-endian counter of the third frame; -1 when malformed. */
    int64_t Counter() const
    {
        if (frames.size() != 3 || frames[2].size() != 4) return -1;
        const auto* p = reinterpret_cast<const unsigned char*>(frames[2].data());
        return int64_t(p[0]) | int64_t(p[1]) << 8 | int64_t(p[2]) << 16 | int64_t(p[3]) << 24;
    }
};

class ZmqSubscriber
{
public:
    explicit ZmqSubscriber(const std::string& endpoint) : m_context(zmq_ctx_new())
    {
        m_socket = zmq_socket(m_context, ZMQ_SUB);
        const int linger = 0;
        zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_setsockopt(m_socket, ZMQ_SUBSCRIBE, "", 0);
        const int timeout_ms = 50;
        zmq_setsockopt(m_socket, ZMQ_RCVTIMEO, &timeout_ms, sizeof(timeout_ms));
        EXPECT_EQ(zmq_connect(m_socket, endpoint.c_str()), 0) << zmq_strerror(zmq_errno());
    }
    ~ZmqSubscriber()
    {
        zmq_close(m_socket);
        zmq_ctx_term(m_context);
    }
    ZmqSubscriber(const ZmqSubscriber&) = delete;
    ZmqSubscriber& operator=(const ZmqSubscriber&) = delete;

    /** One whole message, or none after about 50 ms. */
    bool Receive(ZmqMessage& out)
    {
        out.frames.clear();
        for (;;) {
            zmq_msg_t msg;
            zmq_msg_init(&msg);
            if (zmq_msg_recv(&msg, m_socket, 0) == -1) {
                zmq_msg_close(&msg);
                // A message arrives whole; a timeout can come only before its first frame.
                EXPECT_TRUE(out.frames.empty()) << "a message was cut after " << out.frames.size() << " frames";
                return false;
            }
            out.frames.emplace_back(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
            const bool more = zmq_msg_more(&msg);
            zmq_msg_close(&msg);
            if (!more) return true;
        }
    }

    /** Probes with publish(round) (rounds 0, 1, ...) until a message for
     *  which is_probe answers a round arrives, then reads until the last
     *  round's message has arrived. Messages before are dropped. */
    ::testing::AssertionResult Probe(const std::function<void(int round)>& publish,
                                     const std::function<int(const ZmqMessage&)>& probe_round)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int rounds = 0;
        int seen = -1;
        ZmqMessage msg;
        while (seen < 0) {
            if (std::chrono::steady_clock::now() > deadline) return ::testing::AssertionFailure() << "no probe arrived";
            publish(rounds++);
            while (Receive(msg)) {
                if (probe_round(msg) >= 0) {
                    seen = probe_round(msg);
                    break;
                }
            }
        }
        while (seen != rounds - 1) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "probe round " << rounds - 1 << " missing after round " << seen;
            if (Receive(msg) && probe_round(msg) >= 0) seen = probe_round(msg);
        }
        return ::testing::AssertionSuccess();
    }

    /** Reads until n messages arrived; fails naming how many came. */
    ::testing::AssertionResult ReceiveN(size_t n, std::vector<ZmqMessage>& out)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        ZmqMessage msg;
        while (out.size() < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << out.size() << " of " << n << " messages arrived";
            if (Receive(msg)) out.push_back(msg);
        }
        return ::testing::AssertionSuccess();
    }

    /** Nothing more within a short read (after everything expected came). */
    bool Quiet()
    {
        ZmqMessage msg;
        return !Receive(msg);
    }

private:
    void* m_context;
    void* m_socket{nullptr};
};

#endif // KORVANE_TEST_ZMQ_ZMQ_SUBSCRIBER_H
