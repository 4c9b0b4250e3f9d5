// The Valmora page over real wallets of the in-process regtest node, driven
// by clicks and typing and checked on its labels, boxes and status line:
// stored values edited by hand, new keys and the account id the node
// derives (recomputed here), a wallet that cannot hand out a key, the
// enclave derivation's checks, and signing of pasted transfers, from
// malformed objects to a real transfer whose signatures verify.
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/valmorapage.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/primitives/robustness.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <crypto/sha256.h>
#include <pubkey.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Built on first use and kept until the process ends, so it outlives every page and view that is
// given a reference or pointer to it.
const PlatformStyle& Style()
{
    static const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    return *style;
}

/** The page as the user sees it: its named widgets. */
struct PageView {
    // Holds a reference, so the page has to outlive the view. Nothing is cached: each call reads
    // the widget afresh.
    explicit PageView(ValmoraPage& p) : page(p) {}
    ValmoraPage& page;
    // Finds a widget by type and object name, so renaming one in the page breaks the tests here.
    // The check is EXPECT because ASSERT cannot be used in a function that returns a value; a miss
    // is reported with the name asked for.
    template <typename T>
    T* w(const char* name) const
    {
        T* found = page.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString key() const { return w<QLabel>("keyLabel")->text(); }
    QString aid() const { return w<QLabel>("accountIdLabel")->text(); }
    QString address() const { return w<QLabel>("enclaveAddressLabel")->text(); }
    QString status() const { return w<QLabel>("statusLabel")->text(); }
    // The colour of the status label is the sole sign of a failure, and the style sheet is
    // compared whole: any change to it in the page has to be repeated here.
    bool failure() const { return w<QLabel>("statusLabel")->styleSheet() == "color:#ff6b6b;"; }
    QString signatures() const { return w<QPlainTextEdit>("signaturesEdit")->toPlainText(); }
    // Sends mouse events instead of calling the slot, so a disabled button would not react, as for
    // the user.
    void click(const char* button) const { QTest::mouseClick(w<QPushButton>(button), Qt::LeftButton); }
    void type(const char* edit, const QString& text) const
    {
        // The old text is deleted by a key of its own, because typing an empty text presses no key
        // and would leave the old one standing.
        QLineEdit* line = w<QLineEdit>(edit);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    }
    /** Pastes text into the transfer box, replacing what it held. */
    void paste(const QString& text) const
    {
        QPlainTextEdit* box = w<QPlainTextEdit>("transferEdit");
        box->selectAll();
        QApplication::clipboard()->setText(text);
        box->paste();
        // Pasting an empty clipboard inserts nothing and may leave the old text in the box, so
        // that case is cleared by hand.
        if (text.isEmpty()) box->clear();
    }
};

QString Stored(const QString& wallet, const char* name)
{
    // Both parts are filled in by one arg() call, so a percent sign in a wallet's name is not
    // taken for a placeholder. An absent entry reads as an empty text, just like a stored empty
    // one.
    return QSettings().value(QStringLiteral("valmora/%1/%2").arg(wallet, name)).toString();
}

void Store(const QString& wallet, const char* name, const QString& value)
{
    // Plays the user who edits the settings by hand. The tests call it before the wallet is set on
    // a page, which is when the page reads them.
    QSettings().setValue(QStringLiteral("valmora/%1/%2").arg(wallet, name), value);
}

/** First 20 bytes of SHA-256 over "valmora-aid-v1" and the key's text. */
QString ExpectedAid(const QString& key)
{
    // The hash covers the key's hex digits as lower-case text, not its 32 bytes: 14 bytes of tag,
    // without the terminating null, and 64 digits make 78 bytes. The first 20 bytes of the digest
    // come out as 40 hex digits.
    const std::string text = key.toLower().toStdString();
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>("valmora-aid-v1"), 14).Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(digest);
    return QString::fromStdString(ToHexString(std::span<const unsigned char>(digest, 20)));
}

} // namespace

