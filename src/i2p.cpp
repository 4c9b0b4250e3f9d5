/*
 * Talks to an I2P SAM bridge in one-line text commands: a long-lived control connection holds the
 * session, and a fresh connection is opened for each outgoing or accepting stream. ConnectTo and
 * ListenIncoming create the session on demand; AcceptIncoming then waits on the socket that
 * ListenIncoming stored, so it has to come second. Helpers report failure by throwing, and the
 * public operations turn std::runtime_error into false and recheck the control socket.
 * m_session_mutex guards the session's socket, id, key and address, and the helpers that change
 * them expect it to be held already.
 */
#include <i2p.h>

#include <crypto/sha256.h>
#include <logging.h>
#include <netconnect.h>
#include <random.h>
#include <tinyformat.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>

#include <stdexcept>

namespace i2p {

// Each character is looked at once, so nothing is swapped back within a call: "-~+/" becomes
// "+/-~". Other characters, '=' padding included, pass through.
std::string SwapI2PBase64Alphabet(const std::string& from)
{
    std::string to{from};
    for (char& c : to) {
        switch (c) {
        case '-': c = '+'; break;
        case '~': c = '/'; break;
        case '+': c = '-'; break;
        case '/': c = '~'; break;
        default: break;
        }
    }
    return to;
}

std::vector<unsigned char> I2PBase64Decode(const std::string& i2p_b64)
{
    const std::string std_b64 = SwapI2PBase64Alphabet(i2p_b64);
    // The decoder gets a C string, which ends at the first NUL, so text after an embedded NUL
    // would be dropped silently. Such input is refused up front.
    bool invalid = std_b64.find('\0') != std::string::npos;
    std::vector<unsigned char> decoded;
    if (!invalid) decoded = ParseBase64Bytes(std_b64.c_str(), &invalid);
    if (invalid) throw std::runtime_error(tinyformat::format("Cannot decode Base64: \"%s\"", i2p_b64));
    return decoded;
}

// The name is the unpadded Base32 form of the hash: 256 bits at 5 bits per character make 52
// characters before ".b32.i2p".
CNetAddr DestinationToAddress(const std::vector<unsigned char>& dest)
{
    uint8_t hash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(dest.data(), dest.size()).Finalize(hash);
    const std::string addr_str = ToBase32String(std::span<const unsigned char>(hash, sizeof(hash)), false) + ".b32.i2p";
    CNetAddr addr;
    if (!addr.SetOverlayName(addr_str)) throw std::runtime_error(tinyformat::format("Cannot parse I2P address: \"%s\"", addr_str));
    return addr;
}

std::string SamReply::Value(const std::string& key) const
{
    // A word that came without '=' is stored as nullopt and treated like an absent key, while
    // "KEY=" counts as present with an empty value.
    const auto it = keys.find(key);
    if (it == keys.end() || !it->second.has_value()) {
        throw std::runtime_error(tinyformat::format("Missing %s= in the reply to \"%s\": \"%s\"", key, request, full));
    }
    return *it->second;
}

SamReply ParseSamReply(const std::string& request, const std::string& line)
{
    SamReply reply;
    // The request of a session creation holds the private key: never shown.
    reply.request = request.substr(0, 14) == "SESSION CREATE" ? "SESSION CREATE ..." : request;
    reply.full = line;
    size_t start = 0;
    for (;;) {
        const size_t space = line.find(' ', start);
        const std::string piece = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
        // Only the first '=' separates key from value, so Base64 padding stays in the value:
        // "PRIV=AAA=" gives the key PRIV and the value "AAA=".
        const size_t eq = piece.find('=');
        if (eq == std::string::npos) {
            reply.keys.emplace(piece, std::nullopt);
        } else {
            reply.keys.emplace(piece.substr(0, eq), piece.substr(eq + 1));
        }
        // This must come before start moves on: npos + 1 wraps to 0 and the line would be parsed
        // again without end.
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return reply;
}

// The control socket starts as an unconnected Sock, not null, because the other methods
// dereference it without a check. The bridge is not contacted until the first operation.
SamSession::SamSession(const fs::path& private_key_file, const CService& control_host, InterruptFlag& interrupt)
    : m_key_file(private_key_file), m_bridge(control_host), m_interrupt_flag(interrupt), m_control_socket(std::make_unique<Sock>())
{
}

SamSession::~SamSession()
{
    std::lock_guard lock(m_session_mutex);
    DropSession();
}

template <typename... Args>
void SamSession::Log(const std::string& fmt, const Args&... args) const
{
    LogPrint(BCLog::I2P, "I2P: %s\n", tinyformat::format(fmt, args...));
}

// Blocks for the one-line answer. Callers pass check_result_ok = false when they read another key,
// as GenerateDestination does with PRIV, or when they tell several RESULT values apart.
SamReply SamSession::RequestReply(const Sock& sock, const std::string& request, bool check_result_ok) const
{
    sock.SendAll(request + "\n", SAM_IO_WAIT, m_interrupt_flag);
    const std::string line = sock.RecvUntil('\n', SAM_REPLY_TIMEOUT, m_interrupt_flag, SAM_MAX_LINE);
    SamReply reply = ParseSamReply(request, line);
    if (check_result_ok && reply.Value("RESULT") != "OK") {
        throw std::runtime_error(tinyformat::format("Unexpected reply to \"%s\": \"%s\"", reply.request, reply.full));
    }
    return reply;
}

std::unique_ptr<Sock> SamSession::OpenBridgeSocket() const
{
    std::unique_ptr<Sock> sock = g_sock_factory(m_bridge);
    if (!sock) throw std::runtime_error("Cannot create socket");
    if (!ConnectSocketDirectly(m_bridge, *sock, g_connect_timeout_ms, /*manual_connection=*/true)) {
        throw std::runtime_error(tinyformat::format("Cannot connect to %s", m_bridge.ToString()));
    }
    // The greeting has to be the first command on a SAM connection. A RESULT other than OK throws
    // here, so callers only get sockets ready for their own command.
    RequestReply(*sock, "HELLO VERSION MIN=3.1 MAX=3.1");
    return sock;
}

void SamSession::GenerateDestination(const Sock& sock)
{
    const SamReply reply = RequestReply(sock, "DEST GENERATE SIGNATURE_TYPE=7", false);
    m_key_bytes = I2PBase64Decode(reply.Value("PRIV"));
}

// A failed save throws before SESSION CREATE is sent, so the node does not go online under an
// identity it could not keep.
void SamSession::CreatePrivateKeyFile(const Sock& sock)
{
    GenerateDestination(sock);
    // Written whole or not at all, readable by the owner only: a torn write
    // would otherwise leave a broken identity that is never replaced.
    if (!WriteWholeFile(m_key_file, std::string(m_key_bytes.begin(), m_key_bytes.end()))) {
        throw std::runtime_error(tinyformat::format("Cannot save I2P private key to %s", QuotePath(m_key_file)));
    }
}

// The destination is the leading part of the private key data. With 0x00 0x04 at positions 385 and
// 386, cert_len is 4 and the first 391 bytes are returned. Both size checks come before the bytes
// they protect are used.
std::vector<unsigned char> SamSession::OwnDestination() const
{
    // The destination: 256 + 128 key bytes, a certificate type byte, its
    // payload length (big-endian 16 bits) and that payload.
    static constexpr size_t DEST_LEN_BASE = 387;
    static constexpr size_t CERT_LEN_POS = 385;
    if (m_key_bytes.size() < DEST_LEN_BASE) {
        throw std::runtime_error(tinyformat::format("The private key is too short (%d < %d)", m_key_bytes.size(), DEST_LEN_BASE));
    }
    const size_t cert_len = (size_t(m_key_bytes[CERT_LEN_POS]) << 8) | m_key_bytes[CERT_LEN_POS + 1];
    const size_t dest_len = DEST_LEN_BASE + cert_len;
    if (dest_len > m_key_bytes.size()) {
        throw std::runtime_error(tinyformat::format("Certificate length (%d) designates that the private key should be %d bytes, but it is only %d bytes",
                                                    cert_len, dest_len, m_key_bytes.size()));
    }
    return {m_key_bytes.begin(), m_key_bytes.begin() + long(dest_len)};
}

// The caller holds m_session_mutex. The id, address and control socket are stored only after the
// bridge has accepted the session and the address was derived, so a throw on the way leaves those
// three unchanged.
void SamSession::CreateIfNotCreatedAlready()
{
    std::string errmsg;
    if (m_control_socket->IsConnected(errmsg)) return;
    Log("Creating SAM session with %s", m_bridge.ToString());
    std::unique_ptr<Sock> sock = OpenBridgeSocket();
    const auto [read_ok, data] = ReadWholeFile(m_key_file);
    if (read_ok) {
        m_key_bytes.assign(data.begin(), data.end());
    } else {
        CreatePrivateKeyFile(*sock);
    }
    const std::string session_id = GetRandHash().GetHex().substr(0, 10);
    RequestReply(*sock, tinyformat::format("SESSION CREATE STYLE=STREAM ID=%s DESTINATION=%s", session_id,
                                           SwapI2PBase64Alphabet(EncodeBase64(m_key_bytes))));
    const CService own(DestinationToAddress(OwnDestination()), I2P_SAM31_PORT);
    m_own_service = own;
    m_sam_id = session_id;
    // The bridge keeps the session only while this connection is open, so the socket is stored
    // instead of being closed on return.
    m_control_socket = std::move(sock);
    LogPrintf("I2P: SAM session created: session id=%s, my address=%s\n", m_sam_id, m_own_service.ToString());
}

// Needs m_session_mutex held, since it may call DropSession. INVALID_ID means the bridge no longer
// knows the session; dropping it makes the next operation create another.
std::unique_ptr<Sock> SamSession::OpenAcceptStream()
{
    std::unique_ptr<Sock> sock = OpenBridgeSocket();
    const SamReply reply = RequestReply(*sock, tinyformat::format("STREAM ACCEPT ID=%s SILENT=false", m_sam_id), false);
    const std::string result = reply.Value("RESULT");
    if (result == "OK") return sock;
    if (result == "INVALID_ID") DropSession();
    throw std::runtime_error(tinyformat::format("\"%s\"", reply.full));
}

bool SamSession::ConnectTo(const CService& to, I2PConnection& conn, bool& proxy_failed)
{
    if (to.GetPort() != I2P_SAM31_PORT) {
        proxy_failed = false;
        return false;
    }
    // Failures count against the bridge until proven otherwise; only CANT_REACH_PEER and TIMEOUT
    // from STREAM CONNECT clear this below.
    proxy_failed = true;
    conn.peer = to;
    try {
        std::unique_ptr<Sock> sock;
        std::string session_id;
        {
            // The id is copied under the lock so that the slow lookup and connect run without it.
            // If the session is dropped meanwhile, the bridge can answer INVALID_ID.
            std::lock_guard lock(m_session_mutex);
            CreateIfNotCreatedAlready();
            session_id = m_sam_id;
            conn.me = m_own_service;
            sock = OpenBridgeSocket();
        }
        const SamReply lookup = RequestReply(*sock, tinyformat::format("NAMING LOOKUP NAME=%s", to.FormatAddr()));
        const std::string& dest = lookup.Value("VALUE");
        const SamReply reply = RequestReply(*sock, tinyformat::format("STREAM CONNECT ID=%s DESTINATION=%s SILENT=false", session_id, dest), false);
        const std::string& result = reply.Value("RESULT");
        if (result == "OK") {
            conn.sock = std::move(sock);
            return true;
        }
        if (result == "INVALID_ID") {
            // The mutex is not recursive. This guard is unwound before the catch block runs, so
            // VerifyControlSocket can lock it again there.
            std::lock_guard lock(m_session_mutex);
            DropSession();
            throw std::runtime_error("Invalid session id");
        }
        if (result == "CANT_REACH_PEER" || result == "TIMEOUT") proxy_failed = false;
        throw std::runtime_error(tinyformat::format("\"%s\"", reply.full));
    } catch (const std::runtime_error& e) {
        Log("Error connecting to %s: %s", to.ToString(), e.what());
        VerifyControlSocket();
        return false;
    }
}

bool SamSession::ListenIncoming(I2PConnection& conn)
{
    try {
        std::lock_guard lock(m_session_mutex);
        CreateIfNotCreatedAlready();
        conn.me = m_own_service;
        conn.sock = OpenAcceptStream();
        return true;
    } catch (const std::runtime_error& e) {
        Log("Error listening: %s", e.what());
    }
    VerifyControlSocket();
    return false;
}

bool SamSession::AcceptIncoming(I2PConnection& conn)
{
    try {
        while (!m_interrupt_flag.IsSet()) {
            SockEvents occurred;
            // A wait that times out leaves the receive bit unset and the loop goes round, so an
            // interrupt is noticed after about one SAM_IO_WAIT.
            if (!conn.sock->Wait(SAM_IO_WAIT, SOCK_EVENT_RECV, &occurred)) throw std::runtime_error("wait on socket failed");
            if (occurred & SOCK_EVENT_RECV) {
                const std::string peer_dest = conn.sock->RecvUntil('\n', SAM_IO_WAIT, m_interrupt_flag, SAM_MAX_LINE);
                conn.peer = CService(DestinationToAddress(I2PBase64Decode(peer_dest)), I2P_SAM31_PORT);
                return true;
            }
        }
        return false;
    } catch (const std::runtime_error& e) {
        Log("Error accepting: %s", e.what());
    }
    VerifyControlSocket();
    return false;
}

void SamSession::VerifyControlSocket()
{
    std::lock_guard lock(m_session_mutex);
    std::string errmsg;
    if (!m_control_socket->IsConnected(errmsg)) {
        Log("Control socket error: %s", errmsg);
        DropSession();
    }
}

// Needs m_session_mutex held. Resetting the socket is what makes CreateIfNotCreatedAlready build a
// new session; the key bytes and own address stay.
void SamSession::DropSession()
{
    if (m_control_socket->Get() != INVALID_SOCKET) {
        if (m_sam_id.empty()) {
            Log("Destroying incomplete session");
        } else {
            Log("Destroying session %s", m_sam_id);
        }
    }
    m_control_socket->Reset();
    m_sam_id.clear();
}

} // namespace i2p
