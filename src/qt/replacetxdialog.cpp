/*
 * Builds the dialog that replaces an unconfirmed wallet transaction, either with the same payment
 * at a higher fee or with an edited payment. The constructor lays out the widgets, load() reads
 * the original once and fills them, and recompute() then derives the size, table, verdict, notes
 * and the state of OK. Edits do not compute anything themselves: the slots pass them to m_frame,
 * which was handed recompute() as its callback. The shared state is m_target_rate, a rate in
 * policy value per 1000 vbytes, so it stays meaningful when the fee asset changes.
 */
#include <qt/replacetxdialog.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <chainparams_globals.h>
#include <confidential_validation.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <pos/policy_asset.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/feetable.h>
#include <qt/guiutil.h>
#include <qt/guiutil_widgets.h>
#include <qt/optionsmodel.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <txmempool_fee_state.h>
#include <util/overflow.h>

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace {

using namespace feedialog;

// Keeps all eight decimals, so 0.5 becomes "0.50000000"; recompute() uses it for the reference
// currency rows, while the asset rows go through FormatTrimmedDecimal.
QString Fixed8(double x) { return QString::number(x, 'f', 8); }

CAsset PolicyAsset() { return g_policy_asset; }

} // namespace


// The order matters: load() writes into the widgets and so runs after they exist, and recompute()
// needs the fee, size and rate that load() stores.
ReplaceTxDialog::ReplaceTxDialog(WalletModel& wallet_model, const uint256& txid, Mode mode, QWidget* parent)
    : QDialog(parent), m_wallet_model(wallet_model), m_txid(txid), m_mode(mode)
{
    setObjectName(QStringLiteral("ReplaceTxDialog"));
    setWindowTitle(mode == BumpFee ? tr("Increase transaction fee (RBF)") : tr("Replace transaction (RBF)"));
    // The texts and tables scroll above the buttons: the dialog keeps the
    // height they need where the screen has it, and scrolls where not.
    QVBoxLayout* layout = m_frame.Begin(this, QStringLiteral("replaceTxContent"),
                                        mode == BumpFee ? tr("Re-sends this payment untouched, with a fee you choose. Recipient and amount "
                                                             "stay exactly as they are; only what it pays a producer changes.")
                                                        : tr("Re-spends this transaction's inputs, replacing it before it confirms. "
                                                             "Recipient, amount and asset start as the original's — what a replacement "
                                                             "normally changes is only the fee."));

    auto* entry = new QGridLayout();
    entry->setHorizontalSpacing(12);
    auto* send_to = new QLabel(tr("Send to:"), this);
    m_recipient = new QLineEdit(this);
    m_recipient->setObjectName(QStringLiteral("recipient"));
    m_recipient_note = new QLabel(this);
    m_recipient_note->setObjectName(QStringLiteral("recipientNote"));
    m_recipient_note->setWordWrap(true);
    auto* amount_label = new QLabel(tr("Amount:"), this);
    m_asset_box = new QComboBox(this);
    m_asset_box->setObjectName(QStringLiteral("asset"));
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount_note = new QLabel(this);
    m_amount_note->setObjectName(QStringLiteral("amountNote"));
    m_amount_note->setWordWrap(true);
    auto* fee_in = new QLabel(tr("Pay the fee in:"), this);
    m_fee_asset_box = new QComboBox(this);
    m_fee_asset_box->setObjectName(QStringLiteral("feeAsset"));
    entry->addWidget(send_to, 0, 0);
    entry->addWidget(m_recipient, 0, 1, 1, 2);
    entry->addWidget(m_recipient_note, 1, 1, 1, 2);
    entry->addWidget(amount_label, 2, 0);
    entry->addWidget(m_asset_box, 2, 1);
    entry->addWidget(m_amount, 2, 2);
    entry->addWidget(m_amount_note, 3, 1, 1, 2);
    entry->addWidget(fee_in, 4, 0);
    entry->addWidget(m_fee_asset_box, 4, 1, 1, 2);
    layout->addLayout(entry);
    // Everything that describes the payment itself, hidden in BumpFee mode. The fee asset row is
    // left out because both modes let the user choose it. A new widget about the recipient or
    // amount has to be added here, or it would appear in a plain fee bump.
    m_replace_only = {send_to, m_recipient, m_recipient_note, amount_label, m_asset_box, m_amount, m_amount_note};

    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("warning"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(ORANGE);
    m_warning->hide();
    layout->addWidget(m_warning);

    m_frame.Finish(this, {tr("Original"), tr("Replacement"), tr("Difference")},
                   {QStringLiteral("original"), QStringLiteral("replacement"), QStringLiteral("difference")}, QStringLiteral("verdict"));
    // Index 1 is the replacement column, the middle one of the three named above. textEdited fires
    // for typing but not for setText(), so text set by the program does not come back as a user's
    // edit.
    for (QLineEdit* cell : m_frame.table.cells[1]) connect(cell, &QLineEdit::textEdited, this, &ReplaceTxDialog::onFeeCellEdited);

    connect(m_recipient, &QLineEdit::textEdited, this, &ReplaceTxDialog::onRecipientEdited);
    connect(m_amount, &QLineEdit::textEdited, this, &ReplaceTxDialog::onRecipientEdited);
    connect(m_asset_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &ReplaceTxDialog::onRecipientEdited);
    connect(m_fee_asset_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &ReplaceTxDialog::onFeeAssetChanged);

    if (!load()) {
        // Nothing to replace: OK would hand the wallet a zero rate.
        m_frame.Ok()->setEnabled(false);
        return;
    }
    // The widgets are hidden, not left out: load() and recompute() write to them in both modes
    // without checking for null.
    if (mode == BumpFee) {
        for (QWidget* w : m_replace_only) w->hide();
    }
    // The direct call gives the dialog its figures and verdict at opening, before any edit has
    // asked for them.
    m_frame.StartDebounce(this, [this] { recompute(); });
    recompute();
}

// Reads the original into the members and fills the widgets; false when the wallet does not have
// the transaction. Meant to run once: m_recipient_count and the combo box entries are added to,
// not reset, so a second call would double them.
bool ReplaceTxDialog::load()
{
    interfaces::Wallet& wallet = m_wallet_model.wallet();
    interfaces::Node& node = m_wallet_model.node();
    m_original = wallet.getTx(m_txid);
    if (!m_original) return false;
    const CTransaction& tx = *m_original;

    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int num_blocks = 0;
    const interfaces::WalletTxSummary record = wallet.getWalletTxDetails(m_txid, status, order_form, in_mempool, num_blocks);

    // Each step feeds the next: the fee asset decides in what the fee is counted, and the fee with
    // its asset gives the policy value that the minimum in recompute() is built on.
    m_original_fee_asset = FeeAssetOfTransaction(tx, PolicyAsset());
    // What the original paid: without fee outputs that is the wallet's
    // inputs less the outputs, never a fee map (empty there).
    m_original_fee = FeePaidByTransaction(tx, record, m_original_fee_asset);
    m_original_size = GetVirtualTransactionSize(tx, 0, 0);
    m_original_fee_value = PolicyValueOfFee(m_original_fee, node.getAssetInfo(m_original_fee_asset));

    // Absence from the mempool is not enough, as a mined transaction has left it too; only with a
    // depth of 0 does it count as dropped.
    m_dropped = !in_mempool && status.depth_in_main_chain == 0;
    m_record_time = record.time;

    // Picks the output the dialog treats as the payment: the one with the largest amount in base
    // units, leaving out fee and change. With amounts 3, 7 and 7 the second is chosen, since an
    // equal amount does not displace an earlier one. The first candidate is taken even at 0, so a
    // recipient can be shown though its amount is unreadable.
    int chosen = -1;
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& out = tx.vout[i];
        if (out.IsFee()) continue;
        // The record's lists are checked for length before each use. An output beyond the change
        // list counts as a recipient, and one beyond the amounts list gets 0.
        if (i < record.txout_is_change.size() && record.txout_is_change[i]) continue;
        ++m_recipient_count;
        // A negative amount is raised to 0, which recompute() later reports as an amount that
        // could not be read.
        const CAmount amount = i < record.txout_amounts.size() ? std::max<CAmount>(record.txout_amounts[i], 0) : 0;
        if (chosen < 0 || amount > m_original_amount) {
            chosen = int(i);
            m_original_amount = amount;
            const std::optional<CAsset> asset = AssetOfWalletOutput(record, i);
            m_original_asset = asset.value_or(CAsset());
            m_original_asset_known = asset.has_value();
            m_recipient_blinded = !out.nValue.IsExplicit();
            // Cleared for each new choice: otherwise a larger output without a valid address would
            // be shown with the address of the smaller one chosen before it.
            m_original_recipient.clear();
            if (i < record.txout_address.size() && IsValidDestination(record.txout_address[i])) {
                m_original_recipient = QString::fromStdString(EncodeDestination(record.txout_address[i]));
            }
        }
    }

    // The parents' state is read waiting for the wallet: a try-read gives
    // up while the wallet is busy (its balance poll, a notification), and a
    // stuck parent would then pass for a confirmed one.
    for (const CTxIn& in : tx.vin) {
        interfaces::WalletTxStatus parent_status;
        interfaces::WalletOrderForm order_form;
        bool in_mempool = false;
        int blocks = 0;
        const interfaces::WalletTxSummary parent =
            wallet.getWalletTxDetails(in.prevout.hash, parent_status, order_form, in_mempool, blocks);
        // Judges only parents the wallet has a record of; for others parent.tx is null and they
        // are passed over. The first unconfirmed one is enough, because the verdict names a single
        // transaction.
        if (parent.tx && parent_status.depth_in_main_chain == 0) {
            m_unconfirmed_parent = QString::fromStdString(in.prevout.hash.GetHex());
            break;
        }
    }

    const int unit = DisplayUnit(m_wallet_model);
    m_recipient->setText(m_original_recipient);
    if (m_original_amount > 0 && m_original_asset_known) {
        // Written without digit separators and in the same display unit amountValid() parses with,
        // so the untouched text should read back as the original amount.
        m_amount->setText(GUIUtil::FormatAssetAmount(m_original_asset, m_original_amount, unit, RudezuUnits::Never, false));
    }
    // With the switch off there is one fixed entry, and asset() returns the policy asset without
    // looking at the box.
    if (g_con_any_asset_fees) {
        for (const CAsset& a : m_wallet_model.assetTypes()) {
            GUIUtil::AddAssetChoice(m_asset_box, a);
        }
        const int at = m_asset_box->findData(QString::fromStdString(m_original_asset.GetHex()));
        // An original asset missing from the wallet's types leaves the selection where it was;
        // recompute() then finds the chosen asset different and says what the original pays.
        if (at >= 0) m_asset_box->setCurrentIndex(at);
    } else {
        m_asset_box->addItem(RudezuUnits::PeggedAssetNameCopy(), QString::fromStdString(PolicyAsset().GetHex()));
        m_asset_box->setEnabled(false);
    }
    // Names of assets known only by their ids come shortened, the whole id
    // in the entry's tool tip: a 64-digit id would widen the dialog past a
    // small screen.
    m_fee_asset_box->addItem(tr("Keep original (%1)").arg(GUIUtil::AssetShortName(m_original_fee_asset)),
                             QString::fromStdString(m_original_fee_asset.GetHex()));
    // The original's fee asset is entry 0 and thus the initial choice, so nothing changes asset
    // unless the user asks for it.
    m_fee_asset_box->setItemData(0, QString::fromStdString(m_original_fee_asset.GetHex()), Qt::ToolTipRole);
    AddFeeAssetChoices(m_fee_asset_box, m_wallet_model, m_original_fee_asset);
    // Only Replace mode rebuilds the payment from the single recipient above; a fee bump keeps the
    // original's outputs to all of its recipients.
    if (m_recipient_count > 1 && m_mode == Replace) {
        m_warning->setText(tr("The original pays %n recipients, and a replacement made here pays only the one above — the others would not be "
                              "paid at all.",
                              "", m_recipient_count));
        m_warning->show();
    }
    // startingRate() reads the fee value and size stored above, so it cannot move ahead of them.
    // The age is taken once here and does not grow while the dialog stays open. The original's
    // size stands in until a wallet draft supplies another.
    m_target_rate = startingRate();
    m_original_rate = RatePerKvB(m_original_fee_value, m_original_size);
    m_age = SecondsSince(m_record_time);
    m_replacement_size = m_original_size;

    QString summary = tr("Unconfirmed since %1, %2 bytes, fee %3.")
                          .arg(GUIUtil::FormatDateTime(m_record_time), QString::number(m_original_size),
                               GUIUtil::FormatAssetAmount(m_original_fee_asset, m_original_fee, unit, RudezuUnits::Standard, true));
    // Put in front of the fee summary only when both amount and asset were readable, and the
    // address is added only if one was found.
    if (m_original_amount > 0 && m_original_asset_known) {
        summary = tr("Paying %1%2. ")
                      .arg(GUIUtil::FormatAssetAmount(m_original_asset, m_original_amount, unit, RudezuUnits::Standard, true),
                           m_original_recipient.isEmpty() ? QString() : tr(" to %1").arg(m_original_recipient)) +
                  summary;
    }
    m_frame.summary->setText(summary);
    return true;
}

