// The settings and journal files on real wallets (key orders, defaults,
// hand-edited values, the 200 cap, per-wallet names), the conversion gates'
// known answers, and whole passes over a wallet holding matured coinbase
// rewards against a loopback relay: verdicts, the journal's "pending" to
// "failed" road, reservations, a journal that does not parse, and a book
// that makes the reader throw.
#include <test/util/http/loopback_http_server.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/wallet_fixture.h>

#include <chainparams.h>
#include <common/args.h>
#include <random.h>
#include <util/readwritefile.h>
#include <wallet/rewardconv/files.h>
#include <wallet/rewardconv/gates.h>
#include <wallet/rewardconv/pass.h>
#include <wallet/rewardconv/scheduler.h>

#include <wallet/context.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using wallet::ConversionQuote;
using wallet::RewardConversionRecord;
using wallet::RewardConvertSettings;

// The one odd digit at the end makes byte order visible: a reader that reversed the id would print
// 12 first, so the journal test can compare the text with TXID as it stands.
const std::string TXID = std::string(63, '1') + "2";
const CAsset ASSET_A(uint256S("aa" + std::string(62, '3')));
const CAsset ASSET_B(uint256S("bb" + std::string(62, '4')));

std::string ReadText(const fs::path& path) { return ReadWholeFile(path).second; }

// ASSERT_TRUE returns from this helper only. After a failed write the calling test is marked
// failed but runs on, with whatever the file held before.
void WriteText(const fs::path& path, const std::string& text) { ASSERT_TRUE(WriteWholeFile(path, text)); }

// Each test gets a fresh directory and wallet, because gtest builds a new fixture object per test.
// m_dir has to stay declared before m_wallet: the wallet's initializer uses its path, and members
// are destroyed in reverse, so the fixture lets go of the wallet before the directory object ends.
class RewardFilesTest : public ::testing::Test
{
protected:
    testutil::TempDir m_dir{"rewardconv"};
    std::shared_ptr<wallet::CWallet> m_wallet = wallet_test::MakeDescriptorWallet(nullptr, m_dir.path(), "w");
};

TEST_F(RewardFilesTest, SettingsDefaultsFormatAndErrors)
{
    // No settings file has been written yet, so this load shows the defaults: off, no target,
    // nothing excluded, a minimum of 10000 and a limit of 200 basis points, which is 2%.
    const RewardConvertSettings none = wallet::LoadRewardConvertSettings(*m_wallet);
    EXPECT_FALSE(none.enabled);
    EXPECT_FALSE(none.target);
    EXPECT_TRUE(none.exclude.empty());
    EXPECT_EQ(none.min_receive, 10000);
    EXPECT_EQ(none.max_slippage_bp, 200);

    // A data-file wallet's files carry its file name.
    EXPECT_EQ(wallet::RewardConvertSettingsPath(*m_wallet), m_dir.path() / "w" / "rewardconvert.json");
    const fs::path path = wallet::RewardConvertSettingsPath(*m_wallet);

    RewardConvertSettings settings;
    settings.enabled = true;
    settings.target = ASSET_B;
    // ASSET_A goes in twice on purpose; the text expected below lists it once, so duplicates are
    // dropped by the time the file is written.
    settings.exclude = {ASSET_A, ASSET_A};
    settings.min_receive = 5;
    settings.max_slippage_bp = 50;
    ASSERT_TRUE(wallet::WriteRewardConvertSettings(*m_wallet, settings));
    // The whole text is compared, so key order, the one-space indent and the closing newline are
    // all part of the format. Adding or moving a key breaks this line.
    EXPECT_EQ(ReadText(path), "{\n \"enabled\": true,\n \"target\": \"" + ASSET_B.GetHex() + "\",\n \"exclude\": [\n  \"" + ASSET_A.GetHex() +
                                  "\"\n ],\n \"min_receive\": 5,\n \"max_slippage_bp\": 50\n}\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions, which must let the
    // owner read and write and give nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Case {
        const char* name;
        std::string text;
        bool enabled;
        bool has_target;
        int64_t min_receive;
    };
    // A field that can't be used falls back to its own default and leaves the others alone: with a
    // 63-digit target the wallet has no target but enabled stays true. Text that is no JSON object
    // gives the defaults throughout.
    const Case cases[] = {
        {"on, parent coin", R"({"enabled":true,"target":"rudezu"})", true, false, 10000},
        {"63 digits", R"({"enabled":true,"target":")" + std::string(63, 'a') + "\"}", true, false, 10000},
        {"empty target", R"({"target":""})", false, false, 10000},
        {"unknown label", R"({"target":"NOSUCH"})", false, false, 10000},
        {"hex target", R"({"target":")" + ASSET_B.GetHex() + "\"}", false, true, 10000},
        {"string minimum ignored", R"({"min_receive":"12"})", false, false, 10000},
        {"not an object", "[1]", false, false, 10000},
        {"not json", "{", false, false, 10000},
    };
    for (const Case& c : cases) {
        WriteText(path, c.text);
        const RewardConvertSettings read = wallet::LoadRewardConvertSettings(*m_wallet);
        EXPECT_EQ(read.enabled, c.enabled) << c.name;
        EXPECT_EQ(read.target.has_value(), c.has_target) << c.name;
        EXPECT_EQ(read.min_receive, c.min_receive) << c.name;
    }
    // A minimum in quotes was ignored above, but a bare number that is no integer is an error:
    // 12.5 makes the whole load throw, and no settings come back.
    WriteText(path, R"({"min_receive":12.5})");
    // The catch block is there to compare the message too, which EXPECT_THROW alone can't do;
    // ADD_FAILURE covers the path where nothing is thrown.
    try {
        wallet::LoadRewardConvertSettings(*m_wallet);
        ADD_FAILURE() << "12.5 must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "JSON integer out of range");
    }
}

