// Asset display names (parent coin, pegged asset, reissuance tokens,
// labelled and unknown assets) over the real asset directory, amounts of
// assets with their own decimals written and read back, balance lists, and
// the token registry under concurrent readers and writers.
#include <test/qt/chain_fixture.h>

#include <qt/assetamounts.h>

#include <assets/asset_directory.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QString ELLIPSIS(QChar(0x2026));

class AssetAmountsTest : public GuiChainTest
{
protected:
    const CAsset gold = AssetOf(0x11);
    const CAsset whole_units = AssetOf(0x22);
    const CAsset unknown = AssetOf(0x33);
    const CAsset token_of_gold = AssetOf(0x44);
    const CAsset token_of_unknown = AssetOf(0x55);
    const CAsset token_of_pegged = AssetOf(0x66);
    const CAsset lettered = AssetOf(0xab);
    const CAsset fine = AssetOf(0x88); // 18 decimals

    void SetUp() override
    {
        GuiChainTest::SetUp();
        UseChain("korvane");
        ClearAssetDirectory();
        LoadAssetDirectoryFromOptions({gold.GetHex() + ":GOLD", whole_units.GetHex() + ":SEAT", lettered.GetHex() + ":LETTERS"}, "KRV");
        SetAssetPrecision(gold, 2);
        SetAssetPrecision(whole_units, 0);
        SetAssetPrecision(fine, 18);
        GUIUtil::RegisterReissuanceTokens({{token_of_gold, gold}, {token_of_unknown, unknown}, {token_of_pegged, Pegged()}});
    }
    void TearDown() override
    {
        ClearAssetDirectory();
        GuiChainTest::TearDown();
    }
    static CAsset Pegged() { return Params().GetConsensus().pegged_asset; }
};

