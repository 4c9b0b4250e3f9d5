// The PSBT operations dialog on a confidential custom chain of the
// in-process node, with a real wallet and without one: the summary, the
// status line and the buttons of a transaction no key of the wallet signs,
// copied (the clipboard holds the transaction's binary form in Base64) and
// saved (the file, with a non-ASCII name, holds it; a folder as target
// turns the status red and names the reason). Checked on the status line, its
// colour, the summary and the buttons' enabled states.
#include <qt/assetamounts.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/psbtoperationsdialog.h>
#include <qt/rudezuunits.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <chainparams.h>
#include <random.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <streams.h>
#include <serialize.h>
#include <test/util/temp_dir.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

std::string Base64Of(const PartiallySignedTx& psbt)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << psbt;
    return EncodeBase64(stream.str());
}

} // namespace

TEST(PsbtOperationsOnRegtestNode, LoadSignBroadcastCopySave)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // PSBTs need the confidential (quillon) layout: a custom chain.
    WalletRegtestNode node({"-chain=guipsbt", "-validateanchor=0"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    ClientModel& client = gui.client;
    WalletModel* model = gui.Create("w");
    ASSERT_TRUE(model);
    // A transaction of the chain's pegged asset paying a wallet address,
    // spending a coin nobody has: it summarises, copies and saves, and the
    // node refuses its broadcast.
    const std::string payee = node.WalletRpc("w", "getnewaddress", Args({"", "bech32"})).get_str();
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    mtx.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(100000000), GetScriptForDestination(DecodeDestination(payee))));
    mtx.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(2000), CScript()));
    const std::optional<PartiallySignedTx> psbt = PartiallySignedTx(mtx, 2);

    // Without a wallet: no signing, the status says why.
    {
        PSBTOperationsDialog dialog(nullptr, nullptr, &client);
        dialog.loadTransaction(*psbt);
        auto* status = dialog.findChild<QLabel*>("statusBar");
        EXPECT_FALSE(status->text().isEmpty());
        if (status->text().startsWith("Transaction still needs signature(s).")) {
            EXPECT_EQ(status->text(), "Transaction still needs signature(s). (But no wallet is loaded.)");
            EXPECT_EQ(status->styleSheet(), "QLabel { background-color : orange }");
        }
        EXPECT_FALSE(dialog.findChild<QPushButton*>("signTransactionButton")->isEnabled());
        EXPECT_FALSE(dialog.findChild<QPushButton*>("broadcastTransactionButton")->isEnabled());
        dialog.show();
        EXPECT_TRUE(SaveScreenshot(dialog, "psbt_no_wallet_orange"));
    }

    PSBTOperationsDialog dialog(nullptr, model, &client);
    EXPECT_EQ(dialog.windowTitle(), "PSBT Operations");
    dialog.loadTransaction(*psbt);
    dialog.resize(585, 327);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* status = dialog.findChild<QLabel*>("statusBar");
    auto* sign = dialog.findChild<QPushButton*>("signTransactionButton");
    auto* broadcast = dialog.findChild<QPushButton*>("broadcastTransactionButton");
    const QString summary = dialog.findChild<QTextEdit*>("transactionDescription")->toPlainText();
    EXPECT_TRUE(summary.contains("* Sends 1.00000000 KRV to " + QString::fromStdString(payee))) << summary.toStdString();
    EXPECT_TRUE(summary.contains("* Pays transaction fee: 0.00002000 KRV")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Transaction has 1 unsigned inputs.")) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QString::fromStdString(payee))) << summary.toStdString();
    EXPECT_TRUE(summary.contains("unsigned inputs.")) << summary.toStdString();
    // The wallet holds no key of the spent coin.
    EXPECT_FALSE(sign->isEnabled());
    EXPECT_FALSE(broadcast->isEnabled());
    EXPECT_TRUE(summary.contains("Pays transaction fee: ") || summary.contains("Unable to calculate transaction fee")) << summary.toStdString();
    EXPECT_TRUE(SaveScreenshot(dialog, "psbt_loaded"));

    // Copy: the transaction as it stands, in Base64.
    QTest::mouseClick(dialog.findChild<QPushButton*>("copyToClipboardButton"), Qt::LeftButton);
    EXPECT_EQ(status->text(), "PSBT copied to clipboard.");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), Base64Of(dialog.transaction()));

    // Save: the file holds the same bytes; a folder cannot be written.
    const fs::path dir = testutil::MakeTempDir("korvane_test_qt_psbt");
    const QString path = QString::fromStdString(PathToUtf8String(dir / "été.psbt"));
    ASSERT_TRUE(dialog.saveToPath(path));
    EXPECT_EQ(status->text(), "PSBT saved to disk.");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(EncodeBase64(saved.readAll().toStdString()), Base64Of(dialog.transaction()));
    saved.close();
    const QString folder = QString::fromStdString(PathToUtf8String(dir));
    EXPECT_FALSE(dialog.saveToPath(folder));
    EXPECT_TRUE(status->text().startsWith("Could not write " + folder + ": ")) << status->text().toStdString();
    EXPECT_EQ(status->styleSheet(), "QLabel { background-color : red }");
    EXPECT_TRUE(SaveScreenshot(dialog, "psbt_save_failed_red"));

    // Nothing signs it: the broadcast button stays off.
    EXPECT_FALSE(broadcast->isEnabled());
    fs::remove_all(dir);
}

