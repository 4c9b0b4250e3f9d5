// The I2P SAM client against the loopback SAM 3.1 bridge.
#include <i2p.h>
#include <netconnect.h>
#include <test/net/net_test_util.h>
#include <test/util/file_size_limit.h>
#include <test/util/net/loopback_tcp_server.h>
#include <test/util/net/sam_double.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using testnet::SamDouble;

namespace {
CService I2PPeer(const std::string& b32, uint16_t port = 0)
{
    CNetAddr a;
    EXPECT_TRUE(a.SetOverlayName(b32)) << b32;
    return CService(a, port);
}

/** A bridge with one known peer and a session over a key file of a fresh directory. */
struct SamSetup {
    const LogCapture capture{BCLog::I2P};
    const TempDir dir;
    SamDouble bridge;
    const std::string peer;
    InterruptFlag interrupt;
    i2p::SamSession session;
    explicit SamSetup(uint8_t peer_seed) : peer(bridge.AddPeer(peer_seed)), session(dir / "key", bridge.Service(), interrupt) {}
};

uint32_t FileMode(const fs::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(I2PTest, RepliesAndAlphabet)
{
    const i2p::SamReply r = i2p::ParseSamReply("X", "STREAM STATUS RESULT=OK  KEY=a=b RESULT=SECOND WORD");
    EXPECT_EQ(r.Value("RESULT"), "OK");
    EXPECT_EQ(r.Value("KEY"), "a=b");
    EXPECT_TRUE(r.keys.count(""));
    EXPECT_TRUE(r.keys.count("WORD"));
    try {
        (void)r.Value("WORD");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Missing WORD= in the reply to \"X\": \"STREAM STATUS RESULT=OK  KEY=a=b RESULT=SECOND WORD\"");
    }
    EXPECT_EQ(i2p::ParseSamReply("SESSION CREATE STYLE=STREAM ID=1 DESTINATION=secret", "x").request, "SESSION CREATE ...");
    const std::string text = "ab-~+/==";
    EXPECT_EQ(i2p::SwapI2PBase64Alphabet(text), "ab+/-~==");
    EXPECT_EQ(i2p::SwapI2PBase64Alphabet(i2p::SwapI2PBase64Alphabet(text)), text);
    EXPECT_THROW(i2p::I2PBase64Decode("not base64!"), std::runtime_error);
}

TEST(I2PTest, SessionConnectAndStableAddress)
{
    const LogCapture capture(BCLog::I2P);
    const TempDir dir;
    SamDouble bridge;
    const std::string peer = bridge.AddPeer(200);
    InterruptFlag interrupt;
    std::string first_address;
    {
        i2p::SamSession session(dir / "i2p_private_key", bridge.Service(), interrupt);
        i2p::I2PConnection conn;
        bool proxy_failed = true;
        ASSERT_TRUE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed)) << capture.Text();
        first_address = conn.me.FormatAddr();
        EXPECT_EQ(first_address.size(), 52u + 8u);
        EXPECT_EQ(first_address.substr(52), ".b32.i2p");
        EXPECT_EQ(conn.me.GetPort(), 0);
        EXPECT_EQ(conn.peer.FormatAddr(), peer);
        // Bytes flow once the stream is up.
        conn.sock->SendAll("hello\n", std::chrono::seconds(30), interrupt);
        EXPECT_EQ(conn.sock->RecvUntil('\n', std::chrono::seconds(30), interrupt, 100), "hello");
        EXPECT_TRUE(bridge.WaitCommand("DEST GENERATE SIGNATURE_TYPE=7"));
        EXPECT_EQ(FileMode(dir / "i2p_private_key"), 0600u);
        EXPECT_TRUE(capture.Logged("I2P: SAM session created: session id=" + bridge.SessionId() + ", my address=" + first_address + ":0"));
        EXPECT_EQ(testnet::B32OfKey(bridge.SessionKey()), first_address);
    }
    // A second session over the same key file: same address, no new key.
    SamDouble bridge2;
    const std::string peer2 = bridge2.AddPeer(201);
    i2p::SamSession session(dir / "i2p_private_key", bridge2.Service(), interrupt);
    i2p::I2PConnection conn;
    bool proxy_failed;
    ASSERT_TRUE(session.ConnectTo(I2PPeer(peer2), conn, proxy_failed));
    EXPECT_EQ(conn.me.FormatAddr(), first_address);
    for (const auto& c : bridge2.Commands()) EXPECT_EQ(c.rfind("DEST GENERATE", 0), std::string::npos);
    for (const auto& c : bridge.Commands()) EXPECT_EQ(c.find("DESTINATION=") != std::string::npos && capture.Logged(c), false);
}

