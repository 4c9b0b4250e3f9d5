// The GUI helpers that meet the node, on a running in-process regtest node:
// the dust test of a payment at the node's dust relay fee, address fields
// set up on the node's chain (an address of this chain stays plain, one of
// another chain turns red when the user leaves the field), and the RPC
// run-later timers on a command thread with its own event loop, installed
// and removed through the node interface.
//
// The node starts once for the suite (one node per process); without the
// HTTP server, so that no other timer interface is registered first, as in
// the graphical program without -server.
#include <test/qt/chain_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/suite_node.h>

#include <qt/guiutil_address.h>
#include <qt/guiutil_font.h>
#include <qt/qtrpctimer.h>
#include <qt/qvalidatedlineedit.h>

#include <consensus/amount.h>
#include <policy/policy.h>
#include <primitives/confidential.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <univalue.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

/** Two keys' address forms as the chain tool writes them: a pay-to-witness
 *  key hash of the key, plain and with a blinding key. */
const CPubKey& PaymentKey()
{
    static const CPubKey key(ParseHexBytes("02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5"));
    return key;
}
const CPubKey& BlindingKey()
{
    static const CPubKey key(ParseHexBytes("02f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9"));
    return key;
}
std::string PlainAddress()
{
    return EncodeDestination(WitnessV0KeyHash(PKHash(PaymentKey())));
}
std::string ConfidentialAddress()
{
    WitnessV0KeyHash dest{PKHash(PaymentKey())};
    dest.blinding_pubkey = BlindingKey();
    return EncodeDestination(dest);
}

bool ShownRed(const QWidget& widget)
{
    return widget.styleSheet().contains(QStringLiteral("background:#FF8080"));
}

class GuiOnRegtestNode : public ::testing::Test
{
protected:
    static std::unique_ptr<ECCVerifyHandle> s_verify;
    static std::unique_ptr<RegtestNode> s_node;
    static std::string s_foreign_plain;
    static std::string s_foreign_confidential;

    static void SetUpTestSuite()
    {
        if (RegtestNodeRanBefore()) return;
        s_verify = std::make_unique<ECCVerifyHandle>(); // public keys are checked when made
        // Another chain's forms of the same keys, before the node selects
        // regtest for the process.
        {
            ModeGuard mode;
            g_args.ClearArgs();
            g_args.ForceSetArg("-chain", "korvane");
            SelectParams("korvane");
            s_foreign_plain = PlainAddress();
            s_foreign_confidential = ConfidentialAddress();
        }
        s_node = std::make_unique<RegtestNode>(std::vector<std::string>{"-server=0"});
        StartSuiteNode(s_node);
    }
    static void TearDownTestSuite()
    {
        StopSuiteNode(s_node);
        s_verify.reset();
    }
    void SetUp() override
    {
        if (!s_node) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    }
};

std::unique_ptr<ECCVerifyHandle> GuiOnRegtestNode::s_verify;
std::unique_ptr<RegtestNode> GuiOnRegtestNode::s_node;
std::string GuiOnRegtestNode::s_foreign_plain;
std::string GuiOnRegtestNode::s_foreign_confidential;

} // namespace

TEST_F(GuiOnRegtestNode, DustAtTheNodesRelayFee)
{
    interfaces::Node& node = s_node->Node();
    const QString address = QString::fromStdString(PlainAddress());
    EXPECT_TRUE(GUIUtil::IsDustPayment(node, address, 1));
    EXPECT_FALSE(GUIUtil::IsDustPayment(node, address, COIN));
    EXPECT_FALSE(GUIUtil::IsDustPayment(node, QString::fromStdString(ConfidentialAddress()), COIN));

    // An address that does not decode: an output with an empty script.
    const CFeeRate rate = node.getDustRelayFee();
    for (const CAmount amount : {CAmount{1}, CAmount{100}, CAmount{1000}, COIN}) {
        const CTxOut empty_script{CBlindableAsset{CAsset{}}, CBlindableValue{amount}, CScript{}};
        EXPECT_EQ(GUIUtil::IsDustPayment(node, QStringLiteral("not an address"), amount), IsDust(empty_script, rate)) << amount;
    }
}

