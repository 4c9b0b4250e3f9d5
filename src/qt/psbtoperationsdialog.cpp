/*
 * Shows a partially signed transaction and lets the user sign it with the wallet, broadcast it,
 * copy it or save it. The methods share m_psbt: loadTransaction fills it and must come first,
 * signTransaction adds signatures to it, and the other actions read it. After a load or a signing,
 * refreshDisplay rebuilds the description and the status line from it. The dialog also works
 * without a wallet; signing is then off, and the node for a broadcast comes from the client model.
 */
#include <qt/psbtoperationsdialog.h>
#include <qt/forms/ui_psbtoperationsdialog.h>

#include <chainparams.h>
#include <chainprefixes.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <node/psbt.h>
#include <qt/assetamounts.h>
#include <qt/clientmodel.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <streams.h>
#include <support/cleanse.h>
#include <util/error.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <serialize.h>

#include <QFileInfo>
#include <QSaveFile>

namespace {

/** The binary form of psbt; the caller wipes it. */
std::vector<unsigned char> Serialized(const PartiallySignedTx& psbt)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << psbt;
    const auto* begin = reinterpret_cast<const unsigned char*>(stream.data());
    std::vector<unsigned char> bytes(begin, begin + stream.size());
    // The stream holds a second copy of the data, wiped here once bytes has its own.
    CleanseMemory(stream.data(), stream.size());
    return bytes;
}

// Owns a serialized transaction and wipes it when the scope ends, on early returns as well, so the
// callers need no clean-up on each path.
struct Wiped {
    std::vector<unsigned char> bytes;
    ~Wiped()
    {
        // An empty vector may have a null data pointer, so it is left alone.
        if (!bytes.empty()) CleanseMemory(bytes.data(), bytes.size());
    }
};

/** What RudezuUnits::format(unit, amount, false, Always) gives, appended
 *  to out without the temporaries: a hundred outputs format a hundred
 *  amounts. unit is valid. */
void AppendPeggedAmount(QString& out, int unit, CAmount amount)
{
    const uint64_t factor = static_cast<uint64_t>(RudezuUnits::unitFactor(unit));
    const int decimals = RudezuUnits::unitDecimals(unit);
    // Negating in unsigned arithmetic also works for the lowest CAmount, whose positive value does
    // not fit the signed type.
    const uint64_t magnitude = amount < 0 ? uint64_t{0} - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    uint64_t whole = magnitude / factor;
    uint64_t remainder = magnitude % factor;
    // Holds the digits in reverse order, units first. The largest 64-bit number has 20 digits, so
    // 24 places are enough.
    char digits[24];
    int n = 0;
    // Runs at least once, so an amount below one unit still gets its leading 0.
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (amount < 0) out += QLatin1Char('-');
    // Groups of three whole digits, thin spaces between, from four digits on.
    for (int i = n - 1; i >= 0; --i) {
        out += QLatin1Char(digits[i]);
        // The index i is also the number of digits still to come, so a space goes in where that is
        // a multiple of three. For 12345, n is 5: after the 2, i is 3 and the space follows,
        // giving 12 345; after the 5, i is 0 and none is added.
        if (n > 3 && i > 0 && i % 3 == 0) out += QChar(0x2009);
    }
    if (decimals > 0) {
        char fraction[24];
        // Filled from the right, which keeps leading zeros: a remainder of 5 with two decimals
        // becomes "05". The unit may have at most 24 decimals here.
        for (int i = decimals - 1; i >= 0; --i) {
            fraction[i] = static_cast<char>('0' + remainder % 10);
            remainder /= 10;
        }
        out += QLatin1Char('.');
        // The length is passed because fraction has no terminating zero.
        out += QLatin1String(fraction, decimals);
    }
}

QString ErrorText(TransactionError error) { return QString::fromStdString(TransactionErrorString(error).translated); }

} // namespace