// The rate the dialog opens with, from the original's fee value and size and the mempool state at
// the time of the call. The last argument tells the helper whether this is a fee bump.
CAmount ReplaceTxDialog::startingRate() const
{
    return ReplacementStartingRate(m_original_fee_value, m_original_size, m_wallet_model.node().getMempoolFeeState(), m_mode == BumpFee);
}

// Trimmed so that a space pasted along with an address neither makes it invalid nor makes it look
// different from the original's recipient.
QString ReplaceTxDialog::recipient() const { return m_recipient->text().trimmed(); }

CAsset ReplaceTxDialog::asset() const
{
    if (!g_con_any_asset_fees) return PolicyAsset();
    return AssetOfItem(m_asset_box);
}

// Parses the text in the chosen asset and the current display unit, and refuses 0 and less. out is
// written only on success, so a caller keeps its own value on failure.
bool ReplaceTxDialog::amountValid(CAmount& out) const
{
    CAmount v = 0;
    if (!GUIUtil::ParseAssetAmount(asset(), m_amount->text(), DisplayUnit(m_wallet_model), &v) || v <= 0) return false;
    out = v;
    return true;
}

// 0 means no valid amount; it cannot be mistaken for a typed one, as amountValid() refuses 0.
CAmount ReplaceTxDialog::amount() const
{
    CAmount v = 0;
    return amountValid(v) ? v : 0;
}

