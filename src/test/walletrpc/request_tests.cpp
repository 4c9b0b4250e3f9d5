// The request functions on their own: the wallet context slot, the wallet
// path of a request (known cases and random paths), the shared argument
// checks and the open-error codes; and the command table's fixed order.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <random.h>
#include <test/util/wallet/command_list.h>
#include <wallet/context.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <optional>
#include <span>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace wallet;

namespace {

// RPC errors are thrown as UniValue objects, so only those are caught here. A C++ exception passes
// through to the test, which is why such cases use EXPECT_THROW instead. {0, ""} means nothing was
// thrown.
std::pair<int, std::string> ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const UniValue& error) {
        return {error["code"].getInt<int>(), error["message"].get_str()};
    }
    return {0, ""};
}

// The optional keeps "no wallet in the path" apart from the empty name: "/wallet/" gives "", while
// "/wallet" gives nullopt. On a failed parse it also checks that the output argument kept its old
// value.
std::optional<std::string> NameOf(const std::string& uri)
{
    JSONRPCRequest request;
    request.m_uri = uri;
    std::string name = "untouched";
    if (!WalletNameFromRequestPath(request, name)) {
        EXPECT_EQ(name, "untouched");
        return std::nullopt;
    }
    return name;
}

} // namespace

TEST(WalletRequest, ContextSlotHoldsExactlyAWalletContextPointer)
{
    const std::pair<int, std::string> missing{-32603, "Wallet context not found"};
    EXPECT_EQ(ErrorOf([] { RequireWalletContext(std::any()); }), missing);
    // Here the any does hold the right type, so the cast succeeds and only a check of the pointer
    // itself can refuse it.
    EXPECT_EQ(ErrorOf([] { RequireWalletContext(std::any(static_cast<WalletContext*>(nullptr))); }), missing);
    EXPECT_EQ(ErrorOf([] { RequireWalletContext(std::any(42)); }), missing);
    WalletContext context;
    // any_cast matches the exact type, so a pointer to const is refused although it points to a
    // live context.
    EXPECT_EQ(ErrorOf([&] { RequireWalletContext(std::any(static_cast<const WalletContext*>(&context))); }), missing);
    // Comparing addresses shows that the result is the caller's own context and not a copy.
    EXPECT_EQ(&RequireWalletContext(std::any(&context)), &context);

    // A missing context is reported before the path is looked at.
    JSONRPCRequest request;
    request.m_uri = "/wallet/w";
    EXPECT_EQ(ErrorOf([&] { GetWalletForJSONRPCRequest(request); }), missing);
    // The context is filled in along with Help mode, so a missing context cannot be the cause of
    // the throw. The failure is a C++ exception, not an RPC error.
    request.m_mode = JSONRPCRequest::Help;
    request.m_context = &context;
    EXPECT_THROW(GetWalletForJSONRPCRequest(request), NonFatalCheckError);
}

