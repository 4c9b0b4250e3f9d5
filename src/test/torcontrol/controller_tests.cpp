// The controller's conversation against the control-port double: the three
// authentication methods, the onion service and its cached key, the
// failures that end an exchange, reconnection and its delays.
#include <test/torcontrol/torcontrol_fixture.h>

#include <util/readwritefile.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <set>

using testnet::TorControlDouble;
using torcontrol_test::MarkerProxy;
using torcontrol_test::TorFixture;

namespace {

// The marker returned on failure makes a comparison with a key fail with a readable message.
std::string ReadKeyFile(const fs::path& path)
{
    const auto [ok, text] = ReadWholeFile(path);
    return ok ? text : "<missing>";
}

// Binary mode keeps line ends and other control bytes exactly as given, and truncation removes
// what an earlier case left behind. The stream closes on return, so a controller started
// afterwards finds the whole content.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Looks through the commands of all connections so far, not just the latest. The rfind call with
// position 0 compares at the start of the line only, which makes it a prefix test.
bool HasCommand(const TorControlDouble& tor, const std::string& prefix)
{
    for (const auto& [conn, line] : tor.Commands()) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

class TorConversation : public TorFixture
{
protected:
    // One double serves the whole test while controllers come and go. Its connection numbers start
    // at 1 and keep counting, so the second controller of a test that needs no reconnection is
    // connection 2.
    TorControlDouble m_tor;

    size_t Count(const std::string& text) const
    {
        const std::string log = m_log->Text();
        size_t n = 0;
        for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
        return n;
    }
    // The key argument is either a request for a new key or the cached key itself; the rest of the
    // line is the same in both cases.
    std::string ExpectedAddOnion(const std::string& key) const
    {
        return "ADD_ONION " + key + " Port=" + std::to_string(Params().GetDefaultPort()) + "," + LocalOnionTarget().FormatAddrPort();
    }
};

TEST_F(TorConversation, NullAuthenticationPublishesAndCachesTheKey)
{
    StartController(AddressOf(m_tor));
    ASSERT_TRUE(PumpUntilPublished());

    const std::string key = m_tor.IssuedKey();
    // The whole conversation is compared, so an extra or reordered command fails too. NULL
    // authentication sends a bare AUTHENTICATE, and without a key file a new key is asked for.
    EXPECT_EQ(m_tor.CommandsOf(1), (std::vector<std::string>{"PROTOCOLINFO 1", "AUTHENTICATE", ExpectedAddOnion("NEW:ED25519-V3")}));
    const CService service = m_controller->Service();
    // The double derives the address from the key it handed out, which ties the published service
    // to that key.
    EXPECT_EQ(service.ToString(), TorControlDouble::ServiceIdOfKey(key) + ".onion:" + std::to_string(Params().GetDefaultPort()));
    EXPECT_TRUE(IsLocalAddress(service));
    EXPECT_TRUE(m_log->Logged("tor: Using NULL authentication"));
    EXPECT_TRUE(m_log->Logged("tor: Connected to Tor version 0.4.8.9"));

    // The key file holds exactly the key, readable by its owner only.
    EXPECT_EQ(ReadKeyFile(KeyPath()), key);
    struct stat st;
    ASSERT_EQ(::stat(KeyPath().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permission bits to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    // The onion network's proxy is the local Tor, with fresh credentials
    // per connection, and the network becomes reachable.
    ProxySettings proxy;
    ASSERT_TRUE(GetNetworkProxy(NETWORK_ONION, proxy));
    EXPECT_EQ(proxy.endpoint.ToString(), "127.0.0.1:9050");
    EXPECT_TRUE(proxy.randomize_credentials);
    EXPECT_TRUE(IsNetworkReachable(NETWORK_ONION));

    // A restart sends the cached key and keeps the same service.
    m_controller.reset();
    // Destroying the controller withdraws the address. Checking this before the restart shows that
    // the later publication is a new one and not a leftover.
    EXPECT_FALSE(IsLocalAddress(service));
    StartController(AddressOf(m_tor));
    ASSERT_TRUE(PumpUntilPublished());
    // The last command of the second connection carries the key from the file in place of the
    // request for a new one.
    EXPECT_EQ(m_tor.CommandsOf(2).back(), ExpectedAddOnion(key));
    EXPECT_EQ(m_controller->Service(), service);
    EXPECT_EQ(ReadKeyFile(KeyPath()), key);
}

TEST_F(TorConversation, SafeCookieFromTheCookieFile)
{
    std::string cookie;
    // Gives the 32 distinct values 1, 8, 15 and so on up to 218. From the twentieth byte on they
    // are above 127, so the cookie cannot pass for plain text.
    for (int i = 0; i < 32; ++i) cookie.push_back(char(i * 7 + 1));
    // The spaces in the name make the controller depend on the quoted form of the path in the
    // PROTOCOLINFO reply.
    const fs::path cookie_path = m_dir / "control auth cookie";
    WriteFile(cookie_path, cookie);
    m_tor.Configure("COOKIE,SAFECOOKIE", cookie_path.string(), cookie);

    StartController(AddressOf(m_tor));
    ASSERT_TRUE(PumpUntilPublished());
    const std::vector<std::string> commands = m_tor.CommandsOf(1);
    // Four commands are expected: PROTOCOLINFO, AUTHCHALLENGE, AUTHENTICATE and ADD_ONION. It is
    // an assertion because the lines below index into the list.
    ASSERT_EQ(commands.size(), 4U);
    EXPECT_EQ(commands[1].substr(0, 25), "AUTHCHALLENGE SAFECOOKIE ");
    // The prefix is 13 + 1 + 10 + 1 = 25 characters long, and the 64 after it are the 32-byte
    // client nonce in hexadecimal.
    EXPECT_EQ(commands[1].size(), 25U + 64U);
    EXPECT_EQ(commands[2].substr(0, 13), "AUTHENTICATE ");
    // Twelve letters and a space, then the client hash: an HMAC-SHA256 of 32 bytes, again 64
    // hexadecimal digits.
    EXPECT_EQ(commands[2].size(), 13U + 64U);
    EXPECT_TRUE(m_log->Logged("tor: SAFECOOKIE authentication challenge successful"));
    // The cookie and the client hash never reach the log.
    EXPECT_FALSE(m_log->Logged(commands[2].substr(13)));
}

TEST_F(TorConversation, AuthenticationChoices)
{
    struct Case {
        std::string name;
        std::string methods;
        // When not set, the double is configured without a cookie file.
        std::optional<std::string> cookie_file;
        std::string cookie_bytes; // written to the cookie file when set
        std::string password;
        std::string expect_log;
        // False means that the exchange must end before any authentication command is sent.
        bool authenticates;
    };
    const fs::path cookie_path = m_dir / "cookie";
    // The cookie sizes 31 and 33 sit on both sides of the required 32. The message for the missing
    // cookie file has two spaces in a row because the path between them is empty. The password
    // with a line break would, if sent as it is, put a second command, SIGNAL HALT, on the control
    // connection.
    const std::vector<Case> cases{
        {"NULL before SAFECOOKIE", "NULL,SAFECOOKIE", cookie_path.string(), std::string(32, 'c'), "", "tor: Using NULL authentication", true},
        {"short cookie", "SAFECOOKIE", cookie_path.string(), std::string(31, 'c'), "",
         "is not exactly 32 bytes, as is required by the spec", false},
        {"long cookie", "SAFECOOKIE", cookie_path.string(), std::string(33, 'c'), "",
         "is not exactly 32 bytes, as is required by the spec", false},
        {"no cookie file", "SAFECOOKIE", std::nullopt, "", "", "tor: Authentication cookie  could not be opened (check permissions)", false},
        {"password not offered", "NULL,SAFECOOKIE", std::nullopt, "", "secret",
         "tor: Password provided with -torpassword, but HASHEDPASSWORD authentication is not available", false},
        {"password needed", "HASHEDPASSWORD", std::nullopt, "", "",
         "tor: The only supported authentication mechanism left is password, but no password provided with -torpassword", false},
        {"nothing usable", "COOKIE", std::nullopt, "", "", "tor: No supported authentication method", false},
        {"password with a line break", "HASHEDPASSWORD", std::nullopt, "", "pass\r\nSIGNAL HALT",
         "tor: Password provided with -torpassword contains a line break or NUL byte and cannot be sent", false},
    };
    // Kept in step with the double's own numbering: each case starts one controller, which makes
    // one connection before it is destroyed.
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by an earlier case does no harm, because the cases without cookie bytes do
        // not name a cookie file either.
        if (!c.cookie_bytes.empty()) WriteFile(cookie_path, c.cookie_bytes);
        SetArgs({{"-torpassword", c.password}});
        m_tor.Configure(c.methods, c.cookie_file, c.cookie_bytes, c.password);
        // Cleared before the start, since several cases expect the same text and an older line
        // would satisfy the wait too early.
        RestartLog();
        StartController(AddressOf(m_tor));
        ++connection;
        ASSERT_TRUE(PumpUntilLogged(c.expect_log));
        if (c.authenticates) {
            ASSERT_TRUE(PumpUntilPublished());
        } else {
            // The failure ends the exchange where it is decided.
            const std::vector<std::string> commands = m_tor.CommandsOf(connection);
            // Guards the call to back() below, which is undefined on an empty vector.
            ASSERT_FALSE(commands.empty());
            EXPECT_EQ(commands.back(), "PROTOCOLINFO 1");
        }
        // Ends this conversation before the next case changes the arguments and the double's
        // configuration.
        m_controller.reset();
    }
    // Covers all cases at once: no part of the password with the line break arrived as a command
    // of its own.
    EXPECT_FALSE(HasCommand(m_tor, "SIGNAL"));
}

TEST_F(TorConversation, PasswordIsSentAsAQuotedString)
{
    // The text is a"b\c d: a quote and a backslash, which need escaping, and a space, which would
    // end an unquoted argument.
    const std::string password = "a\"b\\c d";
    SetArgs({{"-torpassword", password}});
    m_tor.Configure("HASHEDPASSWORD,SAFECOOKIE", std::nullopt, "", password);
    StartController(AddressOf(m_tor));
    // The double accepts only the exact password once unquoted.
    ASSERT_TRUE(PumpUntilPublished());
    // On the wire the quote and the backslash each get a backslash in front, and the whole is put
    // in quotes: "a\"b\\c d".
    EXPECT_EQ(m_tor.CommandsOf(1).at(1), "AUTHENTICATE \"a\\\"b\\\\c d\"");
    EXPECT_FALSE(m_log->Logged(password));
}

TEST_F(TorConversation, CookiePathThatIsNoRegularFile)
{
    const fs::path fifo = m_dir / "fifo";
    // A plain blocking open of a FIFO for reading waits until somebody opens it for writing.
    // Nobody does here, so a controller that opened it that way would hang instead of logging the
    // failure.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The directory is the other kind of path: it exists, but it cannot be read as a file.
    for (const fs::path& path : {fifo, m_dir.path()}) {
        RestartLog();
        m_tor.Configure("SAFECOOKIE", path.string(), std::string(32, 'c'));
        StartController(AddressOf(m_tor));
        ASSERT_TRUE(PumpUntilLogged("tor: Authentication cookie " + path.string() + " could not be opened (check permissions)"));
        m_controller.reset();
    }
    // Without a cookie there is nothing to prove, so the exchange must stop before the challenge
    // in both rounds.
    EXPECT_FALSE(HasCommand(m_tor, "AUTHCHALLENGE"));
}

TEST_F(TorConversation, BadChallengeAnswers)
{
    const fs::path cookie_path = m_dir / "cookie";
    const std::string cookie(32, 'k');
    WriteFile(cookie_path, cookie);
    m_tor.Configure("SAFECOOKIE", cookie_path.string(), cookie);
    // Each case holds the size of the server nonce, whether the server hash is wrong, and the
    // expected log text. The first fails on the nonce's length alone; the second has the right
    // length and fails on the hash.
    const std::vector<std::tuple<size_t, bool, std::string>> cases{
        {31, false, "tor: ServerNonce is not 32 bytes, as required by spec"},
        {32, true, "does not match expected ServerHash"},
    };
    for (const auto& [nonce_size, wrong_hash, expect] : cases) {
        RestartLog();
        m_tor.BreakChallenge(nonce_size, wrong_hash);
        StartController(AddressOf(m_tor));
        ASSERT_TRUE(PumpUntilLogged(expect));
        m_controller.reset();
    }
    // The server hash is the server's proof that it knows the cookie. Until it checks out, the
    // controller must not answer with its own hash, so no connection so far may have sent
    // AUTHENTICATE.
    for (const auto& [conn, line] : m_tor.Commands()) EXPECT_NE(line.rfind("AUTHENTICATE", 0), 0U) << line;

    // Replies that are no challenge at all.
    m_tor.BreakChallenge(32, false);
    // The answers are a reply of another kind, a quoted value without its closing quote, and an
    // error status. The text expected for the second lacks the reply's equals sign and quote,
    // because the log is expected to drop these characters.
    for (const auto& [answer, expect] : std::vector<std::pair<std::string, std::string>>{
             {"250 SOMETHING ELSE\r\n", "tor: Invalid reply to AUTHCHALLENGE"},
             {"250 AUTHCHALLENGE SERVERHASH=\"unterminated\r\n", "tor: Error parsing AUTHCHALLENGE parameters: SERVERHASHunterminated"},
             {"513 Invalid\r\n", "tor: SAFECOOKIE authentication challenge failed"},
         }) {
        RestartLog();
        // The answer is captured by value because the override stays installed in the double after
        // this pass of the loop, when a reference would dangle. Returning nothing leaves the line
        // to the double's normal behaviour.
        m_tor.SetOverride([answer = answer](int, const std::string& line) -> std::optional<TorControlDouble::Answer> {
            if (line.rfind("AUTHCHALLENGE", 0) == 0) return TorControlDouble::Answer{answer};
            return std::nullopt;
        });
        StartController(AddressOf(m_tor));
        ASSERT_TRUE(PumpUntilLogged(expect));
        m_controller.reset();
    }
}

TEST_F(TorConversation, AddOnionFailures)
{
    const std::string cached = "ED25519-V3:cachedkey";
    // The key is in place before the controller starts, so ADD_ONION carries it and a failure has
    // something to lose.
    WriteFile(KeyPath(), cached);
    struct Case {
        std::string answer;
        std::string expect;
    };
    // Two error statuses and two replies with status 250 that must still be refused. The third has
    // no ServiceID, and its private key must stay out of the log. In the fourth the escapes inside
    // the quotes decode to a real line break, so a key cached from it would later add a command
    // line of its own.
    const std::vector<Case> cases{
        {"510 Unrecognized command \"ADD_ONION\"\r\n", "tor: Add onion failed with unrecognized command (You probably need to upgrade Tor)"},
        {"552 Invalid key\r\n", "tor: Add onion failed; error code 552"},
        {"250-Nonsense=1\r\n250-PrivateKey=ED25519-V3:secret\r\n250 OK\r\n", "tor: Error parsing ADD_ONION parameters:"},
        {"250-ServiceID=" + testnet::OnionServiceIdFor("x") + "\r\n250-PrivateKey=\"ED25519-V3:a\\r\\nSIGNAL HALT\"\r\n250 OK\r\n",
         "tor: Service private key in the ADD_ONION reply is not a single printable token; not using it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        RestartLog();
        // Only ADD_ONION is answered differently; authentication runs normally, so each case gets
        // as far as the step under test.
        m_tor.SetOverride([answer = c.answer](int, const std::string& line) -> std::optional<TorControlDouble::Answer> {
            if (line.rfind("ADD_ONION", 0) == 0) return TorControlDouble::Answer{answer};
            return std::nullopt;
        });
        StartController(AddressOf(m_tor));
        ASSERT_TRUE(PumpUntilLogged(c.expect));
        // The cached key was sent, is kept, and nothing is advertised.
        EXPECT_TRUE(HasCommand(m_tor, ExpectedAddOnion(cached)));
        // A refused request must neither delete the cached key nor replace it with one from the
        // reply, or the node would lose its onion address.
        EXPECT_EQ(ReadKeyFile(KeyPath()), cached);
        EXPECT_FALSE(m_controller->Service().IsValid());
        // The error dump leaves the key out.
        EXPECT_FALSE(m_log->Logged("secret"));
        m_controller.reset();
    }
}

TEST_F(TorConversation, CachedKeyThatIsNoSingleToken)
{
    // A hand-edited file with a line end, or a key with a space, would
    // change the command line it goes into.
    for (const std::string bad : {"ED25519-V3:abc\n", "ED25519-V3:abc Port=1,1.2.3.4:1"}) {
        // The two rounds expect the same message, so the log starts afresh for each.
        RestartLog();
        WriteFile(KeyPath(), bad);
        StartController(AddressOf(m_tor));
        ASSERT_TRUE(PumpUntilLogged("tor: Service private key is not a single printable token; not creating the onion service"));
        // The refused file is left untouched for its owner to repair, not overwritten with a new
        // key.
        EXPECT_EQ(ReadKeyFile(KeyPath()), bad);
        m_controller.reset();
    }
    // The controller does not fall back to asking for a new key either, which would silently
    // change the address.
    EXPECT_FALSE(HasCommand(m_tor, "ADD_ONION"));
}

TEST_F(TorConversation, OnionProxyOptions)
{
    // -onion given (even 0): proxy and reachability stay as they are.
    SetArgs({{"-onion", "0"}});
    StartController(AddressOf(m_tor));
    ASSERT_TRUE(PumpUntilPublished());
    ProxySettings proxy;
    ASSERT_TRUE(GetNetworkProxy(NETWORK_ONION, proxy));
    // The marker proxy was set before the controller started, so finding it again shows that the
    // controller did not replace it.
    EXPECT_EQ(proxy.endpoint, MarkerProxy());
    EXPECT_FALSE(IsNetworkReachable(NETWORK_ONION));
    // The first controller goes before the arguments change, so each half runs under its own
    // options from start to end.
    m_controller.reset();

    // -onlynet without onion: the proxy is set, the network stays unreachable.
    SetArgs({{"-onlynet", "ipv4"}});
    StartController(AddressOf(m_tor));
    ASSERT_TRUE(PumpUntilPublished());
    ASSERT_TRUE(GetNetworkProxy(NETWORK_ONION, proxy));
    EXPECT_EQ(proxy.endpoint.ToString(), "127.0.0.1:9050");
    EXPECT_FALSE(IsNetworkReachable(NETWORK_ONION));
}

TEST_F(TorConversation, DropBeforeTheAuthenticationReplyThenACleanConversation)
{
    // The first connection ends while AUTHENTICATE waits for its reply; the
    // reconnection's first reply must reach PROTOCOLINFO's handler, not the
    // one still waiting from before.
    m_tor.SetOverride([](int connection, const std::string& line) -> std::optional<TorControlDouble::Answer> {
        // Limited to the first connection; without that test each reconnection would be dropped as
        // well and the service never published.
        if (connection == 1 && line == "AUTHENTICATE") return TorControlDouble::Answer{"", /*drop=*/true};
        return std::nullopt;
    });
    StartController(AddressOf(m_tor));
    // The pumping lasts through the drop and the reconnect delay until the second connection has
    // published.
    ASSERT_TRUE(PumpUntilPublished());
    EXPECT_EQ(m_tor.CommandsOf(2), (std::vector<std::string>{"PROTOCOLINFO 1", "AUTHENTICATE", ExpectedAddOnion("NEW:ED25519-V3")}));
    // A handler left over from the first connection would take the PROTOCOLINFO reply for a
    // successful authentication and send ADD_ONION too early. The double counts such requests.
    EXPECT_EQ(m_tor.UnauthenticatedAddOnions(), 0);
    EXPECT_TRUE(m_log->Logged("tor: Not connected to Tor control port"));
}

TEST_F(TorConversation, AsyncLinesAndWithdrawalOnDrop)
{
    // An asynchronous line ahead of a reply leaves the conversation intact.
    m_tor.SetOverride([](int, const std::string& line) -> std::optional<TorControlDouble::Answer> {
        // The 650 line comes before the lines of the real reply. Were it taken as the answer to
        // PROTOCOLINFO, the authentication methods would be missed and nothing published.
        if (line == "PROTOCOLINFO 1") return TorControlDouble::Answer{"650 STATUS_GENERAL NOTICE X\r\n250-AUTH METHODS=NULL\r\n250 OK\r\n"};
        return std::nullopt;
    });
    StartController(AddressOf(m_tor));
    ASSERT_TRUE(PumpUntilPublished());
    // Copied now, because the controller's own value becomes invalid once the connection is gone,
    // and the address is still needed for the last check.
    const CService service = m_controller->Service();
    EXPECT_TRUE(IsLocalAddress(service));

    // The control port going away withdraws the advertised address.
    m_tor.Stop();
    // The controller learns of the closed connection through its event loop, so the loop has to
    // run before the withdrawal can be seen.
    ASSERT_TRUE(Pump([&] { return !m_controller->Service().IsValid(); }, "the service withdrawn"));
    EXPECT_FALSE(IsLocalAddress(service));
}

TEST_F(TorConversation, LineLimitClosesWithoutReconnecting)
{
    m_tor.SetOverride([](int, const std::string& line) -> std::optional<TorControlDouble::Answer> {
        // One byte over the limit and no line end, so the input can never become a complete line.
        if (line == "PROTOCOLINFO 1") return TorControlDouble::Answer{std::string(TorControlConnection::MAX_LINE_LENGTH + 1, 'z')};
        return std::nullopt;
    });
    StartController(AddressOf(m_tor));
    ASSERT_TRUE(PumpUntilLogged("tor: Disconnecting because MAX_LINE_LENGTH exceeded"));
    // Nothing is left for the loop: no connection, no timer.
    ASSERT_TRUE(Pump([&] { return event_base_get_num_events(m_base, EVENT_BASE_COUNT_ADDED) == 0; }, "an idle event loop"));
    EXPECT_EQ(m_controller->ArmedReconnectDelay().count(), 0);
    // The ordinary disconnect message is absent too, so this closing does not take the path that
    // arms the reconnect timer.
    EXPECT_FALSE(m_log->Logged("tor: Not connected to Tor control port"));
}

TEST_F(TorConversation, ReconnectDelaysGrowUntilAConnectionSucceeds)
{
    // A port that refuses connections makes each attempt fail, so the delay is never set back.
    testnet::RefusingPort refusing;
    StartController("127.0.0.1:" + std::to_string(refusing.Port()));
    // 1 s growing by half each time, truncated to whole milliseconds. The
    // timer may fire on its own between two looks on a slow machine, so
    // each look must find a value of the sequence, up to its end.
    const std::vector<int64_t> expected{1000, 1500, 2250, 3375, 5062, 7593};
    std::set<int64_t> seen;
    while (true) {
        const int64_t before = m_controller->ArmedReconnectDelay().count();
        // Waits for a larger delay than the last one seen, which shows that another attempt has
        // failed since.
        ASSERT_TRUE(Pump([&] { return m_controller->ArmedReconnectDelay().count() > before; }, "the timer armed again"));
        const int64_t armed = m_controller->ArmedReconnectDelay().count();
        ASSERT_NE(std::find(expected.begin(), expected.end(), armed), expected.end()) << armed;
        seen.insert(armed);
        // Ends at the last listed value; one more attempt would give a delay that the table does
        // not hold.
        if (armed >= expected.back()) break;
        // Try again at once rather than waiting the delay out.
        m_controller->Reconnect();
    }
    // The sequence was seen from its first delay and not joined halfway.
    EXPECT_EQ(seen.count(1000), 1u);
    m_controller.reset();

    // Connections that succeed and then drop wait 1 s each time.
    testnet::LoopbackTcpServer closing([](int) {});
    // Count below has to start from zero, without the messages of the first half.
    RestartLog();
    StartController(AddressOf(closing));
    for (int i = 1; i <= 3; ++i) {
        // The server may accept before the controller has noticed the drop, so both are waited
        // for. Only after the log line is the armed delay the one belonging to this drop.
        ASSERT_TRUE(Pump([&] { return closing.Accepted() >= i && Count("tor: Not connected to Tor control port") >= size_t(i); },
                         "drop number " + std::to_string(i)));
        // Had the delay kept growing, the second drop would show 1500 here.
        EXPECT_EQ(m_controller->ArmedReconnectDelay().count(), 1000);
        m_controller->Reconnect();
    }
}

TEST_F(TorConversation, FailedStartStillArmsTheTimer)
{
    // A control address that cannot be looked up (lookups are off).
    StartController("tor-control.invalid:9051");
    EXPECT_TRUE(m_log->Logged("tor: Failed to look up control center tor-control.invalid:9051"));
    EXPECT_TRUE(m_log->Logged("tor: Initiating connection to Tor control port tor-control.invalid:9051 failed"));
    // The start fails at once, without any run of the event loop. No connection exists whose end
    // could arm the timer, so the failed start has to do it itself.
    EXPECT_EQ(m_controller->ArmedReconnectDelay().count(), 1000);
    m_controller->Reconnect();
    EXPECT_TRUE(m_log->Logged("tor: Re-initiating connection to Tor control port tor-control.invalid:9051 failed"));
    // A failed retry counts like a failed start: 1000 * 1.5 = 1500.
    EXPECT_EQ(m_controller->ArmedReconnectDelay().count(), 1500);
    // The pending timer keeps the loop occupied, so a later attempt will follow by itself.
    EXPECT_GT(event_base_get_num_events(m_base, EVENT_BASE_COUNT_ADDED), 0);
}

} // namespace

namespace {

// Adds nothing to its base; it gives the mutation test a suite name of its own.
class TorHostileReplies : public TorConversation
{
};

TEST_F(TorHostileReplies, MutatedRepliesNeverBreakTheController)
{
    const fs::path cookie_path = m_dir / "cookie";
    WriteFile(cookie_path, std::string(32, 'k'));
    // Well-formed replies keyed by command verb, as the starting point for the damage. The cookie
    // path names the 32-byte file just written, so a lightly damaged PROTOCOLINFO reply can still
    // lead on to the challenge.
    const std::map<std::string, std::string> samples{
        {"PROTOCOLINFO", "250-PROTOCOLINFO 1\r\n250-AUTH METHODS=NULL,SAFECOOKIE COOKIEFILE=\"" + cookie_path.string() +
                             "\"\r\n250-VERSION Tor=\"0.4.8.9\"\r\n250 OK\r\n"},
        {"AUTHCHALLENGE", "250 AUTHCHALLENGE SERVERHASH=" + std::string(64, 'a') + " SERVERNONCE=" + std::string(64, 'b') + "\r\n"},
        {"AUTHENTICATE", "250 OK\r\n"},
        {"ADD_ONION", "250-ServiceID=" + testnet::OnionServiceIdFor("h") + "\r\n250-PrivateKey=ED25519-V3:abc\r\n250 OK\r\n"},
    };
    std::mutex rng_mutex;
    // The fixed seed keeps the sequence of random numbers the same from run to run.
    robustness::Rng rng(0x686f7374);
    // Characters with a meaning in reply lines, such as line ends, quotes, escapes, separators and
    // status digits. They reach more parser branches than random bytes would.
    const std::string specials = "\r\n\" \\=-+,0123456789";
    m_tor.SetOverride([&](int, const std::string& line) -> std::optional<TorControlDouble::Answer> {
        // A bare AUTHENTICATE has no space; find then returns npos and the whole line is the verb.
        const std::string verb = line.substr(0, line.find(' '));
        auto it = samples.find(verb);
        if (it == samples.end()) return std::nullopt;
        std::lock_guard lock(rng_mutex);
        std::string bytes = it->second;
        const int changes = 1 + int(rng.Below(5));
        // Erasing can use up the text before all changes are made. The loop stops then, because
        // there is no position left to choose.
        for (int c = 0; c < changes && !bytes.empty(); ++c) {
            const size_t pos = size_t(rng.Below(bytes.size()));
            switch (rng.Below(4)) {
            case 0: bytes[pos] = specials[rng.Below(specials.size())]; break;
            case 1: bytes[pos] = char(rng.Next()); break;
            // Removes one to eight bytes, fewer near the end, where erase stops at the end of the
            // string.
            case 2: bytes.erase(pos, 1 + rng.Below(8)); break;
            default: bytes.insert(pos, 1, specials[rng.Below(specials.size())]); break;
            }
        }
        // Always end the reply, so the controller acts on it.
        return TorControlDouble::Answer{bytes + "\r\n250 OK\r\n", /*drop=*/rng.Below(8) == 0};
    });
    for (int round = 0; round < 60; ++round) {
        StartController(AddressOf(m_tor));
        // Pump until the conversation has gone quiet; what it did is free,
        // only that it neither crashed nor hung.
        size_t seen = 0;
        int quiet = 0;
        // A round ends after 30 passes without a new command, about 30 ms and so well below the 1
        // s reconnect delay, or after 2000 passes at the latest. A dropped conversation therefore
        // ends its round instead of waiting for the reconnection.
        for (int i = 0; i < 2000 && quiet < 30; ++i) {
            // Handles what is ready and returns; a blocking call could wait on an idle connection
            // and never reach the pass limit.
            event_base_loop(m_base, EVLOOP_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const size_t now = m_tor.Commands().size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
        m_controller.reset();
    }
    // The override refers to the samples, the mutex and the generator of this test by reference.
    // They end with this function while the double lives on, so it must be removed here.
    m_tor.SetOverride(nullptr);
}

} // namespace
