// The send page's parent-chain route: the readers of the two parent-chain
// commands' answers (known answers and random JSON), and the route itself on
// the in-process node whose parent daemon is the loopback stand-in (its fee
// estimate, coins at the wallet's addresses, broadcast, and down), driven as
// a user drives it. A node interface passing every call on records the
// page's parent-chain commands, so the test sees what the page asked.
#include <qt/clientmodel.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/sendcoinsparentreply.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/node_scenario.h>
#include <test/qt/pegged_policy_asset.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/screenshot.h>
#include <test/qt/sendcoins_user.h>
#include <test/qt/wallet_node.h>
#include <test/primitives/robustness.h>
#include <test/util/http/fake_parent_chain.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/random_json.h>

#include <chainparams.h>
#include <pos/policy_asset.h>
#include <script/destination_io.h>
#include <script/standard.h>

#include <QComboBox>
#include <QFrame>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

using namespace sendpage;

namespace {

} // namespace

TEST(SendPageParentReplies, FeeRateAnswersReadAsAWholeRateOrNothing)
{
    struct Case {
        const char* answer;
        std::optional<int64_t> rate;
        bool estimated;
    };
    const Case cases[] = {
        {R"({"sat_vb":12,"estimated":true})", 12, true},
        {R"({"sat_vb":1,"estimated":false})", 1, false},
        {R"({"sat_vb":12})", 12, false},
        // "estimated" not a boolean: the rate stands, as no estimate.
        {R"({"sat_vb":12,"estimated":"yes"})", 12, false},
        {R"({"sat_vb":12,"estimated":1})", 12, false},
        {R"({"sat_vb":12,"estimated":null})", 12, false},
        {R"({"sat_vb":9223372036854775807,"estimated":true})", 9223372036854775807, true},
        // Not a whole rate of at least 1 that fits: nothing.
        {R"({"sat_vb":9223372036854775808,"estimated":true})", std::nullopt, false},
        {R"({"sat_vb":99999999999999999999999,"estimated":true})", std::nullopt, false},
        {R"({"sat_vb":0,"estimated":true})", std::nullopt, false},
        {R"({"sat_vb":-5,"estimated":true})", std::nullopt, false},
        {R"({"sat_vb":12.5,"estimated":true})", std::nullopt, false},
        {R"({"sat_vb":12.0,"estimated":true})", std::nullopt, false},
        {R"({"sat_vb":1e3,"estimated":true})", std::nullopt, false},
        {R"({"sat_vb":"12","estimated":true})", std::nullopt, false},
        {R"({"sat_vb":null})", std::nullopt, false},
        {R"({"sat_vb":[12]})", std::nullopt, false},
        {R"({"estimated":true})", std::nullopt, false},
        {R"({})", std::nullopt, false},
        {R"([12])", std::nullopt, false},
        {R"(12)", std::nullopt, false},
        {R"("12")", std::nullopt, false},
        {R"(null)", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::optional<ParentFeeRateReply> reply = ReadParentFeeRate(Json(c.answer));
        ASSERT_EQ(reply.has_value(), c.rate.has_value());
        if (!reply) continue;
        EXPECT_EQ(reply->sat_vb, *c.rate);
        EXPECT_EQ(reply->estimated, c.estimated);
    }
}

TEST(SendPageParentReplies, SendAnswersAndErrorsReadAsTheirText)
{
    struct Case {
        const char* answer;
        const char* key;
        const char* text;
    };
    const Case members[] = {
        // A number keeps the digits the node wrote.
        {R"({"txid":"ab12","fee":0.00001410})", "fee", "0.00001410"},
        {R"({"txid":"ab12","fee":0.00001410})", "txid", "ab12"},
        {R"({"fee":"<b>1</b>"})", "fee", "<b>1</b>"},
        {R"({"txid":5})", "txid", "5"},
        {R"({"fee":{"a":1}})", "fee", R"({"a":1})"},
        {R"({"fee":true})", "fee", "true"},
        {R"({"fee_rate":7})", "fee_rate", "7"},
        {R"({"fee":null})", "fee", ""},
        {R"({"txid":"ab12"})", "fee", ""},
        {R"(["fee","txid"])", "fee", ""},
        {R"("txid")", "txid", ""},
        {R"(7)", "fee", ""},
    };
    for (const Case& c : members) {
        SCOPED_TRACE(std::string(c.answer) + " " + c.key);
        EXPECT_EQ(ParentReplyText(Json(c.answer), c.key).toStdString(), c.text);
    }
    const std::pair<const char*, const char*> errors[] = {
        {R"({"code":-6,"message":"Insufficient Rudezu"})", "Insufficient Rudezu"},
        {R"({"code":-6,"message":7})", "7"},
        {R"({"code":-6})", R"({"code":-6})"},
        {R"({"code":-6,"message":null})", R"({"code":-6,"message":null})"},
        {R"("just text")", R"("just text")"},
        {R"([1,2])", "[1,2]"},
        {R"(null)", "null"},
    };
    for (const auto& [error, text] : errors) {
        SCOPED_TRACE(error);
        EXPECT_EQ(ParentErrorText(Json(error)).toStdString(), text);
    }
}

namespace {

/** Values of the shapes the readers meet: objects with their members,
 *  arrays, numbers of every form, texts, booleans and null. */
const JsonVocabulary FEE_REPLY_WORDS{{"sat_vb", "estimated", "fee", "fee_rate", "txid", "message", "code", "x"},
                                     {"0", "1", "12", "-1", "12.5", "1e3", "9223372036854775807", "9223372036854775808",
                                      "18446744073709551616", "0.00000001", "-0", "1E-7", "123456789012345678901234567890"},
                                     {}};

/** The readers on one value: they never throw, and what they read is what
 *  the value says. */
void CheckReaders(const UniValue& value)
{
    const std::optional<ParentFeeRateReply> rate = ReadParentFeeRate(value);
    if (rate) {
        ASSERT_TRUE(value.isObject());
        EXPECT_GE(rate->sat_vb, 1);
        EXPECT_EQ(value["sat_vb"].getValStr(), std::to_string(rate->sat_vb));
        EXPECT_EQ(rate->estimated, value["estimated"].isTrue());
    }
    for (const char* key : {"fee", "fee_rate", "txid"}) {
        const QString text = ParentReplyText(value, key);
        if (!value.isObject() || value[key].isNull()) {
            EXPECT_TRUE(text.isEmpty());
        } else if (value[key].isStr()) {
            EXPECT_EQ(text, QString::fromStdString(value[key].get_str()));
        } else {
            EXPECT_EQ(text, QString::fromStdString(value[key].write()));
        }
    }
    const QString error = ParentErrorText(value);
    if (value.isObject() && value["message"].isStr()) {
        EXPECT_EQ(error, QString::fromStdString(value["message"].get_str()));
    } else if (!value.isObject() || value["message"].isNull()) {
        EXPECT_EQ(error, QString::fromStdString(value.write()));
    }
}

} // namespace

TEST(SendPageParentReplies, RandomAndTruncatedAnswersReadCleanly)
{
    robustness::Rng rng(0x706172656e74ULL);
    for (int i = 0; i < 3000; ++i) {
        const UniValue value = RandomJson(rng, FEE_REPLY_WORDS, 3);
        CheckReaders(value);
        // The same value as the node's reply text, read back.
        UniValue reread;
        if (reread.read(value.write())) CheckReaders(reread);
    }
    // A valid answer's bytes truncated and changed: whatever still reads as
    // JSON is read cleanly.
    const std::string sample = R"({"sat_vb":12,"estimated":true,"txid":"4f1d","fee":0.00001410,"fee_rate":7,"message":"m"})";
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        UniValue value;
        if (value.read(std::string(bytes.begin(), bytes.end()))) CheckReaders(value);
    }, 2000);
}

