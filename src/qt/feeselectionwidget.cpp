/*
 * Lets the user choose the asset a transaction fee is paid in and either take the wallet's fee or
 * type one, and explains what that choice means on the network. The typed fee is kept as a single
 * number, m_custom_rate, in reference atoms per 1000 vbytes, so it survives a change of asset.
 * Setters and signals store their value and then run recalculate(), which redraws the four linked
 * figures, the acceptance line and the notes. Typing goes the other way: onFigureEdited() turns
 * the cell's text back into m_custom_rate, recalculates and tells the host. setModel() must come
 * first, because without a model the setters only remember their values.
 */
#include <qt/feeselectionwidget.h>

#include <qt/feetable.h>

#include <assets/asset_info.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <interfaces/node.h>
#include <policy/feerate.h>
#include <pos/policy_asset.h>
#include <qt/assetamounts.h>
#include <qt/guiutil.h>
#include <qt/guiutil_widgets.h>
#include <qt/optionsmodel.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <txmempool_fee_state.h>
#include <util/fees.h>
#include <wallet/coincontrol.h>

#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// An exchange rate counts reference atoms per 100000000 atoms of the asset, so at a rate of
// exactly 100000000 the two are worth the same.
constexpr double EXCHANGE_RATE_SCALE = 100000000.0;
const QString AMBER_EDIT_STYLE = QStringLiteral("QLineEdit { color:#ffb84d; border:1px solid #ffb84d; }");
const QString NO_TOTAL = QStringLiteral("—");

/** v clamped into [0, MAX int64] and rounded half away from zero; NaN is 0. */
CAmount SaturateToAmount(long double v)
{
    // NaN is the one value that differs from itself. It has to go first, since converting it to an
    // integer is undefined.
    if (!(v == v)) return 0;
    // std::floor alone would round negative halves upwards; mirroring the sign sends both sides
    // away from zero, 2.5 to 3 and -2.5 to -3.
    v = v < 0 ? -std::floor(-v + 0.5L) : std::floor(v + 0.5L);
    // The bounds are tested before the cast because converting an out-of-range floating value is
    // undefined. The test is "at or above" since the largest int64 rounds up to 2^63 where long
    // double is no wider than double.
    if (v >= static_cast<long double>(std::numeric_limits<CAmount>::max())) return std::numeric_limits<CAmount>::max();
    if (v <= static_cast<long double>(std::numeric_limits<CAmount>::min())) return std::numeric_limits<CAmount>::min();
    return static_cast<CAmount>(v);
}

// The model must not be null: it is dereferenced untested, and each caller checks m_model
// beforehand.
AssetInfo InfoOf(WalletModel* model, const CAsset& asset)
{
    return model->node().getAssetInfo(asset);
}

/** A figure's text read as a decimal with "." as the point; no exponent. */
bool ReadFigure(const QString& text, long double& out)
{
    // The long dash of NO_TOTAL is neither a digit nor "-", so a cell that shows no total reads as
    // no figure rather than as zero.
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    int dots = 0;
    for (const QChar c : t) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (!c.isDigit() && c != '-') {
            return false;
        }
    }
    if (t.lastIndexOf('-') > 0) return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

} // namespace

FeeSelectionWidget::FeeSelectionWidget(QWidget* parent) : QWidget(parent)
{
    buildLayout();
}

