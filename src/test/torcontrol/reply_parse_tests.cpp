// Reply lines and their assembly: the splitting and key-value parsing of
// reply lines, quoting of command arguments, and the cutting of the input
// stream into replies dispatched to the handlers queued with their
// commands, also when the bytes arrive in arbitrary pieces.
#include <test/torcontrol/torcontrol_fixture.h>

#include <event2/buffer.h>

#include <map>
#include <string>
#include <vector>

using torcontrol_test::TorFixture;

namespace {

using Pairs = std::map<std::string, std::string>;

TEST(TorReplyParse, SplitControlReplyLine)
{
    // The first space separates type and arguments and belongs to neither. A second space stays in
    // the arguments, a leading one gives an empty type, and a line without a space is all type.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"AUTH METHODS=NULL", "AUTH", "METHODS=NULL"},
        {"OK", "OK", ""},
        {"A  B", "A", " B"},
        {"", "", ""},
        {" X", "", "X"},
    };
    for (const auto& [line, type, args] : cases) {
        EXPECT_EQ(SplitControlReplyLine(line), std::make_pair(type, args)) << line;
    }
}

TEST(TorReplyParse, ParseReplyKeyValues)
{
    // One space separates pairs. A word without an equals sign ends the parsing and keeps the
    // earlier pairs if a space follows it, but empties the result if the text ends there: "A=1 B
    // C" gives A, "A=1 B" nothing. An open quote also discards everything. Of a repeated key the
    // last value stays.
    const std::vector<std::pair<std::string, Pairs>> cases{
        {"METHODS=COOKIE,SAFECOOKIE COOKIEFILE=\"/a b/c\"", {{"COOKIEFILE", "/a b/c"}, {"METHODS", "COOKIE,SAFECOOKIE"}}},
        {"A=1 B", {}},
        {"A=1 B C", {{"A", "1"}}},
        {" A=1", {}},
        {"A=1  B=2", {{"A", "1"}}},
        {"A=b=c", {{"A", "b=c"}}},
        {"A=", {{"A", ""}}},
        {"A=1 A=2", {{"A", "2"}}},
        {"=x", {{"", "x"}}},
        {"A=\"x\\\"y\"", {{"A", "x\"y"}}},
        {"A=\"\\101\\60\"", {{"A", "A0"}}},
        {"A=\"\\477\"", {{"A", "'7"}}},
        {"A=\"\\0\"", {{"A", std::string(1, '\0')}}},
        {"A=\"\\q\"", {{"A", "q"}}},
        {"A=\"\\\\\"", {{"A", "\\"}}},
        {"A=\"\\n\\t\\r\"", {{"A", "\n\t\r"}}},
        {"A=\"abc", {}},
        {"B=1 A=\"abc", {}},
        {"A=\"a\\\\\" B=2", {{"A", "a\\"}, {"B", "2"}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        // Octal escapes must fit a byte: \101 is 65, the letter A, while \477 would be 319, so
        // only \47 is read, giving an apostrophe, and the 7 follows as text. An unknown escape
        // such as \q stands for the character itself.
        EXPECT_EQ(ParseReplyKeyValues(text), expected) << text;
    }
}

TEST(TorReplyParse, QuotingAndTokens)
{
    EXPECT_EQ(QuoteControlString("pa\"ss\\word"), "\"pa\\\"ss\\\\word\"");
    EXPECT_EQ(QuoteControlString(""), "\"\"");
    // What the protocol reads back from a quoted string is the text itself.
    const std::string tricky = "a\\\"b\\\\\"c";
    // The text has a quote and backslashes next to each other, where escaping in the wrong order
    // or missing one would show in the round trip.
    EXPECT_EQ(ParseReplyKeyValues("K=" + QuoteControlString(tricky)), (Pairs{{"K", tricky}}));

    for (const std::string good : {"NEW:ED25519-V3", "ED25519-V3:abc+/=", "x"}) EXPECT_TRUE(IsSingleControlToken(good)) << good;
    // Empty text, spaces, control bytes, DEL and bytes above 127 are refused. The explicit length
    // of 3 keeps the NUL and the y after it in the string, which would otherwise end after the k.
    for (const std::string& bad : std::vector<std::string>{"", "a b", "key\r\n", "key\n", std::string("k\0y", 3), "k\x7f", "k\xc3\xa9"}) {
        EXPECT_FALSE(IsSingleControlToken(bad)) << bad;
    }
}

TEST(TorReplyParse, RandomTextNeverBreaksTheParsers)
{
    // Holds quoted values, an octal escape, escaped quotes and backslashes, and free arguments at
    // the end, so that damage to it lands near each of these rules.
    const std::string sample = "METHODS=COOKIE,SAFECOOKIE COOKIEFILE=\"/a\\\\ b\\101/c\\n\" VERSION=\"x\\\"y\" free args";
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        const std::string text(bytes.begin(), bytes.end());
        for (const auto& [key, value] : ParseReplyKeyValues(text)) {
            // Every key is a plain run of the text.
            EXPECT_EQ(key.find_first_of("= "), std::string::npos);
            EXPECT_NE(text.find(key), std::string::npos);
            (void)value;
        }
        const auto [type, args] = SplitControlReplyLine(text);
        // The split drops at most the one separating space and never adds anything.
        EXPECT_LE(type.size() + args.size(), text.size());
    });
}

