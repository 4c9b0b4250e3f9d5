// Test helpers of the network layer: a scripted name resolver installed as
// the process-wide one for the life of a scope, and a deadline wait.
#ifndef KORVANE_TEST_NET_NET_TEST_UTIL_H
#define KORVANE_TEST_NET_NET_TEST_UTIL_H

#include <netbase.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    ScopedResolver m_scope;

public:
    ScriptedResolver()
        : m_scope([this](const std::string& name, bool allow) {
              std::lock_guard lock(m_mutex);
              m_flags.push_back(allow);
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
};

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

#endif // KORVANE_TEST_NET_NET_TEST_UTIL_H
