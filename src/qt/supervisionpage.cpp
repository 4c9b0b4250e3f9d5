// The supervision page's layout, its list of assets and the selected
// asset's state and keys.
#include <qt/supervisionpage.h>

#include <assets/asset_directory.h>
#include <pubkey.h>
#include <qt/assetamounts.h>
#include <qt/clientmodel.h>
#include <qt/feeselectionwidget.h>
#include <qt/guiutil.h>
#include <qt/pagerpcbridge.h>
#include <qt/walletmodel.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <set>
#include <utility>

namespace {

// With minimum_height the label's size hint becomes its least height, so a layout may give it more
// room but not squeeze it. The labels placed in the form layouts below ask for this.
QLabel* WrappedLabel(const QString& text, QWidget* parent, bool minimum_height = false)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (minimum_height) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLabel* SelectableLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A missing member reads as a null value in UniValue, so absent and wrongly typed members both
// come back as false. The type test has to come first because get_bool throws on anything but a
// boolean.
bool BoolMember(const UniValue& object, const char* name)
{
    const UniValue& value = object[name];
    return value.isBool() && value.get_bool();
}

int IntMember(const UniValue& object, const char* name)
{
    const UniValue& value = object[name];
    if (!value.isNum()) return 0;
    // getInt throws when the number is a fraction or does not fit, so 1.5 or 3000000000 ends as 0
    // here instead of breaking off the whole refresh.
    try {
        return value.getInt<int>();
    } catch (const std::exception&) {
        return 0;
    }
}

// An absent or non-string member gives an empty string, which keyLine shows as unknown and canSign
// turns down by its length.
QString StrMember(const UniValue& object, const char* name)
{
    const UniValue& value = object[name];
    return value.isStr() ? QString::fromStdString(value.get_str()) : QString();
}

} // namespace

