// The parent-chain wallet commands through the wallet table, against the
// in-process parent stand-in (its blocks, unspent-output set, mempool and
// signature check): balances from full scans and catch-ups, the fee rate and
// scan progress, history with settlement, and sends that the stand-in
// accepts, drops or refuses.
#include <test/walletrpc/wallet_rpc_fixture.h>

#include <test/util/http/fake_parent_chain.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/log_capture.h>
#include <test/util/wallet/tracking.h>

#include <core_io.h>
#include <key_io.h>
#include <script/destination_io.h>
#include <shutdown.h>
#include <util/moneystr.h>
#include <util/readwritefile.h>
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/parent_journal.h>
#include <wallet/rpc/parent_scan.h>
#include <wallet/rpc/parent_store.h>
#include <wallet/rpc/walletkeys.h>

#include <sys/stat.h>

#include <cctype>
#include <limits>
#include <thread>

namespace walletrpc_test {
namespace {

using wallet::ParentCoinStore;

// Fixture that runs the wallet commands over HTTP against a fake parent chain. SetUp installs the
// chain's methods in a loopback server and points the node's settings at it; a test then shapes
// the chain, calls commands, and checks both the replies and the requests the server counted.
// Those counts tell a full scan from a catch-up, so a change in which requests a command makes can
// fail tests whose replies are still right.
class ParentWalletTest : public WalletRpcTest
{
protected:
    LoopbackHttpServer m_daemon;
    // The 101 blocks have heights 0 to 100, so the first deposit of a test lands at height 101.
    FakeParentChain m_parent{101}; // tip 100

    void SetUp() override
    {
        WalletRpcTest::SetUp();
        m_parent.Install(m_daemon);
        m_setup->SetArg("-mainchainrpchost", "127.0.0.1");
        m_setup->SetArg("-mainchainrpcport", std::to_string(m_daemon.Port()));
        m_setup->SetArg("-mainchainrpcuser", "korvane");
        m_setup->SetArg("-mainchainrpcpassword", "standin-pass");
        // Keeps the retry of a busy scan quick but its window long, so a slow machine does not run
        // out of it. This is a global, so tests may set other values after SetUp.
        wallet::g_parent_scan_retry = {std::chrono::milliseconds(15), std::chrono::milliseconds(30000)};
    }
    void TearDown() override
    {
        // Puts the defaults back, since the global outlives this fixture and some tests shorten or
        // stretch it further.
        wallet::g_parent_scan_retry = {};
        WalletRpcTest::TearDown();
    }

    // Each call gives the wallet one more address, which changes the set of scripts a scan looks
    // for. EXPECT is used because ASSERT cannot return from a function with a result.
    std::string NewAddress(const std::string& wallet_name = "w")
    {
        const RpcOutcome out = Call("getnewaddress", Args("", "bech32"), wallet_name);
        EXPECT_TRUE(out.ok()) << out.message();
        return out.result.get_str();
    }
    static CScript ScriptOf(const std::string& address)
    {
        CTxDestination dest = DecodeDestination(address);
        return GetScriptForDestination(dest);
    }
    /** An address of a key no wallet holds. */
    static std::string ForeignAddress()
    {
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(wallet_test::ForeignScript(), dest));
        return EncodeDestination(dest);
    }
    // Decodes, removes the blinding key and encodes again. The script paid stays the same, so a
    // plain address still belongs to the wallet that made the confidential one.
    static std::string PlainAddress(const std::string& address)
    {
        CTxDestination dest = DecodeDestination(address);
        wallet::ClearDestinationBlindingKey(dest);
        return EncodeDestination(dest);
    }
    /** A deposit to a new address of the wallet, in a block of its own. */
    std::pair<uint256, uint32_t> Fund(CAmount amount, const std::string& wallet_name = "w")
    {
        return m_parent.Deposit(ScriptOf(NewAddress(wallet_name)), amount);
    }
    // Searches the raw request body, so it relies on the client writing no space after the colon.
    // The closing quote keeps "getblock" from also matching "getblockcount". The count runs from
    // the start of the server, so a test that wants the requests of one call compares before and
    // after.
    size_t Requests(const std::string& method) const
    {
        size_t count = 0;
        for (const auto& r : m_daemon.Requests()) count += r.body.find("\"method\":\"" + method + "\"") != std::string::npos;
        return count;
    }
    // Keeps the server's order, so back() is the latest request of that method.
    std::vector<std::string> RequestBodies(const std::string& method) const
    {
        std::vector<std::string> out;
        for (const auto& r : m_daemon.Requests()) {
            if (r.body.find("\"method\":\"" + method + "\"") != std::string::npos) out.push_back(r.body);
        }
        return out;
    }
    // Both paths follow m_wallet; a test on another wallet has to ask for that wallet's path
    // itself.
    fs::path StorePath() { return *wallet::ParentCoinStorePath(*m_wallet); }
    fs::path JournalPath() { return *wallet::ParentSendJournalPath(*m_wallet); }
    // Compares amounts as integers of the eighth decimal, without floating point: 1.50000000
    // becomes 150000000.
    CAmount BalanceAtoms(const UniValue& result) { return AmountFromJson(result["drx"]); }
};

// ---- Fee rate and scan progress --------------------------------------------

TEST_F(ParentWalletTest, FeeRateFloorsAndTruncatesTheEstimate)
{
    struct Case {
        std::optional<std::string> rate;
        int64_t sat_vb;
        bool estimated;
    };
    // The daemon's rate is per 1000 vbytes and the reply is per vbyte, cut down to an integer:
    // 0.00002500 is 2500 per 1000, or 2.5, and gives 2. 0.00000999 falls below 1 and is raised to
    // it, which counts as not estimated, while 0.00001000 reaches 1 by itself and does count.
    const Case cases[] = {
        {"0.00002500", 2, true}, {"0.00000999", 1, false}, {"0.00001000", 1, true}, {"0.00362000", 362, true}, {std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate ? *c.rate : std::string("none"));
        m_parent.SetFeeRate(c.rate);
        const RpcOutcome out = Call("getdrxfeerate", Args());
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out.result.write(), tinyformat::format("{\"sat_vb\":%d,\"estimated\":%s}", c.sat_vb, c.estimated ? "true" : "false"));
    }
    // A negative rate is an amount error and is not raised to the floor like a small one.
    m_parent.SetFeeRate("-0.0001");
    EXPECT_EQ(Call("getdrxfeerate", Args()).code(), -3);
}

TEST_F(ParentWalletTest, FeeRateTargetsAndAnAbsentDaemon)
{
    m_parent.SetFeeRate("0.0001");
    // Without an argument the target is 6. Targets below 1 are sent as 1, so both 0 and -3 end
    // there, and 1008 passes unchanged.
    for (const auto& [params, sent] : std::vector<std::pair<UniValue, std::string>>{
             {Args(), "[6]"}, {Args(0), "[1]"}, {Args(-3), "[1]"}, {Args(1008), "[1008]"}}) {
        ASSERT_TRUE(Call("getdrxfeerate", params).ok());
        EXPECT_NE(RequestBodies("estimatesmartfee").back().find("\"params\":" + sent), std::string::npos) << sent;
    }
    EXPECT_EQ(Call("getdrxfeerate", Args(1, 2)).code(), -1); // the help text as the error
    // From here nothing listens on the configured port. Both commands must still answer: the fee
    // rate with its floor, the progress with no scan running.
    m_setup->SetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    EXPECT_EQ(Call("getdrxfeerate", Args()).result.write(), "{\"sat_vb\":1,\"estimated\":false}");
    EXPECT_EQ(Call("getdrxscanprogress", Args()).result.write(), "{\"scanning\":false}");
}

