// The status sentence of the transaction description, the merchant search
// in a stored payment request and the outside-link reader, including random
// and cut input; a record's status over random status snapshots.
#include <interfaces/wallet.h>
#include <qt/chaintexts.h>
#include <qt/transactiondesc.h>
#include <qt/transactionrecord.h>
#include <qt/transactionview.h>
#include <test/qt/chain_fixture.h>
#include <interfaces/node.h>
#include <random.h>
#include <uint256.h>

#include <gtest/gtest.h>

namespace {

// Sets only the four fields the cases below vary. The reason is taken by value and moved, so a
// literal or a temporary can be passed; the default arguments stand for a payment neither
// abandoned nor refused.
interfaces::WalletTxStatus Status(int depth, bool abandoned = false, std::string reason = {}, bool released = false)
{
    interfaces::WalletTxStatus status;
    status.depth_in_main_chain = depth;
    status.is_abandoned = abandoned;
    status.refusal_reason = std::move(reason);
    status.inputs_released = released;
    return status;
}

// These sentences repeat the expected wording in full because the cases compare the whole text; a
// changed word in the description must be changed here too.
const QString FUNDS_BACK = "The funds this payment was using are back in your balance, so nothing is missing from your totals.";
const QString FEE_SPENDABLE = "What paid the fee you can spend again. The supervised asset cannot be moved by anyone, wherever it is held, until the issuer lifts this.";
const QString STILL_HERE = "The payment itself is still here and will be sent if the network stops refusing it — abandon it below if you no longer want that.";

// Builds a request that holds the same five-byte name sequence twice, first with the value CA and
// then with the tail as its value. A test finding "Shop!" therefore proves that the first name is
// passed over. The literal is split before CA because the hex escape would otherwise take in both
// letters as digits.
std::string Request(const std::string& tail)
{
    return std::string("\x12\x0b", 2) + "x509+sha256" + std::string("\x06\x03\x55\x04\x03\x0c\x02" "CA", 9) + std::string("\x06\x03\x55\x04\x03", 5) + tail;
}

} // namespace

TEST(TransactionDescStatus, EachCase)
{
    struct Case {
        interfaces::WalletTxStatus status;
        bool mempool;
        QString text;
    };
    // Taken from the shared reason table rather than spelled out, so this case checks how the
    // sentence is put together and not the wording of the reason.
    const QString frozen = GUIUtil::RejectReasonText("bad-txns-asset-frozen");
    // The pairs sit on the edges: depth 5 is still unconfirmed while 6 counts as confirmed, and -2
    // reads as a conflict 2 deep. Abandonment wins over a refusal reason, and the sentences about
    // returned funds appear only when the inputs were released, so "odd-reason" stands alone.
    const Case cases[] = {
        {Status(0), true, "0/unconfirmed, in memory pool"},
        {Status(0), false, "0/unconfirmed, not in memory pool"},
        {Status(0, true, "insufficient fee"), false, "0/unconfirmed, not in memory pool, abandoned"},
        {Status(5), false, "5/unconfirmed"},
        {Status(6), false, "6 confirmations"},
        {Status(-2), false, "conflicted with a transaction with 2 confirmations"},
        {Status(0, false, "bad-txns-asset-frozen", true), false,
         "rejected by the network: " + frozen + "<br>" + FUNDS_BACK + " " + FEE_SPENDABLE + " " + STILL_HERE},
        {Status(0, false, "mempool min fee not met", true), false, "rejected by the network: mempool min fee not met<br>" + FUNDS_BACK + " " + STILL_HERE},
        {Status(0, false, "odd-reason"), false, "rejected by the network: odd-reason"},
        // The node's reason is outside text: escaped, the composed break kept.
        {Status(0, false, "<b>x</b>&", true), false, "rejected by the network: &lt;b&gt;x&lt;/b&gt;&amp;<br>" + FUNDS_BACK + " " + STILL_HERE},
    };
    for (const Case& c : cases) EXPECT_EQ(TransactionDesc::statusText(c.status, c.mempool), c.text) << c.text.toStdString();
}

