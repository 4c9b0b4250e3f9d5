// GuiTransferSign16: the Valmora page's onSign of a 16-input transfer out
// of the wallet's enclave (the pasted object read, the request built, the
// command run, the signatures object written) against the
// signvalmoratransfer call it makes, timed interleaved; "ratio" = page ÷
// command.
#include <bench/gui_assets_node.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <qt/valmorapage.h>
#include <qt/walleturi.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

using namespace gui_assets_bench;

// Drives the page as a user would, finding its widgets by object name, and gives the same unsigned
// transaction and sighashes to the page as pasted text and to the command as RPC parameters. The
// enclave account is derived on both sides from one pair of keys, and the addresses must agree
// before it is funded. Funding, mining and collecting the sighashes happen before the timing, and
// a first click shows that the page can sign. The timed pair then repeats the signing alone.
void GuiTransferSign16(benchmark::State& state)
{
    Node* b = Get();
    if (!b) {
        state.SkipWithError("another benchmark's node ran in this process: run this one alone");
        return;
    }
    ValmoraPage page(b->style.get(), nullptr);
    page.setWalletModel(b->model);
    page.findChild<QPushButton*>(QStringLiteral("newKeyButton"))->click();
    const QString key = page.findChild<QLabel*>(QStringLiteral("keyLabel"))->text();
    Require(key.size() == 64, "no enclave key");
    // A compressed public key is 66 hex characters, a two-character parity prefix and the 64 of
    // the x coordinate; substr(2) drops the prefix to leave the x-only form.
    const std::string policy = b->WalletRpc("getaddressinfo", Args({b->WalletRpc("getnewaddress")}))["pubkey"].get_str().substr(2);
    page.findChild<QLineEdit*>(QStringLiteral("policyKeyEdit"))->setText(QString::fromStdString(policy));
    page.findChild<QLineEdit*>(QStringLiteral("issuerKeyEdit"))->clear();
    page.findChild<QPushButton*>(QStringLiteral("deriveButton"))->click();
    // The same enclave key and policy key as in the page's fields, so any difference in the
    // derived address stops the run before coins are sent to it.
    const UniValue enclave = b->node.Rpc("getvalmoraaccount", Args({Args({key.toStdString()}), policy}));
    const std::string address = enclave["address"].get_str();
    Require(page.findChild<QLabel*>(QStringLiteral("enclaveAddressLabel"))->text().toStdString() == address, "no enclave address");

    // Sixteen enclave outputs, spent together.
    std::vector<std::string> funding;
    for (int i = 0; i < 16; ++i) funding.push_back(b->Send(address, 1).get_str());
    b->Mine(1);
    const std::string script = enclave["script_pubkey"].get_str();
    UniValue inputs(UniValue::VARR);
    for (const std::string& txid : funding) {
        const UniValue tx = b->node.Rpc("decoderawtransaction", Args({b->WalletRpc("gettransaction", Args({txid}))["hex"]}));
        for (const UniValue& out : tx["vout"].getValues()) {
            // A funding transaction can carry other outputs, such as change and the fee, in any
            // position. Matching the script finds the enclave's output, and its own "n" gives the
            // index to spend.
            if (out["scriptPubKey"]["hex"].get_str() != script) continue;
            UniValue in(UniValue::VOBJ);
            in.pushKV("txid", txid);
            in.pushKV("vout", out["n"]);
            inputs.push_back(in);
        }
    }
    Require(inputs.size() == 16, "not 16 enclave outputs");
    UniValue outputs(UniValue::VARR);
    UniValue pay(UniValue::VOBJ);
    // The sixteen inputs of 1 make 16, which must equal the outputs: 15.99 paid plus the explicit
    // fee output of 0.01.
    pay.pushKV(b->mine_address, 15.99);
    UniValue fee(UniValue::VOBJ);
    fee.pushKV("fee", 0.01);
    outputs.push_back(pay);
    outputs.push_back(fee);
    const std::string unsigned_tx = b->node.Rpc("createrawtransaction", Args({inputs, outputs})).get_str();
    // Each input's sighash, read from the command's refusal of a wrong one.
    const auto request_of = [&](int vin, const std::string& sighash) {
        // Used for the probing request and for the final one, so that the two differ in nothing
        // but the sighash.
        UniValue request(UniValue::VOBJ);
        request.pushKV("vin", vin);
        request.pushKV("sighash", sighash);
        request.pushKV("xonlykey", key.toStdString());
        request.pushKV("leaf", enclave["transfer_leaf"]);
        request.pushKV("control", enclave["transfer_control"]);
        return request;
    };
    UniValue requests(UniValue::VARR);
    QString to_sign;
    // vin counts the inputs in the order they were pushed above, which is the order
    // createrawtransaction was given.
    for (int vin = 0; vin < 16; ++vin) {
        std::string message;
        try {
            // One request at a time, with 64 zeros as the sighash, so the refusal speaks of this
            // input alone. The error arrives as a thrown UniValue; if nothing is thrown, message
            // stays empty and the match below fails.
            b->WalletRpc("signvalmoratransfer", Args({unsigned_tx, Args({request_of(vin, std::string(64, '0'))})}));
        } catch (const UniValue& e) {
            message = e["message"].get_str();
        }
        const QRegularExpressionMatch m = QRegularExpression("this transaction's is ([0-9a-f]{64})").match(QString::fromStdString(message));
        Require(m.hasMatch(), "no sighash in the refusal");
        requests.push_back(request_of(vin, m.captured(1).toStdString()));
        // The comma goes before every entry but the first, which keeps the list valid JSON:
        // {"input":0,...},{"input":1,...}.
        if (!to_sign.isEmpty()) to_sign += ',';
        to_sign += QStringLiteral("{\"input\":%1,\"sighash\":\"%2\"}").arg(vin).arg(m.captured(1));
    }
    page.findChild<QPlainTextEdit*>(QStringLiteral("transferEdit"))
        ->setPlainText(QStringLiteral("{\"id\":\"bench\",\"tx\":\"%1\",\"to_sign\":[%2]}").arg(QString::fromStdString(unsigned_tx), to_sign));
    auto* sign = page.findChild<QPushButton*>(QStringLiteral("signButton"));
    auto* signatures = page.findChild<QPlainTextEdit*>(QStringLiteral("signaturesEdit"));
    // Outside the timing, so a page that refuses the object is caught before its clicks are
    // measured.
    sign->click();
    Require(!signatures->toPlainText().isEmpty(), "the page signed nothing");
    interfaces::Node& node = b->model->node();
    const std::string uri = GUIUtil::WalletRequestURI(b->model->walletName().toStdString());
    // Built once, so the command's side is not charged for assembling its parameters.
    const UniValue params = Args({unsigned_tx, requests});
    const auto times = bench_pair::Interleaved(
        state, [&] { sign->click(); }, [&] { benchmark::DoNotOptimize(node.executeRpc("signvalmoratransfer", params, uri)); });
    Require(!signatures->toPlainText().isEmpty(), "the page signed nothing");
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(GuiTransferSign16)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