TEST_F(ParentWalletTest, ScanProgressWhileTheParentWalks)
{
    EXPECT_EQ(Call("getdrxscanprogress", Args()).result.write(), "{\"scanning\":false}");
    m_parent.SetBusy(600000);
    const RpcOutcome busy = Call("getdrxscanprogress", Args());
    ASSERT_TRUE(busy.ok());
    EXPECT_TRUE(busy.result["scanning"].get_bool());
    // Only the range of the reading is fixed, not its value.
    EXPECT_GE(busy.result["progress"].getInt<int>(), 0);
    EXPECT_LE(busy.result["progress"].getInt<int>(), 100);
    m_parent.SetBusy(0);
    // A fractional progress is no integer.
    m_daemon.SetMethod("scantxoutset", [](const UniValue&) {
        UniValue r(UniValue::VOBJ);
        UniValue p;
        p.setNumStr("12.5");
        r.pushKV("progress", p);
        return r;
    });
    // The installed handler replaces the fake's own scantxoutset for the rest of the test, so this
    // step has to come after the ones that use SetBusy.
    const RpcOutcome fraction = Call("getdrxscanprogress", Args());
    EXPECT_EQ(fraction.message(), "JSON integer out of range");
    EXPECT_EQ(Call("getdrxscanprogress", Args(1)).code(), -1);
}

// ---- Balance ---------------------------------------------------------------

TEST_F(ParentWalletTest, EmptyAddressBookAnswersZeroWithoutAnError)
{
    // The wallet has no address yet, so there is nothing to look for. The command must answer
    // without a scan, and the reply has no error key at all.
    const RpcOutcome out = Call("getdrxbalance", Args());
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.write(), "{\"drx\":0.00000000,\"addresses\":0,\"parent_height\":0,\"utxos\":[]}");
    EXPECT_EQ(Requests("scantxoutset"), 0u);
}