FeeSelectionWidget::~FeeSelectionWidget()
{
    // Children outlive the form pointers while QWidget deletes them, and a
    // focused field signals on its way out: none of that may reach us.
    if (m_typing) m_typing->Stop();
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

// Converts atoms of an asset into reference atoms, rounded to the nearest: 1000 atoms at rate
// 50000000 are 500. FromReference() goes back but rounds up, so a round trip need not return the
// same number.
CAmount FeeSelectionWidget::ToReference(double amount, int64_t rate)
{
    return SaturateToAmount(static_cast<long double>(amount) * static_cast<long double>(rate) / EXCHANGE_RATE_SCALE);
}

CAmount FeeSelectionWidget::FromReference(CAmount reference, int64_t rate)
{
    // A rate below 1 has no conversion and would divide by zero, so 0 comes back. It means "no
    // price", not a fee of nothing.
    if (rate < 1) return 0;
    // Rounded up so that the converted fee is not worth less than the reference fee: 1000 at rate
    // 300000000 is 333.33 and becomes 334.
    const long double v = std::ceil(static_cast<long double>(reference) * EXCHANGE_RATE_SCALE / static_cast<long double>(rate));
    return SaturateToAmount(v);
}

CAmount FeeSelectionWidget::FeeForSize(CAmount fee_per_kvb, uint32_t size)
{
    // Rounded up to a whole atom: 1001 per kvB for 141 vbytes is 141.141 and becomes 142.
    const long double v = std::ceil(static_cast<long double>(fee_per_kvb) * static_cast<long double>(size) / 1000.0L);
    return SaturateToAmount(v);
}

void FeeSelectionWidget::buildLayout()
{
    m_main_layout = new QVBoxLayout(this);
    m_main_layout->setContentsMargins(0, 0, 0, 0);
    m_main_layout->setSpacing(0);

    auto* asset_row = new QHBoxLayout();
    auto* pay_label = new QLabel(tr("Pay the fee in:"), this);
    pay_label->setObjectName("feeAssetLabel");
    m_asset_list = new QComboBox(this);
    m_asset_list->setObjectName("feeAssetList");
    m_asset_list->setToolTip(tr("Pay the network fee in this asset. By default it follows the asset you are sending, as long as this node accepts a fee in it — no asset is privileged. Each block producer decides which assets it will take, and prices them from the asset registry and a market feed: an asset that is unregistered, unpriced or barely traded risks a payment that never confirms."));
    // An asset's name can be long: the list takes the row's width and elides
    // the chosen name only where the row is narrower than it.
    m_asset_list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_asset_list->setMinimumContentsLength(24);
    asset_row->addWidget(pay_label);
    asset_row->addWidget(m_asset_list, 1);
    m_main_layout->addLayout(asset_row);

    m_cost_floor_note = new QLabel(this);
    m_cost_floor_note->setObjectName("feeCostFloorNote");
    m_cost_floor_note->setWordWrap(true);
    m_cost_floor_note->setStyleSheet("color:#888;");
    // Rich text, because the note takes in the markup that formatRate() produces. Names put into
    // it must be escaped, unlike those in the plain-text acceptance line below.
    m_cost_floor_note->setTextFormat(Qt::RichText);
    m_cost_floor_note->hide();
    m_main_layout->addWidget(m_cost_floor_note);
    m_acceptance_line = new QLabel(this);
    m_acceptance_line->setObjectName("feeAcceptanceLine");
    m_acceptance_line->setWordWrap(true);
    m_acceptance_line->setTextFormat(Qt::PlainText);
    m_acceptance_line->hide();
    m_main_layout->addWidget(m_acceptance_line);

    // The index is taken before the row is added, so replaceModeRow() can put the host's widget in
    // the very same place, between the acceptance line and the figures.
    m_mode_row_position = m_main_layout->count();
    m_mode_row = buildModeRow();
    m_main_layout->addWidget(m_mode_row);

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 6);
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(3, 1);
    m_asset_header = new QLabel(this);
    m_asset_header->setObjectName("feeAssetHeader");
    m_asset_header->setTextFormat(Qt::PlainText);
    QFont bold = m_asset_header->font();
    bold.setBold(true);
    m_asset_header->setFont(bold);
    auto* currency_header = new QLabel(GUIUtil::ReferenceCurrency(), this);
    currency_header->setObjectName("feeCurrencyHeader");
    currency_header->setFont(bold);
    grid->addWidget(m_asset_header, 0, 1);
    grid->addWidget(currency_header, 0, 2);
    addFigureRow(grid, 1, tr("Total for this transaction"), m_total_edit, m_total_reference_edit);
    addFigureRow(grid, 2, tr("Per %1 bytes").arg(100), m_per100_edit, m_per100_reference_edit);
    // A typed figure shows the fee in force once its typing ends.
    m_typing = new feedialog::FeeTyping(this, [this] {
        if (modelReady()) recalculate();
    });
    // The four pointers are filled in by addFigureRow() above, so watching can only start after
    // both rows exist.
    for (QLineEdit* edit : {m_total_edit, m_total_reference_edit, m_per100_edit, m_per100_reference_edit}) m_typing->Watch(edit);
    m_total_edit->setObjectName("feeTotalEdit");
    m_total_reference_edit->setObjectName("feeTotalReferenceEdit");
    m_per100_edit->setObjectName("feePer100Edit");
    m_per100_reference_edit->setObjectName("feePer100ReferenceEdit");
    m_main_layout->addLayout(grid);
    m_figure_note = new QLabel(this);
    m_figure_note->setObjectName("feeFigureNote");
    m_figure_note->setWordWrap(true);
    m_figure_note->setTextFormat(Qt::PlainText);
    m_figure_note->setStyleSheet(feedialog::ORANGE);
    m_figure_note->hide();
    m_main_layout->addWidget(m_figure_note);

    m_notes = new QLabel(this);
    m_notes->setObjectName("feeNotes");
    m_notes->setWordWrap(true);
    m_notes->setStyleSheet("color:#888;");
    m_notes->setTextFormat(Qt::RichText);
    m_main_layout->addWidget(m_notes);
}

QWidget* FeeSelectionWidget::buildModeRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 4);
    m_recommended_button = new QRadioButton(tr("Recommended"), row);
    m_recommended_button->setObjectName("feeRecommendedButton");
    m_recommended_button->setToolTip(tr("Let the wallet price this from recent blocks."));
    // Checked before the handlers below are connected, so building the row does not run a change
    // of mode.
    m_recommended_button->setChecked(true);
    m_custom_button = new QRadioButton(tr("Custom"), row);
    m_custom_button->setObjectName("feeCustomButton");
    m_custom_button->setToolTip(tr("Set the fee yourself. Type into any of the four figures below and the other three follow."));
    layout->addWidget(m_recommended_button);
    layout->addWidget(m_custom_button);
    layout->addStretch(1);
    connect(m_custom_button, &QRadioButton::toggled, this, [this](bool on) {
        // toggled also fires when a button goes off. That half is ignored, as the button going on
        // does the work.
        if (!on) return;
        // Read before the mode changes: in recommended mode this is the wallet's own rate brought
        // into reference units, so the custom figures start from the fee just shown instead of an
        // old typed one.
        const CAmount rate = currentReferenceRate();
        if (!m_custom_mode || rate != m_custom_rate) setCustomRate(rate);
    });
    connect(m_recommended_button, &QRadioButton::toggled, this, [this](bool on) {
        // The last custom rate stays in m_custom_rate. currentReferenceRate() falls back on it
        // when the chosen asset has no usable rate.
        if (!on || !m_custom_mode) return;
        m_custom_mode = false;
        if (modelReady()) recalculate();
    });
    return row;
}