TEST(WalletRequest, WalletNameFromThePath)
{
    // Percent escapes are decoded but '+' stays a plus, and a decoded NUL ends the name, so
    // "ab%00cd" gives "ab". The prefix is case-sensitive and needs its closing slash.
    const std::map<std::string, std::optional<std::string>> cases{
        {"/wallet/alice", "alice"},
        {"/wallet/", ""},
        {"/wallet/my%20wallet", "my wallet"},
        {"/wallet/a+b", "a+b"},
        {"/wallet/a%2Fb", "a/b"},
        {"/wallet/ab%00cd", "ab"},
        {"/wallet/%00", ""},
        {"/Wallet/x", std::nullopt},
        {"/wallet", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/walletx/a", std::nullopt},
    };
    for (const auto& [uri, name] : cases) EXPECT_EQ(NameOf(uri), name) << uri;
}

TEST(WalletRequest, RandomPathsParseOrFailCleanly)
{
    // The deterministic generator gives the same paths on every run, so a failure can be repeated.
    FastRandomContext rng(/*fDeterministic=*/true);
    const std::string alphabet = "/wallet%0123456789abcdefABCDEF+ \x01\xff";
    for (int i = 0; i < 5000; ++i) {
        // Even rounds start with the prefix and odd ones from nothing. The check below looks at
        // the finished path rather than at i, since random characters could spell the prefix too.
        std::string uri = (i % 2 == 0) ? "/wallet/" : "";
        const size_t len = rng.randrange(40);
        for (size_t j = 0; j < len; ++j) {
            // Every third round uses raw bytes, NUL included. The others draw from an alphabet
            // rich in '%' and hex digits, so that whole and broken escapes both turn up.
            uri += (i % 3 == 0) ? char(rng.randbits(8)) : alphabet[rng.randrange(alphabet.size())];
        }
        const std::optional<std::string> name = NameOf(uri);
        if (uri.rfind("/wallet/", 0) == 0) {
            // Once the prefix is there a name must come back, even if the rest holds a broken
            // escape.
            ASSERT_TRUE(name) << uri;
            EXPECT_EQ(name->find('\0'), std::string::npos);
            // Decoding may shorten but never lengthen: "%41" is three characters for one. The 8 is
            // the length of "/wallet/", which the branch guarantees, so the subtraction cannot
            // wrap.
            EXPECT_LE(name->size(), uri.size() - 8);
        } else {
            EXPECT_FALSE(name);
        }
        // Every prefix of the path, too.
        for (size_t cut = 0; cut < uri.size(); cut += 7) NameOf(uri.substr(0, cut));
    }
}

TEST(WalletRequest, SharedArgumentChecks)
{
    EXPECT_EQ(ParseLabelArgument(UniValue("")), "");
    EXPECT_EQ(ParseLabelArgument(UniValue("**")), "**");
    // Only the exact text "*" is refused as a label; the empty label and "**" above pass
    // unchanged.
    EXPECT_EQ(ErrorOf([] { ParseLabelArgument(UniValue("*")); }), std::make_pair(-11, std::string("Invalid label name")));
    EXPECT_THROW(ParseLabelArgument(UniValue(1)), std::runtime_error);

    const UniValue obj = [] {
        UniValue o(UniValue::VOBJ);
        o.pushKV("b", 2);
        o.pushKV("a", 1);
        return o;
    }();
    // "b" was pushed first, yet "a" wins: precedence follows the order of the arguments, not that
    // of the object.
    EXPECT_EQ(FindEitherKey(obj, "a", "b").getInt<int>(), 1);
    EXPECT_EQ(FindEitherKey(obj, "c", "b").getInt<int>(), 2);
    EXPECT_TRUE(FindEitherKey(obj, "c", "d").isNull());
    EXPECT_TRUE(FindEitherKey(UniValue("a"), "a", "b").isNull());

    EXPECT_EQ(HexBytesOrEmpty(UniValue("00ff")), (std::vector<unsigned char>{0x00, 0xff}));
    // Empty text, an odd digit count, non-hex, a number and null all give an empty vector without
    // throwing, so a caller cannot tell them apart by the result.
    for (const UniValue& bad : {UniValue(""), UniValue("0"), UniValue("zz"), UniValue(12), UniValue()}) {
        EXPECT_TRUE(HexBytesOrEmpty(bad).empty());
    }
}

TEST(WalletRequest, OpenErrorCodes)
{
    const std::vector<std::pair<DatabaseStatus, int>> cases{
        {DatabaseStatus::FAILED_BAD_PATH, -4},        {DatabaseStatus::FAILED_BAD_FORMAT, -18},
        {DatabaseStatus::FAILED_ALREADY_LOADED, -35}, {DatabaseStatus::FAILED_ALREADY_EXISTS, -36},
        {DatabaseStatus::FAILED_NOT_FOUND, -18},      {DatabaseStatus::FAILED_CREATE, -4},
        {DatabaseStatus::FAILED_LOAD, -4},            {DatabaseStatus::FAILED_VERIFY, -4},
        {DatabaseStatus::FAILED_ENCRYPT, -4},         {DatabaseStatus::FAILED_INVALID_BACKUP_FILE, -8},
    };
    for (const auto& [status, code] : cases) {
        // ErrorOf gives code 0 when nothing is thrown, so a status that failed to throw would not
        // match any of these negative codes.
        EXPECT_EQ(ErrorOf([&] { ThrowWalletOpenError(nullptr, status, Untranslated("why")); }), std::make_pair(code, std::string("why")));
    }
    EXPECT_EQ(JoinMessages({Untranslated("a"), Untranslated("b")}, Untranslated("\n")).untranslated, "a\nb");
    EXPECT_EQ(JoinMessages({}, Untranslated("\n")).untranslated, "");
}

TEST(WalletCommandTable, HoldsEveryRowInOrderWithItsCategory)
{
    // This program does not link the reward conversion layer, so its table
    // is the whole list without those rows: row for row, nothing missing,
    // nothing added, and the same rows on every call.
    const auto& all = wallet_test::WalletCommandRows();
    // The count is pinned by hand, so adding or removing a command means changing this number as
    // well as the list.
    ASSERT_EQ(all.size(), 111u);
    const auto& reward = wallet_test::RewardCommandNames();
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& row : all) {
        if (std::find(reward.begin(), reward.end(), row.first) == reward.end()) expected.push_back(row);
    }
    const std::span<const CRPCCommand> rows = GetWalletCommandTable();
    // The same address on a second call means the rows stay in place, which matters to callers
    // that register commands by pointer to their row.
    EXPECT_EQ(GetWalletCommandTable().data(), rows.data());
    std::vector<std::pair<std::string, std::string>> actual;
    for (const CRPCCommand& row : rows) actual.emplace_back(row.m_name, row.m_category);
    EXPECT_EQ(actual, expected);
}
