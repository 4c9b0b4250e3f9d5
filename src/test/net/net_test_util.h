// Test helpers of the network layer: a scripted name resolver installed as
// the process-wide one for the life of a scope, a log capture with the
// categories a test reads, a connected loopback socket pair, and a
// deadline wait.
#ifndef KORVANE_TEST_NET_NET_TEST_UTIL_H
#define KORVANE_TEST_NET_NET_TEST_UTIL_H

#include <common/args.h>
#include <fs.h>
#include <common/settings.h>
#include <logging.h>
#include <netbase.h>
#include <netconnect.h>
#include <sock.h>
#include <test/primitives/robustness.h>
#include <test/util/temp_dir.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A fresh directory of the test's own, removed with the object. */
struct TempDir : testutil::TempDir {
    TempDir() : testutil::TempDir("korvane_net") {}
};

/** Installs a resolver as g_dns_resolver and restores the previous one. */
class ScopedResolver
{
    DnsResolverFn m_saved;

public:
    explicit ScopedResolver(DnsResolverFn fn) : m_saved(g_dns_resolver) { g_dns_resolver = std::move(fn); }
    ~ScopedResolver() { g_dns_resolver = m_saved; }
    ScopedResolver(const ScopedResolver&) = delete;
    ScopedResolver& operator=(const ScopedResolver&) = delete;
};

/** A resolver of fixed answers (given only when the call allows a lookup)
 *  that records each call's lookup flag; no name reaches the platform. */
class ScriptedResolver
{
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<CNetAddr>> m_answers;
    std::vector<bool> m_flags;
    std::vector<std::string> m_names;
    ScopedResolver m_scope;

public:
    ScriptedResolver()
        : m_scope([this](const std::string& name, bool allow) {
              std::lock_guard lock(m_mutex);
              m_flags.push_back(allow);
              m_names.push_back(name);
              // Names answer only when a lookup is allowed; numeric texts
              // answer as the platform would without one.
              auto it = m_answers.find(name);
              if (allow && it != m_answers.end()) return it->second;
              return ResolveWithGetAddrInfo(name, false);
          })
    {
    }
    void Answer(const std::string& name, std::vector<CNetAddr> addrs)
    {
        std::lock_guard lock(m_mutex);
        m_answers[name] = std::move(addrs);
    }
    size_t Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_flags.size();
    }
    std::vector<bool> LookupFlags() const
    {
        std::lock_guard lock(m_mutex);
        return m_flags;
    }
    /** Every name asked, in order. */
    std::vector<std::string> Names() const
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }
};

/** For the life of the scope: the given log categories on, the rate limit
 *  off (the test reads every line), no mock time; then all as they were.
 *  Logged() reads the lines since construction. */
class LogCapture
{
    uint32_t m_enabled;
    bool m_saved_ratelimit;
    uint64_t m_mark;

public:
    explicit LogCapture(uint32_t categories = 0)
        : m_enabled(categories & ~GetLogger().GetCategoryMask()), m_saved_ratelimit(GetLogger().m_ratelimit),
          m_mark(GetLogger().BufferedLineMark())
    {
        GetLogger().m_ratelimit = false;
        GetLogger().EnableCategory(m_enabled);
        SetMockTime(0);
    }
    ~LogCapture()
    {
        GetLogger().DisableCategory(m_enabled);
        GetLogger().m_ratelimit = m_saved_ratelimit;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::string out;
        for (const std::string& line : GetLogger().BufferedLinesSince(m_mark)) out += line;
        return out;
    }
    bool Logged(const std::string& text) const { return Text().find(text) != std::string::npos; }
    /** Waits until text was logged (false at the deadline). */
    bool WaitLogged(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
};

/** For the life of the scope: g_args holds these command-line values (and
 *  nothing else of the test's making); then the settings as they were. */
class ScopedArgs
{
    util::Settings m_saved;

public:
    ScopedArgs(std::initializer_list<std::pair<std::string, std::string>> values = {})
        : ScopedArgs(std::vector<std::pair<std::string, std::string>>(values))
    {
    }
    explicit ScopedArgs(const std::vector<std::pair<std::string, std::string>>& values)
    {
        g_args.LockSettings([&](util::Settings& settings) {
            m_saved = settings;
            for (const auto& [name, value] : values) settings.command_line_values[SettingKey(name)].clear();
            for (const auto& [name, value] : values) settings.command_line_values[SettingKey(name)].emplace_back(value);
        });
    }
    ~ScopedArgs()
    {
        g_args.LockSettings([&](util::Settings& settings) { settings = m_saved; });
    }
    ScopedArgs(const ScopedArgs&) = delete;
    ScopedArgs& operator=(const ScopedArgs&) = delete;
};

/** Both ends of one TCP connection on 127.0.0.1, made through CreateSockTCP,
 *  ConnectSocketDirectly and Sock::Accept. */
struct LoopbackPair {
    std::unique_ptr<Sock> client;
    std::unique_ptr<Sock> server;
};
LoopbackPair MakeLoopbackPair();

/** A listening socket on 127.0.0.1, port 0. */
std::unique_ptr<Sock> MakeLoopbackListener(uint16_t& port, int backlog = 16);

/** Polls cond until it holds or the deadline passes; returns whether it held. */
inline bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds deadline = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline bool LogCapture::WaitLogged(const std::string& text, std::chrono::milliseconds deadline) const
{
    return WaitFor([&] { return Logged(text); }, deadline);
}

#endif // KORVANE_TEST_NET_NET_TEST_UTIL_H