/** A connection to a control port that only listens, so commands can be
 *  queued; replies are then fed to ReadReplies from the test's buffer. */
class TorReplyAssembly : public TorFixture
{
protected:
    // Reads and discards one byte at a time, so the commands of the test are taken in but never
    // answered. The loop ends when the client closes the connection or the stop flag is set.
    testnet::LoopbackTcpServer m_sink{[this](int fd) {
        std::string ignored;
        while (!m_sink_stop && testnet::ReadExact(fd, 1, ignored)) {
        }
    }};
    // Atomic, because the sink's handler reads it while the test sets it.
    std::atomic<bool> m_sink_stop{false};
    std::unique_ptr<TorControlConnection> m_conn;
    std::vector<TorControlReply> m_replies;
    std::vector<TorControlReply> m_async;
    // Created in SetUp and freed in TearDown. The connection's real input stays empty, so the
    // replies come from this buffer alone.
    evbuffer* m_input{nullptr};

    void SetUp() override
    {
        TorFixture::SetUp();
        m_input = evbuffer_new();
        m_conn = std::make_unique<TorControlConnection>(m_base);
        bool connected = false;
        ASSERT_TRUE(m_conn->Connect(
            AddressOf(m_sink), [&](TorControlConnection&) { connected = true; }, [](TorControlConnection&) {}));
        // SendCommand refuses commands until the connection stands, so the tests may start only
        // after this wait.
        ASSERT_TRUE(Pump([&] { return connected; }, "the connection to the sink"));
        m_conn->m_async_handler.connect([this](TorControlConnection&, const TorControlReply& r) { m_async.push_back(r); });
    }
    void TearDown() override
    {
        // The connection goes first: closing it ends the sink's pending read, so that Stop does
        // not wait for a handler still reading. It also has to go before the base fixture is torn
        // down, since it was built on that event base.
        m_conn.reset();
        evbuffer_free(m_input);
        m_sink_stop = true;
        m_sink.Stop();
        TorFixture::TearDown();
    }
    // Queues n handlers, each of which takes one synchronous reply and appends it to m_replies.
    // Replies beyond n find no handler.
    void Expect(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(m_conn->SendCommand("CMD", [this](TorControlConnection&, const TorControlReply& r) { m_replies.push_back(r); }));
        }
    }
    // Bytes of an unfinished line stay in the buffer for the next call. The result is false once
    // the line limit is exceeded.
    bool Feed(const std::string& bytes)
    {
        evbuffer_add(m_input, bytes.data(), bytes.size());
        return m_conn->ReadReplies(m_input);
    }
};

TEST_F(TorReplyAssembly, LinesBecomeReplies)
{
    // One more than the five synchronous replies below, so a reply too many would be recorded
    // instead of passing as unexpected.
    Expect(6);
    ASSERT_TRUE(Feed("250 OK\r\n"));
    ASSERT_EQ(m_replies.size(), 1U);
    EXPECT_EQ(m_replies[0].m_code, 250);
    EXPECT_EQ(m_replies[0].m_lines, std::vector<std::string>{"OK"});

    // Intermediate lines, a bare LF, short lines dropped, "250 " ends with an empty line.
    ASSERT_TRUE(Feed("250-A=1\n25\r\n\r\n250+data\r\nraw-line\r\n250 \r\n"));
    ASSERT_EQ(m_replies.size(), 2U);
    // The lines "25" and the empty one are too short for a status and a separator and are dropped.
    // "raw-line" counts as status "raw" with text "line", and the space after the last 250 ends
    // the reply.
    EXPECT_EQ(m_replies[1].m_lines, (std::vector<std::string>{"A=1", "data", "line", ""}));

    // Asynchronous lines go to the signal; the queue keeps its handler.
    ASSERT_TRUE(Feed("650 STATUS_GENERAL X\r\n"));
    EXPECT_EQ(m_replies.size(), 2U);
    ASSERT_EQ(m_async.size(), 1U);
    EXPECT_EQ(m_async[0].m_code, 650);

    // Unparsable statuses read as far as they are digits.
    ASSERT_TRUE(Feed("abc x\r\n6x1 y\r\n"));
    // Both lines have a space after the status, so each is a complete reply and uses up a handler.
    ASSERT_EQ(m_replies.size(), 4U);
    EXPECT_EQ(m_replies[2].m_code, 0);
    EXPECT_EQ(m_replies[3].m_code, 6);

    // A partial line waits for its end.
    ASSERT_TRUE(Feed("552 Unrec"));
    // Without a line end no handler may run, though the status can already be read.
    EXPECT_EQ(m_replies.size(), 4U);
    ASSERT_TRUE(Feed("ognized\r\n"));
    ASSERT_EQ(m_replies.size(), 5U);
    EXPECT_EQ(m_replies[4].m_lines, std::vector<std::string>{"Unrecognized"});
}

