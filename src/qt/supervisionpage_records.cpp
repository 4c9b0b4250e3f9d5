// The supervision page's record transactions: a record's script, the
// wallet's funding of the transaction that carries it (with the fee
// widget's asset and rate, never replaceable), the first input the record's
// signature binds, the two-funding submission that refuses to send when the
// wallet moved that input, the lift of a freeze, and the cost preview.
#include <qt/supervisionpage.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <qt/callfailure.h>
#include <qt/feeselectionwidget.h>
#include <qt/pagerpcbridge.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>

#include <tinyformat.h>

namespace {

// Builds, funds, signs and sends the transactions behind the page's actions, all through RPC calls
// to the node and wallet. The small helpers report failure through an error string, which
// submitRecord and liftRecord put in the status line before returning an empty id. A new record is
// funded twice, because its signature covers an input known only after the first funding. A lift
// is funded once, with the record's output as a given input, and takes its own signature after the
// wallet has signed. The cost preview stops after one funding and sends nothing.
const std::string PLACEHOLDER_SIGNATURE(128, '0');

// A null value is pushed like any other, so an absent target or old key still fills its place and
// the arguments after it do not shift.
UniValue CallArgs(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& value : values) params.push_back(value);
    return params;
}

// The shape createrawtransaction takes for an input. liftRecord adds a "weight" to the same object
// to describe that input to the funding call.
UniValue Outpoint(const std::string& txid, int vout)
{
    UniValue input(UniValue::VOBJ);
    input.pushKV("txid", txid);
    input.pushKV("vout", vout);
    return input;
}

} // namespace

// Turns a rate per 1000 vbytes into one per vbyte by integer arithmetic, so nothing is rounded:
// 1234 gives "1.234" and 1005 gives "1.005". The %03d keeps the leading zeros of the remainder,
// without which 1005 would read as "1.5".
std::string SupervisionPage::FeeRateText(CAmount per_kvb)
{
    return tinyformat::format("%d.%03d", per_kvb / 1000, per_kvb % 1000);
}

// An empty result means failure, and error then holds a message ready to be shown.
QString SupervisionPage::buildRecordScript(const std::string& kind, const SupervisedAssetEntry& entry, const UniValue& target,
                                           const UniValue& old_key, const std::string& signature, QString& error) const
{
    bool ok = false;
    const UniValue result = callRpc("buildsupervisionrecord", CallArgs({kind, entry.asset.toStdString(), target, old_key, signature}), ok, error);
    if (ok && result.isObject() && result["script"].isStr()) return QString::fromStdString(result["script"].get_str());
    error = tr("The record would not assemble: %1").arg(GUIUtil::CallFailureReason(ok, error));
    return QString();
}

// Starts from a transaction with no outputs, attaches the record if there is one, and lets the
// wallet add inputs and change. An empty script means a lift, which carries no record. With empty
// inputs the wallet chooses them all. On failure hex is left untouched and error is set.
bool SupervisionPage::fundRecordTransaction(const QString& script, const SupervisedAssetEntry& entry, const UniValue& inputs,
                                            const UniValue& input_weights, std::string& hex, QString& error, CAmount* fee) const
{
    bool ok = false;
    QString call_error;
    const UniValue created = callRpc("createrawtransaction", CallArgs({inputs, UniValue(UniValue::VARR)}), ok, call_error);
    if (!ok || !created.isStr()) {
        error = tr("Could not start the transaction: %1").arg(GUIUtil::CallFailureReason(ok, call_error));
        return false;
    }
    std::string tx_hex = created.get_str();
    if (!script.isEmpty()) {
        const UniValue attached = callRpc("addsupervisionrecordoutput", CallArgs({tx_hex, script.toStdString(), entry.asset.toStdString()}), ok, call_error);
        if (!ok || !attached.isStr()) {
            error = tr("Could not attach the record: %1").arg(GUIUtil::CallFailureReason(ok, call_error));
            return false;
        }
        tx_hex = attached.get_str();
    }

    UniValue options(UniValue::VOBJ);
    options.pushKV("fee_asset", feeWidget->selectedAsset().GetHex());
    options.pushKV("replaceable", false);
    // Needed for an input whose size the wallet cannot work out for itself, such as the record
    // output a lift spends.
    if (!input_weights.empty()) options.pushKV("input_weights", input_weights);
    // A custom rate takes precedence over the confirmation target. Only one of the two is sent,
    // since fundrawtransaction does not accept both; with neither, the wallet's own default
    // applies.
    if (feeWidget->customRateSet()) {
        UniValue rate;
        // Passed on as number text, so the decimal digits reach the node without going through
        // floating point.
        rate.setNumStr(FeeRateText(feeWidget->customRate()));
        options.pushKV("fee_rate", rate);
    } else if (feeWidget->confirmationTarget() > 0) {
        options.pushKV("conf_target", feeWidget->confirmationTarget());
    }
    const UniValue funded = callRpc("fundrawtransaction", CallArgs({tx_hex, options}), ok, call_error);
    if (!ok || !funded.isObject() || !funded["hex"].isStr()) {
        error = tr("The wallet could not fund the record: %1").arg(GUIUtil::CallFailureReason(ok, call_error));
        return false;
    }
    hex = funded["hex"].get_str();
    if (fee) {
        *fee = 0;
        // A fee that is missing or cannot be parsed is reported as 0 and does not fail the
        // funding, as the transaction itself is complete without it.
        if (funded.exists("fee")) {
            try {
                *fee = AmountFromJson(funded["fee"], true, 8);
            } catch (...) {
                *fee = 0;
            }
        }
    }
    return true;
}

