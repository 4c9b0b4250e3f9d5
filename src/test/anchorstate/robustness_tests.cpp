// Whatever the daemon sends, a watcher pass ends cleanly: every reply body
// is replaced by truncations, byte changes and random bytes of real replies,
// and the parent tip readers and the whole pass must neither throw nor crash.
#include <test/anchorstate/anchorstate_fixture.h>

#include <test/primitives/robustness.h>

#include <future>
#include <thread>

namespace {

// Feeds the anchor watcher replies it cannot rely on, and checks that it neither throws nor keeps
// locks while it waits. SetUp gives blocks 1 to 6 an anchor each at the same parent height, so a
// pass has several anchors to judge against a parent whose tip is 11. One test answers each
// request with the same damaged body; the other holds back a single header reply while a second
// thread runs the pass.
class ReplyRobustnessTest : public AnchorStateTest
{
protected:
    FakeParentChain parent{12};

    void SetUp() override
    {
        AnchorStateTest::SetUp();
        CBlockIndex* e = AddEntry(nullptr, 0, uint256());
        for (int h = 1; h <= 6; ++h) e = AddEntry(e, h, parent.At(h));
        SetTip(e);
        g_args.ForceSetArg("-poscheckpointdepth", "2");
        g_args.ForceSetArg("-mainchainrpctimeout", "2");
    }
};

TEST_F(ReplyRobustnessTest, MangledRepliesEndThePassCleanly)
{
    const std::string tip = parent.At(11).GetHex();
    const std::vector<std::string> samples = {
        R"({"result":")" + tip + R"(","error":null,"id":1})",
        R"({"result":{"height":11,"confirmations":1,"previousblockhash":")" + parent.At(10).GetHex() + R"("},"error":null,"id":1})",
        R"([{"result":{"height":3,"confirmations":9},"error":null,"id":0},{"result":{"height":4,"confirmations":8},"error":null,"id":1}])",
        R"({"result":{"previousblockhash":")" + parent.At(10).GetHex() + R"(","tx":[{"vout":[{"scriptPubKey":{"hex":")" +
            CommitmentHex(parent.At(2), 2) + R"("}}]}]},"error":null,"id":1})",
    };
    // A fixed seed repeats the same damaged bodies on each run, so a failure can be reproduced.
    robustness::Rng rng(0x616e63686f72ULL);
    std::string body;
    // The responder holds body by reference: pass() changes the reply by assigning to it, and the
    // method asked for makes no difference.
    daemon.SetResponder([&body](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{200, body}; });
    const auto pass = [&](const std::string& b) {
        body = b;
        {
            std::lock_guard lock(g_anchor_state_mutex);
            g_last_parent_tip.SetNull(); // every pass a tip move
            // Without this, verdicts cached by an earlier body could answer for the anchors and
            // the new body would go unread there.
            ClearAnchorVerdicts();
        }
        // The tick catches and logs what escapes a pass, so the two readers are also called
        // directly below, where an exception would show.
        EXPECT_NO_THROW(RunAnchorWatchTick(*m_chainman));
        EXPECT_NO_THROW(GetMainchainHeaderInfo(parent.At(3)));
        EXPECT_NO_THROW(MainchainUnchangedHeight(parent.At(3)));
    };
    size_t runs = 0;
    for (const std::string& sample : samples) {
        // Starts with the empty body and stops short of the whole sample.
        for (size_t cut = 0; cut < sample.size(); cut += 7, ++runs) pass(sample.substr(0, cut));
        for (int i = 0; i < 60; ++i, ++runs) {
            std::string mutated = sample;
            for (int k = 0; k < 3; ++k) mutated[rng.Below(mutated.size())] = char(rng.Below(256));
            pass(mutated);
        }
        for (int i = 0; i < 10; ++i, ++runs) {
            std::string random(rng.Below(64), '\0');
            for (char& c : random) c = char(rng.Below(256));
            pass(random);
        }
    }
    // Changed and random bodies give 4 * (60 + 10) = 280 runs, so the truncations must add more
    // than 20; the first sample, 97 characters long, gives 14.
    EXPECT_GT(runs, 300u);
}

TEST_F(ReplyRobustnessTest, StalledCallHoldsNeitherLock)
{
    parent.Install(daemon);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    // Stall the pass inside its anchor checks.
    const uint256 anchor = parent.At(3);
    daemon.SetMethod("getblockheader", [&](const UniValue& params) {
        // The flag is used up only by a request for this anchor, and only once: a second set_value
        // on the promise would throw.
        if (uint256S(params[0].get_str()) == anchor && first.exchange(false)) {
            entered.set_value();
            released.wait();
        }
        return parent.HeaderReply(params[0].get_str());
    });
    std::thread pass([&] { AnchorWatchTask(*m_chainman); });
    entered.get_future().wait();
    // Tries the mutex from a new thread without blocking, and unlocks at once so that the pass can
    // go on.
    const auto free_elsewhere = [](auto& mutex) {
        return std::async(std::launch::async, [&mutex] {
                   if (!mutex.try_lock()) return false;
                   mutex.unlock();
                   return true;
               })
            .get();
    };
    // These are EXPECT and not ASSERT, since an early return would skip the release and destroy a
    // thread that is still joinable.
    EXPECT_TRUE(free_elsewhere(g_anchor_state_mutex));
    EXPECT_TRUE(free_elsewhere(g_chain_lock));
    release.set_value();
    pass.join();
}

} // namespace