TEST_F(RewardFilesTest, JournalFormatCapAndInputs)
{
    std::vector<RewardConversionRecord> journal;
    for (int i = 0; i < 250; ++i) {
        RewardConversionRecord record;
        record.id = "r" + std::to_string(i);
        // States repeat every three records: r0 is pending, r1 done, r2 failed, r3 pending again.
        // The reservation checks below count on this pattern.
        record.state = i % 3 == 0 ? "pending" : i % 3 == 1 ? "done" : "failed";
        record.time = i;
        record.asset = ASSET_A;
        record.inputs = {COutPoint(uint256S(TXID), uint32_t(i))};
        // The last record alone gets a txid, so the text check below sees that field filled.
        if (i == 249) record.txid = "ab";
        journal.push_back(record);
    }
    ASSERT_TRUE(wallet::WriteRewardConversionJournal(*m_wallet, journal));
    const auto read = wallet::LoadRewardConversionJournal(*m_wallet);
    ASSERT_EQ(read.size(), 200u);
    // Writing 250 records keeps the last 200, so the first 50 (r0 to r49) are gone and r50 leads.
    // The cap drops from the front of the vector, which makes the order of the records matter to
    // callers.
    EXPECT_EQ(read.front().id, "r50");
    const std::string text = ReadText(wallet::RewardConversionJournalPath(*m_wallet));
    // The last opening brace starts the last record, since a record holds no object of its own;
    // its inputs are an array of strings.
    const std::string last = text.substr(text.rfind("{"));
    // Fields left unset are still written: the amounts as 0 and the missing target as "rudezu".
    // The empty error is the exception and has no key at all.
    EXPECT_EQ(last, "{\n  \"id\": \"r249\",\n  \"state\": \"pending\",\n  \"time\": 249,\n  \"asset\": \"" + ASSET_A.GetHex() +
                        "\",\n  \"value\": 0,\n  \"target\": \"rudezu\",\n  \"expected\": 0,\n  \"received\": 0,\n  \"txid\": \"ab\",\n  \"inputs\": [\n   \"" +
                        TXID + ":249\"\n  ]\n }\n]\n");
    // Pending and done reserve their inputs, failed does not.
    const std::set<COutPoint> reserved = wallet::ReservedRewardOutpoints(*m_wallet);
    // 249 and 51 divide by 3, so those records are pending, while 50 leaves 2 and is failed. All
    // three are among the 200 kept records, so the missing outpoint 50 is due to its state and not
    // to the cap.
    EXPECT_TRUE(reserved.count(COutPoint(uint256S(TXID), 249)));
    EXPECT_TRUE(reserved.count(COutPoint(uint256S(TXID), 51)));
    EXPECT_FALSE(reserved.count(COutPoint(uint256S(TXID), 50)));

    struct Input {
        std::string text;
        bool read;
    };
    // An outpoint is 64 hex digits, a colon and a plain decimal index of at most 4294967295, the
    // largest uint32. One more overflows and is refused, as are a 65-digit id, a 64-character id
    // ending in g, an empty or signed index and a second colon.
    const Input inputs[] = {
        {TXID + ":4294967295", true}, {TXID + ":4294967296", false}, {"0" + TXID + ":1", false}, {TXID.substr(1) + "g:1", false},
        {TXID + ":", false},          {TXID + ":+1", false},         {TXID + ":-1", false},      {TXID + ":1:2", false},
    };
    for (const Input& input : inputs) {
        EXPECT_EQ(wallet::ParseOutpointText(input.text).has_value(), input.read) << input.text;
    }
    // One bad number fails the load of the whole journal; the entry is not skipped, so a caller
    // never mistakes a damaged journal for a shorter one.
    WriteText(wallet::RewardConversionJournalPath(*m_wallet), R"([{"time":1.5}])");
    EXPECT_THROW(wallet::LoadRewardConversionJournal(*m_wallet), std::runtime_error);
}