void FeeSelectionWidget::addFigureRow(QGridLayout* grid, int row, const QString& text, QLineEdit*& asset_edit, QLineEdit*& reference_edit)
{
    grid->addWidget(new QLabel(text, this), row, 0);
    // The loop runs over the addresses of the caller's pointers, so each new cell lands in the
    // member that was passed in.
    for (QLineEdit** edit : {&asset_edit, &reference_edit}) {
        // As wide as its figure, a long one typed included.
        *edit = new feedialog::FeeCell(this);
        (*edit)->setAlignment(Qt::AlignRight);
        auto* validator = new QDoubleValidator(0, 1000000000000.0, 12, *edit);
        validator->setNotation(QDoubleValidator::StandardNotation);
        // The C locale fixes the point as ".", the only separator ReadFigure() accepts, whatever
        // the system's language.
        validator->setLocale(QLocale::c());
        (*edit)->setValidator(validator);
        QLineEdit* target = *edit;
        // textEdited reports the user's typing only, not setText(), so the figures written by
        // updateFigures() do not come back here as input. The cell is captured by value because
        // the loop variable is gone when the signal fires.
        connect(target, &QLineEdit::textEdited, this, [this, target] { onFigureEdited(target); });
    }
    grid->addWidget(asset_edit, row, 1);
    grid->addWidget(reference_edit, row, 2);
}

bool FeeSelectionWidget::modelReady() const { return m_model && m_model->options(); }

void FeeSelectionWidget::setModel(WalletModel* model)
{
    m_model = model;
    m_asset_list->setVisible(g_con_any_asset_fees);
    if (!model) return;
    // Needed before the list is built: rebuildAssetList() ends by picking an asset, and that pick
    // may depend on the balances.
    m_balances = model->wallet().getBalances();
    // Filled before the index signal is connected below, so the first pick does not announce
    // feeAssetChanged. The recalculation at the end of this method stands in for it.
    rebuildAssetList();
    connect(model, &WalletModel::assetTypesChanged, this, &FeeSelectionWidget::rebuildAssetList);
    connect(model, &WalletModel::balanceChanged, this, [this](const interfaces::WalletBalances& balances) {
        m_balances = balances;
        // New balances can make another asset the richest, so the pick is settled before the
        // figures are worked out for it.
        followSendingAsset();
        if (modelReady()) recalculate();
    });
    connect(m_asset_list, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (modelReady()) recalculate();
        Q_EMIT feeAssetChanged();
    });
    // activated fires only when the user chooses from the list, while currentIndexChanged also
    // fires for setCurrentIndex(). That difference is what tells a deliberate pick from an
    // automatic one.
    connect(m_asset_list, qOverload<int>(&QComboBox::activated), this, [this] { m_user_picked_asset = true; });
    if (modelReady()) recalculate();
}

// Swaps the built-in mode buttons for a widget of the host's. From then on the mode changes
// through setConfirmTarget(), which means recommended, and setCustomRate(), which means custom.
void FeeSelectionWidget::replaceModeRow(QWidget* widget)
{
    if (!widget) return;
    if (m_mode_row) {
        m_main_layout->removeWidget(m_mode_row);
        // Deleting the row deletes its two radio buttons too, so their pointers are cleared with
        // it.
        delete m_mode_row;
        m_mode_row = nullptr;
        m_recommended_button = nullptr;
        m_custom_button = nullptr;
    }
    m_host_widget = widget;
    m_main_layout->insertWidget(m_mode_row_position, widget);
}

void FeeSelectionWidget::refresh()
{
    if (modelReady()) recalculate();
}

void FeeSelectionWidget::setSendingAsset(const CAsset& asset)
{
    if (asset == m_sending_asset) return;
    m_sending_asset = asset;
    // When this moves the list to another asset, the index signal recalculates the figures;
    // otherwise only the acceptance line is renewed.
    followSendingAsset();
}

// Gives up the user's choice of asset, so the fee asset follows the sending asset again. The mode
// and the custom rate stay as they are.
void FeeSelectionWidget::reset()
{
    m_user_picked_asset = false;
    followSendingAsset();
}

// The asset the fee is paid in. It falls back to the policy asset when fees in any asset are off,
// when the list is empty or when the entry's id is null, so callers need no case of their own for
// "nothing chosen".
CAsset FeeSelectionWidget::selectedAsset() const
{
    if (g_con_any_asset_fees && m_asset_list->count() > 0) {
        const CAsset asset(uint256S(m_asset_list->currentData(Qt::UserRole).toString().toStdString()));
        if (!asset.IsNull()) return asset;
    }
    return g_policy_asset;
}

void FeeSelectionWidget::setReplaceable(bool replaceable)
{
    // Replaceability changes only the advice in the acceptance line, so no figure is recalculated.
    if (replaceable == m_replaceable) return;
    m_replaceable = replaceable;
    updateAcceptance();
}

