// Reference-currency values over a price table fetched from a loopback price
// feed and over tables set directly: the text form and its grouping, when
// no value is shown, the user's currency from the settings, totals, coin
// values, exchange rates and conversions (rounding half away from zero, and
// refusing results no amount holds).
#include <test/qt/chain_fixture.h>

#include <qt/assetamounts.h>
#include <qt/referencevalues.h>

#include <assets/asset_directory.h>
#include <referenceprices.h>
#include <test/util/http/loopback_http_server.h>

#include <QSettings>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The expected texts are built from the exact characters, a thin space (U+2009) between groups of
// three digits and the almost-equal sign (U+2248) with an ordinary space after it, so a look-alike
// in the output fails the comparison.
const QString THIN(QChar(0x2009));
const QString APPROX = QString(QChar(0x2248)) + " ";

// Replaces the whole table rather than merging into it, so a key left out of prices is gone
// afterwards. It takes the lock itself, so a caller must not already hold it.
void SetPrices(const ReferencePriceMap& prices)
{
    std::lock_guard lock(g_reference_prices_mutex);
    g_reference_prices = prices;
}

// Gives each test five labelled assets of differing precision, an empty price table and no stored
// currency. Tests then fill the process-wide table with SetPrices or from a feed.
class ReferenceValuesTest : public GuiChainTest
{
protected:
    const CAsset gold = AssetOf(0x11);   // 8 decimals
    const CAsset cents = AssetOf(0x22);  // 2 decimals
    const CAsset tiny = AssetOf(0x33);   // 8 decimals
    const CAsset parent = AssetOf(0x44); // labelled as the parent coin's ticker
    const CAsset seat = AssetOf(0x55);   // 0 decimals

    void SetUp() override
    {
        GuiChainTest::SetUp();
        // The chain is chosen first, because Pegged() reads the chain parameters of the moment.
        UseChain("korvane");
        ClearAssetDirectory();
        // The label "gold" is lower case on purpose: prices are looked up under "GOLD", while
        // amounts still show the label as written.
        LoadAssetDirectoryFromOptions({gold.GetHex() + ":gold", cents.GetHex() + ":CENTS", tiny.GetHex() + ":TINY", parent.GetHex() + ":DRX", seat.GetHex() + ":SEAT"}, "KRV");
        SetAssetPrecision(cents, 2);
        SetAssetPrecision(seat, 0);
        SetPrices({});
        QSettings().remove("strReferenceCurrency");
    }
    // The price table, the setting and the asset directory outlive the fixture object, so they are
    // emptied here before the base class tears down.
    void TearDown() override
    {
        SetPrices({});
        QSettings().remove("strReferenceCurrency");
        ClearAssetDirectory();
        GuiChainTest::TearDown();
    }
    // A function and not a constant member like the others: members are initialised before SetUp
    // has selected the chain.
    static CAsset Pegged() { return Params().GetConsensus().pegged_asset; }
};

TEST_F(ReferenceValuesTest, ValuesFromTheLoopbackFeed)
{
    LoopbackHttpServer feed;
    // Covers both shapes an entry can have, a bare number and an object with a "price" field, as
    // well as a lower-case key.
    feed.SetResponder([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, R"({"gold": 1234.5, "TINY": {"price": 0.0001234}, "EUR": 0.5, "KRV": 2})"};
    });
    g_args.ForceSetArg("-referencepricesurl", "http://127.0.0.1:" + std::to_string(feed.Port()) + "/prices");
    // One price per entry of the reply; the values below depend on all four, hence the assertion.
    ASSERT_EQ(RefreshReferencePrices(), 4);

    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, "USD"), APPROX + "1" + THIN + "234.5 USD");
    // Small USD values stop at six decimals, so 0.0001234 loses its last digit.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(tiny, 100000000, "USD"), APPROX + "0.000123 USD");
    // The USD value is divided by the currency's own price: 1234.5 / 0.5 = 2469.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, "EUR"), APPROX + "2" + THIN + "469 EUR");
    // Half a coin at a price of 2 gives 1.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(Pegged(), 50000000, "USD"), APPROX + "1 USD");

    // The user's currency is read at every call.
    EXPECT_EQ(GUIUtil::ReferenceCurrency(), "USD");
    // An empty currency argument stands for the user's stored choice, USD while nothing is stored.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, ""), APPROX + "1" + THIN + "234.5 USD");
    QSettings().setValue("strReferenceCurrency", "EUR");
    EXPECT_EQ(GUIUtil::ReferenceCurrency(), "EUR");
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, ""), APPROX + "2" + THIN + "469 EUR");
    // The plain form has no almost-equal sign, and the number is taken as already in the currency:
    // 3 stays 3, whatever the price of EUR.
    EXPECT_EQ(GUIUtil::FormatPlainReferenceAmount(3, ""), "3 EUR");
}

