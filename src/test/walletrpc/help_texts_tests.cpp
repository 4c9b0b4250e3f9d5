// Help texts whose exact form callers read: the syntax line that both the
// help and the wrong-arity error begin with, a description kept whole, and
// examples that the command itself would accept.
#include <wallet/rpc/wallet.h>

#include <base58.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines{""};
    for (const char c : text) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

TEST(WalletHelpTexts, ImportDescriptorsSyntaxLineNamesTheRequestsArgument)
{
    const RPCHelpMan help = wallet::importdescriptors();
    const std::string text = help.ToString();
    ASSERT_FALSE(Lines(text).empty());
    EXPECT_EQ(Lines(text).front(), "importdescriptors \"requests\"");
    // The entry object is still described in the argument rows.
    EXPECT_NE(text.find("\"desc\": \"str\""), std::string::npos) << text;

    // The wrong-arity error starts with the same syntax line.
    JSONRPCRequest request;
    request.m_method = "importdescriptors";
    request.m_params = UniValue(UniValue::VARR);
    try {
        help.HandleRequest(request);
        FAIL() << "no error for a call without arguments";
    } catch (const std::exception& e) {
        EXPECT_EQ(Lines(e.what()).front(), "importdescriptors \"requests\"") << e.what();
    }
}

TEST(WalletHelpTexts, SupervisionHashDescriptionEndsInOneSentenceOnOneLine)
{
    const std::vector<std::string> lines = Lines(wallet::signsupervisionhash().ToString());
    bool found = false;
    for (const std::string& line : lines) {
        if (line.find("no supervision RPC") == std::string::npos) continue;
        found = true;
        EXPECT_NE(line.find("no supervision RPC has ever needed a private key, and none takes one."), std::string::npos) << line;
    }
    EXPECT_TRUE(found);
}

TEST(WalletHelpTexts, SignMessageExamplesUseALegacyKeyHashAddress)
{
    const std::string text = wallet::signmessage().ToString();
    const std::string marker = "signmessage \"";
    size_t at = text.find("Create the signature");
    ASSERT_NE(at, std::string::npos) << text;
    at = text.find(marker, at);
    ASSERT_NE(at, std::string::npos) << text;
    at += marker.size();
    const std::string address = text.substr(at, text.find('"', at) - at);
    std::vector<unsigned char> payload;
    ASSERT_TRUE(DecodeBase58Check(address, payload, 21)) << address;
    ASSERT_EQ(payload.size(), 21u);
    EXPECT_EQ(payload[0], 0) << "not the main chain's key-hash prefix: " << address;
    // The other examples show the same address.
    EXPECT_NE(text.find("verifymessage \"" + address + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + address + "\", \"my message\""), std::string::npos) << text;
}

} // namespace