void FeeSelectionWidget::setSizePendingText(const QString& text)
{
    if (text == m_size_pending_text) return;
    m_size_pending_text = text;
    if (modelReady()) recalculate();
}

void FeeSelectionWidget::setConfirmTarget(int blocks)
{
    // Setting a target also leaves custom mode, so an unchanged target may be skipped only when
    // the mode is already the recommended one.
    if (!m_custom_mode && blocks == m_confirm_target) return;
    m_custom_mode = false;
    m_confirm_target = blocks;
    if (modelReady()) recalculate();
}

void FeeSelectionWidget::setCustomRate(CAmount reference_per_kvb)
{
    // An unchanged rate ends here, so a host that answers feeRateEdited by setting the same rate
    // again starts no second round.
    if (m_custom_mode && reference_per_kvb == m_custom_rate) return;
    m_custom_mode = true;
    m_custom_rate = reference_per_kvb;
    if (modelReady()) recalculate();
}

// Takes the size in virtual bytes; 0 means it is not known yet, which leaves the totals blank and
// disabled.
void FeeSelectionWidget::setTransactionSize(uint32_t vsize)
{
    if (vsize == m_transaction_size) return;
    m_transaction_size = vsize;
    if (modelReady()) recalculate();
}

// Takes the fee of a finished transaction in atoms of the fee asset. A negative value means there
// is none, while 0 is a real fee and is shown as such.
void FeeSelectionWidget::setTransactionFee(CAmount fee)
{
    if (fee == m_transaction_fee) return;
    m_transaction_fee = fee;
    if (modelReady()) recalculate();
}

void FeeSelectionWidget::rebuildAssetList()
{
    if (!m_model || !g_con_any_asset_fees) return;
    // The id is remembered rather than the name or the position, since both can change while the
    // list is rebuilt.
    const QString remembered = m_asset_list->currentData(Qt::UserRole).toString();
    {
        // Clearing and refilling moves the current index several times. Unblocked, each move would
        // recalculate and announce an asset nobody chose.
        const QSignalBlocker block(m_asset_list);
        m_asset_list->clear();
        GUIUtil::AddAssetChoice(m_asset_list, g_policy_asset);
        for (const CAsset& asset : m_model->assetTypesWithoutTokens()) {
            // Already added as the first entry; a second one would make the search by id
            // ambiguous.
            if (asset == g_policy_asset) continue;
            GUIUtil::AddAssetChoice(m_asset_list, asset);
        }
        const int found = m_asset_list->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0) m_asset_list->setCurrentIndex(found);
    }
    followSendingAsset();
}

// Picks the fee asset as long as the user has not: the asset being sent if the node accepts it for
// fees, else the accepted asset with the most valuable balance, else the sending asset after all.
// An asset that is not in the list leaves the current entry alone.
void FeeSelectionWidget::followSendingAsset()
{
    if (!g_con_any_asset_fees || !m_model || m_asset_list->count() == 0) return;
    if (!m_user_picked_asset) {
        CAsset choice = m_sending_asset;
        // The null test comes first so that the node is not asked about an asset that is not set.
        if (m_sending_asset.IsNull() || !InfoOf(m_model, m_sending_asset).accepted) {
            const CAsset richest = richestAcceptedAsset();
            if (!richest.IsNull()) choice = richest;
        }
        const int found = m_asset_list->findData(QString::fromStdString(choice.GetHex()), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0 && found != m_asset_list->currentIndex()) m_asset_list->setCurrentIndex(found);
    }
    // Run even when the entry stays the same, because the node's policy may have changed in the
    // meantime.
    updateAcceptance();
}

// Finds the listed asset whose balance is worth most in reference units, among those the node
// accepts; null when no balance is worth anything.
CAsset FeeSelectionWidget::richestAcceptedAsset() const
{
    if (!m_model) return CAsset();
    CAsset best;
    double best_value = 0;
    for (int i = 0; i < m_asset_list->count(); ++i) {
        const CAsset asset(uint256S(m_asset_list->itemData(i, Qt::UserRole).toString().toStdString()));
        if (asset.IsNull()) continue;
        const AssetInfo info = InfoOf(m_model, asset);
        if (!info.accepted) continue;
        const auto it = m_balances.balance.find(asset);
        const double balance = it == m_balances.balance.end() ? 0.0 : static_cast<double>(it->second);
        // Compared by value, not by amount: 300 atoms at rate 200000000 count 600 and beat 500
        // atoms at rate 100000000.
        const double value = static_cast<double>(info.rate) * balance / EXCHANGE_RATE_SCALE;
        // Strictly greater, from a start of 0: an asset without balance or rate cannot win, and of
        // two equal ones the earlier in the list stays.
        if (value > best_value) {
            best_value = value;
            best = asset;
        }
    }
    return best;
}

wallet::CCoinControl FeeSelectionWidget::recommendedCoinControl() const
{
    wallet::CCoinControl coin_control;
    const CAsset asset = selectedAsset();
    // The policy asset is expressed by leaving the fee asset unset.
    if (g_con_any_asset_fees && asset != g_policy_asset) coin_control.m_fee_asset = asset;
    if (m_confirm_target > 0) coin_control.m_confirm_target = static_cast<unsigned int>(m_confirm_target);
    return coin_control;
}

