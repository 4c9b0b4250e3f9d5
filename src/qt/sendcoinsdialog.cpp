/*
 * Drives the send page: recipient entries, fee choices and coin control are gathered into one
 * shared coin-control object, from which the wallet builds a transaction that is confirmed and
 * then sent or handed on as a PSBT. Edits reach coinControlUpdateLabels, which refreshes the
 * figures and restarts a timer whose trial build sizes the payment. Pressing Send first tries
 * trySendToParentChain, which sends parent-chain coins over RPC; otherwise prepareConfirmation
 * builds the transaction that sendButtonClicked commits. The constructor runs without a wallet, so
 * setModel must follow before the page can send. While a send is being confirmed, recipients
 * offered through fillRecipient are dropped.
 */
#include <qt/sendcoinsdialog.h>
#include <qt/forms/ui_sendcoinsdialog.h>

#include <assets/asset_info.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <core_io.h>
#include <interfaces/node.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <psbt.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/clientmodel.h>
#include <qt/feeselectionwidget.h>
#include <qt/guiutil.h>
#include <qt/guiutil_address.h>
#include <qt/guiutil_connect.h>
#include <qt/guiutil_widgets.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendcoinsparentreply.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/walleturi.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <serialize.h>
#include <streams.h>
#include <util/error.h>
#include <util/fees.h>
#include <util/strencodings.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>

#include <qt/addresstablemodel.h>
#include <qt/coincontroldialog.h>

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <array>
#include <iostream>
#include <limits>

namespace {

// The style values handed to the message signal. reportSendStatus starts from the warning and
// changes to the error for a failed creation or an expired request.
constexpr unsigned int MSG_WARNING = 0x10000401;
constexpr unsigned int MSG_ERROR = 0x10000402;
// Confirmation targets in blocks, in the order setModel adds them to the selector. confTargetAt
// turns a selector index back into a target by position, so the items and this array must keep the
// same order, and the array must not be empty.
constexpr std::array<int, 6> CONF_TARGETS{1, 2, 5, 10, 30, 60};
// Used both by the label shown while the entries mix the two chains and by the message box that
// stops such a send, so the user reads the same words in both places.
const QString MIXED_CHAIN_TEXT = QObject::tr("Rudezu and Korvane assets cannot travel in the same transaction: they are different chains. Send the Rudezu recipients on their own.");

// Falls back to the whole unit while there is no wallet model or it has no options, so amount
// texts can be made before setModel has run.
int DisplayUnit(WalletModel* model)
{
    return model && model->options() ? model->options()->displayUnit() : RudezuUnits::Whole;
}

// Read from the selected chain's parameters at each call. The code treats it apart from
// g_policy_asset: the balance and the default fee go by the policy asset, while the confirmation's
// total line and the coin-control amounts go by this one.
const CAsset& PeggedAsset() { return Params().GetConsensus().pegged_asset; }

/** Every asset's amount with its name, HTML-escaped, the pegged asset left
 *  out; lines joined by separator. */
QString FormatAssetAmountsHtml(const AssetAmountMap& amounts, const QString& separator)
{
    QStringList lines;
    for (const auto& [asset, amount] : amounts) {
        // The confirmation prints the pegged total on its own in the display unit, hence the skip.
        // Amounts of zero are dropped too, because adding a zero fee to the totals still creates
        // an entry for the fee asset, which would otherwise show as an empty line item.
        if (asset == PeggedAsset() || amount <= 0) continue;
        lines << GUIUtil::EscapeHtml(GUIUtil::FormatAssetAmount(asset, amount, RudezuUnits::Whole, RudezuUnits::Standard, true));
    }
    return lines.join(separator);
}

} // namespace