// Use txid and vout only when this returns true: txid is written before vout is parsed, so a
// failure can leave it changed.
bool SupervisionPage::readFirstInput(const std::string& hex, std::string& txid, int& vout, QString& error) const
{
    bool ok = false;
    QString call_error;
    const UniValue decoded = callRpc("decoderawtransaction", CallArgs({hex}), ok, call_error);
    if (ok && decoded.isObject() && decoded["vin"].isArray() && !decoded["vin"].empty()) {
        const UniValue& first = decoded["vin"][0];
        if (first.isObject() && first["txid"].isStr() && first["vout"].isNum()) {
            txid = first["txid"].get_str();
            try {
                // getInt throws when the number does not fit an int. The empty handler then lets
                // control fall to the error message below.
                vout = first["vout"].getInt<int>();
                return true;
            } catch (const std::exception&) {
            }
        }
        error = tr("The funded transaction's first input names no outpoint.");
        return false;
    }
    error = tr("Could not read the transaction back: %1").arg(GUIUtil::CallFailureReason(ok, call_error));
    return false;
}

// The first funding uses 128 hex digits, or 64 bytes, the length of a BIP340 signature. The record
// therefore has the same size in both fundings, and the fee is worked out for the real length.
// Kind, target and old key must be the same in both scripts and in the hash request, or the
// signature would cover a different record.
QString SupervisionPage::submitRecord(const std::string& kind, const SupervisedAssetEntry& entry, const UniValue& target,
                                      const UniValue& old_key, bool private_submission)
{
    if (!currentAsset()) return QString();
    QString error;
    // First funding, with a stand-in signature of the final size: it tells
    // which input the wallet puts first, which the signature must bind.
    const QString placeholder_script = buildRecordScript(kind, entry, target, old_key, PLACEHOLDER_SIGNATURE, error);
    std::string hex;
    std::string first_txid;
    int first_vout = 0;
    if (placeholder_script.isEmpty() || !fundRecordTransaction(placeholder_script, entry, UniValue(UniValue::VARR), UniValue(UniValue::VARR), hex, error) ||
        !readFirstInput(hex, first_txid, first_vout, error)) {
        setStatus(error, true);
        return QString();
    }

    bool ok = false;
    QString call_error;
    // The hash is asked for with the first input's outpoint, which is what ties the signature to
    // that input.
    const UniValue described = callRpc("getsupervisionrecordhash", CallArgs({kind, entry.asset.toStdString(), target, old_key, first_txid, first_vout}), ok, call_error);
    if (!ok || !described.isObject() || !described["sighash"].isStr()) {
        setStatus(tr("The node would not describe that record: %1").arg(GUIUtil::CallFailureReason(ok, call_error)), true);
        return QString();
    }
    // The node says which role must sign. Any answer other than "recovery" selects the operational
    // key.
    const bool recovery = described["signwith"].isStr() && described["signwith"].get_str() == "recovery";
    const QString key = recovery ? entry.recoveryKey : entry.operationalKey;
    const QString role = recovery ? tr("recovery") : tr("operational");
    const QString signature = obtainSignature(QString::fromStdString(described["sighash"].get_str()), key, role, QString::fromStdString(kind));
    // No status is set here, and nothing has been signed by the wallet or sent at this point.
    if (signature.isEmpty()) return QString();

    // Second funding, the signed record, with the bound input given.
    const QString script = buildRecordScript(kind, entry, target, old_key, signature.toStdString(), error);
    if (script.isEmpty()) {
        setStatus(error, true);
        return QString();
    }
    UniValue inputs(UniValue::VARR);
    // Giving the bound input up front makes the wallet keep it; it may add others to cover the
    // fee.
    inputs.push_back(Outpoint(first_txid, first_vout));
    std::string second_txid;
    int second_vout = 0;
    if (!fundRecordTransaction(script, entry, inputs, UniValue(UniValue::VARR), hex, error) || !readFirstInput(hex, second_txid, second_vout, error)) {
        setStatus(error, true);
        return QString();
    }
    // Both halves must match, since two outputs of one transaction share a txid. Stopping here
    // costs nothing, because the wallet has not signed yet.
    if (second_txid != first_txid || second_vout != first_vout) {
        setStatus(tr("The wallet moved the input the signature covers, so this record would be refused. Nothing was broadcast."), true);
        return QString();
    }
    const UniValue signed_tx = callRpc("signrawtransactionwithwallet", CallArgs({hex}), ok, call_error);
    if (!ok || !signed_tx.isObject() || !signed_tx["hex"].isStr()) {
        setStatus(tr("The wallet could not sign the transaction: %1").arg(GUIUtil::CallFailureReason(ok, call_error)), true);
        return QString();
    }
    const std::string signed_hex = signed_tx["hex"].get_str();
    if (private_submission) {
        const UniValue submitted = callRpc("submitsupervisionrecord", CallArgs({signed_hex}), ok, call_error);
        if (!ok) {
            setStatus(tr("The producer would not take the record: %1").arg(call_error), true);
            return QString();
        }
        // The record has been accepted by now, so a reply without a txid yields "?" and not an
        // empty string, which the callers would take for failure.
        return submitted.isObject() && submitted.exists("txid") ? QString::fromStdString(submitted["txid"].getValStr()) : QStringLiteral("?");
    }
    const UniValue sent = callRpc("sendrawtransaction", CallArgs({signed_hex}), ok, call_error);
    if (!ok) {
        setStatus(tr("The record was refused: %1").arg(call_error), true);
        return QString();
    }
    return QString::fromStdString(sent.getValStr());
}