TEST(TransactionDescMerchant, FoundOnlyWithinTheBytes)
{
    QString merchant;
    EXPECT_TRUE(TransactionDesc::merchantFromPaymentRequest(Request(std::string("\x0c\x05", 2) + "Shop!"), merchant));
    EXPECT_EQ(merchant, "Shop!");
    // The explicit length 2 keeps the zero byte, at which a plain C string would end. A
    // zero-length name counts as found and must replace the "Shop!" left from the call before.
    EXPECT_TRUE(TransactionDesc::merchantFromPaymentRequest(Request(std::string("\x13\x00", 2)), merchant));
    EXPECT_EQ(merchant, "");
    // Dropping 13 bytes removes the marker Request writes, 2 leading bytes and the 11 of
    // "x509+sha256", so the shorter marker can take its place. This also covers 0x13 as an
    // accepted string type beside 0x0c.
    const std::string sha1 = std::string("\x12\x09", 2) + "x509+sha1" + Request(std::string("\x13\x03", 2) + "abc").substr(13);
    EXPECT_TRUE(TransactionDesc::merchantFromPaymentRequest(sha1, merchant));
    EXPECT_EQ(merchant, "abc");

    // Each entry breaks one condition of the search. The 255 length matters because a signed char
    // would read that byte as -1, which could slip past a check against the bytes left.
    const std::string failing[] = {
        Request(std::string("\x0c\x05", 2) + "Shop!").substr(13),             // no marker
        Request(std::string("\x0d\x05", 2) + "Shop!"),                        // wrong string type
        Request(std::string("\x0c\x06", 2) + "Shop!"),                        // length past the end
        Request(std::string("\x0c\xff", 2)),                                  // length 255, nothing follows
        Request(std::string("\x0c", 1)),                                      // length byte missing
        Request(""),                                                          // type byte missing
        std::string("\x12\x0b", 2) + "x509+sha256" + std::string("\x06\x03\x55\x04\x03", 5), // one name only
    };
    for (const std::string& bytes : failing) EXPECT_FALSE(TransactionDesc::merchantFromPaymentRequest(bytes, merchant));

    // Random and truncated bytes parse or fail cleanly.
    FastRandomContext rng(/*fDeterministic=*/true);
    const std::string good = Request(std::string("\x0c\x05", 2) + "Shop!");
    // The name is the last thing in the request, so every shorter prefix must fail: with one byte
    // cut, the length still says 5 but only "Shop" follows.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        QString out;
        const bool found = TransactionDesc::merchantFromPaymentRequest(good.substr(0, cut), out);
        EXPECT_EQ(found, cut == good.size());
    }
    for (int round = 0; round < 5000; ++round) {
        std::string bytes = rng.randrange(2) ? good : std::string();
        const size_t extra = rng.randrange(64);
        // The added 1 lets a byte land at the very end and keeps the range above zero when the
        // string is still empty.
        for (size_t i = 0; i < extra; ++i) bytes.insert(bytes.begin() + rng.randrange(bytes.size() + 1), char(rng.randrange(256)));
        QString out;
        if (TransactionDesc::merchantFromPaymentRequest(bytes, out)) {
            // Inserted bytes may leave the request readable, so success is allowed; a name longer
            // than the whole input would mean reading beyond it.
            EXPECT_LE(size_t(out.size()), bytes.size());
        }
    }
}

// The tests of one gtest suite must share a fixture class, so this empty subclass gives the
// amounts test a suite of its own on top of the chain fixture.
class TransactionDescAmounts : public GuiChainTest
{
};

TEST_F(TransactionDescAmounts, JoinedEscapedOrZero)
{
    AssetAmountMap none;
    EXPECT_EQ(TransactionDesc::formatAmounts(none, 0, true), "0");
    AssetAmountMap zeros;
    // An entry whose amount is zero must read like an empty map: a bare "0", with no asset name
    // and no plus sign.
    zeros[CAsset()] = 0;
    EXPECT_EQ(TransactionDesc::formatAmounts(zeros, 0, true), "0");
    // The details a user checks a payment by name an asset no directory
    // knows by its whole id: the digits at both ends alone an issuer can
    // match with another asset at small cost.
    const CAsset unnamed(uint256S(std::string(60, 'b') + "c0de"));
    const QString hex = QString::fromStdString(unnamed.GetHex());
    // Amounts are shown with eight decimals, so 77 becomes 0.00000077 and -150000000 becomes
    // -1.50000000. The flag adds a plus to a positive amount; a minus shows without it.
    const struct {
        CAmount amount;
        bool plus;
        QString text;
    } cases[] = {{77, false, "0.00000077 " + hex}, {77, true, "+0.00000077 " + hex}, {-150000000, false, "-1.50000000 " + hex}};
    for (const auto& c : cases) {
        EXPECT_EQ(TransactionDesc::formatAmounts(AssetAmountMap{{unnamed, c.amount}}, 0, c.plus).toStdString(), c.text.toStdString());
    }
}