// The order matters: setupUi creates the widgets everything else uses, the fee widget and the
// timer come before addEntry, and the parent fee frame and the mixed-chain label are placed around
// frameFee afterwards. Nothing here needs a wallet; whatever does is connected or filled in by
// setModel.
SendCoinsDialog::SendCoinsDialog(const PlatformStyle* platform_style, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_form(new Ui::SendCoinsDialog), m_coin_control(std::make_unique<wallet::CCoinControl>()), m_platform_style(platform_style)
{
    m_form->setupUi(this);

    m_fee_selection = new FeeSelectionWidget(this);
    m_fee_selection->setObjectName("feeSelectionWidget");
    // Index 0 puts the fee widget above the form's own fee rows. If the form's layout were not a
    // vertical box the cast would give null and the widget would stay an unplaced child of the
    // dialog.
    if (auto* layout = qobject_cast<QVBoxLayout*>(m_form->frameFeeSelection->layout())) layout->insertWidget(0, m_fee_selection);

    m_size_estimate_timer = new QTimer(this);
    // Single shot, and restarted by each coinControlUpdateLabels, so a burst of edits costs one
    // trial build. Edits at 0, 100 and 300 ms give a single estimate at about 700 ms, 400 ms after
    // the last of them.
    m_size_estimate_timer->setSingleShot(true);
    m_size_estimate_timer->setInterval(400);
    connect(m_size_estimate_timer, &QTimer::timeout, this, &SendCoinsDialog::estimateTransactionSize);

    if (m_platform_style && m_platform_style->imagesOnButtons()) {
        m_form->addButton->setIcon(m_platform_style->ColoredIcon(":/icons/add"));
        m_form->clearButton->setIcon(m_platform_style->ColoredIcon(":/icons/remove"));
        m_form->sendButton->setIcon(m_platform_style->ColoredIcon(":/icons/send"));
    } else {
        m_form->addButton->setIcon(QIcon());
        m_form->clearButton->setIcon(QIcon());
        m_form->sendButton->setIcon(QIcon());
    }
    GUIUtil::SetupAddressWidget(m_form->lineEditCoinControlChange, this);

    // Runs before the mixed-chain label and the parent fee frame are built. It reaches
    // routeFeeFrames through coinControlUpdateLabels, which is why that method tests both pointers
    // for null.
    addEntry();

    connect(m_form->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(m_form->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);
    connect(m_form->pushButtonCoinControl, &QPushButton::clicked, this, &SendCoinsDialog::coinControlButtonClicked);
    connect(m_form->checkBoxCoinControlChange, &QCheckBox::stateChanged, this, &SendCoinsDialog::coinControlChangeChecked);
    connect(m_form->lineEditCoinControlChange, &QValidatedLineEdit::textEdited, this, &SendCoinsDialog::coinControlChangeEdited);

    // Paired by index with the labels below: copies[i] becomes the context action of labels[i]. A
    // new figure must be put at the same position in both arrays, or a label would copy another
    // label's value.
    const std::array<std::pair<QString, void (SendCoinsDialog::*)()>, 7> copies{{
        {tr("Copy quantity"), &SendCoinsDialog::coinControlClipboardQuantity},
        {tr("Copy amount"), &SendCoinsDialog::coinControlClipboardAmount},
        {tr("Copy fee"), &SendCoinsDialog::coinControlClipboardFee},
        {tr("Copy after fee"), &SendCoinsDialog::coinControlClipboardAfterFee},
        {tr("Copy bytes"), &SendCoinsDialog::coinControlClipboardBytes},
        {tr("Copy dust"), &SendCoinsDialog::coinControlClipboardLowOutput},
        {tr("Copy change"), &SendCoinsDialog::coinControlClipboardChange},
    }};
    const std::array<QLabel*, 7> labels{m_form->labelCoinControlQuantity, m_form->labelCoinControlAmount, m_form->labelCoinControlFee,
                                        m_form->labelCoinControlAfterFee, m_form->labelCoinControlBytes, m_form->labelCoinControlLowOutput,
                                        m_form->labelCoinControlChange};
    for (size_t i = 0; i < copies.size(); ++i) {
        auto* action = new QAction(copies[i].first, this);
        connect(action, &QAction::triggered, this, copies[i].second);
        labels[i]->addAction(action);
    }

    QSettings settings;
    if (!settings.contains("fFeeSectionMinimized")) settings.setValue("fFeeSectionMinimized", true);
    // Must come before the plain default for nFeeRadio: once that key exists this test can no
    // longer succeed. A stored nTransactionFee above 0 without a stored choice counts as the
    // custom fee, id 1.
    if (!settings.contains("nFeeRadio") && settings.contains("nTransactionFee") && settings.value("nTransactionFee").toLongLong() > 0) {
        settings.setValue("nFeeRadio", 1);
    }
    if (!settings.contains("nFeeRadio")) settings.setValue("nFeeRadio", 0);
    if (!settings.contains("nSmartFeeSliderPosition")) settings.setValue("nSmartFeeSliderPosition", 0);
    if (!settings.contains("nTransactionFee")) settings.setValue("nTransactionFee", qint64{0});

    // These ids are what the destructor writes to nFeeRadio: 0 for the recommended fee, 1 for the
    // custom one. The page itself opens on id 0, whatever the setting holds.
    m_form->groupFee->setId(m_form->radioSmartFee, 0);
    m_form->groupFee->setId(m_form->radioCustomFee, 1);
    m_form->groupFee->button(0)->setChecked(true);
    m_form->customFee->setAllowEmpty(false);
    m_form->customFee->setValue(0);

    // A stored value of the wrong type reads as the default: collapsed.
    const QVariant minimized = settings.value("fFeeSectionMinimized");
    setFeeSectionCollapsed(minimized.canConvert<bool>() ? minimized.toBool() : true);

    buildParentFeeFrame();

    if (QWidget* fee_parent = m_form->frameFee->parentWidget()) {
        if (auto* box = qobject_cast<QBoxLayout*>(fee_parent->layout())) {
            m_mixed_chain_warning = new QLabel(MIXED_CHAIN_TEXT, fee_parent);
            m_mixed_chain_warning->setObjectName("mixedChainWarning");
            m_mixed_chain_warning->setWordWrap(true);
            m_mixed_chain_warning->setStyleSheet("QLabel { color: #c0392b; }");
            m_mixed_chain_warning->hide();
            // Inserting at the index of frameFee pushes that frame down, so the warning ends up
            // directly above it, while buildParentFeeFrame has already put the parent frame
            // directly below. If the frame is not in this box the index is -1 and the label goes
            // to the end.
            const int at = box->indexOf(m_form->frameFee);
            if (at >= 0) {
                box->insertWidget(at, m_mixed_chain_warning);
            } else {
                box->addWidget(m_mixed_chain_warning);
            }
        }
    }

    GUIUtil::ExceptionGuardedConnect(m_form->sendButton, &QPushButton::clicked, this, &SendCoinsDialog::sendButtonClicked);
}

SendCoinsDialog::~SendCoinsDialog()
{
    // Children outlive the form pointers while QWidget deletes them, and a
    // focused field signals on its way out: none of that may reach us.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
    // Has to happen before the form object is deleted, since the values are read through its
    // widget pointers. The target is stored as a number of blocks, not as a selector index, and a
    // selector with nothing chosen (index -1) is stored as 1 block.
    QSettings settings;
    settings.setValue("fFeeSectionMinimized", m_fee_section_collapsed);
    settings.setValue("nFeeRadio", m_form->groupFee->checkedId());
    settings.setValue("nConfTarget", confTargetAt(m_form->confTargetSelector->currentIndex()));
    settings.setValue("nTransactionFee", static_cast<qint64>(m_form->customFee->value()));
    delete m_form;
}

// Clamps instead of failing, so any index a combo box can report gives a usable target: -1
// (nothing selected) gives 1 block, 3 gives 10, and 6 or more gives 60.
int SendCoinsDialog::confTargetAt(int index)
{
    if (index > static_cast<int>(CONF_TARGETS.size()) - 1) return CONF_TARGETS.back();
    if (index < 0) return CONF_TARGETS.front();
    return CONF_TARGETS[static_cast<size_t>(index)];
}

// What is left of an asset once the other entries have taken their share, never below 0. With 100
// available and others of 30 and 50 the result is 20; with 30 and 90 the sum runs to -20 and the
// result is 0.
CAmount SendCoinsDialog::AvailableAfterOthers(CAmount available, const std::vector<CAmount>& others)
{
    // Non-pegged amounts have no cap: the subtraction saturates.
    CAmount left = available;
    for (const CAmount other : others) {
        // Each limit test adds a value of the opposite sign to the type's limit, so the test
        // itself cannot overflow. Testing the result of left - other instead would come too late,
        // because signed overflow is undefined behaviour.
        if (other > 0 && left < std::numeric_limits<CAmount>::min() + other) {
            left = std::numeric_limits<CAmount>::min();
        } else if (other < 0 && left > std::numeric_limits<CAmount>::max() + other) {
            left = std::numeric_limits<CAmount>::max();
        } else {
            left -= other;
        }
    }
    // Turns a negative remainder into 0, so the caller never writes a negative amount into an
    // entry.
    return left < 1 ? 0 : left;
}

void SendCoinsDialog::setClientModel(ClientModel* client_model)
{
    m_client_model = client_model;
    if (client_model) connect(client_model, &ClientModel::numBlocksChanged, this, &SendCoinsDialog::updateNumberOfBlocks);
}

// Meant to be called once with a usable model: each such call connects the signals again and
// appends the six confirmation targets to the selector again. A null model, or one without
// options, is only stored. The selector is filled before its signal is connected, so adding items
// does not start recalculations.
void SendCoinsDialog::setModel(WalletModel* wallet_model)
{
    model = wallet_model;
    if (!model || !model->options()) return;

    for (int i = 0; i < m_form->entries->count(); ++i) {
        if (auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget())) entry->setModel(model);
    }
    setBalance(model->wallet().getBalances());
    connect(model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
    // Stopping the timer is not enough, as a later coinControlUpdateLabels would start it again.
    // The flag stays set and makes estimateTransactionSize return before it asks the wallet for
    // anything.
    connect(model, &WalletModel::unload, this, [this] {
        m_wallet_unloading = true;
        m_size_estimate_timer->stop();
    });
    connect(model->options(), &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    connect(model->options(), &OptionsModel::referenceCurrencyChanged, this, &SendCoinsDialog::updateDisplayUnit);
    updateDisplayUnit();

    connect(model->options(), &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(model->options(), &OptionsModel::coinControlFeaturesChanged, this, &SendCoinsDialog::coinControlFeatureChanged);
    m_form->frameCoinControl->setVisible(model->options()->coinControlFeatures());
    coinControlUpdateLabels();

    // The confirmation targets, with durations where block times are regular.
    for (const int n : CONF_TARGETS) {
        const QString blocks = n == 1 ? tr("1 block") : tr("%1 blocks").arg(n);
        if (GUIUtil::BlockTimesPredictable()) {
            m_form->confTargetSelector->addItem(tr("%1 (%2)").arg(GUIUtil::FormatApproxDuration(n * GUIUtil::TargetSpacing()), blocks));
        } else {
            m_form->confTargetSelector->addItem(blocks);
        }
    }
    connect(m_form->confTargetSelector, qOverload<int>(&QComboBox::currentIndexChanged), this, &SendCoinsDialog::updateSmartFeeLabel);
    connect(m_form->confTargetSelector, qOverload<int>(&QComboBox::currentIndexChanged), this, &SendCoinsDialog::coinControlUpdateLabels);
    // Slots run in the order they were connected. The custom rate is seeded first, so that the
    // label and coin-control updates connected after it already read the seeded value when the
    // user switches to the custom fee.
    connect(m_form->groupFee, &QButtonGroup::idClicked, this, &SendCoinsDialog::seedCustomFeeFromRecommended);
    connect(m_form->groupFee, &QButtonGroup::idClicked, this, &SendCoinsDialog::updateFeeSectionControls);
    connect(m_form->groupFee, &QButtonGroup::idClicked, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(m_form->groupFee, &QButtonGroup::idClicked, this, &SendCoinsDialog::updateSmartFeeLabel);
    connect(m_form->customFee, &RudezuAmountField::valueChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(m_form->optInRBF, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateSmartFeeLabel);
    connect(m_form->optInRBF, &QCheckBox::stateChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(m_form->optInRBF, &QCheckBox::stateChanged, this, [this] { m_fee_selection->setReplaceable(m_form->optInRBF->isChecked()); });
    // The required fee for 1000 virtual bytes is the lowest rate the wallet accepts per kilobyte.
    // It becomes the field's minimum, its step and, as the constructor left the field at 0, its
    // starting value.
    const CAmount required = model->wallet().getRequiredFee(1000);
    m_form->customFee->setMinimum(required);
    if (m_form->customFee->value() < required) m_form->customFee->setValue(required);
    m_form->customFee->setSingleStep(required);
    updateFeeSectionControls();
    updateSmartFeeLabel();
    m_form->optInRBF->setCheckState(Qt::Checked);

    m_fee_selection->replaceModeRow(m_form->frameFeeRateMode);
    m_fee_selection->setModel(model);
    // Passed on explicitly because stateChanged fires only on a change: a box that was already
    // checked before the line above would otherwise never tell the fee widget its state.
    m_fee_selection->setReplaceable(m_form->optInRBF->isChecked());
    m_fee_selection->setSizePendingText(tr("The total appears once there is a recipient and an amount to size the transaction with."));
    connect(m_fee_selection, &FeeSelectionWidget::feeAssetChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(m_fee_selection, &FeeSelectionWidget::feeAssetChanged, this, &SendCoinsDialog::updateSmartFeeLabel);
    // The rate is edited in the fee widget, while customFee stays hidden and serves as the store.
    // The new rate must go into that field first, since both calls after it read the rate back
    // from there.
    connect(m_fee_selection, &FeeSelectionWidget::feeRateEdited, this, [this](CAmount reference_per_kvb) {
        m_form->customFee->setValue(reference_per_kvb);
        applyFeeChoicesToCoinControl();
        refreshCollapsedFeeLabel();
    });
    updateSendingAsset();

    // The signer is tested before the private keys because a wallet can report both: keys disabled
    // and a signer present. Such a wallet can send, so it must not get the label for creating
    // unsigned transactions only. Without a configured -signer the button stays disabled.
    if (model->wallet().hasExternalSigner()) {
        m_form->sendButton->setText(tr("Sign on device"));
        if (!g_args.GetArg("-signer", "").empty()) {
            m_form->sendButton->setEnabled(true);
            m_form->sendButton->setToolTip(tr("Connect your hardware wallet first."));
        } else {
            m_form->sendButton->setEnabled(false);
            m_form->sendButton->setToolTip(tr("Set external signer script path in Options -> Wallet"));
        }
    } else if (model->wallet().privateKeysDisabled()) {
        m_form->sendButton->setText(tr("Cr&eate Unsigned"));
        m_form->sendButton->setToolTip(tr("Creates a Partially Signed Rudezu Transaction (PSBT) for use with e.g. an offline %1 wallet, or a PSBT-compatible hardware wallet.").arg("Korvane Raze"));
    }

    // Migration of the old slider: kept as written (25 − position).
    QSettings settings;
    // A stored position of 5 becomes a target of 20 blocks. The old key is removed afterwards, and
    // the constructor puts a 0 in its place at the next start, which this test skips, so the
    // conversion happens once per stored position. Text that is no number leaves ok false and is
    // skipped as well.
    bool ok = false;
    const int position = settings.value("nSmartFeeSliderPosition").toInt(&ok);
    if (ok && position != 0) {
        settings.setValue("nConfTarget", 25 - position);
        settings.remove("nSmartFeeSliderPosition");
    }
    m_form->confTargetSelector->setCurrentIndex(0);
}

// Shows the policy asset only; an asset absent from the map counts as 0. A wallet without private
// keys shows its watch-only balance, except when it has an external signer, whose coins are in the
// ordinary balance. The reference value is appended only when there is one.
void SendCoinsDialog::setBalance(const interfaces::WalletBalances& balances)
{
    if (!model || !model->options()) return;
    const auto find = [](const AssetAmountMap& map) {
        const auto it = map.find(g_policy_asset);
        return it == map.end() ? CAmount{0} : it->second;
    };
    CAmount amount = find(balances.balance);
    if (model->wallet().hasExternalSigner()) {
        m_form->labelBalanceName->setText(tr("External balance:"));
    } else if (model->wallet().privateKeysDisabled()) {
        amount = find(balances.watch_only_balance);
        m_form->labelBalanceName->setText(tr("Watch-only balance:"));
    }
    QString text = RudezuUnits::formatWithUnit(DisplayUnit(model), amount, false, RudezuUnits::Standard);
    const QString reference = GUIUtil::FormatReferenceValue(g_policy_asset, amount, model->options()->referenceCurrency());
    if (!reference.isEmpty()) text += "  " + reference;
    m_form->labelBalance->setText(text);
}

// Fills the entry with what the current coin control makes available of its asset, less what the
// other visible entries already send of the same asset. With 100 available and another entry
// sending 30, this one gets 70. Entries of other assets do not count.
void SendCoinsDialog::useAvailableBalance(SendCoinsEntry* entry)
{
    if (!model) return;
    // Set before the balance is asked for, since getAvailableBalance reads the same coin-control
    // object. Watch-only coins count only for a wallet that has neither private keys nor a signer.
    m_coin_control->m_allow_watch_only = model->wallet().privateKeysDisabled() && !model->wallet().hasExternalSigner();
    SendAssetsRecipient recipient = entry->value();
    const AssetAmountMap available = model->wallet().getAvailableBalance(*m_coin_control);
    const auto it = available.find(recipient.asset);
    std::vector<CAmount> others;
    for (int i = 0; i < m_form->entries->count(); ++i) {
        auto* other = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget());
        // A hidden entry is one that is being removed, so its amount no longer takes anything from
        // the balance. The entry being filled is left out as well, or its old amount would be
        // subtracted from its new one.
        if (!other || other->isHidden() || other == entry) continue;
        const SendAssetsRecipient r = other->value();
        if (r.asset == recipient.asset) others.push_back(r.amount);
    }
    const CAmount amount = AvailableAfterOthers(it == available.end() ? 0 : it->second, others);
    if (amount > 0 && recipient.asset == g_policy_asset) entry->checkSubtractFeeFromAmount();
    recipient.amount = amount;
    recipient.label = entry->value().label;
    entry->setValue(recipient);
}

// Also the slot for a change of the reference currency, which is why the balance is fetched and
// written again: its text carries the reference value as well as the amount.
void SendCoinsDialog::updateDisplayUnit()
{
    if (!model || !model->options()) return;
    setBalance(model->wallet().getBalances());
    m_form->customFee->setDisplayUnit(model->options()->displayUnit());
    updateSmartFeeLabel();
}

// Fee estimates are refreshed only once the node has finished its initial sync. Before that,
// blocks arrive in quick succession and every one of them would trigger a new wallet estimate.
void SendCoinsDialog::updateNumberOfBlocks(int, const QDateTime&, double, bool, SynchronizationState sync_state)
{
    if (sync_state != SynchronizationState::POST_INIT) return;
    updateSmartFeeLabel();
    m_fee_selection->refresh();
}

// Assets may have changed while the page was out of sight, so the entries reload their choices
// each time it appears. The fee widget needs the same only when fees can be paid in any asset.
void SendCoinsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    for (int i = 0; i < m_form->entries->count(); ++i) {
        if (auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget())) entry->refreshAssets();
    }
    if (g_con_any_asset_fees) m_fee_selection->refresh();
    if (layout()) layout()->activate();
}

// Neither accept nor reject calls QDialog's version, which would hide the dialog. The page stays
// in place and is only emptied, also when Escape triggers reject. The send flow uses accept in
// this sense after a success.
void SendCoinsDialog::accept() { clear(); }

void SendCoinsDialog::reject() { clear(); }

// Adds an empty entry at the end, scrolls to it and makes it part of the tab order and the totals.
// The signals are connected before the entry is cleared and focused. Without a wallet model the
// entry gets whatever model holds, and setModel passes the real one on later.
SendCoinsEntry* SendCoinsDialog::addEntry()
{
    auto* entry = new SendCoinsEntry(m_platform_style, this);
    entry->setModel(model);
    m_form->entries->addWidget(entry);
    connect(entry, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    connect(entry, &SendCoinsEntry::useAvailableBalance, this, &SendCoinsDialog::useAvailableBalance);
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &SendCoinsDialog::updateSendingAsset);
    connect(entry, &SendCoinsEntry::subtractFeeFromAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    entry->clear();
    entry->focusAddress();
    // Shown now, as the layout would on the next pass of the event loop; the
    // scroll bar knows its new range once the layouts have run. Only the
    // layout requests are sent: a whole pass of the loop here would run
    // anything queued, down to the window's shutdown, while the page (and
    // the wallet view it belongs to) is still being built.
    entry->show();
    m_form->scrollAreaWidgetContents->resize(m_form->scrollAreaWidgetContents->sizeHint());
    GUIUtil::SettleLayouts();
    if (QScrollBar* bar = m_form->scrollArea->verticalScrollBar()) bar->setValue(bar->maximum());
    chainTabOrder(nullptr);
    coinControlUpdateLabels();
    return entry;
}

// Links the entries' fields in layout order, then Send, Clear and Add, and returns the last widget
// so that a caller can continue the chain. It must run again whenever an entry is added or
// removed; two entries give the fields of the first, those of the second, then the three buttons.
QWidget* SendCoinsDialog::chainTabOrder(QWidget* prev)
{
    for (int i = 0; i < m_form->entries->count(); ++i) {
        if (auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget())) prev = entry->chainTabOrder(prev);
    }
    QWidget::setTabOrder(prev, m_form->sendButton);
    QWidget::setTabOrder(m_form->sendButton, m_form->clearButton);
    QWidget::setTabOrder(m_form->clearButton, m_form->addButton);
    return m_form->addButton;
}

void SendCoinsDialog::removeEntry(SendCoinsEntry* entry)
{
    // Hidden first, because the addEntry below recalculates the figures while this entry is still
    // in the layout, and those loops skip hidden entries.
    entry->hide();
    // The count still includes the entry being removed, so 1 means it is the last one. The
    // replacement is added before the removal, and the page therefore never stands without an
    // entry.
    if (m_form->entries->count() == 1) addEntry();
    // Out of the layout at once, so that nothing reads it again.
    m_form->entries->removeWidget(entry);
    // Deferred, since this slot is reached from a signal of the entry itself: deleting it here
    // would destroy the object whose code is still running further up the call stack.
    entry->deleteLater();
    chainTabOrder(nullptr);
    coinControlUpdateLabels();
}

// Empties the page completely: the prepared transaction, the coin selection, the change address,
// the entries and the fee choice. It always ends with one blank entry. Callers that still need the
// prepared transaction, such as for its hash, must read it beforehand.
void SendCoinsDialog::clear()
{
    m_current_transaction.reset();
    m_current_blind_details.reset();
    m_coin_control->ClearSelection();
    m_form->checkBoxCoinControlChange->setChecked(false);
    m_form->lineEditCoinControlChange->clear();
    coinControlUpdateLabels();
    while (m_form->entries->count() > 0) {
        // takeAt hands over the layout item, which must be deleted here, but not the widget inside
        // it. The widget goes through deleteLater, as clear may be running below a signal that the
        // entry sent.
        QLayoutItem* item = m_form->entries->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    addEntry();
    m_fee_selection->reset();
    // Checking a radio button in code does not emit the group's idClicked signal, which comes from
    // clicks only. The fee controls and labels are therefore updated by hand below.
    m_form->radioSmartFee->setChecked(true);
    m_form->customFee->setFullValue(PeggedAsset(), 0);
    updateFeeSectionControls();
    updateSmartFeeLabel();
    chainTabOrder(nullptr);
    coinControlUpdateLabels();
}

void SendCoinsDialog::updateTabsAndLabels()
{
    chainTabOrder(nullptr);
    coinControlUpdateLabels();
}

// Reuses the single entry of an untouched page and adds a new one in every other case, so filling
// in a recipient from outside never overwrites something the user has typed.
SendCoinsEntry* SendCoinsDialog::targetEntry()
{
    if (m_form->entries->count() == 1) {
        auto* only = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(0)->widget());
        if (only && only->isClear()) return only;
    }
    return addEntry();
}

void SendCoinsDialog::fillAddress(const QString& address)
{
    targetEntry()->setAddress(address);
}

void SendCoinsDialog::fillRecipient(const SendCoinsRecipient& recipient)
{
    // False from the unlocking of the wallet until the send has ended. A payment link opened
    // meanwhile must not change the entries behind the confirmation, which would then no longer
    // match what is being confirmed.
    if (!m_accepting_recipients) return;
    targetEntry()->setValue(SendAssetsRecipient(recipient));
    chainTabOrder(nullptr);
    coinControlUpdateLabels();
}

bool SendCoinsDialog::acceptPaymentRequest(const SendCoinsRecipient& recipient)
{
    fillRecipient(recipient);
    return true;
}

// Only the first entry decides which asset the fee widget is told about; with no entry it is the
// policy asset. Further entries may send other assets without changing it.
void SendCoinsDialog::updateSendingAsset()
{
    CAsset asset = g_policy_asset;
    if (m_form->entries->count() > 0) {
        if (auto* first = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(0)->widget())) asset = first->assetAmount().first;
    }
    m_fee_selection->setSendingAsset(asset);
}

// The send flow.

void SendCoinsDialog::sendButtonClicked(bool)
{
    if (!model || !model->options()) return;
    // True means the press has been dealt with, be it sent, cancelled or refused, and the ordinary
    // flow must not run as well. False means that no filled entry pays in the parent chain's coin.
    if (trySendToParentChain()) return;

    QString question, informative, detailed;
    if (!prepareConfirmation(question, informative, detailed)) return;

    // A wallet without private keys can send only through an external signer. When it cannot send,
    // the unsigned option is offered whatever the settings say, so the dialog always has at least
    // one way forward.
    const bool can_send = !model->wallet().privateKeysDisabled() || model->wallet().hasExternalSigner();
    const bool offer_unsigned = model->options()->psbtControlsEnabled() || !can_send;
    auto* dialog = new SendConfirmationDialog(tr("Confirm Send Coins"), question, informative, detailed, 3, can_send, offer_unsigned, this);
    dialog->setObjectName("sendConfirmationDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int answer = dialog->exec();

    // Sent, handed on unsigned or signed incompletely: the page is cleared.
    // A failure keeps the entries as typed.
    bool success = false;
    if (answer == QMessageBox::Yes) {
        CMutableTransaction mtx(*m_current_transaction->transaction());
        // Stays true only while there is a transaction to broadcast. A signer that fails clears it
        // and the entries are kept; a signer that leaves the transaction incomplete also clears
        // it, but the PSBT is handed to the user and the page counts as done.
        bool committed_path = true;
        if (model->wallet().hasExternalSigner()) {
            PartiallySignedTx psbt(mtx, 0);
            bool complete = false;
            (void)model->wallet().fillPSBT(1, false, true, nullptr, psbt, complete);
            if (!signThroughExternalSigner(psbt, mtx, complete)) {
                committed_path = false;
            } else if (complete) {
                // The signer's result replaces the unsigned transaction, so that sendPrepared
                // below commits the signed one. When signing was complete, mtx holds the final
                // transaction extracted from the PSBT.
                m_current_transaction->setTransaction(MakeTransactionRef(std::move(mtx)));
            } else {
                offerUnsignedTransaction(psbt);
                success = true;
                committed_path = false;
            }
        }
        if (committed_path) {
            const WalletModel::SendResult result = model->sendPrepared(*m_current_transaction, m_current_blind_details.get());
            reportSendStatus(result);
            if (result.status == WalletModel::Ok) {
                // Emitted before accept runs, because accept calls clear, which drops
                // m_current_transaction and the hash with it.
                Q_EMIT coinsSent(m_current_transaction->transaction()->GetHash());
                success = true;
            }
        }
    } else if (answer == QMessageBox::Save) {
        CMutableTransaction mtx(*m_current_transaction->transaction());
        PartiallySignedTx psbt(mtx, 0);
        bool complete = false;
        (void)model->wallet().fillPSBT(1, false, true, nullptr, psbt, complete);
        offerUnsignedTransaction(psbt);
        success = true;
    } else {
        // Cancelled: the entries stay as typed and recipients are accepted again. The prepared
        // transaction is left behind until the next prepareConfirmation replaces it.
        m_accepting_recipients = true;
        return;
    }
    if (success) {
        accept();
        m_coin_control->ClearSelection();
        coinControlUpdateLabels();
    }
    m_accepting_recipients = true;
    m_current_transaction.reset();
    m_current_blind_details.reset();
}

// Validates the entries, unlocks the wallet, builds the transaction and writes the texts for the
// dialog. On false nothing is to be confirmed and recipients are accepted again. On true
// m_current_transaction is ready and m_accepting_recipients stays false, which the caller must set
// back.
bool SendCoinsDialog::prepareConfirmation(QString& question, QString& informative, QString& detailed)
{
    QList<SendAssetsRecipient> recipients;
    bool valid = true;
    for (int i = 0; i < m_form->entries->count(); ++i) {
        auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget());
        if (!entry) continue;
        // Validation goes on after the first bad entry, so each entry gets the chance to mark its
        // own errors. Only the first bad one is scrolled into view.
        if (entry->validate(model->node())) {
            recipients.append(entry->value());
        } else if (valid) {
            m_form->scrollArea->ensureWidgetVisible(entry, 50, 50);
            valid = false;
        }
    }
    if (!valid || recipients.isEmpty()) return false;

    m_accepting_recipients = false;
    // A local object: it lasts through prepareSend and the writing of the texts, and ends when
    // this method returns, before the confirmation dialog opens.
    const WalletModel::UnlockScope unlock = model->requestUnlock();
    if (!unlock.isValid()) {
        m_accepting_recipients = true;
        return false;
    }
    m_current_transaction = std::make_unique<PreparedTransaction>(recipients);
    // Blinding details exist only in this mode. Otherwise the pointer is null, and both
    // prepareSend here and sendPrepared later receive that null.
    if (g_con_quillonmode) {
        m_current_blind_details = std::make_unique<wallet::BlindDetails>();
    } else {
        m_current_blind_details.reset();
    }
    // Done directly before the build, so the transaction follows the controls as they stand now.
    // The change destination has to come second, because it looks up the fee asset that the first
    // call stores.
    applyFeeChoicesToCoinControl();
    applyChangeDestination(recipients);
    const WalletModel::SendResult status = model->prepareSend(*m_current_transaction, m_current_blind_details.get(), *m_coin_control);

    const int unit = DisplayUnit(model);
    const CAmount fee = m_current_transaction->fee();
    const CAsset fee_asset = m_fee_selection->selectedAsset();
    // The fee is an amount of the send's fee asset: named in that asset.
    const QString fee_text = fee_asset == g_policy_asset || fee_asset == PeggedAsset()
                                 ? RudezuUnits::formatWithUnit(unit, fee, false, RudezuUnits::Standard)
                                 : GUIUtil::FormatAssetAmount(fee_asset, fee, unit, RudezuUnits::Standard, true);
    // Says nothing for a success. The fee text is used by one message only, the one for a total
    // that exceeds the balance once the fee is included.
    reportSendStatus(status, fee_text);
    if (status.status != WalletModel::Ok) {
        m_accepting_recipients = true;
        return false;
    }

    QStringList lines;
    QStringList inflation_keys;
    for (const SendAssetsRecipient& rcp : m_current_transaction->recipients()) {
        QString amount = GUIUtil::EscapeHtml(GUIUtil::FormatAssetAmount(rcp.asset, rcp.amount, unit, RudezuUnits::Standard, true));
        const QString reference = GUIUtil::FormatReferenceValue(rcp.asset, rcp.amount, QString());
        if (!reference.isEmpty()) amount += " <span style='color:#888'>" + GUIUtil::EscapeHtml(reference) + "</span>";
        if (model->multipleWalletsLoaded()) amount += tr(" from wallet '%1'").arg(GUIUtil::EscapeHtml(model->walletName()));
        const QString address = GUIUtil::EscapeHtml(rcp.address);
        if (!rcp.label.isEmpty()) {
            // Amount and label go into the text in one arg call, so a label that itself contains
            // "%1" is not taken for a placeholder. The label and the address are escaped first, as
            // the dialog shows HTML.
            lines << tr("%1 to '%2'").arg(amount, GUIUtil::EscapeHtml(rcp.label)) + QString(" (%1)").arg(address);
        } else {
            lines << tr("%1 to %2").arg(amount, address);
        }
        CAsset minted;
        // A recipient who gets a reissuance token can mint the asset behind it, so the dialog
        // warns by that asset's name. Two recipients of the same token add its name once.
        if (GUIUtil::FindAssetOfReissuanceToken(rcp.asset, &minted)) {
            const QString name = GUIUtil::AssetShortName(minted);
            if (!inflation_keys.contains(name)) inflation_keys << name;
        }
    }

    const bool keys_disabled = model->wallet().privateKeysDisabled();
    const bool signer = model->wallet().hasExternalSigner();
    question = tr("Do you want to create this transaction?") + "<br /><span style='font-size:10pt;'>";
    if (keys_disabled && !signer) {
        question += tr("Please, review your transaction proposal. This will produce a Partially Signed Rudezu Transaction (PSBT) which you can save or copy and then sign with e.g. an offline %1 wallet, or a PSBT-compatible hardware wallet.").arg("Korvane Raze");
    } else if (model->options()->psbtControlsEnabled()) {
        question += tr("Please, review your transaction. You can create and send this transaction or create a Partially Signed Rudezu Transaction (PSBT), which you can save or copy and then sign with, e.g., an offline %1 wallet, or a PSBT-compatible hardware wallet.").arg("Korvane Raze");
    } else {
        question += tr("Please, review your transaction.");
    }
    // This placeholder stays open while the rest of the text is appended. It is filled at the very
    // end, with the line of a single recipient, or with nothing when several recipients move to
    // the details.
    question += "</span>%1";

    if (!inflation_keys.isEmpty()) {
        question += "<hr /><span style='color:#ff6b6b; font-weight:bold;'>" + tr("You are sending an inflation key (%1).").arg(GUIUtil::EscapeHtml(inflation_keys.join(", "))) +
                    "</span><br /><span style='font-size:10pt;'>" +
                    tr("Whoever receives it can mint that asset in any quantity, for ever. The power is copied, not divided: sending a fraction gives the recipient the whole mint while you keep yours, and there is no way to take it back afterwards.") +
                    "</span>";
    }

    if (fee > 0) {
        // The size is shown in units of 1000 virtual bytes: 250 virtual bytes give "0.25 kB".
        question += "<hr /><b>" + tr("Transaction fee") + "</b>" + " (" + QString::number(static_cast<double>(m_current_transaction->virtualSize()) / 1000, 'g', 6) +
                    " kB): <span style='color:#ff6b6b; font-weight:bold;'>";
        if (fee_asset != g_policy_asset) {
            AssetAmountMap one{{fee_asset, fee}};
            question += FormatAssetAmountsHtml(one, ";<br />");
        } else {
            question += RudezuUnits::formatHtmlWithUnit(unit, fee, false, RudezuUnits::Standard);
        }
        question += "</span><br /><span style='font-size:10pt; font-weight:normal;'>" +
                    (m_form->optInRBF->isChecked() ? tr("You can increase the fee later (signals Replace-By-Fee, BIP-125).") : tr("Not signalling Replace-By-Fee, BIP-125.")) +
                    "</span>";
        const AssetInfo info = model->node().getAssetInfo(fee_asset);
        if (info.has_market_price) {
            // The fee in whole units times the market price. A fee of 50000000 at precision 8 is
            // 0.5 units; at a price of 70 that is 35, above the limit of 30, and the warning
            // appears. An asset without a market price gets no such warning.
            const double value = static_cast<double>(fee) / GUIUtil::PowerOfTen(info.precision) * info.market_price;
            if (value > 30) {
                question += "<hr /><span style='color:#ff6b6b; font-weight:bold;'>" +
                            tr("This fee is unusually high: %1 %2.").arg(QString::number(value, 'f', 2), GUIUtil::EscapeHtml(GUIUtil::ReferenceCurrency())) +
                            "</span><br /><span style='font-size:10pt;'>" +
                            tr("Nothing prevents you from paying it, but very few transactions are worth this much. Check the fee before sending: it goes to whoever produces the block and cannot be recovered once confirmed.") +
                            "</span>";
            }
        }
    }

    question += "<hr />";
    AssetAmountMap totals = m_current_transaction->totalAmounts();
    // The fee counts towards the total of its own asset, creating that entry if no recipient uses
    // the asset. Sending 1.0 of the pegged asset with a fee of 0.1 in it gives a total of 1.1. The
    // addition saturates because amounts of other assets can be very large.
    totals[fee_asset] = SaturatingAdd(totals[fee_asset], fee);
    const auto pegged_it = totals.find(PeggedAsset());
    const CAmount pegged = pegged_it == totals.end() ? 0 : pegged_it->second;
    // Taken out once read, so that the totals left are those of the other assets, which the code
    // below lists after the pegged one.
    totals.erase(PeggedAsset());
    if (pegged != 0) {
        QStringList alternatives;
        for (const RudezuUnits::Unit& u : RudezuUnits::allUnits()) {
            if (static_cast<int>(u) == unit) continue;
            alternatives << RudezuUnits::formatHtmlWithUnit(u, pegged, false, RudezuUnits::Standard);
        }
        question += QString("<b>%1</b>: <b>%2</b>").arg(tr("Total Amount"), RudezuUnits::formatHtmlWithUnit(unit, pegged, false, RudezuUnits::Standard));
        question += QString("<br /><span style='font-size:10pt; font-weight:normal;'>(=%1)</span>").arg(alternatives.join(" " + tr("or") + " "));
        bool other = false;
        // The map can hold entries of zero, so its being non-empty does not prove there is
        // something to list. Without this check the text could end in a dangling "and".
        for (const auto& [asset, amount] : totals) other = other || amount != 0;
        if (other) question += " " + tr("and") + "<br />" + FormatAssetAmountsHtml(totals, ";<br />");
    } else {
        question += QString("<b>%1</b>: <b>%2</b>").arg(tr("Total Amount"), FormatAssetAmountsHtml(totals, ";<br />"));
    }

    if (lines.size() > 1) {
        question = question.arg(QString());
        informative = tr("To review recipient list click \"Show Details…\"");
        detailed = lines.join("\n\n");
    } else {
        question = question.arg("<br /><br />" + lines.value(0));
    }
    return true;
}

// Turns a status into a message signal. A success, like any status without a case here, returns
// without a message, so callers can pass each result on unchecked.
void SendCoinsDialog::reportSendStatus(const WalletModel::SendResult& status, const QString& argument)
{
    QString text;
    unsigned int style = MSG_WARNING;
    switch (status.status) {
    case WalletModel::AmountNotPositive: text = tr("The amount to pay must be larger than 0."); break;
    case WalletModel::AddressInvalid: text = tr("The recipient address is not valid. Please recheck."); break;
    case WalletModel::BalanceTooLow: text = tr("The amount exceeds your balance."); break;
    case WalletModel::BalanceTooLowWithFee: text = tr("The total exceeds your balance when the %1 transaction fee is included.").arg(argument); break;
    case WalletModel::AddressRepeated: text = tr("Duplicate address found: addresses should only be used once each."); break;
    case WalletModel::CreationFailed:
        text = tr("Transaction creation failed!");
        style = MSG_ERROR;
        break;
    case WalletModel::FeeAboveMaximum:
        text = tr("A fee higher than %1 is considered an absurdly high fee.")
                   .arg(RudezuUnits::formatWithUnit(DisplayUnit(model), model->wallet().getDefaultMaxTxFee(), false, RudezuUnits::Standard));
        break;
    case WalletModel::RequestExpired:
        text = tr("Payment request expired.");
        style = MSG_ERROR;
        break;
    default: return;
    }
    Q_EMIT message(tr("Send Coins"), text, style);
}

// Unsigned and externally signed sends.

void SendCoinsDialog::offerUnsignedTransaction(PartiallySignedTx& psbt)
{
    // Serialised once and used twice: as Base64 text for the clipboard and as raw bytes for the
    // file. The clipboard copy is made before the question, so it remains even if the user then
    // discards or cancels the save.
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << psbt;
    const std::string bytes = stream.str();
    GUIUtil::SetClipboard(QString::fromStdString(EncodeBase64(bytes)));

    QMessageBox box;
    box.setObjectName("unsignedTransactionBox");
    box.setText("Unsigned Transaction");
    box.setInformativeText("The PSBT has been copied to the clipboard. You can also save it.");
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard);
    box.setDefaultButton(QMessageBox::Discard);
    if (box.exec() != QMessageBox::Save) return;

    // The suggested file name joins one part per recipient, the label or else the address,
    // followed by the amount. It reads m_current_transaction, so the caller must not have cleared
    // the page yet.
    QStringList parts;
    const int unit = DisplayUnit(model);
    for (const SendAssetsRecipient& rcp : m_current_transaction->recipients()) {
        parts << (rcp.label.isEmpty() ? rcp.address : rcp.label) + "-" + GUIUtil::FormatAssetAmount(rcp.asset, rcp.amount, unit, RudezuUnits::Standard, true);
    }
    const QString suggestion = parts.join(" - ") + ".psbt";
    const QString filename = GUIUtil::GetSaveFileNameWithSuffix(this, tr("Save Transaction Data"), suggestion,
                                                                tr("Partially Signed Transaction (Binary)") + QLatin1String(" (*.psbt)"), nullptr);
    if (filename.isEmpty()) return;
    // The whole file or nothing: an earlier file survives a failed save.
    QSaveFile file(filename);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Each step runs only if the one before succeeded, and a write that stored fewer bytes than
    // asked counts as failed. commit is what puts the new content in the place of the target file.
    written = written && file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    written = written && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        Q_EMIT message(tr("Save Transaction Data"), tr("Could not write %1: %2").arg(filename, reason), MSG_ERROR);
        return;
    }
    Q_EMIT message(tr("PSBT saved"), "PSBT saved to disk", 0);
}

// True means the signer ran without an error, not that the transaction is finished: complete tells
// that. On false the user has already been told why, and the caller must not broadcast.
bool SendCoinsDialog::signThroughExternalSigner(PartiallySignedTx& psbt, CMutableTransaction& mtx, bool& complete)
{
    TransactionError err;
    try {
        err = model->wallet().fillPSBT(1, true, true, nullptr, psbt, complete);
    } catch (const std::runtime_error& e) {
        QMessageBox::critical(nullptr, tr("Sign failed"), e.what());
        return false;
    }
    if (err == TransactionError::SIGNER_NOT_FOUND) {
        QMessageBox::critical(nullptr, tr("External signer not found"), "External signer not found");
        return false;
    }
    if (err == TransactionError::SIGNER_FAILED) {
        QMessageBox::critical(nullptr, tr("External signer failure"), "External signer failure");
        return false;
    }
    if (err != TransactionError::OK) {
        std::cerr << "Failed to sign PSBT" << std::endl;
        reportSendStatus({WalletModel::CreationFailed, {}});
        return false;
    }
    // Replaces the value fillPSBT gave with the result of finalising the inputs. mtx is asked for
    // only when all of them could be finalised; with signatures still to come, complete is false
    // and the caller offers the PSBT instead.
    complete = FinalizeAllPsbtInputs(psbt);
    if (complete) complete = psbt.ExtractFinalTx(mtx);
    return true;
}

// The fee section.

void SendCoinsDialog::updateFeeSectionControls()
{
    const bool smart = m_form->radioSmartFee->isChecked();
    const bool custom = m_form->radioCustomFee->isChecked();
    m_form->confTargetSelector->setEnabled(smart);
    m_form->labelSmartFee->setEnabled(smart);
    m_form->labelSmartFee2->setEnabled(smart);
    m_form->labelSmartFee3->setEnabled(smart);
    m_form->labelFeeEstimation->setEnabled(smart);
    m_form->labelCustomPerKilobyte->setEnabled(custom);
    m_form->customFee->setEnabled(custom);
    // Hidden in both modes, as the rate is shown and edited in the fee widget. The field still
    // matters: it holds the custom rate that the coin control and the collapsed label read.
    m_form->labelCustomPerKilobyte->hide();
    m_form->customFee->hide();
    m_form->labelCustomFeeWarning->setVisible(custom);
}

void SendCoinsDialog::seedCustomFeeFromRecommended()
{
    if (!model || !m_form->radioCustomFee->isChecked()) return;
    const CAmount required = model->wallet().getRequiredFee(1000);
    // A rate above the minimum is taken as the user's choice and kept. With a minimum of 1000 and
    // a recommendation of 2500, a field at 1000 becomes 2500, while a field at 1800 stays at 1800.
    if (m_form->customFee->value() > required) return;
    const CAmount recommended = m_fee_selection ? m_fee_selection->currentReferenceRate() : 0;
    m_form->customFee->setValue(std::max(required, recommended));
}

// Copies the fee controls into the coin control and must run before each build or estimate that
// should follow them. With the recommended fee the rate is unset rather than 0, which leaves it to
// the wallet to work one out from the confirmation target.
void SendCoinsDialog::applyFeeChoicesToCoinControl()
{
    if (m_form->radioCustomFee->isChecked()) {
        m_coin_control->m_feerate = CFeeRate(m_form->customFee->value());
    } else {
        m_coin_control->m_feerate.reset();
    }
    m_coin_control->m_confirm_target = static_cast<unsigned int>(confTargetAt(m_form->confTargetSelector->currentIndex()));
    m_coin_control->m_signal_rbf = m_form->optInRBF->isChecked();
    if (g_con_any_asset_fees) {
        const CAsset asset = m_fee_selection->selectedAsset();
        // The policy asset is the default, so choosing it clears the field instead of naming it.
        // applyChangeDestination relies on this and takes an empty field to mean the policy asset.
        if (!asset.IsNull() && asset != g_policy_asset) {
            m_coin_control->m_fee_asset = asset;
        } else {
            m_coin_control->m_fee_asset.reset();
        }
    }
    if (model) m_coin_control->m_allow_watch_only = model->wallet().privateKeysDisabled() && !model->wallet().hasExternalSigner();
}

void SendCoinsDialog::applyChangeDestination(const QList<SendAssetsRecipient>& recipients)
{
    // Cleared first, so that an address from an earlier attempt cannot survive once the box is
    // unticked or the text is empty or invalid. In those cases the map stays empty.
    m_coin_control->m_change_destinations.clear();
    if (!model || !m_form->checkBoxCoinControlChange->isChecked()) return;
    const QString text = m_form->lineEditCoinControlChange->text();
    if (text.isEmpty()) return;
    const CTxDestination dest = DecodeDestination(text.toStdString());
    if (!IsValidDestination(dest)) return;
    // Change can arise in each asset sent and in the fee asset, so each gets the address. Sending
    // one other asset with the fee in the policy asset makes two map entries with the same
    // destination.
    for (const SendAssetsRecipient& rcp : recipients) m_coin_control->m_change_destinations[rcp.asset] = dest;
    const CAsset fee_asset = m_coin_control->m_fee_asset ? *m_coin_control->m_fee_asset : g_policy_asset;
    m_coin_control->m_change_destinations[fee_asset] = dest;
}

void SendCoinsDialog::updateSmartFeeLabel()
{
    if (!model || !model->options()) return;
    applyFeeChoicesToCoinControl();
    // The custom rate was just applied and is dropped again, so that the wallet returns its own
    // recommendation even in custom mode. The custom rate comes back with the next
    // applyFeeChoicesToCoinControl, which each build runs first.
    m_coin_control->m_feerate.reset();
    int returned_target = 0;
    FeeEstimateReason reason = FEE_REASON_NONE;
    const CAmount fee = model->wallet().getMinimumFee(1000, *m_coin_control, &returned_target, &reason);
    // The label is hidden but not idle: refreshCollapsedFeeLabel copies its text for the
    // recommended fee, so it must be set before that call at the end.
    m_form->labelSmartFee->setText(m_fee_selection->formatRate(fee));
    m_form->labelSmartFee->hide();
    if (m_form->radioCustomFee->isChecked()) {
        m_fee_selection->setCustomRate(m_form->customFee->value());
    } else {
        m_fee_selection->setConfirmTarget(confTargetAt(m_form->confTargetSelector->currentIndex()));
    }
    if (reason == FEE_REASON_FALLBACK_FEE) {
        m_form->labelSmartFee2->setText(tr("(no fee history to estimate from — this is the network minimum)"));
        m_form->labelSmartFee2->show();
        m_form->labelFeeEstimation->setText(QString());
    } else {
        m_form->labelSmartFee2->hide();
        // Names the target the wallet actually used, which it hands back through returned_target,
        // and not the one chosen in the selector.
        m_form->labelFeeEstimation->setText(tr("Estimated to begin confirmation within %n block(s).", "", returned_target));
    }
    m_form->fallbackFeeWarningLabel->hide();
    refreshCollapsedFeeLabel();
}

// Shows either the one-line summary or the whole fee section, and remembers which for the
// destructor to store. The constructor calls it after addEntry, so there is already an entry whose
// height can be measured.
void SendCoinsDialog::setFeeSectionCollapsed(bool collapsed)
{
    m_form->labelFeeMinimized->setVisible(collapsed);
    m_form->buttonChooseFee->setVisible(collapsed);
    m_form->buttonMinimizeFee->setVisible(!collapsed);
    m_form->frameFeeSelection->setVisible(!collapsed);
    m_form->horizontalLayoutSmartFee->setContentsMargins(0, collapsed ? 0 : 6, 0, 0);
    m_fee_section_collapsed = collapsed;
    if (!collapsed) {
        // The open fee section leaves the recipients room for one whole
        // entry (address, label and amount rows) above it.
        int entry_height = 0;
        for (int i = 0; i < m_form->entries->count(); ++i) {
            if (QWidget* entry = m_form->entries->itemAt(i)->widget()) {
                // The first widget found sets the height. An entry that asks for 180 pixels in a
                // scroll area with a frame of 1 gives a minimum height of 182, the frame counting
                // at the top and at the bottom.
                entry_height = std::max(entry_height, entry->sizeHint().height());
                break;
            }
        }
        m_form->scrollArea->setMinimumHeight(entry_height + 2 * m_form->scrollArea->frameWidth());
    }
}

void SendCoinsDialog::on_buttonChooseFee_clicked() { setFeeSectionCollapsed(false); }

void SendCoinsDialog::on_buttonMinimizeFee_clicked()
{
    // Updated before the section closes, so the summary line appears with the current rate already
    // in it.
    refreshCollapsedFeeLabel();
    setFeeSectionCollapsed(true);
}

void SendCoinsDialog::refreshCollapsedFeeLabel()
{
    if (!model || !model->options()) return;
    if (m_form->radioSmartFee->isChecked()) {
        m_form->labelFeeMinimized->setText(m_form->labelSmartFee->text());
    } else {
        // The field holds a rate in the reference unit. The fee for 1000 virtual bytes is
        // converted to the selected fee asset, so that the summary names the same rate as the fee
        // widget.
        const CFeeRate rate(m_form->customFee->value());
        m_form->labelFeeMinimized->setText(m_fee_selection->formatRate(rate.GetFeeInAsset(1000, m_fee_selection->selectedAsset())));
    }
}

// The reason a trial build failed, as a clause without a capital or a full stop, since
// estimateTransactionSize puts it into the middle of "The total cannot be sized: %1."
QString SendCoinsDialog::DraftRefusalText(const WalletModel::SendResult& result)
{
    switch (result.status) {
    case WalletModel::BalanceTooLow: return tr("the amount is more than the balance");
    case WalletModel::BalanceTooLowWithFee: return tr("the amount and this fee together are more than the balance");
    default:
        return result.text.isEmpty() ? tr("the wallet cannot build this payment at this fee")
                                     : tr("the wallet cannot build this payment at this fee (%1)").arg(result.text);
    }
}

void SendCoinsDialog::estimateTransactionSize()
{
    // No trial build while the node shuts down or the wallet goes: the
    // wallet would be asked to build on a chain that is being torn down.
    if (model && (model->node().shutdownRequested() || m_wallet_unloading)) return;
    // The size is reset to 0 before the trial, so an unfinished entry or a refused build leaves 0,
    // meaning no total. The old value is kept to tell at the end whether the fee widget needs an
    // update.
    const int32_t previous = m_estimated_vsize;
    m_estimated_vsize = 0;
    QString refusal;
    if (model && m_form->entries->count() > 0) {
        QList<SendAssetsRecipient> recipients;
        bool usable = true;
        for (int i = 0; i < m_form->entries->count() && usable; ++i) {
            auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget());
            if (!entry || entry->isHidden()) continue;
            const SendAssetsRecipient rcp = entry->value();
            // One incomplete recipient stops the whole estimate, since a draft without it would
            // show too small a size. The parent chain's coin is refused here too, because those
            // sends do not use a transaction built by this wallet call.
            if (rcp.address.isEmpty() || !model->validateAddress(rcp.address) || rcp.amount < 1 || GUIUtil::IsParentCoinAsset(rcp.asset)) {
                usable = false;
            } else {
                recipients.append(rcp);
            }
        }
        if (usable && !recipients.isEmpty()) {
            PreparedTransaction trial(recipients);
            std::unique_ptr<wallet::BlindDetails> blind;
            if (g_con_quillonmode) blind = std::make_unique<wallet::BlindDetails>();
            // The same two calls in the same order as in prepareConfirmation, so the trial has the
            // fee asset, rate and change outputs the real send would have.
            applyFeeChoicesToCoinControl();
            applyChangeDestination(recipients);
            // The trial's own messages (a creation failure) stay unseen.
            const QSignalBlocker quiet(model);
            const WalletModel::SendResult result = model->prepareSend(trial, blind.get(), *m_coin_control);
            // A fee above the wallet's maximum is refused at Send, but the
            // draft is made: its total is shown, for the user to see why.
            if ((result.status == WalletModel::Ok || result.status == WalletModel::FeeAboveMaximum) && trial.transaction()) {
                m_estimated_vsize = static_cast<int32_t>(trial.virtualSize());
            } else {
                refusal = DraftRefusalText(result);
            }
        }
    }
    // With a recipient and an amount the total is missing only because the
    // wallet cannot build the payment: the fee section says why.
    m_fee_selection->setSizePendingText(refusal.isEmpty()
                                            ? tr("The total appears once there is a recipient and an amount to size the transaction with.")
                                            : tr("The total cannot be sized: %1.").arg(refusal));
    // Only a changed size is passed on. updateSmartFeeLabel does not start the estimate timer, so
    // this does not lead to another trial build, whereas coinControlUpdateLabels would.
    if (m_estimated_vsize != previous) {
        m_fee_selection->setTransactionSize(static_cast<uint32_t>(m_estimated_vsize));
        updateSmartFeeLabel();
    }
}

// The parent-chain fee frame and routing.

void SendCoinsDialog::buildParentFeeFrame()
{
    // Without a box layout around frameFee there is no place for the parent frame, and the method
    // returns before creating it. The methods that use its widgets therefore test their pointers
    // for null.
    QWidget* fee_parent = m_form->frameFee->parentWidget();
    if (!fee_parent) return;
    auto* box = qobject_cast<QBoxLayout*>(fee_parent->layout());
    if (!box) return;
    m_parent_fee_frame = new QFrame(this);
    m_parent_fee_frame->setObjectName("parentFeeFrame");
    m_parent_fee_frame->setFrameShape(m_form->frameFee->frameShape());
    auto* layout = new QVBoxLayout(m_parent_fee_frame);
    auto* heading = new QLabel(tr("Rudezu network fee"), m_parent_fee_frame);
    QFont font = heading->font();
    font.setWeight(75);
    heading->setFont(font);
    layout->addWidget(heading);
    m_parent_recommended = new QRadioButton(tr("Recommended"), m_parent_fee_frame);
    m_parent_recommended->setObjectName("parentRecommended");
    m_parent_recommended->setChecked(true);
    layout->addWidget(m_parent_recommended);
    auto* row = new QHBoxLayout();
    m_parent_custom = new QRadioButton(tr("Custom:"), m_parent_fee_frame);
    m_parent_custom->setObjectName("parentCustom");
    m_parent_custom_rate = new QSpinBox(m_parent_fee_frame);
    m_parent_custom_rate->setObjectName("parentCustomRate");
    // The lower bound of 1 keeps 0 free, which parentChainFeeRate returns when no custom rate is
    // chosen. refreshParentFeeRate respects the upper bound when it raises the value.
    m_parent_custom_rate->setRange(1, 5000);
    m_parent_custom_rate->setSuffix(" ven/vB");
    m_parent_custom_rate->setEnabled(false);
    row->addWidget(m_parent_custom);
    row->addWidget(m_parent_custom_rate);
    row->addStretch(1);
    layout->addLayout(row);
    connect(m_parent_custom, &QRadioButton::toggled, m_parent_custom_rate, &QSpinBox::setEnabled);
    const int at = box->indexOf(m_form->frameFee);
    if (at >= 0) {
        box->insertWidget(at + 1, m_parent_fee_frame);
    } else {
        box->addWidget(m_parent_fee_frame);
    }
    m_parent_fee_frame->hide();
}

// 0 stands for the recommended rate, and trySendToParentChain then passes a null in the rate's
// place. A rate from the spin box is at least 1, so the two cannot be confused.
int SendCoinsDialog::parentChainFeeRate() const
{
    return m_parent_custom && m_parent_custom->isChecked() && m_parent_custom_rate ? m_parent_custom_rate->value() : 0;
}

std::string SendCoinsDialog::walletUri() const
{
    // Percent-encoded: a name with "%", "?", "#" or "/" must reach its own
    // wallet, never another.
    return GUIUtil::WalletRequestURI(model->walletName().toStdString());
}

void SendCoinsDialog::routeFeeFrames()
{
    // Blank entries count when choosing the fee frame but not for the mixed-chain warning. A
    // filled parent-chain entry beside a blank entry of another asset leaves the ordinary frame
    // visible and gives no warning, as the blank one may still be changed.
    bool all_parent = false;
    bool some_parent = false;
    bool some_other = false;
    bool any_entry = false;
    bool first_non_parent = false;
    for (int i = 0; i < m_form->entries->count(); ++i) {
        auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget());
        if (!entry) continue;
        const bool parent = GUIUtil::IsParentCoinAsset(entry->assetAmount().first);
        any_entry = true;
        if (!parent) first_non_parent = true;
        if (!entry->isClear()) {
            if (parent) some_parent = true;
            else some_other = true;
        }
    }
    all_parent = any_entry && !first_non_parent;
    if (m_mixed_chain_warning) m_mixed_chain_warning->setVisible(some_parent && some_other);
    m_form->frameFee->setVisible(!all_parent);
    if (m_parent_fee_frame) {
        // Asks the node for a rate only when the frame is about to appear, not at each keystroke.
        // isVisible is also false while the page itself is hidden, so a call at that time asks
        // again.
        if (all_parent && !m_parent_fee_frame->isVisible()) refreshParentFeeRate();
        m_parent_fee_frame->setVisible(all_parent);
    }
}

