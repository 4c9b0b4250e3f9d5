// The parent-chain coin store and send journal as files: what the readers
// make of hand-edited and damaged text, the writer's format, the per-file
// rule for data-file wallets, a save killed half-way, and both scans fed
// random parent replies. The stand-in's own signature digest is checked
// against the published examples here too.
#include <test/primitives/robustness.h>
#include <test/util/forked_child.h>
#include <test/util/http/fake_parent_chain.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>
#include <test/util/random_json.h>

#include <common/args.h>
#include <core_io.h>
#include <consensus/amount.h>
#include <util/crash_points.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>
#include <wallet/rpc/parent_journal.h>
#include <wallet/rpc/parent_scan.h>
#include <wallet/rpc/parent_store.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using wallet::ParentCoin;
using wallet::ParentCoinStore;

const std::string TXID = "11" + std::string(62, '0');

// Separates text that is not an object, which leaves loaded false, from an object without coins,
// which is a valid empty store. Numbers that do not fit are a third outcome and throw.
TEST(ParentCoinStoreFileTest, ReaderCases)
{
    struct Case {
        const char* name;
        std::string text;
        bool loaded;
        size_t coins;
    };
    // In the last case, 1 is not an object, the second entry has no txid and the third has a
    // number for it. These are dropped one by one without failing the file, and only the entry
    // with TXID counts, giving 1 coin.
    const Case cases[] = {
        {"not json", "{nope", false, 0},
        {"an array", "[]", false, 0},
        {"a bare string", "\"x\"", false, 0},
        {"an empty object", "{}", true, 0},
        {"coins of every shape", R"({"coins":[1,{"vout":1},{"txid":5},{"txid":")" + TXID + R"("}]})", true, 1},
    };
    for (const Case& c : cases) {
        const ParentCoinStore store = wallet::ParseParentCoinStore(c.text);
        EXPECT_EQ(store.loaded, c.loaded) << c.name;
        EXPECT_EQ(store.coins.size(), c.coins) << c.name;
    }
    // The amount is read from its text form only.
    const ParentCoinStore number = wallet::ParseParentCoinStore(R"({"coins":[{"txid":")" + TXID + R"(","drx":0.5}]})");
    // The coin is kept with amount 0, not dropped. The text "0.5" below gives 0.5 x 100,000,000 =
    // 50,000,000.
    EXPECT_EQ(number.coins.at(0).amount, 0);
    const ParentCoinStore text = wallet::ParseParentCoinStore(R"({"coins":[{"txid":")" + TXID + R"(","drx":"0.5"}]})");
    EXPECT_EQ(text.coins.at(0).amount, 50'000'000);
    // Numbers wider than their members are errors, not defaults.
    EXPECT_THROW(wallet::ParseParentCoinStore(R"({"scanned_height":4294967296})"), std::runtime_error);
    // Unlike an entry without a txid, which is skipped, a coin with an unusable number fails the
    // whole parse.
    EXPECT_THROW(wallet::ParseParentCoinStore(R"({"coins":[{"txid":")" + TXID + R"(","vout":1.5}]})"), std::runtime_error);
    // A hash given as a number keeps its digits.
    EXPECT_EQ(wallet::ParseParentCoinStore(R"({"scanned_hash":12})").scanned_hash, "12");
}

TEST(ParentCoinStoreFileTest, WriterFormatAndRoundTrip)
{
    ParentCoinStore store;
    store.scanned_height = 7;
    store.scanned_hash = "ab";
    store.full_scan_ms = 12;
    // plain sets only txid and amount while full sets every member, so the two show the optional
    // members both absent and present.
    ParentCoin plain;
    plain.txid = uint256S(TXID);
    plain.amount = 50'000'000;
    ParentCoin full = plain;
    full.vout = 2;
    full.height = 5;
    full.time = 99;
    full.script = "0014" + std::string(40, 'a');
    full.address = "addr";
    full.spent_by = TXID;
    store.coins = {plain, full};
    const std::string text = wallet::RenderParentCoinStore(store);
    // The 22 characters are brace and newline (2), a one-space indent (1), the quoted name (16),
    // colon and space (2) and the digit (1).
    EXPECT_EQ(text.substr(0, 22), "{\n \"scanned_height\": 7");
    EXPECT_EQ(text.back(), '\n');
    // Amounts are written as text with eight decimals, the one form the reader takes.
    EXPECT_NE(text.find("\"drx\": \"0.50000000\""), std::string::npos);
    // Empty script and spent_by are left out; the address never is.
    const UniValue written = [&] { UniValue v; EXPECT_TRUE(v.read(text)); return v; }();
    EXPECT_EQ(written["coins"][0].getKeys(), (std::vector<std::string>{"txid", "vout", "drx", "height", "time", "address"}));
    EXPECT_EQ(written["coins"][1].getKeys(), (std::vector<std::string>{"txid", "vout", "drx", "height", "time", "script", "address", "spent_by"}));
    const ParentCoinStore back = wallet::ParseParentCoinStore(text);
    EXPECT_TRUE(back.loaded);
    EXPECT_EQ(wallet::RenderParentCoinStore(back), text);
}

