// The console's line parser: the filter pass that makes the history's copy
// (sensitive arguments replaced, nothing run), execution against the
// in-process regtest node (both syntaxes, nesting, result queries,
// quoting, failures), the executor's replies and the wallet request URI;
// random, huge and deeply nested lines.
#include <qt/rpcconsole.h>
#include <qt/walleturi.h>
#include <test/primitives/robustness.h>
#include <test/qt/regtest_node.h>

#include <univalue.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The parentheses around the single character U+2026, which takes three bytes in UTF-8, so size()
// is 5. It takes the place of a sensitive call's arguments whether they were typed after a space
// or in brackets.
const std::string ELLIPSIS = "(\u2026)";

// A row with a non-empty error takes the throwing path, where ok and filtered are not looked at. A
// row with ok false and no error is an unfinished line: the call returns false and its copy is
// still compared.
struct FilterCase {
    std::string line;
    bool ok;
    std::string filtered; // "=" for the line unchanged
    std::string error;    // the exception's text when it throws
};

TEST(ConsoleParser, FilterPassKeepsLinesAndHidesSensitiveArguments)
{
    // Method names match in any letter case but are stored as typed, and only a name in the
    // position of a call counts: "help walletpassphrase" stays whole. The outermost sensitive call
    // swallows what is nested in it, as with echo(key) inside signrawtransactionwithkey, while a
    // harmless outer call keeps its brackets around the hidden inner one. A line that ends inside
    // a quote must still have its arguments hidden, although the answer is false.
    const FilterCase cases[] = {
        {"getblockhash 0", true, "=", ""},
        {"getblockhash(0)", true, "=", ""},
        {"getblockhash,0", true, "=", ""},
        {"getblock(getblockhash(0) 1)[tx][0]", true, "=", ""},
        {"walletpassphrase secret 60", true, "walletpassphrase" + ELLIPSIS, ""},
        {"walletpassphrase(secret,60)", true, "walletpassphrase" + ELLIPSIS, ""},
        {"WalletPassPhrase \"se cret\" 60", true, "WalletPassPhrase" + ELLIPSIS, ""},
        {"encryptwallet 'pw'", true, "encryptwallet" + ELLIPSIS, ""},
        {"importprivkey(cVkey)", true, "importprivkey" + ELLIPSIS, ""},
        {"walletpassphrasechange oldpass newpass", true, "walletpassphrasechange" + ELLIPSIS, ""},
        {"importmulti '[{\"keys\":[\"cVkey\"]}]'", true, "importmulti" + ELLIPSIS, ""},
        {"sethdseed true cVseed", true, "sethdseed" + ELLIPSIS, ""},
        {"signmessagewithprivkey cVkey message", true, "signmessagewithprivkey" + ELLIPSIS, ""},
        {"createwallet w false false hunter2", true, "createwallet" + ELLIPSIS, ""},
        {"importdescriptors '[{\"desc\":\"wpkh(xprv)\"}]'", true, "importdescriptors" + ELLIPSIS, ""},
        {"importblindingkey addr key", true, "importblindingkey" + ELLIPSIS, ""},
        {"importmasterblindingkey key", true, "importmasterblindingkey" + ELLIPSIS, ""},
        {"importissuanceblindingkey tx 0 key", true, "importissuanceblindingkey" + ELLIPSIS, ""},
        {"help walletpassphrase", true, "=", ""},
        {"echo(encryptwallet(pw))", true, "echo(encryptwallet" + ELLIPSIS + ")", ""},
        {"signrawtransactionwithkey(hex, echo(key))", true, "signrawtransactionwithkey" + ELLIPSIS, ""},
        {"walletpassphrase(a 1) walletpassphrase b 2", true, "walletpassphrase" + ELLIPSIS + " walletpassphrase" + ELLIPSIS, ""},
        {"walletpassphrase 'unclosed", false, "walletpassphrase" + ELLIPSIS, ""},
        {"echo 'abc", false, "=", ""},
        {"getblock(x)[tx", false, "=", ""},
        {"echo a\\", true, "=", ""},
        {"()", true, "=", ""},
        {")", true, "=", ""},
        {",", true, "=", ""},
        {"getblockhash 0,", false, "", "Invalid Syntax"},
        {"echo a,,b", false, "", "Invalid Syntax"},
        {"echo a,(b)", false, "", "Invalid Syntax"},
        {"getblockcount() getblockcount()", false, "", "Invalid Syntax"},
        {"getblockcount() getblockcount", false, "", "Invalid Syntax"},
    };
    for (const FilterCase& c : cases) {
        std::string result;
        // The starting text matches no row's expectation, so a pass that returns without writing
        // the copy fails the comparison below.
        std::string filtered = "untouched";
        if (!c.error.empty()) {
            try {
                // A null node goes together with false for execution: this pass only parses, so
                // the methods and arguments in the table need not exist anywhere.
                RPCConsole::evaluateCommandLine(nullptr, result, c.line, false, &filtered);
                ADD_FAILURE() << c.line << ": no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error) << c.line;
            }
            continue;
        }
        EXPECT_EQ(RPCConsole::evaluateCommandLine(nullptr, result, c.line, false, &filtered), c.ok) << c.line;
        EXPECT_EQ(filtered, c.filtered == "=" ? c.line : c.filtered) << c.line;
    }
}

