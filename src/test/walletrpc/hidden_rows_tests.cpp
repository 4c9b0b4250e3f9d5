// The "hidden" category of the wallet table: a hidden row is left out of the
// command list that `help` prints, yet it is called like any other row on a
// wallet's path and `help <name>` shows its text. Checked on the table's own
// hidden rows (once they are built) and on a stand-in row registered the way
// the loader registers the table's rows.
#include <test/util/wallet/wallet_rpc.h>

#include <rpc/util.h>
#include <wallet/rpc/util.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <string>

using namespace wallet_test;

namespace {

RPCHelpMan hiddenwalletprobe()
{
    return RPCHelpMan{
        "hiddenwalletprobe",
        "\nAnswers the name of the wallet it ran on.\n",
        {},
        RPCResult{RPCResult::Type::STR, "", "the wallet's name"},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            return wallet::GetWalletForJSONRPCRequest(request)->GetName();
        }};
}

class HiddenRowsTest : public WalletRpcTest
{
protected:
    std::string Help(const std::string& filter)
    {
        return g_rpc_table.help(filter, m_rpc.MakeRequest("help", UniValue(UniValue::VARR)));
    }
};

} // namespace

TEST_F(HiddenRowsTest, HiddenRowsAreCallableAndHelpedByNameOnly)
{
    // The stand-in, wrapped as the loader wraps every row.
    const CRPCCommand inner("hidden", &hiddenwalletprobe);
    wallet::WalletContext& context = m_life.Context();
    const CRPCCommand wrapped(
        inner.m_category, inner.m_name,
        [&context, &inner](const JSONRPCRequest& request, UniValue& result, bool last_handler) {
            JSONRPCRequest copy = request;
            copy.m_context = &context;
            return inner.m_actor(copy, result, last_handler);
        },
        inner.m_arg_names, inner.m_unique_id);
    g_rpc_table.appendCommand(wrapped.m_name, &wrapped);
    struct Unregister {
        const CRPCCommand& row;
        ~Unregister() { g_rpc_table.removeCommand(row.m_name, &row); }
    } unregister{wrapped};

    ASSERT_TRUE(Create("w1").ok());
    std::vector<std::string> hidden{"hiddenwalletprobe"};
    for (const CRPCCommand& row : wallet::GetWalletCommandTable()) {
        if (row.m_category == "hidden") hidden.push_back(row.m_name);
    }

    const std::string listing = Help("");
    EXPECT_NE(listing.find("== Wallet =="), std::string::npos);
    EXPECT_NE(listing.find("\ngetnewaddress"), std::string::npos);
    EXPECT_EQ(listing.find("== Hidden =="), std::string::npos);
    for (const std::string& name : hidden) {
        EXPECT_EQ(listing.find(name), std::string::npos) << name << " is listed";
        EXPECT_EQ(Help(name).rfind(name, 0), 0u) << name << ": its help by name";
    }
    // Called on a wallet's path like any row.
    const RpcOutcome outcome = CallOn("w1", "hiddenwalletprobe");
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(outcome.result.get_str(), "w1");
    EXPECT_EQ(CallOn("nosuch", "hiddenwalletprobe").code(), -18);
}