TEST_F(ParentWalletTest, FullScanThenCatchUpThenStale)
{
    Fund(150'000'000);
    const RpcOutcome first = Call("getdrxbalance", Args());
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(first.result["error"].get_str(), "");
    EXPECT_EQ(BalanceAtoms(first.result), 150'000'000);
    EXPECT_EQ(first.result["addresses"].getInt<int>(), 1);
    EXPECT_EQ(first.result["parent_height"].getInt<int>(), 101);
    ASSERT_EQ(first.result["utxos"].size(), 1u);
    EXPECT_EQ(first.result["utxos"][0]["confirmations"].getInt<int>(), 1);
    EXPECT_GT(first.result["utxos"][0]["time"].getInt<int64_t>(), 0);
    // One scantxoutset request means one full walk. The same count is checked again below to show
    // that the second balance did not start another.
    EXPECT_EQ(Requests("scantxoutset"), 1u);

    // The store is private to its owner and replaced whole.
    struct stat st {};
    ASSERT_EQ(::stat(StorePath().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const ParentCoinStore stored = wallet::LoadParentCoinStore(*m_wallet);
    ASSERT_TRUE(stored.loaded);
    EXPECT_EQ(stored.scanned_height, 101);
    // The hash is stored beside the height so that a later catch-up can tell whether that block is
    // still part of the chain.
    EXPECT_EQ(stored.scanned_hash, m_parent.At(101).GetHex());

    // A second deposit is found block by block, without a new walk.
    Fund(50'000'000);
    // The second deposit is at height 102 and these three blocks bring the tip to 105, which gives
    // that coin 105 - 102 + 1 = 4 confirmations.
    for (int i = 0; i < 3; ++i) m_parent.Extend();
    const RpcOutcome second = Call("getdrxbalance", Args());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(Requests("scantxoutset"), 1u);
    EXPECT_EQ(BalanceAtoms(second.result), 200'000'000);
    EXPECT_EQ(second.result["parent_height"].getInt<int>(), 105);
    EXPECT_EQ(second.result["utxos"][0]["height"].getInt<int>(), 102); // newest first
    EXPECT_EQ(second.result["utxos"][0]["confirmations"].getInt<int>(), 4);

    // Down: the stored coins, flagged stale; the file stays.
    const std::string before = ReadWholeFile(StorePath()).second;
    m_setup->SetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    const RpcOutcome stale = Call("getdrxbalance", Args());
    ASSERT_TRUE(stale.ok());
    EXPECT_TRUE(stale.result["stale"].get_bool());
    EXPECT_EQ(stale.result["error"].get_str(), "");
    EXPECT_EQ(BalanceAtoms(stale.result), 200'000'000);
    EXPECT_EQ(ReadWholeFile(StorePath()).second, before);
}

TEST_F(ParentWalletTest, ManyOutputsListTheNewestTwoHundredAndCountAll)
{
    // All deposits pay one script, each in its own block, so the coins lie at heights 101 to 350.
    const CScript script = ScriptOf(NewAddress());
    CAmount total = 0;
    for (int i = 1; i <= 250; ++i) {
        m_parent.Deposit(script, 1000 + i);
        total += 1000 + i;
    }
    const RpcOutcome out = Call("getdrxbalance", Args());
    ASSERT_TRUE(out.ok()) << out.message();
    // The balance covers all 250 coins, 281375 in total, although the list below stops at 200.
    EXPECT_EQ(BalanceAtoms(out.result), total);
    const UniValue& utxos = out.result["utxos"];
    ASSERT_EQ(utxos.size(), 200u);
    EXPECT_EQ(utxos[0]["height"].getInt<int>(), 101 + 250 - 1);
    // Newest first, entry 0 is at height 350 and entry 199 at 350 - 199 = 151. The 50 oldest coins
    // are left out.
    EXPECT_EQ(utxos[199]["height"].getInt<int>(), 101 + 50);
    size_t timed = 0;
    for (const UniValue& u : utxos.getValues()) timed += u["time"].getInt<int64_t>() != 0;
    EXPECT_EQ(timed, 24u); // block times for at most 24 heights
}

TEST_F(ParentWalletTest, ReorganisedParentFallsBackToAFullScan)
{
    Fund(10'000'000);
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    // Capturing starts after the first balance, so the line looked for can only come from the
    // second.
    LogCapture log;
    m_parent.Rewind(100);
    // The new tip is 104, above the recorded height of 101, so the height alone would look like
    // plain progress. The recorded hash is what gives the change away.
    for (int i = 0; i < 4; ++i) m_parent.Extend(9);
    const RpcOutcome out = Call("getdrxbalance", Args());
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(log.Has("Rudezu balance: falling back to a full parent-chain scan: parent chain reorganised past the recorded point"));
    // One walk for the first balance and one for the fallback.
    EXPECT_EQ(Requests("scantxoutset"), 2u);
    EXPECT_EQ(BalanceAtoms(out.result), 0); // the deposit's block is gone
}

// ---- Incremental scan ------------------------------------------------------

TEST_F(ParentWalletTest, CatchUpCostRuleAndRecordedPoint)
{
    // Gives the wallet an address, so that the scans below have a script to look for.
    NewAddress();
    std::string reason;
    // A store that was never loaded has no starting point, so the catch-up declines and leaves the
    // work to a full scan.
    ParentCoinStore none;
    EXPECT_FALSE(wallet::IncrementalParentScan(*m_wallet, none, reason));
    EXPECT_EQ(reason, "no record yet");

    // The tip is 100, so the recorded heights are 67 and 66. These stores do not set full_scan_ms,
    // and the message shows that 30000 ms is used for it; with that cost the limit lies between 33
    // and 34 blocks.
    for (const auto& [behind, proceeds] : std::vector<std::pair<int, bool>>{{33, true}, {34, false}}) {
        ParentCoinStore store;
        store.loaded = true;
        store.scanned_height = 100 - behind;
        store.scanned_hash = m_parent.At(store.scanned_height).GetHex();
        reason.clear();
        EXPECT_EQ(wallet::IncrementalParentScan(*m_wallet, store, reason), proceeds) << behind;
        if (proceeds) {
            EXPECT_EQ(store.scanned_height, 100);
            EXPECT_EQ(store.scanned_hash, m_parent.At(100).GetHex());
        } else {
            EXPECT_EQ(reason, "34 blocks behind: a full scan (30000 ms last time) is faster than catching up");
        }
    }
    // 21 blocks behind with a quick last scan declines; 20 never does.
    for (const auto& [behind, proceeds] : std::vector<std::pair<int, bool>>{{20, true}, {21, false}}) {
        ParentCoinStore store;
        store.loaded = true;
        // With a last scan of 1 ms the cost comparison would favour a full scan at once, so this
        // shows that the first 20 blocks are exempt from it.
        store.full_scan_ms = 1;
        store.scanned_height = 100 - behind;
        reason.clear();
        EXPECT_EQ(wallet::IncrementalParentScan(*m_wallet, store, reason), proceeds) << behind;
    }
    // Ten blocks behind is well within the cost rule, so only the hash can make this decline: it
    // is made for height 90 but is not the hash the chain has there.
    ParentCoinStore moved;
    moved.loaded = true;
    moved.scanned_height = 90;
    moved.scanned_hash = FakeParentChain::MakeHash(90, 77).GetHex();
    EXPECT_FALSE(wallet::IncrementalParentScan(*m_wallet, moved, reason));
    EXPECT_EQ(reason, "parent chain reorganised past the recorded point");
}

TEST_F(ParentWalletTest, CatchUpFollowsCoinsInAndOut)
{
    const CScript script = ScriptOf(NewAddress());
    // A record made by hand at the tip, with no coins, so the catch-up reads just the blocks added
    // below, starting with 101.
    ParentCoinStore store;
    store.loaded = true;
    store.scanned_height = 100;
    store.scanned_hash = m_parent.At(100).GetHex();
    // Received, and received then spent within the blocks read.
    const auto kept = m_parent.Deposit(script, 7000);
    const auto spent = m_parent.Deposit(script, 8000);
    // Spends the deposit of block 102 in block 103. Its output pays OP_TRUE, which is no script of
    // the wallet, so the spend must remove a coin and add none.
    Sidechain::Rudezu::CMutableTransaction spend;
    spend.vin.emplace_back(spent.first, spent.second);
    spend.vout.emplace_back(7900, CScript() << OP_TRUE);
    FakeParentChain::Tx tx = FakeParentChain::TxFrom(spend);
    m_parent.Append(FakeParentChain::MakeHash(103, 50), {}, 1, {tx});
    // An output nobody in the wallet owns.
    m_parent.Deposit(wallet_test::ForeignScript(), 9000);
    std::string reason;
    ASSERT_TRUE(wallet::IncrementalParentScan(*m_wallet, store, reason)) << reason;
    ASSERT_EQ(store.coins.size(), 1u);
    EXPECT_EQ(store.coins[0].txid, kept.first);
    EXPECT_EQ(store.coins[0].amount, 7000);
    EXPECT_EQ(store.coins[0].height, 101);
    // The recorded height also passes blocks that held nothing for the wallet; otherwise the next
    // catch-up would read them again.
    EXPECT_EQ(store.scanned_height, 104);
    // Saved as read.
    EXPECT_EQ(wallet::ReadParentCoinStore(*m_wallet).coins.size(), 1u);
}


TEST_F(ParentWalletTest, CatchUpStopsWhereTheNextBlockLinkEnds)
{
    NewAddress();
    // Each block read comes back without a link to a next one, although the chain's tip is at 100.
    m_daemon.SetMethod("getblock", [](const UniValue&) {
        UniValue block(UniValue::VOBJ);
        block.pushKV("time", 5); // no transactions, no next block
        return block;
    });
    ParentCoinStore store;
    store.loaded = true;
    store.scanned_height = 95;
    std::string reason;
    ASSERT_TRUE(wallet::IncrementalParentScan(*m_wallet, store, reason)) << reason;
    // The record stops at the last block really read. Writing 100 here would skip blocks 97 to 100
    // for good, while 96 lets the next catch-up go on from 97.
    EXPECT_EQ(store.scanned_height, 96);
    EXPECT_EQ(store.scanned_hash, m_parent.At(96).GetHex());
    EXPECT_EQ(wallet::ReadParentCoinStore(*m_wallet).scanned_height, 96);
}

TEST_F(ParentWalletTest, CatchUpReadsEverySpellingOfATxidAsTheHashReaderDoes)
{
    // Regression guard for the catch-up's direct reading of 64-digit txids:
    // every spelling means what uint256S makes of it.
    const uint256 hash = uint256S("00a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f");
    const std::string lower = hash.GetHex();
    std::string upper = lower;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string broken = lower;
    broken[40] = 'g'; // the run of digits ends there
    // The first five spellings mean the same value, since case, a 0x prefix, leading spaces and a
    // missing leading zero make no difference. The last keeps only its first 40 digits and so
    // means another value.
    const std::vector<std::string> spellings{lower, upper, "0x" + lower, "  " + lower, lower.substr(1), broken};
    const CScript script = ScriptOf(NewAddress());
    const std::string script_hex = ToHexString(std::span<const unsigned char>(script.data(), script.size()));
    for (const std::string& text : spellings) {
        SCOPED_TRACE(text);
        // The expected value comes from uint256S itself, so the test compares two readers and not
        // a fixed answer.
        const uint256 meant = uint256S(text);
        // The same text is used as the id of the spent output and as the id of the transaction, so
        // one block exercises both places where a txid is read: output 0 is spent and output 1 is
        // created.
        m_daemon.SetMethod("getblock", [&](const UniValue&) {
            UniValue in(UniValue::VOBJ);
            in.pushKV("txid", text);
            in.pushKV("vout", 0);
            UniValue vin(UniValue::VARR);
            vin.push_back(in);
            UniValue spk(UniValue::VOBJ);
            spk.pushKV("hex", script_hex);
            UniValue out(UniValue::VOBJ);
            UniValue value;
            value.setNumStr("0.00005000");
            out.pushKV("value", value);
            out.pushKV("n", 1);
            out.pushKV("scriptPubKey", spk);
            UniValue vout(UniValue::VARR);
            vout.push_back(out);
            UniValue tx(UniValue::VOBJ);
            tx.pushKV("txid", text);
            tx.pushKV("vin", vin);
            tx.pushKV("vout", vout);
            UniValue txs(UniValue::VARR);
            txs.push_back(tx);
            UniValue block(UniValue::VOBJ);
            block.pushKV("time", 5);
            block.pushKV("tx", txs);
            return block;
        });
        ParentCoinStore store;
        store.loaded = true;
        // One below the tip, so just one block is read and the reply above is applied once.
        store.scanned_height = 99;
        wallet::ParentCoin stored;
        stored.txid = meant;
        stored.vout = 0;
        stored.amount = 4000;
        stored.script = script_hex;
        stored.height = 1;
        store.coins.push_back(stored);
        std::string reason;
        ASSERT_TRUE(wallet::IncrementalParentScan(*m_wallet, store, reason)) << reason;
        // The input spent the stored coin; the output is a coin of that txid.
        ASSERT_EQ(store.coins.size(), 1u);
        EXPECT_EQ(store.coins[0].txid, meant);
        EXPECT_EQ(store.coins[0].vout, 1);
        EXPECT_EQ(store.coins[0].amount, 5000);
    }
}

TEST_F(ParentWalletTest, BlockTimesFillEightHeightsPerCall)
{
    const CScript script = ScriptOf(NewAddress());
    ParentCoinStore store;
    store.loaded = true;
    store.scanned_height = 100;
    store.scanned_hash = m_parent.At(100).GetHex();
    // Ten coins at ten different heights, none with a time. Coins that shared a height would need
    // only one block time between them.
    for (int h = 1; h <= 10; ++h) {
        wallet::ParentCoin coin;
        coin.txid = FakeParentChain::MakeHash(h, 40);
        coin.amount = 1000;
        coin.height = h;
        coin.script = ToHexString(std::span<const unsigned char>(script.data(), script.size()));
        store.coins.push_back(coin);
    }
    // The record is already at the tip, so the balance calls below have no blocks to catch up on
    // and the missing times are the work left.
    wallet::SaveParentCoinStore(*m_wallet, store);
    // Counts in the saved file and not in the reply, so times that were looked up but not written
    // do not count.
    auto timed = [&] {
        size_t n = 0;
        for (const auto& coin : wallet::ReadParentCoinStore(*m_wallet).coins) n += coin.time != 0;
        return n;
    };
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    EXPECT_EQ(timed(), 8u);
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    // The first call did eight heights and this one the remaining two. The work is spread over
    // calls and must continue where it stopped.
    EXPECT_EQ(timed(), 10u);
}

// ---- Full scan and its retry -----------------------------------------------

TEST_F(ParentWalletTest, FullScanWaitsForABusyWalkWithinTheWindow)
{
    Fund(5'000'000);
    std::vector<wallet::ParentScanCoin> coins;
    int32_t height = 0;
    std::string error;

    // Busy shorter than the window: repeated until the other walk ends
    // (here: once the scan asked again, so its first request was refused;
    // the server counts a request before the daemon answers it).
    m_parent.SetBusy(600000);
    coins.clear();
    // Taken as a baseline because the counter runs for the whole test.
    const size_t before = Requests("scantxoutset");
    // Waits for the second request, not the first. At the first one the daemon may not have
    // answered yet, and ending the walk then could let that request succeed, so that the retry
    // would go untested.
    std::thread end_walk([&] {
        while (Requests("scantxoutset") < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_parent.SetBusy(0);
    });
    ASSERT_TRUE(wallet::FullParentScan(*m_wallet, coins, height, error)) << error;
    end_walk.join();
    // At least two requests: the refused one and the one that succeeded.
    EXPECT_GT(Requests("scantxoutset"), before + 1);
    ASSERT_EQ(coins.size(), 1u);
    EXPECT_EQ(coins[0].amount, 5'000'000);
    EXPECT_EQ(height, 101);

    // Busy past the window: the daemon's busy message.
    wallet::g_parent_scan_retry.window = std::chrono::milliseconds(200);
    m_parent.SetBusy(600000);
    coins.clear();
    EXPECT_FALSE(wallet::FullParentScan(*m_wallet, coins, height, error));
    EXPECT_EQ(error, "Scan already in progress, use action \"abort\" or \"status\"");
    m_parent.SetBusy(0);
}

TEST_F(ParentWalletTest, BusyRetryWakesAtUnloadAndShutdown)
{
    NewAddress();
    // The window is 90 seconds, so a scan that returns soon can only have been woken. If a wake-up
    // were lost, the join below would hang on until the window ran out.
    wallet::g_parent_scan_retry = {std::chrono::milliseconds(1500), std::chrono::milliseconds(90000)};
    m_parent.SetBusy(600000);
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "shutdown" : "unload");
        // Written by the scan thread and read here only after the join.
        std::string error;
        std::atomic<bool> done{false};
        std::thread scan([&] {
            std::vector<wallet::ParentScanCoin> coins;
            int32_t height = 0;
            EXPECT_FALSE(wallet::FullParentScan(*m_wallet, coins, height, error));
            done = true;
        });
        // Once it waits for the busy walk, end its wait.
        while (Requests("scantxoutset") == 0 || (shutdown && Requests("scantxoutset") < 2)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (shutdown) {
            StartShutdown();
        } else {
            m_wallet->NotifyUnload();
        }
        scan.join();
        // The shutdown request is state of the whole process, so it has to be withdrawn before
        // anything else runs. In the unload round there is nothing to withdraw.
        AbortShutdown();
        EXPECT_TRUE(done);
        // Being woken does not replace the error: the caller still learns that another walk was in
        // progress.
        EXPECT_NE(error.find("in progress"), std::string::npos);
    }
    m_parent.SetBusy(0);
}

// ---- Sends -----------------------------------------------------------------

TEST_F(ParentWalletTest, SendSelectionKnownAnswers)
{
    // A single coin of 1,000,000, so each case below has one input and its fee can be worked out
    // by hand.
    Fund(1'000'000);
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    const std::string to = PlainAddress(NewAddress());
    struct Case {
        std::string amount;
        bool subtract;
        int code;
        std::string fee; // "" for an error
    };
    // At rate 1 a send with change costs 68 + 62 + 11 = 141, one without costs 68 + 31 + 11 = 110.
    // Amount 999,313 leaves 1,000,000 - 999,313 - 141 = 546, which is kept as change; one more
    // leaves 545, so the fee takes the whole 686. A payment must be above 546: 546 is refused and
    // 547 passes.
    const Case cases[] = {
        {"0.009995", false, 0, "0.00000500"},   // 999,500: no change (359 over), the whole rest is fee
        {"0.00999313", false, 0, "0.00000141"}, // change of exactly 546
        {"0.00999314", false, 0, "0.00000686"}, // change 545: none, all to the fee
        {"0.00000546", false, -8, ""},          // dust
        {"0.00000547", false, 0, "0.00000141"},
        {"0.01", true, 0, "0.00000110"}, // the whole coin, the fee out of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const RpcOutcome out = Call("senddrxtoaddress", Args(to, c.amount, 1, c.subtract, true));
        // The same message also covers an amount that is too small before any fee is taken from
        // it.
        if (c.code) {
            EXPECT_EQ(out.code(), c.code);
            EXPECT_EQ(out.message(), "Amount after the fee would be dust on the parent chain");
            continue;
        }
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out.result["fee"].getValStr(), c.fee);
        EXPECT_EQ(out.result["inputs"].getInt<int>(), 1);
        EXPECT_EQ(out.result["fee_rate"].getInt<int>(), 1);
        EXPECT_FALSE(out.result.exists("txid"));
    }
    // Estimates only: nothing signed, sent or recorded.
    EXPECT_EQ(Requests("sendrawtransaction"), 0u);
    EXPECT_FALSE(fs::exists(JournalPath()));
}

TEST_F(ParentWalletTest, SendFeeRateFromTheEstimateAndItsCeiling)
{
    Fund(100'000'000);
    const std::string to = PlainAddress(NewAddress());
    // No rate is passed, so the send takes the daemon's estimate and cuts it down as getdrxfeerate
    // does: 1999 per 1000 vbytes is 1 and 2999 is 2.
    for (const auto& [rate, expected] : std::vector<std::pair<std::string, int>>{{"0.00001999", 1}, {"0.00002", 2}, {"0.00002999", 2}}) {
        m_parent.SetFeeRate(rate);
        const RpcOutcome out = Call("senddrxtoaddress", Args(to, "0.1", UniValue(), false, true));
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out.result["fee_rate"].getInt<int>(), expected) << rate;
    }
    // With no estimate at all the send still works, at the floor of 1.
    m_parent.SetFeeRate(std::nullopt);
    EXPECT_EQ(Call("senddrxtoaddress", Args(to, "0.1", UniValue(), false, true)).result["fee_rate"].getInt<int>(), 1);

    // A given rate is bound by the same ceiling, named in the message.
    const RpcOutcome high = Call("senddrxtoaddress", Args(to, "0.5", 100000, false, true));
    EXPECT_EQ(high.code(), -4);
    EXPECT_EQ(high.message(), "Fee of " + FormatMoney(100000 * 141) + " DRX is above the " + FormatMoney(10'000'000) +
                                  " DRX safety ceiling for Rudezu sends (the parent chain estimated 100000 ven/vB). Pass fee_rate to choose the rate yourself.");
    // 1.0 per 1000 vbytes is 100000 per vbyte, the same rate as above, this time from the
    // estimate.
    m_parent.SetFeeRate("1.0");
    EXPECT_EQ(Call("senddrxtoaddress", Args(to, "0.5", UniValue(), false, true)).code(), -4);
}