TEST(ValmoraPage, WithoutWalletTheSlotsShowTheirOwnTexts)
{
    // No wallet is set, so the key label stays empty instead of saying "none yet" as it does for a
    // wallet without a key.
    ValmoraPage page(&Style());
    PageView v(page);
    EXPECT_EQ(v.key(), "");
    v.click("copyKeyButton");
    v.click("copyAccountIdButton");
    v.click("copyAddressButton");
    v.click("copySignaturesButton");
    EXPECT_EQ(v.status(), "") << "a copy with nothing to copy does nothing";
    // The missing key is reported before the policy key field is looked at, which is empty here
    // too.
    v.click("deriveButton");
    EXPECT_EQ(v.status(), "Take a key from this wallet first: the enclave is built from it.");
    EXPECT_TRUE(v.failure());
    // The text is no JSON, yet the message is about the enclave: the page asks for a derivation
    // before it reads what was pasted.
    v.paste("not even json");
    v.click("signButton");
    EXPECT_EQ(v.status(), "Derive the enclave address first: signing needs the leaf and control block that go with it.");
    v.click("newKeyButton");
    EXPECT_EQ(v.status(), "Could not take a key from this wallet: No wallet loaded.");
    EXPECT_EQ(v.w<QPlainTextEdit>("transferEdit")->placeholderText().size(), 46);
}