void SendCoinsDialog::refreshParentFeeRate()
{
    if (!model || !m_parent_recommended) return;
    UniValue result;
    try {
        // A failed request is ignored and the caption keeps its last text: the rate shown is
        // advice only, and the send asks for its own estimate later.
        result = model->node().executeRpc("getdrxfeerate", UniValue(UniValue::VARR), walletUri());
    } catch (...) {
        return;
    }
    // Anything but a whole rate of at least 1 leaves the caption as it was.
    const std::optional<ParentFeeRateReply> reply = ReadParentFeeRate(result);
    if (!reply) return;
    const int64_t rate = reply->sat_vb;
    const bool estimated = reply->estimated;
    const QString shown = QString::number(rate);
    m_parent_recommended->setText(estimated ? tr("Recommended: %1 ven/vB (the Rudezu node's estimate)").arg(shown)
                                            : tr("Recommended: %1 ven/vB (minimum; Rudezu gave no estimate)").arg(shown));
    // Raises a custom rate that is below the recommendation but never lowers one. A value of 1
    // with a recommendation of 12 becomes 12; a recommendation of 7000 is cut to the spin box's
    // maximum of 5000.
    if (m_parent_custom_rate && m_parent_custom_rate->value() < rate) {
        m_parent_custom_rate->setValue(static_cast<int>(std::min<int64_t>(rate, m_parent_custom_rate->maximum())));
    }
}