// The wallet's recommended rate in atoms of the selected asset, not in reference units. Callers
// that need the latter convert it, as currentReferenceRate() does.
CAmount FeeSelectionWidget::minimumFeePerKvB(bool* estimated) const
{
    if (estimated) *estimated = false;
    if (!m_model) return 0;
    FeeEstimateReason reason = FEE_REASON_NONE;
    int returned_target = 0;
    // Asking for the fee of exactly 1000 vbytes gives the rate per kvB directly.
    const CAmount fee = m_model->wallet().getMinimumFee(1000, recommendedCoinControl(), &returned_target, &reason);
    // Only the fallback fee counts as not estimated; updateNotes() words its advice by this.
    if (estimated) *estimated = reason != FEE_REASON_FALLBACK_FEE;
    return fee;
}

CAmount FeeSelectionWidget::feeForTransactionSize() const
{
    // What the wallet pays for the size: the rate's fee in policy value,
    // then that in the fee asset (the rate per kvB in the asset times the
    // size would round twice, and could differ by an atom).
    if (m_custom_mode) return CFeeRate(m_custom_rate).GetFeeInAsset(m_transaction_size, selectedAsset());
    return m_model ? m_model->wallet().getMinimumFee(m_transaction_size, recommendedCoinControl(), nullptr, nullptr) : 0;
}

CAmount FeeSelectionWidget::currentReferenceRate() const
{
    if (!m_model || m_custom_mode) return m_custom_rate;
    const CAmount fee = minimumFeePerKvB(nullptr);
    if (!g_con_any_asset_fees) return fee;
    const AssetInfo info = InfoOf(m_model, selectedAsset());
    // Brings the asset's fee into reference units: 2000 atoms per kvB at rate 50000000 are a
    // reference rate of 1000. Without an accepted rate above zero the last custom rate is the
    // answer.
    if (info.accepted && info.rate > 0) return ToReference(static_cast<double>(fee), info.rate);
    return m_custom_rate;
}

// Turns a reference rate into atoms of the selected asset, rounded up by FromReference(). The
// policy asset is the reference unit itself and passes through unchanged.
CAmount FeeSelectionWidget::feeInSelectedAsset(CAmount reference_per_kvb) const
{
    if (!g_con_any_asset_fees) return reference_per_kvb;
    const CAsset asset = selectedAsset();
    if (asset == g_policy_asset) return reference_per_kvb;
    if (!m_model) return 0;
    return FromReference(reference_per_kvb, InfoOf(m_model, asset).rate);
}

// The one path by which the display is renewed. Names go first, then the rate per kvB in the fee
// asset, from the wallet or from m_custom_rate, and then everything that is drawn from it.
void FeeSelectionWidget::recalculate()
{
    relabelAssets();
    bool estimated = false;
    CAmount fee = minimumFeePerKvB(&estimated);
    if (m_custom_mode) fee = feeInSelectedAsset(m_custom_rate);
    updateFigures(fee);
    updateAcceptance();
    // The 0 is only a filler: updateNotes() reads this argument in custom mode alone.
    updateNotes(m_custom_mode ? m_custom_rate : 0, estimated);
}

void FeeSelectionWidget::updateFigures(CAmount fee_per_kvb)
{
    if (!m_model || !m_total_edit) return;
    const CAsset asset = selectedAsset();
    const AssetInfo info = InfoOf(m_model, asset);
    const int decimals = info.precision;
    const long double scale = GUIUtil::PowerOfTen(decimals);
    // From here on a price of 0 means "no market price": the currency cells are emptied and cannot
    // be edited.
    const long double price = info.has_market_price ? info.market_price : 0.0;
    m_asset_header->setText(GUIUtil::AssetShortName(asset));
    m_asset_header->setToolTip(QString::fromStdString(asset.GetHex()));
    m_updating = true;
    auto set = [this](QLineEdit* edit, const QString& text) {
        // The cell being typed in keeps its text; rewriting it would reformat a half-typed number
        // under the cursor.
        if (edit != m_edit_in_progress && edit != m_typing->Field()) edit->setText(text);
    };
    // A tenth of the kvB rate can need one more decimal than the asset has: 1005 atoms per kvB at
    // precision 8 are 100.5 atoms per 100 bytes, or 0.000001005.
    const long double per100 = static_cast<long double>(fee_per_kvb) * 100.0L / 1000.0L / scale;
    set(m_per100_edit, GUIUtil::FormatTrimmedDecimal(static_cast<double>(per100), decimals + 1));
    set(m_per100_reference_edit, price > 0 ? QString::number(static_cast<double>(per100 * price), 'f', 8) : QString());
    bool has_total = false;
    CAmount total = 0;
    // A finished transaction's fee beats the estimate from its size, but only in recommended mode.
    // In custom mode the total has to follow the rate being typed.
    if (m_transaction_fee >= 0 && !m_custom_mode) {
        has_total = true;
        total = m_transaction_fee;
    } else if (m_transaction_size != 0) {
        has_total = true;
        total = feeForTransactionSize();
    }
    if (has_total) {
        const long double whole = static_cast<long double>(total) / scale;
        set(m_total_edit, GUIUtil::FormatTrimmedDecimal(static_cast<double>(whole), decimals));
        set(m_total_reference_edit, price > 0 ? QString::number(static_cast<double>(whole * price), 'f', 8) : QString());
    } else {
        set(m_total_edit, NO_TOTAL);
        set(m_total_reference_edit, NO_TOTAL);
    }
    for (QLineEdit* edit : {m_total_edit, m_total_reference_edit, m_per100_edit, m_per100_reference_edit}) edit->setReadOnly(!m_custom_mode);
    const bool sized = m_transaction_size != 0;
    // A total can be turned back into a rate only by dividing by the size, and a currency figure
    // only by dividing by the price, so cells lacking either are disabled.
    m_total_edit->setEnabled(m_custom_mode && sized);
    m_total_reference_edit->setEnabled(m_custom_mode && sized && price > 0);
    m_per100_reference_edit->setEnabled(m_custom_mode && price > 0);
    m_per100_edit->setEnabled(true);
    for (QLineEdit* edit : {m_total_edit, m_total_reference_edit, m_per100_edit, m_per100_reference_edit}) {
        // validate() may alter the text it is given, so it gets a copy and not the cell's content.
        QString text = edit->text();
        int pos = 0;
        const bool acceptable = edit->validator()->validate(text, pos) == QValidator::Acceptable;
        // Amber marks only text the user can correct. Read-only and disabled cells stay plain, or
        // the dash of a missing total would be flagged.
        edit->setStyleSheet(!m_custom_mode || !edit->isEnabled() || acceptable ? QString() : AMBER_EDIT_STYLE);
    }
    m_updating = false;
}

