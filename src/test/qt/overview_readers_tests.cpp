// The readers behind the overview page's parent-chain line and status
// panel, over the command results they meet: well-formed ones, members of
// the wrong kind, non-object items, amounts with too many decimals, signs,
// exponents or 20 digits, markup in statuses, and random JSON.
#include <qt/overviewstatus.h>
#include <qt/parentchainscan.h>
#include <test/qt/rpc_args.h>

#include <random.h>

#include <gtest/gtest.h>

namespace {

// Feeds literal JSON and amount texts to the reader functions and compares each returned field
// with a fixed expectation. The tables cover one reader at a time, and the last test sends the
// same random value through the readers in turn, where a throw or a failed balance without its -1
// amount fails it. No node or widget takes part, so the results depend only on the inputs. The
// text below is handed to ReadDrxBalance, which returns it without the usual prefix when the error
// reports a lost connection.
const QString CONNECTION = QStringLiteral("not connected");

} // namespace

TEST(ParentChainReaders, AmountTexts)
{
    struct Case {
        const char* text;
        // Empty means the text was refused, which differs from a parsed amount of 0.
        std::optional<CAmount> amount;
    };
    // Amounts count units of 1/100000000, so "1.5" becomes 150000000. The long entries sit on the
    // edge of a signed 64-bit count: ...54775807 is the largest positive value, the negative side
    // reaches one unit further, and one unit past the positive limit is refused instead of
    // wrapping.
    for (const Case& c : std::initializer_list<Case>{
             {"1.5", 150000000},
             {"1.50000000", 150000000},
             {"0.00000001", 1},
             {"-1.5", -150000000},
             {"12", 1200000000},
             {".5", 50000000},
             {"1.123456789", std::nullopt},
             {"1e3", std::nullopt},
             {"+1", std::nullopt},
             {"", std::nullopt},
             {"-", std::nullopt},
             {"1,5", std::nullopt},
             {"92233720368.54775807", 9223372036854775807},
             {"-92233720368.54775808", std::numeric_limits<CAmount>::min()},
             {"92233720368.54775808", std::nullopt},
             {"12345678901234567890", std::nullopt},
         }) {
        EXPECT_EQ(ParseDrxAmount(c.text), c.amount) << c.text;
    }
}