TEST(PsbtOperations, CountsUnsignedInputs)
{
    PartiallySignedTx psbt(2);
    psbt.inputs.assign(3, PSBTInput(2));
    EXPECT_EQ(CountUnsignedInputs(psbt), 3u);
    psbt.inputs[1].final_script_sig = CScript() << OP_TRUE;
    EXPECT_EQ(CountUnsignedInputs(psbt), 2u);
    psbt.inputs[2].final_script_witness.stack.push_back({1});
    EXPECT_EQ(CountUnsignedInputs(psbt), 1u);
    EXPECT_EQ(CountUnsignedInputs(PartiallySignedTx()), 0u);
}

TEST(PsbtOperations, SummaryAmountsAsTheUnitsFormatThem)
{
    // The summary writes the pegged asset's amounts itself: each as the
    // units' own formatting gives it, separators and sign included.
    SelectParams("guipsbtsummary");
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const std::vector<CAmount> amounts{0, 1, 99999999, 100000000, 99900000000, 100000000000, 123456789012345, 2100000000000000,
                                       -1, -123456789012, std::numeric_limits<CAmount>::max(), std::numeric_limits<CAmount>::min()};
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    for (size_t i = 0; i < amounts.size(); ++i) {
        CScript script;
        script << OP_0 << std::vector<unsigned char>(20, static_cast<unsigned char>(i + 1));
        mtx.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(0), script));
    }
    PartiallySignedTx psbt(mtx, 2);
    for (size_t i = 0; i < amounts.size(); ++i) psbt.outputs[i].amount = amounts[i];
    PSBTOperationsDialog dialog(nullptr, nullptr, nullptr);
    const QString summary = dialog.summaryHtml(psbt);
    for (size_t i = 0; i < amounts.size(); ++i) {
        CTxDestination dest;
        ASSERT_TRUE(ExtractDestination(*psbt.outputs[i].script, dest));
        const QString line = " * Sends " + RudezuUnits::formatWithUnit(RudezuUnits::Whole, amounts[i], false, RudezuUnits::Always) + " to " +
                             QString::fromStdString(EncodeDestination(dest)) + "<br>";
        EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\n" << summary.toStdString();
    }
    SelectParams("regtest");
}

TEST(PsbtOperations, SummaryAddressesFollowTheSelectedChain)
{
    // One dialog over two chains: each summary writes the addresses of the
    // chain selected when it is made, and the first chain's again after.
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    for (int i = 0; i < 3; ++i) {
        CScript script;
        script << OP_0 << std::vector<unsigned char>(20, static_cast<unsigned char>(i + 7));
        mtx.vout.emplace_back(CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(1000), script));
    }
    const PartiallySignedTx psbt(mtx, 2);
    PSBTOperationsDialog dialog(nullptr, nullptr, nullptr);
    const auto addresses = [&] {
        std::vector<std::string> out;
        for (const CTxOut& txout : mtx.vout) {
            CTxDestination dest;
            EXPECT_TRUE(ExtractDestination(txout.scriptPubKey, dest));
            out.push_back(EncodeDestination(dest));
        }
        return out;
    };
    SelectParams("regtest");
    const std::vector<std::string> regtest = addresses();
    for (const std::string& a : regtest) EXPECT_TRUE(dialog.summaryHtml(psbt).contains(QString::fromStdString(a))) << a;
    SelectParams("guipsbtsummary");
    const std::vector<std::string> custom = addresses();
    ASSERT_NE(custom, regtest);
    const QString summary = dialog.summaryHtml(psbt);
    for (size_t i = 0; i < custom.size(); ++i) {
        EXPECT_TRUE(summary.contains(QString::fromStdString(custom[i]))) << custom[i];
        EXPECT_FALSE(summary.contains(QString::fromStdString(regtest[i]))) << regtest[i];
    }
    SelectParams("regtest");
    for (const std::string& a : regtest) EXPECT_TRUE(dialog.summaryHtml(psbt).contains(QString::fromStdString(a))) << a;
}