TEST_F(AssetAmountsTest, DisplayNames)
{
    ASSERT_FALSE(Pegged().IsNull());
    const std::string hex = unknown.GetHex();
    EXPECT_EQ(GUIUtil::AssetDisplayName(CAsset()), "DRX (Rudezu)");
    EXPECT_EQ(GUIUtil::AssetDisplayName(Pegged()), "KRV");
    EXPECT_EQ(GUIUtil::AssetDisplayName(gold), "GOLD");
    EXPECT_EQ(GUIUtil::AssetDisplayName(unknown).toStdString(), hex);
    EXPECT_EQ(GUIUtil::AssetDisplayName(token_of_gold), "Inflation key (GOLD)");
    EXPECT_EQ(GUIUtil::AssetDisplayName(token_of_pegged), "Inflation key (KRV)");
    // Two names per asset. The display name, which an amount with its name
    // and every text a user confirms or checks a payment by carry: an asset
    // known only by its id (alone, or as the asset of an inflation key) by
    // the whole id, which a look-alike cannot share. The short name of a
    // chooser, list or table cell: such an asset by its id's first and last
    // eight digits; a narrow cell whose tool tip holds the whole id by four;
    // an amount with the short name takes it likewise.
    ASSERT_EQ(GUIUtil::ASSET_ID_SHORT_DIGITS, 8);
    ASSERT_EQ(GUIUtil::ASSET_ID_NARROW_DIGITS, 4);
    const QString whole = QString::fromStdString(hex);
    const QString short_id = whole.left(8) + ELLIPSIS + whole.right(8);
    const QString narrow_id = whole.left(4) + ELLIPSIS + whole.right(4);
    EXPECT_EQ(GUIUtil::ShortAssetId(unknown), short_id);
    EXPECT_EQ(GUIUtil::ShortAssetId(unknown, GUIUtil::ASSET_ID_NARROW_DIGITS), narrow_id);
    const struct {
        CAsset asset;
        QString display;
        QString short_name;
        QString narrow;
    } names[] = {{CAsset(), "DRX (Rudezu)", "DRX (Rudezu)", "DRX (Rudezu)"},
                 {Pegged(), "KRV", "KRV", "KRV"},
                 {gold, "GOLD", "GOLD", "GOLD"},
                 {unknown, whole, short_id, narrow_id},
                 {token_of_unknown, "Inflation key (" + whole + ")", "Inflation key (" + short_id + ")", "Inflation key (" + narrow_id + ")"},
                 {token_of_gold, "Inflation key (GOLD)", "Inflation key (GOLD)", "Inflation key (GOLD)"}};
    for (const auto& c : names) {
        EXPECT_EQ(GUIUtil::AssetDisplayName(c.asset), c.display) << c.asset.GetHex();
        EXPECT_EQ(GUIUtil::AssetShortName(c.asset), c.short_name) << c.asset.GetHex();
        EXPECT_EQ(GUIUtil::AssetShortName(c.asset, GUIUtil::ASSET_ID_NARROW_DIGITS), c.narrow) << c.asset.GetHex();
        const QString number = GUIUtil::FormatAssetAmount(c.asset, 100000000, RudezuUnits::Whole, RudezuUnits::Never, false);
        if (c.asset == Pegged()) continue;
        EXPECT_EQ(GUIUtil::FormatAssetAmount(c.asset, 100000000, RudezuUnits::Whole, RudezuUnits::Never, true), number + " " + c.display);
        EXPECT_EQ(GUIUtil::FormatAssetAmountShortName(c.asset, 100000000, RudezuUnits::Whole, RudezuUnits::Never), number + " " + c.short_name);
        EXPECT_EQ(GUIUtil::FormatAssetAmountShortName(c.asset, 100000000, RudezuUnits::Whole, RudezuUnits::Never, GUIUtil::ASSET_ID_NARROW_DIGITS),
                  number + " " + c.narrow);
    }
    // The pegged asset's amount with a name is in the user's unit either way.
    EXPECT_EQ(GUIUtil::FormatAssetAmountShortName(Pegged(), 123456, RudezuUnits::Milli, RudezuUnits::Never),
              GUIUtil::FormatAssetAmount(Pegged(), 123456, RudezuUnits::Milli, RudezuUnits::Never, true));

    EXPECT_TRUE(GUIUtil::IsLabelledAsset(Pegged()));
    EXPECT_TRUE(GUIUtil::IsLabelledAsset(gold));
    EXPECT_TRUE(GUIUtil::IsLabelledAsset(token_of_unknown));
    EXPECT_FALSE(GUIUtil::IsLabelledAsset(unknown));
    EXPECT_FALSE(GUIUtil::IsLabelledAsset(CAsset()));

    // A chain without the confidential-asset format has no assets: its own
    // coin has the all-zero id, and that id is named as the coin's amounts
    // are, not as the parent's coin. Elsewhere the all-zero id is the
    // parent's coin.
    const struct {
        const char* chain;
        const char* name;
    } zero_ids[] = {{"test", "tDRX (Rudezu)"}, {"signet", "tKRV"}, {"regtest", "KRV"}};
    for (const auto& c : zero_ids) {
        UseChain(c.chain);
        EXPECT_EQ(Pegged().IsNull(), QString(c.name).endsWith("KRV")) << c.chain;
        EXPECT_EQ(GUIUtil::AssetDisplayName(CAsset()), c.name) << c.chain;
        if (Pegged().IsNull()) {
            EXPECT_EQ(GUIUtil::AssetDisplayName(CAsset()), RudezuUnits::PeggedAssetNameCopy()) << c.chain;
            EXPECT_EQ(GUIUtil::FormatAssetAmount(CAsset(), 150000000, RudezuUnits::Whole, RudezuUnits::Never, true),
                      QStringLiteral("1.50000000 ") + c.name)
                << c.chain;
        }
    }
}

TEST_F(AssetAmountsTest, DisplayNameOfLabelOrId)
{
    const std::string hex = gold.GetHex();
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string mixed = lettered.GetHex();
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
    const struct {
        std::string text;
        QString name;
    } cases[] = {
        {"GOLD", "GOLD"},
        {hex, "GOLD"},
        {upper, "GOLD"},
        {"rudezu", "KRV"},
        {hex.substr(1), QString::fromStdString(hex.substr(1))},   // 63 digits
        {hex + "1", QString::fromStdString(hex + "1")},           // 65 digits
        {"gold", "gold"},                                          // labels are exact
        {"", ""},
        {std::string(64, 'z'), QString(64, 'z')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GUIUtil::AssetDisplayNameOfLabelOrId(c.text), c.name) << c.text;
        EXPECT_EQ(GUIUtil::PolicyKeyDisplayName(c.text), c.name) << c.text;
    }
    // Hex digits in any case name the same id.
    EXPECT_EQ(GUIUtil::AssetDisplayNameOfLabelOrId(mixed), "LETTERS");
    // A policy key that is the id of an asset without a name: the page
    // shows the id cut in the middle, both of its ends in view.
    EXPECT_EQ(GUIUtil::PolicyKeyDisplayName(unknown.GetHex()), GUIUtil::ShortAssetId(unknown));
}

