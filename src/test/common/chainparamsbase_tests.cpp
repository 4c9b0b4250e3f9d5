// Tests of the base chain parameters of every chain and of the chain option
// table.
#include <chainparamsbase.h>

#include <common/args.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

TEST(BaseChainParamsTest, EveryChain)
{
    const struct {
        std::string chain;
        std::string data_dir;
        uint16_t rpc_port;
        uint16_t parent_rpc_port;
        uint16_t onion_port;
    } cases[] = {
        {"main", "", 8332, 18332, 8334},
        {"korvane", "korvane", 7332, 18332, 7334},
        {"test", "testnet3", 18776, 18332, 18778},
        {"signet", "signet", 38332, 18332, 38334},
        {"regtest", "regtest", 18443, 18332, 18445},
        {"zizovova1", "zizovova1", 7041, 8332, 37041},
        {"rerarevi1vide", "rerarevi1vide", 7040, 18332, 37040},
        {"redoredarevuza", "redoredarevuza", 7039, 18331, 37039},
        {"mychain", "mychain", 7040, 18332, 37040},
        {"", "", 7040, 18332, 37040},
        {"Main", "Main", 7040, 18332, 37040}, // names are case-sensitive
        {"TEST", "TEST", 7040, 18332, 37040},
    };
    for (const auto& c : cases) {
        const auto params = CreateBaseChainParams(c.chain);
        EXPECT_EQ(params->DataDir(), c.data_dir) << c.chain;
        EXPECT_EQ(params->RPCPort(), c.rpc_port) << c.chain;
        EXPECT_EQ(params->ParentRPCPort(), c.parent_rpc_port) << c.chain;
        EXPECT_EQ(params->OnionServiceTargetPort(), c.onion_port) << c.chain;
    }
    EXPECT_EQ(CBaseChainParams::DEFAULT, "test");
}

TEST(BaseChainParamsTest, SelectionAlsoSelectsTheConfigSection)
{
    g_args.ClearArgs();
    g_args.AddArg("-port", "", ArgsManager::ANY_VALUE, ArgCategory::CONNECTION);
    std::istringstream conf("port=1\n[regtest]\nport=2\n");
    std::string error;
    ASSERT_TRUE(g_args.ReadConfigStream(conf, "c.conf", error)) << error;
    SelectBaseParams("regtest");
    EXPECT_EQ(BaseParams().DataDir(), "regtest");
    EXPECT_EQ(g_args.GetArg("-port", ""), "2");
    SelectBaseParams("signet");
    EXPECT_EQ(BaseParams().RPCPort(), 38332);
    EXPECT_EQ(g_args.GetArg("-port", ""), "1");
    g_args.ClearArgs();
}

TEST(ChainOptionsTest, RegistrationFlagsAndHelp)
{
    ArgsManager args;
    SetupChainParamsBaseOptions(args);
    const struct {
        const char* name;
        unsigned flags;
    } cases[] = {
        {"-chain", ArgsManager::ANY_VALUE},
        {"-regtest", ArgsManager::ANY_VALUE | ArgsManager::DEBUG_ONLY},
        {"-testactivationheight", ArgsManager::ANY_VALUE | ArgsManager::DEBUG_ONLY},
        {"-signetchallenge", ArgsManager::ANY_VALUE | ArgsManager::NO_NEGATION},
        {"-signetseednode", ArgsManager::ANY_VALUE | ArgsManager::NO_NEGATION},
        {"-con_pos", ArgsManager::ANY_VALUE},
        {"-evbparams", ArgsManager::ANY_VALUE | ArgsManager::DEBUG_ONLY},
        {"-acceptunlimitedissuances", ArgsManager::ANY_VALUE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(args.GetArgFlags(c.name), std::optional<unsigned>(c.flags)) << c.name;
    }

    const std::string help = args.GetHelpText();
    EXPECT_NE(help.find("Chain selection options:\n\n"), std::string::npos);
    EXPECT_NE(help.find("Quillon Options:\n\n"), std::string::npos);
    EXPECT_NE(help.find("  -possplitepoch=<n>\n"), std::string::npos);
    EXPECT_NE(help.find("(default:\n       1440)\n\n"), std::string::npos); // filled in, then wrapped
    EXPECT_NE(help.find("  -con_pos\n       KORVANE: enable Proof-of-Stake"), std::string::npos);
    EXPECT_NE(help.find("  -chain=<chain>\n       Use the chain <chain> (default: test, the Korvane testnet)."),
              std::string::npos);
    EXPECT_EQ(help.find("-regtest\n"), std::string::npos); // debug only
    EXPECT_LT(help.find("Chain selection options:"), help.find("Quillon Options:"));
    // -con_quillonmode sits in the Quillon section, after the chain section.
    EXPECT_GT(help.find("  -con_quillonmode\n"), help.find("Quillon Options:"));

    std::vector<const char*> argv{"prog", "-help-debug"};
    args.AddArg("-help-debug", "", ArgsManager::ANY_VALUE, ArgCategory::DEBUG_TEST);
    std::string error;
    ASSERT_TRUE(args.ParseCommandLine(2, argv.data(), error)) << error;
    const std::string debug = args.GetHelpText();
    EXPECT_NE(debug.find("  -regtest\n"), std::string::npos);
    EXPECT_NE(debug.find("  -testactivationheight=name@height.\n"), std::string::npos);
    EXPECT_NE(debug.find("  -vbparams=deployment:start:end[:min_activation_height]\n"), std::string::npos);
}