TEST(ConsoleParser, HelpConsoleText)
{
    const QString text = RPCConsole::HelpConsoleText();
    // The exact length pins the wording between the excerpts checked below, so any edit of the
    // help text that changes its length has to change this number too.
    EXPECT_EQ(text.size(), 741);
    EXPECT_TRUE(text.startsWith("\nThis console accepts RPC commands using the standard syntax.\n   example:    getblockhash 0\n\n"));
    EXPECT_TRUE(text.endsWith("   example:    getblock(getblockhash(0),1)[tx][0]\n\n"));
    EXPECT_TRUE(text.contains("\n               getblockhash,0\n"));
}

TEST(ConsoleParser, WalletRequestUriPercentEncodes)
{
    EXPECT_EQ(GUIUtil::WalletRequestURI("my wallet"), "/wallet/my%20wallet");
    EXPECT_EQ(GUIUtil::WalletRequestURI("aZ09-._~"), "/wallet/aZ09-._~");
    // A slash in the name must not start a new path segment, and a percent sign must not read as
    // an escape, so they become %2F and %25.
    EXPECT_EQ(GUIUtil::WalletRequestURI("a/b%"), "/wallet/a%2Fb%25");
    // Encoding goes byte by byte over the UTF-8 form: one letter of two bytes gives two escapes.
    EXPECT_EQ(GUIUtil::WalletRequestURI("\xc3\xbc"), "/wallet/%C3%BC");
    EXPECT_EQ(GUIUtil::WalletRequestURI(""), "/wallet/");
}

TEST(ConsoleParser, ErrorRepliesOfEveryShape)
{
    // The check is an EXPECT because the lambda returns a value; gtest's ASSERT macros return
    // without one and would not compile here.
    const auto parse = [](const std::string& json) {
        UniValue v;
        EXPECT_TRUE(v.read(json)) << json;
        return v;
    };
    // Only an object with an integer code and a string message gets the readable form. A missing
    // member, a code given as text or as 1.5, a numeric message or a value that is no object comes
    // back as its own JSON, so no part of the error is lost.
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"({"code":-32601,"message":"Method not found"})", "Method not found (code -32601)"},
        {R"({"message":"no code"})", R"({"message":"no code"})"},
        {R"({"code":-1})", R"({"code":-1})"},
        {R"({"code":"-1","message":"text code"})", R"({"code":"-1","message":"text code"})"},
        {R"({"code":1.5,"message":"fraction"})", R"({"code":1.5,"message":"fraction"})"},
        {R"({"code":-1,"message":7})", R"({"code":-1,"message":7})"},
        {R"("just text")", R"("just text")"},
        {R"([1,2])", R"([1,2])"},
    };
    for (const auto& c : cases) EXPECT_EQ(RPCExecutor::ErrorReplyText(parse(c.json)).toStdString(), c.text) << c.json;
}