// Builds the page from top to bottom, then hands the bridge its status label, names the widgets
// and connects the signals. The widget pointers have no initial value in the class, so each must
// be assigned here before anything uses it; that is why the connections come last. No data is
// loaded here: that starts with setWalletModel.
SupervisionPage::SupervisionPage(const PlatformStyle* platform_style, QWidget* parent)
    : QWidget(parent), m_platform_style(platform_style), m_bridge(std::make_unique<PageRpcBridge>("SupervisionPage", nullptr))
{
    setObjectName(QStringLiteral("supervisionPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, and with the horizontal bar switched off the long
    // texts wrap instead of running out sideways. Only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);

    auto* title = new QLabel(tr("Supervision"), content);
    QFont title_font = title->font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.4);
    title_font.setWeight(75);
    title->setFont(title_font);
    layout->addWidget(title);
    layout->addWidget(WrappedLabel(
        tr("The assets you issued with supervision, and what you can do about them: freeze an address, lift a freeze, pause the asset if it was issued with that capability, and replace either key.<br><br>Freezing stops a spend. It never moves anyone's coins, and it cannot reach funds in a Lightning channel, an atomic swap or any other shared contract, because someone who did nothing would be trapped with them. A seizure order is answered by freezing and reissuing."),
        content));

    auto* asset_row = new QHBoxLayout();
    asset_row->addWidget(new QLabel(tr("Asset:"), content));
    assetCombo = new QComboBox(content);
    assetCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    asset_row->addWidget(assetCombo, 1);
    refreshButton = new QPushButton(tr("Refresh"), content);
    asset_row->addWidget(refreshButton);
    layout->addLayout(asset_row);
    // This label and the next are filled by onAssetChanged with rich text. They are selectable so
    // that the asset id and the keys can be copied out.
    infoLabel = SelectableLabel(content);
    layout->addWidget(infoLabel);
    keysLabel = SelectableLabel(content);
    layout->addWidget(keysLabel);

    // What a record costs.
    auto* cost_box = new QGroupBox(tr("What a record costs"), content);
    auto* cost_layout = new QVBoxLayout(cost_box);
    cost_layout->addWidget(WrappedLabel(
        tr("Every action on this page is a transaction, and it pays a fee like any other. Freezing is time-critical in a way an ordinary payment is not -- a record that waits is a record the target can outrun -- so it is worth paying for the next block rather than the cheapest one.<br><br>The fee may be paid in any asset this node accepts, the asset being supervised included. It is a supervision record either way; nothing about it is settled in the asset it governs."),
        cost_box));
    feeWidget = new FeeSelectionWidget(cost_box);
    cost_layout->addWidget(feeWidget);
    layout->addWidget(cost_box);

    // Freezes in force.
    auto* freezes_box = new QGroupBox(tr("Freezes in force"), content);
    auto* freezes_layout = new QVBoxLayout(freezes_box);
    freezeTable = new QTableWidget(0, 3, freezes_box);
    freezeTable->setHorizontalHeaderLabels({tr("Frozen script"), tr("Records"), tr("Can be lifted here")});
    freezeTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    freezeTable->verticalHeader()->hide();
    freezeTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    freezeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One whole row at a time, since the lift button and selectedFreezeHash both work on a single
    // freeze.
    freezeTable->setSelectionMode(QAbstractItemView::SingleSelection);
    freezes_layout->addWidget(freezeTable);
    freezes_layout->addWidget(WrappedLabel(
        tr("A freeze names a script by its hash, so this list shows hashes rather than addresses; use the check below to see whether a particular address is among them. Lifting a freeze means spending the record that made it, which this wallet can only do for records it created itself."),
        freezes_box));
    auto* lift_row = new QHBoxLayout();
    lift_row->addStretch();
    liftButton = new QPushButton(tr("Lift the selected freeze"), freezes_box);
    // There is no row to lift yet. onAssetChanged disables the button again whenever it empties
    // the table, and a change of selection runs updateLiftButton.
    liftButton->setEnabled(false);
    lift_row->addWidget(liftButton);
    freezes_layout->addLayout(lift_row);
    layout->addWidget(freezes_box);

    // Freeze an address or script.
    auto* freeze_box = new QGroupBox(tr("Freeze an address or script"), content);
    auto* freeze_form = new QFormLayout(freeze_box);
    auto* target_row = new QHBoxLayout();
    targetEdit = new QLineEdit(freeze_box);
    targetEdit->setPlaceholderText(tr("address, or a scriptPubKey in hex"));
    checkButton = new QPushButton(tr("Check"), freeze_box);
    target_row->addWidget(targetEdit, 1);
    target_row->addWidget(checkButton);
    freeze_form->addRow(tr("Target:"), target_row);
    checkResultLabel = WrappedLabel(QString(), freeze_box, true);
    freeze_form->addRow(checkResultLabel);
    privateSubmitCheck = new QCheckBox(tr("Submit straight to this node's block producer"), freeze_box);
    privateSubmitCheck->setToolTip(
        tr("A freeze sitting in the public mempool is a warning: the holder can move the funds to a fresh script before it confirms, and since a freeze names a script rather than a person, you would then be chasing. Submitted this way the record is never announced and is included in the next block THIS node produces -- so it only helps if this node produces blocks. Producers accept these only from operators they have configured."));
    freeze_form->addRow(QString(), privateSubmitCheck);
    freezeButton = new QPushButton(tr("Freeze"), freeze_box);
    freeze_form->addRow(QString(), freezeButton);
    freeze_form->addRow(WrappedLabel(
        tr("The freeze takes effect from the block <i>after</i> the one carrying the record, and it stops spending only: the address can still be paid, which is what makes freezing a known destination in advance useful."),
        freeze_box, true));
    layout->addWidget(freeze_box);

    // Pause the whole asset.
    auto* pause_box = new QGroupBox(tr("Pause the whole asset"), content);
    auto* pause_layout = new QVBoxLayout(pause_box);
    // Left empty because the wording depends on the selected asset; onAssetChanged picks one of
    // three texts and also sets the caption and state of the button below.
    pauseLabel = WrappedLabel(QString(), pause_box);
    pause_layout->addWidget(pauseLabel);
    auto* pause_row = new QHBoxLayout();
    pause_row->addStretch();
    pauseButton = new QPushButton(tr("Pause"), pause_box);
    pause_row->addWidget(pauseButton);
    pause_layout->addLayout(pause_row);
    layout->addWidget(pause_box);

    // Replace a key.
    auto* rotate_box = new QGroupBox(tr("Replace a key"), content);
    auto* rotate_form = new QFormLayout(rotate_box);
    rotateKindCombo = new QComboBox(rotate_box);
    // The kind is stored as item data, apart from the visible text, so it stays the same in every
    // translation.
    rotateKindCombo->addItem(tr("Operational key (freezes and unfreezes)"), QStringLiteral("rotateoperational"));
    rotateKindCombo->addItem(tr("Recovery key (replaces keys, and nothing else)"), QStringLiteral("rotaterecovery"));
    rotate_form->addRow(tr("Replace:"), rotateKindCombo);
    auto* key_row = new QHBoxLayout();
    newKeyEdit = new QLineEdit(rotate_box);
    newKeyEdit->setPlaceholderText(tr("the new x-only key, 32 bytes of hex"));
    makeKeyButton = new QPushButton(tr("Make one in this wallet"), rotate_box);
    key_row->addWidget(newKeyEdit, 1);
    key_row->addWidget(makeKeyButton);
    rotate_form->addRow(tr("New key:"), key_row);
    replaceKeyButton = new QPushButton(tr("Replace the key"), rotate_box);
    rotate_form->addRow(QString(), replaceKeyButton);
    rotate_form->addRow(WrappedLabel(
        tr("Both rotations are signed by the <b>recovery</b> key, never by the operational one. That asymmetry is the reason there are two keys: someone who steals the operational key can freeze holders, visibly and on the chain, but can never take the authority away from you, because rotating is beyond that key. If the operational key is compromised, replace it from cold storage and the incident is over.<br><br>The keys the asset was issued with are committed in its id and never change; what rotates is which key is in force now."),
        rotate_box, true));
    layout->addWidget(rotate_box);

    statusLabel = new QLabel(content);
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(statusLabel);
    layout->addStretch();
    // The bridge can only be given the label now that it exists. setStatus writes through the
    // bridge and not to the label directly.
    m_bridge->setStatusLabel(statusLabel);

    // Object names for the test hook and the tests.
    const std::pair<QObject*, const char*> names[] = {
        {assetCombo, "assetCombo"}, {refreshButton, "refreshButton"}, {infoLabel, "infoLabel"}, {keysLabel, "keysLabel"},
        {feeWidget, "feeWidget"}, {freezeTable, "freezeTable"}, {liftButton, "liftButton"}, {targetEdit, "targetEdit"},
        {checkButton, "checkButton"}, {checkResultLabel, "checkResultLabel"}, {privateSubmitCheck, "privateSubmitCheck"},
        {freezeButton, "freezeButton"}, {pauseLabel, "pauseLabel"}, {pauseButton, "pauseButton"},
        {rotateKindCombo, "rotateKindCombo"}, {newKeyEdit, "newKeyEdit"}, {makeKeyButton, "makeKeyButton"},
        {replaceKeyButton, "replaceKeyButton"}, {statusLabel, "statusLabel"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QString::fromLatin1(name));

    connect(refreshButton, &QPushButton::clicked, this, &SupervisionPage::refresh);
    // Picking another asset reloads everything that depends on it. refresh blocks this signal
    // while it rebuilds the selector and calls the slot itself afterwards.
    connect(assetCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &SupervisionPage::onAssetChanged);
    connect(freezeTable, &QTableWidget::itemSelectionChanged, this, &SupervisionPage::updateLiftButton);
    connect(liftButton, &QPushButton::clicked, this, &SupervisionPage::onUnfreeze);
    connect(checkButton, &QPushButton::clicked, this, &SupervisionPage::onCheckTarget);
    connect(freezeButton, &QPushButton::clicked, this, &SupervisionPage::onFreeze);
    connect(pauseButton, &QPushButton::clicked, this, &SupervisionPage::onPause);
    connect(makeKeyButton, &QPushButton::clicked, this, &SupervisionPage::onNewKeyFromWallet);
    connect(replaceKeyButton, &QPushButton::clicked, this, &SupervisionPage::onRotate);
    connect(feeWidget, &FeeSelectionWidget::feeAssetChanged, this, [this] { updateCostPreview(); });
}

// Defined here and not in the header because the header only declares PageRpcBridge, and the
// unique_ptr needs the complete type to delete it.
SupervisionPage::~SupervisionPage() = default;

void SupervisionPage::setWalletModel(WalletModel* wallet_model)
{
    walletModel = wallet_model;
    // The bridge must have the model before refresh runs, because the commands of refresh go
    // through it. With a null model the work ends after this line, and later refreshes return at
    // once.
    m_bridge->setWalletModel(wallet_model);
    if (!wallet_model) return;
    refresh();
    // A unique connection makes a second call with the same model harmless: without it each signal
    // would run refresh once more for every repeated call. Qt supports this for member function
    // slots such as this one, not for lambdas.
    connect(wallet_model, &WalletModel::assetTypesChanged, this, &SupervisionPage::refresh, Qt::UniqueConnection);
    connect(wallet_model, &WalletModel::balanceChanged, this, &SupervisionPage::refresh, Qt::UniqueConnection);
    feeWidget->setModel(wallet_model);
    feeWidget->setReplaceable(false);
    updateCostPreview();
}

void SupervisionPage::setClientModel(ClientModel* client_model)
{
    if (!client_model) return;
    // Passing the page as context ends the connection when the page is destroyed, so the captured
    // pointer is not used after that.
    connect(client_model, &ClientModel::numBlocksChanged, this,
            [this](int, const QDateTime&, double, bool, SynchronizationState sync_state) {
                // Blocks that arrive before the initial sync is done are skipped, as each would
                // otherwise cost a round of synchronous commands on the GUI thread.
                if (sync_state != SynchronizationState::POST_INIT) return;
                feeWidget->refresh();
                updateCostPreview();
                // The node's registry follows the blocks, not the wallet: an
                // issuance the wallet saw unconfirmed becomes supervised in
                // the block that confirms it, which moves no balance.
                scheduleRefresh();
            });
}

// refresh leaves out the details and the freezes while the page is hidden, so they may be out of
// date when it appears. The reload is scheduled and not called directly, which lets the show event
// finish before the synchronous commands begin.
void SupervisionPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scheduleRefresh();
}

UniValue SupervisionPage::callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
{
    return m_bridge->callRpc(command, params, ok, error);
}

void SupervisionPage::setStatus(const QString& text, bool failure) const
{
    // The label guesses its format from the text: one holding markup
    // characters (a command's words) is escaped and marked up as a whole.
    QString shown = text;
    if (text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('>')) || text.contains(QLatin1Char('&'))) {
        // The escaping has to precede the line breaks, or the inserted tags would be escaped as
        // well. A text "a<b", newline, "c" becomes <span>a&lt;b<br>c</span>, and the outer tag
        // makes the label treat it as rich text. A text without markup characters goes through
        // unchanged.
        shown = QStringLiteral("<span>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</span>");
    }
    m_bridge->setStatus(shown, failure);
}