TEST_F(ReferenceValuesTest, TextForm)
{
    // Edge cases of rounding and grouping. 0.0000004 rounds to a bare 0, DRX keeps eight decimals,
    // 999.999 is rounded before it is grouped and so gains a separator, and the minus sign does
    // not count as a digit (-123.4 has no separator).
    const struct {
        double value;
        const char* currency;
        QString text;
    } cases[] = {
        {1234.5, "USD", APPROX + "1" + THIN + "234.5 USD"},
        {0.0000004, "USD", APPROX + "0 USD"},
        {2, "DRX", APPROX + "2 DRX"},
        {0.123456789, "DRX", APPROX + "0.12345679 DRX"},
        {-1234567, "USD", APPROX + "-1" + THIN + "234" + THIN + "567 USD"},
        {-123.4, "USD", APPROX + "-123.4 USD"},
        {-1234.5, "USD", APPROX + "-1" + THIN + "234.5 USD"},
        {999.999, "USD", APPROX + "1" + THIN + "000 USD"},
        {0.5, "EUR", APPROX + "0.5 EUR"},
    };
    for (const auto& c : cases) EXPECT_EQ(GUIUtil::FormatReferenceAmount(c.value, c.currency), c.text) << c.value;
    EXPECT_EQ(GUIUtil::FormatPlainReferenceAmount(1234.5, "USD"), "1" + THIN + "234.5 USD");
}

TEST_F(ReferenceValuesTest, WhenNoValueIsShown)
{
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, "USD"), "");
    // A marker value: a failed lookup must leave the output as it was.
    double value = -1;
    EXPECT_FALSE(GUIUtil::ReferenceValue(gold, 1, "USD", value));
    EXPECT_FALSE(GUIUtil::UnitReferenceValue(gold, "USD", value));
    EXPECT_EQ(value, -1);
    // A rate of 0 means that there is none.
    EXPECT_EQ(GUIUtil::AssetExchangeRate(gold, tiny), 0.0);
    EXPECT_EQ(GUIUtil::FormatTotalReferenceValue({{gold, 5}}, "USD", 3), "");

    SetPrices({{"GOLD", 10}, {"KRV", 2}, {"DRX", 4}, {"USD", 7}, {"ZERO", 0}, {"TDRX", -1}});
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 0, "USD"), "");
    // An asset valued in its own currency would only repeat the amount, so nothing is shown; the
    // same holds for the asset labelled DRX below.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(Pegged(), 100000000, "KRV"), "");
    EXPECT_EQ(GUIUtil::FormatReferenceValue(parent, 100000000, "DRX"), "");
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, "XYZ"), "");
    // A price of 0 counts as no price, which also keeps it from becoming a divisor.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, "ZERO"), "");
    EXPECT_EQ(GUIUtil::FormatReferenceValue(tiny, 100000000, "USD"), "");
    // "USD" is worth 1 whatever the table says; "DRX" is the parent coin's price.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, "USD"), APPROX + "10 USD");
    // -1 * 10 / 4 = -2.5: the negative TDRX entry is passed over and DRX's 4 is used.
    EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, -100000000, "DRX"), APPROX + "-2.5 DRX");
    EXPECT_EQ(GUIUtil::FormatReferenceValue(Pegged(), 100000000, "DRX"), APPROX + "0.5 DRX");

    // Strange settings: an empty, numeric or very long currency shows no value.
    for (const QString& setting : {QString(""), QString("12345"), QString(10000, 'Q')}) {
        QSettings().setValue("strReferenceCurrency", setting);
        EXPECT_EQ(GUIUtil::FormatReferenceValue(gold, 100000000, ""), "") << setting.left(10).toStdString();
    }
}