TEST_F(RewardFilesTest, TwoWalletsOfOneDirectoryKeepTheirOwnFiles)
{
    // The default wallet's wallet.dat keeps the plain names; a data-file
    // wallet lying beside it (a Berkeley DB file of its own) prefixes its
    // file name, so neither reads, resumes or retires the other's records.
    const fs::path dir = m_dir.path() / "shared";
    EXPECT_EQ(wallet::RewardWalletFilePathFor(dir / "wallet.dat", "rewardconvert.json"), dir / "rewardconvert.json");
    EXPECT_EQ(wallet::RewardWalletFilePathFor(dir / "other.dat", "rewardconvert.json"), dir / "other.dat.rewardconvert.json");
    EXPECT_EQ(wallet::RewardWalletFilePathFor(dir / "other.dat", "rewardconversions.json"), dir / "other.dat.rewardconversions.json");
    EXPECT_EQ(wallet::RewardWalletFilePathFor(dir / "other.dat", "xchainswaps.json"), dir / "other.dat.xchainswaps.json");
    // With no directory in front, "dummy" gives the bare file name, with neither a folder nor a
    // prefix.
    EXPECT_EQ(wallet::RewardWalletFilePathFor("dummy", "rewardconvert.json"), fs::path("rewardconvert.json"));
    // Two wallets in one wallet directory, each with its own settings.
    std::shared_ptr<wallet::CWallet> second = wallet_test::MakeDescriptorWallet(nullptr, m_dir.path(), "second");
    RewardConvertSettings on;
    on.enabled = true;
    ASSERT_TRUE(wallet::WriteRewardConvertSettings(*second, on));
    // Only the second wallet was switched on. If both shared one settings file, the first would
    // read enabled as true here.
    EXPECT_FALSE(wallet::LoadRewardConvertSettings(*m_wallet).enabled);
    EXPECT_TRUE(wallet::LoadRewardConvertSettings(*second).enabled);
}

