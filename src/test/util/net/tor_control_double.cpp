/*
 * Plays the server side of a control connection: each Serve call reads lines in a loop, logs each
 * one, offers it to the test's override and otherwise builds the standard reply from its verb. The
 * login state and the nonces are locals of Serve and so belong to one connection, while the log,
 * settings and key counters are shared with test threads under m_mutex. A cookie login needs
 * AUTHCHALLENGE and then AUTHENTICATE on the same connection, and the standard ADD_ONION answer
 * gives a service only after a successful login. Keys, ids and nonces come from hashes of fixed
 * text and counters, so runs are repeatable.
 */
#include <test/util/net/tor_control_double.h>

#include <crypto/hmac_sha256.h>
#include <crypto/sha256.h>
#include <netaddress.h>
#include <util/strencodings.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testnet {

namespace {

// These HMAC keys are fixed by Tor's control protocol and must match the client's byte for byte.
// Each direction has its own, so a server hash sent back does not pass as the client's.
const std::string SERVER_KEY = "Tor safe cookie authentication server-to-controller hash";
const std::string CLIENT_KEY = "Tor safe cookie authentication controller-to-server hash";

// The digest is returned as 32 raw bytes that may include zeros, hence the explicit length.
std::string Sha256(const std::string& data)
{
    unsigned char out[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(data.data()), data.size()).Finalize(out);
    return std::string(reinterpret_cast<const char*>(out), sizeof(out));
}

std::string Hmac(const std::string& key, const std::string& data)
{
    unsigned char out[CHMAC_SHA256::OUTPUT_SIZE];
    CHMAC_SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size())
        .Write(reinterpret_cast<const unsigned char*>(data.data()), data.size())
        .Finalize(out);
    return std::string(reinterpret_cast<const char*>(out), sizeof(out));
}

std::string Hex(const std::string& bytes)
{
    return ToHexString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Unhex(const std::string& hex)
{
    const auto bytes = ParseHexBytes(hex);
    return std::string(bytes.begin(), bytes.end());
}

std::string Lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

//! The control protocol's quoted string, read back; nullopt when malformed.
std::optional<std::string> Unquote(const std::string& text)
{
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\') {
            // A backslash just before the last quote escapes it and leaves the string open: in the
            // four characters "a\" the backslash is at 2, and 2 + 2 reaches the size.
            if (i + 2 >= text.size()) return std::nullopt;
            out.push_back(text[++i]);
        } else if (text[i] == '"') {
            return std::nullopt;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

} // namespace

std::string OnionServiceIdFor(const std::string& seed)
{
    // The 32 hash bytes take the place of an Ed25519 public key. With a two-byte checksum and a
    // version byte they make 35 bytes, which is 56 base32 characters before the suffix that is cut
    // off below.
    const std::string key = Sha256(seed);
    const CNetAddr onion(NETWORK_ONION, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    const std::string name = onion.ToString();
    return name.substr(0, name.size() - std::string(".onion").size());
}

std::string TorControlDouble::ServiceIdOfKey(const std::string& key) { return OnionServiceIdFor(key); }

// The handler captures this before the derived members exist, so it must not run until
// construction is complete.
TorControlDouble::TorControlDouble() : LoopbackTcpServer([this](int fd) { Serve(fd); }) {}

// Stopped here and not left to the base destructor, which runs after the mutex and the other
// members used by Serve are gone.
TorControlDouble::~TorControlDouble() { Stop(); }

// Replaces all four settings, so an omitted argument goes back to its default. Serve copies them
// for each line, so a change also reaches open connections from their next line on.
void TorControlDouble::Configure(const std::string& methods, std::optional<std::string> cookie_file, const std::string& cookie,
                                 const std::string& password)
{
    std::lock_guard lock(m_mutex);
    m_methods = methods;
    m_cookie_file = std::move(cookie_file);
    m_cookie = cookie;
    m_password = password;
}

void TorControlDouble::SetOverride(Override f)
{
    std::lock_guard lock(m_mutex);
    m_override = std::move(f);
}

void TorControlDouble::BreakChallenge(size_t nonce_size, bool wrong_hash)
{
    std::lock_guard lock(m_mutex);
    m_nonce_size = nonce_size;
    m_wrong_hash = wrong_hash;
}

std::vector<std::pair<int, std::string>> TorControlDouble::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<std::string> TorControlDouble::CommandsOf(int connection) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [conn, line] : m_commands) {
        if (conn == connection) out.push_back(line);
    }
    return out;
}

bool TorControlDouble::WaitCommand(const std::string& prefix, size_t count) const
{
    std::unique_lock lock(m_mutex);
    // Counts the whole log over all connections, so lines that came before the call count as well.
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] {
        size_t n = 0;
        for (const auto& entry : m_commands) {
            if (entry.second.rfind(prefix, 0) == 0) ++n;
        }
        return n >= count;
    });
}

int TorControlDouble::UnauthenticatedAddOnions() const
{
    std::lock_guard lock(m_mutex);
    return m_unauth_add_onion;
}

std::string TorControlDouble::IssuedKey() const
{
    std::lock_guard lock(m_mutex);
    return m_issued_key;
}

