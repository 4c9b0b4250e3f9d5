// Payment URIs: the scheme of each chain mode, the parameters in order and
// percent-encoded, bech32 addresses upper-cased, and the parser's answers
// for good and bad URIs; the formatter and parser round-trip.
#include <test/qt/chain_fixture.h>

#include <qt/paymenturi.h>

#include <primitives/chainmode.h>

#include <string>

namespace {

// The expected scheme and address prefix depend on the selected chain, so each test calls UseChain
// before it formats, parses or builds a bech32 address.
class PaymentUriTest : public GuiChainTest
{
protected:
    // The defaults stand for "not given": the formatter leaves out an amount of 0 and empty texts,
    // so Recipient("addr") yields a bare URI.
    static SendCoinsRecipient Recipient(const QString& address, CAmount amount = 0, const QString& label = "", const QString& message = "")
    {
        SendCoinsRecipient r;
        r.address = address;
        r.amount = amount;
        r.label = label;
        r.message = message;
        return r;
    }
    // Reads Params(), so the prefix is that of the chain in use at the time of the call. Four
    // characters after the separator are too few for a bech32 checksum, so upper-casing must work
    // from the prefix, not from a full decode.
    static QString Bech32Address() { return QString::fromStdString(Params().Bech32HRP()) + "1qxyz"; }
};

TEST_F(PaymentUriTest, SchemeFollowsTheChainMode)
{
    UseChain("regtest");
    ASSERT_FALSE(g_con_quillonmode);
    EXPECT_EQ(GUIUtil::FormatPaymentURI(Recipient("addr")), "rudezu:addr");

    UseChain("qturichain");
    // This chain and the next both have the flag set yet expect different schemes, so the flag
    // alone does not decide the scheme.
    ASSERT_TRUE(g_con_quillonmode);
    EXPECT_EQ(GUIUtil::FormatPaymentURI(Recipient("addr", 0, "two words")), "marlithnetwork:addr?label=two%20words");

    UseChain("redoredarevuza");
    ASSERT_TRUE(g_con_quillonmode);
    EXPECT_EQ(GUIUtil::FormatPaymentURI(Recipient("addr")), "redoredarevuza:addr");
}

TEST_F(PaymentUriTest, Formatting)
{
    UseChain("qturichain");
    // Amounts are written with eight decimals and no digit grouping: 123456789012 becomes
    // 1234.56789012. Only 0 is omitted; -1 is still written, as -0.00000001. An address without
    // the bech32 prefix keeps its case, since other address formats can be case-sensitive.
    const struct {
        SendCoinsRecipient recipient;
        QString uri;
    } cases[] = {
        {Recipient("addr", 150000000, "a&b", "hi there"), "marlithnetwork:addr?amount=1.50000000&label=a%26b&message=hi%20there"},
        {Recipient("addr", 0, "", "only"), "marlithnetwork:addr?message=only"},
        {Recipient("addr", -1), "marlithnetwork:addr?amount=-0.00000001"},
        {Recipient("addr", 123456789012), "marlithnetwork:addr?amount=1234.56789012"},
        {Recipient(Bech32Address()), "marlithnetwork:" + Bech32Address().toUpper()},
        {Recipient(Bech32Address().toUpper()), "marlithnetwork:" + Bech32Address().toUpper()},
        {Recipient("Xqp1Mixed"), "marlithnetwork:Xqp1Mixed"},
        {Recipient("addr", 0, QString::fromUtf8("\xc3\xa9=?")), "marlithnetwork:addr?label=%C3%A9%3D%3F"},
    };
    for (const auto& c : cases) EXPECT_EQ(GUIUtil::FormatPaymentURI(c.recipient), c.uri);
}

TEST_F(PaymentUriTest, ParsingKnownAnswers)
{
    UseChain("qturichain");
    // Either scheme of this mode is accepted, in any case. Unknown keys are ignored, but an
    // unknown key with "req-" fails the parse. Keys are case-sensitive, so "Label" and "REQ-label"
    // count as unknown and leave the label empty. Of repeated keys the last wins. An amount of
    // 9999999999 coins gives 999999999900000000 units; one more digit would give about 9.99e18,
    // past the 64-bit limit of about 9.22e18, and is refused.
    const struct {
        QString uri;
        bool ok;
        QString address;
        CAmount amount;
        QString label;
        QString message;
    } cases[] = {
        {"marlithnetwork:addr", true, "addr", 0, "", ""},
        {"redoredarevuza:addr", true, "addr", 0, "", ""},
        {"MARLITHNETWORK:addr", true, "addr", 0, "", ""},
        {"rudezu:addr", false, "", 0, "", ""},
        {"othercoin:addr", false, "", 0, "", ""},
        {"marlithnetwork:addr/", true, "addr", 0, "", ""},
        {"marlithnetwork:addr?amount=1.5&label=Shop%20one&message=thanks", true, "addr", 150000000, "Shop one", "thanks"},
        {"marlithnetwork:addr?req-label=L&req-message=M&req-amount=2", true, "addr", 200000000, "L", "M"},
        {"marlithnetwork:addr?req-other=1", false, "", 0, "", ""},
        {"marlithnetwork:addr?other=1&x", true, "addr", 0, "", ""},
        {"marlithnetwork:addr?amount=", true, "addr", 0, "", ""},
        {"marlithnetwork:addr?amount=1.123456789", false, "", 0, "", ""},
        {"marlithnetwork:addr?amount=1&amount=2&label=a&label=b", true, "addr", 200000000, "b", ""},
        {"marlithnetwork:addr?amount=-1", true, "addr", -100000000, "", ""},
        {"marlithnetwork:addr?amount=+1", true, "addr", 100000000, "", ""},
        {"marlithnetwork:addr?amount=9999999999", true, "addr", 999999999900000000, "", ""},
        {"marlithnetwork:addr?amount=99999999999", false, "", 0, "", ""},
        {"marlithnetwork:addr?amount=1,5", false, "", 0, "", ""},
        {"marlithnetwork:addr?amount=abc", false, "", 0, "", ""},
        {"marlithnetwork:addr?label=%ZZ", true, "addr", 0, "%ZZ", ""},
        {"marlithnetwork:addr?label=100%25%3F%23&message=a%26b", true, "addr", 0, "100%?#", "a&b"},
        {"marlithnetwork:addr?label=%C3%A9", true, "addr", 0, QString::fromUtf8("\xc3\xa9"), ""},
        {"marlithnetwork:%61ddr", true, "addr", 0, "", ""},
        {"marlithnetwork:addr?Label=x", true, "addr", 0, "", ""},
        {"marlithnetwork:addr?REQ-label=x", true, "addr", 0, "", ""},
        {"", false, "", 0, "", ""},
        {"marlithnetwork", false, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri.toStdString());
        // Filled with values no case expects, so the checks can tell a field the parser wrote from
        // one it left alone.
        SendCoinsRecipient out = Recipient("untouched", 7, "l", "m");
        out.version = 5;
        out.subtract_fee_from_amount = true;
        out.payment_request = "bytes";
        out.authenticated_merchant = "merchant";
        ASSERT_EQ(GUIUtil::ParsePaymentURI(c.uri, &out), c.ok);
        // A refused URI must leave the caller's recipient as it was, even when the fault shows up
        // late, as with a ninth decimal after a good address.
        if (!c.ok) {
            EXPECT_EQ(out.address, "untouched");
            EXPECT_EQ(out.amount, 7);
            EXPECT_EQ(out.version, 5);
            continue;
        }
        EXPECT_EQ(out.address, c.address);
        EXPECT_EQ(out.amount, c.amount);
        EXPECT_EQ(out.label, c.label);
        EXPECT_EQ(out.message, c.message);
        // Fields that a URI cannot carry come back as 1, false and empty instead of keeping the
        // earlier values, so nothing from a previous payment leaks into the new one.
        EXPECT_EQ(out.version, 1);
        EXPECT_FALSE(out.subtract_fee_from_amount);
        EXPECT_TRUE(out.payment_request.empty());
        EXPECT_TRUE(out.authenticated_merchant.isEmpty());
        // The QUrl overload must agree with the string one, and a null recipient is allowed for
        // callers that only want to know whether the URI parses.
        EXPECT_TRUE(GUIUtil::ParsePaymentURI(QUrl(c.uri, QUrl::TolerantMode), nullptr));
    }

    // The answers swap with the chain: the scheme refused above is now accepted, and the one
    // accepted above is refused.
    UseChain("regtest");
    EXPECT_TRUE(GUIUtil::ParsePaymentURI(QString("rudezu:addr?amount=1"), nullptr));
    EXPECT_FALSE(GUIUtil::ParsePaymentURI(QString("marlithnetwork:addr"), nullptr));
}

TEST_F(PaymentUriTest, LongLabelsRoundTrip)
{
    UseChain("qturichain");
    // Each é is two UTF-8 bytes and takes six characters as %C3%A9, so the encoded label is 60000
    // characters long. The message holds the characters that structure a URI; left unencoded, "&"
    // or "#" would cut it short. The amount travels as 0.00000042 and must return as exactly 42.
    const SendCoinsRecipient in = Recipient("addr", 42, QString(10000, QChar(0x00e9)), "a b&c=d?e#f%g");
    SendCoinsRecipient out;
    ASSERT_TRUE(GUIUtil::ParsePaymentURI(GUIUtil::FormatPaymentURI(in), &out));
    EXPECT_EQ(out.label, in.label);
    EXPECT_EQ(out.message, in.message);
    EXPECT_EQ(out.amount, 42);
}

} // namespace