/** The store as the JSON value writer renders it (indent 1). */
std::string ReferenceRendering(const ParentCoinStore& store)
{
    // The order of the pushKV calls matters: UniValue keeps it and the texts are compared byte for
    // byte, so a member added to the writer has to be added here in the same place.
    UniValue root(UniValue::VOBJ);
    root.pushKV("scanned_height", store.scanned_height);
    root.pushKV("scanned_hash", store.scanned_hash);
    root.pushKV("full_scan_ms", store.full_scan_ms);
    UniValue coins(UniValue::VARR);
    for (const ParentCoin& coin : store.coins) {
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", coin.txid.GetHex());
        entry.pushKV("vout", coin.vout);
        // getValStr takes the digits out of the JSON number, so that they are pushed as a string
        // and come out quoted.
        entry.pushKV("drx", AmountToJson(coin.amount).getValStr());
        entry.pushKV("height", coin.height);
        entry.pushKV("time", coin.time);
        if (!coin.script.empty()) entry.pushKV("script", coin.script);
        entry.pushKV("address", coin.address);
        if (!coin.spent_by.empty()) entry.pushKV("spent_by", coin.spent_by);
        coins.push_back(entry);
    }
    root.pushKV("coins", coins);
    return root.write(1, 0) + "\n";
}

TEST(ParentCoinStoreFileTest, WriterMatchesTheValueWriter)
{
    ParentCoinStore store;
    EXPECT_EQ(wallet::RenderParentCoinStore(store), ReferenceRendering(store));
    store.scanned_height = -3;
    // The length 10 takes in the literal's 9 bytes and its terminator, so the string holds an
    // embedded NUL besides a quote, a backslash, control characters and a two-byte UTF-8
    // character.
    store.scanned_hash = std::string("q\"\\\n\t\x01\x7f\xc3\xa9", 10);
    store.full_scan_ms = INT64_MAX;
    ParentCoin coin;
    coin.txid = uint256S(TXID);
    coin.vout = -1;
    coin.amount = -123456789;
    coin.time = INT64_MIN;
    coin.address = store.scanned_hash;
    // The list takes a copy, so the changes below shape a second coin, with script and spent_by,
    // and leave the first without them.
    store.coins = {coin};
    coin.script = "00";
    coin.spent_by = "x";
    coin.amount = 21'000'000 * COIN;
    store.coins.push_back(coin);
    EXPECT_EQ(wallet::RenderParentCoinStore(store), ReferenceRendering(store));
}

TEST(ParentCoinStoreFileTest, LoadRefusesAConfirmedCoinWithoutAScript)
{
    wallet_test::TempDir dir("korvane_parentstore");
    auto wallet = wallet_test::MakeDescriptorWallet(nullptr, dir.path(), "w");
    ASSERT_TRUE(wallet);
    const fs::path path = *wallet::ParentCoinStorePath(*wallet);
    EXPECT_EQ(path, dir.path() / "w" / "parent_coins.json");
    // The same file is read in two ways: ReadParentCoinStore accepts what the text holds, while
    // LoadParentCoinStore also demands a script for a coin with a height. The coin at height 0
    // below counts as unconfirmed and passes without one.
    ASSERT_TRUE(WriteWholeFile(path, R"({"coins":[{"txid":")" + TXID + R"(","height":5}]})"));
    EXPECT_TRUE(wallet::ReadParentCoinStore(*wallet).loaded);
    EXPECT_FALSE(wallet::LoadParentCoinStore(*wallet).loaded);
    ASSERT_TRUE(WriteWholeFile(path, R"({"coins":[{"txid":")" + TXID + R"(","height":0}]})"));
    EXPECT_EQ(wallet::LoadParentCoinStore(*wallet).coins.size(), 1u);

    // A spend with no loaded store writes nothing.
    std::error_code ec;
    // The file is removed first, so that one found afterwards could only come from the call below.
    fs::remove(path, ec);
    wallet::RecordParentSpend(*wallet, {}, TXID, true, "a", 1000, CScript() << OP_TRUE, 1);
    EXPECT_FALSE(fs::exists(path));
}