CAsset ReplaceTxDialog::feeAsset() const { return AssetOfItem(m_fee_asset_box); }

void ReplaceTxDialog::onRecipientEdited() { m_frame.Restart(); }

// Clears the note under the table's cells, which was about a fee typed for the previous asset.
// m_target_rate is kept: it is in policy value, and recompute() converts it to the new asset.
void ReplaceTxDialog::onFeeAssetChanged()
{
    SetFeeCellNote(m_frame.table.cell_note, QString());
    m_frame.Restart();
}

// One slot for all cells of the replacement column; sender() tells which was typed in, and is null
// if this is called directly and not through a signal.
void ReplaceTxDialog::onFeeCellEdited()
{
    m_frame.TakeTypedFee(qobject_cast<QLineEdit*>(sender()), m_wallet_model.node(), feeAsset(), m_replacement_size, m_target_rate,
                         [this] { recompute(); });
}

// Derives everything shown from the inputs and m_target_rate, in order: size, fee, minimum, table,
// verdict, notes, OK. Three measures run side by side: policy value, which the node's rules are
// compared in; base units of the fee asset; and the reference currency. Only the first decides
// whether the fee is enough.
void ReplaceTxDialog::recompute()
{
    if (!m_original) return;
    interfaces::Node& node = m_wallet_model.node();
    const CAsset fee_asset = feeAsset();
    // The verdict and the notes are what the user weighs before paying:
    // they name an unnamed fee asset by its whole id (and wrap); the rows of
    // the fee table by its id cut in the middle, whole in the chooser's tool
    // tip.
    const QString fee_name = GUIUtil::AssetDisplayName(fee_asset);
    const QString row_name = GUIUtil::AssetShortName(fee_asset);
    const QString currency = GUIUtil::ReferenceCurrency();
    const AssetInfo info = node.getAssetInfo(fee_asset);
    const AssetInfo original_info = node.getAssetInfo(m_original_fee_asset);
    // Decimals and the matching power of ten for each fee asset: dividing base units by D or OD
    // gives whole units. With 8 decimals, 1500 base units are 0.000015.
    const int d = info.precision, od = original_info.precision;
    const double D = GUIUtil::PowerOfTen(d), OD = GUIUtil::PowerOfTen(od);
    // 0 stands for no market price, and every use below checks for it before showing a currency
    // figure.
    const double p = info.has_market_price ? info.market_price : 0;
    const double op = original_info.has_market_price ? original_info.market_price : 0;
    // Read once, so the minimum, the next block's rate and the verdict all rest on the same state.
    const MempoolFeeState state = node.getMempoolFeeState();
    const bool differs = fee_asset != m_original_fee_asset;
    CAmount parsed_amount = 0;
    // Always true for a fee bump, whose payment is not editable. In Replace mode parsed_amount is
    // filled only if the address passed first, so it may be used only when valid holds.
    const bool valid = m_mode == BumpFee || (IsValidDestinationString(recipient().toStdString()) && amountValid(parsed_amount));

    LabelFeeRows(m_frame.table.row_labels, row_name, currency);
    // Cleared on each pass, as an error left from an earlier draft would keep a fee bump's OK
    // disabled.
    m_draft_error.clear();

    // While the figures come from a typed cell no new draft is made; the size, the estimate flag
    // and the draft's fee from the previous pass stay in use.
    if (!m_frame.FromCell()) {
        const bool may_draft = info.accepted && (m_mode == BumpFee || valid);
        if (may_draft) {
            int64_t vsize = 0;
            QString error;
            bool drafted = false;
            // Dropped before the attempt, so a failed draft leaves no earlier fee behind.
            m_draft_fee.reset();
            if (m_mode == BumpFee) {
                CAmount new_fee = 0;
                drafted = m_wallet_model.previewFeeIncrease(m_txid, fee_asset, CFeeRate(m_target_rate), vsize, new_fee, error);
                // Stored with the asset and rate it was drafted for; the fee is used below only
                // while both still match, so a later change of rate cannot show an outdated total.
                if (drafted) m_draft_fee = DraftFee{fee_asset, m_target_rate, new_fee};
            } else {
                // This preview returns a size but no fee, so in Replace mode the total is worked
                // out from the size and rate.
                drafted = m_wallet_model.previewReplacement(m_txid, recipient(), asset(), parsed_amount, fee_asset, CFeeRate(m_target_rate), vsize, error);
            }
            if (drafted && vsize > 0) {
                m_replacement_size = vsize;
                m_size_is_estimate = false;
            } else {
                // Falls back on the original's size. The error blocks OK for a fee bump, but in
                // Replace mode it only appears in the notes.
                m_replacement_size = m_original_size;
                m_size_is_estimate = true;
                m_draft_error = error;
            }
        } else {
            // No draft was attempted, so there is no error to report, only an estimated size.
            m_replacement_size = m_original_size;
            m_size_is_estimate = true;
        }
    }

    const int64_t S = m_replacement_size;
    const CAmount R = CFeeRate(m_target_rate).GetFeeInAsset(1000, fee_asset);
    // The fee asset's rate per 100 vbytes. It is kept as a double because dividing by ten can
    // leave a tenth of a base unit: 2505 per 1000 gives 250.5, which is why rates are formatted
    // with d + 1 decimals.
    const double r100 = double(R) * 100 / 1000;
    // The wallet's draft of the bump at this rate knows its fee (what the
    // confirmation asks about and the wallet pays); the rate times the
    // draft's size would count the size of a transaction not signed yet.
    const bool from_draft = m_draft_fee && m_draft_fee->asset == fee_asset && m_draft_fee->rate == m_target_rate;
    // Otherwise the fee the wallet pays for S vbytes at the rate: the rate's
    // fee in policy value, then that in the asset (the rate's fee per kvB in
    // the asset times the size would round twice).
    const double T = from_draft ? double(m_draft_fee->fee)
                     : S >= 1   ? double(CFeeRate(m_target_rate).GetFeeInAsset(static_cast<uint32_t>(std::min<int64_t>(S, std::numeric_limits<uint32_t>::max())), fee_asset))
                                : 0;
    // The replacement's total in policy value, rounded up, for comparison with the minimum. A rate
    // of 1001 and 141 vbytes give 141.141, so 142.
    const CAmount V = S >= 1 ? CeilToAmount(double(m_target_rate) * double(S) / 1000) : 0;
    // The original's rate per 100 vbytes in its own fee asset: a fee of 300 over 150 vbytes is
    // 2000 per 1000, so 200. An unknown size gives 0 instead of a division by zero.
    const double o100 = m_original_size >= 1 ? double(m_original_fee) * 1000 / double(m_original_size) * 100 / 1000 : 0;
    CAmount incremental = state.incrementalrelayfee;
    // A fee bump counts with an increment of at least 5000 per 1000 vbytes, so its minimum can be
    // higher than that of a replacement of the same size.
    if (m_mode == BumpFee) incremental = std::max<CAmount>(incremental, 5000);
    // The minimum total in policy value: the original's fee value plus the increment for the new
    // size, but not below the relay minimum for that size. With an original value of 500, 200
    // vbytes and both rates at 1000, that is max(200 + 500, 200) = 700; the 5000 increment of a
    // bump makes it 1500. The saturating addition keeps a huge fee from overflowing.
    const CAmount M = std::max(SaturatingAdd(CeilToAmount(double(incremental) * double(S) / 1000), m_original_fee_value),
                               CeilToAmount(double(state.minrelaytxfee) * double(S) / 1000));
    const bool enough = V >= M && info.accepted;
    // The rate the next block asks, never below the relay minimum. It is in policy value per 1000
    // vbytes, so it compares directly with m_target_rate and m_original_rate.
    const CAmount N = std::max(state.next_block_min_feerate, state.minrelaytxfee);
    // M is a total, not a rate. Treating it as a rate and asking for the fee of 1000 vbytes gives
    // the same total converted to the fee asset.
    const CAmount m = CFeeRate(M).GetFeeInAsset(1000, fee_asset);
    const QString minimum_text = AmountWithReference(double(m) / D, d, fee_name, p, currency);
    const CAmount n = CFeeRate(N).GetFeeInAsset(1000, fee_asset);
    const QString next_text = AmountWithReference(double(n) * 100 / 1000 / D, d + 1, fee_name, p, currency);

    const double fee = double(m_original_fee);
    // Columns are original, replacement and difference; within each come the rate in the asset,
    // the rate in the currency, the total in the asset and the total in the currency. The asset
    // rows are labelled with the chosen fee asset, so an original paid in another one gets a dash
    // and no difference. The currency rows can still be subtracted then, as each side is converted
    // at its own price.
    const QString figures[3][FEE_ROWS] = {
        {differs ? DASH : GUIUtil::FormatTrimmedDecimal(o100 / OD, od + 1), op > 0 ? Fixed8(o100 / OD * op) : DASH,
         differs ? DASH : GUIUtil::FormatTrimmedDecimal(fee / OD, od), op > 0 ? Fixed8(fee / OD * op) : DASH},
        {GUIUtil::FormatTrimmedDecimal(r100 / D, d + 1), p > 0 ? Fixed8(r100 / D * p) : QString(), S < 1 ? DASH : GUIUtil::FormatTrimmedDecimal(T / D, d),
         S < 1 || p <= 0 ? QString() : Fixed8(T / D * p)},
        {differs ? QString() : FormatSignedDifference((r100 - o100) / D, d + 1, false),
         p > 0 && op > 0 ? FormatSignedDifference(r100 / D * p - o100 / OD * op, 8, true) : QString(),
         differs ? QString() : S < 1 ? DASH : FormatSignedDifference((T - fee) / D, d, false),
         p > 0 && op > 0 && S > 0 ? FormatSignedDifference(T / D * p - fee / OD * op, 8, true) : QString()},
    };
    // The flags follow the same row order: all need an accepted asset, the currency rows also a
    // price, and the totals also a size.
    m_frame.WriteFigures(figures, {info.accepted, info.accepted && p > 0, info.accepted && S > 0, info.accepted && p > 0 && S > 0});

    // The first matching case wins. Causes a higher fee would not cure come first, then those that
    // stop the replacement, then the fee's standing. Orange is the default, and only the last two
    // cases turn green.
    QString style = ORANGE, verdict;
    if (!m_unconfirmed_parent.isEmpty()) {
        verdict = tr("This payment spends an output of %1, which has not confirmed. Until that transaction does, peers cannot see the coin being "
                     "spent and will refuse this one whatever it pays — a higher fee here is not what is holding it back. Replace THAT "
                     "transaction instead.")
                      .arg(m_unconfirmed_parent);
    } else if (m_age > 4 * GUIUtil::TargetSpacing() && m_original_rate >= N) {
        // Whole minutes, rounded down: 150 seconds read as 2 minutes.
        const int64_t minutes = m_age / 60;
        verdict = tr("This has been waiting %1 while already paying above what recent blocks took. That is not a fee problem: either it is not "
                     "reaching the producers — a fee asset they do not accept, or an input they cannot see — or they are refusing it. A "
                     "higher fee will not change it.")
                      .arg(minutes == 1 ? tr("1 minute") : tr("%1 minutes").arg(minutes));
    } else if (!info.accepted) {
        verdict = tr("This node does not accept fees in %1, so it would not relay the replacement at all.").arg(fee_name);
    } else if (!valid) {
        // Reached only in Replace mode, since valid is always true for a fee bump.
        verdict = tr("Enter a valid recipient and amount: the totals are sized on the transaction they would produce.");
    } else if (m_mode == BumpFee && !m_draft_error.isEmpty()) {
        verdict = tr("The wallet will not build this: %1").arg(m_draft_error);
    } else if (!enough) {
        verdict = tr("Too little: this node would keep the original. The replacement has to pay at least %1 in total.").arg(minimum_text);
    } else if (!PricedForProducers(info)) {
        // A caution, not a refusal: the fee already meets this node's minimum here, so OK stays
        // enabled.
        verdict = tr("This node would take the replacement (it asks %1 in total), but no price server it reads quotes %2 — so a producer whose "
                     "whitelist has no entry for %2 refuses it outright, and the payment may confirm only in a block this node produces. "
                     "Paying more %2 does not change that; paying in an asset they accept does.")
                      .arg(minimum_text, fee_name);
    } else if (state.next_block_full && m_target_rate < N) {
        // Also leaves OK enabled. The rate is below the next block's, for example 1500 against
        // 2000, but the total is enough to replace the original.
        verdict = tr("Enough for this node to take the replacement, but under the %1 per %2 bytes the next block is taking: it would replace the "
                     "original and then wait in the same queue.")
                      .arg(next_text, QStringLiteral("100"));
    } else if (state.next_block_full) {
        style = GREEN;
        verdict = tr("Enough to replace it: this node takes the replacement from %1 in total, and blocks being full, the rate above also clears "
                     "the %2 per %3 bytes the next block is taking.")
                      .arg(minimum_text, next_text, QStringLiteral("100"));
    } else {
        style = GREEN;
        verdict = tr("Enough to replace it: this node takes the replacement from %1 in total, and the figure above clears that. Blocks are not "
                     "full, so nothing else is competing for the space.")
                      .arg(minimum_text);
    }
    m_frame.SetVerdict(style, verdict);

    // Unlike the verdict, the notes do not exclude one another; each condition adds its own.
    QStringList notes;
    if (m_dropped) {
        notes << tr("The transaction being replaced is no longer in this node's mempool — dropped, not mined. Sending this replacement is what "
                    "puts a live transaction back in its place and frees the coins it was holding.");
    }
    if (info.accepted) {
        const QString note = GUIUtil::FeeAssetPublicationWarning(fee_name, info.reads_registry, info.registry_listed, info.has_market_price);
        if (!note.isEmpty()) notes << note;
    }
    // A value of 0 for a fee above 0 means the minimum above was built without the original's fee,
    // leaving only the increment and the relay minimum.
    if (m_original_fee_value == 0 && m_original_fee > 0) {
        notes << tr("This node no longer prices %1, so it cannot say what the original's fee was worth to it. The minimum above is only the "
                    "relay floor, and the real one may be higher.")
                     .arg(GUIUtil::AssetDisplayName(m_original_fee_asset));
    }
    if (differs) {
        notes << tr("The two fees are in different assets, so only the %1 rows can be subtracted — and the node compares them at its own rates, "
                    "not at these prices. The minimum above is the figure that decides it.")
                     .arg(currency);
    }
    if (m_size_is_estimate) {
        notes << (m_draft_error.isEmpty()
                      ? tr("Totals are sized on the original's %1 bytes, as an estimate.").arg(m_original_size)
                      : tr("Totals are sized on the original's %1 bytes, as an estimate: the wallet could not draft the replacement (%2).")
                            .arg(QString::number(m_original_size), m_draft_error));
    }
    // Shown only while the prefilled address is unchanged, the original's amount was hidden and
    // that address carries no valid blinding key.
    if (m_mode == Replace && m_recipient_blinded && !m_original_recipient.isEmpty() && recipient() == m_original_recipient &&
        !GetDestinationBlindingKey(DecodeDestination(m_original_recipient.toStdString())).IsFullyValid()) {
        notes << tr("A transaction does not carry the recipient's blinding key, so this is the plain form of the address the original paid. It "
                    "reaches the same recipient, but the replacement's amount would be public. Paste the confidential address to keep it "
                    "hidden.");
    }
    m_frame.SetNotes(notes);

    if (m_mode == Replace) {
        if (m_original_recipient.isEmpty()) {
            m_recipient_note->setStyleSheet(GREY);
            m_recipient_note->setText(tr("The original's recipient could not be read from it; enter one."));
        } else if (recipient() == m_original_recipient) {
            m_recipient_note->setStyleSheet(GREY);
            m_recipient_note->setText(tr("Same recipient as the original. You can change it."));
        } else {
            m_recipient_note->setStyleSheet(ORANGE);
            m_recipient_note->setText(tr("Not the original's recipient (%1): this would pay somebody else instead.").arg(m_original_recipient));
        }
    }
    const int unit = DisplayUnit(m_wallet_model);
    CAmount typed = 0;
    // typed is compared only after amountValid() has filled it, so an empty or invalid amount
    // counts as a change.
    const bool same = asset() == m_original_asset && amountValid(typed) && typed == m_original_amount;
    if (m_original_amount < 1) {
        m_amount_note->setStyleSheet(GREY);
        m_amount_note->setText(tr("The original's amount could not be read from it; enter one."));
    } else if (same) {
        m_amount_note->setStyleSheet(GREY);
        m_amount_note->setText(tr("Same amount and asset as the original. You can change them."));
    } else {
        m_amount_note->setStyleSheet(ORANGE);
        m_amount_note->setText(tr("The original pays %1. Changing this makes the replacement a different payment, not a faster one.")
                                   .arg(GUIUtil::FormatAssetAmount(m_original_asset, m_original_amount, unit, RudezuUnits::Standard, true)));
    }
    // OK follows these conditions, not the verdict's colour: an unconfirmed parent, a long wait, a
    // missing price quote or a full block warn the user but do not disable it.
    m_frame.Ok()->setEnabled(valid && info.accepted && enough && !(m_mode == BumpFee && !m_draft_error.isEmpty()));
}

// The base class handles the event first; the frame then fits the dialog once it is being shown,
// not during construction.
void ReplaceTxDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_frame.FitOnFirstShow(this);
}

