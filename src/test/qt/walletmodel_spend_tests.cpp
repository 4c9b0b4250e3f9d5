// The wallet model's sends and fee operations on real wallets of the
// in-process node, where the chain or the wallet makes the difference:
// a fee paid in an asset worth a thousandth of the policy asset (two rated
// assets on a chain taking fees in any asset) is judged by its worth, not
// its atoms; a watch-only wallet refuses to replace or speed up a
// transaction (it could not sign the new one) and bumps a fee only as an
// unsigned PSBT on the clipboard; on a confidential chain the recipients'
// amounts are the blinded outputs' values and the send is mined.
#include <qt/clientmodel.h>
#include <qt/preparedtransaction.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <assets/asset_info.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <interfaces/node.h>
#include <primitives/chainmode.h>
#include <psbt.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

SendAssetsRecipient Recipient(const std::string& address, CAmount amount, const CAsset& asset)
{
    SendAssetsRecipient recipient;
    recipient.address = QString::fromStdString(address);
    recipient.amount = amount;
    recipient.asset = asset;
    return recipient;
}

/** The fee output's asset and amount; null asset when there is none. */
std::pair<CAsset, CAmount> FeeOutput(const CTransaction& tx)
{
    for (const CTxOut& out : tx.vout) {
        if (out.IsFee() && out.nAsset.IsExplicit() && out.nValue.IsExplicit()) return {out.nAsset.GetAsset(), out.nValue.GetAmount()};
    }
    return {CAsset(), 0};
}

bool InMempool(WalletRegtestNode& node, const std::string& txid)
{
    const UniValue pool = node.Rpc("getrawmempool");
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i].get_str() == txid) return true;
    }
    return false;
}

} // namespace

TEST(WalletModelAnyAssetFees, AFeeInAnAssetWorthAThousandthIsJudgedByItsWorth)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // The largest fee 0.001 of the policy asset: a fee of more atoms than
    // that in the cheap asset is still far below it in worth.
    WalletRegtestNode node({"-chain=feechain", "-con_any_asset_fees=1", "-con_blocksubsidy=5000000000", "-con_rudezu_anchor=0",
                            "-validateanchor=0", "-anyonecanspendaremine=0", "-maxtxfee=0.001"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ClientModel client(node.Node(), nullptr);
    WalletController controller(client, nullptr, nullptr);
    ASSERT_TRUE(CreateWallets(node, controller, {"payer", "payee"}));
    WalletModel& model = *ControllerModel(controller, "payer");
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const std::string pegged_key = node.Node().getAssetInfo(pegged).label;
    const std::string mine = node.WalletRpc("payer", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, mine}));
    const std::string cheap_id = node.WalletRpc("payer", "issueasset", Args({1000000, 0, false, UniValue(), pegged_key}))["asset"].get_str();
    node.Rpc("generatetoaddress", Args({1, mine}));
    CAsset cheap;
    cheap.SetHex(cheap_id);
    // Two rated assets: one atom of the cheap asset is worth a thousandth
    // of an atom of the policy asset.
    UniValue rates(UniValue::VOBJ);
    rates.pushKV(pegged_key, 100000000);
    rates.pushKV(cheap_id, 100000);
    node.Rpc("setfeeexchangerates", Args({rates}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.assetTypes().count(cheap) == 1; }));

    const std::string to = node.WalletRpc("payee", "getnewaddress").get_str();
    const auto prepare = [&](const CAsset& fee_asset, WalletModel::SendResult& result) {
        PreparedTransaction prepared({Recipient(to, COIN, pegged)});
        wallet::CCoinControl coin_control;
        coin_control.m_fee_asset = fee_asset;
        wallet::BlindDetails blind;
        result = model.prepareSend(prepared, g_con_quillonmode ? &blind : nullptr, coin_control);
        return prepared;
    };
    WalletModel::SendResult in_pegged;
    PreparedTransaction pegged_send = prepare(pegged, in_pegged);
    ASSERT_EQ(in_pegged.status, WalletModel::Ok);
    WalletModel::SendResult in_cheap;
    PreparedTransaction cheap_send = prepare(cheap, in_cheap);
    // More atoms than the maximum, a fraction of it in worth: accepted.
    ASSERT_EQ(in_cheap.status, WalletModel::Ok);
    ASSERT_TRUE(cheap_send.transaction());
    const auto [fee_asset, fee_amount] = FeeOutput(*cheap_send.transaction());
    EXPECT_EQ(fee_asset, cheap);
    EXPECT_EQ(fee_amount, cheap_send.fee());
    EXPECT_GT(cheap_send.fee(), 100000) << "above -maxtxfee in atoms";
    EXPECT_LT(cheap_send.fee() / 1000, 100000) << "below it in worth";
    // About a thousand atoms for each atom the policy asset would pay (the
    // cheap send is a little larger: its own change output).
    const double ratio = static_cast<double>(cheap_send.fee()) / static_cast<double>(pegged_send.fee());
    EXPECT_GT(ratio, 900.0);
    EXPECT_LT(ratio, 2000.0);
    // Sent: accepted by the mempool with its fee in the cheap asset.
    ASSERT_EQ(model.sendPrepared(cheap_send, nullptr).status, WalletModel::Ok);
    EXPECT_TRUE(InMempool(node, cheap_send.transaction()->GetHash().GetHex()));

}