size_t CountUnsignedInputs(const PartiallySignedTx& psbt)
{
    size_t n = 0;
    // Adds one for each input that is not final, so an input of several keys with only some of its
    // signatures still counts as unsigned.
    for (const PSBTInput& in : psbt.inputs) n += !in.IsFinal();
    return n;
}

PSBTOperationsDialog::PSBTOperationsDialog(QWidget* parent, WalletModel* wallet_model, ClientModel* client_model)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_form(std::make_unique<Ui::PSBTOperationsDialog>()), m_wallet_model(wallet_model), m_client_model(client_model)
{
    m_form->setupUi(this);
    setWindowTitle(QStringLiteral("PSBT Operations"));
    // A long status (a broadcast's transaction id) wraps within the dialog
    // instead of widening it past the screen.
    m_form->statusBar->setWordWrap(true);
    m_form->statusBar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(m_form->signTransactionButton, &QPushButton::clicked, this, &PSBTOperationsDialog::signTransaction);
    connect(m_form->broadcastTransactionButton, &QPushButton::clicked, this, &PSBTOperationsDialog::broadcastTransaction);
    connect(m_form->copyToClipboardButton, &QPushButton::clicked, this, &PSBTOperationsDialog::copyToClipboard);
    connect(m_form->saveButton, &QPushButton::clicked, this, &PSBTOperationsDialog::saveTransaction);
    connect(m_form->closeButton, &QPushButton::clicked, this, &PSBTOperationsDialog::close);
    // Both stay off until loadTransaction has found out what the transaction allows.
    m_form->signTransactionButton->setEnabled(false);
    m_form->broadcastTransactionButton->setEnabled(false);
}

PSBTOperationsDialog::~PSBTOperationsDialog() = default;

int PSBTOperationsDialog::displayUnit() const
{
    // Without a client model or its options, amounts are shown in whole units.
    if (m_client_model && m_client_model->options()) return m_client_model->options()->displayUnit();
    return RudezuUnits::Whole;
}

void PSBTOperationsDialog::loadTransaction(PartiallySignedTx psbt)
{
    m_psbt = psbt;
    // Finalizes the parameter, not m_psbt, which keeps the transaction as it was loaded. The
    // result answers whether the existing signatures already suffice; with a wallet, fillPSBT
    // below gets the same flag by reference together with m_psbt.
    bool complete = FinalizeAllPsbtInputs(psbt);
    if (m_wallet_model) {
        size_t n_could_sign = 0;
        // With sign=false nothing is signed: the call only adds what the wallet knows and counts
        // the inputs it could sign.
        const TransactionError err = m_wallet_model->wallet().fillPSBT(1, /*sign=*/false, /*bip32derivs=*/true, &n_could_sign, m_psbt, complete);
        if (err != TransactionError::OK) {
            showStatusMessage(tr("Failed to load transaction: %1").arg(ErrorText(err)), Error);
            return;
        }
        // Signing is offered only where it can achieve something: signatures are still lacking,
        // the wallet has private keys, and at least one input is within its reach.
        m_form->signTransactionButton->setEnabled(!complete && !m_wallet_model->wallet().privateKeysDisabled() && n_could_sign > 0);
    } else {
        m_form->signTransactionButton->setEnabled(false);
    }
    m_form->broadcastTransactionButton->setEnabled(complete);
    refreshDisplay();
}

void PSBTOperationsDialog::refreshDisplay()
{
    m_form->transactionDescription->setText(summaryHtml(m_psbt));
    showAnalysisStatus(m_psbt);
}

