// The start-up tests' fixture: the node's option table registered on the
// process-wide argument manager, a fresh data directory, a chosen chain, and
// every message box start-up raises recorded. Everything is put back
// afterwards.
#ifndef KORVANE_TEST_INIT_INIT_FIXTURE_H
#define KORVANE_TEST_INIT_INIT_FIXTURE_H

#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <init.h>
#include <shutdown.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <test/util/temp_dir.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

class InitTest : public ::testing::Test
{
protected:
    fs::path m_dir;
    std::string m_chain{"regtest"};
    boost::signals2::scoped_connection m_box;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    LogCapture m_log;

    void SetUp() override
    {
        m_dir = testutil::MakeTempDir("korvane_init");
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        m_box = g_ui_signals.ConnectThreadSafeMessageBox([this](const bilingual_str& message, const std::string&, unsigned int) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message.untranslated);
            return false;
        });
        m_log.Restart();
    }

    void TearDown() override
    {
        m_box.disconnect();
        g_args.ClearArgs();
        g_args.ClearPathCache();
        AbortShutdown();
        SelectParams("regtest");
        fs::remove_all(m_dir);
    }

    /** Parses argv (after the program name) and selects the chain. */
    void Parse(std::vector<std::string> options)
    {
        options.insert(options.begin(), "-datadir=" + PathToUtf8String(m_dir));
        std::vector<const char*> argv{"korvaned"};
        for (const auto& o : options) argv.push_back(o.c_str());
        std::string error;
        ASSERT_TRUE(g_args.ParseCommandLine(int(argv.size()), argv.data(), error)) << error;
        g_args.ClearPathCache();
        SelectParams(g_args.GetChainName());
    }

    std::vector<std::string> Messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::string LastMessage() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages.empty() ? "" : m_messages.back();
    }
};

#endif // KORVANE_TEST_INIT_INIT_FIXTURE_H