// Random bytes, truncations, stray quotes and brackets, NUL and invalid
// UTF-8, a 16 MiB line and 100,000 nested calls: the filter pass answers
// or throws std::runtime_error, and a sensitive call's secret never
// reaches the stored copy.
TEST(ConsoleParser, FilterPassOverRandomAndHugeLines)
{
    robustness::Rng rng(0x636f6e736f6c65ULL);
    // The NUL is added as a char because a string literal converted to std::string would end at
    // it. 0xff never occurs in UTF-8, and 0xc3 needs a continuation byte that this alphabet does
    // not have, so either one makes the line invalid.
    const std::string alphabet = std::string("ab (),'\"\\[]\n\t0 ") + '\0' + "\xff\xc3";
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const size_t length = rng.Below(40);
        for (size_t i = 0; i < length; ++i) line += alphabet[rng.Below(alphabet.size())];
        const bool sensitive = rng.Below(2) == 0;
        const std::string secret = "S3CR3T";
        // The random tail is joined to the secret without a space, so its first character decides
        // how the secret's token goes on: a tail of "'a" gives S3CR3T'a with an open quote.
        // Without a newline find_first_of returns npos and substr keeps the whole line.
        if (sensitive) line = "walletpassphrase " + secret + line.substr(0, line.find_first_of("\n"));
        std::string result;
        std::string filtered;
        try {
            RPCConsole::evaluateCommandLine(nullptr, result, line, false, &filtered);
            // The copy is examined after either answer, true or false, but not after an exception.
            // For the other lines the round only shows that nothing except std::runtime_error
            // escapes.
            if (sensitive) {
                EXPECT_EQ(filtered.find(secret), std::string::npos) << line;
            }
        } catch (const std::runtime_error&) {
        }
    }

    std::string result;
    std::string filtered;
    std::string huge;
    while (huge.size() < (16u << 20)) huge += "echo(getblock(\"a b\",'c,d') x) ";
    // The line repeats finished calls side by side, the shape that throws for "getblockcount()
    // getblockcount()" in the table above.
    EXPECT_THROW(RPCConsole::evaluateCommandLine(nullptr, result, huge, false, &filtered), std::runtime_error);
    std::string wide = "echo";
    while (wide.size() < (16u << 20)) wide += " a,'b c' \"d\\\"e\"";
    // One call with a very long argument list, quoted in both ways and with escaped quotes, is
    // balanced and holds nothing sensitive, so it must come back byte for byte.
    ASSERT_TRUE(RPCConsole::evaluateCommandLine(nullptr, result, wide, false, &filtered));
    EXPECT_EQ(filtered, wide);
    std::string nested;
    // A parser that called itself for each level would need 100,000 stack frames for this line.
    for (int i = 0; i < 100000; ++i) nested += "echo(";
    nested += "walletpassphrase(secret 1)";
    nested += std::string(100000, ')');
    ASSERT_TRUE(RPCConsole::evaluateCommandLine(nullptr, result, nested, false, &filtered));
    EXPECT_EQ(filtered.find("secret"), std::string::npos);
    // Only the innermost arguments change: 500,000 + 26 + 100,000 bytes go in, the 10 bytes of
    // "(secret 1)" become the 5 of ELLIPSIS, and 600,021 remain.
    EXPECT_EQ(filtered.size(), nested.size() - std::string("(secret 1)").size() + ELLIPSIS.size());
}

struct RunCase {
    std::string line;
    std::string result; // "!" + text: throws with that text; "#false": answers false
};