TEST(I2PTest, ConnectRefusalsAndSessionRecovery)
{
    SamSetup t(9);
    auto& [capture, dir, bridge, peer, interrupt, session] = t;
    i2p::I2PConnection conn;
    bool proxy_failed = true;

    EXPECT_FALSE(session.ConnectTo(I2PPeer(peer, 8333), conn, proxy_failed));
    EXPECT_FALSE(proxy_failed);
    EXPECT_EQ(bridge.Accepted(), 0);

    bridge.ScriptConnectResults({"CANT_REACH_PEER"});
    EXPECT_FALSE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed));
    EXPECT_FALSE(proxy_failed);
    EXPECT_TRUE(capture.Logged("I2P: Error connecting to " + peer + ":0: \"STREAM STATUS RESULT=CANT_REACH_PEER")) << capture.Text();
    const std::string first_id = bridge.SessionId();
    EXPECT_EQ(bridge.SessionsCreated(), 1);

    bridge.ScriptConnectResults({"INVALID_ID"});
    EXPECT_FALSE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed));
    EXPECT_TRUE(proxy_failed);
    EXPECT_TRUE(capture.Logged("I2P: Destroying session " + first_id));
    EXPECT_TRUE(capture.Logged("Invalid session id"));
    // The next connect makes a new session with a new id and the same address.
    ASSERT_TRUE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed));
    EXPECT_EQ(bridge.SessionsCreated(), 2);
    EXPECT_NE(bridge.SessionId(), first_id);

    // A dropped control connection is noticed after the next failure.
    bridge.DropControl();
    bridge.ScriptConnectResults({"TIMEOUT"});
    ASSERT_TRUE(WaitFor([&] {
        i2p::I2PConnection c;
        bool pf;
        session.ConnectTo(I2PPeer(peer), c, pf);
        return capture.Logged("Control socket error");
    }));
}

TEST(I2PTest, UnreachableBridgeAndBadReplies)
{
    const LogCapture capture(BCLog::I2P);
    const TempDir dir;
    InterruptFlag interrupt;
    {
        const testnet::RefusingPort refusing;
        i2p::SamSession session(dir / "key", refusing.Service(), interrupt);
        i2p::I2PConnection conn;
        bool proxy_failed = false;
        EXPECT_FALSE(session.ConnectTo(I2PPeer(testnet::B32OfKey(testnet::SyntheticPrivateKey(3))), conn, proxy_failed));
        EXPECT_TRUE(proxy_failed);
        EXPECT_TRUE(capture.Logged("Cannot connect to " + refusing.Service().ToString()));
        EXPECT_TRUE(capture.Logged("I2P: Control socket error: not connected"));
    }
    SamDouble bridge;
    const std::string peer = bridge.AddPeer(4);
    const std::string long_line(65537, 'A');
    const struct {
        const char* command;
        std::string reply;
        const char* logged;
    } cases[] = {
        {"HELLO", "HELLO REPLY VERSION=3.1\n", "Missing RESULT= in the reply to \"HELLO VERSION MIN=3.1 MAX=3.1\""},
        {"HELLO", "HELLO REPLY RESULT VERSION=3.1\n", "Missing RESULT= in the reply to"},
        {"HELLO", "HELLO REPLY RESULT=NOVERSION\n", "Unexpected reply to \"HELLO VERSION MIN=3.1 MAX=3.1\": \"HELLO REPLY RESULT=NOVERSION\""},
        {"HELLO", long_line, "Received too many bytes without a terminator (65536)"},
        {"DEST GENERATE", "DEST REPLY PUB=x PRIV=!!!\n", "Cannot decode Base64: \"!!!\""},
        {"DEST GENERATE", "DEST REPLY PUB=x\n", "Missing PRIV= in the reply to \"DEST GENERATE SIGNATURE_TYPE=7\""},
        {"DEST GENERATE", "DEST REPLY PRIV=" + testnet::I2PBase64(std::string(100, 'k')) + "\n", "The private key is too short (100 < 387)"},
        {"SESSION CREATE", "SESSION STATUS RESULT=DUPLICATED_ID\n", "Unexpected reply to \"SESSION CREATE ...\": \"SESSION STATUS RESULT=DUPLICATED_ID\""},
        {"NAMING LOOKUP", "NAMING REPLY RESULT=OK\n", "Missing VALUE= in the reply to \"NAMING LOOKUP"},
        {"STREAM CONNECT", "STREAM STATUS\n", "Missing RESULT= in the reply to \"STREAM CONNECT"},
    };
    for (const auto& c : cases) {
        const LogCapture one(BCLog::I2P);
        const std::string prefix = c.command;
        const std::string reply = c.reply;
        bridge.SetOverride([prefix, reply](const std::string& line) -> std::optional<std::string> {
            if (line.rfind(prefix, 0) == 0) return reply;
            return std::nullopt;
        });
        std::error_code ec;
        fs::remove(dir / "fresh", ec);
        i2p::SamSession session(dir / "fresh", bridge.Service(), interrupt);
        i2p::I2PConnection conn;
        bool proxy_failed = false;
        EXPECT_FALSE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed)) << c.command;
        EXPECT_TRUE(proxy_failed) << c.command;
        EXPECT_TRUE(one.Logged(c.logged)) << c.command << ": " << one.Text().substr(0, 2000);
        EXPECT_FALSE(one.Logged("SESSION CREATE STYLE")) << c.command; // the key never shows
    }
    bridge.SetOverride(nullptr);
}