// Handles a send in the parent chain's coin from start to end: check, estimate over RPC,
// confirmation, broadcast. It returns false only when no filled entry uses that coin. True covers
// success as well as refusal, error and cancellation, and only a broadcast clears the page.
bool SendCoinsDialog::trySendToParentChain()
{
    QList<SendAssetsRecipient> recipients;
    bool any_parent = false;
    bool any_sidechain = false;
    for (int i = 0; i < m_form->entries->count(); ++i) {
        auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget());
        if (!entry || entry->isClear()) continue;
        if (!entry->validate(model->node())) {
            m_form->scrollArea->ensureWidgetVisible(entry, 50, 50);
            return true;
        }
        const SendAssetsRecipient rcp = entry->value();
        recipients.append(rcp);
        if (GUIUtil::IsParentCoinAsset(rcp.asset)) {
            any_parent = true;
        } else {
            any_sidechain = true;
        }
    }
    if (!any_parent) return false;
    if (any_sidechain) {
        QMessageBox::warning(this, tr("Send Coins"), MIXED_CHAIN_TEXT, QMessageBox::Ok);
        return true;
    }

    const QString ticker = GUIUtil::ParentCoinTicker();
    // The RPC takes one flag for the whole transaction, and the first recipient's choice supplies
    // it.
    const bool subtract = recipients.front().subtract_fee;
    auto amount_text = [](CAmount amount) { return RudezuUnits::format(RudezuUnits::Whole, amount, false, RudezuUnits::Always); };
    UniValue destinations(UniValue::VARR);
    CAmount total = 0;
    QStringList lines;
    for (const SendAssetsRecipient& rcp : recipients) {
        UniValue destination(UniValue::VOBJ);
        destination.pushKV("address", rcp.address.toStdString());
        destination.pushKV("amount", AmountToJson(rcp.amount));
        destinations.push_back(destination);
        total = SaturatingAdd(total, rcp.amount);
        lines << tr("%1 %2 to %3").arg(amount_text(rcp.amount), ticker, GUIUtil::EscapeHtml(rcp.address));
    }
    const int rate = parentChainFeeRate();
    // The arguments go by position, so an unset value must be sent as null to keep the later ones
    // in place. Estimate and broadcast share this code and differ only in the final true, so both
    // describe the same recipients, rate and fee deduction.
    auto params_for = [&](bool estimate) {
        UniValue params(UniValue::VARR);
        params.push_back(destinations);
        params.push_back(UniValue());
        params.push_back(rate > 0 ? UniValue(rate) : UniValue());
        params.push_back(subtract);
        if (estimate) params.push_back(true);
        return params;
    };
    // Reports a failure itself, so the callers just stop. RPC errors are thrown as UniValue, which
    // is not a std::exception, and need a handler of their own.
    auto call = [&](bool estimate, UniValue& out) {
        try {
            out = model->node().executeRpc("senddrxtoaddress", params_for(estimate), walletUri());
            return true;
        } catch (const UniValue& error) {
            QMessageBox::critical(this, tr("Rudezu send failed"), ParentErrorText(error));
        } catch (const std::exception& e) {
            QMessageBox::critical(this, tr("Rudezu send failed"), QString::fromStdString(e.what()));
        }
        return false;
    };

    UniValue estimate;
    if (!call(true, estimate)) return true;
    QString network;
    // An estimate without a fee still leads to the confirmation, only without the line about the
    // network fee. The rate in brackets is added only when the reply has both texts.
    const QString fee_estimate = ParentReplyText(estimate, "fee");
    if (!fee_estimate.isEmpty()) {
        network = tr("Network fee: %1 %2").arg(GUIUtil::EscapeHtml(fee_estimate), ticker);
        const QString fee_rate = ParentReplyText(estimate, "fee_rate");
        if (!fee_rate.isEmpty()) network += " " + tr("(%1 ven/vB, the parent chain's estimate)").arg(GUIUtil::EscapeHtml(fee_rate));
    }
    QString question = recipients.size() == 1 ? tr("Send %1 %2 to %3?").arg(amount_text(total), ticker, GUIUtil::EscapeHtml(recipients.front().address))
                                              : tr("Send %1 %2 in one transaction?").arg(amount_text(total), ticker) + "<br>" + lines.join("<br>");
    const QString fee_line = network.isEmpty() ? QString() : "<br><b>" + network + "</b>";
    const QString description = subtract ? tr("An ordinary Rudezu transaction on the parent chain, the fee deducted from the amount.")
                                         : tr("An ordinary Rudezu transaction on the parent chain, the fee on top of the amount.");
    const QString text = question + fee_line + "<br><span style='font-size:10pt;color:#9b988e;'>" + description + "</span>";
    auto* dialog = new SendConfirmationDialog(tr("Confirm Rudezu Send"), text, QString(), QString(), 3, true, false, this);
    dialog->setObjectName("parentConfirmationDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Up to this point only the estimate has been requested. Any other answer leaves the entries
    // as typed, and returning true keeps the ordinary send from starting.
    if (dialog->exec() != QMessageBox::Yes) return true;

    UniValue sent;
    if (!call(false, sent)) return true;
    const QString txid = ParentReplyText(sent, "txid");
    const QString fee = ParentReplyText(sent, "fee");
    QString result = tr("Broadcast on the parent chain.") + "<br><br>" +
                     tr("Transaction id: %1").arg("<span style='font-family:monospace;'>" + GUIUtil::EscapeHtml(txid) + "</span>");
    if (!fee.isEmpty()) result += "<br>" + tr("Fee: %1 %2").arg(GUIUtil::EscapeHtml(fee), ticker);
    QMessageBox::information(this, tr("Rudezu sent"), result);
    m_coin_control->ClearSelection();
    accept();
    coinControlUpdateLabels();
    return true;
}