void FeeSelectionWidget::onFigureEdited(QLineEdit* edit)
{
    if (m_updating || !m_model || !m_custom_mode) return;
    const AssetInfo info = InfoOf(m_model, selectedAsset());
    // Without fees in any asset the policy asset is the only fee asset.
    const bool accepted = g_con_any_asset_fees ? info.accepted : true;
    if (!accepted) return;
    // What is in force is the figure the field shows: the field keeps what
    // is typed (it can be emptied), a text that is no figure changes
    // nothing, and a figure no fee can be (refused, saying so) brings back
    // the fee the field had before the typing began.
    const CAmount before = m_typing->Begin(edit, m_custom_rate);
    std::optional<CAmount> typed;
    bool refused = false;
    long double v = 0;
    if (ReadFigure(edit->text(), v) && v >= 0) {
        const long double scale = GUIUtil::PowerOfTen(info.precision);
        const long double price = info.has_market_price ? info.market_price : 0.0;
        const long double size = m_transaction_size;
        // The typed figure as fee-asset atoms per kvB; it stays empty when the size or price
        // needed for the conversion is missing.
        std::optional<long double> g;
        if (edit == m_per100_edit) {
            // For example 0.000001 typed at precision 8 is 100 atoms per 100 bytes, hence 1000 per
            // kvB.
            g = v * scale * 1000.0L / 100.0L;
        } else if (edit == m_per100_reference_edit) {
            if (price > 0) g = v / price * scale * 1000.0L / 100.0L;
        } else if (edit == m_total_edit) {
            // For example a total of 0.00000282 at precision 8 is 282 atoms; over 141 vbytes that
            // makes 2000 per kvB.
            if (size != 0) g = v * scale * 1000.0L / size;
        } else if (size != 0 && price > 0) {
            g = v / price * scale * 1000.0L / size;
        }
        const int64_t rate = g_con_any_asset_fees ? info.rate : static_cast<int64_t>(EXCHANGE_RATE_SCALE);
        if (g) {
            // Converted to reference units while still floating, so that a figure too large for
            // CAmount can be refused before any cast. The negated comparison below refuses NaN as
            // well, and the range check runs only on a value that fits.
            const long double typed_rate = std::round(static_cast<long double>(rate) * *g / EXCHANGE_RATE_SCALE);
            // Read as a saturated rate it would be a figure nobody typed.
            if (!(typed_rate < 9223372036854775808.0L) || !feedialog::FeeRateInRange(static_cast<CAmount>(std::max(typed_rate, 0.0L)), rate)) {
                refused = true;
            } else {
                typed = std::max<CAmount>(static_cast<CAmount>(typed_rate), 0);
            }
        }
    }
    feedialog::SetFeeCellNote(m_figure_note, refused ? edit->text() : QString());
    if (typed) {
        m_custom_rate = *typed;
    } else if (refused) {
        m_custom_rate = before;
    }
    // Set only around this recalculation, so updateFigures() passes over the edited cell, and
    // cleared before the signal because the host may call back into the widget.
    m_edit_in_progress = edit;
    recalculate();
    m_edit_in_progress = nullptr;
    // Sent for each edit that gets this far, even one that left the rate unchanged.
    Q_EMIT feeRateEdited(m_custom_rate);
}