TEST_F(RewardFilesTest, RandomFilesReadOrThrowTheRangeError)
{
    RewardConversionRecord record;
    record.id = "x";
    record.state = "pending";
    record.asset = ASSET_A;
    record.inputs = {COutPoint(uint256S(TXID), 3)};
    // Two equal records give the edits a separator between array entries to hit, besides the text
    // inside a record.
    const std::string journal = wallet::RewardConversionJournalToJson({record, record}).write(1);
    RewardConvertSettings settings;
    settings.exclude = {ASSET_A};
    const std::string conf = wallet::RewardConvertSettingsToJson(settings).write(1);
    // The fixed seed makes every run produce the same 3000 texts, so a failure can be repeated.
    FastRandomContext rng(uint256::ONE);
    for (int i = 0; i < 3000; ++i) {
        std::string text = i % 2 ? journal : conf;
        // The limit is drawn anew at each check. The first edit is certain, the second happens
        // when the draw is 1 or 2, the third only when it is 2, so a text gets one to three edits.
        for (int e = 0; e < 1 + int(rng.randrange(3)); ++e) {
            const size_t at = rng.randrange(text.size());
            if (rng.randbits(1)) {
                // The string has 21 characters and the draw must match that count. They are mostly
                // JSON punctuation and number parts, so many edits still parse and reach the field
                // readers.
                text[at] = "0123456789.e-\":,[]{}a"[rng.randrange(21)];
            } else {
                text.erase(at, 1);
            }
        }
        // Every seventh text is also cut to a random length, which may be 0, so empty and
        // half-written files are read as well.
        if (i % 7 == 0) text.resize(rng.randrange(text.size()));
        WriteText(i % 2 ? wallet::RewardConversionJournalPath(*m_wallet) : wallet::RewardConvertSettingsPath(*m_wallet), text);
        // Damaged text may load or may throw the range error. A runtime_error with other words
        // fails the comparison, and an exception of another type isn't caught here and fails the
        // test.
        try {
            if (i % 2) {
                (void)wallet::LoadRewardConversionJournal(*m_wallet);
                (void)wallet::ReservedRewardOutpoints(*m_wallet);
            } else {
                (void)wallet::LoadRewardConvertSettings(*m_wallet);
            }
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "JSON integer out of range");
        }
    }
}

TEST(ConversionGatesTest, KnownAnswers)
{
    EXPECT_EQ(wallet::SliceForOffer(1000, 250), 250);
    // The slice is the smaller of the two amounts, so an offer with room for 5000 takes all 1000.
    // A negative amount gives 0 and is not passed on.
    EXPECT_EQ(wallet::SliceForOffer(1000, 5000), 1000);
    EXPECT_EQ(wallet::SliceForOffer(0, 5000), 0);
    EXPECT_EQ(wallet::SliceForOffer(1000, -1), 0);
    struct Slip {
        int64_t would, reference;
        int bp;
    };
    const int64_t max = std::numeric_limits<int64_t>::max();
    // Slippage is the shortfall against the reference in basis points: 9950 of 10000 is 50. Doing
    // better than the reference counts as 0, and so does a reference of 0. For -5 against 10 the
    // plain sum is 15000, held at 10000. The cases with max would overflow 64 bits if multiplied
    // by 10000 directly; 1 of max rounds down to 9999.
    for (const Slip& s : {Slip{9950, 10000, 50}, Slip{10000, 10000, 0}, Slip{12000, 10000, 0}, Slip{-5, 10, 10000}, Slip{5, 0, 0},
                          Slip{1, max, 9999}, Slip{-max, max, 10000}}) {
        EXPECT_EQ(wallet::SlippageBasisPoints(ConversionQuote{s.would, s.reference, true}), s.bp) << s.would << " " << s.reference;
    }
    RewardConvertSettings on;
    on.enabled = true;
    on.max_slippage_bp = 50;
    on.min_receive = 9950;
    // Both limits are inclusive: 9950 equals the minimum and is exactly 50 basis points off, and
    // still passes.
    EXPECT_EQ(wallet::JudgeRewardConversion(ASSET_A, {9950, 10000, true}, on).code, 0);
    // 9949 breaks both rules, being 51 basis points off and below the minimum of 9950. Code 6
    // comes back, so slippage is judged before the minimum; only the wider limit below lets 5
    // show.
    EXPECT_EQ(wallet::JudgeRewardConversion(ASSET_A, {9949, 10000, true}, on).code, 6);
    on.max_slippage_bp = 200;
    const wallet::ConversionVerdict five = wallet::JudgeRewardConversion(ASSET_A, {9949, 10000, true}, on);
    EXPECT_EQ(five.code, 5);
    EXPECT_EQ(wallet::DescribeConversionVerdict(five),
              "not yet worth converting: these rewards would fetch 9949, below your minimum of 9950. They wait for the next ones.");
    // The rest pins the order of the checks. Receiving 0 against a reference of 1 would also fail
    // slippage and the minimum, yet gives 4. An empty quote gives 3, an excluded asset gives 2
    // even without a quote, and the switch, code 1, comes before them all.
    EXPECT_EQ(wallet::JudgeRewardConversion(ASSET_A, {0, 1, true}, on).code, 4);
    EXPECT_EQ(wallet::JudgeRewardConversion(ASSET_A, {0, 0, true}, on).code, 3);
    EXPECT_EQ(wallet::JudgeRewardConversion(ASSET_A, {}, on).code, 3);
    on.exclude = {ASSET_A};
    EXPECT_EQ(wallet::JudgeRewardConversion(ASSET_A, {}, on).code, 2);
    on.enabled = false;
    EXPECT_EQ(wallet::JudgeRewardConversion(ASSET_A, {}, on).code, 1);
    wallet::ConversionVerdict six;
    six.code = 6;
    six.slippage_bp = 1234;
    six.limit_bp = 500;
    EXPECT_EQ(wallet::DescribeConversionVerdict(six),
              "the market is quoting 12.34% off the reference price, past your 5.00% limit; these rewards wait for a better one");
    // Hundredths are padded to two digits: 7 basis points must read 0.07%, not 0.7%.
    six.slippage_bp = 7;
    EXPECT_NE(wallet::DescribeConversionVerdict(six).find("quoting 0.07%"), std::string::npos);
    // A code without a text of its own gives an empty string, so callers have to expect one.
    six.code = 9;
    EXPECT_EQ(wallet::DescribeConversionVerdict(six), "");

    const COutPoint p1(uint256S(TXID), 1), p2(uint256S(TXID), 2), p3(uint256S(TXID), 3), p4(uint256S(TXID), 4);
    // With p3 and p4 left out, each asset totals 5, and the tie is settled by the asset bytes.
    // Counting p4 would bring ASSET_B to 12 and put it first.
    const std::vector<wallet::RewardCoin> coins = {
        {p1, ASSET_B, 5, true, false}, {p2, ASSET_A, 5, true, false}, {p3, ASSET_A, 9, false, false}, {p4, ASSET_B, 7, true, true},
    };
    RewardConvertSettings plain;
    auto groups = wallet::GroupConvertibleRewards(coins, plain, {});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].asset, ASSET_A) << "equal totals in ascending asset bytes";
    // p2 is passed as reserved. It was the only ASSET_A coin, so that group disappears instead of
    // staying with a total of 0.
    groups = wallet::GroupConvertibleRewards({{p1, ASSET_B, 10, true, false}, {p2, ASSET_A, 9, true, false}}, plain, {p2});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].total, 10);
}