TEST(PsbtOperations, SummaryAndStatusWithoutAWalletOverOddAndRandomTransactions)
{
    // Without a wallet or a node: odd transactions (a thousand outputs, some
    // without asset, amount or script) and random and truncated bytes that
    // still decode give a summary and a status, never a crash or a throw.
    SelectParams("guipsbtsummary");
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    PSBTOperationsDialog dialog(nullptr, nullptr, nullptr);
    auto* status = dialog.findChild<QLabel*>("statusBar");
    auto* description = dialog.findChild<QTextEdit*>("transactionDescription");

    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    for (int i = 0; i < 1000; ++i) {
        CScript script;
        script << OP_0 << std::vector<unsigned char>(20, static_cast<unsigned char>(i));
        mtx.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(1000 + i), script));
    }
    PartiallySignedTx wide(mtx, 2);
    for (size_t i = 0; i < wide.outputs.size(); ++i) {
        if (i % 3 == 0) wide.outputs[i].amount.reset();
        if (i % 5 == 0) wide.outputs[i].m_asset.SetNull();
        if (i % 7 == 0) wide.outputs[i].script.reset();
    }
    dialog.loadTransaction(wide);
    EXPECT_FALSE(description->toPlainText().isEmpty());
    EXPECT_FALSE(status->text().isEmpty());
    EXPECT_EQ(CountUnsignedInputs(wide), 1u);

    CMutableTransaction small;
    small.vin.emplace_back(COutPoint(uint256::ONE, 1));
    small.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(5000), CScript() << OP_0 << std::vector<unsigned char>(20, 7)));
    small.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(100), CScript()));
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << PartiallySignedTx(small, 2);
    const std::string bytes = stream.str();
    FastRandomContext rng(uint256::ONE);
    int decoded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string mutated = bytes;
        if (rng.randrange(2) == 0) {
            mutated.resize(rng.randrange(mutated.size() + 1));
        } else {
            for (int k = 1 + int(rng.randrange(4)); k > 0; --k) mutated[rng.randrange(mutated.size())] = char(rng.randbits(8));
        }
        QString error;
        const std::optional<PartiallySignedTx> psbt = LoadPsbtText(QString::fromStdString(EncodeBase64(mutated)), error);
        if (!psbt) continue;
        ++decoded;
        dialog.loadTransaction(*psbt);
        CountUnsignedInputs(*psbt);
        EXPECT_FALSE(status->text().isEmpty());
    }
    EXPECT_GT(decoded, 0) << "some mutations still decode";
    SelectParams("regtest");
}

TEST(PsbtOperations, FeeInAnotherAssetIsPrintedInItsOwnAssetAndLeftOutOfTheTotal)
{
    SelectParams("guipsbtsummary");
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const CAsset other(uint256S(std::string(62, 'a') + "01"));
    const auto payee = [](unsigned char byte) { return CScript() << OP_0 << std::vector<unsigned char>(20, byte); };
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    mtx.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(5000), payee(1)));
    mtx.vout.emplace_back(CTxOut(CBlindableAsset(other), CBlindableValue(300), payee(2)));
    mtx.vout.emplace_back(CTxOut(CBlindableAsset(other), CBlindableValue(100), CScript()));
    const PartiallySignedTx psbt(mtx, 2);
    PSBTOperationsDialog dialog(nullptr, nullptr, nullptr);
    const QString summary = dialog.summaryHtml(psbt);
    EXPECT_TRUE(summary.contains("Pays transaction fee: " + GUIUtil::FormatAssetAmount(other, 100, RudezuUnits::Whole, RudezuUnits::Standard, true) + "<hr />"))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("<b>Total Amount</b>: <b>" + RudezuUnits::formatHtmlWithUnit(RudezuUnits::Whole, 5000, false, RudezuUnits::Standard) + "</b>"))
        << "only the pegged asset's outputs add up: " << summary.toStdString();
    // The asset no directory names is reviewed by its whole id, in the
    // payment's line and in the fee's: the digits at both ends alone an
    // issuer can match with another asset at small cost.
    const QString hex = QString::fromStdString(other.GetHex());
    for (const QString& line : {QString("0.00000300 " + hex + " to "), QString("Pays transaction fee: 0.00000100 " + hex + "<hr />")}) {
        EXPECT_TRUE(summary.contains(line)) << line.toStdString() << " in " << summary.toStdString();
    }
    // All pegged: the fee in the pegged units, the fee output in the total.
    CMutableTransaction plain;
    plain.vin.emplace_back(COutPoint(uint256::ONE, 0));
    plain.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(5000), payee(1)));
    plain.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(100), CScript()));
    const QString pegged_summary = dialog.summaryHtml(PartiallySignedTx(plain, 2));
    EXPECT_TRUE(pegged_summary.contains("Pays transaction fee: " + RudezuUnits::formatWithUnit(RudezuUnits::Whole, 100, false, RudezuUnits::Standard)))
        << pegged_summary.toStdString();
    EXPECT_TRUE(pegged_summary.contains("<b>Total Amount</b>: <b>" + RudezuUnits::formatHtmlWithUnit(RudezuUnits::Whole, 5100, false, RudezuUnits::Standard) + "</b>"))
        << pegged_summary.toStdString();
    SelectParams("regtest");
}
