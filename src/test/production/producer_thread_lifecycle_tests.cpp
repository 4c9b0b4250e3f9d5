// The producer thread's life: Start publishes the producer, subscribes it to
// tip updates and runs one thread; Stop withdraws it and joins the thread;
// destruction stops a running producer; a stopped producer never runs again.
// Lookups through GetPosProducer stay usable while other threads stop and
// destroy the producer (run it under the sanitizers), and a new tip or new
// keys cut a long wait short.
#include <logging.h>
#include <pos_producer.h>
#include <util/time.h>

#include <test/production/pos_node_fixture.h>
#include <test/util/seed_keys.h>
#include <test/validation/log_mark.h>

#include <test/util/wait_for_state.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t Occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

/** A valid key that stakes nothing on the test chain: its producer steps
 *  without ever leading. */
CKey StrangerKey()
{
    CKey key;
    unsigned char secret[32];
    for (int i = 0; i < 32; ++i) secret[i] = static_cast<unsigned char>(0x5a ^ (i * 7));
    key.Set(secret, secret + 32, true);
    return key;
}

class ProducerLifecycleTest : public PosNodeTest
{
protected:
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options;
        options.coins = 0;
        return options;
    }

    std::unique_ptr<PosProducer> MakeProducer(std::vector<CKey> keys)
    {
        return std::make_unique<PosProducer>(m_node->Chainman(), m_node->Pool(), Params(), nullptr, std::move(keys));
    }
};

TEST_F(ProducerLifecycleTest, StartAndStopInAnyOrderLeaveOneJoinedThread)
{
    enum class Op { START, STOP, DESTROY };
    struct Case {
        std::string name;
        std::vector<Op> ops;
        std::vector<bool> published_after; //!< GetPosProducer non-null after each op
        size_t starts;                     //!< "started" lines
        size_t exits;                      //!< thread exit lines
    };
    const std::vector<Case> cases{
        {"start then stop", {Op::START, Op::STOP}, {true, false}, 1, 1},
        {"start twice, stop twice", {Op::START, Op::START, Op::STOP, Op::STOP}, {true, true, false, false}, 1, 1},
        {"stop without start", {Op::STOP, Op::DESTROY}, {false, false}, 0, 0},
        {"destroyed while running", {Op::START, Op::DESTROY}, {true, false}, 1, 1},
        {"no second life after a stop", {Op::START, Op::STOP, Op::START, Op::DESTROY}, {true, false, false, false}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogMark mark;
        std::unique_ptr<PosProducer> producer = MakeProducer({StrangerKey()});
        for (size_t i = 0; i < c.ops.size(); ++i) {
            switch (c.ops[i]) {
            case Op::START: producer->Start(); break;
            case Op::STOP: producer->Stop(); break;
            case Op::DESTROY: producer.reset(); break;
            }
            const std::shared_ptr<PosProducer> found = GetPosProducer();
            EXPECT_EQ(found != nullptr, c.published_after[i]) << "after step " << i;
            if (found && producer) {
                EXPECT_EQ(found.get(), producer.get());
            }
        }
        producer.reset();
        EXPECT_EQ(GetPosProducer(), nullptr);
        const std::string log = mark.Text();
        EXPECT_EQ(Occurrences(log, "PoS producer: started with 1 staking key(s)"), c.starts) << log;
        EXPECT_EQ(Occurrences(log, "posproducer thread start"), c.starts);
        EXPECT_EQ(Occurrences(log, "posproducer thread exit"), c.exits);
    }
}

TEST_F(ProducerLifecycleTest, LookupsStayUsableWhileTheProducerStopsAndIsDestroyed)
{
    std::atomic<bool> done{false};
    std::atomic<uint64_t> hits{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                if (const std::shared_ptr<PosProducer> producer = GetPosProducer()) {
                    // What the message handler and the staking status do.
                    EXPECT_FALSE(producer->GetKeys().empty());
                    producer->Wake();
                    EXPECT_EQ(producer->FindProposal(uint256::ONE), nullptr);
                    (void)producer->GetCertifiedHeader(uint256::ONE);
                    ++hits;
                }
            }
        });
    }
    for (int round = 0; round < 12; ++round) {
        std::unique_ptr<PosProducer> producer = MakeProducer({StrangerKey()});
        producer->Start();
        const uint64_t before = hits;
        EXPECT_TRUE(WaitForState(
            [&] { return hits >= before + 50 ? std::string() : "the readers saw the running producer " + std::to_string(hits - before) + " of 50 times"; },
            STATE_WAIT_LIMIT, std::chrono::milliseconds(1)));
        // Alternate: a plain stop before destruction, and destruction of a
        // producer that is still running.
        if (round % 2 == 0) producer->Stop();
        producer.reset();
        EXPECT_EQ(GetPosProducer(), nullptr);
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
}

} // namespace