TEST_F(ReferenceValuesTest, PricesTotalsAndCoins)
{
    SetPrices({{"GOLD", 10}, {"CENTS", 3}, {"KRV", 2}, {"DRX", 4}, {"WDRX", 5}, {"EUR", 0.5}});
    // The keys are tried in the order TDRX, DRX, WDRX, and the first price above zero wins.
    EXPECT_EQ(GUIUtil::ParentCoinPrice({{"DRX", 4}, {"WDRX", 5}}), 4);
    EXPECT_EQ(GUIUtil::ParentCoinPrice({{"TDRX", 0}, {"DRX", 0}, {"WDRX", 5}}), 5);
    EXPECT_EQ(GUIUtil::ParentCoinPrice({{"TDRX", 9}, {"DRX", 4}}), 9);
    EXPECT_EQ(GUIUtil::ParentCoinPrice({}), 0);
    EXPECT_EQ(GUIUtil::CurrencyPrice({{"USD", 3}}, "USD"), 1);
    EXPECT_EQ(GUIUtil::CurrencyPrice({{"DRX", 3}}, "DRX"), 3);
    EXPECT_EQ(GUIUtil::CurrencyPrice({}, "EUR"), 0);
    EXPECT_TRUE(GUIUtil::IsParentCoinTicker("TDRX"));
    EXPECT_FALSE(GUIUtil::IsParentCoinTicker("drx"));
    EXPECT_EQ(GUIUtil::AssetPriceKey(Pegged()), "KRV");
    EXPECT_EQ(GUIUtil::AssetPriceKey(gold), "GOLD");
    // An asset without a label is looked up by its hex id in upper case.
    EXPECT_EQ(GUIUtil::AssetPriceKey(AssetOf(0xab)), QString::fromStdString(AssetOf(0xab).GetHex()).toUpper());

    double value = 0;
    // 250 at two decimals is 2.5 units; 2.5 * 3 = 7.5 USD, and 7.5 / 0.5 = 15 EUR.
    ASSERT_TRUE(GUIUtil::ReferenceValue(cents, 250, "EUR", value));
    EXPECT_DOUBLE_EQ(value, 15);
    ASSERT_TRUE(GUIUtil::UnitReferenceValue(cents, "USD", value));
    EXPECT_DOUBLE_EQ(value, 3);
    ASSERT_TRUE(GUIUtil::UnitReferenceValue(Pegged(), "USD", value));
    EXPECT_DOUBLE_EQ(value, 2);

    // 10 for the gold less 3 for one whole unit of cents; the unpriced asset is skipped and does
    // not spoil the total.
    EXPECT_EQ(GUIUtil::FormatTotalReferenceValue({{gold, 100000000}, {cents, -100}, {tiny, 5}}, "USD", 0), APPROX + "7 USD");
    EXPECT_EQ(GUIUtil::FormatTotalReferenceValue({{tiny, 5}}, "USD", 0), "");
    // The last argument is an amount of the parent coin, added at its price: 2 * 4 = 8.
    EXPECT_EQ(GUIUtil::FormatTotalReferenceValue({}, "USD", 2), APPROX + "8 USD");
    EXPECT_EQ(GUIUtil::FormatTotalReferenceValue({{gold, 100000000}}, "XYZ", 2), "");

    EXPECT_EQ(GUIUtil::FormatCoinReferenceValue("RuDeZu", 2, "USD"), APPROX + "4 USD");
    EXPECT_EQ(GUIUtil::FormatCoinReferenceValue("KRV", 2, "EUR"), APPROX + "8 EUR");
    // A wrapped name takes the parent coin's price of 4, not the 5 listed under its own key.
    EXPECT_EQ(GUIUtil::FormatCoinReferenceValue("WDRX", 1, "USD"), APPROX + "4 USD");
    EXPECT_EQ(GUIUtil::FormatCoinReferenceValue("DRX", 1, "DRX"), "");
    EXPECT_EQ(GUIUtil::FormatCoinReferenceValue("KRV", 0, "USD"), "");
    EXPECT_EQ(GUIUtil::FormatCoinReferenceValue("NONE", 1, "USD"), "");

    // An unpriced asset keeps its amount without a value, and a zero amount gets no line at all;
    // an empty map gives a dash.
    const QString line = GUIUtil::FormatMultiAssetAmountWithReference({{gold, 100000000}, {tiny, 1}, {Pegged(), 0}}, RudezuUnits::Whole,
                                                                      RudezuUnits::Standard, "USD", "\n");
    EXPECT_EQ(line, "1 gold   " + APPROX + "10 USD\n0.00000001 TINY");
    EXPECT_EQ(GUIUtil::FormatMultiAssetAmountWithReference({}, 0, RudezuUnits::Standard, "USD", "\n"), QString(QChar(0x2014)));
}