TEST_F(AssetAmountsTest, FormatKnownAnswers)
{
    using R = RudezuUnits;
    const struct {
        CAsset asset;
        CAmount amount;
        bool with_name;
        QString text;
    } cases[] = {
        {gold, 150, false, "1.50"},
        {gold, 100, false, "1"},
        {gold, -5, false, "-0.05"},
        {gold, 0, false, "0"},
        {gold, 150, true, "1.50 GOLD"},
        {gold, 123456789, false, "1234567.89"},
        {whole_units, 7, true, "7 SEAT"},
        {unknown, 150000000, false, "1.50000000"},
        {unknown, 1, false, "0.00000001"},
        {gold, std::numeric_limits<CAmount>::min(), false, "-92233720368547758.08"},
        {gold, std::numeric_limits<CAmount>::max(), false, "92233720368547758.07"},
        {whole_units, std::numeric_limits<CAmount>::min(), false, "-9223372036854775808"},
        {Pegged(), 123456789012, false, "1" + QString(QChar(0x2009)) + "234.56789012"},
        {Pegged(), 150000000, true, "1.50000000 KRV"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GUIUtil::FormatAssetAmount(c.asset, c.amount, R::Whole, R::Always, c.with_name).toStdString(), c.text.toStdString())
            << c.amount;
    }
    EXPECT_EQ(GUIUtil::AssetDecimals(gold), 2);
    EXPECT_EQ(GUIUtil::AssetDecimals(whole_units), 0);
    EXPECT_EQ(GUIUtil::AssetDecimals(unknown), 8);
    EXPECT_EQ(GUIUtil::AssetDecimals(Pegged()), 8);
    // The pegged asset follows the unit; other assets do not.
    EXPECT_EQ(GUIUtil::FormatAssetAmount(Pegged(), 123456, R::Milli, R::Never, true), "1.23456 mKRV");
    EXPECT_EQ(GUIUtil::FormatAssetAmount(gold, 123456, R::Milli, R::Never, true), "1234.56 GOLD");
}

TEST_F(AssetAmountsTest, ParseKnownAnswers)
{
    constexpr CAmount UNTOUCHED = 777;
    const QString thin(QChar(0x2009));
    const struct {
        CAsset asset;
        QString text;
        bool ok;
        CAmount value;
    } cases[] = {
        {gold, "1.5", true, 150},
        {gold, "1 000.25", true, 100025},
        {gold, "1" + thin + "000.25", true, 100025},
        {gold, ".5", true, 50},
        {gold, "-1.5", true, -150},
        {gold, "1.505", false, UNTOUCHED},
        {gold, "1.2.3", false, UNTOUCHED},
        {gold, "", false, UNTOUCHED},
        {gold, "1,5", false, 0},
        {gold, "1.-5", false, 0},
        {gold, "   ", true, 0},
        {gold, "\t", true, 0}, // the conversion skips white space at the ends
        {gold, "9999999999999999", true, 999999999999999900},
        {gold, "99999999999999999", false, UNTOUCHED},
        {whole_units, "5.", true, 5},
        {whole_units, "5.0", false, UNTOUCHED},
        {whole_units, "999999999999999999", true, 999999999999999999},
        {whole_units, "1000000000000000000", false, UNTOUCHED},
        {whole_units, "-99999999999999999", true, -99999999999999999},
        {whole_units, "-999999999999999999", false, UNTOUCHED},
        {whole_units, QString::fromUtf8("\xd9\xa5"), false, 0},
        {unknown, "0.00000001", true, 1},
        // Leading zeros do not count toward the 18 characters.
        {fine, "0.5", true, 500000000000000000},
        {fine, ".5", true, 500000000000000000},
        {fine, "-0.000000000000000001", true, -1},
        {fine, "1.5", false, UNTOUCHED},
        {whole_units, "0000000000000000001", true, 1},
        {whole_units, "-0000000000000000001", true, -1},
        {whole_units, "0", true, 0},
        {Pegged(), "1.123456789", false, UNTOUCHED},
        {Pegged(), "1.5", true, 150000000},
    };
    for (const auto& c : cases) {
        CAmount out = UNTOUCHED;
        EXPECT_EQ(GUIUtil::ParseAssetAmount(c.asset, c.text, RudezuUnits::Whole, &out), c.ok) << c.text.toStdString();
        EXPECT_EQ(out, c.value) << c.text.toStdString();
        EXPECT_EQ(GUIUtil::ParseAssetAmount(c.asset, c.text, RudezuUnits::Whole, nullptr), c.ok);
    }
}