// Writes a rate as HTML, per 100 bytes in the fee asset and, where a reference value is known, in
// the currency too, joined by " = ". It is meant for rich-text labels only, which is why names and
// amounts are escaped.
QString FeeSelectionWidget::formatRate(CAmount fee_asset_per_kvb) const
{
    const QString currency = GUIUtil::ReferenceCurrency();
    const CAsset asset = selectedAsset();
    const QString name = GUIUtil::AssetShortName(asset);
    int decimals = 8;
    if (m_model) {
        const AssetInfo info = InfoOf(m_model, asset);
        if (g_con_any_asset_fees && !info.accepted) {
            // A sentence takes the place of the figure, so notes that insert this text still read
            // without a rate.
            return tr("unavailable — this node does not accept fees in %1").arg(GUIUtil::EscapeHtml(name));
        }
        decimals = info.precision;
    }
    const long double per100 = static_cast<long double>(fee_asset_per_kvb) * 100.0L / 1000.0L / GUIUtil::PowerOfTen(decimals);
    QStringList parts;
    parts << GUIUtil::FormatTrimmedDecimal(static_cast<double>(per100), decimals + 1) + " " + GUIUtil::EscapeHtml(name) + " " + tr("per %1 bytes").arg(100);
    double value = 0;
    if (GUIUtil::ReferenceValue(asset, fee_asset_per_kvb, currency, value)) {
        // The value is that of a whole kvB, hence the factor of 100 over 1000 to match the first
        // part.
        QString second = GUIUtil::EscapeHtml(GUIUtil::FormatReferenceAmount(100.0 * value / 1000.0, currency)) + " " + tr("per %1 bytes").arg(100);
        double price = 0;
        if (GUIUtil::UnitReferenceValue(asset, currency, price)) {
            second += " <span style='color:#888'>(1 " + GUIUtil::EscapeHtml(name) + " ≈ " +
                      GUIUtil::EscapeHtml(GUIUtil::FormatPlainReferenceAmount(price, currency)) + ")</span>";
        }
        parts << second;
    }
    return parts.join(" = ");
}

void FeeSelectionWidget::updateNotes(CAmount custom_rate, bool estimated)
{
    if (!m_model) return;
    const MempoolFeeState state = m_model->node().getMempoolFeeState();
    const CAmount relay = state.minrelaytxfee;
    // The larger of the two minimums, so the later test against the relay minimum holds only when
    // the node's own queue demands more.
    const CAmount queue = std::max(state.mempoolminfee, state.minrelaytxfee);
    const CAmount next = state.next_block_min_feerate;
    const bool full = state.next_block_full;
    const QString blocks = QString::number(state.backlog_blocks, 'f', 1);
    const CAsset asset = selectedAsset();
    // The node's thresholds are in reference units; each is converted to the selected asset before
    // it is written out.
    auto rate_text = [&](CAmount reference) { return formatRate(feeInSelectedAsset(reference)); };
    QStringList notes;
    if (m_custom_mode) {
        const CAmount r = custom_rate;
        bool congestion_note = false;
        // With full blocks, a relay minimum of 100 and a next-block rate of 500, a rate of 50 gets
        // the relay note and the waiting note, 200 gets the "clears the relay minimum" note and
        // the waiting note, and 600 only hears that it is ahead.
        if (r < relay) {
            notes << tr("Below %1 the network will not relay this transaction at all.").arg(rate_text(relay));
            congestion_note = full;
        } else if (full) {
            if (r < next) notes << tr("This clears the relay minimum, but the next block is taking nothing below %1. Yours will wait until the queue clears.").arg(rate_text(next));
            congestion_note = true;
        }
        if (congestion_note) {
            if (r < next) {
                notes << tr("Blocks are full, and there are enough transactions waiting to fill %1 blocks.").arg(blocks);
            } else {
                notes << tr("Blocks are full, with enough transactions waiting to fill %1 blocks. At this rate yours is ahead of them.").arg(blocks);
            }
        }
    } else if (estimated && full) {
        notes << tr("Blocks are full, and there are enough transactions waiting to fill %1 blocks. Yours waits behind them unless it pays more than they do.").arg(blocks);
    } else if (estimated) {
        notes << tr("Blocks are not congested, so a nearer target buys little: at this rate the next block has room for you either way.");
    } else if (full) {
        notes << tr("Blocks are full, but there is no fee history to estimate from yet. Transactions making the next block are paying at least %1 — below that, yours waits.").arg(rate_text(next));
    } else {
        notes << tr("Blocks are not congested, and there is no recent fee history to estimate from. This is the least the network will relay, and the confirmation target cannot change it until transactions start competing for space.");
    }
    if (queue > relay) {
        notes << tr("This node's queue is full and it is dropping the cheapest transactions. %1 is the least it will hold now.").arg(rate_text(queue));
    }

    QString cost_floor;
    const AssetInfo info = InfoOf(m_model, asset);
    const bool accepted = g_con_any_asset_fees ? info.accepted : true;
    if (accepted) {
        // Measures how much rounding up to a whole atom inflates the smallest fee. With a relay
        // rate of 100 at precision 8 and an asset rate of 100000000000, f is 1 atom although 0.1
        // would do; its value f / g * h is 0.00001 against i of 0.000001, so the note says 10
        // times.
        const long double f = static_cast<long double>(feeInSelectedAsset(relay));
        const long double g = GUIUtil::PowerOfTen(info.precision);
        const int64_t rate = g_con_any_asset_fees ? info.rate : static_cast<int64_t>(EXCHANGE_RATE_SCALE);
        const long double h = rate < 1 ? 0.0L : static_cast<long double>(rate) / EXCHANGE_RATE_SCALE * GUIUtil::PowerOfTen(info.precision - 8);
        const long double i = static_cast<long double>(relay) / EXCHANGE_RATE_SCALE;
        // Testing i first keeps a relay minimum of zero out of the division below. Up to three
        // times the minimum nothing is said.
        if (i > 0 && f / g * h > 3 * i) {
            const QString name = GUIUtil::EscapeHtml(GUIUtil::AssetShortName(asset));
            cost_floor = tr("Paying in %1 costs at least %2 — about %3 times the network minimum, because one unit of %1 cannot be divided any further. A less valuable asset pays closer to the true cost.")
                             .arg(name, rate_text(relay), QString::number(static_cast<double>((f / g * h) / i), 'f', 0));
        }
    }
    if (m_transaction_size == 0 && m_transaction_fee < 0) {
        // The host's own wording wins when it set one. It is escaped because this label renders
        // rich text.
        notes << GUIUtil::EscapeHtml(!m_size_pending_text.isEmpty() ? m_size_pending_text : tr("The total appears once there is something to size the transaction with."));
    }
    QStringList lines;
    for (const QString& note : notes) lines << QStringLiteral("• ") + note;
    m_notes->setText(lines.join("<br>"));
    // In custom mode, with uncongested blocks and a sufficient rate, there may be nothing to say,
    // and the empty label is hidden.
    m_notes->setVisible(!notes.isEmpty());
    m_cost_floor_note->setText(cost_floor);
    m_cost_floor_note->setVisible(!cost_floor.isEmpty());
}

