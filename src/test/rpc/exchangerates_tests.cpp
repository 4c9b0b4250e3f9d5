// The fee exchange-rate commands over the process's real rate table, asset
// directory and price cache, with a real pool of a stake node: listings,
// replacement with every entry error reported, persistence, the pool's
// re-valuation, and the fee-asset facts.
#include <test/rpc/pos_rpc_fixture.h>

#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <referenceprices.h>
#include <rpc/exchangerates.h>

#include <fstream>
#include <thread>
#include <iterator>

namespace {

// Runs the fee-rate commands against process-wide state and checks what a replacement does to the
// listing, to the file on disk and to the transactions in the pool. Submitted puts in a
// transaction whose fee is in the pegged asset, so a later set that leaves this asset out must
// evict it. Tests of refused calls compare the listing before and after and look for the file,
// since neither may change. The asset directory and the price cache outlive a test, so TearDown
// empties them.
class ExchangeRatesRpcTest : public PosRpcNodeTest
{
protected:
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = PosRpcNodeTest::NodeOptions();
        // Only the coin count differs from the base fixture's options, so other defaults keep
        // following the base class.
        options.coins = 4;
        return options;
    }
    void TearDown() override
    {
        ClearAssetDirectory();
        {
            // The price cache is guarded by this mutex. The inner block releases it before the
            // base teardown runs, so nothing there can wait on a lock held here.
            std::lock_guard lock(g_reference_prices_mutex);
            g_reference_prices.clear();
        }
        PosRpcNodeTest::TearDown();
    }
    fs::path RatesFile() const { return g_args.GetDataDir(true) / "exchangerates.json"; }
    // A file that cannot be opened reads as an empty string, not as an error, so tests that expect
    // no file ask fs::exists instead.
    std::string ReadRatesFile() const
    {
        std::ifstream in(RatesFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Pegged() const { return m_node->Pegged().GetHex(); }
    /** A pool transaction paying a fee in the pegged asset. */
    CMutableTransaction Submitted()
    {
        const auto coin = m_node->TakeCoins(1);
        const CMutableTransaction tx = m_node->Step(coin[0], 10000).first;
        // This has to be EXPECT, because a gtest ASSERT cannot be used in a function that returns
        // a value. Callers that depend on the transaction being in the pool check that themselves.
        EXPECT_TRUE(m_node->Submit(tx).m_result_type == MempoolAcceptResult::ResultType::ACCEPTED);
        return tx;
    }
};

// Sets the first and the last stored byte. In hex, which is printed from the last byte, such an id
// starts with 11 and ends with b, and it is never the null asset even for b = 0.
CAsset AssetOf(uint8_t b)
{
    uint256 id;
    id.begin()[0] = b;
    id.begin()[31] = 0x11;
    return CAsset(id);
}

TEST_F(ExchangeRatesRpcTest, ListingsShowThePolicyAssetAtPar)
{
    // The key is taken from the directory the same way the listing names it, so the check holds
    // with or without a label for the pegged asset.
    EXPECT_EQ(CallOk("getfeeexchangerates").write(), "{\"" + g_asset_directory.GetLabelOrHex(m_node->Pegged()) + "\":100000000}");
    EXPECT_EQ(CallOk("getfeeacceptancepolicy").write(),
              "{\"" + g_asset_directory.GetLabelOrHex(m_node->Pegged()) + "\":{\"rate\":100000000}}");
    EXPECT_EQ(ExchangeRateHelpText(),
              "A key-value pair. The key (string) is the asset hex, the value (integer) represents how many atoms of the "
              "asset are equal to 1 ZOR or 100000000 reference fee atoms.");
}

TEST_F(ExchangeRatesRpcTest, EveryBadEntryIsReportedAndNothingChanges)
{
    // Without this entry the label "gold" would not resolve, and its negative rate would be
    // reported as an unknown label instead.
    g_asset_directory.Add(AssetOf(1), AssetMetadata{"gold", 8, 0, 0});
    const std::string before = CallOk("getfeeexchangerates").write();
    UniValue rates(UniValue::VOBJ);
    rates.pushKV("gold", -1);
    rates.pushKV("zzz", -5);
    rates.pushKV(std::string(64, '0'), 1);
    rates.pushKV(AssetOf(2).GetHex(), "100");
    // The one valid entry. It must not take effect either, because the set is accepted as a whole
    // or not at all.
    rates.pushKV(AssetOf(3).GetHex(), 7);
    const RpcOutcome out = Call("setfeeexchangerates", Params(rates));
    EXPECT_EQ(out.code(), -8);
    // The errors come in the order of their text, not of the keys: the null asset is third in the
    // set and first here. The rate of zzz is negative too, but the unknown key is the only thing
    // reported for it.
    EXPECT_EQ(out.message(), "Error loading rates from JSON: "
                             "- Asset id 0000000000000000000000000000000000000000000000000000000000000000 is the null asset, which no rate can be set for\n"
                             "- Rate for " + AssetOf(2).GetHex() + " is not an integer\n"
                             "- Rate for gold must be a non-negative integer (0 = refuse the asset)\n"
                             "- Unknown label and invalid asset hex: zzz");
    EXPECT_EQ(CallOk("getfeeexchangerates").write(), before);
    EXPECT_FALSE(fs::exists(RatesFile()));

    // A rate that is a number but no 64-bit integer ends the call with the
    // JSON value's range error, whatever else the set holds, and changes
    // nothing; a key that names no asset has no rate read.
    for (const char* bad : {"1.5", "1e8", "99999999999999999999"}) {
        UniValue number;
        // Read from text so that the value stays a JSON number exactly as written; 1e8 is a whole
        // number, yet this notation is refused as an integer.
        ASSERT_TRUE(number.read(bad));
        UniValue one(UniValue::VOBJ);
        one.pushKV("gold", number);
        // Holds an unknown key before the unreadable number. The range error still wins with code
        // -1, and the message collected for zzz is dropped.
        UniValue mixed(UniValue::VOBJ);
        mixed.pushKV("zzz", -5);
        mixed.pushKV(AssetOf(3).GetHex(), number);
        mixed.pushKV(AssetOf(4).GetHex(), 7);
        for (const UniValue& set : {one, mixed}) {
            const RpcOutcome refused = Call("setfeeexchangerates", Params(set));
            EXPECT_EQ(refused.code(), -1) << bad << " " << set.write();
            EXPECT_EQ(refused.message(), "JSON integer out of range") << bad << " " << set.write();
            EXPECT_EQ(CallOk("getfeeexchangerates").write(), before) << bad;
            EXPECT_FALSE(fs::exists(RatesFile())) << bad;
        }
        // The reverse case: the unreadable number belongs to a key that names no asset, so it is
        // never read and the answer is the ordinary -8.
        UniValue unknown(UniValue::VOBJ);
        unknown.pushKV("zzz", number);
        const RpcOutcome refused = Call("setfeeexchangerates", Params(unknown));
        EXPECT_EQ(refused.code(), -8) << bad;
        EXPECT_EQ(refused.message(), "Error loading rates from JSON: - Unknown label and invalid asset hex: zzz") << bad;
    }
    // This passes a string that contains braces, not an object, and the type check refuses it.
    EXPECT_EQ(Call("setfeeexchangerates", Params("{}")).message(), "JSON value is not an object as expected");
}

TEST_F(ExchangeRatesRpcTest, AWrongPersistFlagChangesNothing)
{
    const std::string before = CallOk("getfeeexchangerates").write();
    UniValue rates(UniValue::VOBJ);
    rates.pushKV(AssetOf(4).GetHex(), 5);
    // The flag is the string "false", not a boolean. Its type has to be checked before the new
    // rates are put in place, or the valid set would be in force after a failed call.
    const RpcOutcome out = Call("setfeeexchangerates", Params(rates, "false"));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "JSON value is not a boolean as expected");
    EXPECT_EQ(CallOk("getfeeexchangerates").write(), before);
    EXPECT_FALSE(fs::exists(RatesFile()));
}

TEST_F(ExchangeRatesRpcTest, ReplacingTheSetRevaluesThePoolAndPersistsHexIds)
{
    g_asset_directory.Add(AssetOf(1), AssetMetadata{"gold", 8, 0, 0});
    const CMutableTransaction paying = Submitted();
    // The starting point for the eviction below: if the transaction had never been in the pool,
    // finding it gone would prove nothing.
    ASSERT_TRUE(m_node->InPool(paying));

    // Not persisted: the table and the pool change, the file does not.
    UniValue gold(UniValue::VOBJ);
    gold.pushKV("gold", 250000000);
    // A rate of 0 keeps the asset in the listing while refusing it as a fee, which is different
    // from leaving it out.
    gold.pushKV(AssetOf(9).GetHex(), 0);
    EXPECT_TRUE(CallOk("setfeeexchangerates", Params(gold, false)).isNull());
    EXPECT_FALSE(fs::exists(RatesFile()));
    EXPECT_FALSE(m_node->InPool(paying)) << "a fee in an asset the new set leaves out is worth nothing";
    EXPECT_EQ(CallOk("getfeeexchangerates").write(), "{\"gold\":250000000,\"" + AssetOf(9).GetHex() + "\":0}");
    EXPECT_EQ(CallOk("getfeeacceptancepolicy").write(),
              "{\"gold\":{\"rate\":250000000},\"" + AssetOf(9).GetHex() + "\":{\"rate\":0}}");

    // Persisted (the default): keyed by hex id, never by label.
    EXPECT_TRUE(CallOk("setfeeexchangerates", Params(gold)).isNull());
    const std::string file = ReadRatesFile();
    // The command was given the label "gold", so the hex id in the file shows that the label was
    // resolved before writing.
    EXPECT_NE(file.find("\"" + AssetOf(1).GetHex() + "\": 250000000"), std::string::npos) << file;
    EXPECT_EQ(file.find("gold"), std::string::npos) << file;

    // {} accepts nothing and is written as such.
    EXPECT_TRUE(CallOk("setfeeexchangerates", Params(UniValue(UniValue::VOBJ))).isNull());
    EXPECT_EQ(CallOk("getfeeexchangerates").write(), "{}");
    // An empty set still produces a file, which distinguishes "accept nothing" from never having
    // saved any rates.
    EXPECT_EQ(ReadRatesFile(), "{\n}\n");
}

TEST_F(ExchangeRatesRpcTest, AFailedWriteKeepsTheNewSetAndStillRevaluesThePool)
{
    const CMutableTransaction paying = Submitted();
    // A directory where the file's temporary copy must go: the write fails.
    fs::create_directories(RatesFile().string() + ".new");
    UniValue other(UniValue::VOBJ);
    other.pushKV(AssetOf(5).GetHex(), 100000000);
    const RpcOutcome out = Call("setfeeexchangerates", Params(other));
    EXPECT_EQ(out.code(), -20);
    // Only the start is compared, since the rest of the message comes from the failed write.
    EXPECT_EQ(out.message().rfind("Error saving exchange rates to JSON file exchangerates.json: \n- ", 0), 0u) << out.message();
    // The error reports the saving alone. The table already holds the new set, so a caller that
    // sees -20 must not assume the old rates still apply.
    EXPECT_EQ(CallOk("getfeeexchangerates").write(), "{\"" + AssetOf(5).GetHex() + "\":100000000}");
    EXPECT_FALSE(m_node->InPool(paying));
}

TEST_F(ExchangeRatesRpcTest, FeeAssetInfoPutsTheThreeFactsSideBySide)
{
    g_asset_directory.Add(AssetOf(1), AssetMetadata{"gold", 2, 0, 0});
    {
        std::lock_guard lock(g_reference_prices_mutex);
        // The price is stored under "GOLD" and the label is "gold", so the lookup has to bridge
        // the case. The KRV price is the one expected for the pegged asset further down.
        g_reference_prices = {{"GOLD", 1900.5}, {"KRV", 2.25}};
    }
    UniValue rates(UniValue::VOBJ);
    rates.pushKV(Pegged(), 100000000);
    // Rate 0 separates two of the reported facts: the asset is listed but not accepted.
    rates.pushKV("gold", 0);
    CallOk("setfeeexchangerates", Params(rates, false));

    const UniValue gold = CallOk("getfeeassetinfo", Params("gold"));
    EXPECT_EQ(KeysOf(gold), std::vector<std::string>{AssetOf(1).GetHex()});
    EXPECT_EQ(gold[AssetOf(1).GetHex()].write(), "{\"asset\":\"" + AssetOf(1).GetHex() +
                                                    "\",\"label\":\"gold\",\"precision\":2,\"listed\":true,\"accepted\":false,"
                                                    "\"rate\":0,\"registry_listed\":false,\"market_price\":1900.5}");
    // Unknown to table and directory: still reported when asked for.
    const std::string stranger = AssetOf(7).GetHex();
    // With no table entry and no price, the keys rate and market_price are left out instead of
    // being null, the label falls back to the hex id and the precision to 8.
    EXPECT_EQ(CallOk("getfeeassetinfo", Params(stranger))[stranger].write(),
              "{\"asset\":\"" + stranger + "\",\"label\":\"" + stranger +
                  "\",\"precision\":8,\"listed\":false,\"accepted\":false,\"registry_listed\":false}");
    EXPECT_DOUBLE_EQ(CallOk("getfeeassetinfo", Params(Pegged()))[Pegged()]["market_price"].get_real(), 2.25);

    // Without an argument: every listed or labelled asset, by stored id bytes.
    const UniValue all = CallOk("getfeeassetinfo");
    std::vector<std::string> expected{Pegged(), AssetOf(1).GetHex()};
    // Compared as uint256 values, because sorting the hex strings would start from the bytes that
    // are stored last.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) { return uint256S(a) < uint256S(b); });
    EXPECT_EQ(KeysOf(all), expected);

    for (const std::string& bad : {std::string(), std::string(64, '0'), std::string("silver")}) {
        const RpcOutcome out = Call("getfeeassetinfo", Params(bad));
        EXPECT_EQ(out.code(), -5);
        EXPECT_EQ(out.message(), "Unknown label and invalid asset hex: " + bad);
    }
    EXPECT_EQ(Call("getfeeassetinfo", Params(5)).message(), "JSON value is not a string as expected");
    EXPECT_EQ(CallOk("getreferenceprices").write(), "{\"GOLD\":1900.5,\"KRV\":2.25}");
}

TEST_F(ExchangeRatesRpcTest, OverlappingReplacementsLeaveTheWinningSetOnDisk)
{
    std::vector<std::thread> threads;
    for (uint8_t t = 1; t <= 4; ++t) {
        // t is captured by value, since the loop changes it while earlier threads are running.
        // Each thread has its own asset and rate, so the final set tells which thread won.
        threads.emplace_back([this, t] {
            UniValue rates(UniValue::VOBJ);
            rates.pushKV(AssetOf(t).GetHex(), int64_t{t} * 1000);
            for (int i = 0; i < 25; ++i) (void)m_setup->Call("setfeeexchangerates", Params(rates));
        });
    }
    for (std::thread& t : threads) t.join();
    // The file holds exactly the set in force.
    const UniValue in_force = CallOk("getfeeexchangerates");
    // One entry means that one thread's set won whole, with no mixture of two replacements.
    ASSERT_EQ(in_force.size(), 1u);
    const std::string file = ReadRatesFile();
    // Which thread wins is open, so the file is compared with the set in force. If the table and
    // the file could be updated in different orders, the file could end with a losing set.
    EXPECT_NE(file.find("\"" + in_force.getKeys()[0] + "\": " + in_force.getValues()[0].write()), std::string::npos) << file;
}

TEST_F(ExchangeRatesRpcTest, RateMapsFromOutsideParseOrFailCleanly)
{
    UniValue rates(UniValue::VOBJ);
    rates.pushKV(Pegged(), 100000000);
    rates.pushKV(AssetOf(1).GetHex(), 0);
    // The starting call is valid and asks for no saving; the helper varies its parameters and
    // judges the outcome, so nothing is asserted here.
    FuzzCommandParams(*m_setup, "setfeeexchangerates", Params(rates, false));
    FuzzCommandParams(*m_setup, "getfeeassetinfo", Params(AssetOf(1).GetHex()), 100);
}

} // namespace