TEST(I2PTest, ShortKeyFileIsNotOverRead)
{
    SamSetup t(5);
    auto& [capture, dir, bridge, peer, interrupt, session] = t;
    // A key announcing a longer certificate than it holds, which the bridge accepts.
    std::string key = testnet::SyntheticPrivateKey(6, 7).substr(0, 390);
    key[385] = 0x01;
    ASSERT_TRUE(WriteWholeFile(dir / "key", key)); // read at the session's creation, not before
    i2p::I2PConnection conn;
    bool proxy_failed;
    EXPECT_FALSE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed));
    EXPECT_TRUE(capture.Logged("Certificate length (263) designates that the private key should be 650 bytes, but it is only 390 bytes"))
        << capture.Text();
    // The existing key file is kept as it was.
    EXPECT_EQ(ReadWholeFile(dir / "key").second, key);
}

TEST(I2PTest, AFailedKeySaveLeavesNoFile)
{
    const LogCapture capture(BCLog::I2P);
    const TempDir dir;
    SamDouble bridge;
    const std::string peer = bridge.AddPeer(7);
    const fs::path key_file = dir / "i2p_private_key";
    // In a child whose files may not exceed 100 bytes the key cannot be saved.
    const bool child_ok = testutil::RunWithFileSizeLimit(100, [&] {
        InterruptFlag interrupt;
        i2p::SamSession session(key_file, bridge.Service(), interrupt);
        i2p::I2PConnection conn;
        bool proxy_failed;
        return !session.ConnectTo(I2PPeer(peer), conn, proxy_failed) && !fs::exists(key_file);
    });
    EXPECT_TRUE(child_ok);
    EXPECT_FALSE(fs::exists(key_file));
    for (const auto& entry : fs::directory_iterator(key_file.parent_path())) ADD_FAILURE() << entry.path();
    // The next session saves a new key, owner-only.
    InterruptFlag interrupt;
    i2p::SamSession session(key_file, bridge.Service(), interrupt);
    i2p::I2PConnection conn;
    bool proxy_failed;
    ASSERT_TRUE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed));
    EXPECT_TRUE(fs::exists(key_file));
    EXPECT_EQ(FileMode(key_file), 0600u);
}

