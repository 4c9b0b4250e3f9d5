#include <interfaces/echo.h>
#include <interfaces/handler.h>
#include <interfaces/init.h>

#include <boost/signals2/signal.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

TEST(HandlerTest, CleanupRunsExactlyOnce)
{
    int runs = 0;
    {
        auto handler = interfaces::MakeCleanupHandler([&] { ++runs; });
        handler->disconnect();
        EXPECT_EQ(runs, 1);
        handler->disconnect();
        EXPECT_EQ(runs, 1);
    } // destruction after disconnect: not again
    EXPECT_EQ(runs, 1);
    {
        auto handler = interfaces::MakeCleanupHandler([&] { ++runs; });
    } // never disconnected: runs at destruction
    EXPECT_EQ(runs, 2);
    {
        auto handler = interfaces::MakeCleanupHandler(nullptr);
        handler->disconnect();
    }
    // A throwing cleanup reaches the caller of disconnect, and only once.
    int throws = 0;
    {
        auto handler = interfaces::MakeCleanupHandler([&] {
            ++throws;
            throw std::runtime_error("cleanup failed");
        });
        EXPECT_THROW(handler->disconnect(), std::runtime_error);
    }
    EXPECT_EQ(throws, 1);
}

TEST(HandlerTest, SignalHandlerEndsTheConnection)
{
    boost::signals2::signal<void(int)> sig;
    int sum = 0;
    {
        auto handler = interfaces::MakeHandler(sig.connect([&](int v) { sum += v; }));
        sig(1);
        EXPECT_EQ(sum, 1);
    }
    sig(10); // the destroyed handle disconnected
    EXPECT_EQ(sum, 1);

    auto handler = interfaces::MakeHandler(sig.connect([&](int v) { sum += v; }));
    handler->disconnect();
    handler->disconnect();
    sig(100);
    EXPECT_EQ(sum, 1);
}

TEST(InitTest, DefaultsAreEmptyAndEchoCopies)
{
    interfaces::Init init;
    EXPECT_EQ(init.makeNode(), nullptr);
    EXPECT_EQ(init.makeChain(), nullptr);
    EXPECT_EQ(init.makeEcho(), nullptr);
    EXPECT_EQ(init.ipc(), nullptr);
    // makeWalletLoader's default is checked with a real chain interface in
    // the node interface tests.

    auto echo = interfaces::MakeEcho();
    EXPECT_EQ(echo->echo("hello"), "hello");
    EXPECT_EQ(echo->echo(""), "");
}