namespace {

/** The running node, recording every parent-chain command the page sends. */
class RecordingNode final : public ForwardingNode
{
public:
    struct Call {
        std::string command;
        UniValue params;
        std::string uri;
    };
    explicit RecordingNode(interfaces::Node& real) { m_base = &real; }
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        if (command.find("drx") != std::string::npos) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({command, params, uri});
        }
        return m_base->executeRpc(command, params, uri);
    }
    std::vector<Call> Calls(const std::string& command) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Call> out;
        for (const Call& c : m_calls) {
            if (c.command == command) out.push_back(c);
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

std::string PlainAddress(WalletRegtestNode& node, const std::string& wallet)
{
    const std::string address = node.WalletRpc(wallet, "getnewaddress", Args({"", "bech32"})).get_str();
    const UniValue info = node.WalletRpc(wallet, "getaddressinfo", Args({address}));
    return info["unconfidential"].isStr() ? info["unconfidential"].get_str() : address;
}

CScript ScriptOf(const std::string& address)
{
    return GetScriptForDestination(DecodeDestination(address));
}

void ParentRouteScenario(WalletRegtestNode& node, RecordingNode& recording, FakeParentChain& parent, std::optional<LoopbackHttpServer>& daemon);

} // namespace

TEST(SendPageParentRoute, EstimateConfirmSendAndTheStandInDown)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ClearPageSettings();
    std::optional<LoopbackHttpServer> daemon;
    daemon.emplace();
    FakeParentChain parent(101);
    parent.Install(*daemon);
    WalletRegtestNode node(WalletRegtestNode::AnyAssetFeeChain({"-mainchainrpchost=127.0.0.1", "-mainchainrpcport=" + std::to_string(daemon->Port()),
                                                                "-mainchainrpcuser=korvane", "-mainchainrpcpassword=standin-pass"}));
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const PeggedPolicyAsset policy;
    ASSERT_TRUE(GUIUtil::IsParentCoinAsset(CAsset()));
    RecordingNode recording(node.Node());
    RunNodeScenario([&] { ParentRouteScenario(node, recording, parent, daemon); });
}

