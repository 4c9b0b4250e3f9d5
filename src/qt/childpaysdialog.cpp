/*
 * Builds the dialog for a child transaction, loads the stuck parent once, and reassesses the pair
 * after edits. The constructor lays out the widgets and connects them, then load() checks the
 * parent, collects its spendable outputs and sets the starting fee rate. From then on the slots
 * restart a delay or take over a typed fee, and both routes end in recompute(), which drafts the
 * child for its size, works out the package rate and writes the table, verdict, notes and OK
 * state. The chosen output is found by position, so m_choices and the output box must keep the
 * same order. The fee rate is held in policy value and converted to the chosen asset for display.
 */
#include <qt/childpaysdialog.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <chainparams_globals.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <pos/policy_asset.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/feefigures.h>
#include <qt/feetable.h>
#include <qt/guiutil.h>
#include <qt/guiutil_widgets.h>
#include <qt/optionsmodel.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <script/destination_io.h>
#include <txmempool_fee_state.h>
#include <util/overflow.h>
#include <wallet/coincontrol.h>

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

QString R8(double x) { return QString::number(x, 'f', 8); }
// The decimals are taken modulo 256, so a precision of 255 plus the extra digit used for rates
// wraps to 0.
QString T(double x, int n) { return GUIUtil::FormatTrimmedDecimal(x, n % 256); }

} // namespace