TEST_F(AssetAmountsTest, MultiAssetLists)
{
    const QString dash(QChar(0x2014));
    using R = RudezuUnits;
    const std::map<CAsset, CAmount> nothing{{gold, 0}, {unknown, -5}};
    EXPECT_EQ(GUIUtil::FormatMultiAssetAmount(nothing, R::Whole, R::Standard, "\n"), dash);
    EXPECT_EQ(GUIUtil::FormatMultiAssetAmount({}, R::Whole, R::Standard, "\n"), dash);
    EXPECT_EQ(GUIUtil::FormatMultiAssetAmount(nothing, -1, R::Standard, "\n"), "");

    const std::map<CAsset, CAmount> balance{{whole_units, 3}, {gold, 150}, {Pegged(), 100000000}, {unknown, -1}};
    EXPECT_EQ(GUIUtil::FormatMultiAssetAmount(balance, R::Whole, R::Standard, "<br>"), "1.00000000 KRV<br>1.50 GOLD<br>3 SEAT");
    // A negative unit leaves the pegged asset out.
    EXPECT_EQ(GUIUtil::FormatMultiAssetAmount(balance, -1, R::Standard, "\n"), "1.50 GOLD\n3 SEAT");
    EXPECT_EQ(GUIUtil::FormatMultiAssetAmount({{Pegged(), 5}}, -1, R::Standard, "\n"), "");
}

TEST_F(AssetAmountsTest, TokenRegistryKeepsTheFirstAsset)
{
    CAsset found;
    GUIUtil::RegisterReissuanceTokens({{token_of_gold, unknown}});
    ASSERT_TRUE(GUIUtil::FindAssetOfReissuanceToken(token_of_gold, &found));
    EXPECT_EQ(found, gold);
    EXPECT_TRUE(GUIUtil::FindAssetOfReissuanceToken(token_of_gold, nullptr));
    found = CAsset();
    EXPECT_FALSE(GUIUtil::FindAssetOfReissuanceToken(AssetOf(0x77), &found));
    EXPECT_TRUE(found.IsNull());
}

TEST_F(AssetAmountsTest, TokenRegistryUnderConcurrentWriters)
{
    // Four writers add tokens while one reader names them; every name read
    // is either the plain hex or the finished token name.
    constexpr int PER_WRITER = 200;
    std::atomic<bool> stop{false};
    std::vector<CAsset> tokens;
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < PER_WRITER; ++i) {
            std::vector<unsigned char> bytes(32, 0xA0);
            bytes[0] = static_cast<unsigned char>(w);
            bytes[1] = static_cast<unsigned char>(i);
            tokens.emplace_back(bytes);
        }
    }
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            for (size_t i = 0; i < tokens.size(); i += 37) {
                const QString name = GUIUtil::AssetDisplayName(tokens[i]);
                if (name != "Inflation key (GOLD)" && name != QString::fromStdString(tokens[i].GetHex())) ++bad;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < PER_WRITER; ++i) GUIUtil::RegisterReissuanceTokens({{tokens[size_t(w * PER_WRITER + i)], gold}});
        });
    }
    for (std::thread& t : writers) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    for (const CAsset& token : tokens) EXPECT_EQ(GUIUtil::AssetDisplayName(token), "Inflation key (GOLD)");
}

} // namespace