TEST_F(ParentWalletTest, SendArgumentErrors)
{
    Fund(1'000'000);
    const std::string to = PlainAddress(NewAddress());
    CKey key;
    key.MakeNewKey(true);
    // A well-formed address that decodes, but not in bech32, so it must be refused for its kind
    // and not for its spelling.
    const std::string legacy = EncodeDestination(PKHash(key.GetPubKey()));
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    UniValue two(UniValue::VARR);
    for (int i = 0; i < 2; ++i) {
        UniValue d(UniValue::VOBJ);
        d.pushKV("address", to);
        d.pushKV("amount", "0.001");
        two.push_back(d);
    }
    // An entry that is an object but has neither field.
    UniValue holed(UniValue::VARR);
    holed.push_back(UniValue(UniValue::VOBJ));
    // Some rows fix the order of the checks as well. The pair "nonsense" and "-1" is wrong twice
    // and must report the address. The last row is valid in itself and fails only against the coin
    // of 0.01.
    const Case cases[] = {
        {Args(UniValue(UniValue::VARR), 1), -8, "No destinations given"},
        {Args(holed, 1), -8, "Each destination needs an address and an amount"},
        {Args(to, UniValue()), -8, "No amount given"},
        {Args(legacy, "0.001"), -5, "Rudezu travels to a bech32 address (td1.../dx1...); give one of those"},
        {Args("nonsense", "-1"), -5, "Rudezu travels to a bech32 address (td1.../dx1...); give one of those"},
        {Args(to, "0"), -3, "Invalid amount for send"},
        {Args(to, "-1"), -3, "Amount out of range"},
        {Args(to, "0.000000001"), -3, "Invalid amount"},
        {Args(to, "1e400"), -3, "Invalid amount"},
        {Args(two, UniValue(), UniValue(), true), -8, "subtractfeefromamount needs one destination: with several, say which amounts to reduce by lowering them yourself"},
        {Args(to, "0.001", 0), -8, "fee_rate must be at least 1 ven/vB"},
        {Args(to, "0.001", 1.5), -1, "JSON integer out of range"},
        {Args(to, "5"), -6, "Insufficient Rudezu: 0.01 available at this wallet's addresses, 5.00 requested"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call("senddrxtoaddress", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    // One argument too few and one too many are both usage errors, raised before any value is
    // looked at.
    EXPECT_EQ(Call("senddrxtoaddress", Args(to)).code(), -1);
    EXPECT_EQ(Call("senddrxtoaddress", Args(to, 1, 1, false, false, 6)).code(), -1);

    // Destinations of the largest amount each: two pass the money range, and
    // enough of them wrap a 64-bit sum past 2^64 back into it. Both totals
    // are refused before the parent chain is asked for a coin.
    const auto destinations = [&](uint64_t count) {
        UniValue list(UniValue::VARR);
        for (uint64_t i = 0; i < count; ++i) {
            UniValue d(UniValue::VOBJ);
            d.pushKV("address", to);
            d.pushKV("amount", AmountToJson(MAX_MONEY));
            list.push_back(d);
        }
        return list;
    };
    // The smallest count whose product passes 2^64, which leaves a remainder below MAX_MONEY. In
    // small numbers, with a limit of 256 and a maximum of 100: 255 / 100 + 1 = 3, and 300 wraps to
    // 44. A check on the final sum alone would accept that, so the range must be checked as the
    // amounts are added.
    const uint64_t wrapping = std::numeric_limits<uint64_t>::max() / uint64_t(MAX_MONEY) + 1;
    ASSERT_LT(wrapping * uint64_t(MAX_MONEY), uint64_t(MAX_MONEY)) << "the 64-bit sum lands back in the money range";
    for (const uint64_t count : {uint64_t{2}, wrapping}) {
        // Counts requests of every method, so even a harmless question to the parent chain before
        // the refusal would fail the test.
        const size_t asked = m_daemon.Requests().size();
        const RpcOutcome out = Call("senddrxtoaddress", Args(destinations(count), 1));
        EXPECT_EQ(out.code(), -3) << count << " destinations: " << out.message();
        EXPECT_EQ(out.message(), "Amount out of range") << count << " destinations";
        EXPECT_EQ(m_daemon.Requests().size(), asked) << count << " destinations";
    }
}

TEST_F(ParentWalletTest, SendPassesTheParentsSignatureCheckAndIsRecorded)
{
    // Neither 0.6 nor 0.4 covers 0.7, so the send has to join both coins and sign two inputs.
    Fund(60'000'000);
    Fund(40'000'000);
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    // The send gets the confidential form and the journal is compared with the plain one, which
    // shows that the blinding key is removed on the way.
    const std::string confidential = NewAddress("w");
    const std::string plain = PlainAddress(confidential);
    LogCapture log;
    const RpcOutcome out = Call("senddrxtoaddress", Args(confidential, "0.7", 2));
    ASSERT_TRUE(out.ok()) << out.message();
    const std::string txid = out.result["txid"].get_str();
    EXPECT_EQ(out.result["inputs"].getInt<int>(), 2);
    EXPECT_EQ(out.result["fee_rate"].getInt<int>(), 2);
    // Two inputs at 68, two outputs at 31 and 11 for the rest make 209, at a rate of 2.
    EXPECT_EQ(out.result["fee"].getValStr(), "0.00000418"); // 2 * (136 + 62 + 11)
    EXPECT_EQ(m_parent.Accepted(), 1u);
    ASSERT_EQ(m_parent.Mempool(), std::vector<uint256>{uint256S(txid)});

    // The spent coins are marked and the change is held unconfirmed.
    const ParentCoinStore store = wallet::LoadParentCoinStore(*m_wallet);
    size_t marked = 0;
    // The marked coins stay in the store with the spending txid, not erased, so they can come back
    // if the send is dropped.
    for (const auto& coin : store.coins) marked += coin.spent_by == txid;
    EXPECT_EQ(marked, 2u);
    EXPECT_EQ(store.coins.back().txid, uint256S(txid));
    // Height 0 stands for unconfirmed. The change follows the one payment, so it is output 1.
    EXPECT_EQ(store.coins.back().height, 0);
    EXPECT_EQ(store.coins.back().vout, 1);

    // The journal's record, in the written key order; the address plain.
    const UniValue journal = wallet::ReadParentSendJournal(*m_wallet);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].getKeys(), (std::vector<std::string>{"txid", "time", "address", "drx", "fee", "change_vout", "change_address"}));
    EXPECT_EQ(journal[0]["address"].get_str(), plain);
    EXPECT_EQ(journal[0]["change_vout"].getInt<int>(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(JournalPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Balance: the two coins out, the change in; then mined, the coin to
    // ourselves shows up too.
    const RpcOutcome pending = Call("getdrxbalance", Args());
    // The payment goes to the wallet's own address but is not counted while unconfirmed; only the
    // change is: 29,999,582.
    EXPECT_EQ(BalanceAtoms(pending.result), 100'000'000 - 70'000'000 - 418);
    m_parent.Extend();
    const RpcOutcome mined = Call("getdrxbalance", Args());
    // Once mined, the payment is found like any deposit, and the fee of 418 is all that has left
    // the wallet.
    EXPECT_EQ(BalanceAtoms(mined.result), 100'000'000 - 418);

    // No key of the wallet in a reply or a log line.
    CKey key;
    const CScript script = ScriptOf(plain);
    CPubKey pubkey;
    // Looks up a real key of this wallet, in the two forms in which it could be printed, so that
    // the searches below have something true to look for.
    ASSERT_TRUE(wallet::GetParentCoinKeys(*m_wallet, script, key, pubkey));
    const std::string wif = EncodeSecret(key);
    const std::string hex = ToHexString(std::span<const uint8_t>(key.begin(), key.size()));
    EXPECT_EQ(log.Text().find(wif), std::string::npos);
    EXPECT_EQ(log.Text().find(hex), std::string::npos);
    EXPECT_EQ(out.result.write().find(hex), std::string::npos);
    // The password used towards the parent daemon must stay out of the log as well.
    EXPECT_EQ(log.Text().find("standin-pass"), std::string::npos);
}

TEST_F(ParentWalletTest, RefusedAndUnreachableBroadcasts)
{
    Fund(10'000'000);
    const std::string to = PlainAddress(NewAddress());
    // Throwing an object makes the daemon answer with that error, so the command has to pass the
    // message on to the caller.
    m_daemon.SetMethod("sendrawtransaction", [](const UniValue&) -> UniValue {
        UniValue e(UniValue::VOBJ);
        e.pushKV("code", -26);
        e.pushKV("message", "min relay fee not met");
        throw e;
    });
    EXPECT_EQ(Call("senddrxtoaddress", Args(to, "0.01")).message(), "The Rudezu node refused the transaction: min relay fee not met");
    // A successful reply whose result is a number and not a transaction id. The same coin is used
    // for this second try, which works because the refused send did not mark it as spent.
    m_daemon.SetMethod("sendrawtransaction", [](const UniValue&) -> UniValue { return UniValue(5); });
    EXPECT_EQ(Call("senddrxtoaddress", Args(to, "0.01")).message(), "Unexpected parent chain response to broadcast");
    // Nothing recorded for a send that did not happen.
    EXPECT_FALSE(fs::exists(JournalPath()));
}

TEST_F(ParentWalletTest, DroppedSendRestoresItsCoinsAndForgetsItsChange)
{
    Fund(100'000'000);
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    const std::string to = PlainAddress(NewAddress());
    const RpcOutcome sent = Call("senddrxtoaddress", Args(to, "0.3", 1));
    ASSERT_TRUE(sent.ok()) << sent.message();
    // The wallet's only coin is spent, so until the send is mined the balance is just the change:
    // 100,000,000 - 30,000,000 - 141.
    EXPECT_EQ(BalanceAtoms(Call("getdrxbalance", Args()).result), 70'000'000 - 141);
    ASSERT_TRUE(m_parent.DropFromMempool(uint256S(sent.result["txid"].get_str())));
    // The balance finds the transaction neither in the mempool nor in a block, so it must undo
    // both halves of the record: clear the mark on the spent coin and remove the change. Doing
    // only the first would count 69,999,859 too much.
    const RpcOutcome after = Call("getdrxbalance", Args());
    EXPECT_EQ(BalanceAtoms(after.result), 100'000'000);
    ASSERT_EQ(after.result["utxos"].size(), 1u);
    // And the coin can be spent again.
    EXPECT_TRUE(Call("senddrxtoaddress", Args(to, "0.3", 1)).ok());
}

TEST_F(ParentWalletTest, TwoSendsRacingForOneCoin)
{
    // The two rounds reach the coins by different paths, since a send without a store has to scan
    // first. The lock against double use has to cover both.
    for (const bool with_store : {true, false}) {
        SCOPED_TRACE(with_store ? "catch-up" : "full scan");
        std::error_code ec;
        // Starts each round without the records of the one before. With the error code argument, a
        // file that does not exist is no failure.
        fs::remove(StorePath(), ec);
        fs::remove(JournalPath(), ec);
        // In the second round the change of the first, 0.09999859, is still there. Together with
        // the change of the new winner it stays far below 0.9, so the loser has no other way to
        // pay.
        Fund(100'000'000);
        if (with_store) {
            ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
        }
        // A foreign address, so the payment never returns to the wallet as a coin the other send
        // could use.
        const std::string to = ForeignAddress();
        RpcOutcome results[2];
        std::thread a([&] { results[0] = Call("senddrxtoaddress", Args(to, "0.9", 1)); });
        std::thread b([&] { results[1] = Call("senddrxtoaddress", Args(to, "0.9", 1)); });
        a.join();
        b.join();
        // Exactly one send succeeds. Which one is left to the scheduler, so the failed one is
        // picked out afterwards.
        EXPECT_NE(results[0].ok(), results[1].ok());
        const RpcOutcome& failed = results[0].ok() ? results[1] : results[0];
        // The loser must be stopped by the wallet, for lack of coins, and not by the parent
        // refusing a double spend.
        EXPECT_EQ(failed.code(), -6) << failed.message();
        m_parent.Extend(); // mine the winner; its coin is spent for good
    }
}

TEST_F(ParentWalletTest, DamagedJournalIsKeptAsideBeforeTheNextSend)
{
    Fund(10'000'000);
    const std::string to = PlainAddress(NewAddress());
    ASSERT_TRUE(WriteWholeFile(JournalPath(), "{not a journal"));
    // An older file already has the name the damaged journal will be moved to, so the move has to
    // replace it.
    fs::path bad = JournalPath();
    bad += ".bad";
    ASSERT_TRUE(WriteWholeFile(bad, "older"));
    LogCapture log;
    ASSERT_TRUE(Call("senddrxtoaddress", Args(to, "0.01")).ok());
    EXPECT_EQ(ReadWholeFile(bad).second, "{not a journal");
    // The new journal starts over with just this send; nothing is carried over from the text that
    // could not be parsed.
    EXPECT_EQ(wallet::ReadParentSendJournal(*m_wallet).size(), 1u);
    EXPECT_EQ(log.Count("Rudezu send journal: "), 1u);
}

// ---- History ---------------------------------------------------------------

TEST_F(ParentWalletTest, HistoryWithoutScanAsksNothing)
{
    // With scan false and no journal, the list comes from local files alone. Requests of all
    // methods are counted, so a quick height query would fail this too.
    const size_t before = m_daemon.Requests().size();
    const RpcOutcome out = Call("listdrxtransactions", Args(false));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.result.write(), "[]");
    EXPECT_EQ(m_daemon.Requests().size(), before);
}

TEST_F(ParentWalletTest, HistoryTimesAtMostTwentyFourHeights)
{
    const CScript script = ScriptOf(NewAddress());
    // Thirty deposits at heights 101 to 130, six more than the number of heights that get a time.
    for (int i = 1; i <= 30; ++i) m_parent.Deposit(script, 100000 * i);
    const RpcOutcome out = Call("listdrxtransactions", Args());
    ASSERT_TRUE(out.ok()) << out.message();
    ASSERT_EQ(out.result.size(), 30u);
    size_t timed = 0;
    for (const UniValue& e : out.result.getValues()) {
        EXPECT_EQ(e["category"].get_str(), "receive");
        timed += e["time"].getInt<int64_t>() != 0;
    }
    EXPECT_EQ(timed, 24u);
    // Untimed receives sort last.
    EXPECT_EQ(out.result[29]["time"].getInt<int64_t>(), 0);
}

TEST_F(ParentWalletTest, HistorySettlesASendSevenDeep)
{
    Fund(100'000'000);
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    const std::string to = PlainAddress(NewAddress());
    const RpcOutcome sent = Call("senddrxtoaddress", Args(to, "0.25", 1));
    ASSERT_TRUE(sent.ok()) << sent.message();
    const RpcOutcome pending = Call("listdrxtransactions", Args(false));
    ASSERT_EQ(pending.result.size(), 1u);
    EXPECT_EQ(pending.result[0]["confirmations"].getInt<int>(), 0);
    // The send is mined in the first of these blocks, at height 102, and the tip ends at 108: 108
    // - 102 + 1 = 7 confirmations.
    for (int i = 0; i < 7; ++i) m_parent.Extend();
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok()); // the store's height is the tip
    const RpcOutcome deep = Call("listdrxtransactions", Args(false));
    ASSERT_EQ(deep.result.size(), 1u);
    EXPECT_EQ(deep.result[0]["confirmations"].getInt<int>(), 7);
    const UniValue journal = wallet::ReadParentSendJournal(*m_wallet);
    EXPECT_TRUE(journal[0]["settled"].get_bool());
    // The height is stored, not the number of confirmations, so the count can be worked out from
    // the store's height later: 108 - 6 = 102.
    EXPECT_EQ(journal[0]["settled_height"].getInt<int>(), m_parent.Height() - 6);
    // Settled: read from the store, with no further question.
    const size_t before = Requests("gettxout");
    EXPECT_EQ(Call("listdrxtransactions", Args(false)).result[0]["confirmations"].getInt<int>(), 7);
    EXPECT_EQ(Requests("gettxout"), before);
}

TEST_F(ParentWalletTest, HistoryListsEachOfThreeDestinations)
{
    Fund(100'000'000);
    UniValue destinations(UniValue::VARR);
    std::vector<std::string> addresses;
    // Three different amounts, so that an entry paired with the wrong address shows up in the
    // comparison below.
    for (const char* amount : {"0.1", "0.25", "0.05"}) {
        addresses.push_back(PlainAddress(NewAddress()));
        UniValue d(UniValue::VOBJ);
        d.pushKV("address", addresses.back());
        d.pushKV("amount", amount);
        destinations.push_back(d);
    }
    const RpcOutcome sent = Call("senddrxtoaddress", Args(destinations, UniValue(), 1));
    ASSERT_TRUE(sent.ok()) << sent.message();
    const UniValue journal = wallet::ReadParentSendJournal(*m_wallet);
    ASSERT_EQ(journal[0]["destinations"].size(), 3u);
    EXPECT_EQ(journal[0]["drx"].getValStr(), "0.40000000");
    // The payments take outputs 0 to 2 in the order given, and the change comes after them.
    EXPECT_EQ(journal[0]["change_vout"].getInt<int>(), 3);
    const RpcOutcome out = Call("listdrxtransactions", Args(false));
    ASSERT_EQ(out.result.size(), 3u);
    // Address and amount are compared as pairs in a set, so the order of the entries is left open.
    std::set<std::string> seen;
    size_t with_fee = 0;
    for (const UniValue& e : out.result.getValues()) {
        EXPECT_EQ(e["category"].get_str(), "send");
        EXPECT_TRUE(e["drx"].isStr());
        seen.insert(e["address"].get_str() + " " + e["drx"].get_str());
        with_fee += e["fee"].getValStr() != "0.00000000";
    }
    EXPECT_EQ(seen, (std::set<std::string>{addresses[0] + " 0.10000000", addresses[1] + " 0.25000000", addresses[2] + " 0.05000000"}));
    // The fee belongs to the transaction as a whole. It is shown on one entry only, or adding up
    // the list would count it three times.
    EXPECT_EQ(with_fee, 1u);
}

TEST_F(ParentWalletTest, HistoryHidesTheChangeOfOwnSends)
{
    Fund(100'000'000);
    // No balance was asked for first, so the send also has to find its coin by itself.
    ASSERT_TRUE(Call("senddrxtoaddress", Args(PlainAddress(NewAddress()), "0.25", 1)).ok());
    m_parent.Extend();
    const RpcOutcome out = Call("listdrxtransactions", Args());
    ASSERT_TRUE(out.ok());
    size_t receives = 0, sends = 0;
    // A balance counts the mined payment and change as coins of the wallet; the history must
    // recognise both by their transaction and not list them as received.
    for (const UniValue& e : out.result.getValues()) (e["category"].get_str() == "send" ? sends : receives)++;
    EXPECT_EQ(sends, 1u);
    EXPECT_EQ(receives, 0u); // the payment and the change are both the send's own outputs
}


// ---- Destinations and keys -------------------------------------------------

TEST_F(ParentWalletTest, BlindingKeyRemovalAndRecipients)
{
    const RpcOutcome made = Call("getnewaddress", Args("", "bech32"));
    ASSERT_TRUE(made.ok());
    const RpcOutcome info = Call("getaddressinfo", Args(made.result.get_str()));
    ASSERT_TRUE(info.ok());
    // Takes the confidential form where the wallet reports one. Otherwise the new address itself
    // is used, and removing the key then has nothing to do.
    const std::string confidential = info.result["confidential"].isStr() ? info.result["confidential"].get_str() : made.result.get_str();
    CTxDestination dest = DecodeDestination(confidential);
    const CScript script = GetScriptForDestination(dest);
    wallet::ClearDestinationBlindingKey(dest);
    EXPECT_EQ(GetScriptForDestination(dest), script);
    const std::string plain = EncodeDestination(dest);
    if (info.result["unconfidential"].isStr()) {
        EXPECT_EQ(plain, info.result["unconfidential"].get_str());
    }
    // Removing the key a second time must change nothing, so callers need not know whether it is
    // still there.
    CTxDestination again = dest;
    wallet::ClearDestinationBlindingKey(again);
    EXPECT_EQ(again, dest);
    CTxDestination none = CNoDestination();
    wallet::ClearDestinationBlindingKey(none);
    EXPECT_TRUE(std::holds_alternative<CNoDestination>(none));

    std::vector<wallet::ParentRecipient> recipients;
    // The recipient keeps the plain address and the script, so what is paid and what is recorded
    // do not depend on the form the caller typed.
    wallet::AddParentRecipient(recipients, confidential, UniValue("0.1"));
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0].amount, 10'000'000);
    EXPECT_EQ(recipients[0].address, plain);
    EXPECT_EQ(recipients[0].script, script);
    // Nothing appended on an error.
    EXPECT_THROW(wallet::AddParentRecipient(recipients, plain, UniValue(0)), UniValue);
    EXPECT_EQ(recipients.size(), 1u);
}