ChildPaysDialog::ChildPaysDialog(WalletModel& wallet_model, const uint256& txid, QWidget* parent)
    : QDialog(parent), m_wallet_model(wallet_model), m_txid(txid)
{
    setObjectName(QStringLiteral("ChildPaysDialog"));
    setWindowTitle(tr("Speed up (child pays for parent)"));
    // The texts and tables scroll above the buttons: the dialog keeps the
    // height they need where the screen has it, and scrolls where not.
    QVBoxLayout* layout = m_frame.Begin(this, QStringLiteral("childPaysContent"),
                                        tr("Spends one of the stuck transaction's outputs with a fee generous enough to carry both. A "
                                           "producer weighs the two together, so what decides it is the package rate below — not either "
                                           "fee on its own.\nA child pays MORE for the stuck transaction; it cannot pay in a different "
                                           "asset for it. If producers do not accept the asset its fee is already in, no child rescues it "
                                           "— replacing it does."));

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    m_output_box = new QComboBox(this);
    m_output_box->setObjectName(QStringLiteral("output"));
    m_output_note = new QLabel(this);
    m_output_note->setObjectName(QStringLiteral("outputNote"));
    m_output_note->setWordWrap(true);
    m_output_note->setStyleSheet(GREY);
    m_recipient = new QLineEdit(this);
    m_recipient->setObjectName(QStringLiteral("recipient"));
    m_recipient_note = new QLabel(this);
    m_recipient_note->setObjectName(QStringLiteral("recipientNote"));
    m_recipient_note->setWordWrap(true);
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_fee_asset_box = new QComboBox(this);
    m_fee_asset_box->setObjectName(QStringLiteral("feeAsset"));
    m_fee_asset_note = new QLabel(this);
    m_fee_asset_note->setObjectName(QStringLiteral("feeAssetNote"));
    m_fee_asset_note->setWordWrap(true);
    m_fee_asset_note->setStyleSheet(GREY);
    grid->addWidget(new QLabel(tr("Spend which output:"), this), 0, 0);
    grid->addWidget(m_output_box, 0, 1, 1, 2);
    grid->addWidget(m_output_note, 1, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Send it to:"), this), 2, 0);
    grid->addWidget(m_recipient, 2, 1, 1, 2);
    grid->addWidget(m_recipient_note, 3, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Amount:"), this), 4, 0);
    grid->addWidget(m_amount, 4, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Pay the child fee in:"), this), 5, 0);
    grid->addWidget(m_fee_asset_box, 5, 1, 1, 2);
    grid->addWidget(m_fee_asset_note, 6, 1, 1, 2);
    layout->addLayout(grid);

    // The order of the three titles fixes the column indexes: the child is column 1, which the
    // connection below and the figures in recompute() rely on.
    m_frame.Finish(this, {tr("Stuck transaction"), tr("Child"), tr("Both together")},
                   {QStringLiteral("stuck"), QStringLiteral("child"), QStringLiteral("both")}, QStringLiteral("advice"));
    // Column 1 is the child's. The parent's fee is already settled and the pair's figures are
    // derived, so those columns are not connected. The cells are reached through m_frame.table, so
    // this comes after Finish().
    for (QLineEdit* cell : m_frame.table.cells[1]) connect(cell, &QLineEdit::textEdited, this, &ChildPaysDialog::onFeeCellEdited);

    connect(m_output_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &ChildPaysDialog::onOutputChanged);
    // textEdited fires for the user's typing but not for setText(), so the address and amount the
    // dialog fills in itself do not come back through this slot.
    connect(m_recipient, &QLineEdit::textEdited, this, &ChildPaysDialog::onRecipientEdited);
    connect(m_amount, &QLineEdit::textEdited, this, &ChildPaysDialog::onRecipientEdited);
    connect(m_fee_asset_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &ChildPaysDialog::onFeeAssetChanged);

    // The signals are already connected at this point, which is why load() blocks them while it
    // fills the boxes. On failure the dialog stays open with OK off, and recompute() returns at
    // once because m_loaded is false.
    m_loaded = load();
    if (!m_loaded) {
        m_frame.Ok()->setEnabled(false);
        return;
    }
    m_frame.StartDebounce(this, [this] { recompute(); });
    // The first assessment runs directly instead of waiting for the delay, so the table is filled
    // when the dialog opens.
    recompute();
}

void ChildPaysDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_frame.FitOnFirstShow(this);
}

int ChildPaysDialog::unit() const { return DisplayUnit(m_wallet_model); }

// Reads the parent from the wallet and the node and fills the members recompute() works from. It
// returns false if the transaction is not waiting in this node's pool or has no output the wallet
// can spend. The parent's fee, size and age are taken here once and not refreshed while the dialog
// is open.
bool ChildPaysDialog::load()
{
    interfaces::Wallet& wallet = m_wallet_model.wallet();
    interfaces::Node& node = m_wallet_model.node();
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int num_blocks = 0;
    const interfaces::WalletTxSummary record = wallet.getWalletTxDetails(m_txid, status, order_form, in_mempool, num_blocks);
    // A depth above zero means confirmed and one below zero means conflicted with a confirmed
    // transaction; a child helps neither, so just depth zero passes, and then only if the pool
    // holds the transaction.
    if (!record.tx || status.depth_in_main_chain != 0 || !in_mempool) return false;
    m_parent = record.tx;
    const CTransaction& tx = *m_parent;
    m_parent_fee_asset = FeeAssetOfTransaction(tx, g_policy_asset);
    m_parent_fee = FeePaidByTransaction(tx, record, m_parent_fee_asset);
    // Without fee outputs the wallet knows the fee only of what it paid into
    // alone; the pool holds every entry's fee, a payment received included.
    if (!g_con_quillonmode) {
        const std::optional<interfaces::MempoolEntryFee> pooled = node.getMempoolEntryFee(m_txid);
        // The pool's figure replaces the wallet's only if it is in the same asset, since
        // m_parent_fee is always read together with m_parent_fee_asset.
        if (pooled && pooled->asset == m_parent_fee_asset) m_parent_fee = pooled->amount;
    }
    // With both sigop arguments zero, the virtual size comes from the weight alone.
    m_parent_size = GetVirtualTransactionSize(tx, 0, 0);
    // Converting the fee to policy value lets it be added to the child's fee even if the two are
    // paid in different assets.
    m_parent_policy_fee = PolicyValueOfFee(m_parent_fee, node.getAssetInfo(m_parent_fee_asset));

    int default_item = -1;
    for (uint32_t i = 0; i < tx.vout.size(); ++i) {
        if (tx.vout[i].IsFee()) continue;
        // The record's lists may be shorter than the outputs, so each one is checked against its
        // own length before it is read.
        if (i >= record.txout_is_mine.size() || static_cast<unsigned int>(record.txout_is_mine[i]) == 0) continue;
        const std::vector<interfaces::WalletTxOut> coins = wallet.getCoins({COutPoint(m_txid, i)});
        // The wallet is asked for the current state of the coin, since an output that is already
        // spent or conflicted cannot carry a child.
        if (coins.empty() || coins[0].is_spent || coins[0].depth_in_main_chain < 0) continue;
        OutputChoice choice;
        choice.output_index = i;
        const std::optional<CAsset> asset = AssetOfWalletOutput(record, i);
        choice.amount = i < record.txout_amounts.size() ? record.txout_amounts[i] : 0;
        choice.change = i < record.txout_is_change.size() && record.txout_is_change[i];
        // An output whose amount or asset the wallet could not determine is left out, because the
        // child could not be drafted from it.
        if (choice.amount < 1 || !asset) continue;
        choice.asset = *asset;
        // The choice and its box item are added together, so the item's position is also its index
        // in m_choices. Skipped outputs make that differ from the output number: if output 0 is
        // skipped, item 0 can be output 1.
        m_choices.push_back(choice);
        // Adding the first item to an empty box makes it current and emits currentIndexChanged,
        // which would run onOutputChanged() in the middle of loading.
        m_output_box->blockSignals(true);
        // A chooser's item: an unnamed asset by its id cut in the middle,
        // whole in the item's tool tip.
        m_output_box->addItem(GUIUtil::FormatAssetAmountShortName(choice.asset, choice.amount, unit(), RudezuUnits::Standard) +
                                  QStringLiteral(" — ") + (choice.change ? tr("change returned to you") : tr("output #%1").arg(i)),
                              i);
        m_output_box->setItemData(m_output_box->count() - 1,
                                  GUIUtil::FormatAssetAmount(choice.asset, choice.amount, unit(), RudezuUnits::Standard, true), Qt::ToolTipRole);
        m_output_box->blockSignals(false);
        // The first change output becomes the default, as it already belongs to the wallet for its
        // own use. Without one, the first item is chosen below.
        if (choice.change && default_item < 0) default_item = m_output_box->count() - 1;
    }
    if (m_choices.empty()) return false;
    m_output_box->blockSignals(true);
    m_output_box->setCurrentIndex(default_item < 0 ? 0 : default_item);
    m_output_box->blockSignals(false);
    m_output_box->setEnabled(m_output_box->count() >= 2);

    CTxDestination dest;
    // If the wallet cannot give a new address, the field stays empty; the draft then counts as
    // invalid until the user enters one.
    if (wallet.getNewDestination(wallet.getDefaultAddressType(), "CPFP", dest, true)) {
        m_recipient->setText(QString::fromStdString(EncodeDestination(dest)));
    }
    m_fee_asset_box->blockSignals(true);
    m_fee_asset_box->addItem(RudezuUnits::PeggedAssetNameCopy(), QString::fromStdString(g_policy_asset.GetHex()));
    AddFeeAssetChoices(m_fee_asset_box, m_wallet_model, g_policy_asset);
    m_fee_asset_box->blockSignals(false);

    const MempoolFeeState state = node.getMempoolFeeState();
    // Asking for the minimum fee of 1000 bytes yields a rate per 1000 bytes, the unit of the two
    // other figures it is compared with.
    const CAmount minimum = wallet.getMinimumFee(1000, wallet::CCoinControl(), nullptr, nullptr);
    const CAmount rate = std::max({state.next_block_min_feerate, state.minrelaytxfee, minimum});
    // This is a placeholder until the wallet has drafted the child; recompute() returns to the
    // same number if drafting fails, and m_size_is_estimate marks it as such.
    m_child_size = 1100;
    m_child_rate = ChildStartingRate(rate, m_parent_size);
    m_parent_policy_rate = RatePerKvB(m_parent_policy_fee, m_parent_size);
    m_parent_age = SecondsSince(record.time);
    m_frame.summary->setText(tr("The stuck transaction: unconfirmed since %1, %2 bytes, fee %3.")
                           .arg(GUIUtil::FormatDateTime(record.time), QString::number(m_parent_size),
                                GUIUtil::FormatAssetAmount(m_parent_fee_asset, m_parent_fee, unit(), RudezuUnits::Standard, true)));
    // The box was filled with its signals blocked, so the slot is called by hand to set the amount
    // and note for the default output.
    onOutputChanged();
    return true;
}

uint32_t ChildPaysDialog::outputIndex() const
{
    const int i = m_output_box->currentIndex();
    // Without a valid selection this returns 0, which is also a real output number, so the result
    // means something only after a successful load().
    return i >= 0 && size_t(i) < m_choices.size() ? m_choices[i].output_index : 0;
}

CAsset ChildPaysDialog::outputAsset() const
{
    const int i = m_output_box->currentIndex();
    return i >= 0 && size_t(i) < m_choices.size() ? m_choices[i].asset : CAsset();
}

QString ChildPaysDialog::recipient() const { return m_recipient->text().trimmed(); }

CAsset ChildPaysDialog::feeAsset() const { return AssetOfItem(m_fee_asset_box); }

CAmount ChildPaysDialog::amount() const
{
    CAmount v = 0;
    // Text that does not parse becomes 0, which recompute() treats as an invalid amount. The text
    // is read in the precision of the output being spent, not of the fee asset.
    return GUIUtil::ParseAssetAmount(outputAsset(), m_amount->text(), unit(), &v) ? v : 0;
}

void ChildPaysDialog::onOutputChanged()
{
    const int i = m_output_box->currentIndex();
    if (i < 0 || size_t(i) >= m_choices.size()) return;
    const OutputChoice& c = m_choices[i];
    // The whole output is offered as the amount, replacing whatever was typed for the previous
    // one. Since setText() does not emit textEdited, the delay is restarted explicitly below.
    m_amount->setText(GUIUtil::FormatAssetAmount(c.asset, c.amount, unit(), RudezuUnits::Never, false));
    m_output_note->setText(tr("The child spends this output, so it is this output's %1 that moves. Which one carries the child changes nothing "
                              "about the fee.")
                               .arg(GUIUtil::AssetDisplayName(c.asset)));
    m_frame.Restart();
}

void ChildPaysDialog::onRecipientEdited() { m_frame.Restart(); }

void ChildPaysDialog::onFeeAssetChanged()
{
    // The note belongs to a figure typed in the previous asset, so it is cleared when the asset
    // changes.
    SetFeeCellNote(m_frame.table.cell_note, QString());
    m_frame.Restart();
}

void ChildPaysDialog::onFeeCellEdited()
{
    // One slot serves the whole child column; sender() tells which cell was edited. The child's
    // current size and rate go along because a total and a rate convert into each other only
    // through the size.
    m_frame.TakeTypedFee(qobject_cast<QLineEdit*>(sender()), m_wallet_model.node(), feeAsset(), m_child_size, m_child_rate,
                         [this] { recompute(); });
}

// Works from inputs to display in one pass: asset data, the child's size, the fees of child and
// package, the table, the verdict, the notes and finally OK. Later steps use m_child_size, so the
// draft has to come first.
void ChildPaysDialog::recompute()
{
    if (!m_loaded || !m_parent) return;
    interfaces::Node& node = m_wallet_model.node();
    const CAsset F = feeAsset();
    // The advice and the notes are what the user weighs before paying: they
    // name an unnamed asset by its whole id (and wrap); the rows of the fee
    // table by its id cut in the middle, whole in the chooser's tool tip.
    const QString fname = GUIUtil::AssetDisplayName(F);
    const QString pname = GUIUtil::AssetDisplayName(m_parent_fee_asset);
    const QString currency = GUIUtil::ReferenceCurrency();
    const AssetInfo info = node.getAssetInfo(F);
    const AssetInfo pinfo = node.getAssetInfo(m_parent_fee_asset);
    const MempoolFeeState state = node.getMempoolFeeState();
    const int d = info.precision, pd = pinfo.precision;
    // Zero stands for "no market price" from here on, and the reference currency figures are left
    // out when it is not above zero.
    const double P = info.has_market_price ? info.market_price : 0;
    const double PP = pinfo.has_market_price ? pinfo.market_price : 0;
    const bool differ = F != m_parent_fee_asset;

    LabelFeeRows(m_frame.table.row_labels, GUIUtil::AssetShortName(F), currency);

    const bool valid = m_wallet_model.validateAddress(recipient()) && amount() > 0;
    m_draft_error.clear();
    // A pass started from a fee cell skips the draft and keeps the last size, so the figure just
    // typed is not measured against a different one.
    if (valid && info.accepted && !m_frame.FromCell()) {
        int64_t vsize = 0;
        QString error;
        if (m_wallet_model.previewChildTransaction(m_txid, outputIndex(), recipient(), amount(), F, CFeeRate(m_child_rate), vsize, error) &&
            vsize > 0) {
            m_child_size = vsize;
            m_size_is_estimate = false;
        } else {
            m_size_is_estimate = true;
            m_child_size = 1100;
            m_draft_error = error;
        }
    }

    // The next block's going rate is never taken to be below the relay minimum. Verdicts compare
    // against this, while the starting rate in load() also considers the wallet's own minimum.
    const CAmount next_rate = std::max(state.next_block_min_feerate, state.minrelaytxfee);
    const CAmount a2 = CFeeRate(m_child_rate).GetFeeInAsset(1000, F);
    // What the wallet pays for the child at the rate: its fee in policy
    // value, then that in the asset (a2 times the size would round twice).
    const double child_fee_asset =
        double(CFeeRate(m_child_rate).GetFeeInAsset(static_cast<uint32_t>(std::clamp<int64_t>(m_child_size, 0, std::numeric_limits<uint32_t>::max())), F));
    // Rounded up: 2501 per 1000 bytes over 1100 bytes is 2751.1, so the fee is 2752.
    const CAmount child_policy_fee = CeilToAmount(double(m_child_rate) * double(m_child_size) / 1000);
    const CAmount package_fee = SaturatingAdd(child_policy_fee, m_parent_policy_fee);
    const int64_t package_size = m_child_size + m_parent_size;
    // The product is formed in 128 bits because a large fee times 1000 can exceed 64. A child of
    // 5000 and a parent of 200 over 1100 and 900 bytes give 5200 * 1000 / 2000 = 2600 per 1000
    // bytes.
    const CAmount package_rate = package_size > 0 ? CAmount(static_cast<__int128>(package_fee) * 1000 / package_size) : 0;
    const CAmount a7 = CFeeRate(package_rate).GetFeeInAsset(1000, F);
    // A total can be converted like a rate: treated as the price of 1000 bytes and applied to 1000
    // bytes, it returns the same total expressed in F.
    const CAmount a8 = CFeeRate(package_fee).GetFeeInAsset(1000, F);
    // This rate is already in the parent's own asset, so it needs no conversion, but it is scaled
    // by PS and not by S.
    const double ba = m_parent_size >= 1 ? double(m_parent_fee) * 1000.0 / double(m_parent_size) : 0;
    const double S = GUIUtil::PowerOfTen(d), PS = GUIUtil::PowerOfTen(pd);
    // The node relays the child only where its own fee meets the relay
    // minimum and the pool's floor for its size (the parent's fee does not
    // count there): below it the wallet would commit a child nobody takes,
    // spending the output for good.
    const CAmount relay_rate = std::max(state.minrelaytxfee, state.mempoolminfee);
    const CAmount child_minimum = m_child_size >= 1 ? CeilToAmount(double(relay_rate) * double(m_child_size) / 1000) : 0;
    // At a relay rate of 1000 and a size of 1100 bytes the child needs 1100 in policy value;
    // exactly that much is enough.
    const bool relayed = child_policy_fee >= child_minimum;
    const QString minimum_text = AmountWithReference(double(CFeeRate(child_minimum).GetFeeInAsset(1000, F)) / S, d, fname, P, currency);

    // The table states rates per 100 bytes. A rate of 2505 smallest units per 1000 bytes is 250.5
    // per 100, which is why these cells get one decimal more than the asset's precision.
    const double child1 = double(a2) * 100 / 1000 / S, both1 = double(a7) * 100 / 1000 / S;
    const double child3 = child_fee_asset / S, both3 = double(a8) / S;
    // Each group holds the rate in the asset, the rate in the reference currency, the total in the
    // asset and the total in the currency. The asset rows are labelled with the child's asset, so
    // the parent shows a dash there when it paid in another one; its currency rows remain
    // comparable.
    const QString figures[3][FEE_ROWS] = {
        {differ ? DASH : T(ba * 100 / 1000 / PS, pd + 1), PP > 0 ? R8(ba * 100 / 1000 / PS * PP) : DASH,
         differ ? DASH : T(double(m_parent_fee) / PS, pd), PP > 0 ? R8(double(m_parent_fee) / PS * PP) : DASH},
        {T(child1, d + 1), P > 0 ? R8(child1 * P) : QString(), T(child3, d), P > 0 ? R8(child3 * P) : QString()},
        {T(both1, d + 1), P > 0 ? R8(both1 * P) : QString(), T(both3, d), P > 0 ? R8(both3 * P) : QString()},
    };
    // The four flags follow the row order; the currency rows additionally need a market price,
    // without which a currency amount cannot be turned into a fee.
    m_frame.WriteFigures(figures, {info.accepted, info.accepted && P > 0, info.accepted, info.accepted && P > 0});

    const double y = double(CFeeRate(next_rate).GetFeeInAsset(1000, F)) * 100 / 1000 / S;
    const QString rate_text = AmountWithReference(y, (d + 1) % 256, fname, P, currency);

    // The first matching branch supplies the text, so its order ranks the problems: what a child
    // cannot cure at all comes before what the user can still correct here. The branches do not
    // decide OK, which is set separately at the end.
    QString style = ORANGE, advice;
    // What keeps OK off comes first.
    if (valid && info.accepted && !relayed) {
        advice = tr("Too little: this node would not relay the child. The child has to pay at least %1 in total.").arg(minimum_text);
    } else if (!pinfo.accepted || !PricedForProducers(pinfo)) {
        advice = tr("The stuck transaction pays its fee in %1, and no price server this node reads quotes it — so a producer whose whitelist "
                    "has no entry for %1 refuses it outright, and it may confirm only in a block this node produces. A child cannot change "
                    "that: it pays MORE for the parent, not in another asset. Replacing the parent with a fee in an asset producers accept is "
                    "what moves it.")
                     .arg(pname);
    } else if (m_parent_age > 4 * GUIUtil::TargetSpacing() && m_parent_policy_rate >= next_rate) {
        const int64_t minutes = m_parent_age / 60;
        advice = tr("The stuck transaction has been waiting %1 while already paying above what recent blocks took, so it is not short of fee — "
                    "and a child only adds fee. It is either not reaching the producers or being refused by them; a replacement that pays in "
                    "an asset they accept is what changes that.")
                     .arg(minutes == 1 ? tr("1 minute") : tr("%1 minutes").arg(minutes));
    } else if (!info.accepted) {
        advice = tr("This node does not accept fees in %1, so the child would not travel either.").arg(fname);
    } else if (!valid) {
        advice = tr("Enter a valid address and amount for the child.");
    } else if (!PricedForProducers(info)) {
        advice = tr("This node has no published price for %1, so the price servers other producers run cannot value the child's fee — however "
                    "generous it looks here. Pay the child in an asset they do value, or the child waits beside the parent.")
                     .arg(fname);
    } else if (package_rate < next_rate) {
        advice = tr("Together they still pay less than the next block is taking (%1 per %2 bytes). The child would sit beside the parent instead "
                    "of carrying it.")
                     .arg(rate_text, QStringLiteral("100"));
    } else {
        style = GREEN;
        advice = tr("Together they pay above what the next block is taking (%1 per %2 bytes), so a producer has reason to take both.")
                     .arg(rate_text, QStringLiteral("100"));
    }
    m_frame.SetVerdict(style, advice);

    // Unlike the verdict, the notes add up: each condition is tested on its own and several can
    // appear together.
    QStringList notes;
    if (info.accepted) {
        const QString note = GUIUtil::FeeAssetPublicationWarning(fname, info.reads_registry, info.registry_listed, info.has_market_price);
        if (!note.isEmpty()) notes << note;
    }
    // A real fee with a policy value of zero means the conversion yields nothing, so the package
    // rate rests on the child's fee over both sizes.
    if (m_parent_policy_fee == 0 && m_parent_fee > 0) {
        notes << tr("This node no longer prices %1, so the stuck transaction's fee counts as nothing here and the package figures credit it with "
                    "nothing.")
                     .arg(pname);
    }
    if (differ) {
        notes << tr("The child pays in %1 and the stuck transaction paid in %2, so those two asset figures cannot be added up: \"Both together\" "
                    "states what the pair is worth, in %1, at this node's rates — and the %3 rows are the ones that compare directly. Paying "
                    "the child in an asset producers accept is the whole point: it is what the stuck one may have got wrong.")
                     .arg(fname, pname, currency);
    }
    if (m_size_is_estimate) {
        // An empty error covers a draft that was not attempted in this pass, for example because
        // the address is invalid or the fee was typed into a cell.
        notes << (m_draft_error.isEmpty() ? tr("The child's size is an estimate (%1 bytes) until the wallet can draft it.").arg(m_child_size)
                                          : tr("The child's size is an estimate (%1 bytes): the wallet could not draft it (%2).")
                                                .arg(QString::number(m_child_size), m_draft_error));
    }
    m_frame.SetNotes(notes);
    m_fee_asset_note->setText(info.accepted ? tr("The child only helps if producers will take its fee, which is what the stuck transaction may "
                                                 "have got wrong. This does not have to be the asset the parent paid in, nor the one being spent.")
                                            : tr("Pick an asset this node accepts, or the child cannot be relayed."));
    m_recipient_note->setStyleSheet(GREY);
    m_recipient_note->setText(tr("A new address of this wallet: the child exists for its fee, not to move money. You can send it somewhere else."));
    // Only conditions that would stop the child itself turn OK off. A warning about prices,
    // waiting time or a low package rate leaves the choice to the user.
    m_frame.Ok()->setEnabled(valid && info.accepted && relayed);
}
