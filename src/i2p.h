// SamSession: the node's client of an I2P SAM 3.1 bridge. It owns the
// node's I2P identity (the private key file, read at every session
// creation; a new key is written with WriteWholeFile: atomically, owner
// only, and only when no key file can be read), keeps one stream session
// open over a control connection, opens outgoing streams and accept
// streams. Errors are caught inside the three public operations, logged
// under "i2p" and turned into false; a session-creation request, which
// carries the private key, is shown only as "SESSION CREATE ...".
#ifndef KORVANE_I2P_H
#define KORVANE_I2P_H

#include <fs.h>
#include <netaddress.h>
#include <sock.h>
#include <util/threadinterrupt.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace i2p {

/** The time to send one command, each wait for an incoming stream, and the
 *  time to read an incoming peer's destination line. */
static constexpr std::chrono::milliseconds SAM_IO_WAIT{1000};
/** The time one reply line may take. */
static constexpr std::chrono::milliseconds SAM_REPLY_TIMEOUT{180000};
/** The most bytes read while looking for the end of one line. */
static constexpr size_t SAM_MAX_LINE = 65536;
/** I2P streams carry no port. */
static constexpr uint16_t I2P_SAM31_PORT = 0;

/** '-' <-> '+' and '~' <-> '/'; its own inverse. */
std::string SwapI2PBase64Alphabet(const std::string& from);
/** Throws std::runtime_error "Cannot decode Base64: "%s"". */
std::vector<unsigned char> I2PBase64Decode(const std::string& i2p_b64);
/** The I2P address (SHA-256 of the destination); throws on failure. */
CNetAddr DestinationToAddress(const std::vector<unsigned char>& dest);

struct I2PConnection {
    std::unique_ptr<Sock> sock;
    CService me;
    CService peer;
};

/** One parsed reply line. */
struct SamReply {
    std::string full;
    /** The request as error messages show it ("SESSION CREATE ..." for one
     *  that carries the key). */
    std::string request;
    std::unordered_map<std::string, std::optional<std::string>> keys;

    /** The value of key; throws "Missing %s= in the reply to "%s": "%s"". */
    std::string Value(const std::string& key) const;
};

/** Splits a reply line into keys (first occurrence wins). */
SamReply ParseSamReply(const std::string& request, const std::string& line);

class SamSession
{
public:
    SamSession(const fs::path& private_key_file, const CService& control_host, InterruptFlag& interrupt);
    ~SamSession();
    SamSession(const SamSession&) = delete;
    SamSession& operator=(const SamSession&) = delete;

    /** Opens a stream to `to` (port 0). proxy_failed tells a bridge or
     *  session failure (true) from one of the peer (false). */
    bool ConnectTo(const CService& to, I2PConnection& conn, bool& proxy_failed);
    /** Makes sure a session exists and opens an accept stream. */
    bool ListenIncoming(I2PConnection& conn);
    /** Waits for the bridge to announce a peer on conn's stream. */
    bool AcceptIncoming(I2PConnection& conn);

private:
    SamReply RequestReply(const Sock& sock, const std::string& request, bool check_result_ok = true) const;
    std::unique_ptr<Sock> OpenBridgeSocket() const;
    void CreateIfNotCreatedAlready();
    void GenerateDestination(const Sock& sock);
    void CreatePrivateKeyFile(const Sock& sock);
    std::vector<unsigned char> OwnDestination() const;
    std::unique_ptr<Sock> OpenAcceptStream();
    void DropSession();
    void VerifyControlSocket();
    template <typename... Args> void Log(const std::string& fmt, const Args&... args) const;

    const fs::path m_key_file;
    const CService m_bridge;
    InterruptFlag& m_interrupt_flag;

    std::mutex m_session_mutex;
    std::vector<unsigned char> m_key_bytes;
    std::unique_ptr<Sock> m_control_socket;
    CService m_own_service;
    std::string m_sam_id;
};

} // namespace i2p

#endif // KORVANE_I2P_H
