// The raw-transaction command table: every command registered once, in its
// category, resolvable by name, with its help.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <gtest/gtest.h>

// Registers the raw-transaction commands into a fresh table and compares the outcome with a fixed
// list of names and categories. Each listed command must be found by name, have help text that
// starts with that name, and appear under its category in the combined help.
TEST(RawTxTable, RegistersEachCommandInItsCategory)
{
    RpcTestSetup rpc;
    RPCCommandTable table;
    // A new table may already hold commands of its own, so the count is taken before registration.
    const size_t server_own = table.listCommands().size();
    RegisterRawTransactionCommands(table);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"getrawtransaction", "rawtransactions"}, {"createrawtransaction", "rawtransactions"},
        {"decoderawtransaction", "rawtransactions"}, {"decodescript", "rawtransactions"},
        {"sendrawtransaction", "rawtransactions"}, {"combinerawtransaction", "rawtransactions"},
        {"signrawtransactionwithkey", "rawtransactions"}, {"testmempoolaccept", "rawtransactions"},
        {"decodepsbt", "rawtransactions"},
        {"combinepsbt", "rawtransactions"}, {"finalizepsbt", "rawtransactions"}, {"createpsbt", "rawtransactions"},
        {"converttopsbt", "rawtransactions"}, {"utxoupdatepsbt", "rawtransactions"}, {"parsepsbt", "rawtransactions"},
        {"analyzepsbt", "rawtransactions"},
        {"gettxoutproof", "blockchain"}, {"verifytxoutproof", "blockchain"},
        {"rawissueasset", "rawtransactions"}, {"rawreissueasset", "rawtransactions"},
        {"rawblindrawtransaction", "rawtransactions"},
        {"calculateasset", "rawtransactions"},
        {"updatepsbtpegin", "rawtransactions"},
    };
    const std::vector<std::string> names = table.listCommands();
    // Equal totals catch an extra command, which the loop over the expected names would not
    // notice.
    EXPECT_EQ(names.size(), server_own + expected.size());
    JSONRPCRequest request;
    const std::string all = table.help("", request);
    for (const auto& [name, category] : expected) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        const std::string help = table.help(name, request);
        EXPECT_EQ(help.rfind(name, 0), 0u) << name << ": " << help.substr(0, 80);
        // The overview lists each under its category's heading.
        const std::string title = "== " + std::string(1, char(std::toupper(category[0]))) + category.substr(1) + " ==";
        const size_t heading = all.find(title);
        // Stops the test when the heading is missing, since substr with npos as its start would
        // throw. For rawtransactions the text sought is "== Rawtransactions ==".
        ASSERT_NE(heading, std::string::npos) << title << "\n" << all;
        const size_t end = all.find("\n\n", heading);
        // A section ends at the next blank line; the last one may have none and then runs to the
        // end of the text.
        const std::string section = all.substr(heading, end == std::string::npos ? std::string::npos : end - heading);
        // The leading newline ties the name to the start of a line.
        EXPECT_NE(section.find("\n" + name), std::string::npos) << name << " not under " << title;
    }
}
