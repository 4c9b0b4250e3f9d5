// The balance, history, coin and rescan commands fed random argument lists
// (every JSON kind, numbers at and past their ranges, hex of every length,
// addresses and ids of this wallet and of none): each call answers or fails
// with an RPC error object, and the wallet stays usable.
#include <test/primitives/robustness.h>
#include <test/walletrpc/history_fixture.h>

#include <string>
#include <vector>

using namespace walletrpc_test;

TEST_F(HistoryTest, RandomArgumentsAnswerOrFailCleanly)
{
    auto wallet = AddWallet("w");
    ASSERT_TRUE(wallet);
    const std::string address = NewAddress(*wallet, true, "l");
    // PayTo mines a block after paying, so this coin is confirmed before the random calls start;
    // the balance check at the end counts on it being the wallet's only one.
    const uint256 txid = PayTo(address, COIN);

    // Values sit on both sides of a limit: 2147483647 is the largest 32-bit int, 2147483648.0 one
    // past it and -2147483649.0 one below the smallest. Likewise 64 hex digits have the length of
    // a txid, while 65 are one too many.
    std::vector<UniValue> pool{UniValue(), UniValue(true), UniValue(false), UniValue(0), UniValue(-1), UniValue(1),
                               UniValue(6), UniValue(2147483647), UniValue(2147483648.0), UniValue(-2147483649.0),
                               UniValue(1e300), UniValue(0.5), UniValue(""), UniValue("*"), UniValue("l"),
                               UniValue(address), UniValue(txid.GetHex()), UniValue(std::string(64, 'f')),
                               UniValue(std::string(65, '0')), UniValue("zz"), UniValue(m_pegged.GetHex()),
                               UniValue(UniValue::VARR), UniValue(UniValue::VOBJ)};
    {
        // A well-formed outpoint followed by a bare number, so a parser that accepts the first
        // element still meets a bad one.
        UniValue outpoints(UniValue::VARR);
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", txid.GetHex());
        entry.pushKV("vout", 0);
        outpoints.push_back(entry);
        outpoints.push_back(UniValue(3));
        pool.push_back(outpoints);
        // Each option is wrong or unusual in its own way: a negative count, an amount given as a
        // string, an asset that is not hex.
        UniValue options(UniValue::VOBJ);
        options.pushKV("maximumCount", -5);
        options.pushKV("minimumSumAmount", "0.1");
        options.pushKV("asset", "x");
        pool.push_back(options);
        // The same address twice, for commands that take an address list.
        UniValue addresses(UniValue::VARR);
        addresses.push_back(address);
        addresses.push_back(address);
        pool.push_back(addresses);
    }
    const std::vector<std::string> methods{
        "getbalance", "getunconfirmedbalance", "getbalances", "listtransactions", "gettransaction", "listunspent",
        "listsinceblock", "getreceivedbyaddress", "getreceivedbylabel", "listreceivedbyaddress", "listreceivedbylabel",
        "lockunspent", "listlockunspent", "rescanblockchain", "abortrescan", "abandontransaction"};
    // The constant seed keeps the argument lists the same from run to run, so a failure can be
    // repeated.
    robustness::Rng rng(0x77616c6c6574ULL);
    for (int round = 0; round < 60; ++round) {
        for (const std::string& method : methods) {
            UniValue params(UniValue::VARR);
            // Zero to six arguments, so calls with too few or too many occur as well. The wallet
            // is shared by all rounds, and state left by one call carries over to the next.
            const uint64_t count = rng.Below(7);
            for (uint64_t i = 0; i < count; ++i) params.push_back(pool[rng.Below(pool.size())]);
            const RpcOutcome outcome = Call(method, params);
            // Either outcome is accepted; only the shape of an error is checked.
            if (!outcome.ok()) {
                EXPECT_TRUE(outcome.error["code"].isNum()) << method << " " << params.write();
                EXPECT_TRUE(outcome.error["message"].isStr()) << method << " " << params.write();
            }
        }
    }
    // A rescan that ended early must also have cleared this flag.
    EXPECT_FALSE(wallet->m_scanning_wallet);
    // None of the methods spends, so the full coin must still be counted.
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 0, false, false, m_pegged.GetHex()))), COIN);
}