TEST(ParentCoinStoreFileTest, DataFileWalletsGetFilesOfTheirOwn)
{
    const fs::path dir = fs::temp_directory_path();
    // A wallet.dat is taken to have its directory to itself, so the plain file name is enough.
    // Data files of other names may share a directory, so their own name goes in front, which
    // keeps the files of two wallets apart.
    EXPECT_EQ(*wallet::ParentWalletFilePathFor(dir / "wallet.dat", "parent_coins.json"), dir / "parent_coins.json");
    EXPECT_EQ(*wallet::ParentWalletFilePathFor(dir / "savings.dat", "parent_coins.json"), dir / "savings.dat.parent_coins.json");
    EXPECT_EQ(*wallet::ParentWalletFilePathFor(dir / "savings.dat", "parent_sends.json"), dir / "savings.dat.parent_sends.json");
    // The placeholder database has no directory: no file in the working one.
    EXPECT_FALSE(wallet::ParentWalletFilePathFor(fs::path("dummy"), "parent_coins.json"));
}

TEST(ParentSendJournalFileTest, ReaderTakesOnlyAnArray)
{
    // Only the outer shape is checked: an object gives an empty journal, while both odd elements
    // of the array below are kept.
    EXPECT_EQ(wallet::ParseParentSendJournal("{}").size(), 0u);
    EXPECT_EQ(wallet::ParseParentSendJournal("[1,{\"txid\":2}]").size(), 2u);
    EXPECT_TRUE(wallet::ParseParentSendJournal("[").isArray());
}

/** Random and cut text: both readers parse or fail with the JSON range or
 *  type error, nothing else. */
TEST(ParentFilesRobustnessTest, RandomAndTruncatedText)
{
    ParentCoinStore store;
    store.scanned_height = 9;
    ParentCoin coin;
    coin.txid = uint256S(TXID);
    coin.script = "00";
    coin.spent_by = TXID;
    store.coins = {coin, coin};
    // A coin store comes first, then a send journal. Variants of either go through both readers,
    // so each reader also meets the other's format.
    const std::string samples[] = {wallet::RenderParentCoinStore(store),
                                   R"([{"txid":")" + TXID + R"(","time":5,"drx":0.1,"destinations":[{"address":"a","drx":0.1}],"change_vout":1,"settled":true}])"};
    robustness::Rng rng(0x70617265);
    for (const std::string& sample : samples) {
        std::vector<std::string> inputs;
        for (size_t cut = 0; cut <= sample.size(); ++cut) inputs.push_back(sample.substr(0, cut));
        for (int i = 0; i < 2000; ++i) {
            std::string mutated = sample;
            // Overwrites 1 to 4 characters (1 plus 0 to 3) and keeps the length. The literal has
            // 22 characters, so an index of 0 to 21 cannot pick its terminator.
            for (int k = 0, n = 1 + int(rng.Below(4)); k < n; ++k) mutated[rng.Below(mutated.size())] = "0123456789-.e\"{}[],:x9"[rng.Below(22)];
            inputs.push_back(mutated);
        }
        for (const std::string& text : inputs) {
            // Only the coin store reader may throw. The journal reader runs outside the try, so an
            // exception from it fails the test.
            try {
                (void)wallet::ParseParentCoinStore(text);
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_TRUE(what.rfind("JSON ", 0) == 0) << what;
            }
            (void)wallet::ParseParentSendJournal(text);
        }
    }
}