// Unlike submitRecord, this gets its signature before any transaction exists: the hash depends on
// the record's outpoint, asset and target, not on the inputs the wallet adds. That is why one
// funding is enough.
QString SupervisionPage::liftRecord(const SupervisedAssetEntry& entry, const RecordOutputRef& record)
{
    if (!currentAsset()) return QString();
    bool ok = false;
    QString error;
    const UniValue sighash = callRpc("getsupervisionunfreezehash",
                                     CallArgs({record.txid.toStdString(), record.vout, entry.asset.toStdString(), record.targetHash.toStdString()}), ok, error);
    if (!ok || !sighash.isStr()) {
        setStatus(tr("The node would not describe that unfreeze: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return QString();
    }
    // The operational key in force signs each lift, that of a pause included.
    const QString signature = obtainSignature(QString::fromStdString(sighash.get_str()), entry.operationalKey, tr("operational"), tr("lift a freeze"));
    if (signature.isEmpty()) return QString();

    UniValue inputs(UniValue::VARR);
    inputs.push_back(Outpoint(record.txid.toStdString(), record.vout));
    UniValue weights(UniValue::VARR);
    UniValue weight = Outpoint(record.txid.toStdString(), record.vout);
    // Tells the wallet how much fee to allow for the record's input, whose signature is attached
    // only at the end.
    weight.pushKV("weight", LIFT_INPUT_WEIGHT);
    weights.push_back(weight);
    std::string hex;
    if (!fundRecordTransaction(QString(), entry, inputs, weights, hex, error)) {
        setStatus(error, true);
        return QString();
    }
    // The wallet signs the inputs it added. The record's input is still without its unfreeze
    // signature here, so the reply is judged by its "hex" alone.
    const UniValue signed_tx = callRpc("signrawtransactionwithwallet", CallArgs({hex}), ok, error);
    if (!ok || !signed_tx.isObject() || !signed_tx["hex"].isStr()) {
        setStatus(tr("The wallet could not sign the transaction: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return QString();
    }
    const std::string signed_hex = signed_tx["hex"].get_str();
    const UniValue decoded = callRpc("decoderawtransaction", CallArgs({signed_hex}), ok, error);
    if (!ok || !decoded.isObject() || !decoded["vin"].isArray()) {
        setStatus(tr("Could not read the transaction back: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return QString();
    }
    // The index is searched for in the signed transaction and not taken to be 0, because funding
    // may add inputs and the position is not assumed.
    int index = -1;
    const std::vector<UniValue>& vin = decoded["vin"].getValues();
    for (size_t i = 0; i < vin.size(); ++i) {
        const UniValue& input = vin[i];
        if (!input.isObject() || !input["txid"].isStr() || !input["vout"].isNum()) continue;
        // The vout is compared as text, so a record at output 1 matches "1". The txid alone would
        // not do, as one transaction can hold several records.
        if (input["txid"].get_str() == record.txid.toStdString() && input["vout"].getValStr() == std::to_string(record.vout)) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) {
        setStatus(tr("The record's input went missing from the transaction."), true);
        return QString();
    }
    // Comes after the wallet's signing, so the signature goes into the very transaction that is
    // sent.
    const UniValue unfrozen = callRpc("setsupervisionunfreezesig", CallArgs({signed_hex, index, signature.toStdString()}), ok, error);
    if (!ok || !unfrozen.isStr()) {
        setStatus(tr("Could not attach the unfreeze signature: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return QString();
    }
    const UniValue sent = callRpc("sendrawtransaction", CallArgs({unfrozen}), ok, error);
    if (!ok) {
        setStatus(tr("The unfreeze was refused: %1").arg(error), true);
        return QString();
    }
    return QString::fromStdString(sent.getValStr());
}

// Prices a freeze whatever action the user has in mind, using a fixed target so that nothing need
// be typed. It runs the same script building and funding as submitRecord, hence with the fee asset
// and rate now chosen. In each branch where no fee can be found it passes -1 to the widget.
void SupervisionPage::updateCostPreview()
{
    // feeWidget is tested as well because fundRecordTransaction reads its asset and rate from it.
    if (!walletModel || !feeWidget) return;
    const std::optional<SupervisedAssetEntry> entry = currentAsset();
    if (!entry) {
        feeWidget->setTransactionFee(-1);
        return;
    }
    QString error;
    // The old key is null, as in a real freeze.
    const QString script = buildRecordScript("freeze", *entry, UniValue("51"), UniValue(), PLACEHOLDER_SIGNATURE, error);
    if (script.isEmpty()) {
        feeWidget->setTransactionFee(-1);
        return;
    }
    std::string hex;
    CAmount fee = 0;
    if (!fundRecordTransaction(script, *entry, UniValue(UniValue::VARR), UniValue(UniValue::VARR), hex, error, &fee)) {
        feeWidget->setTransactionFee(-1);
        return;
    }
    feeWidget->setTransactionFee(fee);
    CMutableTransaction mtx;
    if (DecodeHexTransaction(mtx, hex, /*try_no_witness=*/false, /*try_witness=*/true)) {
        // With both sigop arguments at zero the size comes from the weight alone, divided by four
        // and rounded up: a weight of 1001 gives 251. If decoding fails, the fee set above stands
        // and the size is not updated.
        feeWidget->setTransactionSize(static_cast<uint32_t>(GetVirtualTransactionSize(CTransaction(mtx), 0, 0)));
    }
}
