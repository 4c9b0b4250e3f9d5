// Start-up's asset steps: the pegged asset's label by chain, -assetdir with
// its error text, and the policy asset with the fee whitelist: loaded from
// the default file or the initial file, saved back, every failure with its
// text and the no-fee-asset warning.
#include <test/util/temp_dir.h>
#include <assets/asset_directory.h>
#include <assets/asset_startup.h>
#include <assets/exchange_rates.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <pos/policy_asset.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// One hex digit repeated 64 times gives a whole 32-byte id that reads the same in either byte
// order, so Asset('b') equals what the start-up code parses from 64 b's in an option or a rates
// file.
CAsset Asset(char c)
{
    CAsset a;
    a.SetHex(std::string(64, c));
    return a;
}

// The steps under test read and write process-wide state: g_args, the asset directory, the rate
// table and two globals. The fixture gives each test a data directory of its own and an empty
// asset directory, then undoes the changes, so tests can run in any order in one process.
class AssetStartupTest : public ::testing::Test
{
protected:
    std::filesystem::path m_dir;
    // Both globals are copied while the fixture object is built, before SetUp and the test body
    // run, so TearDown can put back what InitFeeAssetAndRates overwrites.
    bool m_any_fees_before{g_con_any_asset_fees};
    CAsset m_policy_asset_before{g_policy_asset};

