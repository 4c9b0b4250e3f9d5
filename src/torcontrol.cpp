/*
 * Keeps an onion service published through a Tor control port. StartTorControl spawns a thread
 * that builds a TorController and runs the libevent loop; from then on socket events enter through
 * readcb and eventcb, and a finished reply goes to the callback queued with its command. These
 * callbacks form a chain in which a step sends the next command only after its own reply came back
 * as 250. Losing the connection withdraws the advertised address and arms a timer that starts the
 * chain again. At shutdown InterruptTorControl must stop the loop before FinishTorControl can join
 * the thread and free the event base.
 */
#include <torcontrol.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <crypto/hmac_sha256.h>
#include <logging.h>
#include <net_local.h>
#include <netbase.h>
#include <netproxy.h>
#include <random.h>
#include <tinyformat.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>
#include <util/thread.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <event2/util.h>

#include <sys/socket.h>

#include <cassert>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>

#include <pthread.h>

namespace {

//! Status codes read as a locale-independent integer: white space, one
//! optional sign, then digits up to the first other byte; 0 without digits.
int ParseStatusCode(const std::string& text)
{
    // ReadReplies passes three characters, so the result lies between -99 and 999 and value cannot
    // overflow: "250" goes 2, 25, 250, "2x0" stops at 2 and "abc" gives 0. The loop has no bound
    // of its own, so callers must pass short text.
    size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int value = 0;
    for (; i < text.size() && IsDecimalDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Two HMAC keys give the two directions different hashes over the same cookie and nonces, so one
// side's proof cannot be sent back as the other's. Tor uses the same texts, so they must match
// byte for byte.
const std::string SAFE_COOKIE_SERVER_KEY = "Tor safe cookie authentication server-to-controller hash";
const std::string SAFE_COOKIE_CLIENT_KEY = "Tor safe cookie authentication controller-to-server hash";
//! The onion network's proxy once the control port has let us in.
constexpr uint16_t TOR_SOCKS_PORT = 9050;
// Stands in the key's place in ADD_ONION when none is cached: Tor then makes a fresh version 3 key
// and returns it in the reply, where add_onion_cb picks it up.
const std::string NEW_ONION_KEY = "NEW:ED25519-V3";

// Empty items are kept and the result has at least one item: "NULL,SAFECOOKIE" gives two, "A,"
// gives "A" and an empty one.
std::vector<std::string> SplitAtComma(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

} // namespace

TorControlConnection::TorControlConnection(event_base* base) : m_base(base) {}

// Close does not call m_disconnected, so an owner that is being destroyed itself is not called
// back from here.
TorControlConnection::~TorControlConnection() { Close(); }

bool TorControlConnection::Connect(const std::string& address, const ConnectionCallback& connected, const ConnectionCallback& disconnected)
{
    // Runs before the lookup, so even a failed attempt leaves no old socket open and no old
    // handler queued.
    Close();

    CService control_service;
    if (!ResolveService(address, control_service, DEFAULT_TOR_CONTROL_PORT, g_name_lookup_enabled)) {
        LogPrintf("tor: Failed to look up control center %s\n", address);
        return false;
    }
    // connect_to_len goes in as the room available and comes back as the length of the address
    // written, which the connect call needs.
    sockaddr_storage connect_to{};
    unsigned int connect_to_len = sizeof(connect_to);
    if (!control_service.ToSockAddr(reinterpret_cast<sockaddr*>(&connect_to), &connect_to_len)) {
        LogPrintf("tor: Error parsing socket address %s\n", address);
        return false;
    }

    // With -1 libevent creates the socket itself when it connects. BEV_OPT_CLOSE_ON_FREE ties the
    // socket to the bufferevent, so bufferevent_free in Close is the one place that closes it.
    m_buffer_event = bufferevent_socket_new(m_base, -1, BEV_OPT_CLOSE_ON_FREE);
    if (!m_buffer_event) return false;
    // libevent keeps this as a raw pointer, so the object must neither move nor die before Close
    // has freed the bufferevent.
    bufferevent_setcb(m_buffer_event, readcb, nullptr, eventcb, this);
    bufferevent_enable(m_buffer_event, EV_READ | EV_WRITE);
    // Stored before the connect call, because eventcb reports the outcome through them and calls
    // them without a check; an empty std::function would throw there.
    m_connected = connected;
    m_disconnected = disconnected;

    if (bufferevent_socket_connect(m_buffer_event, reinterpret_cast<sockaddr*>(&connect_to), int(connect_to_len)) < 0) {
        LogPrintf("tor: Error connecting to address %s\n", address);
        return false;
    }
    return true;
}

void TorControlConnection::Close()
{
    // Raised before the free and even without a connection, so a ReadReplies call further up the
    // stack can tell that its input buffer may be gone. Connect starts with Close, so a replaced
    // connection changes the number too.
    ++m_generation;
    if (m_buffer_event) {
        bufferevent_free(m_buffer_event);
        m_buffer_event = nullptr;
    }
    // A reply still owed to the old connection never comes; a handler left
    // waiting would take the next connection's first reply for its own.
    m_reply_handlers.clear();
    m_message.Reset();
}

bool TorControlConnection::SendCommand(const std::string& command, const ReplyHandler& handler)
{
    if (!m_buffer_event) return false;
    evbuffer* output = bufferevent_get_output(m_buffer_event);
    if (!output) return false;
    evbuffer_add(output, command.data(), command.size());
    evbuffer_add(output, "\r\n", 2);
    // Replies carry no command id. The port answers in the order the commands were sent, so this
    // queue's order alone pairs a reply with its handler, and a command must add exactly one.
    m_reply_handlers.push_back(handler);
    return true;
}

// Gathers lines in m_message until one has a space as its fourth character, the mark of a reply's
// last line. "250-AUTH ..." and "250-VERSION ..." are only collected; a following "250 OK"
// completes a reply with code 250 and three lines, the last one "OK". An unfinished reply waits in
// m_message for the next call.
bool TorControlConnection::ReadReplies(evbuffer* input)
{
    // A handler may close or replace the connection, which frees input:
    // stop at once when that happens.
    const uint64_t generation = m_generation;
    size_t length = 0;
    // evbuffer_readln returns malloc'd memory, hence free and not delete. It returns null when no
    // whole line is waiting and leaves the partial line in the buffer.
    while (char* raw = evbuffer_readln(input, &length, EVBUFFER_EOL_CRLF)) {
        std::string line(raw, length);
        std::free(raw);
        // Three status digits and a separator are the least a line needs. Dropping shorter ones
        // keeps line[3] and substr(4) in range; a line of exactly four characters adds an empty
        // text.
        if (line.size() < 4) continue;
        m_message.m_code = ParseStatusCode(line.substr(0, 3));
        m_message.m_lines.push_back(line.substr(4));
        if (line[3] != ' ') continue;

        // Asynchronous events answer no command, so they must not use up a queued handler; that
        // would shift every later reply to the wrong one.
        if (m_message.m_code >= 600) {
            m_async_handler(*this, m_message);
        } else if (!m_reply_handlers.empty()) {
            // A copy: the handler may clear the queue it sits in.
            const ReplyHandler handler = m_reply_handlers.front();
            // The handler runs while its entry is still at the front, so commands it sends queue
            // up behind it and pop_front removes this entry and not a new one. If it closed the
            // connection, the queue was cleared and may already hold handlers of a new connection,
            // which must stay.
            handler(*this, m_message);
            if (m_generation == generation && !m_reply_handlers.empty()) m_reply_handlers.pop_front();
        } else {
            LogPrint(BCLog::TOR, "tor: Received unexpected sync reply %i\n", m_message.m_code);
        }
        // Returns true although reading stopped early: false would make readcb close the
        // connection, which by now may be a new one.
        if (m_generation != generation) return true;
        m_message.Reset();
    }
    // The loop has taken every whole line, so what remains has no line end. Exactly 100000 waiting
    // bytes still pass, 100001 do not.
    return evbuffer_get_length(input) <= MAX_LINE_LENGTH;
}

void TorControlConnection::readcb(bufferevent* bev, void* ctx)
{
    TorControlConnection* self = static_cast<TorControlConnection*>(ctx);
    evbuffer* input = bufferevent_get_input(bev);
    assert(input);
    // A handler may have freed bev and input during this call, so only self is used after it.
    if (!self->ReadReplies(input)) {
        LogPrintf("tor: Disconnecting because MAX_LINE_LENGTH exceeded\n");
        self->Close();
    }
}

void TorControlConnection::eventcb(bufferevent* bev, short what, void* ctx)
{
    TorControlConnection* self = static_cast<TorControlConnection*>(ctx);
    if (what & BEV_EVENT_CONNECTED) {
        LogPrint(BCLog::TOR, "tor: Successfully connected!\n");
        self->m_connected(*self);
    } else if (what & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) {
        if (what & BEV_EVENT_ERROR) {
            LogPrint(BCLog::TOR, "tor: Error connecting to Tor control socket\n");
        } else {
            LogPrint(BCLog::TOR, "tor: End of stream\n");
        }
        // Reached for a refused attempt as well as for a lost connection. Closing first means that
        // m_disconnected runs with the old bufferevent freed and the waiting handlers gone, so it
        // may start or schedule a new attempt.
        self->Close();
        self->m_disconnected(*self);
    }
}

// "AUTH METHODS=NULL" gives ("AUTH", "METHODS=NULL"), whose second part suits ParseReplyKeyValues.
// A line without a space, such as "OK", is all type with empty arguments.
std::pair<std::string, std::string> SplitControlReplyLine(const std::string& line)
{
    const size_t space = line.find(' ');
    if (space == std::string::npos) return {line, std::string()};
    return {line.substr(0, space), line.substr(space + 1)};
}

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

//! Resolves the escapes of a quoted value's inner bytes.
std::string UnescapeQuoted(const std::string& escaped)
{
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (escaped[i] != '\\' || i + 1 >= escaped.size()) {
            out.push_back(escaped[i]);
            continue;
        }
        const char next = escaped[i + 1];
        if (next == 'n') {
            out.push_back('\n');
            ++i;
        } else if (next == 't') {
            out.push_back('\t');
            ++i;
        } else if (next == 'r') {
            out.push_back('\r');
            ++i;
        } else if (IsOctalDigit(next)) {
            // At most three digits, and three only when the value stays
            // below 0400.
            const size_t max_digits = next <= '3' ? 3 : 2;
            // "\101" takes three digits and gives 65, the letter A. "\400" takes only 40, which is
            // 32, and leaves the last 0 as plain text. The largest value, octal 377, is 255, so it
            // fits one byte.
            size_t digits = 0;
            unsigned value = 0;
            while (digits < max_digits && i + 1 + digits < escaped.size() && IsOctalDigit(escaped[i + 1 + digits])) {
                value = value * 8 + unsigned(escaped[i + 1 + digits] - '0');
                ++digits;
            }
            out.push_back(char(value & 0xff));
            // Moves to the last digit; the loop's own ++i then steps past it.
            i += digits;
        } else {
            // Any other character stands for itself, which covers an escaped backslash or quote
            // and also 8 and 9, which are not octal digits.
            out.push_back(next);
            ++i;
        }
    }
    return out;
}

} // namespace

// Scans from the left, one pair per round: METHODS=COOKIE,SAFECOOKIE COOKIEFILE="/a b" gives two
// entries, and the quoted value keeps its space. A repeated key keeps its last value, and empty
// text gives an empty map, just as malformed text does.
std::map<std::string, std::string> ParseReplyKeyValues(const std::string& text)
{
    std::map<std::string, std::string> pairs;
    size_t p = 0;
    while (p < text.size()) {
        const size_t key_start = p;
        while (p < text.size() && text[p] != '=' && text[p] != ' ') ++p;
        // A last word without '=' makes the whole text malformed and discards the pairs already
        // found: "A=1 B" gives an empty map.
        if (p == text.size()) return {};
        // A word that ends at a space before any '=' begins the free-form part, and the pairs so
        // far are kept: "A=1 some text" gives just A.
        if (text[p] == ' ') break;
        const std::string key = text.substr(key_start, p - key_start);
        ++p; // the '='
        std::string value;
        if (p < text.size() && text[p] == '"') {
            ++p;
            bool escape_next = false;
            while (p < text.size() && (escape_next || text[p] != '"')) {
                escape_next = !escape_next && text[p] == '\\';
                value.push_back(text[p]);
                ++p;
            }
            if (p == text.size()) return {};
            ++p; // the closing quote
            value = UnescapeQuoted(value);
        } else {
            const size_t value_start = p;
            while (p < text.size() && text[p] != ' ') ++p;
            value = text.substr(value_start, p - value_start);
        }
        if (p < text.size() && text[p] == ' ') ++p;
        pairs[key] = value;
    }
    return pairs;
}

std::string QuoteControlString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Only these two characters change: a"b goes out as "a\"b". CR, LF and NUL pass through,
        // so a caller must refuse them first, as protocolinfo_cb does.
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool IsSingleControlToken(const std::string& text)
{
    if (text.empty()) return false;
    for (unsigned char c : text) {
        // Leaves 0x21 to 0x7e, from '!' to '~'. Control characters, space, DEL and bytes from 0x80
        // up are refused.
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    return true;
}

// Serves both directions: authchallenge_cb calls it with the server key to check Tor's proof and
// with the client key to make its own. The order of the three writes is part of the protocol;
// another order gives a hash that Tor rejects.
std::vector<uint8_t> ComputeSafeCookieHash(const std::string& key, const std::vector<uint8_t>& cookie,
                                           const std::vector<uint8_t>& client_nonce, const std::vector<uint8_t>& server_nonce)
{
    CHMAC_SHA256 hmac(reinterpret_cast<const unsigned char*>(key.data()), key.size());
    std::vector<uint8_t> out(CHMAC_SHA256::OUTPUT_SIZE);
    hmac.Write(cookie.data(), cookie.size());
    hmac.Write(client_nonce.data(), client_nonce.size());
    hmac.Write(server_nonce.data(), server_nonce.size());
    hmac.Finalize(out.data());
    return out;
}

TorController::TorController(event_base* base, const std::string& control_address, const CService& onion_target)
    : m_base(base), m_control_address(control_address), m_conn(base), m_onion_target(onion_target)
{
    // Created before the first attempt, because a failed StartConnect arms it at once. Without the
    // event ScheduleReconnect does nothing, so no further attempt is timed.
    m_reconnect_event = event_new(m_base, -1, 0, reconnect_timer_cb, this);
    if (!m_reconnect_event) {
        LogPrintf("tor: Failed to create event for reconnection: out of memory?\n");
    }
    if (!StartConnect()) {
        LogPrintf("tor: Initiating connection to Tor control port %s failed\n", m_control_address);
        ScheduleReconnect();
    }
    // The event loop has not run yet: the key is in place before any reply.
    const auto [read_ok, key] = ReadWholeFile(PrivateKeyPath());
    // If the file cannot be read, m_private_key stays empty and auth_cb asks Tor for a new key.
    if (read_ok) {
        LogPrint(BCLog::TOR, "tor: Reading cached private key from %s\n", PathToUtf8String(PrivateKeyPath()));
        m_private_key = key;
    }
}

TorController::~TorController()
{
    if (m_reconnect_event) {
        event_free(m_reconnect_event);
        m_reconnect_event = nullptr;
    }
    // The connection closes after this body, when m_conn is destroyed, and does so without calling
    // disconnected_cb, so the address has to be withdrawn here.
    if (m_service.IsValid()) RemoveLocal(m_service);
}

bool TorController::StartConnect()
{
    return m_conn.Connect(
        m_control_address, [this](TorControlConnection& conn) { connected_cb(conn); },
        [this](TorControlConnection& conn) { disconnected_cb(conn); });
}

void TorController::ScheduleReconnect()
{
    if (!m_reconnect_event) return;
    // A delay of 2.25 seconds becomes 2250 ms, so tv_sec is 2 and tv_usec is 250000. The factor is
    // applied after arming, so failures in a row wait 1000, 1500, 2250 and 3375 ms until
    // connected_cb resets the delay.
    const auto delay_ms = int64_t(double(m_reconnect_delay) * 1000.0);
    timeval tv{};
    tv.tv_sec = time_t(delay_ms / 1000);
    tv.tv_usec = suseconds_t((delay_ms % 1000) * 1000);
    event_add(m_reconnect_event, &tv);
    m_armed_delay = std::chrono::milliseconds(delay_ms);
    m_reconnect_delay *= RECONNECT_DELAY_FACTOR;
}

void TorController::Reconnect()
{
    // A failed start arms the timer again, so a control port that comes up
    // later (or a name that resolves later) is still found.
    if (!StartConnect()) {
        LogPrintf("tor: Re-initiating connection to Tor control port %s failed\n", m_control_address);
        ScheduleReconnect();
    }
}

fs::path TorController::PrivateKeyPath() const { return g_args.GetDataDir(/*net_specific=*/true) / "onion_v3_private_key"; }

void TorController::reconnect_timer_cb(int, short, void* arg) { static_cast<TorController*>(arg)->Reconnect(); }

void TorController::connected_cb(TorControlConnection& conn)
{
    // Reset as soon as the socket connects, before authentication, so the wait after the next loss
    // starts at one second again.
    m_reconnect_delay = RECONNECT_DELAY_START;
    // PROTOCOLINFO may be sent before authentication; its reply names the accepted methods and the
    // cookie file.
    if (!conn.SendCommand("PROTOCOLINFO 1", [this](TorControlConnection& c, const TorControlReply& r) { protocolinfo_cb(c, r); })) {
        LogPrintf("tor: Error sending initial protocolinfo command\n");
    }
}

void TorController::disconnected_cb(TorControlConnection&)
{
    // Also runs after an attempt that never connected, when nothing is advertised, hence the test.
    // Clearing m_service keeps the destructor from removing the address twice. The key stays in
    // memory, so the next ADD_ONION brings back the same onion address.
    if (m_service.IsValid()) RemoveLocal(m_service);
    m_service = CService();
    LogPrint(BCLog::TOR, "tor: Not connected to Tor control port %s, trying to reconnect\n", m_control_address);
    ScheduleReconnect();
}

void TorController::protocolinfo_cb(TorControlConnection& conn, const TorControlReply& reply)
{
    if (reply.m_code != 250) {
        LogPrintf("tor: Requesting protocol info failed\n");
        return;
    }
    std::set<std::string> methods;
    std::string cookiefile;
    // All lines are read before a method is chosen, so their order does not matter; other types,
    // such as the closing "OK", are skipped.
    for (const std::string& line : reply.m_lines) {
        const auto [type, args] = SplitControlReplyLine(line);
        if (type == "AUTH") {
            const std::map<std::string, std::string> m = ParseReplyKeyValues(args);
            if (auto it = m.find("METHODS"); it != m.end()) {
                const std::vector<std::string> items = SplitAtComma(it->second);
                methods = std::set<std::string>(items.begin(), items.end());
            }
            if (auto it = m.find("COOKIEFILE"); it != m.end()) cookiefile = it->second;
        } else if (type == "VERSION") {
            const std::map<std::string, std::string> m = ParseReplyKeyValues(args);
            if (auto it = m.find("Tor"); it != m.end()) LogPrint(BCLog::TOR, "tor: Connected to Tor version %s\n", it->second);
        }
    }
    for (const std::string& method : methods) LogPrint(BCLog::TOR, "tor: Supported authentication method: %s\n", method);

    const std::string password = g_args.GetArg("-torpassword", "");
    // A configured password comes first, even where NULL is offered, and if it cannot be used
    // there is no fallback to another method. Without a password NULL is preferred to SAFECOOKIE.
    if (!password.empty()) {
        if (!methods.count("HASHEDPASSWORD")) {
            LogPrintf("tor: Password provided with -torpassword, but HASHEDPASSWORD authentication is not available\n");
            return;
        }
        // A line break would end the command early and start another one.
        if (password.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            LogPrintf("tor: Password provided with -torpassword contains a line break or NUL byte and cannot be sent\n");
            return;
        }
        LogPrint(BCLog::TOR, "tor: Using HASHEDPASSWORD authentication\n");
        conn.SendCommand("AUTHENTICATE " + QuoteControlString(password),
                         [this](TorControlConnection& c, const TorControlReply& r) { auth_cb(c, r); });
    } else if (methods.count("NULL")) {
        LogPrint(BCLog::TOR, "tor: Using NULL authentication\n");
        conn.SendCommand("AUTHENTICATE", [this](TorControlConnection& c, const TorControlReply& r) { auth_cb(c, r); });
    } else if (methods.count("SAFECOOKIE")) {
        LogPrint(BCLog::TOR, "tor: Using SAFECOOKIE authentication, reading cookie authentication from %s\n", cookiefile);
        // The path comes from the control port: only a regular file is read,
        // opened without blocking, so a FIFO cannot stall this thread.
        const auto [read_ok, cookie] = ReadRegularFile(PathFromUtf8String(cookiefile), SAFE_COOKIE_LENGTH);
        if (!read_ok) {
            LogPrintf("tor: Authentication cookie %s could not be opened (check permissions)\n", cookiefile);
            return;
        }
        if (cookie.size() != SAFE_COOKIE_LENGTH) {
            LogPrintf("tor: Authentication cookie %s is not exactly %i bytes, as is required by the spec\n", cookiefile,
                      int(SAFE_COOKIE_LENGTH));
            return;
        }
        // Cookie and nonce are members because the hashes can be computed only in
        // authchallenge_cb, once Tor's nonce has arrived. A new nonce for each attempt keeps an
        // old server hash from matching.
        m_cookie.assign(cookie.begin(), cookie.end());
        m_client_nonce.assign(CLIENT_NONCE_LENGTH, 0);
        GetStrongRandBytes(m_client_nonce.data(), int(m_client_nonce.size()));
        conn.SendCommand("AUTHCHALLENGE SAFECOOKIE " + ToHexString(m_client_nonce),
                         [this](TorControlConnection& c, const TorControlReply& r) { authchallenge_cb(c, r); });
    } else if (methods.count("HASHEDPASSWORD")) {
        LogPrintf("tor: The only supported authentication mechanism left is password, but no password provided with -torpassword\n");
    } else {
        LogPrintf("tor: No supported authentication method\n");
    }
}

void TorController::authchallenge_cb(TorControlConnection& conn, const TorControlReply& reply)
{
    if (reply.m_code != 250) {
        LogPrintf("tor: SAFECOOKIE authentication challenge failed\n");
        return;
    }
    LogPrint(BCLog::TOR, "tor: SAFECOOKIE authentication challenge successful\n");
    const auto [type, args] = SplitControlReplyLine(reply.m_lines.empty() ? std::string() : reply.m_lines.front());
    if (type != "AUTHCHALLENGE") {
        LogPrintf("tor: Invalid reply to AUTHCHALLENGE\n");
        return;
    }
    const std::map<std::string, std::string> m = ParseReplyKeyValues(args);
    if (m.empty()) {
        LogPrintf("tor: Error parsing AUTHCHALLENGE parameters: %s\n", FilterSafeChars(args));
        return;
    }
    const auto value_of = [&](const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? std::string() : it->second;
    };
    const std::vector<uint8_t> server_hash = ParseHexBytes(value_of("SERVERHASH"));
    const std::vector<uint8_t> server_nonce = ParseHexBytes(value_of("SERVERNONCE"));
    LogPrint(BCLog::TOR, "tor: AUTHCHALLENGE ServerHash %s ServerNonce %s\n", ToHexString(server_hash), ToHexString(server_nonce));
    if (server_nonce.size() != 32) {
        LogPrintf("tor: ServerNonce is not 32 bytes, as required by spec\n");
        return;
    }
    // Tor has to prove first that it knows the cookie. The client hash is sent only after that, so
    // a port without the cookie gets no hash made from it.
    const std::vector<uint8_t> expected = ComputeSafeCookieHash(SAFE_COOKIE_SERVER_KEY, m_cookie, m_client_nonce, server_nonce);
    if (expected != server_hash) {
        LogPrintf("tor: ServerHash %s does not match expected ServerHash %s\n", ToHexString(server_hash), ToHexString(expected));
        return;
    }
    const std::vector<uint8_t> client_hash = ComputeSafeCookieHash(SAFE_COOKIE_CLIENT_KEY, m_cookie, m_client_nonce, server_nonce);
    conn.SendCommand("AUTHENTICATE " + ToHexString(client_hash), [this](TorControlConnection& c, const TorControlReply& r) { auth_cb(c, r); });
}

void TorController::auth_cb(TorControlConnection& conn, const TorControlReply& reply)
{
    if (reply.m_code != 250) {
        LogPrintf("tor: Authentication failed\n");
        return;
    }
    LogPrint(BCLog::TOR, "tor: Authentication successful\n");

    // A proxy set with -onion is left alone; otherwise onion connections go through port 9050 on
    // this host.
    if (g_args.GetArg("-onion", "").empty()) {
        const ProxySettings onion_proxy(ResolveNumericService("127.0.0.1", TOR_SOCKS_PORT), /*randomize=*/true);
        SetNetworkProxy(NETWORK_ONION, onion_proxy);
        // Without -onlynet the onion network becomes reachable. With it, one of its values must be
        // onion: -onlynet=ipv4 alone leaves the reachability as it was.
        bool onion_allowed = !g_args.IsArgSet("-onlynet");
        for (const std::string& net : g_args.GetArgs("-onlynet")) {
            if (ParseNetwork(net) == NETWORK_ONION) onion_allowed = true;
        }
        if (onion_allowed) SetNetworkReachable(NETWORK_ONION, true);
    }

    if (m_private_key.empty()) m_private_key = NEW_ONION_KEY;
    // The key goes into the command line: anything but one printable token
    // (a line end from a hand-edited file, a space) would change the command.
    if (!IsSingleControlToken(m_private_key)) {
        LogPrintf("tor: Service private key is not a single printable token; not creating the onion service\n");
        return;
    }
    conn.SendCommand(tinyformat::format("ADD_ONION %s Port=%i,%s", m_private_key, Params().GetDefaultPort(), m_onion_target.FormatAddrPort()),
                     [this](TorControlConnection& c, const TorControlReply& r) { add_onion_cb(c, r); });
}

void TorController::add_onion_cb(TorControlConnection&, const TorControlReply& reply)
{
    if (reply.m_code == 510) {
        LogPrintf("tor: Add onion failed with unrecognized command (You probably need to upgrade Tor)\n");
        return;
    }
    if (reply.m_code != 250) {
        LogPrintf("tor: Add onion failed; error code %d\n", reply.m_code);
        return;
    }
    LogPrint(BCLog::TOR, "tor: ADD_ONION successful\n");
    // The copies start from the current values because Tor sends a PrivateKey line only for a key
    // it has just made; for a cached key the old one must survive. The members change only after
    // both checks below, so a refused reply leaves them untouched.
    std::string service_id = m_service_id;
    std::string private_key = m_private_key;
    for (const std::string& line : reply.m_lines) {
        const std::map<std::string, std::string> m = ParseReplyKeyValues(line);
        if (auto it = m.find("ServiceID"); it != m.end()) service_id = it->second;
        if (auto it = m.find("PrivateKey"); it != m.end()) private_key = it->second;
    }
    if (service_id.empty()) {
        LogPrintf("tor: Error parsing ADD_ONION parameters:\n");
        for (const std::string& line : reply.m_lines) {
            // A line that parses to a PrivateKey pair is left out, to keep the key from the log.
            if (!ParseReplyKeyValues(line).count("PrivateKey")) LogPrintf("    %s\n", FilterSafeChars(line));
        }
        return;
    }
    // The key is cached and sent again in later commands: one that could
    // change such a command is neither kept nor written.
    if (!IsSingleControlToken(private_key)) {
        LogPrintf("tor: Service private key in the ADD_ONION reply is not a single printable token; not using it\n");
        return;
    }
    m_service_id = service_id;
    m_private_key = private_key;
    m_service = ResolveNumericService(m_service_id + ".onion", Params().GetDefaultPort());
    LogPrintf("tor: Got service ID %s, advertising service %s\n", m_service_id, m_service.ToString());
    // A failed write is only logged: the service stays up with the key in memory, and just the
    // cached copy for later runs is affected.
    if (WriteWholeFile(PrivateKeyPath(), m_private_key)) {
        LogPrint(BCLog::TOR, "tor: Cached service private key to %s\n", PathToUtf8String(PrivateKeyPath()));
    } else {
        LogPrintf("tor: Error writing service private key to %s\n", PathToUtf8String(PrivateKeyPath()));
    }
    AddLocal(m_service, SCORE_MANUAL);
}

CService LocalOnionTarget()
{
    CService target(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), BaseParams().OnionServiceTargetPort());
    return target;
}

namespace {

// Non-null from StartTorControl until FinishTorControl and thereby the sign that there is a thread
// to stop; after a failed start the other two do nothing. It is set before the thread starts and
// cleared after the join, so the thread reads it without a lock.
event_base* gBase{nullptr};
std::thread g_tor_control_thread;

void RunTorControl(CService onion_service_target)
{
    // libevent writes with writev, which has no flag against SIGPIPE: a
    // control port that resets mid-write must not end the process.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    // The mask covers the calling thread only, so it is set here, on the thread that does the
    // writing, before the controller opens its first socket.
    pthread_sigmask(SIG_BLOCK, &block, nullptr);

    // Lives on this thread's stack, so its timer and socket are released when the loop returns,
    // before FinishTorControl frees the base they belong to.
    TorController controller(gBase, g_args.GetArg("-torcontrol", DEFAULT_TOR_CONTROL_ADDRESS), onion_service_target);
    event_base_dispatch(gBase);
}

} // namespace

void StartTorControl(CService onion_service_target)
{
    assert(!gBase);
    // Must precede event_base_new: libevent gives locks only to bases created after threading is
    // switched on, and InterruptTorControl uses this base from another thread.
    evthread_use_pthreads();
    gBase = event_base_new();
    if (!gBase) {
        LogPrintf("tor: Unable to create event_base\n");
        return;
    }
    g_tor_control_thread = std::thread(&TraceThread, "torcontrol", [onion_service_target] { RunTorControl(onion_service_target); });
}

void InterruptTorControl()
{
    if (gBase) {
        LogPrintf("tor: Thread interrupt\n");
        // Queued as an event that is due at once, so the break runs inside the loop, and a request
        // made before the loop has started is still carried out when it does.
        event_base_once(
            gBase, -1, EV_TIMEOUT, [](evutil_socket_t, short, void*) { event_base_loopbreak(gBase); }, nullptr, nullptr);
    }
}

void FinishTorControl()
{
    if (gBase) {
        // Waits until the loop has ended, so InterruptTorControl should have been called. Only
        // after the join is the base no longer in use and free to go.
        g_tor_control_thread.join();
        event_base_free(gBase);
        gBase = nullptr;
    }
}