TEST_F(TorReplyAssembly, UnexpectedReplyAndLineLimit)
{
    // No command was queued. The reply is logged and dropped, and reading goes on, as the true
    // result shows.
    ASSERT_TRUE(Feed("250 nobody asked\r\n"));
    EXPECT_TRUE(m_log->Logged("tor: Received unexpected sync reply 250"));

    // 100,000 bytes without a line end are kept; one more is too many.
    ASSERT_TRUE(Feed(std::string(TorControlConnection::MAX_LINE_LENGTH, 'x')));
    // The limit applies to all that is waiting in the buffer, not to one piece: this single byte
    // brings it to 100,001.
    EXPECT_FALSE(Feed("x"));
}

TEST_F(TorReplyAssembly, ArbitrarySplitsGiveTheSameReplies)
{
    const std::string stream = "250-PROTOCOLINFO 1\r\n250-AUTH METHODS=NULL\n650 ASYNC\r\n250 OK\r\n"
                               "xy\r\n515 Bad\r\n250-ServiceID=abc\r\n250-PrivateKey=k\r\n250 OK\r\n"
                               "250+data\r\n.\r\n250 OK\r\n";
    const size_t expected = 4;
    Expect(int(expected));
    ASSERT_TRUE(Feed(stream));
    ASSERT_EQ(m_replies.size(), expected);
    // The result of feeding the stream in one piece is the reference for each random split. It is
    // copied because m_replies is cleared and refilled below.
    const std::vector<TorControlReply> whole = m_replies;

    robustness::Rng rng(0x746f72);
    for (int round = 0; round < 300; ++round) {
        m_replies.clear();
        m_async.clear();
        // Each reply uses up its handler, so every round needs four new ones.
        Expect(int(expected));
        size_t pos = 0;
        while (pos < stream.size()) {
            // Pieces have 1 to 17 bytes and never reach past the end, so cuts also fall inside a
            // status or between CR and LF.
            const size_t n = 1 + size_t(rng.Below(std::min<size_t>(17, stream.size() - pos)));
            ASSERT_TRUE(Feed(stream.substr(pos, n)));
            pos += n;
        }
        ASSERT_EQ(m_replies.size(), expected) << "round " << round;
        for (size_t i = 0; i < expected; ++i) {
            EXPECT_EQ(m_replies[i].m_code, whole[i].m_code);
            EXPECT_EQ(m_replies[i].m_lines, whole[i].m_lines);
        }
        EXPECT_EQ(m_async.size(), 1U);
    }
}

TEST_F(TorReplyAssembly, RandomBytesNeverBreakAssembly)
{
    robustness::Rng rng(0x627974);
    for (int round = 0; round < 200; ++round) {
        // Three handlers are added per round however many replies the bytes make, so the queue may
        // hold some or run dry.
        Expect(3);
        std::string bytes(size_t(rng.Below(600)), '\0');
        for (char& c : bytes) {
            // Mostly text with line ends, status-like prefixes and NULs.
            const uint64_t r = rng.Below(10);
            // Four draws in ten give a line end character, a space or a NUL; the others lie
            // between '0' and 'z', which includes digits that can form a status.
            c = r == 0 ? '\n' : r == 1 ? '\r' : r == 2 ? ' ' : r == 3 ? '\0' : char('0' + rng.Below(75));
        }
        size_t pos = 0;
        while (pos < bytes.size()) {
            const size_t n = 1 + size_t(rng.Below(bytes.size() - pos));
            // About one byte in ten is a line feed, so no line comes near the length limit and
            // Feed has to stay true.
            ASSERT_TRUE(Feed(bytes.substr(pos, n)));
            pos += n;
        }
    }
}

TEST(TorConnection, SendCommandWithoutConnection)
{
    event_base* base = event_base_new();
    {
        // The inner block destroys the connection before the event base it was given is freed.
        TorControlConnection conn(base);
        bool called = false;
        EXPECT_FALSE(conn.SendCommand("PROTOCOLINFO 1", [&](TorControlConnection&, const TorControlReply&) { called = true; }));
        evbuffer* input = evbuffer_new();
        evbuffer_add(input, "250 OK\r\n", 8);
        EXPECT_TRUE(conn.ReadReplies(input));
        // The reply fed in by hand would have run the handler had the refused command still queued
        // it.
        EXPECT_FALSE(called);
        evbuffer_free(input);
    }
    event_base_free(base);
}

} // namespace