TEST(ParentChainReaders, BalanceResults)
{
    struct Case {
        const char* json;
        bool ok;
        QString error_text;
        // A failed read carries -1, so it can't be taken for a balance of zero.
        CAmount amount;
        int naddr;
        int height;
        int utxos;
        bool stale;
    };
    const QString prefix = QStringLiteral("Rudezu (kestrin): ");
    // Strictness differs by member. An unreadable "drx" text gives amount 0, and "parent_height"
    // sent as text gives 0, both with ok still true; a wrong "addresses" fails the whole result,
    // and the amount goes back to -1 although "drx" was good. In the last row the items 1 and "x"
    // are skipped, leaving 2 of 4 outputs.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"drx":1.50000000,"addresses":3,"parent_height":101,"utxos":[]})", true, "", 150000000, 3, 101, 0, false},
             {R"([1,2])", false, prefix + "unexpected response", -1, 0, 0, 0, false},
             {R"("text")", false, prefix + "unexpected response", -1, 0, 0, 0, false},
             {R"({"error":"parent chain unreachable: refused"})", false, CONNECTION, -1, 0, 0, 0, false},
             {R"({"error":"x EOF reached y"})", false, CONNECTION, -1, 0, 0, 0, false},
             {R"({"error":"parent chain query failed"})", false, prefix + "parent chain query failed", -1, 0, 0, 0, false},
             {R"({"error":"<b>&amp;</b>"})", false, prefix + "<b>&amp;</b>", -1, 0, 0, 0, false},
             {R"({"stale":true,"drx":"2","parent_height":7})", true, "", 200000000, 0, 7, 0, true},
             {R"({"stale":"yes","drx":"2"})", true, "", 200000000, 0, 0, 0, false},
             {R"({"drx":"1.123456789"})", true, "", 0, 0, 0, 0, false},
             {R"({"drx":"1e2"})", true, "", 0, 0, 0, 0, false},
             {R"({})", true, "", 0, 0, 0, 0, false},
             {R"({"parent_height":"7"})", true, "", 0, 0, 0, 0, false},
             // A member of the wrong kind after the error check: a failure,
             // not a partial success.
             {R"({"drx":"1","addresses":"three"})", false, prefix + "JSON value is not an integer as expected", -1, 0, 0, 0, false},
             {R"({"drx":"1","addresses":1.5})", false, prefix + "JSON integer out of range", -1, 0, 0, 0, false},
             {R"({"utxos":[1,"x",{"txid":"t","drx":"0.1"},{"vout":"2","time":"5","height":3,"confirmations":4,"address":"a"}]})", true, "",
              0, 0, 0, 2, false},
         }) {
        SCOPED_TRACE(c.json);
        const DrxScanResult r = ReadDrxBalance(Json(c.json), CONNECTION);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error_text, c.error_text);
        EXPECT_EQ(r.amount, c.amount);
        EXPECT_EQ(r.naddr, c.naddr);
        EXPECT_EQ(r.parent_height, c.height);
        EXPECT_EQ(r.utxos.size(), c.utxos);
        EXPECT_EQ(r.stale, c.stale);
    }
    // The table compares only the number of outputs; this reads the fields of the two that are
    // kept.
    const DrxScanResult items =
        ReadDrxBalance(Json(R"({"utxos":[{"txid":"t","drx":"0.1"},{"vout":"2","time":"5","height":3,"confirmations":4,"address":"a"}]})"), CONNECTION);
    // Stops the test here on a wrong size, because the indexing below would run past the end of
    // the list.
    ASSERT_EQ(items.utxos.size(), 2);
    EXPECT_EQ(items.utxos[0].txid, "t");
    // An output's amount stays the text it came as, unlike the balance, which is converted to
    // units.
    EXPECT_EQ(items.utxos[0].amount, "0.1");
    // "vout" and "time" came as the strings "2" and "5"; they are not converted but fall back to
    // 0, while the real numbers beside them are read.
    EXPECT_EQ(items.utxos[1].vout, 0);
    EXPECT_EQ(items.utxos[1].time, 0);
    EXPECT_EQ(items.utxos[1].height, 3);
    EXPECT_EQ(items.utxos[1].confirmations, 4);
    EXPECT_EQ(items.utxos[1].address, "a");

    // An empty message gets a default wording, so the line never ends after the prefix.
    EXPECT_EQ(DrxScanFailure(QString()).error_text, prefix + "query failed");
    EXPECT_EQ(DrxScanFailure("boom").error_text, prefix + "boom");
    EXPECT_EQ(DrxScanFailure("boom").amount, -1);
}

TEST(ParentChainReaders, ProgressAndSends)
{
    // -1 stands for no progress to show. A percentage comes back only when "scanning" is true and
    // "progress" is a number that fits: 1e300 is a valid JSON number but too large for an int.
    for (const auto& [json, progress] : std::initializer_list<std::pair<const char*, int>>{
             {R"({"scanning":true,"progress":42})", 42},
             {R"({"scanning":true,"progress":"42"})", -1},
             {R"({"scanning":false,"progress":42})", -1},
             {R"({"progress":42})", -1},
             {R"([])", -1},
             {R"({"scanning":true,"progress":1e300})", -1},
         }) {
        EXPECT_EQ(ReadDrxScanProgress(Json(json)), progress) << json;
    }
    // Only objects whose category is "send" are kept, in their order: of the five items, the
    // "receive" entry, the bare 7 and the one without a category drop out, leaving "a" and "d".
    const QList<DrxSend> sends = ReadDrxSends(Json(
        R"([{"category":"send","txid":"a","address":"x","drx":"1.5","time":10,"confirmations":3},
            {"category":"receive","txid":"b"}, 7, {"txid":"c"},
            {"category":"send","txid":"d","drx":"bad","time":"late"}])"));
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].txid, "a");
    EXPECT_EQ(sends[0].amount, 150000000);
    EXPECT_EQ(sends[0].time, 10);
    EXPECT_EQ(sends[0].confirmations, 3);
    EXPECT_EQ(sends[1].txid, "d");
    // Bad members don't drop the send: the unreadable amount and time become 0, and the absent
    // confirmations become -1, which stays distinct from a reported 0.
    EXPECT_EQ(sends[1].amount, 0);
    EXPECT_EQ(sends[1].time, 0);
    EXPECT_EQ(sends[1].confirmations, -1);
    EXPECT_TRUE(ReadDrxSends(Json(R"({"category":"send"})")).isEmpty());
}