QString PSBTOperationsDialog::summaryHtml(const PartiallySignedTx& psbt)
{
    const int unit = displayUnit();
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    QString text;
    CAmount total = 0;
    const QString sends = tr(" * Sends %1 to %2");
    // The line's fixed parts around the two places, split once: a hundred
    // outputs would parse the pattern a hundred times.
    const int amount_at = sends.indexOf(QLatin1String("%1")), address_at = sends.indexOf(QLatin1String("%2"));
    // False when a translation drops a placeholder or puts the address before the amount; such a
    // pattern goes through arg() below instead.
    const bool split = amount_at >= 0 && address_at > amount_at;
    const QString before = split ? sends.left(amount_at) : QString();
    // In the untranslated text %1 stands at 9 and %2 at 15, so this takes 15 - 9 - 2 = 4
    // characters from position 11: " to ".
    const QString between = split ? sends.mid(amount_at + 2, address_at - amount_at - 2) : QString();
    const QString after = split ? sends.mid(address_at + 2) : QString();
    // The pegged asset's unit name is read from the options once, not per
    // output.
    const QString pegged_suffix = QStringLiteral(" ") + RudezuUnits::unitName(unit);
    const bool valid_unit = RudezuUnits::isValidUnit(unit);
    const QString line_break = QStringLiteral("<br>");
    const QString missing = QString(QChar(0x2014));
    // Room for about 96 characters per output, so that 100 outputs start with 9600 and the text
    // seldom has to grow.
    text.reserve(int(psbt.outputs.size()) * 96);
    static const std::string no_address;
    for (const PSBTOutput& out : psbt.outputs) {
        // Refers into the address cache, not to a copy. It must be used up before the next
        // addressText call, which may clear the cache.
        const std::string& address = out.script ? addressText(*out.script) : no_address;
        const CAsset asset(out.m_asset);
        // An output without an asset counts as pegged for the total, though its amount still takes
        // the general formatting path below.
        const bool is_pegged = asset == pegged || asset.IsNull();
        // AppendPeggedAmount knows only the pegged asset and needs a valid unit; anything else, a
        // missing amount included, goes through amount_text.
        const bool fast = split && out.amount && asset == pegged && valid_unit;
        QString amount_text = missing;
        if (out.amount) {
            if (!fast) amount_text = GUIUtil::FormatAssetAmount(asset, *out.amount, unit, RudezuUnits::Always, true);
            // Only the pegged asset's outputs add up to a total in its units.
            if (is_pegged) {
                // On overflow the built-in leaves a wrapped sum in total, so it is replaced by the
                // largest amount. Further positive amounts overflow again and keep it there.
                if (__builtin_add_overflow(total, *out.amount, &total)) total = std::numeric_limits<CAmount>::max();
            }
        }
        // Addresses are ASCII.
        const QLatin1String address_text(address.data(), int(address.size()));
        if (split) {
            text += before;
            if (fast) {
                AppendPeggedAmount(text, unit, *out.amount);
                text += pegged_suffix;
            } else {
                text += amount_text;
            }
            text += between;
            text += address_text;
            text += after;
        } else {
            // The two-argument form fills both places in one go, so a "%" sequence inside the
            // amount text is not taken for a placeholder.
            text += sends.arg(amount_text, QString(address_text));
        }
        text += line_break;
    }
    const node::PsbtAnalysisResult analysis = node::AnalyzePartiallySignedTx(psbt);
    text += QStringLiteral(" * ");
    if (analysis.fee) {
        // A fee that names no asset is taken to be in the pegged asset.
        const CAsset fee_asset = analysis.fee_asset ? CAsset(*analysis.fee_asset) : pegged;
        text += tr("Pays transaction fee: ");
        if (fee_asset == pegged || fee_asset.IsNull()) {
            // The fee is shown in whole units whatever display unit is chosen; only the total
            // below follows the choice.
            text += RudezuUnits::formatWithUnit(RudezuUnits::Whole, *analysis.fee, false, RudezuUnits::Standard);
        } else {
            text += GUIUtil::FormatAssetAmount(fee_asset, *analysis.fee, RudezuUnits::Whole, RudezuUnits::Standard, true);
        }
        text += QStringLiteral("<hr />");
        QStringList alternatives;
        for (const int u : RudezuUnits::allUnits()) {
            // The total already appears in the display unit, so only the other units go into the
            // "(=...)" line.
            if (u == displayUnit()) continue;
            alternatives << RudezuUnits::formatHtmlWithUnit(u, total, false, RudezuUnits::Standard);
        }
        text += QStringLiteral("<b>%1</b>: <b>%2</b>").arg(tr("Total Amount"), RudezuUnits::formatHtmlWithUnit(unit, total, false, RudezuUnits::Standard));
        text += QStringLiteral("<br /><span style='font-size:10pt; font-weight:normal;'>(=%1)</span>")
                    .arg(alternatives.join(QStringLiteral(" ") + tr("or") + QStringLiteral(" ")));
    } else {
        // Without a known fee the total is left out as well, even though the loop above has summed
        // the outputs.
        text += tr("Unable to calculate transaction fee or total transaction amount.");
    }
    const size_t unsigned_inputs = CountUnsignedInputs(psbt);
    if (unsigned_inputs > 0) {
        text += QStringLiteral("<br><br>");
        text += tr("Transaction has %1 unsigned inputs.").arg(QString::number(unsigned_inputs));
    }
    return text;
}