/** A wallet with matured coinbase rewards and a loopback relay. */
class RewardPassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_args.ForceSetArg("-krvoburl", "http://127.0.0.1:" + std::to_string(m_relay.Port()));
        g_args.ForceSetArg("-krvobtimeout", "5");
        // No parent daemon: fee reads fall back to the ceiling at once.
        g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
        g_args.ForceSetArg("-mainchainrpcport", "1");
        m_pegged = CAsset(uint256S("5a" + std::string(62, '6')));
        // Both rewards pay to a script of this wallet, so they count as its own coins once loaded.
        const CScript mine = wallet_test::NewScript(*m_wallet);
        for (int i = 0; i < 2; ++i) {
            CMutableTransaction coinbase;
            coinbase.vin.emplace_back(COutPoint(), CScript() << i << OP_0);
            coinbase.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(30000 + i), mine);
            const CTransaction tx(coinbase);
            // The rewards sit at heights 1 and 2 in blocks with made-up hashes; their values,
            // 30000 and 30001, add up to the 60001 that the tests expect.
            wallet_test::LoadTx(*m_wallet, tx, wallet::TxStateConfirmed(uint256S("0" + std::to_string(i + 1)), 1 + i, 0));
            m_rewards.emplace_back(tx.GetHash(), 0);
        }
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // With the tip at 400 the rewards are about 400 blocks deep, which makes them mature. The
        // wallet mutex is held for this call.
        m_wallet->SetLastBlockProcessed(400, uint256S("ff"));
        // The relay starts with an empty book, so a test that sets no offers sees a relay that
        // answers but has no market.
        Book("[]");
    }
    void TearDown() override
    {
        // g_args is shared by the whole test process, so the relay address and time-out must not
        // leak into later tests. The address points at a port that closes with this fixture.
        g_args.ForceSetArg("-krvoburl", "");
        g_args.ForceSetArg("-krvobtimeout", "30");
    }

    /** The relay answers every order book with these offers. */
    void Book(const std::string& offers)
    {
        // The offers are captured by value because the relay keeps the responder and calls it
        // after Book has returned.
        m_relay.SetResponder([offers](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response{200, "{\"offers\":" + offers + "}"};
        });
    }
    // The maker gives DRX and wants the reward asset. To match the whole group, want has to be
    // 60001.
    std::string ParentOffer(int give, int want) const
    {
        return "[{\"offer_id\":\"o\",\"maker_pubkey\":\"k\",\"offer_asset\":\"DRX\",\"want_asset\":\"" + m_pegged.GetHex() +
               "\",\"offer_amount\":" + std::to_string(give) + ",\"want_amount\":" + std::to_string(want) + "}]";
    }
    // All but the switch stays at its default, so the tests that call this are judged by a minimum
    // of 10000 and a limit of 200 basis points.
    void SwitchOn()
    {
        RewardConvertSettings on;
        on.enabled = true;
        ASSERT_TRUE(wallet::WriteRewardConvertSettings(*m_wallet, on));
    }

    testutil::TempDir m_dir{"rewardpass"};
    LoopbackHttpServer m_relay;
    std::shared_ptr<wallet::CWallet> m_wallet = wallet_test::MakeDescriptorWallet(nullptr, m_dir.path(), "w");
    CAsset m_pegged;
    std::vector<COutPoint> m_rewards;
};