TEST_F(ParentWalletTest, CoinKeysOnlyForOwnedKeyHashes)
{
    const CScript owned = ScriptOf(NewAddress());
    CKey key;
    CPubKey pubkey;
    ASSERT_TRUE(wallet::GetParentCoinKeys(*m_wallet, owned, key, pubkey));
    EXPECT_EQ(key.GetPubKey(), pubkey);
    CKey other;
    other.MakeNewKey(true);
    // None of these is a witness v0 key hash of the wallet. For the taproot script the first byte
    // of the 33-byte compressed key is skipped, which leaves the 32 bytes an x-only key needs.
    const CScript scripts[] = {
        GetScriptForDestination(WitnessV1Taproot(CSchnorrPubKey(std::span<const unsigned char>(other.GetPubKey().data() + 1, 32)))),
        GetScriptForDestination(WitnessV0ScriptHash(CScript() << OP_TRUE)),
        GetScriptForDestination(PKHash(other.GetPubKey())),
        GetScriptForDestination(ScriptHash(CScript() << OP_TRUE)),
        wallet_test::ForeignScript(),
    };
    // Only the return value is checked; key and pubkey still come from the successful lookup
    // above.
    for (const CScript& script : scripts) EXPECT_FALSE(wallet::GetParentCoinKeys(*m_wallet, script, key, pubkey));
}