const std::string& PSBTOperationsDialog::addressText(const CScript& script)
{
    const ChainPrefixes& prefixes = SelectedChainPrefixes();
    AddressTexts& cache = m_address_texts;
    const std::vector<unsigned char>& pubkey_prefix = prefixes.base58Prefixes[ChainPrefixes::PUBKEY_ADDRESS];
    const std::vector<unsigned char>& script_prefix = prefixes.base58Prefixes[ChainPrefixes::SCRIPT_ADDRESS];
    // A transaction's outputs are bounded, a dialog's transactions are not:
    // past this many scripts the texts are made again.
    constexpr size_t MAX_CACHED = 10000;
    // The texts depend on the chain's address prefixes, so a change in any of the three makes the
    // cached ones stale. The whole cache is dropped then, as it is when full, and the prefixes it
    // now belongs to are noted.
    if (cache.pubkey_prefix != pubkey_prefix || cache.script_prefix != script_prefix || cache.hrp != prefixes.bech32_hrp ||
        cache.by_script.size() >= MAX_CACHED) {
        cache.by_script.clear();
        cache.pubkey_prefix = pubkey_prefix;
        cache.script_prefix = script_prefix;
        cache.hrp = prefixes.bech32_hrp;
    }
    const auto [it, inserted] = cache.by_script.try_emplace(script);
    // True only for a script not seen before. One lookup thus both finds a known text and makes
    // the place for a new one.
    if (inserted) {
        CTxDestination dest;
        // A script without a destination keeps the empty text. That is cached too, so the script
        // is not examined again.
        if (ExtractDestination(script, dest)) it->second = EncodeDestination(dest);
    }
    return it->second;
}

size_t PSBTOperationsDialog::countSignableInputs(const PartiallySignedTx&)
{
    // Zero stands for no wallet and for a failed call as well as for no fitting keys;
    // showAnalysisStatus therefore tests for a missing wallet before it reads the count.
    if (!m_wallet_model) return 0;
    size_t n = 0;
    bool complete = false;
    // A dry run on m_psbt: sign=false makes it count the inputs the wallet could sign without
    // signing them.
    if (m_wallet_model->wallet().fillPSBT(1, /*sign=*/false, /*bip32derivs=*/false, &n, m_psbt, complete) != TransactionError::OK) return 0;
    return n;
}