static void KeylessScenario();
TEST(WalletModelKeyless, WatchOnlyRefusesReplaceAndSpeedUpAndBumpsUnsigned)
{
    // A node command's error arrives as an exception: shown, not unknown.
    try {
        KeylessScenario();
    } catch (const UniValue& e) {
        FAIL() << e.write();
    }
}

static void KeylessScenario()
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    qRegisterMetaType<interfaces::WalletBalances>();
    WalletRegtestNode node({"-walletrbf=1"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ClientModel client(node.Node(), nullptr);
    WalletController controller(client, nullptr, nullptr);
    node.Rpc("createwallet", Args({"payer", false, false, "", false, true}));
    node.Rpc("createwallet", Args({"watch", true, true, "", false, true}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == 2; }));
    WalletModel& watch = *ControllerModel(controller, "watch");
    ASSERT_EQ(watch.encryptionState(), WalletModel::NoPrivateKeys);
    // The watch-only wallet follows the payer's public descriptors.
    const UniValue descriptors = node.WalletRpc("payer", "listdescriptors")["descriptors"];
    UniValue requests(UniValue::VARR);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        UniValue request(UniValue::VOBJ);
        request.pushKV("desc", descriptors[i]["desc"]);
        request.pushKV("timestamp", "now");
        request.pushKV("active", descriptors[i]["active"]);
        request.pushKV("internal", descriptors[i]["internal"]);
        if (descriptors[i].exists("range")) {
            request.pushKV("range", descriptors[i]["range"]);
            request.pushKV("next_index", descriptors[i]["next"]);
        }
        requests.push_back(request);
    }
    try {
        node.WalletRpc("watch", "importdescriptors", Args({requests}));
    } catch (const UniValue& e) {
        FAIL() << e.write();
    }
    node.Rpc("generatetoaddress", Args({101, node.WalletRpc("payer", "getnewaddress")}));
    const std::string txid_hex = node.WalletRpc("payer", "sendtoaddress", Args({node.WalletRpc("payer", "getnewaddress"), 1}))
                                     .get_str();
    const uint256 txid = uint256S(txid_hex);
    ASSERT_TRUE(ProcessEventsUntil([&] { return watch.wallet().getTx(txid) != nullptr; }));
    const std::string pool_before = node.Rpc("getrawmempool").write();
    const int txs_before = node.WalletRpc("watch", "getwalletinfo")["txcount"].getInt<int>();

    // Replace and speed up: refused before anything is made or stored.
    const QString keyless = "This wallet holds no private keys, so it cannot sign the new transaction.";
    const QString somewhere = QString::fromStdString(node.WalletRpc("payer", "getnewaddress").get_str());
    uint256 new_txid;
    {
        ModalBox box = AnswerModalBox([&] {
            EXPECT_FALSE(watch.replaceTransaction(txid, ReplacementRequest{somewhere, Params().GetConsensus().pegged_asset, COIN / 2, {}, CFeeRate(5000)},
                                                  new_txid));
        }, "OK");
        EXPECT_EQ(box.title, "Replace transaction");
        EXPECT_EQ(box.text, keyless);
    }
    {
        ModalBox box = AnswerModalBox([&] {
            EXPECT_FALSE(watch.speedUpTransaction(txid, SpeedUpRequest{0, somewhere, COIN / 2, {}, CFeeRate(5000)}, new_txid));
        }, "OK");
        EXPECT_EQ(box.title, "Speed up");
        EXPECT_EQ(box.text, keyless);
    }
    EXPECT_EQ(node.Rpc("getrawmempool").write(), pool_before);
    EXPECT_EQ(node.WalletRpc("watch", "getwalletinfo")["txcount"].getInt<int>(), txs_before);

    // The fee bump keeps its unsigned form: Send disabled, Create Unsigned
    // puts a Base64 PSBT on the clipboard and says so.
    QSignalSpy messages(&watch, &WalletModel::message);
    QApplication::clipboard()->clear();
    {
        EnabledButtonPress presser(QMessageBox::Save, "fee-increase-watch-only");
        EXPECT_TRUE(watch.increaseFee(txid, FeeChoice{CAsset(), CFeeRate(50000)}, new_txid));
        ASSERT_TRUE(presser.pressed);
        EXPECT_TRUE(presser.pictured);
        EXPECT_FALSE(presser.send_enabled);
        EXPECT_TRUE(presser.text.contains("Do you want to increase the fee?"));
    }
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "PSBT copied");
    EXPECT_EQ(messages[0][1].toString(), "Copied to clipboard");
    const std::string text = QApplication::clipboard()->text().toStdString();
    PartiallySignedTx psbt;
    std::string decode_error;
    bool invalid = false;
    const std::vector<unsigned char> bytes = ParseBase64Bytes(text.c_str(), &invalid);
    ASSERT_FALSE(invalid);
    ASSERT_TRUE(PsbtFromBytes(psbt, bytes, decode_error)) << decode_error;
    // Nothing was committed: the original stays in the mempool alone.
    EXPECT_EQ(node.Rpc("getrawmempool").write(), pool_before);
}