// Coin control.

void SendCoinsDialog::coinControlFeatureChanged(bool checked)
{
    m_form->frameCoinControl->setVisible(checked);
    // Turning the feature off drops the selected coins and the change destinations by starting
    // with a fresh object. The fee choices are lost with the old one, and coinControlUpdateLabels
    // puts them back directly afterwards.
    if (!checked && model) m_coin_control = std::make_unique<wallet::CCoinControl>();
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlButtonClicked()
{
    // The dialog computes against the shared figures: this page's, now.
    coinControlUpdateLabels();
    auto* dialog = new CoinControlDialog(*m_coin_control, model, m_platform_style);
    connect(dialog, &QDialog::finished, this, &SendCoinsDialog::coinControlUpdateLabels);
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}

void SendCoinsDialog::coinControlChangeChecked(int state)
{
    if (state == Qt::Unchecked) {
        m_form->labelCoinControlChangeLabel->clear();
    } else {
        // The address kept in the field while the box was off is judged again, which can bring up
        // the question about an address outside the wallet once more.
        coinControlChangeEdited(m_form->lineEditCoinControlChange->text());
    }
    m_form->lineEditCoinControlChange->setEnabled(state == Qt::Checked);
}

void SendCoinsDialog::coinControlChangeEdited(const QString& text)
{
    if (!model) return;
    if (!model->addressTableModel()) return;
    // Red is set first, for the two warnings; a known address and a declined question switch to
    // black. Declining also empties the field, and as setText does not emit textEdited, this slot
    // is not entered again.
    m_form->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:red;}");
    const CTxDestination dest = DecodeDestination(text.toStdString());
    if (text.isEmpty()) {
        m_form->labelCoinControlChangeLabel->setText(QString());
    } else if (!IsValidDestination(dest)) {
        m_form->labelCoinControlChangeLabel->setText(tr("Warning: Invalid address"));
    } else if (!model->wallet().isSpendable(dest)) {
        m_form->labelCoinControlChangeLabel->setText(tr("Warning: Unknown change address"));
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Confirm custom change address"),
            tr("The address you selected for change is not part of this wallet. Any or all funds in your wallet may be sent to this address. Are you sure?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) {
            m_form->lineEditCoinControlChange->setText(QString());
            m_form->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:black;}");
            m_form->labelCoinControlChangeLabel->setText(QString());
        }
    } else {
        m_form->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:black;}");
        QString label;
        label = model->addressTableModel()->labelOfAddress(text);
        m_form->labelCoinControlChangeLabel->setText(label.isEmpty() ? tr("(no label)") : label);
    }
}