void PSBTOperationsDialog::showAnalysisStatus(const PartiallySignedTx& psbt)
{
    const node::PsbtAnalysisResult analysis = node::AnalyzePartiallySignedTx(psbt);
    const size_t n = countSignableInputs(psbt);
    switch (analysis.next) {
    case PSBTRole::UPDATER:
        showStatusMessage(tr("Transaction is missing some information about inputs."), Warning);
        break;
    case PSBTRole::SIGNER: {
        QString text = tr("Transaction still needs signature(s).");
        StatusKind kind = Info;
        // The first obstacle found is the one named: no wallet, then a wallet without private
        // keys, then one whose keys do not fit. With none of them the plain message stays at Info.
        if (!m_wallet_model) {
            text += QStringLiteral(" ") + tr("(But no wallet is loaded.)");
            kind = Warning;
        } else if (m_wallet_model->wallet().privateKeysDisabled()) {
            text += QStringLiteral(" ") + tr("(But this wallet cannot sign transactions.)");
            kind = Warning;
        } else if (n < 1) {
            text += QStringLiteral(" ") + tr("(But this wallet does not have the right keys.)");
            kind = Warning;
        }
        showStatusMessage(text, kind);
        break;
    }
    // Both roles mean that no signature is missing: what remains is to assemble the final scripts
    // or to take out the finished transaction.
    case PSBTRole::FINALIZER:
    case PSBTRole::EXTRACTOR:
        showStatusMessage(tr("Transaction is fully signed and ready for broadcast."), Info);
        break;
    default:
        showStatusMessage(tr("Transaction status is unknown."), Error);
        break;
    }
}

void PSBTOperationsDialog::showStatusMessage(const QString& message, StatusKind kind)
{
    m_form->statusBar->setText(message);
    QString sheet;
    switch (kind) {
    case Info:
        sheet = QStringLiteral("QLabel { background-color : lightgreen }");
        break;
    case Warning:
        sheet = QStringLiteral("QLabel { background-color : orange }");
        break;
    case Error:
        sheet = QStringLiteral("QLabel { background-color : red }");
        break;
    }
    // A style sheet set again restyles the label for nothing.
    if (!sheet.isEmpty() && m_form->statusBar->styleSheet() != sheet) m_form->statusBar->setStyleSheet(sheet);
    m_form->statusBar->show();
}

void PSBTOperationsDialog::signTransaction()
{
    if (!m_wallet_model) return;
    // Kept in a local so that it lives until the method returns. A refused unlock does not end the
    // method: signing is tried all the same, and the scope's validity only chooses the message at
    // the end.
    const WalletModel::UnlockScope scope = m_wallet_model->requestUnlock();
    // The wallet counts only the inputs its signatures completed; an input
    // of several keys that gained one signature counts too, or a partly
    // signed multisig spend would read "Could not sign any more inputs.".
    std::vector<std::pair<size_t, bool>> before;
    before.reserve(m_psbt.inputs.size());
    // Taken before signing, because fillPSBT changes m_psbt in place and the old state could not
    // be told afterwards.
    for (const PSBTInput& in : m_psbt.inputs) before.emplace_back(in.partial_sigs.size(), in.IsFinal());
    size_t n_signed = 0;
    bool complete = false;
    const TransactionError err = m_wallet_model->wallet().fillPSBT(1, /*sign=*/true, /*bip32derivs=*/true, &n_signed, m_psbt, complete);
    if (err != TransactionError::OK) {
        showStatusMessage(tr("Failed to sign transaction: %1").arg(ErrorText(err)), Error);
        return;
    }
    size_t gained = 0;
    for (size_t i = 0; i < m_psbt.inputs.size() && i < before.size(); ++i) {
        const PSBTInput& in = m_psbt.inputs[i];
        // An input gains when it became final or holds more partial signatures than before. A
        // two-of-three input going from 0 to 1 signature adds one here, though it is not complete.
        // The test for final stands apart, so it does not depend on what finalizing does to
        // partial_sigs.
        gained += (in.IsFinal() && !before[i].second) || in.partial_sigs.size() > before[i].first;
    }
    // The larger count and not the sum, since an input completed by this call may appear in both.
    n_signed = std::max(n_signed, gained);
    // Must run before the messages below: it writes the analysis to the same status line and would
    // otherwise replace the result of the signing.
    refreshDisplay();
    // Tested before the lock, so a transaction that is complete is reported as such even when the
    // wallet stayed locked.
    if (complete) {
        showStatusMessage(tr("Signed transaction successfully. Transaction is ready to broadcast."), Info);
        m_form->broadcastTransactionButton->setEnabled(true);
    } else if (!scope.isValid()) {
        showStatusMessage(tr("Cannot sign inputs while wallet is locked."), Warning);
    } else if (n_signed > 0) {
        showStatusMessage(tr("Signed %1 inputs, but more signatures are still required.").arg(n_signed), Info);
    } else {
        showStatusMessage(tr("Could not sign any more inputs."), Warning);
    }
}

