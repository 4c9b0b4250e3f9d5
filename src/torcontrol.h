// The Tor control client and the onion service it publishes.
//
// TorControlConnection speaks the Tor control protocol's framing: command
// lines out, reply lines in, each completed synchronous reply (status below
// 600) handed to the handler queued with its command, asynchronous ones
// (600 and above) to m_async_handler. TorController runs the conversation
// (PROTOCOLINFO, authentication by NULL, HASHEDPASSWORD or SAFECOOKIE,
// ADD_ONION), advertises the onion address as a local address, caches the
// service key in "onion_v3_private_key" and reconnects after 1, 1.5, 2.25 …
// seconds whenever the control connection is lost or cannot be started.
//
// Everything but StartTorControl, InterruptTorControl and FinishTorControl
// runs on the "torcontrol" thread inside one libevent loop, without locks.
// Nothing here stops the node: failures are logged and the node runs on
// without an onion service. The password and the cookie are never logged.
#ifndef KORVANE_TORCONTROL_H
#define KORVANE_TORCONTROL_H

#include <fs.h>
#include <netaddress.h>

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct bufferevent;
struct evbuffer;
struct event;
struct event_base;

inline const std::string DEFAULT_TOR_CONTROL_ADDRESS = "127.0.0.1:9051";
inline constexpr uint16_t DEFAULT_TOR_CONTROL_PORT = 9051;
inline constexpr bool DEFAULT_LISTEN_ONION = true;

/** One reply of the control port. */
class TorControlReply
{
public:
    //! Status of the most recent line; 0 while empty.
    int m_code{0};
    //! Each line's text after its three-digit status and separator.
    std::vector<std::string> m_lines;

    void Reset()
    {
        m_code = 0;
        m_lines.clear();
    }
};

class TorControlConnection
{
public:
    using ConnectionCallback = std::function<void(TorControlConnection&)>;
    using ReplyHandler = std::function<void(TorControlConnection&, const TorControlReply&)>;

    //! Bytes that may wait in the input without a line end.
    static constexpr size_t MAX_LINE_LENGTH = 100000;

    explicit TorControlConnection(event_base* base);
    ~TorControlConnection();
    TorControlConnection(const TorControlConnection&) = delete;
    TorControlConnection& operator=(const TorControlConnection&) = delete;

    /** Starts a non-blocking connection to address ("host[:port]", port
     *  9051 by default); the outcome arrives through connected or
     *  disconnected. False when it could not even be started. */
    bool Connect(const std::string& address, const ConnectionCallback& connected, const ConnectionCallback& disconnected);
    /** Drops the connection without calling back. Handlers still waiting
     *  and a partly read reply belong to that connection and are discarded
     *  with it, so nothing from one connection answers another's command. */
    void Close();
    /** Queues command + CRLF and the handler of its reply; false without a
     *  connection. The bytes go out unchanged: callers quote. */
    bool SendCommand(const std::string& command, const ReplyHandler& handler);

    /** Takes every complete line off input and dispatches the replies they
     *  complete; false when more than MAX_LINE_LENGTH bytes remain without
     *  a line end. */
    bool ReadReplies(evbuffer* input);

    boost::signals2::signal<void(TorControlConnection&, const TorControlReply&)> m_async_handler;

private:
    static void readcb(bufferevent* bev, void* ctx);
    static void eventcb(bufferevent* bev, short what, void* ctx);

    ConnectionCallback m_connected;
    ConnectionCallback m_disconnected;
    event_base* m_base;
    bufferevent* m_buffer_event{nullptr};
    //! Counts Close calls, so reading stops once a handler dropped the
    //! connection whose input it was reading.
    uint64_t m_generation{0};
    TorControlReply m_message;
    std::deque<ReplyHandler> m_reply_handlers;
};

/** (type, arguments) of a reply line, split at its first space. */
std::pair<std::string, std::string> SplitControlReplyLine(const std::string& line);

/** The KEY=VALUE pairs at the start of text (quoted values unescaped),
 *  up to free-form arguments after a space; empty on malformed text. */
std::map<std::string, std::string> ParseReplyKeyValues(const std::string& text);

/** The text as a control-protocol quoted string: in double quotes, with
 *  every backslash and double quote escaped. */
std::string QuoteControlString(const std::string& text);

/** Whether text can go into a command line as one argument: non-empty,
 *  printable ASCII, no space. */
bool IsSingleControlToken(const std::string& text);

class TorController
{
public:
    static constexpr float RECONNECT_DELAY_START = 1.0f;
    static constexpr float RECONNECT_DELAY_FACTOR = 1.5f;
    static constexpr size_t SAFE_COOKIE_LENGTH = 32;
    static constexpr size_t CLIENT_NONCE_LENGTH = 32;

    TorController(event_base* base, const std::string& control_address, const CService& onion_target);
    ~TorController();
    TorController(const TorController&) = delete;
    TorController& operator=(const TorController&) = delete;

    /** A new connection attempt with the same callbacks. */
    void Reconnect();
    fs::path PrivateKeyPath() const;

    /** The onion address advertised now; invalid while none. */
    const CService& Service() const { return m_service; }
    /** The wait the reconnection timer was last armed with; zero if never. */
    std::chrono::milliseconds ArmedReconnectDelay() const { return m_armed_delay; }

private:
    void connected_cb(TorControlConnection& conn);
    void disconnected_cb(TorControlConnection& conn);
    void protocolinfo_cb(TorControlConnection& conn, const TorControlReply& reply);
    void authchallenge_cb(TorControlConnection& conn, const TorControlReply& reply);
    void auth_cb(TorControlConnection& conn, const TorControlReply& reply);
    void add_onion_cb(TorControlConnection& conn, const TorControlReply& reply);
    static void reconnect_timer_cb(int fd, short what, void* arg);
    void ScheduleReconnect();
    bool StartConnect();

    event_base* m_base;
    const std::string m_control_address;
    TorControlConnection m_conn;
    std::string m_private_key;
    std::string m_service_id;
    event* m_reconnect_event{nullptr};
    float m_reconnect_delay{RECONNECT_DELAY_START};
    std::chrono::milliseconds m_armed_delay{0};
    CService m_service;
    const CService m_onion_target;
    std::vector<uint8_t> m_cookie;
    std::vector<uint8_t> m_client_nonce;
};

/** HMAC-SHA256 keyed with key over cookie ‖ client nonce ‖ server nonce. */
std::vector<uint8_t> ComputeSafeCookieHash(const std::string& key, const std::vector<uint8_t>& cookie,
                                           const std::vector<uint8_t>& client_nonce, const std::vector<uint8_t>& server_nonce);

/** 127.0.0.1 with the chain's onion-service target port. */
CService LocalOnionTarget();

/** Starts the "torcontrol" thread publishing an onion service that forwards
 *  to target. Once per process run; FinishTorControl must follow. */
void StartTorControl(CService onion_service_target);
/** Breaks the event loop; any thread, any number of times. */
void InterruptTorControl();
/** Joins the thread and frees the event loop. */
void FinishTorControl();

#endif // KORVANE_TORCONTROL_H