TEST_F(ParentWalletTest, HelpTexts)
{
    struct Case {
        const char* method;
        std::string starts;
        UniValue params;
    };
    // Each row passes a wrong number of arguments, and the help text comes back as the error
    // message. Only its beginning is compared, so later paragraphs can change freely.
    const Case cases[] = {
        {"getdrxbalance", "getdrxbalance\n\nReturn the Rudezu (parent-chain) balance held at this wallet's receiving addresses.\nKorvane addresses are Rudezu-identical", Args(1)},
        {"getdrxscanprogress", "getdrxscanprogress\n\nHow far along the parent-chain scan behind getdrxbalance is, if one is running.\n\nThe first reading", Args(1)},
        {"getdrxfeerate", "getdrxfeerate ( conf_target )\n\nThe fee rate a Rudezu send would use if you do not choose one.\n\nThis is", Args(1, 2)},
        {"listdrxtransactions", "listdrxtransactions ( scan )\n\nThe wallet's Rudezu (parent-chain) history", Args(true, 2)},
        {"senddrxtoaddress", "senddrxtoaddress \"address\" amount ( fee_rate subtractfeefromamount estimate_only )\n\nSend native Rudezu (parent-chain) from this wallet's addresses.\n", Args("a")},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call(c.method, c.params);
        EXPECT_EQ(out.message().substr(0, c.starts.size()), c.starts) << out.message();
    }
    const std::string send_help = Call("senddrxtoaddress", Args("a")).message();
    EXPECT_NE(send_help.find("senddrxtoaddress \"td1q...\" 0.01"), std::string::npos) << send_help;
    EXPECT_NE(send_help.find("  \"txid\" : \"hex\",    (string) the parent-chain transaction id (absent with estimate_only)\n"), std::string::npos) << send_help;
}