TEST(ConsoleParserOnRegtestNode, RunsLinesAndAnswersReplies)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    RegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    UniValue zero(UniValue::VARR);
    zero.push_back(0);
    // The expected hash is asked from the node directly, without the console's parser, so the rows
    // below compare two separate paths.
    const std::string genesis = node.Rpc("getblockhash", zero).get_str();
    UniValue block_params(UniValue::VARR);
    block_params.push_back(genesis);
    block_params.push_back(1);
    const UniValue block = node.Rpc("getblock", block_params);
    const std::string first_tx = block["tx"][0].get_str();

    // A missing key or an index past the end gives null, but an index that is no number or does
    // not fit 64 bits (2^64 here) throws, as does a query on a plain number or string; an empty []
    // is skipped. In double quotes a backslash escapes only a quote or another backslash, so \d
    // keeps it. Adjacent quoted and bare pieces form one argument. A typed "" is passed on as an
    // argument, while an empty nested result is dropped. A trailing backslash answers true with an
    // empty result.
    const RunCase cases[] = {
        {"getblockhash 0", genesis},
        {"getblockhash(0)", genesis},
        {"getblockhash,0", genesis},
        {"getblockhash 0\n", genesis},
        {"getblock(getblockhash(0) 1)[hash]", genesis},
        {"getblock(getblockhash(0),1)[hash]", genesis},
        {"getblock(getblockhash(0),1)[tx][0]", first_tx},
        {"getblock(getblockhash(0),1)[nosuchkey]", "null"},
        {"getblock(getblockhash(0),1)[tx][99]", "null"},
        {"getblock(getblockhash(0),1)[tx][x]", "!Invalid result query"},
        {"getblock(getblockhash(0),1)[tx][18446744073709551616]", "!Invalid result query"},
        {"getblockcount()[0]", "!Invalid result query"},
        {"getblock(getblockhash(0),1)[hash][0]", "!Invalid result query"},
        {"getblock(getblockhash(0),1)[][hash]", genesis},
        {"getblockcount", "0"},
        {"(getblockcount))", "0"},
        {"echo('a b,c')[0]", "a b,c"},
        {"echo(\"a\\\"b\\\\c\\d\")[0]", "a\"b\\c\\d"},
        {"echo(a\\ b)[0]", "a b"},
        {"echo(x'y z'\"w\")[0]", "xy zw"},
        {"echo(\"\" x)[1]", "x"},
        {"echo(getblock(getblockhash(0),1)[height])[0]", "0"},
        {"echo(echo(\"\")[0] x)[0]", "x"},
        {"echo a b", "[\n  \"a\",\n  \"b\"\n]"},
        {"getblockcount\\", ""},
        {"echo 'open", "#false"},
        {"getblockcount() getblockcount", "!Invalid Syntax"},
        {"getblockhash 0,", "!Invalid Syntax"},
    };
    for (const RunCase& c : cases) {
        std::string result;
        try {
            const bool ok = RPCConsole::evaluateCommandLine(&node.Node(), result, c.line, true);
            if (c.result == "#false") {
                EXPECT_FALSE(ok) << c.line;
            } else {
                EXPECT_TRUE(ok) << c.line;
                EXPECT_EQ(result, c.result) << c.line;
            }
        } catch (const std::runtime_error& e) {
            // The exception is put into the table's notation, so a row that expected an answer
            // fails here with both texts shown.
            EXPECT_EQ("!" + std::string(e.what()), c.result) << c.line;
        } catch (const UniValue& e) {
            // The node's error objects are thrown as UniValue, which is no std::exception and
            // needs its own handler; no row expects one.
            ADD_FAILURE() << c.line << ": " << e.write();
        }
    }
    // Lines without a method name pass the filter but fail to run.
    for (const std::string line : {"()", ")", ","}) {
        std::string result;
        EXPECT_THROW(RPCConsole::evaluateCommandLine(&node.Node(), result, line, true), std::runtime_error) << line;
    }

    // The executor's replies: the help text runs nothing; errors as rows.
    RPCExecutor executor(node.Node());
    // The spy has to exist before the first request, since it records only signals emitted after
    // its creation.
    QSignalSpy replies(&executor, &RPCExecutor::reply);
    // help-console is recognised only as the bare word; with brackets it goes to the node as an
    // unknown method. Unfinished lines, exceptions and the node's error objects each have their
    // own wording.
    const struct {
        const char* line;
        int category;
        QString text;
    } lines[] = {
        {"help-console", CMD_REPLY, RPCConsole::HelpConsoleText()},
        {"getblockcount", CMD_REPLY, "0"},
        {"nosuchmethod", CMD_ERROR, "Method not found (code -32601)"},
        {"help-console()", CMD_ERROR, "Method not found (code -32601)"},
        {"echo 'open", CMD_ERROR, "Parse error: unbalanced ' or \""},
        {"getblockcount()[0]", CMD_ERROR, "Error: Invalid result query"},
        {"getblockhash 0,", CMD_ERROR, "Error: Invalid Syntax"},
    };
    for (const auto& l : lines) {
        executor.request(QString::fromUtf8(l.line), std::nullopt);
        // The executor is called directly, so its reply must already be there when request
        // returns, with no event loop turning.
        ASSERT_FALSE(replies.isEmpty()) << l.line;
        // Taking the reply out leaves the spy empty, which the count of exactly one after the
        // wallet request relies on.
        const QList<QVariant> reply = replies.takeFirst();
        EXPECT_EQ(reply[0].toInt(), l.category) << l.line;
        EXPECT_EQ(reply[1].toString(), l.text) << l.line;
    }
    // Addressed to a wallet that is not loaded.
    executor.request("getwalletinfo", std::string("no such wallet"));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0][0].toInt(), CMD_ERROR);

    // Random lines executed on read-only methods: an answer, an error
    // object or a standard exception, never a crash.
    robustness::Rng rng(0x72756e6c696e65ULL);
    // The words are joined without separators, so a space appears only when drawn: "getblockhash",
    // "(", "0", ")" form a valid call, while two method names in a row make an unknown one.
    const char* const words[] = {"getblockcount", "getblockhash", "getbestblockhash", "echo", "getblock", "0", "1", "(", ")", ",", " ", "'", "\"", "[", "]", "tx", "\\", "x"};
    for (int round = 0; round < 2000; ++round) {
        std::string line;
        const size_t count = rng.Below(12);
        for (size_t i = 0; i < count; ++i) line += words[rng.Below(std::size(words))];
        std::string result;
        try {
            RPCConsole::evaluateCommandLine(&node.Node(), result, line, true);
        } catch (const UniValue&) {
        } catch (const std::exception&) {
        }
    }
    node.Shutdown();
}

} // namespace