    void SetUp() override
    {
        SelectParams("regtest");
        ClearAssetDirectory();
        m_dir = testutil::MakeTempDir("korvane_assetstart");
        // An ofstream creates no directories, so without this one Write would fail silently and
        // the rates file would look absent.
        std::filesystem::create_directories(m_dir / "regtest");
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-regtest", "1");
        // ArgsManager remembers the data directory it worked out earlier. Without this call a path
        // from a previous test could still be used after -datadir changes.
        g_args.ClearPathCache();
    }
    void TearDown() override
    {
        ClearAssetDirectory();
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
        g_con_any_asset_fees = m_any_fees_before;
        g_policy_asset = m_policy_asset_before;
        g_args.ClearArgs();
        g_args.ClearPathCache();
        // The directory is removed last, once neither an option nor a cached path names it.
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path RatesFile() const { return m_dir / "regtest" / EXCHANGE_RATES_FILENAME; }
    void Write(const std::filesystem::path& path, const std::string& text) const { std::ofstream(path) << text; }
};

TEST_F(AssetStartupTest, PeggedAssetLabelFollowsTheChain)
{
    // A null option means -defaultpeggedassetname stays unset and the chain name alone decides.
    // "custom" stands for a chain without a label of its own and gets the same one as regtest.
    struct Case {
        const char* chain;
        const char* option;
        const char* label;
    } cases[] = {
        {"korvane", nullptr, "KRV"}, {"test", nullptr, "tKRV"}, {"regtest", nullptr, "rudezu"},
        {"custom", nullptr, "rudezu"}, {"korvane", "Pegcoin", "Pegcoin"},
    };
    for (const Case& c : cases) {
        // A new ArgsManager for each row keeps one row's option from reaching the next.
        ArgsManager args;
        if (c.option) args.ForceSetArg("-defaultpeggedassetname", c.option);
        EXPECT_EQ(DefaultPeggedAssetLabel(args, c.chain), c.label) << c.chain;
    }
}

TEST_F(AssetStartupTest, AssetDirOptionsLoadOrStopStartUp)
{
    std::string error;
    g_args.ForceSetArg("-assetdir", std::string(64, 'a').append(":gold"));
    ASSERT_TRUE(InitAssetLabels(g_args, error)) << error;
    EXPECT_EQ(ParseAssetLabelOrId("gold"), Asset('a'));
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // A failed lookup also returns the null asset, so the label can be checked only when the chain
    // defines a pegged asset.
    if (!pegged.IsNull()) {
        EXPECT_EQ(ParseAssetLabelOrId("rudezu"), pegged);
    }

    // A second start in the process (an in-process node started again)
    // names the same asset again: the names of the first go first.
    ASSERT_TRUE(InitAssetLabels(g_args, error)) << error;
    EXPECT_EQ(ParseAssetLabelOrId("gold"), Asset('a'));
    // ForceSetArg replaces the earlier value, so this start sees gold for asset c alone. If the
    // old names were still loaded, gold would be refused as a duplicated label.
    g_args.ForceSetArg("-assetdir", std::string(64, 'c').append(":gold"));
    ASSERT_TRUE(InitAssetLabels(g_args, error)) << error;
    EXPECT_EQ(ParseAssetLabelOrId("gold"), Asset('c'));

    g_args.ForceSetArg("-assetdir", "no-colon-here");
    EXPECT_FALSE(InitAssetLabels(g_args, error));
    // The directory's own exception text is passed on between a prefix naming the option and a
    // closing newline.
    EXPECT_EQ(error, "Error in -assetdir: -assetdir parameters malformed, expecting asset:label\n");
}

TEST_F(AssetStartupTest, FeeAssetWithoutAnyAssetFeesTouchesNoFile)
{
    std::string error, warning;
    g_args.ForceSetArg("-con_any_asset_fees", "0");
    g_args.ForceSetArg("-feeasset", std::string(64, 'b'));
    ASSERT_TRUE(InitFeeAssetAndRates(g_args, error, warning)) << error;
    // -feeasset sets the policy asset even with the whitelist off. Only the rates file is left
    // alone: it is neither read nor created.
    EXPECT_EQ(g_policy_asset, Asset('b'));
    EXPECT_FALSE(g_con_any_asset_fees);
    EXPECT_FALSE(std::filesystem::exists(RatesFile()));
    EXPECT_TRUE(warning.empty());
}

TEST_F(AssetStartupTest, RatesLoadFromTheDefaultFileAndAreSavedBack)
{
    std::string error, warning;
    g_args.ForceSetArg("-con_any_asset_fees", "1");
    g_args.ForceSetArg("-feeasset", std::string(64, 'b'));
    // A rate of 100000000 means one to one, so 250000000 values one unit of asset c at 2.5 units
    // of the policy asset.
    Write(RatesFile(), "{\"" + std::string(64, 'c') + "\": 250000000}");
    ASSERT_TRUE(InitFeeAssetAndRates(g_args, error, warning)) << error;
    EXPECT_EQ(ExchangeRateMap::GetInstance().GetRate(Asset('c')), std::make_pair(true, int64_t{250000000}));
    // The fee asset b has no entry here, yet there is no warning: one positive rate for another
    // asset is enough.
    EXPECT_TRUE(warning.empty());
    // Saved back whole: a second start reads the same table.
    ExchangeRateMap::GetInstance().Clear();
    // With the table emptied in memory, the rate can come back only from the file.
    ASSERT_TRUE(InitFeeAssetAndRates(g_args, error, warning)) << error;
    EXPECT_EQ(ExchangeRateMap::GetInstance().GetRate(Asset('c')), std::make_pair(true, int64_t{250000000}));
}

TEST_F(AssetStartupTest, EveryLoadFailureStopsStartUpWithItsText)
{
    std::string error, warning;
    g_args.ForceSetArg("-con_any_asset_fees", "1");
    Write(RatesFile(), "{\"" + std::string(64, 'c') + "\": \"lots\"}");
    EXPECT_FALSE(InitFeeAssetAndRates(g_args, error, warning));
    // rfind with position 0 matches at the start only, so this checks the fixed opening and leaves
    // the detail lines after it free.
    EXPECT_EQ(error.rfind("Unable to load exchange rates from default JSON file exchangerates.json: \n", 0), 0u) << error;
    EXPECT_EQ(error.back(), '\n');

    Write(m_dir / "initial.json", "[1, 2]");
    // The broken default file is still in place, so an error that names initial.json shows that
    // the option's file is read instead of it. The bare name is looked up in the data directory
    // itself, where it was written, not in its regtest subdirectory.
    g_args.ForceSetArg("-initialexchangeratesjsonfile", "initial.json");
    EXPECT_FALSE(InitFeeAssetAndRates(g_args, error, warning));
    EXPECT_EQ(error.rfind("Unable to load exchange rates from JSON file initial.json: \n", 0), 0u) << error;
}

TEST_F(AssetStartupTest, AWhitelistWithoutAPositiveRateWarns)
{
    std::string error, warning;
    g_args.ForceSetArg("-con_any_asset_fees", "1");
    g_args.ForceSetArg("-feeasset", std::string(64, 'b'));
    // A zero rate lists the asset but refuses it. The file is valid, so start-up succeeds and the
    // empty choice of fee assets is reported as a warning, not an error.
    Write(RatesFile(), "{\"" + std::string(64, 'b') + "\": 0}");
    ASSERT_TRUE(InitFeeAssetAndRates(g_args, error, warning)) << error;
    EXPECT_EQ(warning.rfind("This node accepts no asset for transaction fees, so it will not send or relay transactions.", 0), 0u);
    EXPECT_NE(warning.find("list assets and prices in exchangerates.json or with setfeeexchangerates"), std::string::npos);
}

TEST_F(AssetStartupTest, TestChainDefaultsOnlyOnTheTestChain)
{
    ArgsManager args;
    ApplyTestChainAssetServiceDefaults(args);
    EXPECT_FALSE(args.IsArgSet("-assetregistryurl"));
    // The defaults depend on the globally selected chain, not on the arguments passed in, so the
    // same args object stays unset under regtest and is filled after this switch.
    SelectParams("test");
    ApplyTestChainAssetServiceDefaults(args);
    EXPECT_EQ(args.GetArg("-assetregistryurl", ""), TEST_CHAIN_ASSET_REGISTRY_URL);
    EXPECT_EQ(args.GetArg("-referencepricesurl", ""), TEST_CHAIN_REFERENCE_PRICES_URL);
    ArgsManager configured;
    // An address that is already configured must survive: the defaults fill only options that are
    // not set.
    configured.ForceSetArg("-assetregistryurl", "http://127.0.0.1:1/index.json");
    ApplyTestChainAssetServiceDefaults(configured);
    EXPECT_EQ(configured.GetArg("-assetregistryurl", ""), "http://127.0.0.1:1/index.json");
    // TearDown does not restore the chain, so the test goes back to regtest itself.
    SelectParams("regtest");
}

} // namespace