TEST(OverviewStatusReaders, AnchorStakingFinality)
{
    const AnchorLine ok = ReadAnchorStatus(Json(R"({"anchorstatus":"ok","tipheight":120,"anchorheight":95,"parentwatchtouches":4})"));
    EXPECT_TRUE(ok.rich);
    EXPECT_EQ(ok.text, "<span style='color:#3ecf7a;'>Rudezu anchor: OK</span>  -  Korvane height 120, anchored to kestrin block 95");
    EXPECT_EQ(ok.touches, 4);
    // Absent heights are printed as -1 and the line is still built; a height of the wrong kind
    // makes the whole line unavailable, as the loop below checks.
    const AnchorLine mismatch = ReadAnchorStatus(Json(R"({"anchorstatus":"height_mismatch"})"));
    EXPECT_EQ(mismatch.text,
              "<span style='color:#ff6b6b;'>Rudezu anchor: height_mismatch</span>  -  Korvane height -1, anchored to kestrin block -1");
    // The line is rich text, so the status must be escaped or its tags would be rendered. The
    // count sent as the string "9" is not converted.
    const AnchorLine markup = ReadAnchorStatus(Json(R"({"anchorstatus":"<b>x&y</b>","parentwatchtouches":"9"})"));
    EXPECT_TRUE(markup.text.contains("Rudezu anchor: &lt;b&gt;x&amp;y&lt;/b&gt;")) << markup.text.toStdString();
    EXPECT_FALSE(markup.touches);
    EXPECT_TRUE(ReadAnchorStatus(Json(R"({})")).text.contains("Rudezu anchor: unknown"));
    EXPECT_TRUE(ReadAnchorStatus(Json(R"({"not_validated":1,"anchorstatus":"not_validated"})")).text.contains("not following Rudezu - trusting peers"));
    for (const char* bad : {R"([])", R"({"tipheight":"high"})", R"({"anchorstatus":5})", R"({"tipheight":1e300})"}) {
        const AnchorLine line = ReadAnchorStatus(Json(bad));
        EXPECT_FALSE(line.rich) << bad;
        EXPECT_EQ(line.text, "Rudezu anchor: unavailable") << bad;
    }
    // Touches read before a bad member stay.
    EXPECT_EQ(ReadAnchorStatus(Json(R"({"parentwatchtouches":5,"tipheight":"x"})")).touches, 5);

    // The count is the number of members in the object. An empty object is a real 0, while a
    // non-object gives -1, which StakingLineText words as "unavailable".
    EXPECT_EQ(ReadStakerCount(Json(R"({})")), 0);
    EXPECT_EQ(ReadStakerCount(Json(R"({"a":1,"b":2})")), 2);
    EXPECT_EQ(ReadStakerCount(Json(R"([1])")), -1);
    EXPECT_EQ(StakingLineText(0, false, false), "Staking: 0 block-signing key(s); this node observes (does not produce)");
    EXPECT_EQ(StakingLineText(-1, true, false), "Staking: staker count unavailable; this node produces blocks (another wallet's key)");
    EXPECT_EQ(StakingLineText(3, true, true), "Staking: 3 block-signing key(s); this node produces blocks with this wallet's key");

    // Conflicts are shown even though nothing is finalized (height -1).
    const FinalityLine conflict = ReadCheckpointInfo(Json(R"({"finalized_height":-1,"conflicts":[{},{}]})"));
    EXPECT_TRUE(conflict.visible);
    EXPECT_TRUE(conflict.text.startsWith("WARNING - CHECKPOINT CONFLICT: 2 conflicting checkpoint(s) on Rudezu."));
    EXPECT_TRUE(conflict.style.contains("color:#ff6b6b;"));
    // A "conflicts" member that is not an array counts as no conflict, so the finalized line still
    // appears.
    const FinalityLine final_line = ReadCheckpointInfo(Json(R"({"finalized_height":40,"depth":6,"conflicts":"none"})"));
    EXPECT_TRUE(final_line.visible);
    EXPECT_EQ(final_line.text, "Finalized up to Korvane height 40 - a checkpoint is written on Rudezu, buried 6 blocks deep.");
    EXPECT_EQ(final_line.style, "color:#3ecf7a;");
    for (const char* hidden : {R"({})", R"({"finalized_height":-1})", R"([])", R"({"finalized_height":"x"})"}) {
        EXPECT_FALSE(ReadCheckpointInfo(Json(hidden)).visible) << hidden;
    }
}

