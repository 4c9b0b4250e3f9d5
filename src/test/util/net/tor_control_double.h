// A Tor control port on 127.0.0.1 standing in for a Tor daemon:
// PROTOCOLINFO (the AUTH methods and cookie file a test configures),
// AUTHCHALLENGE SAFECOOKIE (server hash and nonce over the test's cookie),
// AUTHENTICATE by NULL, HASHEDPASSWORD or SAFECOOKIE, and ADD_ONION (a new
// key gets a fresh ServiceID and PrivateKey; a known key its ServiceID
// again; unauthenticated: 514). A test may answer any command line itself:
// raw bytes (510, 552, 650 lines, 100,001 bytes without a line end), a drop
// or a reset after them.
#ifndef KORVANE_TEST_UTIL_NET_TOR_CONTROL_DOUBLE_H
#define KORVANE_TEST_UTIL_NET_TOR_CONTROL_DOUBLE_H

#include <test/util/net/loopback_tcp_server.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testnet {

/** A valid onion version 3 service id (56 base32 characters, no ".onion")
 *  derived from seed bytes. */
std::string OnionServiceIdFor(const std::string& seed);

class TorControlDouble : public LoopbackTcpServer
{
public:
    struct Answer {
        std::string bytes;
        //! Close after the bytes (a reset when reset is set too).
        bool drop{false};
        bool reset{false};
    };
    /** The answer to a command line (connection index from 1), or none for
     *  the standard one. */
    using Override = std::function<std::optional<Answer>(int connection, const std::string& line)>;

    TorControlDouble();
    ~TorControlDouble() override;

    /** The METHODS value, the COOKIEFILE (none when unset) and what
     *  authentication accepts. */
    void Configure(const std::string& methods, std::optional<std::string> cookie_file = std::nullopt,
                   const std::string& cookie = "", const std::string& password = "");
    void SetOverride(Override f);
    /** Corrupts the SAFECOOKIE answer: a nonce of this many bytes, a hash
     *  with its first byte flipped. */
    void BreakChallenge(size_t nonce_size, bool wrong_hash);

    /** Command lines received, CR removed: (connection index, line). */
    std::vector<std::pair<int, std::string>> Commands() const;
    std::vector<std::string> CommandsOf(int connection) const;
    /** Waits until count lines beginning with prefix arrived. */
    bool WaitCommand(const std::string& prefix, size_t count = 1) const;
    /** ADD_ONION commands that came before authentication. */
    int UnauthenticatedAddOnions() const;
    /** The PrivateKey the last NEW key request was given. */
    std::string IssuedKey() const;
    /** The ServiceID a key maps to. */
    static std::string ServiceIdOfKey(const std::string& key);

private:
    void Serve(int fd);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    Override m_override;
    std::string m_methods{"NULL"};
    std::optional<std::string> m_cookie_file;
    std::string m_cookie;
    std::string m_password;
    size_t m_nonce_size{32};
    bool m_wrong_hash{false};
    std::vector<std::pair<int, std::string>> m_commands;
    int m_connections{0};
    int m_unauth_add_onion{0};
    std::string m_issued_key;
    int m_keys_issued{0};
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_TOR_CONTROL_DOUBLE_H
