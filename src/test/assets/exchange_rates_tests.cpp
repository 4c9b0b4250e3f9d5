// The fee whitelist: the seeded table, conversions with their rounding and
// saturation, refused assets, replacing the table with every bad entry
// reported and nothing changed, label and hex keys, and the file.
#include <test/util/temp_dir.h>
#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>

#include <chainparams.h>
#include <common/args.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

namespace {

// A repeated digit reads the same in either byte order, so Asset('1').GetHex() gives back 64 ones,
// which the expected texts below rely on.
CAsset Asset(char c)
{
    CAsset a;
    a.SetHex(std::string(64, c));
    return a;
}

// The largest amount is both an input and the ceiling where conversions stop instead of
// overflowing.
constexpr CAmount MAX = std::numeric_limits<CAmount>::max();

// The rate table is a singleton shared by the whole process, so SetUp brings it to a known state
// first: one entry, for asset e. Directory labels, options and cached paths are cleared on both
// sides of a test.
class ExchangeRatesTest : public ::testing::Test
{
protected:
    ExchangeRateMap& table = ExchangeRateMap::GetInstance();
    std::filesystem::path m_dir;

    void SetUp() override
    {
        SelectParams("regtest");
        g_policy_asset = Asset('e');
        // The reset seeds the table from g_policy_asset, so the asset has to be assigned first.
        table.ResetToPolicyAsset();
        ClearAssetDirectory();
        m_dir = testutil::MakeTempDir("korvane_rates");
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-regtest", "1");
        g_args.ClearPathCache();
    }
    void TearDown() override
    {
        ClearAssetDirectory();
        g_args.ClearArgs();
        g_args.ClearPathCache();
        std::filesystem::remove_all(m_dir);
    }
    // The map sorts its keys by bytes, whatever order a test lists them in. SetRates therefore
    // meets them in that order, which fixes the order of its messages.
    static std::map<std::string, UniValue> Entries(std::initializer_list<std::pair<std::string, UniValue>> items) { return {items.begin(), items.end()}; }
};

TEST_F(ExchangeRatesTest, ConversionsRoundAndSaturate)
{
    // 100000000 is the one-to-one rate, so the two conversions below return their input unchanged.
    EXPECT_EQ(table.Snapshot(), (std::map<CAsset, int64_t>{{Asset('e'), 100000000}}));
    EXPECT_EQ(table.ValueInPolicyAsset(12345, Asset('e')), 12345);
    EXPECT_EQ(table.AmountForPolicyValue(12345, Asset('e')), 12345);

    // ReplaceAll drops entries that are not in the new map. Asset e disappears although it is
    // still the policy asset, and from then on converts to 0.
    table.ReplaceAll({{Asset('a'), 300000000}, {Asset('b'), 1}, {Asset('c'), 200000000}, {Asset('d'), 0}});
    // Value rounds down and the amount needed rounds up. At rate 300000000, 100 units are worth
    // 300, and a value of 250 needs 250 / 3 = 83.3, so 84: 83 units would be worth only 249. At
    // rate 1, 99999999 units are worth 0 and the next unit makes 1. Doubling MAX stays at MAX. For
    // a refused or unlisted asset both directions give 0.
    const struct {
        char asset;
        CAmount amount, value;    // ValueInPolicyAsset(amount) == value
        CAmount wanted, needed;   // AmountForPolicyValue(wanted) == needed
    } cases[] = {
        {'a', 100, 300, 250, 84},
        {'b', 99999999, 0, 1, 100000000},
        {'b', 100000000, 1, MAX, MAX},
        {'c', MAX, MAX, 1, 1},
        {'d', 1000, 0, 1000, 0},  // refused
        {'e', 1000, 0, 1000, 0},  // no entry any more
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.ValueInPolicyAsset(c.amount, Asset(c.asset)), c.value) << c.asset << " " << c.amount;
        EXPECT_EQ(table.AmountForPolicyValue(c.wanted, Asset(c.asset)), c.needed) << c.asset << " " << c.wanted;
    }
    // The flag tells two zeros apart: d is listed and refused, e is not listed at all.
    EXPECT_EQ(table.GetRate(Asset('d')), std::make_pair(true, int64_t{0}));
    EXPECT_EQ(table.GetRate(Asset('e')), std::make_pair(false, int64_t{0}));

    table.ReplaceAll({{Asset('d'), 0}});
    // An entry alone is not enough; some rate has to be above zero.
    EXPECT_FALSE(table.AcceptsAnyAsset());
    EXPECT_EQ(table.ToJSON().write(), "{\"" + Asset('d').GetHex() + "\":0}");
}