TEST_F(ParentWalletTest, GarbageRepliesAreUnusableNotFatal)
{
    Fund(10'000'000);
    ASSERT_TRUE(Call("getdrxbalance", Args()).ok());
    // Puts the record one block behind the tip, so the next balance has a block to read and the
    // garbage from getblock is really met.
    m_parent.Extend();
    m_parent.SetGarbage("getblockcount", true);
    const RpcOutcome stale = Call("getdrxbalance", Args());
    ASSERT_TRUE(stale.ok()) << stale.message();
    EXPECT_TRUE(stale.result["stale"].get_bool());
    m_parent.SetGarbage("getblockcount", false);
    // The height is readable again, so the failure now comes one step later, in the block itself.
    // The answer must still be the stored coins, marked stale.
    m_parent.SetGarbage("getblock", true);
    EXPECT_TRUE(Call("getdrxbalance", Args()).result["stale"].get_bool());
    m_parent.SetGarbage("getblock", false);

    std::error_code ec;
    // Without a store there are no older coins to fall back on, so the same kind of failure has to
    // appear as an error and not as a stale balance.
    fs::remove(StorePath(), ec);
    m_parent.SetGarbage("scantxoutset", true);
    const RpcOutcome scan = Call("getdrxbalance", Args());
    ASSERT_TRUE(scan.ok());
    EXPECT_EQ(scan.result["error"].get_str(), "unexpected parent chain response");
    // A failed scan must not leave a file, or the next call would take an empty wallet for a known
    // state and catch up from there.
    EXPECT_FALSE(fs::exists(StorePath()));
    // A balance may answer with an error field, but a send has nothing to choose coins from and
    // has to fail.
    EXPECT_EQ(Call("senddrxtoaddress", Args(PlainAddress(NewAddress()), "0.01")).message(),
              "Cannot reach the Rudezu parent chain: unexpected parent chain response");
    m_parent.SetGarbage("scantxoutset", false);
    m_parent.SetGarbage("estimatesmartfee", true);
    EXPECT_EQ(Call("getdrxfeerate", Args()).result.write(), "{\"sat_vb\":1,\"estimated\":false}");
    m_parent.SetGarbage("estimatesmartfee", false);
}