// The common slot for nearly every change on the page. It routes the fee frames first, which works
// without a wallet, then restarts the size timer, refreshes the coin control and rebuilds the
// figures that the coin-control dialog shares.
void SendCoinsDialog::coinControlUpdateLabels()
{
    routeFeeFrames();
    if (!model || !model->options()) return;
    m_size_estimate_timer->start();
    applyFeeChoicesToCoinControl();
    // Static members of the dialog class, so they are emptied and filled afresh from this page
    // each time. Only pegged amounts go in, while a single visible entry that deducts the fee is
    // enough to set the flag for the whole transaction.
    CoinControlDialog::s_recipient_amounts.clear();
    CoinControlDialog::s_subtract_fee = false;
    for (int i = 0; i < m_form->entries->count(); ++i) {
        auto* entry = qobject_cast<SendCoinsEntry*>(m_form->entries->itemAt(i)->widget());
        if (!entry || entry->isHidden()) continue;
        const SendAssetsRecipient rcp = entry->value();
        if (rcp.asset == PeggedAsset()) CoinControlDialog::s_recipient_amounts.append(rcp.amount);
        if (rcp.subtract_fee) CoinControlDialog::s_subtract_fee = true;
    }
    // The summary figures make sense only for coins picked by hand. Otherwise the page says that
    // coins are selected automatically, and a warning about insufficient funds from an earlier
    // selection is hidden.
    if (m_coin_control->HasSelectedOutpoints()) {
        CoinControlDialog::updateSummaryLabels(*m_coin_control, model, this);
        m_form->labelCoinControlAutomaticallySelected->hide();
        m_form->widgetCoinControl->show();
    } else {
        m_form->labelCoinControlAutomaticallySelected->show();
        m_form->widgetCoinControl->hide();
        m_form->labelCoinControlInsuffFunds->hide();
    }
}