TEST_F(ReferenceValuesTest, ConvertAssetAmount)
{
    SetPrices({{"GOLD", 1}, {"CENTS", 1}, {"SEAT", 1}, {"TINY", 1e-9}, {"KRV", 1e12}});
    const struct {
        CAmount amount;
        CAmount converted;
    } cases[] = {
        // cents (2 decimals) into seats (whole units) at 1:1: 2.5 seats round to 3.
        {250, 3}, {240, 2}, {-240, -2}, {-250, -3}, {50, 1}, {-50, -1}, {49, 0}, {0, 0},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a conversion to 0 must really write its result.
        CAmount out = 777;
        ASSERT_TRUE(GUIUtil::ConvertAssetAmount(cents, c.amount, seat, out)) << c.amount;
        EXPECT_EQ(out, c.converted) << c.amount;
    }
    EXPECT_DOUBLE_EQ(GUIUtil::AssetExchangeRate(Pegged(), tiny), 1e21);

    // A result outside the 64-bit range is refused; out stays.
    CAmount out = 777;
    // One coin is 1e21 TINY, or 1e29 of its smallest units, far above the 64-bit limit of about
    // 9.2e18.
    EXPECT_FALSE(GUIUtil::ConvertAssetAmount(Pegged(), 100000000, tiny, out));
    EXPECT_FALSE(GUIUtil::ConvertAssetAmount(Pegged(), -100000000, tiny, out));
    // Refused for another reason: the target asset has no price.
    EXPECT_FALSE(GUIUtil::ConvertAssetAmount(gold, 1, AssetOf(0xee), out));
    EXPECT_EQ(out, 777);
    // The largest result that fits converts.
    ASSERT_TRUE(GUIUtil::ConvertAssetAmount(gold, 9000000000000000000, gold, out));
    // The equality can be exact because 9e18 has an exact double representation.
    EXPECT_EQ(out, 9000000000000000000);
    out = 777;
    // The quotient of these two prices overflows a double, so even the smallest amount has to be
    // refused.
    SetPrices({{"GOLD", std::numeric_limits<double>::max()}, {"TINY", std::numeric_limits<double>::min()}});
    EXPECT_FALSE(GUIUtil::ConvertAssetAmount(gold, 1, tiny, out));
    EXPECT_EQ(out, 777);
}

} // namespace
