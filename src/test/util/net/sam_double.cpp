/*
 * Plays the router side of a SAM dialogue. Serve runs on one thread per connection, reads command
 * lines, records them and replies with the test's override or with Answer, whose flags decide what
 * the connection becomes next: an echo stream, an accept stream waiting for a delivery, or the
 * session's control connection. Test and connection threads share the session, peers, scripted
 * results and deliveries under this class's mutex; the condition variable wakes tests waiting for
 * a command or an accept stream. In the standard answers, STREAM commands need the ID of the
 * current session, so SESSION CREATE has to come first.
 */
#include <test/util/net/sam_double.h>

#include <crypto/sha256.h>
#include <util/strencodings.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <sstream>

namespace testnet {

namespace {
// The mapping is its own inverse, so the same function serves encoding and decoding.
std::string Swap(std::string s)
{
    for (char& c : s) {
        if (c == '+') c = '-';
        else if (c == '/') c = '~';
        else if (c == '-') c = '+';
        else if (c == '~') c = '/';
    }
    return s;
}

std::string Decode(const std::string& i2p_b64)
{
    bool invalid = false;
    const auto bytes = ParseBase64Bytes(Swap(i2p_b64).c_str(), &invalid);
    return invalid ? std::string() : std::string(bytes.begin(), bytes.end());
}

std::string Value(const std::string& line, const std::string& key)
{
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        // Matches at the start of a word and cuts after the first "=", so Base64 padding in the
        // value survives: for key ID, "ID=ab==" gives "ab==".
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    }
    return {};
}

std::string DestinationOf(const std::string& priv)
{
    if (priv.size() < 387) return {};
    // Length bytes 00 07 give 7, hence a destination of 387 + 7 = 394 bytes. The casts keep a byte
    // of 0x80 or more from being sign-extended.
    const size_t cert_len = (uint8_t(priv[385]) << 8) | uint8_t(priv[386]);
    return priv.substr(0, std::min(priv.size(), 387 + cert_len));
}
} // namespace

std::string I2PBase64(const std::string& bytes) { return Swap(EncodeBase64(bytes)); }

std::string SyntheticPrivateKey(uint8_t seed, uint16_t cert_len)
{
    std::string key;
    // Depends on the seed and position alone, so a seed reproduces its key. The cast wraps modulo
    // 256: seed 1 at i = 40 gives 31 + 280 = 311, stored as 55.
    for (int i = 0; i < 384; ++i) key.push_back(char(uint8_t(seed * 31 + i * 7)));
    key.push_back(char(5)); // certificate type: key certificate
    key.push_back(char(cert_len >> 8));
    key.push_back(char(cert_len & 0xFF));
    // The default length of 7 gives the bytes 0, 7, 0, 0, 0, 0, 0, and a whole blob of 387 + 7 +
    // 64 = 458 bytes.
    for (int i = 0; i < cert_len; ++i) key.push_back(char(i == 1 ? 7 : 0)); // signature type 7
    for (int i = 0; i < 64; ++i) key.push_back(char(uint8_t(seed + i)));
    return key;
}

std::string B32OfKey(const std::string& priv)
{
    const std::string dest = DestinationOf(priv);
    uint8_t hash[CSHA256::OUTPUT_SIZE];
    // Hashes the destination without the private bytes after it, so the name can be derived from
    // the public part alone.
    CSHA256().Write(reinterpret_cast<const unsigned char*>(dest.data()), dest.size()).Finalize(hash);
    return ToBase32String(std::span<const unsigned char>(hash, sizeof(hash)), false) + ".b32.i2p";
}

SamDouble::SamDouble() : LoopbackTcpServer([this](int fd) { Serve(fd); }) {}

SamDouble::~SamDouble() { Stop(); }

void SamDouble::SetOverride(Override f)
{
    std::lock_guard lock(m_mutex);
    m_override = std::move(f);
}

void SamDouble::ScriptConnectResults(std::vector<std::string> results)
{
    std::lock_guard lock(m_mutex);
    m_connect_results = std::move(results);
}

std::string SamDouble::AddPeer(uint8_t seed)
{
    const std::string priv = SyntheticPrivateKey(seed);
    const std::string b32 = B32OfKey(priv);
    std::lock_guard lock(m_mutex);
    m_peers[b32] = I2PBase64(DestinationOf(priv));
    return b32;
}

bool SamDouble::DeliverIncoming(const std::string& dest_line)
{
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return !m_accept_waiting.empty(); })) return false;
    const int fd = m_accept_waiting.back();
    // Taken off the list so that a second delivery cannot pick the same stream.
    m_accept_waiting.pop_back();
    // This only queues the line; the thread serving fd writes it later, so a true result does not
    // mean the client has it yet.
    m_deliveries[fd] = dest_line;
    m_cv.notify_all();
    return true;
}

void SamDouble::DropControl()
{
    std::lock_guard lock(m_mutex);
    // Shutdown rather than close, because the serving thread still owns the descriptor. Clearing
    // the ID here makes later STREAM commands fail at once, without waiting for that thread.
    if (m_control_fd >= 0) ::shutdown(m_control_fd, SHUT_RDWR);
    m_control_fd = -1;
    m_session_id.clear();
}

std::vector<std::string> SamDouble::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

bool SamDouble::WaitCommand(const std::string& prefix, size_t count) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(30), [&] {
        size_t n = 0;
        // Counts over the whole recorded history, so waiting for a further command with the same
        // prefix needs a higher count.
        for (const auto& c : m_commands) n += c.rfind(prefix, 0) == 0;
        return n >= count;
    });
}

std::string SamDouble::SessionId() const
{
    std::lock_guard lock(m_mutex);
    return m_session_id;
}

