// A Tor controller's world for one test: the regtest chain, a temporary
// data directory, the arguments the test sets, the tor log category, name
// lookups off, the onion network unreachable and its proxy at a marker
// value, and an event loop the test thread pumps itself, so the
// controller's own state can be read between steps.
#ifndef KORVANE_TEST_TORCONTROL_TORCONTROL_FIXTURE_H
#define KORVANE_TEST_TORCONTROL_TORCONTROL_FIXTURE_H

#include <chainparams.h>
#include <common/args.h>
#include <net_local.h>
#include <netbase.h>
#include <netproxy.h>
#include <test/net/net_test_util.h>
#include <test/util/net/tor_control_double.h>
#include <torcontrol.h>

#include <event2/event.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace torcontrol_test {

inline CService MarkerProxy() { return ResolveNumericService("127.0.0.1", 1); }

class TorFixture : public ::testing::Test
{
protected:
    TempDir m_dir;
    std::unique_ptr<ScopedArgs> m_args;
    std::unique_ptr<LogCapture> m_log;
    event_base* m_base{nullptr};
    std::unique_ptr<TorController> m_controller;
    bool m_saved_lookup{false};
    bool m_saved_onion_reachable{false};

    void SetUp() override
    {
        SelectParams("regtest");
        SetArgs({});
        RestartLog();
        m_saved_lookup = g_name_lookup_enabled;
        g_name_lookup_enabled = false;
        m_saved_onion_reachable = IsNetworkReachable(NETWORK_ONION);
        SetNetworkReachable(NETWORK_ONION, false);
        SetNetworkProxy(NETWORK_ONION, ProxySettings(MarkerProxy(), false));
        m_base = event_base_new();
        ASSERT_NE(m_base, nullptr);
    }

    void TearDown() override
    {
        m_controller.reset();
        if (m_base) event_base_free(m_base);
        SetNetworkProxy(NETWORK_ONION, ProxySettings(MarkerProxy(), false));
        SetNetworkReachable(NETWORK_ONION, m_saved_onion_reachable);
        g_name_lookup_enabled = m_saved_lookup;
        m_log.reset();
        m_args.reset();
        g_args.ClearPathCache();
    }

    /** The data directory plus the given options (replacing earlier ones). */
    void SetArgs(std::initializer_list<std::pair<std::string, std::string>> extra)
    {
        m_args.reset();
        std::vector<std::pair<std::string, std::string>> all{{"-datadir", m_dir.path().string()}};
        all.insert(all.end(), extra.begin(), extra.end());
        m_args = std::make_unique<ScopedArgs>();
        g_args.LockSettings([&](util::Settings& settings) {
            for (const auto& [name, value] : all) settings.command_line_values[SettingKey(name)].clear();
            for (const auto& [name, value] : all) settings.command_line_values[SettingKey(name)].emplace_back(value);
        });
        g_args.ClearPathCache();
    }

    /** Reads only what is logged from now on. */
    void RestartLog()
    {
        m_log.reset();
        m_log = std::make_unique<LogCapture>(BCLog::TOR);
    }

    fs::path KeyPath() const { return g_args.GetDataDir(true) / "onion_v3_private_key"; }

    void StartController(const std::string& address, CService target = LocalOnionTarget())
    {
        m_controller = std::make_unique<TorController>(m_base, address, target);
    }
    static std::string AddressOf(const testnet::LoopbackTcpServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

    /** Runs the event loop on this thread until cond holds. */
    ::testing::AssertionResult Pump(const std::function<bool()>& cond, const std::string& what,
                                    std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return ::testing::AssertionFailure() << "never happened: " << what << "\nlog:\n" << m_log->Text();
            }
            event_base_loop(m_base, EVLOOP_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult PumpUntilLogged(const std::string& text)
    {
        return Pump([&] { return m_log->Logged(text); }, "the log line \"" + text + "\"");
    }
    ::testing::AssertionResult PumpUntilPublished()
    {
        return Pump([&] { return m_controller->Service().IsValid(); }, "the onion service published");
    }
};

} // namespace torcontrol_test

#endif // KORVANE_TEST_TORCONTROL_TORCONTROL_FIXTURE_H
