// The courier transport over a socket pair: the client's frame forms, the
// reader's handling of pings, fragments, close frames, oversized frames and
// silence, the upgrade response's checks, one deadline for the whole
// handshake (a trickling relay cannot stretch it), a relay gone mid-send
// reported without a signal, and random bytes from the relay.
#include <random.h>
#include <util/strencodings.h>
#include <wallet/rewardconv/websocket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using krvdex::WebSocketConnection;

/** A connection on one end of a socket pair; the test plays the relay on the other. */
struct Pair {
    std::unique_ptr<WebSocketConnection> client;
    int relay{-1};
    Pair()
    {
        // fds[0] passes to Sock and is released with the client, while fds[1] stays a raw
        // descriptor that this struct must close itself.
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        client = std::make_unique<WebSocketConnection>(std::make_unique<Sock>(fds[0]));
        relay = fds[1];
    }
    ~Pair()
    {
        // The client goes first, so anything its teardown may still send has an open peer.
        client.reset();
        // A test that closes the relay end itself sets relay to -1; otherwise the number would be
        // closed twice, perhaps after it was given to another descriptor.
        if (relay >= 0) ::close(relay);
    }
    // One blocking write: a payload larger than the socket buffer holds the caller until the
    // client reads, so large frames are written from a second thread. A failed ASSERT_EQ returns
    // from Write only, not from the calling test.
    void Write(const std::string& bytes) const { ASSERT_EQ(::write(relay, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    std::string Read(size_t n) const
    {
        std::string out;
        // A stream socket may hand over less than was asked, so the read repeats until n bytes are
        // in. On end of stream or an error the result is simply shorter than n.
        while (out.size() < n) {
            char buf[65536];
            const ssize_t got = ::read(relay, buf, std::min(sizeof(buf), n - out.size()));
            if (got <= 0) break;
            out.append(buf, size_t(got));
        }
        return out;
    }
    /** One frame from the client, unmasked: opcode and payload. */
    std::pair<int, std::string> ReadFrame() const
    {
        const std::string head = Read(2);
        // -1 lies outside the 0 to 255 of a real first byte, so a missing frame cannot match an
        // expected one.
        if (head.size() < 2) return {-1, ""};
        // The low seven bits are the length itself up to 125; 126 and 127 say that a 2-byte or
        // 8-byte length follows. A 126-byte payload therefore arrives as 126, then 00 7E.
        uint64_t length = uint8_t(head[1]) & 0x7F;
        EXPECT_TRUE(uint8_t(head[1]) & 0x80) << "client frames are masked";
        if (length == 126) {
            const std::string ext = Read(2);
            length = (uint64_t(uint8_t(ext[0])) << 8) | uint8_t(ext[1]);
        } else if (length == 127) {
            const std::string ext = Read(8);
            length = 0;
            // Most significant byte first: 00 00 00 00 00 01 00 00 folds to 65536.
            for (const char c : ext) length = (length << 8) | uint8_t(c);
        }
        const std::string mask = Read(4);
        std::string payload = Read(length);
        // XOR with the repeating four-byte key is its own inverse, so this restores the text the
        // client masked.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
        // The first byte is returned whole, final-fragment bit included: a complete text frame is
        // 0x81, not 1.
        return {uint8_t(head[0]), payload};
    }
};

// Builds an unmasked frame with the shortest length form that fits. The caller supplies the whole
// first byte, so it also chooses fragmentation: 0x01 opens a text, 0x80 is its final continuation
// and 0x81 is a text in one piece.
std::string ServerFrame(uint8_t first, const std::string& payload)
{
    std::string frame(1, char(first));
    if (payload.size() <= 125) {
        frame += char(payload.size());
    } else if (payload.size() <= 65535) {
        frame += char(126);
        // High byte first: a payload of 300 gives 01 2C.
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    } else {
        frame += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += char((uint64_t(payload.size()) >> shift) & 0xff);
    }
    return frame + payload;
}

TEST(WebSocketTest, ClientFrameForms)
{
    Pair pair;
    std::string error;
    // The sizes sit on the edges of the three length forms: 0 and 125 fit the seven bits, 126 and
    // 65535 need two bytes, 65536 needs eight.
    for (const size_t size : {size_t{0}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
        const std::string text(size, 'x');
        // The send has its own thread because a large frame may fill the socket buffer and block
        // until ReadFrame drains it. The join also keeps error from being used by two threads at
        // once.
        std::thread sender([&] { EXPECT_TRUE(pair.client->SendText(text, error)) << error; });
        const auto [opcode, payload] = pair.ReadFrame();
        sender.join();
        EXPECT_EQ(opcode, 0x81) << size;
        EXPECT_EQ(payload, text) << size;
    }
    pair.client->Close();
    // 0x88 is a final close frame; its payload 03 E8 is status 1000, a normal closure, high byte
    // first.
    EXPECT_EQ(pair.ReadFrame(), std::make_pair(0x88, std::string("\x03\xe8", 2)));
    pair.client->Close();
    EXPECT_FALSE(pair.client->SendText("x", error));
    EXPECT_EQ(error, "the connection is closed");
}

TEST(WebSocketTest, ReaderFrames)
{
    Pair pair;
    std::string out, error;
    // A ping is answered with its payload and the wait goes on; stray pongs
    // and unknown opcodes are skipped; fragments come one by one.
    std::string stray;
    for (int i = 0; i < 8; ++i) stray += ServerFrame(0x8A, "p");
    // Everything goes out in one write, so the client may take in several frames at once. Bytes it
    // read beyond "first" must be kept for the next ReceiveMessage, or "second" would be lost.
    pair.Write(ServerFrame(0x89, "abc") + stray + ServerFrame(0x01, "first") + ServerFrame(0x80, "second"));
    ASSERT_TRUE(pair.client->ReceiveMessage(out, 5000, error)) << error;
    EXPECT_EQ(out, "first");
    EXPECT_EQ(pair.ReadFrame(), std::make_pair(0x8A, std::string("abc")));
    ASSERT_TRUE(pair.client->ReceiveMessage(out, 5000, error)) << error;
    EXPECT_EQ(out, "second");
    // A masked frame from the relay is unmasked.
    pair.Write(std::string("\x81\x83\x01\x02\x03\x04", 6) + std::string{char('a' ^ 1), char('b' ^ 2), char('c' ^ 3)});
    // In the header 0x83 is the mask bit plus a length of 3, so only the first three of the four
    // key bytes are used.
    ASSERT_TRUE(pair.client->ReceiveMessage(out, 5000, error)) << error;
    EXPECT_EQ(out, "abc");
    // 8 MiB is read; one byte more is refused unread and closes.
    const std::string big(krvdex::MAX_COURIER_FRAME, 'b');
    // A frame this large cannot be counted on to fit the socket buffer, so it is written while
    // this thread reads.
    std::thread writer([&] { pair.Write(ServerFrame(0x81, big)); });
    ASSERT_TRUE(pair.client->ReceiveMessage(out, 20000, error)) << error;
    writer.join();
    EXPECT_EQ(out.size(), big.size());
    // Only a header is sent: 0x7F announces an eight-byte length, here 0x800001, or 8388609. With
    // no payload behind it, the refusal has to come from the length alone. The explicit count of
    // 10 keeps the zero bytes in the string.
    pair.Write(std::string("\x81\x7f\x00\x00\x00\x00\x00\x80\x00\x01", 10));
    EXPECT_FALSE(pair.client->ReceiveMessage(out, 5000, error));
    EXPECT_EQ(error, "the relay announced an absurd frame");
    EXPECT_FALSE(pair.client->ReceiveMessage(out, 5000, error));
    EXPECT_EQ(error, "the connection is closed");
}

TEST(WebSocketTest, CloseSilenceAndDrop)
{
    {
        Pair pair;
        std::string out, error;
        pair.Write(ServerFrame(0x88, ""));
        EXPECT_FALSE(pair.client->ReceiveMessage(out, 5000, error));
        EXPECT_EQ(error, "the relay closed the connection");
    }
    {
        Pair pair;
        std::string out, error;
        EXPECT_FALSE(pair.client->ReceiveMessage(out, 50, error));
        EXPECT_EQ(error, "the relay went quiet");
        // With no time left at all the message differs from that of a wait that ran out.
        EXPECT_FALSE(pair.client->ReceiveMessage(out, 0, error));
        EXPECT_EQ(error, "timed out waiting for the maker");
        ::shutdown(pair.relay, SHUT_WR);
        // Neither time-out closed the connection: it still notices the relay's end of stream,
        // instead of answering "the connection is closed".
        EXPECT_FALSE(pair.client->ReceiveMessage(out, 5000, error));
        EXPECT_EQ(error, "the relay connection closed");
    }
    {
        // A relay gone while the client sends: an error, never SIGPIPE.
        Pair pair;
        ::close(pair.relay);
        pair.relay = -1;
        std::string error;
        bool sent = true;
        // The loop stops at the first failed send, so error holds that send's message.
        for (int i = 0; i < 4 && sent; ++i) sent = pair.client->SendText(std::string(1 << 16, 'z'), error);
        EXPECT_FALSE(sent);
        EXPECT_EQ(error, "the relay connection dropped while sending");
    }
}

TEST(WebSocketTest, UpgradeResponses)
{
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    EXPECT_EQ(krvdex::WebSocketAcceptToken(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") << "RFC 6455's example";
    const std::string ok = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n";
    struct Case {
        const char* name;
        std::string response;
        std::string error;
    };
    const Case cases[] = {
        {"accepted", ok + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", ""},
        {"any case, tab", "HTTP/1.0 101 x\r\nsEc-WebSocket-ACCEPT:\ts3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", ""},
        {"refused", "HTTP/1.1 200 OK\r\n\r\n", "the relay refused the WebSocket upgrade: HTTP/1.1 200 OK"},
        {"space before colon", ok + "Sec-WebSocket-Accept : s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         "the relay's upgrade response carried no accept token"},
        {"trailing space", ok + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo= \r\n\r\n",
         "the relay's accept token did not match; this is not a WebSocket endpoint"},
        {"no end", std::string(krvdex::MAX_UPGRADE_RESPONSE, 'h'), "the relay's upgrade response never ended"},
    };
    // An empty string means the response was accepted. The "no end" row is exactly as long as the
    // cap and has no blank line.
    for (const Case& c : cases) EXPECT_EQ(krvdex::CheckUpgradeResponse(c.response, key), c.error) << c.name;

    // Endless headers end at the cap.
    Pair endless;
    std::thread writer([&] { endless.Write(std::string(krvdex::MAX_UPGRADE_RESPONSE + 10, 'h')); });
    std::string error;
    // The deadline is far off, so the size cap is what ends this read, not the clock.
    EXPECT_FALSE(krvdex::FinishUpgrade(*endless.client, key, std::chrono::steady_clock::now() + std::chrono::seconds(20), error));
    writer.join();
    EXPECT_EQ(error, "the relay's upgrade response never ended");
}

TEST(WebSocketTest, OneDeadlineForTheWholeHandshake)
{
    // A relay sending a valid response a byte at a time, each byte well
    // inside the time-out: the open still ends at the one deadline.
    Pair pair;
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // These 88 bytes at 20 ms each take at least 1.7 seconds, well past the 300 ms deadline below.
    const std::string response = "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (const char c : response) {
            if (stop) break;
            pair.Write(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::string error;
    const bool done = krvdex::FinishUpgrade(*pair.client, key, std::chrono::steady_clock::now() + std::chrono::milliseconds(300), error);
    // Set before the join, so the relay thread quits at its next byte instead of sending the rest.
    stop = true;
    trickle.join();
    EXPECT_FALSE(done);
    EXPECT_EQ(error, "the relay went quiet");
}

TEST(WebSocketTest, RandomRelayBytes)
{
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    FastRandomContext rng(uint256::ONE);
    const std::string sample = ServerFrame(0x89, "ab") + ServerFrame(0x81, std::string(300, 'q')) + ServerFrame(0x88, "");
    for (int i = 0; i < 300; ++i) {
        Pair pair;
        std::string bytes = sample;
        // The bound is drawn anew at each check: the first pass always happens and a fifth never
        // does, so one to four bytes are overwritten.
        for (int e = 0; e < 1 + int(rng.randrange(4)); ++e) bytes[rng.randrange(bytes.size())] = char(rng.randbits(8));
        // The cut may leave anything from no bytes to the whole sample; the + 1 makes the full
        // length possible.
        bytes.resize(rng.randrange(bytes.size() + 1));
        pair.Write(bytes);
        ::shutdown(pair.relay, SHUT_WR);
        std::string out, error;
        // The relay's sending side is already shut, so a reader wanting more bytes meets the end
        // of the stream rather than waiting out its 2000 ms.
        for (int k = 0; k < 5 && pair.client->ReceiveMessage(out, 2000, error); ++k) {
        }
        EXPECT_FALSE(error.empty());
    }
}

} // namespace

namespace {

/** One-connection WebSocket relay on 127.0.0.1: answers the upgrade with
 *  the given status line (101 with the right token), then echoes one text. */
class LoopbackCourier
{
public:
    explicit LoopbackCourier(std::string status) : m_status(std::move(status))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one, which
        // getsockname then reads back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        socklen_t len = sizeof(addr);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_listen, 1);
        // Started last, once the socket listens and the port is known, so a client can connect as
        // soon as the constructor returns.
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackCourier()
    {
        // Serve returns only after a client has connected and closed its end, so a test must do
        // both or this join hangs.
        m_thread.join();
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }
    // Read without a lock: Serve stops changing m_request before it replies, so call this only
    // after ConnectWebSocket has returned.
    std::string Request() const { return m_request; }

private:
    void Serve()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) return;
        char c;
        // The size check comes first because size() - 4 would wrap around on a shorter request.
        while (m_request.size() < 4 || m_request.compare(m_request.size() - 4, 4, "\r\n\r\n") != 0) {
            if (::read(fd, &c, 1) != 1) break;
            m_request.push_back(c);
        }
        const std::string marker = "Sec-WebSocket-Key: ";
        const size_t at = m_request.find(marker);
        // A key is 24 characters, the base64 form of 16 bytes.
        const std::string key = at == std::string::npos ? "" : m_request.substr(at + marker.size(), 24);
        // The token is right even under a refusing status, so a refusal can only come from the
        // status line.
        const std::string reply = m_status + "\r\nSec-WebSocket-Accept: " + krvdex::WebSocketAcceptToken(key) + "\r\n\r\n";
        (void)!::write(fd, reply.data(), reply.size());
        // Whatever the client sends next (a close frame at least) is drained.
        char buf[256];
        while (::read(fd, buf, sizeof(buf)) > 0) {
        }
        ::close(fd);
    }

    std::string m_status;
    int m_listen{-1};
    uint16_t m_port{0};
    std::string m_request;
    std::thread m_thread;
};

TEST(WebSocketTest, ConnectsAndUpgrades)
{
    {
        LoopbackCourier courier("HTTP/1.1 101 Switching Protocols");
        std::string error;
        auto connection = krvdex::ConnectWebSocket("127.0.0.1", courier.Port(), "/api/v1/ws", 5000, error);
        ASSERT_TRUE(connection) << error;
        // Closing the client ends the courier's drain loop, which lets its destructor join.
        connection.reset();
        // rfind from position 0 is a prefix test; the key that follows differs per connection and
        // is not compared.
        EXPECT_EQ(courier.Request().rfind("GET /api/v1/ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(courier.Port()) +
                                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ",
                                          0),
                  0u);
    }
    {
        LoopbackCourier courier("HTTP/1.1 404 Not Found");
        std::string error;
        EXPECT_FALSE(krvdex::ConnectWebSocket("127.0.0.1", courier.Port(), "/v1/ws", 5000, error));
        EXPECT_EQ(error, "the relay refused the WebSocket upgrade: HTTP/1.1 404 Not Found");
    }
    std::string error;
    // Relies on nothing listening on port 1 of the test machine.
    EXPECT_FALSE(krvdex::ConnectWebSocket("127.0.0.1", 1, "/v1/ws", 2000, error));
    EXPECT_EQ(error, "could not connect to 127.0.0.1:1");
}

} // namespace
