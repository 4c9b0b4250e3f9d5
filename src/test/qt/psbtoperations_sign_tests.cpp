// The PSBT operations dialog signing and broadcasting real transactions of
// wallets on a confidential custom chain of the in-process node, pressed
// as a user would: a walletcreatefundedpsbt result of an encrypted wallet
// (the passphrase is asked for on Sign only, and the wallet is locked again
// afterwards), a 2-of-2 coin whose spend is signed by one wallet's dialog,
// then the other's, and a blinded one. Each broadcast names a transaction
// that getrawmempool lists. Checked on the status line, its colour, the
// summary and the buttons.
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/psbtoperationsdialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <core_io.h>
#include <psbt.h>
#include <rpc/util.h>
#include <streams.h>
#include <support/allocators/secure.h>
#include <util/strencodings.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <map>

namespace {

// Values convert to UniValue at the call, so strings, numbers and nested arrays can be mixed in
// one braced list of RPC arguments.
UniValue Object(std::initializer_list<std::pair<std::string, UniValue>> members)
{
    UniValue o(UniValue::VOBJ);
    for (const auto& [k, v] : members) o.pushKV(k, v);
    return o;
}

/** A wallet command; its error as a standard exception the test reports. */
UniValue Call(WalletRegtestNode& node, const std::string& wallet, const std::string& command, const UniValue& params = UniValue(UniValue::VARR))
{
    // RPC errors are thrown as UniValue objects, which do not derive from std::exception, so gtest
    // could not print their text. The rethrown message starts with the command name, because many
    // calls here share one test body.
    try {
        return node.WalletRpc(wallet, command, params);
    } catch (const UniValue& error) {
        throw std::runtime_error(command + ": " + error.write());
    }
}

bool InMempool(WalletRegtestNode& node, const std::string& txid)
{
    // Without arguments getrawmempool returns a plain array of transaction ids, which is scanned
    // from front to back.
    const UniValue pool = node.Rpc("getrawmempool");
    for (const UniValue& id : pool.getValues()) {
        if (id.get_str() == txid) return true;
    }
    return false;
}

PartiallySignedTx Decode(const std::string& base64)
{
    QString error;
    std::optional<PartiallySignedTx> psbt = LoadPsbtText(QString::fromStdString(base64), error);
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. On a
    // parse failure the caller goes on with an empty transaction and the parse error is already
    // reported.
    EXPECT_TRUE(psbt.has_value()) << error.toStdString();
    return psbt ? *psbt : PartiallySignedTx();
}

std::string Base64Of(const PartiallySignedTx& psbt)
{
    // The inverse of Decode. Passing a transaction through both shows that its partial signatures
    // survive serialization, which copying the object would not.
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << psbt;
    return EncodeBase64(stream.str());
}

/** The key of a wallet address with its origin ("[fingerprint/path]key"),
 *  read from the address's descriptor. */
std::string KeyWithOrigin(WalletRegtestNode& node, const std::string& wallet, const std::string& address)
{
    // Takes the text between the first opening and the first closing parenthesis:
    // "wpkh([0a/0]02ff)#c" has them at 4 and 15, so substr(5, 10) gives "[0a/0]02ff". This holds
    // only for descriptors with one pair of parentheses; a nested "sh(wpkh(...))" would leave
    // "wpkh(" in front of the key. Callers therefore pass bech32 addresses.
    const std::string desc = Call(node, wallet, "getaddressinfo", Args({address}))["desc"].get_str();
    const size_t open = desc.find('('), close = desc.find(')');
    return desc.substr(open + 1, close - open - 1);
}

// Shows the dialog for one transaction and keeps pointers to the widgets the test reads and
// clicks. The widgets belong to the dialog, so the pointers are good only while this struct lives.
// They are looked up by object name; a renamed widget gives a null pointer.
struct Dialog {
    PSBTOperationsDialog dialog;
    QLabel* status;
    QPushButton* sign;
    QPushButton* broadcast;
    Dialog(WalletModel* model, ClientModel& client, const PartiallySignedTx& psbt) : dialog(nullptr, model, &client)
    {
        dialog.loadTransaction(psbt);
        dialog.resize(585, 327);
        dialog.show();
        // Waits until the window is really on screen, so that the clicks and screenshots that
        // follow act on a shown dialog.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        status = dialog.findChild<QLabel*>("statusBar");
        sign = dialog.findChild<QPushButton*>("signTransactionButton");
        broadcast = dialog.findChild<QPushButton*>("broadcastTransactionButton");
    }
    QString summary() { return dialog.findChild<QTextEdit*>("transactionDescription")->toPlainText(); }
    /** Broadcast pressed: the id the status line names. */
    std::string pressBroadcast()
    {
        // The click is delivered before mouseClick returns, so the status line can be read
        // straight away. If the prefix does not match, the returned text is not an id, and the
        // caller's mempool check fails as well.
        QTest::mouseClick(broadcast, Qt::LeftButton);
        const QString prefix = "Transaction broadcast successfully! Transaction ID: ";
        EXPECT_TRUE(status->text().startsWith(prefix)) << status->text().toStdString();
        EXPECT_EQ(status->styleSheet(), "QLabel { background-color : lightgreen }");
        return status->text().mid(prefix.size()).toStdString();
    }
};

// Compared as a whole string, so spacing and colour name must match the dialog's style sheet
// exactly.
const char* const GREEN = "QLabel { background-color : lightgreen }";

} // namespace