// Reads the wallet's issuances and then the node's supervised assets, keeps those that concern
// this wallet, and rebuilds the selector around the previous choice. If the first command fails,
// the issued set is empty and only assets with a key in the wallet are listed; if the second
// fails, the list ends up empty. The details are loaded last, once the list and the selector
// agree.
void SupervisionPage::refresh()
{
    if (!walletModel) return;
    bool ok = false;
    QString error;
    std::set<std::string> issued;
    const UniValue issuances = callRpc("listissuances", UniValue(UniValue::VARR), ok, error);
    if (ok && issuances.isArray()) {
        for (const UniValue& element : issuances.getValues()) {
            if (element.isObject() && element["asset"].isStr()) issued.insert(element["asset"].get_str());
        }
    }
    const UniValue supervised = callRpc("getsupervisedassets", UniValue(UniValue::VARR), ok, error);
    // This and the previous choice must be read before the list and the selector are cleared. The
    // choice is remembered by asset id, not by index, because the position can change between two
    // listings.
    const bool was_empty = assets.isEmpty();
    const QString previous = assetCombo->currentData(Qt::UserRole).toString();
    assets.clear();
    if (ok && supervised.isArray()) {
        for (const UniValue& element : supervised.getValues()) {
            if (!element.isObject() || !element.exists("asset")) continue;
            SupervisedAssetEntry entry;
            entry.asset = QString::fromStdString(element["asset"].getValStr());
            entry.operationalKey = StrMember(element, "operationalkey");
            entry.recoveryKey = StrMember(element, "recoverykey");
            entry.pauseAllowed = BoolMember(element, "pauseallowed");
            entry.paused = BoolMember(element, "paused");
            entry.frozenCount = IntMember(element, "frozen");
            entry.canSignOperational = canSign(entry.operationalKey);
            entry.canSignRecovery = canSign(entry.recoveryKey);
            // Either key is enough, and so is having issued the asset. The last case keeps an
            // asset in the list when both of its keys are held outside this wallet.
            if (entry.canSignOperational || entry.canSignRecovery || issued.count(entry.asset.toStdString())) assets.append(entry);
        }
    }

    {
        // Clearing the selector, adding the first item and restoring the choice can each change
        // the current index. Unblocked, every change would run onAssetChanged and load freezes
        // against a half-built selector. The blocker ends with this scope, before the single call
        // below.
        const QSignalBlocker blocker(assetCombo);
        assetCombo->clear();
        for (const SupervisedAssetEntry& entry : assets) {
            const CAsset asset = ParseAssetLabelOrId(entry.asset.toStdString());
            // An id that does not parse still gets an entry, shown as its own text with the middle
            // left out. A labelled asset shows its name with the short id in brackets, any other
            // just the short id. The full id is kept as item data, which is what currentAsset
            // looks up.
            const QString short_id = asset.IsNull() ? GUIUtil::ElideMiddle(entry.asset, GUIUtil::ASSET_ID_SHORT_DIGITS, GUIUtil::ASSET_ID_SHORT_DIGITS)
                                                    : GUIUtil::ShortAssetId(asset);
            const QString text = !asset.IsNull() && GUIUtil::IsLabelledAsset(asset)
                                     ? QStringLiteral("%1 (%2)").arg(GUIUtil::AssetShortName(asset), short_id)
                                     : short_id;
            assetCombo->addItem(text, entry.asset);
        }
        const int found = assetCombo->findData(previous, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // When the previous asset is gone, the selector stays on its first item, which Qt made
        // current when it was added to the empty box.
        if (found >= 0) assetCombo->setCurrentIndex(found);
    }
    // Emitted only when the list changes between empty and not empty: going from 0 to 2 assets
    // sends true, from 2 to 3 sends nothing, from 3 to 0 sends false.
    if (assets.isEmpty() != was_empty) Q_EMIT availabilityChanged(!assets.isEmpty());
    // The freezes are loaded only for a page on screen. A hidden one catches up through showEvent.
    if (isVisible()) onAssetChanged();
}

// Looks up the selector's stored id in the list. The result is a copy, so it stays valid if a
// refresh replaces the list meanwhile. An empty selector gives an empty id, which finds no entry
// in an empty list.
std::optional<SupervisedAssetEntry> SupervisionPage::currentAsset() const
{
    const QString asset = assetCombo->currentData(Qt::UserRole).toString();
    for (const SupervisedAssetEntry& entry : assets) {
        if (entry.asset == asset) return entry;
    }
    return std::nullopt;
}

// Resets everything tied to the selected asset, then fills it again from its entry. It runs on a
// change of selection and also after each visible refresh, so it must cope with being called again
// for the same asset.
void SupervisionPage::onAssetChanged()
{
    const std::optional<SupervisedAssetEntry> entry = currentAsset();
    // A reload of the same asset's table (a block, a balance change) keeps
    // the freeze the user selected.
    QString selected;
    // The order matters: the hash has to be read before the table is emptied, and the comparison
    // made before freezesAsset is overwritten. For a different asset the hash stays empty, so a
    // selection is not carried over to it.
    if (entry && entry->asset == freezesAsset) selected = selectedFreezeHash();
    freezesAsset = entry ? entry->asset : QString();
    freezeTable->setRowCount(0);
    // Emptied together with the table, so no record of the former asset can be lifted from a row
    // of the new one.
    liftableRecords.clear();
    liftButton->setEnabled(false);
    // An earlier answer may no longer hold for the new asset or the new state, so it goes on every
    // reload, that of the same asset included.
    checkResultLabel->clear();
    // Without an entry the actions that need an asset are switched off; the lift button already
    // is. The return keeps the lines below from reading an empty optional.
    if (!entry) {
        infoLabel->setText(tr("This wallet has no supervised asset to operate."));
        keysLabel->clear();
        pauseLabel->clear();
        freezeButton->setEnabled(false);
        pauseButton->setEnabled(false);
        replaceKeyButton->setEnabled(false);
        return;
    }
    // The states add up: a paused asset with two frozen scripts shows both parts, joined by a
    // comma. "Nothing frozen" appears only when neither applies.
    QStringList states;
    if (entry->paused) states << tr("<b>PAUSED</b> — every single-owner holding is stopped");
    if (entry->frozenCount > 0) states << tr("%n script(s) frozen", nullptr, entry->frozenCount);
    if (states.isEmpty()) states << tr("nothing frozen");
    // The label renders markup, so the asset text from the node is escaped. The three values go in
    // with one call to arg, which replaces the place markers in a single pass; chained calls would
    // also replace a marker such as %2 occurring inside an inserted value.
    infoLabel->setText(QStringLiteral("<b>%1</b><br>%2<br>%3")
                           .arg(entry->asset.toHtmlEscaped(), states.join(QStringLiteral(", ")),
                                entry->pauseAllowed ? tr("Issued with the pause capability.")
                                                    : tr("Issued without the pause capability, which cannot be added.")));
    keysLabel->setText(keyLine(tr("Operational public key"), entry->operationalKey, entry->canSignOperational) + QStringLiteral("<br>") +
                       keyLine(tr("Recovery public key"), entry->recoveryKey, entry->canSignRecovery));
    // Freezing and replacing a key stay available even when the wallet holds neither key, since
    // the signature may be supplied from outside. Only the pause depends on the asset, namely on
    // the capability it was issued with.
    freezeButton->setEnabled(true);
    replaceKeyButton->setEnabled(true);
    pauseButton->setEnabled(entry->pauseAllowed);
    // The same button works in both directions, so its caption has to follow the state read at the
    // last refresh.
    pauseButton->setText(entry->paused ? tr("Lift the pause") : tr("Pause"));
    if (!entry->pauseAllowed) {
        pauseLabel->setText(tr("This asset was issued without the pause capability. The bit is committed in the asset id, so it can never be granted -- which is also why a holder could see, before accepting the asset, that it cannot be stopped wholesale."));
    } else if (entry->paused) {
        pauseLabel->setText(tr("Every single-owner holding of this asset is frozen. Lifting the pause means spending the record that made it, exactly like any other freeze."));
    } else {
        pauseLabel->setText(tr("One record freezes every single-owner holding of this asset at once, without naming any of them. Shared scripts stay out of reach, as they are for a targeted freeze."));
    }
    // Fills the table emptied above. It must run before the selection is restored, as selectFreeze
    // looks for a row that has to be there already; if the freeze is gone, there is no row to
    // select.
    loadFreezes(*entry);
    if (!selected.isEmpty()) selectFreeze(selected);
}

QString SupervisionPage::keyLine(const QString& name, const QString& key, bool can_sign) const
{
    // The key comes from the node and goes into rich text, hence the escaping. The last part tells
    // whether the wallet can sign for it or the signature has to come from elsewhere.
    return tr("%1: <tt>%2</tt> — %3")
        .arg(name, key.isEmpty() ? tr("unknown") : key.toHtmlEscaped(),
             can_sign ? tr("this wallet can sign") : tr("signed elsewhere (HSM, FROST, an offline key)"));
}

// Finds out whether the wallet holds the private key of an x-only public key without touching that
// private key: it asks whether the wallet could spend an output paying to the key. 64 hex digits
// give 32 bytes, and anything of another length or with other characters is refused before it is
// parsed.
bool SupervisionPage::canSign(const QString& key) const
{
    if (!walletModel || key.size() != 64) return false;
    const std::string text = key.toStdString();
    if (!IsHex(text)) return false;
    const std::vector<unsigned char> bytes = ParseHexBytes(text);
    // An x-only key leaves out which of two points is meant, while the key hash covers the 33-byte
    // compressed form with its prefix. The two forms have different hashes, so both must be tried;
    // testing only 0x02 would miss a key whose point has an odd y.
    for (const unsigned char prefix : {0x02, 0x03}) {
        std::vector<unsigned char> compressed{prefix};
        compressed.insert(compressed.end(), bytes.begin(), bytes.end());
        const CPubKey pubkey(compressed);
        // Bytes that are not the x coordinate of a curve point fail here for both prefixes, and
        // the result is false.
        if (!pubkey.IsFullyValid()) continue;
        const PKHash pkh(pubkey.GetID());
        // The witness and the legacy output use the same key hash but are different destinations,
        // so a wallet may recognise one and not the other. Either is enough.
        if (walletModel->wallet().isSpendable(CTxDestination(WitnessV0KeyHash(pkh)))) return true;
        if (walletModel->wallet().isSpendable(CTxDestination(pkh))) return true;
    }
    return false;
}

void SupervisionPage::scheduleRefresh()
{
    // Several requests made before the event loop runs again, such as a new block and a show
    // event, end in one refresh instead of one each.
    if (refreshPending) return;
    refreshPending = true;
    QPointer<SupervisionPage> self(this);
    // A timer of zero fires once control is back in the event loop, so the caller's work is
    // finished first. The page as context and the guarded pointer both cover a page destroyed in
    // between.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Reset before the refresh and not after it, so that a request arriving while the refresh
        // runs schedules another one and is not lost.
        self->refreshPending = false;
        self->refresh();
    });
}