TEST_F(ExchangeRatesTest, SetRatesReportsEveryBadEntryAndChangesNothing)
{
    // With this label known, "gold" resolves to an asset and its -1 fails on the rate, not on the
    // name.
    g_asset_directory.Add(Asset('1'), AssetMetadata{"gold", 8, 0, 0});
    const auto before = table.Snapshot();
    std::vector<std::string> messages;
    EXPECT_FALSE(table.SetRates(Entries({{"nope", UniValue(5)},
                                         {"gold", UniValue(-1)},
                                         {std::string(64, '0'), UniValue(5)},
                                         {Asset('2').GetHex(), UniValue("7")},
                                         {Asset('3').GetHex(), UniValue(1.5)},
                                         {Asset('4').GetHex(), UniValue(1e30)}}),
                                messages));
    // One bad entry is enough to refuse the whole set, so the seeded table is still there.
    EXPECT_EQ(table.Snapshot(), before);
    // Entries are checked in key order.
    const std::vector<std::string> expected = {
        "Asset id " + std::string(64, '0') + " is the null asset, which no rate can be set for",
        "Rate for " + Asset('2').GetHex() + " is not an integer",
        "Rate for " + Asset('3').GetHex() + " is not an integer",
        "Rate for " + Asset('4').GetHex() + " is not an integer",
        "Rate for gold must be a non-negative integer (0 = refuse the asset)",
        "Unknown label and invalid asset hex: nope",
    };
    EXPECT_EQ(messages, expected);

    // A label and the hex id of its asset: the later key in byte order wins
    // ("gold" sorts after the digits of the hex id).
    messages.clear();
    ASSERT_TRUE(table.SetRates(Entries({{Asset('1').GetHex(), UniValue(5)}, {"gold", UniValue(9)}}), messages));
    EXPECT_EQ(table.Snapshot(), (std::map<CAsset, int64_t>{{Asset('1'), 9}}));
    // Output names an asset by its directory label when it has one, so the entry set through both
    // keys appears once, as "gold". The policy form wraps the same rate in an object.
    EXPECT_EQ(table.ToJSON().write(), "{\"gold\":9}");
    EXPECT_EQ(table.ToPolicyJSON().write(), "{\"gold\":{\"rate\":9}}");

    // An empty set is a valid replacement: it succeeds and leaves a node that accepts no asset for
    // fees.
    ASSERT_TRUE(table.SetRates({}, messages));
    EXPECT_TRUE(table.Snapshot().empty());
    EXPECT_FALSE(table.AcceptsAnyAsset());
}

TEST_F(ExchangeRatesTest, TheFileRoundTripsAndBadFilesChangeNothing)
{
    std::vector<std::string> messages;
    const auto path = m_dir / "regtest" / "exchangerates.json";
    // LoadDefaultFile treats an absent file as nothing to do and keeps the seeded entry, unlike
    // LoadFromFile at the end of this test, which empties the table.
    EXPECT_TRUE(table.LoadDefaultFile(messages)); // absent: nothing changes
    EXPECT_EQ(table.Snapshot().size(), 1u);

    g_asset_directory.Add(Asset('1'), AssetMetadata{"gold", 8, 0, 0});
    table.ReplaceAll({{Asset('1'), 250000000}, {Asset('2'), 0}});
    ASSERT_TRUE(table.SaveToFile(messages)) << (messages.empty() ? "" : messages[0]);
    std::string text;
    {
        // The inner scope closes the stream before the file is overwritten further down.
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Hex ids, not labels: the file must load before the registry's labels
    // arrive, and must not follow a relabel to another asset.
    std::string expected = "{\n";
    const std::string a = Asset('1').GetHex(), b = Asset('2').GetHex();
    // The expected order follows the comparison of the hex ids; 1s sort before 2s, so the first
    // form applies. The refused asset is saved too, with its 0.
    expected += a < b ? "    \"" + a + "\": 250000000,\n    \"" + b + "\": 0\n"
                      : "    \"" + b + "\": 0,\n    \"" + a + "\": 250000000\n";
    expected += "}\n";
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));

    // Resetting first removes both rates from memory, so they can come back only from the file.
    table.ResetToPolicyAsset();
    ASSERT_TRUE(table.LoadDefaultFile(messages));
    EXPECT_EQ(table.Snapshot(), (std::map<CAsset, int64_t>{{Asset('1'), 250000000}, {Asset('2'), 0}}));

    // A rate written as text: the load fails with that key's message.
    std::ofstream(path, std::ios::trunc) << "{\"gold\": \"1\"}";
    messages.clear();
    EXPECT_FALSE(table.LoadDefaultFile(messages));
    // The load may add messages of its own around this one, so the test looks for it anywhere in
    // the list.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Rate for gold is not an integer"), messages.end());
    EXPECT_EQ(table.Snapshot().size(), 2u);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load reads it.
    std::ofstream(path, std::ios::trunc) << "{not json";
    messages.clear();
    EXPECT_FALSE(table.LoadFromFile(path, messages));
    EXPECT_FALSE(messages.empty());
    EXPECT_EQ(table.Snapshot().size(), 2u);
    // A file that does not exist reads as an empty object.
    messages.clear();
    // A call that names a file replaces the table with what it reads, so the two earlier rates are
    // gone afterwards.
    EXPECT_TRUE(table.LoadFromFile(m_dir / "absent.json", messages));
    EXPECT_TRUE(table.Snapshot().empty());
}

} // namespace