// Shows at most one message, the gravest first: red when the node accepts no asset at all, red
// when it refuses the chosen one, amber when it accepts it but other block producers may not. The
// line is hidden when the asset is accepted, published and priced.
void FeeSelectionWidget::updateAcceptance()
{
    if (!g_con_any_asset_fees || !m_model) {
        m_acceptance_line->hide();
        return;
    }
    // Looks through all assets the node knows, not only those in the list, since the question is
    // whether any fee can be paid at all.
    const std::vector<AssetInfo> known = m_model->node().listKnownAssets();
    bool any_accepted = false;
    for (const AssetInfo& info : known) any_accepted = any_accepted || info.accepted;
    if (!any_accepted) {
        m_acceptance_line->setStyleSheet("color: #ff6b6b;");
        m_acceptance_line->setText(tr("This node accepts no asset for transaction fees yet, so nothing can be sent. Set prices by hand or launch the price server under Settings → Fee acceptance. Receiving is not affected."));
        m_acceptance_line->show();
        return;
    }
    if (m_asset_list->count() == 0) {
        m_acceptance_line->hide();
        return;
    }
    const CAsset asset = selectedAsset();
    const AssetInfo info = InfoOf(m_model, asset);
    const QString name = GUIUtil::AssetShortName(asset);
    if (info.accepted) {
        if (info.registry_listed && info.has_market_price) {
            m_acceptance_line->hide();
            return;
        }
        QString warning;
        // The node accepts the asset in all three cases; they differ in whether it lacks a price,
        // is missing from the registry, or cannot be looked up because no registry is read.
        if (info.registry_listed) {
            warning = tr("No published market price for %1, so other block producers' price servers cannot value it.").arg(name);
        } else if (info.reads_registry) {
            warning = tr("%1 is not published on the Asset Registry, so the price servers other block producers run will not discover it.").arg(name);
        } else {
            warning = tr("This node reads no Asset Registry, so it cannot tell whether %1 is published on one. If it is not, the price servers other block producers run will not discover it.").arg(name);
        }
        m_acceptance_line->setStyleSheet("color: #ffb84d;");
        m_acceptance_line->setText(warning + " " + tr("This node accepts it, so the payment may confirm only in a block this node produces.") + " " +
                                   (m_replaceable ? tr("Replace-By-Fee is on, so you can switch the fee to another asset later if it does not confirm.")
                                                  : tr("Turn on Replace-By-Fee below so you can switch the fee to another asset later if it does not confirm.")));
        m_acceptance_line->show();
        return;
    }
    // Being listed and still not accepted is worded as a rate of 0, so the user can tell a refusal
    // in the policy from a missing entry.
    const QString refusal = info.listed ? tr("This node's fee policy lists %1 at rate 0, which refuses it.").arg(name)
                                        : tr("%1 is not in this node's fee whitelist.").arg(name);
    m_acceptance_line->setStyleSheet("color: #ff6b6b;");
    m_acceptance_line->setText(refusal + " " + tr("The transaction would be rejected by your own node before it ever reached a block producer. Pick an accepted asset, or set a price for %1 under Settings → Fee acceptance.").arg(name));
    m_acceptance_line->show();
}

// Renews only the shown names. The id in each entry's user role stays, so the selection and
// searches by id are unaffected.
void FeeSelectionWidget::relabelAssets()
{
    for (int i = 0; i < m_asset_list->count(); ++i) {
        const CAsset asset(uint256S(m_asset_list->itemData(i, Qt::UserRole).toString().toStdString()));
        if (asset.IsNull()) continue;
        const QString name = GUIUtil::AssetShortName(asset);
        if (m_asset_list->itemText(i) != name) m_asset_list->setItemText(i, name);
    }
}

void FeeSelectionWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Names may have changed while the widget was hidden, so they are read again each time it is
    // shown.
    relabelAssets();
}