// The stages share one chain and build on each other. Wallet w mines and pays; wallet a receives
// 1.25 and later the multisig coin, which fund its blinded payment at the end. A block is mined
// after each successful broadcast, so its outputs are confirmed for the next stage.
TEST(PsbtOperationsOnCustomChain, SignsAndBroadcastsFundedMultisigAndBlinded)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node({"-chain=guipsbtsign", "-validateanchor=0", "-con_blocksubsidy=5000000000", "-anyonecanspendaremine=0", "-con_any_asset_fees=0",
                            // The wallet may build a fee the broadcast's own ceiling refuses.
                            "-maxtxfee=1"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    for (const char* name : {"w", "a", "b"}) node.Rpc("createwallet", Args({name}));
    // The wallet models appear while events are processed, and gui.Named is used on them right
    // after.
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 3; }));
    const std::string mine = Call(node, "w", "getnewaddress").get_str();
    // A block reward can be spent only after 100 further blocks, so 101 blocks make the first
    // reward spendable.
    node.Rpc("generatetoaddress", Args({101, mine}));

    // An encrypted, locked wallet: loading asks nothing, Sign asks once and
    // the wallet is locked again after.
    WalletModel* w = gui.Named("w");
    const SecureString passphrase("psbt dialog pass");
    ASSERT_TRUE(w->setEncrypted(passphrase));
    ASSERT_EQ(w->encryptionState(), WalletModel::Locked);
    int asked = 0;
    // The slot runs inside the signal, so the wallet is already unlocked when the emitting code
    // continues. The connection stays for the costly transaction further down, which w also signs;
    // the count is checked only in the first stage.
    QObject::connect(w, &WalletModel::requireUnlock, [&] {
        ++asked;
        w->setLocked(false, passphrase);
    });
    const UniValue info = Call(node, "a", "getaddressinfo", Args({Call(node, "a", "getnewaddress").get_str()}));
    // The address without its blinding key, where the chain has such a form. The payment then
    // stays in the clear, and the dialog's summary can be compared with this exact text.
    const std::string plain = info.exists("unconfidential") ? info["unconfidential"].get_str() : info["address"].get_str();
    // The empty input list lets the wallet choose the coins. It is locked at this point: funding
    // needs no private keys.
    const UniValue funded = Call(node, "w", "walletcreatefundedpsbt", Args({UniValue(UniValue::VARR), Args({Object({{plain, 1.25}})})}));
    {
        Dialog d(w, gui.client, Decode(funded["psbt"].get_str()));
        EXPECT_EQ(asked, 0) << "loading reads the transaction without the keys";
        EXPECT_EQ(d.status->text().toStdString(), "Transaction still needs signature(s).");
        EXPECT_EQ(d.status->styleSheet(), GREEN);
        EXPECT_TRUE(d.summary().contains("* Sends 1.25000000 KRV to " + QString::fromStdString(plain))) << d.summary().toStdString();
        EXPECT_TRUE(d.sign->isEnabled());
        EXPECT_FALSE(d.broadcast->isEnabled());
        EXPECT_TRUE(SaveScreenshot(d.dialog, "psbt_funded_green"));
        QTest::mouseClick(d.sign, Qt::LeftButton);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(w->encryptionState(), WalletModel::Locked) << "locked again after signing";
        EXPECT_EQ(d.status->text().toStdString(), "Signed transaction successfully. Transaction is ready to broadcast.");
        EXPECT_TRUE(d.broadcast->isEnabled());
        EXPECT_FALSE(d.summary().contains("unsigned inputs")) << d.summary().toStdString();
        const std::string txid = d.pressBroadcast();
        EXPECT_TRUE(InMempool(node, txid)) << txid;
        EXPECT_TRUE(SaveScreenshot(d.dialog, "psbt_broadcast"));
    }
    node.Rpc("generatetoaddress", Args({1, mine}));

    // A 2-of-2 of wallets a and b: each dialog signs its own half.
    const std::string key_a = KeyWithOrigin(node, "a", Call(node, "a", "getnewaddress", Args({"", "bech32"})).get_str());
    const std::string key_b = KeyWithOrigin(node, "b", Call(node, "b", "getnewaddress", Args({"", "bech32"})).get_str());
    const std::string descriptor = "wsh(multi(2," + key_a + "," + key_b + "))";
    // deriveaddresses demands a checksum, so it is computed first. The same checked descriptor is
    // used again for utxoupdatepsbt.
    const std::string checked = descriptor + "#" + node.Rpc("getdescriptorinfo", Args({descriptor}))["checksum"].get_str();
    const std::string multisig = node.Rpc("deriveaddresses", Args({checked}))[0].get_str();
    // sendtoaddress signs within the RPC and does not go through the model's unlock request, so
    // the wallet is unlocked by command and locked again afterwards.
    Call(node, "w", "walletpassphrase", Args({"psbt dialog pass", 600}));
    const std::string funding = Call(node, "w", "sendtoaddress", Args({multisig, 3})).get_str();
    Call(node, "w", "walletlock");
    const UniValue funding_tx = node.Rpc("getrawtransaction", Args({funding, true}));
    node.Rpc("generatetoaddress", Args({1, mine}));
    // The change output may come before or after the payment, so the coin is found by its address.
    // Outputs without an address are passed over, and -1 remains if none matches.
    int vout = -1;
    CAmount locked = 0;
    for (const UniValue& out : funding_tx["vout"].getValues()) {
        if (out["scriptPubKey"].exists("address") && out["scriptPubKey"]["address"].get_str() == multisig) {
            vout = out["n"].getInt<int>();
            locked = AmountFromJson(out["value"]);
        }
    }
    ASSERT_GE(vout, 0) << funding_tx.write();
    // In the smallest unit, 0.0005 of a coin. From the 3 coins, 299950000 units go to wallet a and
    // 50000 to an explicit fee output; on this chain the fee must be listed for the amounts to
    // balance.
    const CAmount fee = 50000;
    UniValue inputs(UniValue::VARR);
    inputs.push_back(Object({{"txid", funding}, {"vout", vout}}));
    const std::string created = node.Rpc("createpsbt", Args({inputs, Args({Object({{plain, AmountToJson(locked - fee)}}),
                                                                             Object({{"fee", AmountToJson(fee)}})})}))
                                    .get_str();
    // createpsbt knows only the outpoint. This adds the spent output and, from the descriptor, the
    // witness script and key origins by which each wallet recognises its own key.
    const std::string updated = node.Rpc("utxoupdatepsbt", Args({created, Args({checked})})).get_str();
    PartiallySignedTx half;
    {
        Dialog d(gui.Named("a"), gui.client, Decode(updated));
        EXPECT_EQ(d.status->text().toStdString(), "Transaction still needs signature(s).");
        EXPECT_TRUE(d.summary().contains("Transaction has 1 unsigned inputs.")) << d.summary().toStdString();
        ASSERT_TRUE(d.sign->isEnabled());
        QTest::mouseClick(d.sign, Qt::LeftButton);
        EXPECT_EQ(d.status->text().toStdString(), "Signed 1 inputs, but more signatures are still required.");
        EXPECT_EQ(d.dialog.transaction().inputs[0].partial_sigs.size(), 1u) << "one of the two signatures";
        EXPECT_FALSE(d.broadcast->isEnabled());
        EXPECT_TRUE(SaveScreenshot(d.dialog, "psbt_multisig_half"));
        // Kept outside the block, as the dialog is destroyed at its end.
        half = d.dialog.transaction();
    }
    {
        // The half-signed transaction as the other signer gets it: copied.
        Dialog d(gui.Named("b"), gui.client, Decode(Base64Of(half)));
        ASSERT_TRUE(d.sign->isEnabled());
        QTest::mouseClick(d.sign, Qt::LeftButton);
        EXPECT_EQ(d.status->text().toStdString(), "Signed transaction successfully. Transaction is ready to broadcast.");
        const std::string txid = d.pressBroadcast();
        EXPECT_TRUE(InMempool(node, txid)) << txid;
        // Signed twice: the first wallet has nothing left to sign.
        Dialog again(gui.Named("a"), gui.client, d.dialog.transaction());
        // The transaction has already been broadcast, yet the status still says ready: it judges
        // the signatures, not the mempool.
        EXPECT_EQ(again.status->text().toStdString(), "Transaction is fully signed and ready for broadcast.");
        EXPECT_FALSE(again.sign->isEnabled());
        EXPECT_TRUE(again.broadcast->isEnabled());
    }
    node.Rpc("generatetoaddress", Args({1, mine}));

    // A fee above the broadcast's ceiling of 0.1 of the coin: signed, then
    // refused with the node's maximum-fee text, nothing in the mempool.
    {
        UniValue rate(UniValue::VOBJ);
        // In units per virtual byte. The 0.1 ceiling is 10,000,000 units, passed from about 167
        // virtual bytes on, while the wallet's own limit of 1 coin allows about 1,666.
        rate.pushKV("fee_rate", 60000);
        const UniValue costly = Call(node, "w", "walletcreatefundedpsbt", Args({UniValue(UniValue::VARR), Args({Object({{plain, 0.1}})}), 0, rate}));
        // Makes sure the fee really crosses the ceiling; otherwise the refusal below would not be
        // tested.
        ASSERT_GT(AmountFromJson(costly["fee"]), 10'000'000) << costly.write();
        Dialog d(w, gui.client, Decode(costly["psbt"].get_str()));
        QTest::mouseClick(d.sign, Qt::LeftButton);
        ASSERT_EQ(d.status->text().toStdString(), "Signed transaction successfully. Transaction is ready to broadcast.");
        const size_t pool_before = node.Rpc("getrawmempool").size();
        QTest::mouseClick(d.broadcast, Qt::LeftButton);
        EXPECT_EQ(d.status->text().toStdString(),
                  "Transaction broadcast failed: Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)");
        EXPECT_EQ(d.status->styleSheet(), "QLabel { background-color : red }");
        EXPECT_EQ(node.Rpc("getrawmempool").size(), pool_before);
        EXPECT_TRUE(SaveScreenshot(d.dialog, "psbt_broadcast_fee_too_high"));
    }

    // Blinded: a payment to a confidential address, blinded by the wallet
    // but not signed, signed and broadcast from the dialog.
    const std::string confidential = Call(node, "b", "getnewaddress").get_str();
    // Were both forms equal, the payment would not be blinded and this stage would prove nothing.
    ASSERT_NE(confidential, Call(node, "b", "getaddressinfo", Args({confidential}))["unconfidential"].get_str())
        << "the chain's addresses carry blinding keys";
    const UniValue to_blind =
        Call(node, "a", "walletcreatefundedpsbt", Args({UniValue(UniValue::VARR), Args({Object({{confidential, 0.5}})})}));
    // The false turns signing off: the wallet blinds the outputs and leaves the signatures to the
    // dialog.
    const UniValue blinded = Call(node, "a", "walletprocesspsbt", Args({to_blind["psbt"], false}));
    const PartiallySignedTx blinded_psbt = Decode(blinded["psbt"].get_str());
    bool has_commitment = false;
    // Both conditions must hold for the same output: it is meant to be blinded and its blinding
    // data is complete. One such output is enough.
    for (const PSBTOutput& out : blinded_psbt.outputs) has_commitment |= out.IsBlinded() && out.IsFullyBlinded();
    ASSERT_TRUE(has_commitment) << "the payment's output is blinded";
    {
        Dialog d(gui.Named("a"), gui.client, blinded_psbt);
        EXPECT_EQ(d.status->text().toStdString(), "Transaction still needs signature(s).");
        ASSERT_TRUE(d.sign->isEnabled());
        QTest::mouseClick(d.sign, Qt::LeftButton);
        EXPECT_EQ(d.status->text().toStdString(), "Signed transaction successfully. Transaction is ready to broadcast.");
        EXPECT_TRUE(SaveScreenshot(d.dialog, "psbt_blinded_signed"));
        const std::string txid = d.pressBroadcast();
        EXPECT_TRUE(InMempool(node, txid)) << txid;
        // Mined, the payee's wallet opens what it was paid.
        node.Rpc("generatetoaddress", Args({1, mine}));
        // Counts only payments with at least one confirmation, hence the block just mined. The
        // result may be a plain number or an object keyed by asset; with exactly one entry,
        // received[0] is the amount, here 0.5 or 50,000,000 units.
        const UniValue received = Call(node, "b", "getreceivedbyaddress", Args({confidential, 1}));
        ASSERT_TRUE(received.isNum() || (received.isObject() && received.size() == 1)) << received.write();
        EXPECT_EQ(AmountFromJson(received.isObject() ? received[0] : received), 50000000) << received.write();
    }
}