TEST_F(ParentWalletTest, LegacyBerkeleyWalletSendsToo)
{
    auto legacy = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), "legacy", wallet::DatabaseFormat::BERKELEY);
    ASSERT_TRUE(legacy);
    // The commands find a wallet by its name in this context, so it has to be added before the
    // first call that names it.
    ASSERT_TRUE(wallet::AddWallet(m_context, legacy));
    Fund(40'000'000, "legacy");
    const RpcOutcome balance = Call("getdrxbalance", Args(), "legacy");
    ASSERT_TRUE(balance.ok()) << balance.message();
    EXPECT_EQ(BalanceAtoms(balance.result), 40'000'000);
    EXPECT_EQ(*wallet::ParentCoinStorePath(*legacy), m_dir->path() / "legacy" / "parent_coins.json");
    // The payment leaves the wallet for good, so the balance after mining is only the change:
    // 40,000,000 - 10,000,000 - 3 * 141 = 29,999,577.
    const RpcOutcome sent = Call("senddrxtoaddress", Args(ForeignAddress(), "0.1", 3), "legacy");
    ASSERT_TRUE(sent.ok()) << sent.message();
    EXPECT_EQ(m_parent.Mempool().size(), 1u);
    m_parent.Extend();
    EXPECT_EQ(BalanceAtoms(Call("getdrxbalance", Args(), "legacy").result), 30'000'000 - 3 * 141);
}

// ---- Routing ---------------------------------------------------------------

TEST_F(ParentWalletTest, CommandsReachTheNamedWallet)
{
    auto other = AddDescriptorWallet("other");
    ASSERT_TRUE(other);
    Fund(3'000'000, "other");
    EXPECT_EQ(BalanceAtoms(Call("getdrxbalance", Args(), "other").result), 3'000'000);
    // The deposit to the other wallet must not show here; "w" has not even handed out an address.
    EXPECT_EQ(BalanceAtoms(Call("getdrxbalance", Args(), "w").result), 0);
    JSONRPCRequest request;
    request.m_method = "getdrxbalance";
    request.m_params = Args();
    request.m_mode = JSONRPCRequest::Execute;
    // This path names no wallet while two are loaded, so the command must refuse with -19 and not
    // pick one of them.
    request.m_uri = "/";
    request.m_context = &m_context;
    EXPECT_EQ(ExecuteRequest(m_table, request).code(), -19);
    // The wallets keep separate files.
    EXPECT_NE(*wallet::ParentCoinStorePath(*other), StorePath());
}

} // namespace
} // namespace walletrpc_test
