// Shared pieces of the ZeroMQ tests: a temporary directory for ipc://
// endpoints, hash bodies in text order, and probing several subscribers at
// once.
#ifndef KORVANE_TEST_ZMQ_ZMQ_TEST_UTIL_H
#define KORVANE_TEST_ZMQ_ZMQ_TEST_UTIL_H

#include <fs.h>
#include <streams.h>
#include <test/util/temp_dir.h>
#include <test/zmq/zmq_subscriber.h>
#include <uint256.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

/** A fresh directory for ipc:// endpoints, removed at destruction. */
class EndpointDir
{
public:
    EndpointDir()
    {
        m_dir = testutil::MakeTempDir("korvane_zmq");
    }
    ~EndpointDir() { fs::remove_all(m_dir); }
    std::string Ipc(const std::string& name) const { return "ipc://" + PathToUtf8String(m_dir / name); }

private:
    fs::path m_dir;
};

/** The 32 hash bytes in text order, as the hash topics carry them. */
inline std::string TextOrder(const uint256& hash)
{
    std::string out(reinterpret_cast<const char*>(hash.begin()), 32);
    std::reverse(out.begin(), out.end());
    return out;
}

template <typename T>
std::string Serialized(const T& object, int version)
{
    CDataStream ss(SER_NETWORK, version);
    ss << object;
    return ss.str();
}

/** Probes every subscriber with publish(round), rounds 0, 1, ..., until
 *  each has seen a probe, then reads until each has seen the last round
 *  sent. round_of tells a probe's round (-1: not a probe). Returns the
 *  number of rounds sent. */
inline int ProbeAll(std::vector<ZmqSubscriber*> subs, const std::function<void(int)>& publish,
                    const std::function<int(const ZmqMessage&)>& round_of)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<int> seen(subs.size(), -1);
    int rounds = 0;
    ZmqMessage msg;
    auto drain = [&] {
        for (size_t i = 0; i < subs.size(); ++i) {
            while (subs[i]->Receive(msg)) {
                if (round_of(msg) >= 0) seen[i] = std::max(seen[i], round_of(msg));
                if (seen[i] == rounds - 1) break;
            }
        }
    };
    while (std::any_of(seen.begin(), seen.end(), [](int s) { return s < 0; })) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "a subscriber never received a probe";
            return rounds;
        }
        publish(rounds++);
        drain();
    }
    while (std::any_of(seen.begin(), seen.end(), [&](int s) { return s != rounds - 1; })) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the last probe round " << rounds - 1 << " never arrived";
            return rounds;
        }
        drain();
    }
    return rounds;
}

#endif // KORVANE_TEST_ZMQ_ZMQ_TEST_UTIL_H