// One long test, because the node starts once per process. Later parts build on earlier ones: key2
// is the page's key when the enclave is derived, and plain_address is what the transfer spends
// from.
TEST(ValmoraPageOnRegtestNode, KeysAccountsEnclavesAndSigning)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // Settings outlast the process, so keys left by an earlier run would spoil the "none yet"
    // checks.
    QSettings().remove("valmora");
    WalletRegtestNode node;
    std::string start_error;
    ASSERT_TRUE(node.Start(start_error)) << start_error;
    // Declared after the node and so destroyed before it.
    GuiWallets gui(node, ClientOptions::None);
    node.Rpc("createwallet", Args({""}));
    node.Rpc("createwallet", Args({"second"}));
    // This wallet has to be unable to hand out a key; the miner wallet pays for the enclave
    // outputs further down.
    node.Rpc("createwallet", Args({"keyless", true}));
    node.Rpc("createwallet", Args({"miner"}));
    // The wallet models arrive through the event loop, so events are processed until all four are
    // there; gui.Named() below relies on them.
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 4; }));
    // A compressed public key is 66 hex digits. Dropping the first two, which tell the parity,
    // leaves the 64 digits of the x-only key that the page expects.
    const auto fresh_key = [&](const std::string& wallet) {
        const UniValue address = node.WalletRpc(wallet, "getnewaddress", Args({"", "bech32"}));
        return QString::fromStdString(node.WalletRpc(wallet, "getaddressinfo", Args({address}))["pubkey"].get_str()).mid(2);
    };

    // Stored values edited by hand reach the command as they are.
    struct HandEdited {
        const char* what;
        QString key;
        QString aid_label;
        QString status_start;
    };
    // The first key has the right length but is not hex, the second is hex but far too long, and
    // the third is no error at all, just a wallet without a key.
    for (const HandEdited& c : {HandEdited{"non-hex", QString(64, 'z'), "could not be derived", "The account id could not be derived: "},
                                HandEdited{"10 kB", QString(10240, 'a'), "could not be derived", "The account id could not be derived: "},
                                HandEdited{"empty", QString(), "derived once there is a key", QStringLiteral("")}}) {
        SCOPED_TRACE(c.what);
        Store("second", "key", c.key);
        Store("second", "policykey", "  hand typed  ");
        ValmoraPage page(&Style());
        PageView v(page);
        // Setting the wallet loads the stored values and derives the account id at once, so the
        // outcome shows without a click.
        page.setWalletModel(gui.Named("second"));
        EXPECT_EQ(v.key(), c.key.isEmpty() ? QString("none yet") : c.key);
        EXPECT_EQ(v.aid(), c.aid_label);
        EXPECT_EQ(v.status().left(c.status_start.size()), c.status_start);
        if (!c.key.isEmpty()) {
            EXPECT_TRUE(v.status().contains("32 bytes")) << v.status().toStdString();
            EXPECT_TRUE(v.failure());
        }
        // Loading shows the stored text with its blanks; they are trimmed when the enclave is
        // derived.
        EXPECT_EQ(v.w<QLineEdit>("policyKeyEdit")->text(), "  hand typed  ");
        v.click("copyAccountIdButton");
        EXPECT_EQ(v.status().left(c.status_start.size()), c.status_start) << "no account id: nothing copied";
        EXPECT_EQ(Stored("second", "key"), c.key) << "a failure stores nothing";
    }
    // Leaves this wallet without a key again, as the part on two wallets needs it.
    QSettings().remove("valmora/second");

    ValmoraPage page(&Style());
    PageView v(page);
    page.setWalletModel(gui.Named(""));
    EXPECT_EQ(v.key(), "none yet");
    EXPECT_EQ(v.aid(), "derived once there is a key");
    // A marker, so that a copy of nothing would be noticed if it emptied the clipboard.
    QApplication::clipboard()->setText("untouched");
    v.click("copyKeyButton");
    v.click("copyAccountIdButton");
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
    EXPECT_EQ(v.status(), "");

    // Two new keys, no question asked; the second is the one stored.
    v.click("newKeyButton");
    const QString key1 = v.key();
    const QString aid1 = v.aid();
    EXPECT_EQ(v.status(), "A new enclave key is in place. Give it to the issuer to be registered; the account id below is what they will know you by.");
    EXPECT_FALSE(v.failure());
    v.click("newKeyButton");
    const QString key2 = v.key();
    // Fatal, because everything below uses this key as 64 hex digits.
    ASSERT_EQ(key2.size(), 64);
    EXPECT_NE(key1, key2);
    EXPECT_NE(aid1, v.aid());
    // Compared with the hash worked out in this test and, two lines on, with the node's own
    // answer, so page, test and node have to agree.
    EXPECT_EQ(aid1, ExpectedAid(key1));
    EXPECT_EQ(v.aid(), ExpectedAid(key2));
    EXPECT_EQ(v.aid(), QString::fromStdString(node.Rpc("getvalmoraaccount", Args({Args({key2.toStdString()})}))["aid"].get_str()));
    EXPECT_EQ(Stored("", "key"), key2) << "the default wallet stores under an empty middle part";
    v.click("copyKeyButton");
    EXPECT_EQ(QApplication::clipboard()->text(), key2);
    EXPECT_EQ(v.status(), "Enclave key copied.");
    v.click("copyAccountIdButton");
    EXPECT_EQ(QApplication::clipboard()->text(), ExpectedAid(key2));
    EXPECT_EQ(v.status(), "Account id copied.");

    // A keyless wallet: its own message, the old key kept; wallets apart.
    {
        // An old key is needed here, or the check that a refusal keeps it would have nothing to
        // look at.
        Store("keyless", "key", key1);
        ValmoraPage keyless(&Style());
        PageView k(keyless);
        keyless.setWalletModel(gui.Named("keyless"));
        EXPECT_EQ(k.key(), key1);
        EXPECT_EQ(k.aid(), ExpectedAid(key1));
        k.click("newKeyButton");
        EXPECT_TRUE(k.status().startsWith("Could not take a key from this wallet: ")) << k.status().toStdString();
        // Longer than the bare prefix, so the reason is given as well.
        EXPECT_GT(k.status().size(), QString("Could not take a key from this wallet: ").size());
        EXPECT_TRUE(k.failure());
        EXPECT_EQ(k.key(), key1);
        EXPECT_EQ(Stored("keyless", "key"), key1);
        EXPECT_EQ(Stored("", "key"), key2);
    }

    // Two wallets keep their keys apart.
    {
        ValmoraPage second(&Style());
        PageView w2(second);
        second.setWalletModel(gui.Named("second"));
        EXPECT_EQ(w2.key(), "none yet");
        w2.click("newKeyButton");
        EXPECT_EQ(Stored("second", "key"), w2.key());
        EXPECT_NE(w2.key(), key2);
        EXPECT_EQ(w2.aid(), ExpectedAid(w2.key()));
        EXPECT_EQ(Stored("", "key"), key2);
        // The first page is still open: its label must not follow a key taken on another wallet's
        // page.
        EXPECT_EQ(v.key(), key2);
    }

    // Deriving the enclave.
    const QString policy = fresh_key("miner");
    // Both keys come from another wallet than the page's, as they would from an issuer; here they
    // merely have to be valid.
    const QString issuer = fresh_key("miner");
    // 63 and 65 digits. The page itself refuses a wrong length, with its own text and before any
    // command is sent.
    for (const QString& wrong : {policy.left(63), policy + "a"}) {
        v.type("policyKeyEdit", wrong);
        v.click("deriveButton");
        EXPECT_EQ(v.status(), "The policy key is 32 bytes of hex, from the asset's issuance contract.");
        EXPECT_EQ(v.address(), "");
    }
    // The right length but not hex: this passes the page's check and is refused by the command,
    // whose message names the argument.
    v.type("policyKeyEdit", QString(64, 'g'));
    v.click("deriveButton");
    EXPECT_TRUE(v.status().startsWith("The enclave could not be derived: ")) << v.status().toStdString();
    EXPECT_TRUE(v.status().contains("policykey")) << v.status().toStdString();
    EXPECT_EQ(v.address(), "");
    EXPECT_EQ(Stored("", "policykey"), "");
    // Signing before any derivation, whatever is pasted.
    v.paste("{}");
    v.click("signButton");
    EXPECT_EQ(v.status(), "Derive the enclave address first: signing needs the leaf and control block that go with it.");

    // The blanks around the policy key must be trimmed before its length is checked, and an issuer
    // key of blanks must count as none.
    v.type("policyKeyEdit", "  " + policy + "  ");
    v.type("issuerKeyEdit", "   ");
    v.click("deriveButton");
    EXPECT_EQ(v.status(), "This is where units of that asset are held for you. It is spendable only with the issuer's co-signature, which is what makes the asset restricted.");
    const QString plain_address = v.address();
    EXPECT_FALSE(plain_address.isEmpty());
    EXPECT_EQ(Stored("", "policykey"), policy) << "stored trimmed";
    EXPECT_EQ(Stored("", "issuerkey"), "");
    // The same keys given straight to the command. The result is kept, since its script, leaf and
    // control block are needed for the transfer below.
    const UniValue plain = node.Rpc("getvalmoraaccount", Args({Args({key2.toStdString()}), policy.toStdString()}));
    EXPECT_EQ(plain_address.toStdString(), plain["address"].get_str());
    v.type("issuerKeyEdit", issuer);
    v.click("deriveButton");
    EXPECT_NE(v.address(), plain_address) << "a clawback leaf changes the tree";
    EXPECT_EQ(Stored("", "issuerkey"), issuer);
    // Besides the check, this puts the page back to the enclave without an issuer key, whose
    // address the transfer is paid to and whose leaf is the one in plain.
    v.type("issuerKeyEdit", "");
    v.click("deriveButton");
    EXPECT_EQ(v.address(), plain_address) << "the same keys give the same address";
    // A failure keeps the earlier result and the stored values.
    v.type("issuerKeyEdit", QString(64, 'x'));
    v.click("deriveButton");
    EXPECT_TRUE(v.status().startsWith("The enclave could not be derived: ")) << v.status().toStdString();
    EXPECT_EQ(v.address(), plain_address);
    EXPECT_EQ(Stored("", "issuerkey"), "");
    v.click("copyAddressButton");
    EXPECT_EQ(QApplication::clipboard()->text(), plain_address);
    EXPECT_EQ(v.status(), "Enclave address copied.");
    // Only the field is emptied; the page goes on with the result of its last successful
    // derivation.
    v.type("issuerKeyEdit", "");

    // Pasted objects that are not a transfer: a text of the page or the
    // command's refusal, the signatures box empty, the pasted text kept.
    const QString not_object = "That is not the JSON object the server answered with: ";
    // The tags are part of the expected text, because a label's text() returns its markup as
    // written.
    const QString no_fields = "The pasted object has no <tt>tx</tt> and <tt>to_sign</tt> to work from.";
    const QString refused = "Nothing was signed: ";
    QString megabyte(1 << 20, 'x');
    struct Pasted {
        const char* what;
        QString text;
        QString status_start;
    };
    // Three stages refuse these. Text that is no JSON object fails in parsing; "[1,2]" parses
    // well, so Qt's own "no error occurred" follows the prefix. A missing or empty field, or a tx
    // that is no string, is caught by the page. Wrong content inside to_sign gets as far as the
    // command.
    for (const Pasted& c : {Pasted{"empty", "", not_object}, Pasted{"not JSON", "{tx:", not_object}, Pasted{"array", "[1,2]", not_object + "no error occurred"},
                            Pasted{"1 MB", megabyte, not_object}, Pasted{"1 MB in a string", "{\"tx\":\"" + megabyte + "\",\"to_sign\":[{}]}", refused},
                            Pasted{"empty object", "{}", no_fields}, Pasted{"tx a number", "{\"tx\":5,\"to_sign\":[{}]}", no_fields},
                            Pasted{"to_sign empty", "{\"tx\":\"00\",\"to_sign\":[]}", no_fields}, Pasted{"to_sign of strings", "{\"tx\":\"00\",\"to_sign\":[\"a\",\"b\"]}", refused},
                            Pasted{"input 2.5", "{\"tx\":\"00\",\"to_sign\":[{\"input\":2.5}]}", refused},
                            Pasted{"input -1", "{\"tx\":\"00\",\"to_sign\":[{\"input\":-1}]}", refused},
                            Pasted{"input 1e20", "{\"tx\":\"00\",\"to_sign\":[{\"input\":100000000000000000000}]}", refused},
                            Pasted{"input text", "{\"tx\":\"00\",\"to_sign\":[{\"input\":\"one\"}]}", refused},
                            Pasted{"pubkey a number", "{\"tx\":\"00\",\"to_sign\":[{\"pubkey\":7}]}", refused}}) {
        SCOPED_TRACE(c.what);
        v.paste(c.text);
        v.click("signButton");
        EXPECT_TRUE(v.status().startsWith(c.status_start)) << v.status().left(300).toStdString();
        EXPECT_GT(v.status().size(), 20);
        EXPECT_TRUE(v.failure());
        EXPECT_EQ(v.signatures(), "");
        EXPECT_EQ(v.w<QPlainTextEdit>("transferEdit")->toPlainText().size(), c.text.size());
        // With the signatures box empty there is nothing to copy, so the refusal must stay on the
        // status line.
        v.click("copySignaturesButton");
        EXPECT_TRUE(v.status().startsWith(c.status_start));
    }

    // A real transfer: eleven enclave outputs, spent together.
    const std::string mine = node.WalletRpc("miner", "getnewaddress").get_str();
    // 101 blocks put 100 on top of the first one, the depth at which a coinbase can be spent in
    // Bitcoin-derived chains.
    node.Rpc("generatetoaddress", Args({101, mine}));
    std::vector<std::string> funding;
    // Eleven, so that there is an input 10, whose name sorts between "0" and "2" as text. At 1
    // each they hold 11 in all.
    for (int i = 0; i < 11; ++i) funding.push_back(node.WalletRpc("miner", "sendtoaddress", Args({plain_address.toStdString(), 1})).get_str());
    node.Rpc("generatetoaddress", Args({1, mine}));
    const std::string script = plain["script_pubkey"].get_str();
    UniValue inputs(UniValue::VARR);
    for (const std::string& txid : funding) {
        const UniValue tx = node.Rpc("decoderawtransaction", Args({node.WalletRpc("miner", "gettransaction", Args({txid}))["hex"]}));
        // The wallet adds change at a place of its own choosing, so the enclave output is found by
        // its script, not by its number.
        for (const UniValue& out : tx["vout"].getValues()) {
            if (out["scriptPubKey"]["hex"].get_str() != script) continue;
            UniValue in(UniValue::VOBJ);
            in.pushKV("txid", txid);
            in.pushKV("vout", out["n"]);
            inputs.push_back(in);
        }
    }
    // One enclave output from each funding transaction; with any other number the amounts below
    // would not add up.
    ASSERT_EQ(inputs.size(), 11u);
    UniValue outputs(UniValue::VARR);
    UniValue pay(UniValue::VOBJ);
    // 10.99 and the fee of 0.01 make up the 11 spent. The fee is an output of its own here.
    pay.pushKV(mine, 10.99);
    UniValue fee(UniValue::VOBJ);
    fee.pushKV("fee", 0.01);
    outputs.push_back(pay);
    outputs.push_back(fee);
    const std::string unsigned_tx = node.Rpc("createrawtransaction", Args({inputs, outputs})).get_str();
    // The sighash of an input as the command computes it, read from its
    // refusal of a wrong one.
    const auto sighash_of = [&](int vin) {
        UniValue request(UniValue::VOBJ);
        request.pushKV("vin", vin);
        request.pushKV("sighash", std::string(64, '0'));
        request.pushKV("xonlykey", key2.toStdString());
        // Leaf and control block have to be those of the outputs being spent, hence the ones from
        // plain.
        request.pushKV("leaf", plain["transfer_leaf"]);
        request.pushKV("control", plain["transfer_control"]);
        std::string message;
        try {
            node.WalletRpc("", "signvalmoratransfer", Args({unsigned_tx, Args({request})}));
        } catch (const UniValue& e) {
            // Errors of the command arrive as a thrown UniValue. If none is thrown the message
            // stays empty and the match below fails.
            message = e["message"].get_str();
        }
        // Tied to the wording of the command's message: if that changes, no sighash is found and
        // the rest cannot be checked.
        const QRegularExpressionMatch m = QRegularExpression("this transaction's is ([0-9a-f]{64})").match(QString::fromStdString(message));
        EXPECT_TRUE(m.hasMatch()) << message;
        return m.captured(1);
    };
    const QString s0 = sighash_of(0), s2 = sighash_of(2), s10 = sighash_of(10);
    // A wrong sighash: the command's mismatch text.
    v.paste(QString("{\"id\":\"t1\",\"tx\":\"%1\",\"to_sign\":[{\"input\":2,\"sighash\":\"%2\"}]}").arg(QString::fromStdString(unsigned_tx), s0));
    // A genuine sighash, but that of input 0 given for input 2, so it is well formed and simply
    // does not match.
    v.click("signButton");
    EXPECT_TRUE(v.status().startsWith("Nothing was signed: input 2: the policy server asked for sighash " + s0)) << v.status().toStdString();
    EXPECT_EQ(v.signatures(), "");
    // Inputs 10, 0 and 2; the first without "input" or "pubkey" is input 0
    // under the page's key.
    v.paste(QString("{\"id\":\"t1\",\"tx\":\"%1\",\"to_sign\":[{\"input\":10,\"sighash\":\"%2\",\"pubkey\":\"%3\"},{\"sighash\":\"%4\"},{\"input\":2,\"sighash\":\"%5\",\"pubkey\":\"\"}]}")
                .arg(QString::fromStdString(unsigned_tx), s10, key2, s0, s2));
    v.click("signButton");
    EXPECT_EQ(v.status(), "Signed. Every sighash matched the transaction it came with. Send this to the server's completion endpoint to finish the transfer.");
    const QString shown = v.signatures();
    // The box holds compact JSON, with no blanks at all.
    EXPECT_FALSE(shown.contains(' '));
    // The inputs were asked for as 10, 0, 2 and come back ordered as text: "0", "10", "2". 128 hex
    // digits are the 64 bytes of a Schnorr signature.
    EXPECT_TRUE(QRegularExpression("^\\{\"sigs\":\\{\"0\":\"[0-9a-f]{128}\",\"10\":\"[0-9a-f]{128}\",\"2\":\"[0-9a-f]{128}\"\\}\\}$").match(shown).hasMatch())
        << shown.toStdString();
    const QJsonObject sigs = QJsonDocument::fromJson(shown.toUtf8()).object().value("sigs").toObject();
    // The signatures have to verify under the page's key itself, the one that is registered with
    // the issuer.
    const CSchnorrPubKey xonly(ParseHexBytes(key2.toStdString()));
    for (const auto& [vin, sighash] : std::map<QString, QString>{{"0", s0}, {"2", s2}, {"10", s10}}) {
        SCOPED_TRACE(vin.toStdString());
        const std::vector<unsigned char> sig = ParseHexBytes(sigs.value(vin).toString().toStdString());
        ASSERT_EQ(sig.size(), 64u);
        EXPECT_TRUE(xonly.VerifySchnorr(ParseHexBytes(sighash.toStdString()), sig));
        // Checked against another input's sighash as well, s2 for input 0 and s0 for the others,
        // to show that a signature holds for its own input alone.
        EXPECT_FALSE(xonly.VerifySchnorr(ParseHexBytes((vin == "0" ? s2 : s0).toStdString()), sig));
    }
    v.click("copySignaturesButton");
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
    EXPECT_EQ(v.status(), "Signatures copied.");
    // Signed again: the same text, back at its start with nothing selected;
    // then a failure empties the box and a sign fills it again.
    {
        auto* box = v.w<QPlainTextEdit>("signaturesEdit");
        // Selected beforehand, because otherwise the check for no selection would pass whatever
        // the page does.
        box->selectAll();
        ASSERT_TRUE(box->textCursor().hasSelection());
        v.click("signButton");
        EXPECT_TRUE(v.status().startsWith("Signed.")) << v.status().toStdString();
        EXPECT_EQ(v.signatures(), shown);
        EXPECT_FALSE(box->textCursor().hasSelection());
        EXPECT_EQ(box->textCursor().position(), 0);
        // Taken from the box before "{}" replaces it, to be pasted again below.
        const QString transfer = v.w<QPlainTextEdit>("transferEdit")->toPlainText();
        v.paste("{}");
        v.click("signButton");
        EXPECT_EQ(v.signatures(), "");
        v.paste(transfer);
        v.click("signButton");
        EXPECT_EQ(v.signatures(), shown);
    }
    page.resize(1600, 1500);
    EXPECT_TRUE(SaveScreenshot(page, "valmora_page"));

    // The pasted object truncated, bit-flipped and random: the page's texts
    // or the command's refusal, never a crash, and signatures only together
    // with the success text.
    const QString sample = QString("{\"tx\":\"%1\",\"to_sign\":[{\"input\":2,\"sighash\":\"%2\",\"pubkey\":\"%3\"}]}")
                               .arg(QString::fromStdString(unsigned_tx), s2, key2);
    const QByteArray sample_bytes = sample.toUtf8();
    int signed_count = 0;
    // The callback runs once for each variant of the sample. Bytes that are no longer valid UTF-8
    // become replacement characters, so the page gets them as odd text.
    robustness::ExerciseWith(std::vector<unsigned char>(sample_bytes.begin(), sample_bytes.end()), [&](const std::vector<unsigned char>& bytes) {
        v.paste(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
        v.click("signButton");
        const bool ok = !v.failure();
        if (ok) ++signed_count;
        // Both ways round: a success must show signatures, and a failure must have emptied the
        // box, even right after a variant that signed.
        EXPECT_EQ(ok, !v.signatures().isEmpty()) << v.status().left(300).toStdString();
        EXPECT_FALSE(v.status().isEmpty());
    }, /*mutations=*/200);
    // Without this the loop could pass with every variant refused, and the success side would
    // never have been tried.
    EXPECT_GE(signed_count, 1) << "the sample itself signs";

    // A new key leaves the derived enclave in place until derived again.
    v.click("newKeyButton");
    EXPECT_EQ(v.address(), plain_address);
    EXPECT_NE(v.key(), key2);

    // The wallet view hosts the page, bound to its wallet.
    {
        WalletView view(gui.Named(""), &Style(), nullptr);
        // The cast gives null if the view holds something else at this index, which the next check
        // reports.
        auto* hosted = qobject_cast<ValmoraPage*>(view.widget(WalletView::ValmoraPage));
        ASSERT_NE(hosted, nullptr);
        // The hosted page is a new one, so its key and policy key can only have come from the
        // settings written by the page above.
        EXPECT_EQ(PageView(*hosted).key(), Stored("", "key"));
        EXPECT_EQ(PageView(*hosted).w<QLineEdit>("policyKeyEdit")->text(), policy);
    }
    // Lets go of the wallet models while the node is still running, ahead of the destructors.
    gui.models.clear();
}