TEST_F(GuiOnRegtestNode, AddressFieldsJudgeByTheNodesChain)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* holder = new QWidget(&window);
    auto* inner = new QVBoxLayout(holder);
    auto* field = new QValidatedLineEdit(holder);
    inner->addWidget(field);
    auto* next = new QLineEdit(&window);
    layout->addWidget(holder);
    layout->addWidget(next);
    GUIUtil::SetupAddressWidget(field, holder);
    window.resize(640, 120);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(holder->focusProxy(), field);
    EXPECT_EQ(field->font().family(), GUIUtil::MonospaceFont(false).family());
    // The placeholder's example looks like an address of this chain and
    // pays nobody.
    const QString placeholder = field->placeholderText();
    const QString example = GUIUtil::ExampleAddress();
    ASSERT_FALSE(example.isEmpty());
    EXPECT_EQ(placeholder, QStringLiteral("Enter a Korvane address (e.g. %1)").arg(example));
    EXPECT_FALSE(IsValidDestinationString(example.toStdString()));
    const std::string genuine = EncodeDestination(ScriptHash(CScriptID(), CPubKey(ParseHexBytes(
        "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"))));
    ASSERT_EQ(genuine.size(), size_t(example.size()));
    int differing = 0;
    for (size_t i = 0; i < genuine.size(); ++i) differing += genuine[i] != example.toStdString()[i];
    EXPECT_EQ(differing, 1);

    struct Case {
        const char* what;
        std::string typed;
        bool red;
    };
    const Case cases[] = {
        {"this chain", PlainAddress(), false},
        {"this chain, confidential", ConfidentialAddress(), false},
        {"another chain", s_foreign_plain, true},
        {"another chain, confidential", s_foreign_confidential, true},
        {"the placeholder's example", example.toStdString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.typed, "");
        holder->setFocus(); // the focus proxy takes it
        ASSERT_TRUE(field->hasFocus());
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(c.typed));
        EXPECT_EQ(field->text(), QString::fromStdString(c.typed));
        EXPECT_FALSE(ShownRed(*field));
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_TRUE(next->hasFocus());
        EXPECT_EQ(ShownRed(*field), c.red);
        if (c.red && c.what == std::string("another chain")) {
            EXPECT_TRUE(SaveScreenshot(window, QStringLiteral("addressfield_node_chain_red")));
        }
    }
    field->clear();
    EXPECT_TRUE(SaveScreenshot(window, QStringLiteral("addressfield_node_chain_placeholder")));
}

TEST_F(GuiOnRegtestNode, RunLatersOnTheCommandThread)
{
    interfaces::Node& node = s_node->Node();
    QtRPCTimerInterface timers;
    EXPECT_STREQ(timers.GetName(), "Qt");
    node.rpcSetTimerInterfaceIfUnset(&timers);

    // The console's command thread: a QThread running its event loop, with
    // an object living there to run the commands.
    QThread executor_thread;
    executor_thread.start();
    QObject executor;
    executor.moveToThread(&executor_thread);
    auto on_executor = [&](std::function<void()> fn) {
        QMetaObject::invokeMethod(&executor, std::move(fn), Qt::BlockingQueuedConnection);
    };

    std::atomic<int> ran{0};
    std::atomic<bool> ran_on_executor{false};
    std::atomic<bool> ran_inside_the_call{false};
    std::atomic<bool> in_call{false};
    on_executor([&] {
        in_call = true;
        RPCRunLater("lock", [&] {
            ran_inside_the_call = in_call.load();
            ran_on_executor = QThread::currentThread() == &executor_thread;
            ++ran;
        }, 0);
        in_call = false;
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return ran.load() == 1; }));
    EXPECT_TRUE(ran_on_executor);
    EXPECT_FALSE(ran_inside_the_call);
    // Once: a later pass of the executor's loop runs nothing more.
    on_executor([] {});
    EXPECT_EQ(ran, 1);

    // A named timer replaced before it fires never runs.
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    on_executor([&] { RPCRunLater("relock", [&] { ++first; }, 3600); });
    on_executor([&] { RPCRunLater("relock", [&] { ++second; }, 0); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return second.load() == 1; }));
    EXPECT_EQ(first, 0);

    node.rpcUnsetTimerInterface(&timers);
    bool refused = false;
    on_executor([&] {
        try {
            RPCRunLater("late", [] {}, 0);
        } catch (const UniValue& error) {
            refused = error["code"].getInt<int>() == -32603 && error["message"].get_str() == "No timer handler registered for RPC";
        }
    });
    EXPECT_TRUE(refused);
    // The fired timers stay in the framework's table until the node's
    // shutdown clears it; none of them is armed any more.
    executor_thread.quit();
    ASSERT_TRUE(executor_thread.wait());
}