TEST(TransactionDescStatus, RandomStatusRecordsGiveATextAndAStatus)
{
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    FastRandomContext rng(/*fDeterministic=*/true);
    const std::string reasons[] = {"", "bad-txns-asset-frozen", "bad-txns-asset-paused", "<b>&\"x\"", std::string(1000, 'r')};
    for (int round = 0; round < 5000; ++round) {
        interfaces::WalletTxStatus status;
        // Covers the whole int range, including the lowest value, which has no positive
        // counterpart when a conflict depth is negated.
        status.depth_in_main_chain = int(uint32_t(rng.rand64()));
        // About half the rounds are narrowed to -10 through 9, since full-range values would
        // almost never hit the conflicted, zero and 5-to-6 cases.
        if (rng.randrange(2)) status.depth_in_main_chain = int(rng.randrange(20)) - 10;
        status.block_height = int(uint32_t(rng.rand64()));
        status.blocks_to_maturity = int(rng.randrange(300)) - 100;
        status.is_abandoned = rng.randrange(2);
        status.is_trusted = rng.randrange(2);
        status.is_coinbase = rng.randrange(2);
        status.is_in_main_chain = rng.randrange(2);
        status.inputs_released = rng.randrange(2);
        status.time_received = uint32_t(rng.rand64());
        // The bound must match the number of entries in reasons.
        status.refusal_reason = reasons[rng.randrange(5)];
        const QString text = TransactionDesc::statusText(status, rng.randrange(2));
        EXPECT_FALSE(text.isEmpty());
        // Looks for the reason's own tag only, because the sentence may rightly contain a composed
        // <br>.
        EXPECT_FALSE(text.contains("<b>")) << "the reason is escaped";

        TransactionRecord rec;
        rec.type = TransactionRecord::RecordType(rng.randrange(12));
        rec.index = int(rng.randrange(1000));
        interfaces::FinalityInfo finality;
        finality.pos_enabled = rng.randrange(2);
        finality.signed_blocks = rng.randrange(2);
        finality.finalized_height = int(uint32_t(rng.rand64()));
        // The hash given here is the one statusOutdated is asked about below: a record just
        // refreshed at a block must not count as outdated for that same block.
        rec.refreshStatus(status, uint256::ONE, finality);
        EXPECT_GE(int(rec.displayStatus), 0);
        // The bounds are the lowest and highest display status expected; a status added above 7
        // needs this limit raised.
        EXPECT_LE(int(rec.displayStatus), 7);
        EXPECT_FALSE(rec.orderKey.empty());
        EXPECT_FALSE(rec.statusOutdated(uint256::ONE));
    }
}

TEST(OutsideTransactionLinks, TemplatesWithAHostOnly)
{
    const auto links = OutsideTransactionLinks(" https://a.example/tx/%s?x=%s | |no host| https:///path |ftp://b.example/%s||http://[::1]:8080/t/%s ");
    // An assertion rather than an expectation, because the lines below index the list and must not
    // run on a shorter one.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0], std::make_pair(QString("a.example"), QString("https://a.example/tx/%s?x=%s")));
    EXPECT_EQ(links[1].first, "b.example");
    EXPECT_EQ(links[2].first, "::1");
    EXPECT_TRUE(OutsideTransactionLinks("").empty());
    EXPECT_TRUE(OutsideTransactionLinks("||| |").empty());

    FastRandomContext rng(/*fDeterministic=*/true);
    // Mostly characters with a meaning in a link or in the setting itself, plus an accented letter
    // and a Unicode line separator, so short random strings often hit the parsing edges.
    const QString alphabet = QStringLiteral("ab:/%s|. []?#@\\\u00e9\u2028");
    for (int round = 0; round < 3000; ++round) {
        QString setting;
        const size_t length = rng.randrange(80);
        for (size_t i = 0; i < length; ++i) setting += alphabet[int(rng.randrange(alphabet.size()))];
        // Random characters rarely form a scheme and host by themselves; the prefix gives about
        // half the rounds a fair chance of yielding a link to check.
        if (rng.randrange(2)) setting.prepend("https://");
        for (const auto& [host, url] : OutsideTransactionLinks(setting)) {
            EXPECT_FALSE(host.isEmpty());
            // The bar separates templates, so one left inside a link would mean that two pieces
            // were not split.
            EXPECT_FALSE(url.contains('|'));
        }
    }
}