void PSBTOperationsDialog::broadcastTransaction()
{
    CMutableTransaction mtx;
    // Builds the network transaction in mtx; on false there is none to send, and the method ends
    // with an error in the status line.
    if (!m_psbt.ExtractFinalTx(mtx)) {
        showStatusMessage(tr("Unknown error processing transaction."), Error);
        return;
    }
    const SharedTransaction tx = std::make_shared<const CTransaction>(mtx);
    std::string err_string;
    // Without a wallet the node is reached through the client model, so one of the two must be
    // set.
    interfaces::Node& node = m_wallet_model ? m_wallet_model->node() : m_client_model->node();
    const TransactionError error = node.broadcastTransaction(tx, MAX_BROADCAST_FEE, err_string);
    if (error == TransactionError::OK) {
        showStatusMessage(tr("Transaction broadcast successfully! Transaction ID: %1").arg(QString::fromStdString(tx->GetHash().GetHex())), Info);
    } else {
        showStatusMessage(tr("Transaction broadcast failed: %1").arg(ErrorText(error)), Error);
    }
}

void PSBTOperationsDialog::copyToClipboard()
{
    Wiped data{Serialized(m_psbt)};
    // The clipboard gets the binary form as base64 text, while saveToPath writes the raw bytes.
    GUIUtil::SetClipboard(QString::fromStdString(EncodeBase64(data.bytes)));
    showStatusMessage(tr("PSBT copied to clipboard."), Info);
}

void PSBTOperationsDialog::saveTransaction()
{
    QString suggestion;
    // Without an unsigned transaction the suggested name is just ".psbt".
    if (m_psbt.unsigned_tx) {
        QStringList parts;
        for (const CTxOut& out : m_psbt.unsigned_tx->vout) {
            // Only what is explicit names the file.
            if (!out.nValue.IsExplicit()) continue;
            CTxDestination dest;
            (void)ExtractDestination(out.scriptPubKey, dest);
            parts << QString::fromStdString(EncodeDestination(dest)) + QStringLiteral("-") +
                         RudezuUnits::format(displayUnit(), out.nValue.GetAmount(), false, RudezuUnits::Standard);
        }
        // Two explicit outputs give a name of the form address-amount-address-amount, to which the
        // suffix is added below.
        suggestion = parts.join(QStringLiteral("-"));
    }
    suggestion += QStringLiteral(".psbt");
    const QString path = GUIUtil::GetSaveFileNameWithSuffix(this, tr("Save Transaction Data"), suggestion,
                                                            tr("Partially Signed Transaction (Binary)") + QStringLiteral(" (*.psbt)"), nullptr);
    // With no path chosen, nothing is written and the status line stays as it was.
    if (path.isEmpty()) return;
    saveToPath(path);
}

bool PSBTOperationsDialog::saveToPath(const QString& path)
{
    Wiped data{Serialized(m_psbt)};
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves an earlier file at path intact.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    // A short write counts as a failure too, so a truncated transaction is not committed.
    if (ok) ok = file.write(reinterpret_cast<const char*>(data.bytes.data()), qint64(data.bytes.size())) == qint64(data.bytes.size());
    if (ok) ok = file.commit();
    if (!ok) {
        // Read before cancelWriting, so that the message tells why the open, write or commit
        // failed.
        const QString reason = file.errorString();
        file.cancelWriting();
        showStatusMessage(tr("Could not write %1: %2").arg(path, reason), Error);
        return false;
    }
    showStatusMessage(tr("PSBT saved to disk."), Info);
    return true;
}