TEST(WalletModelConfidential, SendReportsTheBlindedOutputsValuesAndIsMined)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node({"-chain=blindchain", "-con_blocksubsidy=5000000000", "-con_rudezu_anchor=0", "-validateanchor=0",
                            "-anyonecanspendaremine=0"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    if (!g_con_quillonmode) GTEST_SKIP() << "the custom chain is not confidential";
    ClientModel client(node.Node(), nullptr);
    WalletController controller(client, nullptr, nullptr);
    ASSERT_TRUE(CreateWallets(node, controller, {"payer", "payee"}));
    WalletModel& model = *ControllerModel(controller, "payer");
    const std::string mine = node.WalletRpc("payer", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, mine}));
    const std::string to1 = node.WalletRpc("payee", "getnewaddress").get_str();
    const std::string to2 = node.WalletRpc("payee", "getnewaddress").get_str();
    ASSERT_TRUE(node.WalletRpc("payee", "getaddressinfo", Args({to1}))["confidential_key"].get_str().size() > 0);
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.assetTypes().count(pegged) == 1; }));

    // The second pays its fee out of its amount: its amount is then what
    // the blinded output carries, read from the blinding plan.
    SendAssetsRecipient second = Recipient(to2, 2 * COIN, pegged);
    second.subtract_fee = true;
    PreparedTransaction prepared({Recipient(to1, COIN, pegged), second});
    wallet::CCoinControl coin_control;
    wallet::BlindDetails blind;
    ASSERT_EQ(model.prepareSend(prepared, &blind, coin_control).status, WalletModel::Ok);
    const SharedTransaction tx = prepared.transaction();
    ASSERT_TRUE(tx);
    const QList<SendAssetsRecipient> recipients = prepared.recipients();
    EXPECT_EQ(recipients[0].amount, COIN);
    EXPECT_EQ(recipients[1].amount, 2 * COIN - prepared.fee());
    // The recipients' outputs are blinded: no explicit value to read.
    int blinded = 0;
    for (const CTxOut& out : tx->vout) blinded += out.nValue.IsCommitment() ? 1 : 0;
    EXPECT_GE(blinded, 2);
    ASSERT_EQ(model.sendPrepared(prepared, &blind).status, WalletModel::Ok);
    const std::string txid = tx->GetHash().GetHex();
    ASSERT_TRUE(InMempool(node, txid));
    node.Rpc("generatetoaddress", Args({1, mine}));
    EXPECT_FALSE(InMempool(node, txid));
    // The payee reads what the recipients were told.
    const UniValue received = node.WalletRpc("payee", "gettransaction", Args({txid}));
    EXPECT_GE(received["confirmations"].getInt<int>(), 1);
    const UniValue balances = node.WalletRpc("payee", "getbalances")["mine"]["trusted"];
    ASSERT_TRUE(balances.isObject()) << balances.write();
    const std::vector<UniValue>& values = balances.getValues();
    ASSERT_EQ(values.size(), 1u) << balances.write();
    EXPECT_EQ(ParseMoneyAmount(values[0].getValStr()), std::optional<CAmount>(3 * COIN - prepared.fee()));
}