TEST_F(RewardPassTest, SwitchedOffAndDryRuns)
{
    const wallet::RewardPassResult off = wallet::RunRewardConversionPass(*m_wallet, false);
    EXPECT_FALSE(off.ran);
    EXPECT_TRUE(off.considered.empty());
    // Counted after the switched-off pass, so the difference below belongs to the dry run alone.
    const size_t before = m_relay.Requests().size();
    const wallet::RewardPassResult dry = wallet::RunRewardConversionPass(*m_wallet, true);
    EXPECT_TRUE(dry.ran);
    ASSERT_EQ(dry.considered.size(), 1u);
    EXPECT_EQ(dry.considered[0].total, 60001);
    EXPECT_EQ(dry.considered[0].outpoints.size(), 2u);
    // A dry run goes on although the wallet is switched off; it reports that as verdict 1 on the
    // group.
    EXPECT_EQ(dry.considered[0].verdict.code, 1);
    EXPECT_EQ(m_relay.Requests().size(), before + 2) << "a dry run still reads both directions";

    SwitchOn();
    // The offer wants exactly the 60001 held, so the group fills it at its full price and no
    // slippage arises.
    Book(ParentOffer(1000000, 60001));
    const wallet::RewardPassResult quote = wallet::RunRewardConversionPass(*m_wallet, true);
    ASSERT_EQ(quote.considered.size(), 1u);
    EXPECT_EQ(quote.considered[0].verdict.code, 0);
    EXPECT_EQ(quote.considered[0].quote.would_receive, 1000000);
    // This follows a verdict of 0, where a real pass would go on to convert, so the missing
    // journal is due to the dry run.
    EXPECT_FALSE(fs::exists(wallet::RewardConversionJournalPath(*m_wallet))) << "a dry run writes nothing";
}