TEST(I2PTest, ListenAndAccept)
{
    const LogCapture capture(BCLog::I2P);
    const TempDir dir;
    SamDouble bridge;
    InterruptFlag interrupt;
    i2p::SamSession session(dir / "key", bridge.Service(), interrupt);
    i2p::I2PConnection conn;
    ASSERT_TRUE(session.ListenIncoming(conn)) << capture.Text();
    EXPECT_EQ(conn.me.FormatAddr().substr(52), ".b32.i2p");
    const std::string incoming_key = testnet::SyntheticPrivateKey(77);
    const std::string dest = incoming_key.substr(0, 387 + 7);
    ASSERT_TRUE(bridge.DeliverIncoming(testnet::I2PBase64(dest) + "\nafter\n"));
    ASSERT_TRUE(session.AcceptIncoming(conn));
    EXPECT_EQ(conn.peer.FormatAddr(), testnet::B32OfKey(incoming_key));
    // Nothing past the destination line was consumed.
    EXPECT_EQ(conn.sock->RecvUntil('\n', std::chrono::seconds(30), interrupt, 100), "after");

    // With no incoming peer the accept waits until the interrupt.
    i2p::I2PConnection idle;
    ASSERT_TRUE(session.ListenIncoming(idle));
    const LogCapture quiet(BCLog::I2P);
    std::thread raiser([&] {
        EXPECT_TRUE(bridge.WaitCommand("STREAM ACCEPT", 2));
        interrupt.Interrupt();
    });
    EXPECT_FALSE(session.AcceptIncoming(idle));
    raiser.join();
    EXPECT_FALSE(quiet.Logged("Error accepting"));
    idle.sock.reset();

    // A bad destination line is an error of the accept.
    interrupt.Reset();
    i2p::I2PConnection bad;
    ASSERT_TRUE(session.ListenIncoming(bad));
    ASSERT_TRUE(bridge.DeliverIncoming("@@@\n"));
    EXPECT_FALSE(session.AcceptIncoming(bad));
    EXPECT_TRUE(capture.Logged("I2P: Error accepting: Cannot decode Base64: \"@@@\""));
}

TEST(I2PTest, ResetBridgeDoesNotKillTheProcess)
{
    SamSetup t(8);
    auto& [capture, dir, bridge, peer, interrupt, session] = t;
    i2p::I2PConnection conn;
    bool proxy_failed;
    ASSERT_TRUE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed));
    // The bridge goes away: every stream closes, the control connection too.
    // Sending on them afterwards must be an error, not a SIGPIPE.
    bridge.Stop();
    std::string reason;
    ASSERT_TRUE(WaitFor([&] { return !conn.sock->IsConnected(reason); }));
    std::string error;
    ASSERT_TRUE(WaitFor([&] {
        try {
            conn.sock->SendAll(std::string(1 << 16, 'x'), std::chrono::seconds(5), interrupt);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        return !error.empty();
    }));
    EXPECT_EQ(error.substr(0, 8), "send(): ") << error;
    EXPECT_FALSE(session.ConnectTo(I2PPeer(peer), conn, proxy_failed));
}

TEST(I2PTest, RandomRepliesFailCleanly)
{
    const LogCapture capture(BCLog::I2P);
    const TempDir dir;
    SamDouble bridge;
    const std::string peer = bridge.AddPeer(10);
    robustness::Rng rng(0x12b);
    const std::string words[] = {"RESULT=OK", "RESULT=", "RESULT", "VALUE=", "PRIV=", "=", " ", "  ", "DESTINATION=", "VALUE=~-~-", "OK", "\r"};
    const std::string commands[] = {"HELLO", "DEST GENERATE", "SESSION CREATE", "NAMING LOOKUP", "STREAM CONNECT"};
    for (int i = 0; i < 150; ++i) {
        std::string reply;
        const int n = int(rng.Below(6));
        for (int k = 0; k < n; ++k) reply += words[rng.Below(std::size(words))];
        if (rng.Below(3) == 0) {
            for (int k = 0; k < 20; ++k) reply.push_back(char(rng.Next()));
        }
        if (rng.Below(5)) reply += "\n";
        const std::string target = commands[rng.Below(std::size(commands))];
        bridge.SetOverride([target, reply](const std::string& line) -> std::optional<std::string> {
            if (line.rfind(target, 0) == 0) return reply;
            return std::nullopt;
        });
        std::error_code ec;
        fs::remove(dir / "key", ec);
        InterruptFlag interrupt;
        i2p::SamSession session(dir / "key", bridge.Service(), interrupt);
        i2p::I2PConnection conn;
        bool proxy_failed;
        // A reply without a line end would be waited for: the interrupt ends it.
        std::thread stopper;
        if (reply.empty() || reply.back() != '\n') {
            stopper = std::thread([&] {
                bridge.WaitCommand(target, 1);
                interrupt.Interrupt();
            });
        }
        (void)session.ConnectTo(I2PPeer(peer), conn, proxy_failed);
        if (stopper.joinable()) stopper.join();
    }
}
