// A SAM 3.1 bridge on 127.0.0.1 standing in for an I2P router: HELLO, DEST
// GENERATE (a synthetic PRIV: a 387-byte destination head, a certificate of
// CERT_LEN bytes, then private-key bytes), SESSION CREATE (the session
// lives while its control connection does), NAMING LOOKUP of known peers,
// STREAM CONNECT (OK, CANT_REACH_PEER, INVALID_ID, ... as scripted; after
// OK the stream echoes what it receives) and STREAM ACCEPT (a test delivers
// an incoming peer's destination line, then the stream echoes). A test may
// answer any command line itself with raw bytes.
#ifndef KORVANE_TEST_UTIL_NET_SAM_DOUBLE_H
#define KORVANE_TEST_UTIL_NET_SAM_DOUBLE_H

#include <test/util/net/loopback_tcp_server.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testnet {

/** Standard Base64 with '+' written '-' and '/' written '~'. */
std::string I2PBase64(const std::string& bytes);
/** A synthetic destination-plus-keys blob: 387 + cert_len destination bytes
 *  (certificate length big-endian at offsets 385-386), then 64 key bytes. */
std::string SyntheticPrivateKey(uint8_t seed, uint16_t cert_len = 7);
/** The ".b32.i2p" name of the destination in a private key blob. */
std::string B32OfKey(const std::string& priv);

class SamDouble : public LoopbackTcpServer
{
public:
    /** Raw bytes to answer a command line with (newline included), or none
     *  for the standard answer. */
    using Override = std::function<std::optional<std::string>(const std::string& line)>;

    SamDouble();
    ~SamDouble() override;

    void SetOverride(Override f);
    /** The RESULT of the next STREAM CONNECTs, in order; "OK" once they run out. */
    void ScriptConnectResults(std::vector<std::string> results);
    /** A peer NAMING LOOKUP knows: returns its ".b32.i2p" name. */
    std::string AddPeer(uint8_t seed);
    /** Writes a destination line on the newest waiting accept stream
     *  (waits for one); false at the deadline. */
    bool DeliverIncoming(const std::string& dest_line);
    /** Ends the current session (closes its control connection). */
    void DropControl();

    std::vector<std::string> Commands() const;
    bool WaitCommand(const std::string& prefix, size_t count = 1) const;
    std::string SessionId() const;
    int SessionsCreated() const;
    /** The last key a SESSION CREATE carried, decoded. */
    std::string SessionKey() const;

private:
    void Serve(int fd);
    std::string Answer(int fd, const std::string& line, bool& relay, bool& accept_wait, bool& control);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    Override m_override;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_connect_results;
    std::map<std::string, std::string> m_peers; // b32 -> I2P Base64 destination
    std::string m_session_id;
    std::string m_session_key;
    int m_control_fd{-1};
    int m_sessions{0};
    std::vector<int> m_accept_waiting;
    std::map<int, std::string> m_deliveries;
    uint8_t m_next_key{1};
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_SAM_DOUBLE_H