TEST_F(RewardPassTest, JournalGoesPendingThenFailedAndFreesTheCoins)
{
    SwitchOn();
    // The offer wants less than the group: the take is its want, the
    // reference the whole group at its price.
    Book(ParentOffer(20000, 20000));
    const wallet::RewardPassResult pass = wallet::RunRewardConversionPass(*m_wallet, false);
    ASSERT_EQ(pass.considered.size(), 1u);
    const wallet::RewardGroupOutcome& outcome = pass.considered[0];
    EXPECT_EQ(outcome.quote.would_receive, 20000);
    EXPECT_EQ(outcome.quote.reference_value, 60001);
    // 20000 is above the minimum of 10000 but about 66% short of the reference 60001, far past the
    // 2% limit.
    EXPECT_EQ(outcome.verdict.code, 6);

    // This offer takes the whole group at its own price, so the gates pass and the conversion is
    // tried. The relay here only ever answers with a book, and the attempt ends in an error.
    Book(ParentOffer(70000, 60001));
    const wallet::RewardPassResult run = wallet::RunRewardConversionPass(*m_wallet, false);
    ASSERT_EQ(run.considered.size(), 1u);
    EXPECT_FALSE(run.considered[0].converted);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], run.considered[0].error);
    const auto journal = wallet::LoadRewardConversionJournal(*m_wallet);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].state, "failed");
    // The same error text appears in three places: the group's outcome, the pass's list and the
    // journal entry.
    EXPECT_EQ(journal[0].error, run.errors[0]);
    EXPECT_EQ(journal[0].value, 60001);
    EXPECT_EQ(journal[0].expected, 70000);
    EXPECT_EQ(journal[0].inputs.size(), 2u);
    EXPECT_TRUE(wallet::ReservedRewardOutpoints(*m_wallet).empty());

    // A pending entry reserves its coins for later passes.
    std::vector<RewardConversionRecord> pending = journal;
    pending[0].state = "pending";
    // The finished entry is turned back into a pending one holding the first reward only, as if a
    // conversion were still under way.
    pending[0].inputs = {m_rewards[0]};
    ASSERT_TRUE(wallet::WriteRewardConversionJournal(*m_wallet, pending));
    const wallet::RewardPassResult later = wallet::RunRewardConversionPass(*m_wallet, true);
    ASSERT_EQ(later.considered.size(), 1u);
    EXPECT_EQ(later.considered[0].outpoints, std::vector<COutPoint>{m_rewards[1]});
}

TEST_F(RewardPassTest, NoConversionWithoutTheJournalEntry)
{
    SwitchOn();
    // The same offer passed the gates in the test above, so the damaged journal is what stops the
    // conversion here.
    Book(ParentOffer(70000, 60001));
    const fs::path journal = wallet::RewardConversionJournalPath(*m_wallet);
    WriteText(journal, "[{\"id\":");
    const wallet::RewardPassResult run = wallet::RunRewardConversionPass(*m_wallet, false);
    ASSERT_EQ(run.considered.size(), 1u);
    // The journal entry has to be stored before coins are spent. When that can't be done, the
    // group ends with this error and the conversion is not made.
    EXPECT_EQ(run.considered[0].error, wallet::REWARD_JOURNAL_UNWRITABLE);
    EXPECT_EQ(ReadText(journal), "[{\"id\":") << "a journal that does not parse is never overwritten";
}

TEST_F(RewardPassTest, UnreadableBookCostsOneLine)
{
    SwitchOn();
    // The bare number 2.5 makes the offer reader throw instead of skipping the offer. The relay
    // gives this book for both directions, yet the pass reports one line.
    Book("[{\"offer_id\":\"o\",\"offer_asset\":\"DRX\",\"want_asset\":\"" + m_pegged.GetHex() + "\",\"offer_amount\":2.5,\"want_amount\":1}]");
    const wallet::RewardPassResult run = wallet::RunRewardConversionPass(*m_wallet, false);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "book unreadable: JSON integer out of range");
    // The number of groups isn't asserted first, so at() is used: an empty list throws and fails
    // the test, where an index would be undefined behaviour.
    EXPECT_EQ(run.considered.at(0).verdict.code, 3);
    // A dead relay: no market, no error line.
    g_args.ForceSetArg("-krvoburl", "http://127.0.0.1:1");
    const wallet::RewardPassResult dead = wallet::RunRewardConversionPass(*m_wallet, false);
    EXPECT_TRUE(dead.errors.empty());
    EXPECT_EQ(dead.considered.at(0).verdict.code, 3);
}

TEST(RewardTasksTest, NoWalletsNothingToDo)
{
    wallet::WalletContext context;
    // The context holds no wallets, so both tasks have nothing to go through and must simply
    // return.
    context.args = &g_args;
    EXPECT_NO_THROW(wallet::RunRewardPassTask(context));
    EXPECT_NO_THROW(wallet::RunRewardResumeTask(context));
}

} // namespace
