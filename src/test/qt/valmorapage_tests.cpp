// The Valmora page: the transfer object's reader and the signatures object
// over tables and random JSON without a node; then, on the in-process
// regtest node with two real wallets, enclave keys taken from each wallet
// and stored apart, the account id against the digest computed here, a
// stored key edited by hand, enclave derivation with and without an issuer
// key and its refusals, the copy buttons and the signing refusals, all by
// clicks and typing, checked on what the page shows.
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/valmorapage.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/address_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>

#include <crypto/sha256.h>
#include <random.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

template <typename T>
T* Child(QWidget& page, const char* name)
{
    T* child = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QString LabelText(QWidget& page, const char* name) { return Child<QLabel>(page, name)->text(); }
void Click(QWidget& page, const char* name) { QTest::mouseClick(Child<QPushButton>(page, name), Qt::LeftButton); }

/** The account id of one key: SHA-256 over "valmora-aid-v1" and the key's
 *  text, first 20 bytes in hex. */
std::string AccountIdOf(const std::string& key)
{
    const std::string tag = "valmora-aid-v1";
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(tag.data()), tag.size())
        .Write(reinterpret_cast<const unsigned char*>(key.data()), key.size())
        .Finalize(digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 20; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

} // namespace

TEST(ValmoraPageRules, TransferObjectAndSignatures)
{
    const QString key(64, QLatin1Char('e'));
    struct Case {
        const char* pasted;
        bool object;
        bool usable;
    };
    const Case cases[] = {
        {"", false, false},
        {"[1,2]", false, false},
        {"not json", false, false},
        {R"({"tx":5,"to_sign":[{}]})", true, false},
        {R"({"tx":"00","to_sign":[]})", true, false},
        {R"({"tx":"00","to_sign":"x"})", true, false},
        {R"({"tx":"00","to_sign":["a","b"]})", true, true},
    };
    for (const Case& c : cases) {
        std::string tx;
        UniValue inputs;
        QString error;
        bool object = false;
        EXPECT_EQ(ValmoraPage::TransferInputs(QByteArray(c.pasted), key, "leaf", "ctrl", tx, inputs, error, object), c.usable) << c.pasted;
        EXPECT_EQ(object, c.object) << c.pasted;
        if (std::string(c.pasted) == "[1,2]") {
            EXPECT_EQ(error, "no error occurred");
        }
    }
    // Defaults and the readings of "input".
    std::string tx;
    UniValue inputs;
    QString error;
    bool object = false;
    ASSERT_TRUE(ValmoraPage::TransferInputs(
        R"({"tx":"ab","to_sign":[{"input":3,"sighash":"s","pubkey":"k"},{"input":2.5},{"input":-1},{"input":1e20},{"input":"7","pubkey":5},"x"]})",
        key, "leaf", "ctrl", tx, inputs, error, object));
    EXPECT_EQ(tx, "ab");
    ASSERT_EQ(inputs.size(), 6u);
    EXPECT_EQ(inputs[0].write(), R"({"vin":3,"sighash":"s","xonlykey":"k","leaf":"leaf","control":"ctrl"})");
    EXPECT_EQ(inputs[1]["vin"].getInt<int64_t>(), 0);
    EXPECT_EQ(inputs[2]["vin"].getInt<int64_t>(), -1);
    EXPECT_EQ(inputs[3]["vin"].getInt<int64_t>(), 0);
    EXPECT_EQ(inputs[4]["vin"].getInt<int64_t>(), 0);
    EXPECT_EQ(inputs[4]["xonlykey"].get_str(), key.toStdString());
    EXPECT_EQ(inputs[5]["sighash"].get_str(), "");

    // Members by name as text; a later vin replaces an earlier one.
    UniValue sigs;
    ASSERT_TRUE(sigs.read(R"([{"vin":2,"signature":"b"},{"vin":0,"signature":"a"},{"vin":10,"signature":"c"},{"vin":2,"signature":"d"}])"));
    EXPECT_EQ(ValmoraPage::SignaturesObject(sigs), R"({"sigs":{"0":"a","10":"c","2":"d"}})");
    EXPECT_EQ(ValmoraPage::SignaturesObject(UniValue()), R"({"sigs":{}})");

    EXPECT_EQ(ValmoraPage::settingsKey("w1", "key"), "valmora/w1/key");
    EXPECT_EQ(ValmoraPage::settingsKey("", "policykey"), "valmora//policykey");

    // Random JSON-ish texts never crash the reader.
    FastRandomContext rng(true);
    const char alphabet[] = "{}[]\":,0123456789.-e tx_osigninputpubkeysighash";
    for (int i = 0; i < 3000; ++i) {
        QByteArray text;
        const int len = static_cast<int>(rng.randrange(60));
        for (int j = 0; j < len; ++j) text += alphabet[rng.randrange(sizeof(alphabet) - 1)];
        if (i % 3 == 0) text = "{\"tx\":\"00\",\"to_sign\":[" + text + "]}";
        std::string t;
        UniValue in;
        QString e;
        bool o = false;
        if (ValmoraPage::TransferInputs(text, key, "l", "c", t, in, e, o)) {
            EXPECT_TRUE(in.isArray() && !in.empty());
        }
    }
}

static void ValmoraScenario();
TEST(ValmoraPageOnRegtestNode, KeysAccountIdsEnclavesAndSigningRefusals)
{
    try {
        ValmoraScenario();
    } catch (const UniValue& e) {
        FAIL() << e.write();
    }
}

static void ValmoraScenario()
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    QSettings().remove(QStringLiteral("valmora"));
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    ClientModel client(node.Node(), nullptr);
    WalletController controller(client, style.get(), nullptr);
    std::map<std::string, WalletModel*> models;
    QObject::connect(&controller, &WalletController::walletAdded, [&](WalletModel* m) { models[m->walletName().toStdString()] = m; });
    node.Rpc("createwallet", Args({"w1"}));
    node.Rpc("createwallet", Args({"w2"}));
    node.Rpc("createwallet", Args({"keyless", true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return models.size() == 3; }));
    const std::string policy_pubkey = node.WalletRpc("w2", "getaddressinfo", Args({node.WalletRpc("w2", "getnewaddress").get_str()}))["pubkey"].get_str();
    const QString policy = QString::fromStdString(policy_pubkey.substr(2));
    const std::string issuer_pubkey = node.WalletRpc("w2", "getaddressinfo", Args({node.WalletRpc("w2", "getnewaddress").get_str()}))["pubkey"].get_str();
    const QString issuer = QString::fromStdString(issuer_pubkey.substr(2));

    // The wallet view puts the page at its position.
    {
        WalletView view(models["w1"], style.get(), nullptr);
        ASSERT_NE(view.valmoraPage(), nullptr);
        EXPECT_EQ(view.widget(WalletView::ValmoraPage), view.valmoraPage());
    }

    ValmoraPage page(style.get(), nullptr);
    page.setWalletModel(models["w1"]);
    page.resize(900, 1100);
    page.show();
    EXPECT_EQ(LabelText(page, "keyLabel"), "none yet");
    EXPECT_EQ(LabelText(page, "accountIdLabel"), "derived once there is a key");
    QApplication::clipboard()->setText("before");
    Click(page, "copyKeyButton");
    Click(page, "copyAccountIdButton");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_TRUE(LabelText(page, "statusLabel").isEmpty());
    // Nothing to derive from or sign with yet.
    Click(page, "deriveButton");
    EXPECT_EQ(LabelText(page, "statusLabel"), "Take a key from this wallet first: the enclave is built from it.");
    Click(page, "signButton");
    EXPECT_EQ(LabelText(page, "statusLabel"), "Derive the enclave address first: signing needs the leaf and control block that go with it.");

    // Two new keys: different keys and ids, the second stored.
    Click(page, "newKeyButton");
    const QString first = LabelText(page, "keyLabel");
    const QString first_aid = LabelText(page, "accountIdLabel");
    Click(page, "newKeyButton");
    const QString second = LabelText(page, "keyLabel");
    ASSERT_EQ(second.size(), 64);
    EXPECT_NE(first, second);
    EXPECT_NE(first_aid, LabelText(page, "accountIdLabel"));
    EXPECT_EQ(LabelText(page, "accountIdLabel").toStdString(), AccountIdOf(second.toStdString()));
    EXPECT_EQ(LabelText(page, "statusLabel"), "A new enclave key is in place. Give it to the issuer to be registered; the account id below is what they will know you by.");
    EXPECT_EQ(QSettings().value("valmora/w1/key").toString(), second);
    Click(page, "copyAccountIdButton");
    EXPECT_EQ(QApplication::clipboard()->text(), LabelText(page, "accountIdLabel"));
    EXPECT_EQ(LabelText(page, "statusLabel"), "Account id copied.");

    // Policy keys of the wrong length: the page's own text.
    auto* policy_edit = Child<QLineEdit>(page, "policyKeyEdit");
    auto* issuer_edit = Child<QLineEdit>(page, "issuerKeyEdit");
    for (const QString& bad : {policy.left(63), policy + "a"}) {
        addresstest::TypeInto(policy_edit, bad);
        Click(page, "deriveButton");
        EXPECT_EQ(LabelText(page, "statusLabel"), "The policy key is 32 bytes of hex, from the asset's issuance contract.");
    }
    // Spaces around: trimmed, derived, stored trimmed.
    addresstest::TypeInto(policy_edit, "  " + policy + " ");
    Click(page, "deriveButton");
    EXPECT_EQ(LabelText(page, "statusLabel"), "This is where units of that asset are held for you. It is spendable only with the issuer's co-signature, which is what makes the asset restricted.");
    const QString address = LabelText(page, "enclaveAddressLabel");
    EXPECT_FALSE(address.isEmpty());
    EXPECT_EQ(QSettings().value("valmora/w1/policykey").toString(), policy);
    const UniValue plain = node.Rpc("getvalmoraaccount", Args({Args({second.toStdString()}), policy.toStdString()}));
    EXPECT_EQ(address.toStdString(), plain["address"].get_str());
    // An issuer key changes the address.
    addresstest::TypeInto(issuer_edit, issuer);
    Click(page, "deriveButton");
    EXPECT_NE(LabelText(page, "enclaveAddressLabel"), address);
    const QString claw_address = LabelText(page, "enclaveAddressLabel");
    // 64 characters that are no hex: the command's words; the result stays.
    addresstest::TypeInto(policy_edit, QString(64, QLatin1Char('z')));
    Click(page, "deriveButton");
    EXPECT_TRUE(LabelText(page, "statusLabel").startsWith("The enclave could not be derived: policykey")) << LabelText(page, "statusLabel").toStdString();
    EXPECT_EQ(LabelText(page, "enclaveAddressLabel"), claw_address);
    Click(page, "copyAddressButton");
    EXPECT_EQ(QApplication::clipboard()->text(), claw_address);

    // Signing: what the page refuses itself, then the command's refusal.
    auto* transfer = Child<QPlainTextEdit>(page, "transferEdit");
    const std::pair<QString, QString> refusals[] = {
        {"", "That is not the JSON object the server answered with: "},
        {"[1]", "That is not the JSON object the server answered with: no error occurred"},
        {R"({"tx":5,"to_sign":[{}]})", "The pasted object has no tx and to_sign to work from."},
        {R"({"tx":"00","to_sign":[{"input":0,"sighash":"<b>x</b>"}]})", "Nothing was signed: "},
    };
    for (const auto& [pasted, shown] : refusals) {
        transfer->setFocus();
        transfer->selectAll();
        QTest::keyClick(transfer, Qt::Key_Delete);
        QTest::keyClicks(transfer, pasted);
        Click(page, "signButton");
        QString text = LabelText(page, "statusLabel");
        if (Qt::mightBeRichText(text)) {
            QTextDocument doc;
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        EXPECT_TRUE(text.startsWith(shown)) << text.toStdString();
        EXPECT_TRUE(Child<QPlainTextEdit>(page, "signaturesEdit")->toPlainText().isEmpty());
    }
    ASSERT_TRUE(SaveScreenshot(page, "valmora_page"));

    // The second wallet keeps its own values; a hand-edited key is shown and
    // the node's refusal explains.
    QSettings().setValue("valmora/w2/key", "not-a-key");
    ValmoraPage other(style.get(), nullptr);
    other.setWalletModel(models["w2"]);
    EXPECT_EQ(LabelText(other, "keyLabel"), "not-a-key");
    EXPECT_EQ(LabelText(other, "accountIdLabel"), "could not be derived");
    EXPECT_TRUE(LabelText(other, "statusLabel").startsWith("The account id could not be derived: pubkeys[0]")) << LabelText(other, "statusLabel").toStdString();
    EXPECT_TRUE(Child<QLineEdit>(other, "policyKeyEdit")->text().isEmpty());
    EXPECT_EQ(QSettings().value("valmora/w1/key").toString(), second);

    // A wallet without keys: the command's message, the old key kept.
    QSettings().setValue("valmora/keyless/key", second);
    ValmoraPage keyless(style.get(), nullptr);
    keyless.setWalletModel(models["keyless"]);
    Click(keyless, "newKeyButton");
    EXPECT_TRUE(LabelText(keyless, "statusLabel").startsWith("Could not take a key from this wallet: ")) << LabelText(keyless, "statusLabel").toStdString();
    EXPECT_EQ(LabelText(keyless, "keyLabel"), second);
    EXPECT_EQ(QSettings().value("valmora/keyless/key").toString(), second);
}