void TorControlDouble::Serve(int fd)
{
    int connection;
    {
        std::lock_guard lock(m_mutex);
        connection = ++m_connections;
    }
    bool authenticated = false;
    std::string client_nonce, server_nonce;
    while (!m_stopping) {
        std::optional<std::string> read = ReadLine(fd, 1 << 16);
        if (!read) return;
        std::string line = *read;
        if (!line.empty() && line.back() == '\r') line.pop_back();

        Override override_fn;
        std::string methods, cookie, password;
        std::optional<std::string> cookie_file;
        size_t nonce_size;
        bool wrong_hash;
        {
            // Logging before any answer means a client that has its reply can rely on the line
            // being in Commands. The lock is released before the override runs, so the override
            // may call this object's locking methods without deadlock.
            std::lock_guard lock(m_mutex);
            m_commands.emplace_back(connection, line);
            override_fn = m_override;
            methods = m_methods;
            cookie_file = m_cookie_file;
            cookie = m_cookie;
            password = m_password;
            nonce_size = m_nonce_size;
            wrong_hash = m_wrong_hash;
        }
        m_cv.notify_all();

        if (override_fn) {
            // An override bypasses the state below: answering AUTHENTICATE with 250 here leaves
            // authenticated false, and a later standard ADD_ONION still gets 514. An answer with
            // no bytes and no drop sends nothing and reads on.
            if (std::optional<Answer> answer = override_fn(connection, line)) {
                if (!answer->bytes.empty() && !WriteAll(fd, answer->bytes)) return;
                if (answer->drop) {
                    // reset has an effect only together with drop.
                    if (answer->reset) SetResetOnClose(fd);
                    return;
                }
                continue;
            }
        }

        std::string reply;
        const size_t space = line.find(' ');
        // Without a space, find gives npos and substr takes the whole line as the verb.
        const std::string verb = line.substr(0, space);
        const std::string args = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "PROTOCOLINFO") {
            // A dash after the code marks a line with more to follow; a space marks the last line
            // of the reply.
            reply = "250-PROTOCOLINFO 1\r\n250-AUTH METHODS=" + methods;
            if (cookie_file) reply += " COOKIEFILE=" + Quote(*cookie_file);
            reply += "\r\n250-VERSION Tor=\"0.4.8.9\"\r\n250 OK\r\n";
        } else if (verb == "AUTHCHALLENGE") {
            const std::string prefix = "SAFECOOKIE ";
            if (args.rfind(prefix, 0) != 0) {
                reply = "513 Invalid argument\r\n";
            } else {
                // A new challenge overwrites both nonces, so only the latest one can be answered.
                client_nonce = Unhex(args.substr(prefix.size()));
                // A size of 16 keeps the first 16 hash bytes, 32 keeps them all, and 40 adds eight
                // filler bytes in the loop below.
                server_nonce = Sha256("nonce" + std::to_string(connection)).substr(0, std::min<size_t>(nonce_size, 32));
                while (server_nonce.size() < nonce_size) server_nonce.push_back('\x5a');
                std::string hash = Hmac(SERVER_KEY, cookie + client_nonce + server_nonce);
                // One bit changes and the length stays, so the reply still parses and only the
                // client's hash comparison can fail.
                if (wrong_hash) hash[0] = char(hash[0] ^ 1);
                reply = "250 AUTHCHALLENGE SERVERHASH=" + Hex(hash) + " SERVERNONCE=" + Hex(server_nonce) + "\r\n";
            }
        } else if (verb == "AUTHENTICATE") {
            bool ok = false;
            // The form of the argument picks the method: none is NULL, a quoted string is a
            // password, and anything else is a cookie hash, which needs an earlier challenge. Only
            // the NULL case looks at methods.
            if (args.empty()) {
                ok = methods.find("NULL") != std::string::npos;
            } else if (std::optional<std::string> given = Unquote(args)) {
                // An empty configured password turns password login off, even for an empty quoted
                // string.
                ok = !password.empty() && *given == password;
            } else if (!client_nonce.empty()) {
                // Covers the same bytes in the same order as the server hash, under the other key.
                // Lower lets the client send its hex digits in either case.
                ok = Lower(args) == Hex(Hmac(CLIENT_KEY, cookie + client_nonce + server_nonce));
            }
            // A failed attempt also ends an earlier login on this connection.
            authenticated = ok;
            reply = ok ? "250 OK\r\n" : "515 Authentication failed: Password did not match HashedControlPassword *or* authentication cookie.\r\n";
        } else if (verb == "ADD_ONION") {
            if (!authenticated) {
                std::lock_guard lock(m_mutex);
                ++m_unauth_add_onion;
                reply = "514 Authentication required.\r\n";
            } else {
                const std::string key = args.substr(0, args.find(' '));
                if (key == "NEW:ED25519-V3") {
                    std::string issued;
                    {
                        std::lock_guard lock(m_mutex);
                        // Two digests give 64 bytes, the length of an expanded Ed25519 private
                        // key. The counter makes each issued key different.
                        issued = "ED25519-V3:" + EncodeBase64(Sha256("key" + std::to_string(++m_keys_issued)) + Sha256("more"));
                        m_issued_key = issued;
                    }
                    // The id is derived from the full key text, prefix included, so a client that
                    // sends the issued key back gets the same ServiceID from the branch below.
                    reply = "250-ServiceID=" + ServiceIdOfKey(issued) + "\r\n250-PrivateKey=" + issued + "\r\n250 OK\r\n";
                } else {
                    reply = "250-ServiceID=" + ServiceIdOfKey(key) + "\r\n250 OK\r\n";
                }
            }
        } else {
            reply = "510 Unrecognized command \"" + verb + "\"\r\n";
        }
        if (!WriteAll(fd, reply)) return;
    }
}

} // namespace testnet