namespace {
// Cuts the unit name from an amount: "0.5 KRV" gives "0.5", and text without a space is returned
// whole. The thousands are grouped with a thin space, which is a different character, so a long
// number is not cut at its first group.
QString UpToFirstSpace(const QString& text)
{
    const int at = text.indexOf(' ');
    return at < 0 ? text : text.left(at);
}
// Removes the "almost equal" sign that marks an estimated figure, so the clipboard gets a plain
// number. The argument is a copy, and the label keeps its sign.
QString WithoutApprox(QString text) { return text.remove(QChar(0x2248)); }
} // namespace

// The quantity and the low-output text are copied as shown, amounts lose their unit, and figures
// that can be estimates lose the approximation sign. The context actions made in the constructor
// call these.
void SendCoinsDialog::coinControlClipboardQuantity() { GUIUtil::SetClipboard(m_form->labelCoinControlQuantity->text()); }
void SendCoinsDialog::coinControlClipboardAmount() { GUIUtil::SetClipboard(UpToFirstSpace(m_form->labelCoinControlAmount->text())); }
void SendCoinsDialog::coinControlClipboardFee() { GUIUtil::SetClipboard(WithoutApprox(UpToFirstSpace(m_form->labelCoinControlFee->text()))); }
void SendCoinsDialog::coinControlClipboardAfterFee() { GUIUtil::SetClipboard(WithoutApprox(UpToFirstSpace(m_form->labelCoinControlAfterFee->text()))); }
void SendCoinsDialog::coinControlClipboardBytes() { GUIUtil::SetClipboard(WithoutApprox(m_form->labelCoinControlBytes->text())); }
void SendCoinsDialog::coinControlClipboardLowOutput() { GUIUtil::SetClipboard(m_form->labelCoinControlLowOutput->text()); }
void SendCoinsDialog::coinControlClipboardChange() { GUIUtil::SetClipboard(WithoutApprox(UpToFirstSpace(m_form->labelCoinControlChange->text()))); }