TEST(ParentFilesCrashTest, AKilledSaveLeavesTheOldOrTheNewFileWhole)
{
    const fs::path dir = testutil::FreshChildDirectory("korvane_parent_crash");
    const fs::path path = dir / "parent_coins.json";
    // The two texts differ in letter and in length, so a mixed or cut file equals neither.
    const std::string old_text = std::string(4096, 'o') + "\n";
    const std::string new_text = std::string(8192, 'n') + "\n";
    // With nth = 1 the first save, of the new text, dies before its rename and the old text stays.
    // With nth = 2 that save finishes and the second dies, so the new text stays. Odd rounds
    // therefore end with the old text and even ones with the new.
    for (int nth = 1; nth <= 6; ++nth) {
        ASSERT_TRUE(WriteWholeFile(path, old_text));
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
            // Armed in the child only, so the parent's own write of the starting file is not hit.
            // The loop below has no end of its own; the kill ends it.
            testutil::KillAtNthCrashPoint("write_whole_file_before_rename", nth);
            // Alternating saves: the nth one dies just before its rename.
            for (int i = 0;; ++i) (void)wallet::WriteParentWalletFile(path, i % 2 == 0 ? new_text : old_text, "coin store");
        });
        EXPECT_EQ(end.signal, SIGKILL);
        const std::string text = ReadWholeFile(path).second;
        EXPECT_EQ(text, nth % 2 == 1 ? old_text : new_text) << nth; // the last save that finished
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(FakeParentDigestTest, ReproducesThePublishedAllDigests)
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/script/bip143.txt");
    std::string line;
    int checked = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, tx_hex, code_hex, amount_hex, hash_type, preimage, sighash;
        size_t index;
        fields >> name >> tx_hex >> index >> code_hex >> amount_hex >> hash_type >> preimage >> sighash;
        if (hash_type != "01") continue;
        CDataStream stream(ParseHexBytes(tx_hex), SER_NETWORK, NET_PROTOCOL_VERSION);
        Sidechain::Rudezu::CMutableTransaction tx;
        stream >> tx;
        std::vector<unsigned char> code = ParseHexBytes(code_hex);
        // A first byte below 253 is the length itself, so 1 byte goes; 253 announces a two-byte
        // length, so 3 bytes go.
        code.erase(code.begin(), code.begin() + (code[0] < 253 ? 1 : 3)); // drop the length prefix
        CDataStream amount_stream(ParseHexBytes(amount_hex), SER_NETWORK, NET_PROTOCOL_VERSION);
        int64_t amount;
        amount_stream >> amount;
        const uint256 digest = FakeParentChain::StandInWitnessDigest(tx, index, code, amount);
        // The bytes are written in memory order; GetHex would reverse them and not match the file.
        EXPECT_EQ(ToHexString(std::span<const uint8_t>(digest.begin(), digest.size())), sighash) << name;
        ++checked;
    }
    // A file that is empty or does not open would skip the loop and pass, so a minimum count is
    // required.
    EXPECT_GE(checked, 3);
}

/** Replies of the shapes a parent daemon's have, members drawn from the
 *  names the scans read. */
const JsonVocabulary PARENT_REPLY_WORDS{
    {"result", "error", "message", "height", "unspents", "txid", "vout", "amount", "scriptPubKey", "desc", "tx", "vin", "value", "n",
     "hex", "time", "nextblockhash", "code"},
    {"0", "1", "-1", "12.5", "4294967296", "1e400", "99999999999999999999", "0.00000001", "21000001"},
    {"", "addr(x)", "addr(bcrt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq)#c", "in progress", "0014", "zz",
     "1111111111111111111111111111111111111111111111111111111111111111"}};

TEST(ParentScanRobustnessTest, BothScansOverRandomReplies)
{
    LoopbackHttpServer daemon;
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    g_args.ForceSetArg("-mainchainrpcuser", "korvane");
    g_args.ForceSetArg("-mainchainrpcpassword", "standin-pass");
    // Retry times of 1 and 5 ms keep 300 rounds of failing replies short. The last statement of
    // the test puts the default values back.
    wallet::g_parent_scan_retry = {std::chrono::milliseconds(1), std::chrono::milliseconds(5)};
    wallet_test::TempDir dir("korvane_parentfuzz");
    auto wallet = wallet_test::MakeDescriptorWallet(nullptr, dir.path(), "w");
    ASSERT_TRUE(wallet);
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        ASSERT_TRUE(wallet->GetNewDestination(OutputType::BECH32, "", dest, error));
    }
    robustness::Rng rng(0x7363616e);
    std::mutex rng_mutex;
    for (const char* method : {"getblockcount", "getblockhash", "getblock", "scantxoutset", "getblockheader"}) {
        // The methods all get the same handler, so a reply's shape has nothing to do with what was
        // asked. The lock is there because the handlers share one generator.
        daemon.SetMethod(method, [&](const UniValue&) {
            std::lock_guard lock(rng_mutex);
            const UniValue reply = RandomJson(rng, PARENT_REPLY_WORDS, 4);
            if (rng.Below(5) == 0) throw reply; // as the daemon's error member
            return reply;
        });
    }
    for (int round = 0; round < 300; ++round) {
        ParentCoinStore store;
        store.loaded = true;
        store.scanned_height = int32_t(rng.Below(3));
        std::string reason;
        // A scan may return, whatever its result, or throw an error object with code -3; another
        // kind of exception escapes and fails the test.
        try {
            wallet::IncrementalParentScan(*wallet, store, reason);
        } catch (const UniValue& error) {
            EXPECT_EQ(error["code"].getInt<int>(), -3); // an amount that is none
        }
        std::vector<wallet::ParentScanCoin> coins;
        int32_t height = 0;
        std::string error;
        try {
            if (!wallet::FullParentScan(*wallet, coins, height, error)) {
                EXPECT_FALSE(error.empty());
            }
        } catch (const UniValue& e) {
            EXPECT_EQ(e["code"].getInt<int>(), -3);
        }
    }
    wallet::g_parent_scan_retry = {};
}

} // namespace