namespace {

void ParentRouteScenario(WalletRegtestNode& node, RecordingNode& recording, FakeParentChain& parent, std::optional<LoopbackHttpServer>& daemon)
{
    qRegisterMetaType<interfaces::WalletBalances>();
    qRegisterMetaType<SendAssetsRecipient>();
    qRegisterMetaType<WalletModel*>();
    GuiWallets gui(node, recording);
    // Two wallets whose names differ only by an escape: each page reaches
    // its own wallet, never the other one.
    const std::string spaced = "a b";
    const std::string escaped = "a%20b";
    node.Rpc("createwallet", Args({spaced}));
    node.Rpc("createwallet", Args({escaped}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 2; }));
    // Sidechain coins too, so that the entry offers the pegged asset.
    node.Rpc("generatetoaddress", Args({101, node.WalletRpc(spaced, "getnewaddress").get_str()}));
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.Named(QString::fromStdString(spaced))->assetTypes().count(pegged) == 1; }));
    // Two parent-chain coins at the spaced wallet's addresses; none at the
    // other's.
    parent.Deposit(ScriptOf(PlainAddress(node, spaced)), 2 * COIN);
    parent.Deposit(ScriptOf(PlainAddress(node, spaced)), 3 * COIN);
    const QString to = QString::fromStdString(PlainAddress(node, escaped));
    const QString parent_coin = GUIUtil::AssetDisplayName(CAsset());
    const QString ticker = GUIUtil::ParentCoinTicker();

    SendCoinsDialog page(gui.style.get());
    page.setClientModel(&gui.client);
    page.setModel(gui.Named(QString::fromStdString(spaced)));
    page.resize(900, 720);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto pick_asset = [&](const QString& name) {
        auto* assets = EntryAt(page, 0)->findChild<QComboBox*>("payAmountAsset");
        ASSERT_TRUE(assets);
        assets->setFocus();
        QTest::keyClick(assets, Qt::Key_Home);
        for (int i = 0; i < assets->count() && assets->currentText() != name; ++i) QTest::keyClick(assets, Qt::Key_Down);
        ASSERT_EQ(assets->currentText().toStdString(), name.toStdString());
    };

    // A fresh entry pays the chain's own coin: the sidechain fee section.
    EXPECT_EQ(EntryAt(page, 0)->assetAmount().first, pegged);
    EXPECT_TRUE(page.form()->frameFee->isVisible());
    EXPECT_FALSE(page.parentFeeFrame()->isVisible());

    // The parent chain estimates 12 ven/vB while the custom rate holds 5:
    // the estimate's caption and the rate raised to 12 when the frame opens.
    page.parentCustomRate()->setValue(5);
    parent.SetFeeRate("0.00012");
    pick_asset(parent_coin);
    ASSERT_TRUE(page.parentFeeFrame()->isVisible());
    EXPECT_FALSE(page.form()->frameFee->isVisible());
    EXPECT_EQ(page.parentRecommended()->text().toStdString(), "Recommended: 12 ven/vB (the Rudezu node's estimate)");
    EXPECT_EQ(page.parentCustomRate()->value(), 12);
    ASSERT_FALSE(recording.Calls("getdrxfeerate").empty());
    EXPECT_EQ(recording.Calls("getdrxfeerate").back().uri, "/wallet/a%20b");
    EXPECT_TRUE(SaveScreenshot(page, "sendcoins_parent_frame_estimate"));
    // Fetched each time the frame opens: 3 keeps the raised rate; no
    // estimate gives the floor with the "minimum" caption.
    const auto reopen = [&] {
        pick_asset(GUIUtil::AssetDisplayName(pegged));
        ASSERT_FALSE(page.parentFeeFrame()->isVisible());
        pick_asset(parent_coin);
        ASSERT_TRUE(page.parentFeeFrame()->isVisible());
    };
    parent.SetFeeRate("0.00003");
    reopen();
    EXPECT_EQ(page.parentRecommended()->text().toStdString(), "Recommended: 3 ven/vB (the Rudezu node's estimate)");
    EXPECT_EQ(page.parentCustomRate()->value(), 12);
    parent.SetFeeRate(std::nullopt);
    reopen();
    EXPECT_EQ(page.parentRecommended()->text().toStdString(), "Recommended: 1 ven/vB (minimum; Rudezu gave no estimate)");
    parent.SetFeeRate("0.00002");
    reopen();

    // Recommended, then Cancel after the estimate: one call, its rate null;
    // nothing reaches the parent; the entry stays.
    TypeRecipient(*EntryAt(page, 0), to, "0.5");
    ASSERT_TRUE(page.parentRecommended()->isChecked());
    {
        UserAnswers answers{{"Cancel", "sendcoins_parent_confirmation"}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        const SeenBox& box = answers.Boxes()[0];
        EXPECT_EQ(box.title, "Confirm Rudezu Send");
        EXPECT_TRUE(box.text.startsWith("Send 0.50000000 " + ticker + " to " + to + "?<br><b>Network fee: 0.")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(" " + ticker + " (2 ven/vB, the parent chain's estimate)</b>")) << box.text.toStdString();
        EXPECT_TRUE(box.text.endsWith("<br><span style='font-size:10pt;color:#9b988e;'>An ordinary Rudezu transaction on the parent chain, the fee on top of the amount.</span>"))
            << box.text.toStdString();
        EXPECT_TRUE(box.buttons.contains("Send (3)")) << box.buttons.join("|").toStdString();
    }
    {
        const std::vector<RecordingNode::Call> sends = recording.Calls("senddrxtoaddress");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].uri, "/wallet/a%20b");
        EXPECT_EQ(sends[0].params.write(), "[[{\"address\":\"" + to.toStdString() + "\",\"amount\":0.50000000}],null,null,false,true]");
    }
    EXPECT_TRUE(parent.Mempool().empty());
    EXPECT_EQ(EntryAt(page, 0)->entryForm()->payTo->text(), to);

    // Custom 7 ven/vB, confirmed: both calls carry 7; the stand-in holds the
    // transaction; "Rudezu sent" shows its id; the page is cleared.
    page.parentCustom()->setChecked(true);
    {
        QSpinBox* rate = page.parentCustomRate();
        ASSERT_TRUE(rate->isEnabled());
        rate->setFocus();
        rate->selectAll();
        QTest::keyClick(rate, Qt::Key_Delete);
        QTest::keyClicks(rate, "7");
        EXPECT_EQ(page.parentChainFeeRate(), 7);
    }
    {
        UserAnswers answers{{"Send", ""}, {"OK", "sendcoins_parent_sent"}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 2u);
        EXPECT_TRUE(answers.Boxes()[0].text.contains("(7 ven/vB, the parent chain's estimate)")) << answers.Boxes()[0].text.toStdString();
        const SeenBox& result = answers.Boxes()[1];
        EXPECT_EQ(result.title, "Rudezu sent");
        const std::vector<uint256> pool = parent.Mempool();
        ASSERT_EQ(pool.size(), 1u);
        EXPECT_TRUE(result.text.startsWith("Broadcast on the parent chain.<br><br>Transaction id: <span style='font-family:monospace;'>" +
                                           QString::fromStdString(pool[0].GetHex()) + "</span><br>Fee: 0."))
            << result.text.toStdString();
        EXPECT_TRUE(result.text.endsWith(" " + ticker));
    }
    {
        const std::vector<RecordingNode::Call> sends = recording.Calls("senddrxtoaddress");
        ASSERT_EQ(sends.size(), 3u);
        const std::string destinations = "[{\"address\":\"" + to.toStdString() + "\",\"amount\":0.50000000}]";
        EXPECT_EQ(sends[1].params.write(), "[" + destinations + ",null,7,false,true]");
        EXPECT_EQ(sends[2].params.write(), "[" + destinations + ",null,7,false]");
    }
    EXPECT_TRUE(EntryAt(page, 0)->isClear());

    // The other wallet's page reaches that wallet, which has no parent-chain
    // coins: refused by its own wallet, nothing broadcast.
    {
        SendCoinsDialog other(gui.style.get());
        other.setClientModel(&gui.client);
        other.setModel(gui.Named(QString::fromStdString(escaped)));
        other.show();
        // A wallet without coins of the chain's own: its entry too starts on
        // the chain's own coin; the user picks the parent-chain coin.
        auto* assets = EntryAt(other, 0)->findChild<QComboBox*>("payAmountAsset");
        EXPECT_EQ(EntryAt(other, 0)->assetAmount().first, pegged);
        EXPECT_TRUE(other.form()->frameFee->isVisible());
        assets->setFocus();
        QTest::keyClick(assets, Qt::Key_Home);
        ASSERT_EQ(assets->currentText().toStdString(), parent_coin.toStdString());
        TypeRecipient(*EntryAt(other, 0), QString::fromStdString(PlainAddress(node, spaced)), "0.5");
        UserAnswers answers{{"OK", ""}};
        QTest::mouseClick(other.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        EXPECT_EQ(answers.Boxes()[0].title, "Rudezu send failed");
        EXPECT_TRUE(answers.Boxes()[0].text.startsWith("Insufficient Rudezu")) << answers.Boxes()[0].text.toStdString();
        EXPECT_EQ(recording.Calls("senddrxtoaddress").back().uri, "/wallet/a%2520b");
        EXPECT_EQ(parent.Mempool().size(), 1u);
    }

    // The stand-in down: the node's message under "Rudezu send failed", the
    // entry kept.
    daemon.reset();
    pick_asset(parent_coin);
    TypeRecipient(*EntryAt(page, 0), to, "0.25");
    {
        UserAnswers answers{{"OK", "sendcoins_parent_send_failed"}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        EXPECT_EQ(answers.Boxes()[0].title, "Rudezu send failed");
        EXPECT_TRUE(answers.Boxes()[0].text.startsWith("Cannot reach the Rudezu parent chain")) << answers.Boxes()[0].text.toStdString();
    }
    EXPECT_EQ(EntryAt(page, 0)->entryForm()->payTo->text(), to);
}

} // namespace