TEST(ParentChainReaders, RandomJsonNeverThrows)
{
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    FastRandomContext rng(uint256::ONE);
    // Member names from several commands are mixed, so a reader also meets names meant for another
    // one, with values of unexpected kinds.
    const std::vector<std::string> keys{"drx", "error", "stale", "addresses", "parent_height", "utxos", "txid", "vout", "time",
                                        "confirmations", "address", "category", "scanning", "progress", "anchorstatus", "tipheight",
                                        "anchorheight", "parentwatchtouches", "finalized_height", "depth", "conflicts"};
    // A std::function, because the lambda calls itself by name. Beyond depth 2 the draw covers
    // only cases 0 to 4, the plain values, so nesting ends at depth 3.
    std::function<UniValue(int)> random_value = [&](int depth) -> UniValue {
        switch (rng.randrange(depth > 2 ? 5 : 7)) {
        case 0: return UniValue();
        case 1: return UniValue(rng.randrange(2) == 1);
        case 2: {
            UniValue n;
            // Includes numbers beyond 64 bits and one with nine decimals; setNumStr keeps the
            // text, so the readers get them unrounded.
            const char* nums[] = {"0", "-1", "1.5", "1e300", "12345678901234567890", "-0.000000001", "7"};
            n.setNumStr(nums[rng.randrange(7)]);
            return n;
        }
        // Two draws in three give "send", so that some random items can pass the category filter
        // in ReadDrxSends.
        case 3: return UniValue(std::string(rng.randrange(3) ? "send" : "<&\">"));
        // Zero to eleven fives follow the point, from "1." to more decimals than the eight an
        // amount can hold.
        case 4: return UniValue(std::string("1.") + std::string(rng.randrange(12), '5'));
        case 5: {
            UniValue a(UniValue::VARR);
            for (int i = rng.randrange(4); i > 0; --i) a.push_back(random_value(depth + 1));
            return a;
        }
        default: {
            UniValue o(UniValue::VOBJ);
            // Keys are drawn with repeats, and pushKV overwrites an existing key, so an object may
            // end up with fewer members than the loop's rounds.
            for (int i = rng.randrange(6); i > 0; --i) o.pushKV(keys[rng.randrange(keys.size())], random_value(depth + 1));
            return o;
        }
        }
    };
    for (int i = 0; i < 3000; ++i) {
        const UniValue v = random_value(0);
        const DrxScanResult r = ReadDrxBalance(v, CONNECTION);
        if (!r.ok) {
            EXPECT_EQ(r.amount, -1);
        }
        // The return values are dropped on purpose: an exception leaving one of these calls is
        // what fails the test.
        ReadDrxScanProgress(v);
        ReadDrxSends(v);
        ReadAnchorStatus(v);
        ReadCheckpointInfo(v);
        ReadStakerCount(v);
        // The value is written out as JSON text, so the amount parser also meets quotes, brackets
        // and whole objects.
        ParseDrxAmount(v.write());
    }
}
