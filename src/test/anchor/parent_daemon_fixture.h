// A test fixture for code that talks to the parent daemon: regtest selected,
// the client pointed at a fresh stand-in with a password set, and every
// option cleared afterwards.
#ifndef KORVANE_TEST_ANCHOR_PARENT_DAEMON_FIXTURE_H
#define KORVANE_TEST_ANCHOR_PARENT_DAEMON_FIXTURE_H

#include <test/util/http/loopback_http_server.h>

#include <chainparamsbase.h>
#include <common/args.h>

#include <gtest/gtest.h>

#include <string>

class ParentDaemonTest : public ::testing::Test
{
protected:
    LoopbackHttpServer daemon;

    void SetUp() override
    {
        SelectBaseParams("regtest");
        g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
        g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
        g_args.ForceSetArg("-mainchainrpcuser", "alice");
        g_args.ForceSetArg("-mainchainrpcpassword", "s3cret");
    }
    void TearDown() override { g_args.ClearArgs(); }

    /** Requests so far whose body names the JSON-RPC method. */
    size_t Calls(const std::string& method) const
    {
        size_t count = 0;
        for (const auto& r : daemon.Requests()) count += r.body.find("\"" + method + "\"") != std::string::npos;
        return count;
    }
};

/** JSON text as a value; bad text fails the test. */
inline UniValue ParseJson(const std::string& text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

#endif // KORVANE_TEST_ANCHOR_PARENT_DAEMON_FIXTURE_H