int SamDouble::SessionsCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions;
}

std::string SamDouble::SessionKey() const
{
    std::lock_guard lock(m_mutex);
    return m_session_key;
}

// Takes the mutex itself, so the caller must not hold it. The flags are only ever set to true, on
// success, and stay as passed in after an error reply.
std::string SamDouble::Answer(int fd, const std::string& line, bool& relay, bool& accept_wait, bool& control)
{
    std::lock_guard lock(m_mutex);
    if (line.rfind("HELLO VERSION", 0) == 0) return "HELLO REPLY RESULT=OK VERSION=3.1\n";
    if (line.rfind("DEST GENERATE", 0) == 0) {
        // Starts at seed 1 and moves on with each request, so successive keys differ; after 255
        // the counter wraps to 0.
        const std::string priv = SyntheticPrivateKey(m_next_key++);
        return "DEST REPLY PUB=" + I2PBase64(DestinationOf(priv)) + " PRIV=" + I2PBase64(priv) + "\n";
    }
    if (line.rfind("SESSION CREATE", 0) == 0) {
        const std::string key = Decode(Value(line, "DESTINATION"));
        if (key.empty()) return "SESSION STATUS RESULT=INVALID_KEY\n";
        // A second SESSION CREATE replaces the ID, key and control descriptor of the first, even
        // if that connection is still open.
        m_session_id = Value(line, "ID");
        m_session_key = key;
        m_control_fd = fd;
        ++m_sessions;
        control = true;
        return "SESSION STATUS RESULT=OK DESTINATION=" + I2PBase64(key) + "\n";
    }
    if (line.rfind("NAMING LOOKUP", 0) == 0) {
        const std::string name = Value(line, "NAME");
        const auto it = m_peers.find(name);
        if (it == m_peers.end()) return "NAMING REPLY RESULT=KEY_NOT_FOUND NAME=" + name + "\n";
        return "NAMING REPLY RESULT=OK NAME=" + name + " VALUE=" + it->second + "\n";
    }
    if (line.rfind("STREAM CONNECT", 0) == 0) {
        // The empty check matters when there is no session: a line without an ID would otherwise
        // match the empty session ID.
        if (Value(line, "ID") != m_session_id || m_session_id.empty()) return "STREAM STATUS RESULT=INVALID_ID\n";
        std::string result = "OK";
        if (!m_connect_results.empty()) {
            // With CANT_REACH_PEER then OK scripted, the first connect fails, the second relays
            // and a third falls back to OK. After a failure the connection goes on reading
            // commands.
            result = m_connect_results.front();
            m_connect_results.erase(m_connect_results.begin());
        }
        relay = result == "OK";
        return "STREAM STATUS RESULT=" + result + (relay ? "" : " MESSAGE=\"the peer could not be reached\"") + "\n";
    }
    if (line.rfind("STREAM ACCEPT", 0) == 0) {
        if (Value(line, "ID") != m_session_id || m_session_id.empty()) return "STREAM STATUS RESULT=INVALID_ID\n";
        accept_wait = true;
        // Registered before the reply, so a delivery after the client has
        // its reply finds the stream.
        m_accept_waiting.push_back(fd);
        m_cv.notify_all();
        return "STREAM STATUS RESULT=OK\n";
    }
    return "ERROR RESULT=I2P_ERROR\n";
}

void SamDouble::Serve(int fd)
{
    bool relay = false, accept_wait = false, control = false;
    while (!relay && !accept_wait) {
        const auto line = ReadLine(fd, 1 << 20);
        if (!line) break;
        Override over;
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(*line);
            // Copied so that it runs without the mutex and may itself call this object's locking
            // methods.
            over = m_override;
        }
        m_cv.notify_all();
        std::optional<std::string> raw;
        if (over) raw = over(*line);
        // An overridden line skips Answer, so it changes neither the session nor the flags, and
        // the loop reads the next command.
        const std::string reply = raw ? *raw : Answer(fd, *line, relay, accept_wait, control);
        if (!WriteAll(fd, reply)) break;
    }
    if (accept_wait) {
        std::unique_lock lock(m_mutex);
        // Waits for a delivery, the client's close or the double's stop.
        while (!m_deliveries.count(fd) && !m_stopping.load()) {
            // Released during the poll so that a delivery can be queued; the 20 ms limit bounds
            // how late it is noticed.
            lock.unlock();
            pollfd p{fd, POLLIN, 0};
            const bool closed = ::poll(&p, 1, 20) > 0;
            lock.lock();
            if (closed) {
                // Input before a delivery is treated like a close; unregistering keeps later
                // deliveries off this stream.
                std::erase(m_accept_waiting, fd);
                return;
            }
        }
        if (m_stopping.load()) return;
        const std::string delivery = m_deliveries[fd];
        m_deliveries.erase(fd);
        lock.unlock();
        if (!WriteAll(fd, delivery)) return;
        relay = true;
    }
    if (relay) {
        for (;;) {
            char buf[4096];
            const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
            if (r <= 0 || !WriteAll(fd, std::string(buf, size_t(r)))) return;
        }
    }
    // SESSION CREATE does not end the command loop, so a control connection can send more commands
    // and comes here once reading or replying has failed.
    if (control) {
        // The session lives while its control connection does.
        while (!m_stopping.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char c;
                if (::recv(fd, &c, 1, 0) <= 0) break;
            }
        }
        std::lock_guard lock(m_mutex);
        // Skipped when a newer session has taken over or DropControl has already cleared it, so an
        // old connection cannot end its successor.
        if (m_control_fd == fd) {
            m_control_fd = -1;
            m_session_id.clear();
        }
    }
}

} // namespace testnet
