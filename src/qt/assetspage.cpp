/*
 * Shows the wallet page on which a user issues an asset, mints more of it, registers it and sees
 * what this wallet has issued. The handlers turn the form's texts into command parameters, send
 * them through callRpc to the bridge, and report the outcome through setStatus. Issuing,
 * reissuing, registering and refreshing do nothing until setWalletModel has handed over a wallet.
 * A successful issue stores the asset id, domain, proof line, contract and proof address in
 * members that the save and copy buttons read later. A contract loaded from a file waits in
 * another member for onRegister, and refresh rebuilds the table after a change.
 */
#include <qt/assetspage.h>

#include <assets/asset_directory.h>
#include <assets/contract.h>
#include <chainparams.h>
#include <interfaces/node.h>
#include <netbase.h>
#include <qt/assetamounts.h>
#include <qt/callfailure.h>
#include <qt/collapsiblesection.h>
#include <qt/guiutil.h>
#include <qt/guiutil_widgets.h>
#include <qt/guiutil_window.h>
#include <qt/pagerpcbridge.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDoubleValidator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <map>
#include <utility>
#include <vector>

// Linked from the warning above the issue form and from the next steps after an issue. Both put it
// into an href without escaping, so it must not contain a quote, an ampersand or an angle bracket.
const char* const ASSETS_GUIDE_URL = "https://korvane.org/guides/issue-assets";

namespace {

//! The compressed secp256k1 generator: a stand-in issuer key for checking a
//! contract before the wallet picks the real one.
const char* const PLACEHOLDER_ISSUER_KEY = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";

const char* const MUTED_STYLE = "color:#9b988e;";

// Accepts 0 to 1e15 with up to 8 decimals, written with a point whatever the user's locale, so the
// text can go to a command unchanged. Zero and a half-typed text such as "1e" can still stand in
// the field, which is why the handlers check it again with IsPositiveNumber. The parent owns the
// validator.
QDoubleValidator* AmountValidator(QObject* parent)
{
    auto* validator = new QDoubleValidator(0, 1e15, 8, parent);
    QLocale locale = QLocale::c();
    // Without this a group separator could be typed, and the text with it would be passed on to
    // AmountParam, where "1,000" is not a JSON number.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator->setLocale(locale);
    return validator;
}

// A wrapping label whose height hint is also its minimum, so the layout cannot squeeze a long hint
// until its last lines are cut off. Its width may still shrink with the page.
QLabel* HintLabel(const QString& rich_text, QWidget* parent)
{
    auto* label = new QLabel(rich_text, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

/** A positive number in the C locale (what the amount fields accept). */
bool IsPositiveNumber(const QString& text)
{
    // An empty or half-typed text leaves ok false, and zero fails the comparison, so both count as
    // not positive. The double serves this test alone; the amount itself travels as text.
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok && value > 0;
}

// The returned item has no owner yet. The caller must hand it to a table, which then deletes it;
// refresh does so through setItem.
QTableWidgetItem* Cell(const QString& text, const QString& tool_tip = QString())
{
    auto* item = new QTableWidgetItem(text);
    if (!tool_tip.isEmpty()) item->setToolTip(tool_tip);
    return item;
}

// Captures the asset id from a contract's file name. It must keep matching the name onSaveContract
// suggests. The end is anchored but the start is not: "old-" before the name still matches, while
// " (1)" before ".json" or an upper-case digit in the id does not.
const QRegularExpression& ContractFileNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("korvane-asset-contract-([0-9a-f]{64})\\.json$"));
    return pattern;
}

} // namespace

// Builds the widgets, names them and connects them, in that order. No command runs here, and the
// fee lists stay empty until setWalletModel brings a wallet. The widgets belong to Qt's parent
// tree, so the raw pointers kept in members need no delete.
AssetsPage::AssetsPage(const PlatformStyle* platform_style, QWidget* parent)
    : QWidget(parent), m_platform_style(platform_style), m_bridge(std::make_unique<PageRpcBridge>("AssetsPage", nullptr))
{
    setObjectName(QStringLiteral("assetsPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the view. Without it the content would keep its own
    // size and the wrapping labels would not wrap anew when the window changes.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);

    auto* title = new QLabel(tr("Assets"), content);
    QFont title_font = title->font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.4);
    title_font.setWeight(75);
    title->setFont(title_font);
    layout->addWidget(title);
    auto* intro = new QLabel(tr("Issue your own assets and mint more of ones you control. To send an asset, use the Send tab and pick the asset there."), content);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* refresh_row = new QHBoxLayout();
    refresh_row->addStretch();
    auto* refresh_button = new QPushButton(tr("Refresh"), content);
    refresh_button->setObjectName(QStringLiteral("refreshButton"));
    refresh_row->addWidget(refresh_button);
    layout->addLayout(refresh_row);

    // Issue a new asset.
    auto* issue_box = new QGroupBox(tr("Issue a new asset"), content);
    issue_box->setObjectName(QStringLiteral("issueGroup"));
    auto* issue_layout = new QVBoxLayout(issue_box);
    auto* warning = new QLabel(tr("An asset's name, ticker and domain become part of its identity the moment you issue it, and can never be changed afterwards. Take a moment over them. ") +
                                   QStringLiteral("<a href=\"%1\">").arg(QString::fromLatin1(ASSETS_GUIDE_URL)) +
                                   tr("Step-by-step guide, including how to put the file on your site") + QStringLiteral("</a>."),
                               issue_box);
    warning->setObjectName(QStringLiteral("issueWarningLabel"));
    warning->setWordWrap(true);
    warning->setOpenExternalLinks(true);
    issue_layout->addWidget(warning);
    auto* form = new QFormLayout();
    issue_layout->addLayout(form);
    nameEdit = new QLineEdit(issue_box);
    nameEdit->setPlaceholderText(tr("e.g. Gold (troy ounce)"));
    // The limit counts UTF-16 units, not bytes: 255 letters such as "é" make 510 bytes in UTF-8.
    // The contract check in onIssue therefore has to look at the name again.
    nameEdit->setMaxLength(255);
    form->addRow(tr("Name:"), nameEdit);
    tickerEdit = new QLineEdit(issue_box);
    tickerEdit->setPlaceholderText(tr("e.g. GOLD"));
    tickerEdit->setMaxLength(12);
    // The pattern also accepts the empty text, so that the field can be cleared; onIssue refuses
    // an empty ticker. Letters keep the case in which they were typed.
    tickerEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9.\\-]{0,12}")), tickerEdit));
    form->addRow(tr("Ticker:"), tickerEdit);
    auto* domain_row = new QHBoxLayout();
    domainEdit = new QLineEdit(issue_box);
    domainEdit->setPlaceholderText(tr("e.g. example.com"));
    openSiteButton = new QPushButton(tr("Open my site"), issue_box);
    openSiteButton->setToolTip(tr("Opens your site so you can copy its real address out of the address bar."));
    domain_row->addWidget(domainEdit, 1);
    domain_row->addWidget(openSiteButton);
    form->addRow(tr("Your domain:"), domain_row);
    auto* domain_hint = HintLabel(
        tr("<b>This one cannot be changed later, so get it right now.</b> Many sites answer to two names - <tt>example.com</tt> and <tt>www.example.com</tt> - and only the one your site really uses will work. Do not guess:<br><br><b>Press Open my site, let the page finish loading, then copy the address out of your browser's address bar and paste it here.</b> Whatever it says once loaded is the right answer, and pasting the whole thing is fine - the <tt>https://</tt> and anything after the next slash get trimmed for you.<br><br>This is the issuer's identity: it is how wallets tell your asset from an imitation, so you will need to put a small file on it afterwards to prove it is yours."),
        issue_box);
    domain_hint->setObjectName(QStringLiteral("domainHint"));
    form->addRow(domain_hint);
    decimalsSpin = new QSpinBox(issue_box);
    // The value becomes the contract's precision. It does not change the amount field's validator,
    // which allows 8 decimals whatever is chosen here.
    decimalsSpin->setRange(0, 8);
    decimalsSpin->setValue(8);
    form->addRow(tr("Decimal places:"), decimalsSpin);
    amountEdit = new QLineEdit(issue_box);
    amountEdit->setPlaceholderText(tr("e.g. 1000000"));
    amountEdit->setValidator(AmountValidator(amountEdit));
    form->addRow(tr("Amount of units:"), amountEdit);
    reissuableCheck = new QCheckBox(tr("Allow making more of this asset later"), issue_box);
    reissuableCheck->setChecked(true);
    form->addRow(QString(), reissuableCheck);
    auto* reissue_hint = HintLabel(
        tr("Ticked, this wallet also receives a <b>reissuance token</b> - the inflation key for this asset. Whoever holds any amount of it can mint more units at any time, without limit: it is a key, not a counter, and reissuing never uses it up. It moves like any other asset - it can be sent, and even split into decimal fractions - and every fraction carries the whole power, so sending someone a piece of it does not share the power, it copies it.<br><br>Unticked, the amount above is all there will ever be. A closed supply can never be reopened."),
        issue_box);
    reissue_hint->setObjectName(QStringLiteral("reissuanceHint"));
    form->addRow(reissue_hint);
    confidentialCheck = new QCheckBox(tr("Confidential (blinded) issuance"), issue_box);
    form->addRow(QString(), confidentialCheck);
    issueFeeCombo = new QComboBox(issue_box);
    form->addRow(tr("Pay the fee in:"), issueFeeCombo);
    supervisedCheck = new QCheckBox(tr("Supervised: I can freeze holders of this asset"), issue_box);
    form->addRow(QString(), supervisedCheck);
    pauseCheck = new QCheckBox(tr("...and pause the whole asset at once"), issue_box);
    // Matches what onSupervisedToggled sets for an unticked box. The toggled signal comes only
    // with a change, so the starting state has to be set by hand, here and for the hint below.
    pauseCheck->setEnabled(false);
    form->addRow(QString(), pauseCheck);
    supervisionHint = HintLabel(
        tr("For regulated assets such as a stablecoin, where an issuer must be able to act on a court order. It is <b>permanent and cannot be added later</b>: the freeze keys are part of the asset's identity, so this asset and the unsupervised one are different assets, and holders can see which they are accepting.<br><br>What it does and does not reach: you can freeze an ordinary address holding the asset, and anyone can still be <i>paid</i>. You cannot freeze funds in a Lightning channel, an atomic swap or any other shared contract, because someone who did nothing would be trapped with them. You never gain the power to spend anyone's coins; the answer to a seizure order is to freeze and reissue.<br><br>Two keys are generated and shown once. The <b>operational</b> key freezes and unfreezes. The <b>recovery</b> key does nothing but replace either key, and exists so that a stolen operational key cannot be used to take the authority away from you permanently. Keep the recovery key offline and somewhere else."),
        issue_box);
    supervisionHint->hide();
    form->addRow(supervisionHint);
    issueButton = new QPushButton(tr("Issue asset"), issue_box);
    form->addRow(QString(), issueButton);
    resultLabel = new QLabel(issue_box);
    resultLabel->setWordWrap(true);
    // Lets the user mark and copy the ids, and for a supervised asset the two keys, since this
    // label has no copy button.
    resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The result's ids are single words as wide as half the page: they take
    // the whole row, under their title, so the page keeps to the view.
    form->addRow(new QLabel(tr("Result:"), issue_box));
    form->addRow(resultLabel);
    nextStepsLabel = new QLabel(issue_box);
    nextStepsLabel->setWordWrap(true);
    // The links open in the browser: the guide, and the proof file's
    // address to check it once uploaded.
    nextStepsLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    nextStepsLabel->setOpenExternalLinks(true);
    // Stays hidden, like the save and copy buttons below, until onIssue receives a proof line to
    // explain.
    nextStepsLabel->hide();
    issue_layout->addWidget(nextStepsLabel);
    auto* save_row = new QHBoxLayout();
    save_row->addStretch();
    saveContractButton = new QPushButton(tr("Save the contract..."), issue_box);
    saveContractButton->setToolTip(tr("The chain keeps only this contract's fingerprint. Lose it and the asset can never be registered."));
    saveContractButton->hide();
    saveProofButton = new QPushButton(tr("Save the proof file..."), issue_box);
    saveProofButton->hide();
    // The copy buttons have a row of their own: four buttons side by side
    // would widen the page past a small screen's view.
    auto* copy_row = new QHBoxLayout();
    copy_row->addStretch();
    copyProofUrlButton = new QPushButton(tr("Copy the file's address"), issue_box);
    copyProofUrlButton->hide();
    copyContractButton = new QPushButton(tr("Copy the contract"), issue_box);
    copyContractButton->hide();
    copy_row->addWidget(copyProofUrlButton);
    copy_row->addWidget(copyContractButton);
    // Added before the save row, although that row was created first, so the copy buttons stand
    // above the save buttons.
    issue_layout->addLayout(copy_row);
    save_row->addWidget(saveContractButton);
    save_row->addWidget(saveProofButton);
    issue_layout->addLayout(save_row);
    layout->addWidget(issue_box);

    // Mint more of an existing asset.
    auto* reissue_box = new QGroupBox(tr("Mint more of an existing asset (reissue)"), content);
    reissue_box->setObjectName(QStringLiteral("reissueGroup"));
    auto* reissue_form = new QFormLayout(reissue_box);
    reissueAssetEdit = new QLineEdit(reissue_box);
    reissueAssetEdit->setPlaceholderText(tr("asset id (hex); you must hold its reissuance token"));
    reissue_form->addRow(tr("Asset id:"), reissueAssetEdit);
    reissueAmountEdit = new QLineEdit(reissue_box);
    reissueAmountEdit->setPlaceholderText(tr("amount to mint"));
    reissueAmountEdit->setValidator(AmountValidator(reissueAmountEdit));
    reissue_form->addRow(tr("Amount:"), reissueAmountEdit);
    reissueFeeCombo = new QComboBox(reissue_box);
    reissue_form->addRow(tr("Pay the fee in:"), reissueFeeCombo);
    reissueButton = new QPushButton(tr("Reissue"), reissue_box);
    reissue_form->addRow(QString(), reissueButton);
    layout->addWidget(reissue_box);

    // Register an asset with the registry.
    auto* register_box = new QGroupBox(tr("Register an asset with the registry"), content);
    register_box->setObjectName(QStringLiteral("registerGroup"));
    auto* register_layout = new QVBoxLayout(register_box);
    auto* register_text = new QLabel(tr("Once your proof file is live on your domain, register the asset here and wallets will show its name. The registry checks your file itself, so there is no harm in trying: if the file is not up yet, it simply says so."), register_box);
    register_text->setWordWrap(true);
    register_layout->addWidget(register_text);
    auto* register_row = new QHBoxLayout();
    // Besides typing, two handlers fill this field: onIssue with the new asset's id, and
    // onLoadContract with the id in the file's name if the field is empty.
    registerAssetEdit = new QLineEdit(register_box);
    registerAssetEdit->setPlaceholderText(tr("asset id (hex) - the one you issued"));
    loadContractButton = new QPushButton(tr("Load the contract..."), register_box);
    loadContractButton->setToolTip(tr("Only needed when this wallet no longer holds the contract - it was issued from another wallet, or this one was restored from its seed. Pick the .json contract file you saved at issuance, named korvane-asset-contract-(asset id).json."));
    registerButton = new QPushButton(tr("Register"), register_box);
    register_row->addWidget(registerAssetEdit, 1);
    register_row->addWidget(loadContractButton);
    register_row->addWidget(registerButton);
    register_layout->addLayout(register_row);
    layout->addWidget(register_box);

    // Your issuances.
    auto* issuances_box = new QGroupBox(tr("Your issuances"), content);
    issuances_box->setObjectName(QStringLiteral("issuancesGroup"));
    auto* issuances_layout = new QVBoxLayout(issuances_box);
    // refresh addresses these columns by number: 0 asset, 1 token, 2 amount, 3 registry, 4
    // supervision. A column added or moved here must be changed there as well.
    issuancesTable = new QTableWidget(0, 5, issuances_box);
    issuancesTable->setHorizontalHeaderLabels({tr("Asset"), tr("Reissuance token"), tr("Issued amount"), tr("Registry"), tr("Supervision")});
    issuancesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    issuancesTable->setTextElideMode(Qt::ElideMiddle);
    issuancesTable->setWordWrap(false);
    issuancesTable->verticalHeader()->hide();
    issuancesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table and the label below take turns: refresh shows the table when there are rows and
    // the label when there are none. Before the first refresh the label stands.
    issuancesTable->hide();
    emptyIssuancesLabel = new QLabel(tr("You have not issued an asset from this wallet yet."), issuances_box);
    emptyIssuancesLabel->setWordWrap(true);
    emptyIssuancesLabel->setStyleSheet(QString::fromLatin1(MUTED_STYLE));
    issuances_layout->addWidget(issuancesTable);
    issuances_layout->addWidget(emptyIssuancesLabel);
    layout->addWidget(issuances_box);

    statusLabel = new QLabel(content);
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);
    layout->addStretch();
    // setStatus writes through the bridge, so the bridge must know the label before a handler can
    // report something.
    m_bridge->setStatusLabel(statusLabel);

    // Object names for the test hook and the tests.
    const std::pair<QObject*, const char*> names[] = {
        {nameEdit, "nameEdit"}, {tickerEdit, "tickerEdit"}, {domainEdit, "domainEdit"}, {openSiteButton, "openSiteButton"},
        {decimalsSpin, "decimalsSpin"}, {amountEdit, "amountEdit"}, {reissuableCheck, "reissuableCheck"},
        {confidentialCheck, "confidentialCheck"}, {issueFeeCombo, "issueFeeCombo"}, {supervisedCheck, "supervisedCheck"},
        {pauseCheck, "pauseCheck"}, {supervisionHint, "supervisionHint"}, {issueButton, "issueButton"},
        {resultLabel, "resultLabel"}, {nextStepsLabel, "nextStepsLabel"}, {saveContractButton, "saveContractButton"},
        {saveProofButton, "saveProofButton"}, {copyProofUrlButton, "copyProofUrlButton"}, {copyContractButton, "copyContractButton"},
        {reissueAssetEdit, "reissueAssetEdit"}, {reissueAmountEdit, "reissueAmountEdit"},
        {reissueFeeCombo, "reissueFeeCombo"}, {reissueButton, "reissueButton"}, {registerAssetEdit, "registerAssetEdit"},
        {loadContractButton, "loadContractButton"}, {registerButton, "registerButton"}, {issuancesTable, "issuancesTable"},
        {emptyIssuancesLabel, "emptyIssuancesLabel"}, {statusLabel, "statusLabel"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QString::fromLatin1(name));

    CollapsibleSection::create(issue_box, QStringLiteral("assets/issue"), false);
    CollapsibleSection::create(reissue_box, QStringLiteral("assets/reissue"), false);
    CollapsibleSection::create(register_box, QStringLiteral("assets/register"), false);
    // This section is the one whose pointer is kept, because refresh writes the number of assets
    // into its summary.
    issuancesSection = CollapsibleSection::create(issuances_box, QStringLiteral("assets/issuances"), true);

    connect(refresh_button, &QPushButton::clicked, this, &AssetsPage::refresh);
    connect(issueButton, &QPushButton::clicked, this, &AssetsPage::onIssue);
    // Connected to toggled rather than clicked, so that a setChecked from code also brings the
    // dependent boxes into line.
    connect(supervisedCheck, &QCheckBox::toggled, this, &AssetsPage::onSupervisedToggled);
    connect(reissueButton, &QPushButton::clicked, this, &AssetsPage::onReissue);
    connect(saveProofButton, &QPushButton::clicked, this, &AssetsPage::onSaveProofFile);
    connect(saveContractButton, &QPushButton::clicked, this, &AssetsPage::onSaveContract);
    // The lambda reads the member at the time of the click, so the button copies the address of
    // the latest issue and not the empty text the page starts with. The contract's button works
    // the same way.
    connect(copyProofUrlButton, &QPushButton::clicked, this, [this] { GUIUtil::SetClipboard(proofUrl); });
    connect(copyContractButton, &QPushButton::clicked, this, [this] { GUIUtil::SetClipboard(issuedContract); });
    connect(openSiteButton, &QPushButton::clicked, this, &AssetsPage::onOpenDomain);
    connect(loadContractButton, &QPushButton::clicked, this, &AssetsPage::onLoadContract);
    connect(registerButton, &QPushButton::clicked, this, &AssetsPage::onRegister);
}

// Defined here because destroying the unique_ptr needs PageRpcBridge as a complete type, which
// this file includes.
AssetsPage::~AssetsPage() = default;

// Takes the wallet the page works for, or null to take it away. The bridge is told in both cases,
// so page and bridge agree on the wallet.
void AssetsPage::setWalletModel(WalletModel* wallet_model)
{
    walletModel = wallet_model;
    m_bridge->setWalletModel(wallet_model);
    // Without a wallet there is nothing to ask. The table and the fee lists keep what they last
    // showed, and the handlers that send commands return at once.
    if (!wallet_model) return;
    refreshFeeAssets();
    // UniqueConnection keeps a second call with the same wallet from connecting twice. It works
    // because the slot is a member function; Qt cannot compare lambdas that way.
    connect(wallet_model, &WalletModel::assetTypesChanged, this, &AssetsPage::refreshFeeAssets, Qt::UniqueConnection);
    refresh();
}

// Forwards to the bridge and hands the outcome back in ok and error. Callers test ok before they
// use the result, and refresh reuses one pair of variables for its commands in turn.
UniValue AssetsPage::callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
{
    return m_bridge->callRpc(command, params, ok, error);
}

// Callers pass plain text. Markup of their own would be shown as characters, because a text with
// an angle bracket or an ampersand is escaped as a whole.
void AssetsPage::setStatus(const QString& text, bool failure) const
{
    // The label guesses its format from the text; a text holding markup
    // characters is escaped and marked up as a whole, so a command's or the
    // registry's words never render as markup.
    QString shown = text;
    if (text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('>')) || text.contains(QLatin1Char('&'))) {
        // Escaping comes before the line breaks are put in, or the breaks would be escaped too.
        // For example "a<b", a newline and "c" become "<span>a&lt;b<br>c</span>". The span makes
        // the label see the result as rich text, in which a bare newline would be mere white
        // space.
        shown = QStringLiteral("<span>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</span>");
    }
    m_bridge->setStatus(shown, failure);
}

// The text of a string, number or bool field, or an empty text for a missing field, another kind
// of value or an answer that is no object. A number keeps the digits it came with, as no double is
// involved, and refresh can fill a row without testing each field itself.
QString AssetsPage::jsonFieldText(const UniValue& object, const std::string& name)
{
    if (!object.isObject() || !object.exists(name)) return QString();
    const UniValue& value = object[name];
    if (value.isStr() || value.isNum() || value.isBool()) return QString::fromStdString(value.getValStr());
    return QString();
}

QString AssetsPage::NormalizeDomain(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-z]+://"));
    // Lower case has to come first, since the scheme pattern knows only small letters.
    QString domain = text.trimmed().toLower();
    domain.remove(scheme);
    const int slash = domain.indexOf(QLatin1Char('/'));
    if (slash >= 0) domain.truncate(slash);
    return domain;
}

// Shared by onOpenDomain and onIssue, so the site the user opens to check is the very text that
// goes into the contract.
QString AssetsPage::normalizedDomain() const { return NormalizeDomain(domainEdit->text()); }

// The directory part is dropped first, so just the file's own name is matched. The result is the
// 64 digits, or an empty text for a renamed file, which callers take as "unknown" and not as an
// error.
QString AssetsPage::AssetIdOfContractFileName(const QString& file_name)
{
    const QRegularExpressionMatch match = ContractFileNamePattern().match(QFileInfo(file_name).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}

// Passes the amount on digit by digit, since a trip through a double could change the last
// decimals of a large one. "12.5" becomes a JSON number. ".5" is fine for the amount field but not
// for JSON, so setNumStr throws and the text goes out as a string.
UniValue AssetsPage::AmountParam(const QString& amount)
{
    const std::string text = amount.toStdString();
    UniValue value;
    try {
        value.setNumStr(text);
    } catch (const std::exception&) {
        // Not a JSON number: as a string, the command's own amount reader
        // decides (and says why it refuses).
        value = UniValue(text);
    }
    return value;
}

// Fills the fee lists of the issue and reissue forms alike: the pegged asset first, then the
// wallet's other assets. It runs on each refresh and on the wallet's signal, so it must not
// disturb a choice the user has already made.
void AssetsPage::refreshFeeAssets()
{
    if (!walletModel) return;
    const CAsset& policy = Params().GetConsensus().pegged_asset;
    const std::set<CAsset> assets = walletModel->assetTypesWithoutTokens();
    // The same assets under the same names as last time: the lists (and
    // the choices in them) stay as they are.
    QStringList shown{GUIUtil::AssetDisplayName(policy)};
    // The id stands beside the name, so the lists are rebuilt both when an asset comes or goes and
    // when a known one merely gets another name.
    for (const CAsset& asset : assets) shown << QString::fromStdString(asset.GetHex()) + QLatin1Char(' ') + GUIUtil::AssetDisplayName(asset);
    if (issueFeeCombo->count() > 0 && shown == m_fee_assets_shown) return;
    m_fee_assets_shown = shown;
    for (QComboBox* combo : {issueFeeCombo, reissueFeeCombo}) {
        // The choice is read before clear() removes it, and kept as the asset id instead of the
        // row number, because the rows may come back in another order.
        const QString remembered = combo->currentData(Qt::UserRole).toString();
        combo->clear();
        GUIUtil::AddAssetChoice(combo, policy);
        for (const CAsset& asset : assets) {
            // The pegged asset already stands at the top and would otherwise be listed twice.
            if (asset == policy) continue;
            GUIUtil::AddAssetChoice(combo, asset);
        }
        const int found = combo->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // If the remembered asset is gone, or the list was empty before, nothing is selected here
        // and the list stays on its first entry, the pegged asset.
        if (found >= 0) combo->setCurrentIndex(found);
    }
}

void AssetsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    maybeRefresh();
}

// Queues a refresh when the page is shown, unless one is queued already or the last one is still
// fresh. With a refresh at height 100, another show at height 100 after 1999 ms is skipped; after
// 2000 ms, or at height 101, it goes ahead.
void AssetsPage::maybeRefresh()
{
    if (!walletModel || refreshQueued) return;
    const int height = walletModel->node().getNumBlocks();
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    // A negative height means that no refresh has finished yet, so the first show is not held
    // back.
    if (lastRefreshHeight >= 0 && height == lastRefreshHeight && now - lastRefreshTime <= 1999) return;
    refreshQueued = true;
    QPointer<AssetsPage> self(this);
    // The zero delay lets the show event finish before the commands run. The flag is cleared
    // before refresh is called, so a request made from then on can queue the next one.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->refreshQueued = false;
        self->refresh();
    });
}

// Reads labels, supervision states and issuances, then joins them by asset id into table rows. The
// first two go into maps beforehand, so that a row needs just two lookups. If listissuances fails,
// the table and its summary stay as they were.
void AssetsPage::refresh()
{
    if (!walletModel) return;
    refreshFeeAssets();
    bool ok = false;
    QString error;

    std::map<std::string, QString> labels;
    const UniValue label_result = callRpc("dumpassetlabels", UniValue(UniValue::VARR), ok, error);
    if (ok && label_result.isObject()) {
        const std::vector<std::string>& keys = label_result.getKeys();
        const std::vector<UniValue>& values = label_result.getValues();
        // The answer maps label to id and is turned round here, because rows look up a name by id.
        // Keys and values are parallel arrays. Should two labels name the same id, the later one
        // stays.
        for (size_t i = 0; i < keys.size(); ++i) labels[values[i].getValStr()] = QString::fromStdString(keys[i]);
    }

    // Asset id to a pair: whether the whole asset is paused, and how many addresses are frozen.
    std::map<std::string, std::pair<bool, int64_t>> supervised;
    const UniValue supervised_result = callRpc("getsupervisedassets", UniValue(UniValue::VARR), ok, error);
    if (ok && supervised_result.isArray()) {
        for (const UniValue& entry : supervised_result.getValues()) {
            // An entry without an asset id could not be matched to a row, so it is passed over and
            // the rest still count.
            if (!entry.isObject() || !entry["asset"].isStr()) continue;
            const UniValue& paused_value = entry["paused"];
            const UniValue& frozen_value = entry["frozen"];
            const bool paused = paused_value.isBool() && paused_value.get_bool();
            int64_t frozen = 0;
            if (frozen_value.isNum()) {
                // getInt throws for a number that is no integer or does not fit. The count then
                // falls back to 0, so one odd entry does not end the whole refresh.
                try {
                    frozen = frozen_value.getInt<int64_t>();
                } catch (const std::exception&) {
                    frozen = 0;
                }
            }
            supervised[entry["asset"].get_str()] = {paused, frozen};
        }
    }

    const UniValue issuances = callRpc("listissuances", UniValue(UniValue::VARR), ok, error);
    if (ok && issuances.isArray()) {
        // Filled row by row without a repaint or a column fit per cell; the
        // columns fit their contents once, at the end.
        issuancesTable->setUpdatesEnabled(false);
        issuancesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        // Surplus rows are dropped together with their items. New rows start without items, which
        // is why set_cell checks for null and creates them.
        issuancesTable->setRowCount(static_cast<int>(issuances.size()));
        // A cell keeps its item across refreshes; only its texts change.
        const auto set_cell = [this](int row, int column, const QString& text, const QString& tool_tip) {
            QTableWidgetItem* item = issuancesTable->item(row, column);
            if (!item) {
                issuancesTable->setItem(row, column, Cell(text, tool_tip));
                return;
            }
            if (item->text() != text) item->setText(text);
            // An empty tool tip is written too, which clears one the cell had before.
            if (item->toolTip() != tool_tip) item->setToolTip(tool_tip);
        };
        const QString vouched_tip = tr("The asset registry vouches for this asset, so wallets show this name.");
        const QString unregistered = tr("not registered yet");
        const QString unregistered_tip = tr("Wallets show this asset as a hex id. Publish the proof file on your domain and register the asset, then this becomes its name.");
        const QString unsupervised = tr("no");
        const QString unsupervised_tip = tr("Nobody can freeze this asset. That cannot be changed: it is part of the asset's identity.");
        const QString supervised_text = tr("yes");
        const QString paused_text = tr("PAUSED");
        const QString supervised_tip = tr("The issuer can freeze holders of this asset. Shared scripts such as Lightning channels are out of reach, and the issuer can never spend anyone's coins.");
        int next_row = 0;
        for (const UniValue& entry : issuances.getValues()) {
            const int row = next_row++;
            const QString asset_text = jsonFieldText(entry, "asset");
            const QString token_text = jsonFieldText(entry, "token");
            // Two ids side by side in a narrow table: cut in the middle to
            // the narrow cells' digits, whole in their tool tips, so that
            // the amount and the states beside them stay in view on a
            // 1024-pixel screen.
            const auto shown_id = [](const QString& text) {
                // Only a text of exactly 64 characters that parses to an asset is shortened. An
                // empty token field or an unreadable id is shown as it came.
                const CAsset id = ParseAssetLabelOrId(text.toStdString());
                return id.IsNull() || text.size() != 64 ? text : GUIUtil::ShortAssetId(id, GUIUtil::ASSET_ID_NARROW_DIGITS);
            };
            set_cell(row, 0, shown_id(asset_text), asset_text);
            set_cell(row, 1, shown_id(token_text), token_text);
            QString amount_text = jsonFieldText(entry, "assetamount");
            // "-1" is shown as it stands and not formatted as an amount. A missing field leaves
            // the cell empty.
            if (amount_text != QLatin1String("-1") && entry.isObject() && entry.exists("assetamount")) {
                try {
                    const CAmount amount = AmountFromJson(entry["assetamount"], true, 8);
                    const CAsset asset = ParseAssetLabelOrId(asset_text.toStdString());
                    // Written in the asset's own decimals and without its name, as the first
                    // column already tells which asset it is. Unit 0 matters for the pegged asset
                    // alone.
                    amount_text = GUIUtil::FormatAssetAmount(asset, amount, 0, RudezuUnits::Standard, false);
                } catch (...) {
                    // The raw text stays.
                }
            }
            set_cell(row, 2, amount_text, QString());
            // Looked up with the whole id from the answer, not with the shortened text the cell
            // shows. The supervision lookup below does the same.
            const auto label = labels.find(asset_text.toStdString());
            if (label != labels.end()) {
                set_cell(row, 3, label->second, vouched_tip);
            } else {
                set_cell(row, 3, unregistered, unregistered_tip);
            }
            const auto state = supervised.find(asset_text.toStdString());
            if (state == supervised.end()) {
                set_cell(row, 4, unsupervised, unsupervised_tip);
            } else {
                QStringList parts;
                if (state->second.first) parts << paused_text;
                if (state->second.second > 0) parts << tr("%n address(es) frozen", nullptr, static_cast<int>(state->second.second));
                // A paused asset with three frozen addresses reads "PAUSED" and the frozen count,
                // joined by a comma. A supervised asset with neither reads plain "yes", so the
                // cell still differs from the "no" of an unsupervised one.
                set_cell(row, 4, parts.isEmpty() ? supervised_text : parts.join(QStringLiteral(", ")), supervised_tip);
            }
        }
        // Going back to this mode fits the columns once to the finished contents. It comes before
        // painting resumes, so the widths do not jump in view.
        issuancesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        issuancesTable->setUpdatesEnabled(true);
        const int n = issuancesTable->rowCount();
        issuancesTable->setVisible(n > 0);
        emptyIssuancesLabel->setVisible(n == 0);
        if (issuancesSection) issuancesSection->setSummary(n > 0 ? tr("%n asset(s)", nullptr, n) : tr("none yet"));
    }

    // Noted even when a command failed, so maybeRefresh holds back a repeat in that case too. The
    // Refresh button calls refresh directly and is not held back.
    lastRefreshHeight = walletModel->node().getNumBlocks();
    lastRefreshTime = QDateTime::currentMSecsSinceEpoch();
}

// Keeps the three dependent boxes in a combination a supervised asset may have: not confidential,
// and reissuable. Unticking gives the boxes back to the user but does not restore their earlier
// ticks, so reissuable stays ticked and confidential stays unticked.
void AssetsPage::onSupervisedToggled(bool on)
{
    pauseCheck->setEnabled(on);
    if (on) {
        supervisionHint->show();
        // Disabling alone would not be enough, because onIssue reads isChecked from a disabled box
        // as well. The value has to be set before the box is locked.
        confidentialCheck->setChecked(false);
        confidentialCheck->setEnabled(false);
        confidentialCheck->setToolTip(tr("A supervised asset cannot be confidential: consensus must be able to read an output's asset in order to freeze it."));
        reissuableCheck->setChecked(true);
        reissuableCheck->setEnabled(false);
        reissuableCheck->setToolTip(tr("A supervised asset must be reissuable. Freezing plus reissuing is how a seizure order is answered without ever giving an issuer the power to spend someone else's coins."));
    } else {
        pauseCheck->setChecked(false);
        supervisionHint->hide();
        confidentialCheck->setEnabled(true);
        confidentialCheck->setToolTip(QString());
        reissuableCheck->setEnabled(true);
        reissuableCheck->setToolTip(QString());
    }
}

void AssetsPage::onOpenDomain()
{
    const QString domain = normalizedDomain();
    if (domain.isEmpty()) {
        setStatus(tr("Type your website's address first."), true);
        domainEdit->setFocus();
        return;
    }
    // Opens exactly the name that onIssue would commit, with https put in front whatever scheme
    // was typed, so the user can compare it with the address the browser ends up at.
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + domain, QUrl::TolerantMode));
    setStatus(tr("Opened https://%1 - once it has loaded, read your browser's address bar. If it now shows a different name, that one is your domain, not this one.").arg(domain), false);
}

// True when the lookup succeeds and yields an address. It does not tell whether a site or a proof
// file is served there. A false result is no final refusal: onIssue asks the user whether to go
// on.
bool AssetsPage::domainResolves(const QString& domain) const
{
    std::vector<CNetAddr> addresses;
    const DnsResolverFn resolver = g_dns_resolver;
    return ResolveHost(domain.toStdString(), addresses, 1, true, resolver) && !addresses.empty();
}

// The chosen asset's id, or a null value when nothing is chosen. Null and not a left-out
// parameter, because the parameters go by position and onIssue adds more after this one.
UniValue AssetsPage::feeAssetParam(const QComboBox* combo) const
{
    const QString id = combo->currentData(Qt::UserRole).toString();
    if (id.isEmpty()) return UniValue();
    return UniValue(id.toStdString());
}

// The last question about the name, ticker and domain, asked before a supervised issue goes on to
// its keys. The domain shown is the normalized one, so the user confirms what is committed and not
// what was pasted.
bool AssetsPage::confirmIssue(const QString& name, const QString& ticker, const QString& domain, bool reissuable)
{
    // The three texts go into one arg call, which fills the places in a single pass. With chained
    // calls a name containing "%2" would itself be replaced by the ticker.
    QMessageBox box(QMessageBox::Warning, tr("Issue this asset?"), tr("Issue %1 (%2), from %3?").arg(name, ticker, domain),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    QString informative = tr("The name (%1), the ticker (%2) and the domain (%3) become part of this asset's identity for good. They cannot be edited, and no one can change them later - if the domain is wrong, the only way out is to abandon this asset and issue another one.\n\nAfter issuing you will need to put a small file on %3 to prove the domain is yours. Until you do, wallets show this asset as a long string of digits instead of its name.").arg(name, ticker, domain);
    if (!reissuable) informative += tr("\n\nYou chose not to allow reissuance: the amount you entered is all there will ever be, and a closed supply can never be reopened.");
    box.setInformativeText(informative);
    // Keeps a name such as "<b>Gold</b>" in the question as typed, instead of showing it in bold.
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(tr("Issue it"));
    // Enter then cancels, so a habitual key press does not start something that cannot be undone.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// Takes a new address from the wallet and reads its public key back. On success key holds 64 hex
// digits; on failure it is left as it was and the reason is already in the status line, so callers
// just return.
bool AssetsPage::makeSupervisionKey(QString& key)
{
    bool ok = false;
    QString error;
    const UniValue address = callRpc("getnewaddress", UniValue(UniValue::VARR), ok, error);
    if (!ok) {
        setStatus(tr("Could not make a supervision key: %1").arg(error), true);
        return false;
    }
    UniValue params(UniValue::VARR);
    params.push_back(address.isStr() ? address.get_str() : address.getValStr());
    const UniValue info = callRpc("getaddressinfo", params, ok, error);
    // The call may succeed and still lack the field, for which error alone gives no reason.
    // CallFailureReason therefore gets ok as well.
    if (!ok || !info.isObject() || !info.exists("pubkey")) {
        setStatus(tr("Could not read back a supervision key: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return false;
    }
    const std::string pubkey = info["pubkey"].getValStr();
    // 66 hex digits are the 33 bytes of a compressed key. An uncompressed one has 130 digits and
    // is refused here.
    if (pubkey.size() != 66) {
        setStatus(tr("This wallet returned a key in a form supervision cannot use."), true);
        return false;
    }
    // Drops the first byte, 02 or 03, which tells the parity of the point. The 64 digits left are
    // the x coordinate: "02ab..." becomes "ab...".
    key = QString::fromStdString(pubkey.substr(2));
    return true;
}

// Makes both keys, shows them and returns true once the user says they are written down. Each
// attempt takes two new addresses from the wallet, so keys shown before a cancel do not come back
// on the next try.
bool AssetsPage::askSupervisionKeys(QString& operational, QString& recovery)
{
    if (!makeSupervisionKey(operational) || !makeSupervisionKey(recovery)) return false;
    // With equal keys, whoever holds the operational key would hold the recovery key too, and
    // recovery could no longer take control back.
    if (operational == recovery) {
        setStatus(tr("This wallet handed out the same key twice; try again."), true);
        return false;
    }
    QMessageBox box(QMessageBox::Warning, tr("Write these two keys down"), tr("This asset will be supervised, and these are the keys that supervise it."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Operational key (freezes and unfreezes):\n%1\n\nRecovery key (replaces either key, and nothing else):\n%2\n\nThey are committed in the asset's identity and can never be changed for this asset. Both live in this wallet: back it up now, and keep the backup somewhere the wallet is not. If you lose them you keep your coins, but you lose the ability to freeze anything - which for a regulated asset is the obligation you took this on for.")
                               .arg(operational, recovery));
    box.button(QMessageBox::Ok)->setText(tr("I have written them down"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// Checks the form, asks the user, sends the command and stores its answer. The checks run from
// cheap to slow: empty fields, the amount, a draft contract, the domain lookup, and after them the
// questions. An early return leaves the form as it is, ready for another try.
void AssetsPage::onIssue()
{
    if (!walletModel) return;
    const QString name = nameEdit->text().trimmed();
    const QString ticker = tickerEdit->text().trimmed();
    const QString amount = amountEdit->text().trimmed();
    const bool reissuable = reissuableCheck->isChecked();
    const QString domain = normalizedDomain();
    if (name.isEmpty()) {
        setStatus(tr("Give the asset a name. It cannot be added later."), true);
        nameEdit->setFocus();
        return;
    }
    if (ticker.isEmpty()) {
        setStatus(tr("Give the asset a ticker, such as GOLD. It cannot be added later."), true);
        tickerEdit->setFocus();
        return;
    }
    if (domain.isEmpty()) {
        setStatus(tr("Enter the domain of whoever issues this asset. It cannot be added later."), true);
        domainEdit->setFocus();
        return;
    }
    if (amount.isEmpty()) {
        setStatus(tr("Enter an amount of units to issue."), true);
        amountEdit->setFocus();
        return;
    }
    if (!IsPositiveNumber(amount)) {
        setStatus(tr("Amount must be a positive number."), true);
        return;
    }
    // The draft serves the check alone and is not sent. The contract built further down carries
    // the same name, ticker, domain and precision but no issuer key, so a change to these values
    // has to be made in both places.
    const UniValue draft = BuildAssetContract(name.toStdString(), ticker.toStdString(), decimalsSpin->value(), domain.toStdString(), PLACEHOLDER_ISSUER_KEY);
    const std::vector<std::string> problems = ValidateAssetContract(draft);
    if (!problems.empty()) {
        // Shows the first problem only; the next one appears at the next press of the button.
        setStatus(tr("That will not do: %1").arg(QString::fromStdString(problems.front())), true);
        return;
    }
    if (!domainResolves(domain)) {
        QMessageBox box(QMessageBox::Warning, tr("That domain does not answer"),
                        tr("%1 could not be looked up. If it is misspelt, the asset you are about to issue can never be verified, and that cannot be undone.\n\nIssue it anyway?").arg(domain),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Ok) {
            domainEdit->setFocus();
            return;
        }
    }
    if (!confirmIssue(name, ticker, domain, reissuable)) return;

    UniValue params(UniValue::VARR);
    params.push_back(AmountParam(amount));
    // A number, not a bool: 1 for an asset that can be reissued, 0 for a closed supply.
    params.push_back(reissuable ? 1 : 0);
    params.push_back(confidentialCheck->isChecked());
    // This null and the one after the fee asset hold their places, so that the contract arrives as
    // the seventh parameter and the supervision keys as the eighth.
    params.push_back(UniValue());
    params.push_back(feeAssetParam(issueFeeCombo));
    params.push_back(UniValue());
    UniValue contract(UniValue::VOBJ);
    contract.pushKV("name", name.toStdString());
    contract.pushKV("ticker", ticker.toStdString());
    contract.pushKV("domain", domain.toStdString());
    contract.pushKV("precision", decimalsSpin->value());
    params.push_back(contract);
    const bool supervised = supervisedCheck->isChecked();
    QString operational, recovery;
    if (supervised) {
        // The keys are asked for before the command runs, so a user who cancels here has issued
        // nothing. For an unsupervised asset the eighth parameter is left out altogether.
        if (!askSupervisionKeys(operational, recovery)) return;
        UniValue keys(UniValue::VOBJ);
        keys.pushKV("operationalkey", operational.toStdString());
        keys.pushKV("recoverykey", recovery.toStdString());
        keys.pushKV("pause", pauseCheck->isChecked());
        params.push_back(keys);
    }

    bool ok = false;
    QString error;
    const UniValue result = callRpc("issueasset", params, ok, error);
    // On failure the members of an earlier issue are kept, so its files can still be saved.
    if (!ok) {
        setStatus(tr("Issue failed: %1").arg(error), true);
        return;
    }
    // A missing field, or one that is no string, gives an empty text and no exception. The asset
    // may already exist at this point, so an incomplete answer must not break off the rest of the
    // method.
    const QString asset = result.isObject() && result["asset"].isStr() ? QString::fromStdString(result["asset"].get_str()) : QString();
    const QString token = result.isObject() && result["token"].isStr() ? QString::fromStdString(result["token"].get_str()) : QString();
    // Tested before reissuable, because a supervised asset is reissuable too and the other text
    // would leave out its keys.
    if (supervised) {
        resultLabel->setText(tr("Asset id: %1\nReissuance token: %2\nSupervised. Operational key: %3\nRecovery key: %4").arg(asset, token, operational, recovery));
    } else if (reissuable) {
        resultLabel->setText(tr("Asset id: %1\nReissuance token: %2").arg(asset, token));
    } else {
        resultLabel->setText(tr("Asset id: %1\nSupply closed: no reissuance token exists.").arg(asset));
    }
    // From here on the save and copy buttons refer to this issue. The domain is stored because the
    // user may edit the field before saving the proof file.
    lastIssuedAsset = asset;
    lastIssueDomain = domain;
    proofLine = result.isObject() && result["proof_line"].isStr() ? QString::fromStdString(result["proof_line"].get_str()) : QString();
    // The contract is kept as the JSON text of the answer, not rebuilt from the form, since the
    // answer may hold what the form lacks, such as the issuer key.
    issuedContract = result.isObject() && result.exists("contract") ? QString::fromStdString(result["contract"].write()) : QString();
    proofUrl = result.isObject() && result["proof_url"].isStr() ? QString::fromStdString(result["proof_url"].get_str()) : QString();
    if (!proofLine.isEmpty()) {
        // The address and the contract are single words far wider than the
        // page: shown shortened (the address as its link), each whole
        // through its copy button.
        const QString shown_url = QStringLiteral("<a href=\"%1\">%2</a>")
                                      .arg(proofUrl.toHtmlEscaped(), GUIUtil::ElideMiddle(proofUrl, 40, 24).toHtmlEscaped());
        const QString shown_contract = GUIUtil::ElideMiddle(issuedContract, 40, 24).toHtmlEscaped();
        nextStepsLabel->setText(
            tr("<b>%1 exists. Two steps left before wallets show its name.</b><br><br><b>1. Put a file on your website.</b> Save it with the button below, then upload it to a folder called <tt>.well-known</tt> at the very top of %2 - the folder that holds your site itself, not your media or uploads folder. Do not rename the file. When it is right, opening this in a browser shows one line of plain text and nothing else:<br><br><tt>%3</tt><br><br>If the browser downloads the file instead of showing it, that is fine - the registry reads it raw either way. What fails is the line shown inside your site's design; the guide has the two-line fix for that.<br><br><b>2. Press Register below</b> once the file is up. This wallet kept the contract and will submit it for you; the registry then reads your file and decides. Save the contract too, with its button below - it is a <tt>.json</tt> file named after your asset. The chain kept only its fingerprint, so this wallet holds the only copy; a wallet that no longer has it (restored from seed, or a different one) can only register by loading that <tt>.json</tt> file back with <i>Load the contract...</i>:<br><br><tt>%4</tt><br><br>You will know it worked when the Registry column below stops saying <i>not registered yet</i>. <a href=\"%5\">The step-by-step guide</a> covers putting the file on the usual website platforms, and what to do when it does not work.")
                .arg(ticker.toHtmlEscaped(), domain.toHtmlEscaped(), shown_url, shown_contract, QString::fromLatin1(ASSETS_GUIDE_URL)));
        nextStepsLabel->show();
        saveProofButton->show();
        saveContractButton->setVisible(!issuedContract.isEmpty());
        copyProofUrlButton->setVisible(!proofUrl.isEmpty());
        copyContractButton->setVisible(!issuedContract.isEmpty());
        // Fills in the id for the second step, so that the user only has to press Register once
        // the file is up.
        registerAssetEdit->setText(asset);
    }
    setStatus(tr("Issued %1. Save the asset id above; it is what identifies your asset.").arg(ticker), false);
    refresh();
}

// Sends the id as typed and leaves its check, and whether the wallet holds the token, to the
// command. Only an empty field or an amount that is not positive is stopped here.
void AssetsPage::onReissue()
{
    if (!walletModel) return;
    const QString asset = reissueAssetEdit->text().trimmed();
    const QString amount = reissueAmountEdit->text().trimmed();
    if (asset.isEmpty() || amount.isEmpty()) {
        setStatus(tr("Enter both an asset id and an amount."), true);
        return;
    }
    if (!IsPositiveNumber(amount)) {
        setStatus(tr("Amount must be a positive number."), true);
        return;
    }
    UniValue params(UniValue::VARR);
    params.push_back(asset.toStdString());
    params.push_back(AmountParam(amount));
    params.push_back(feeAssetParam(reissueFeeCombo));
    bool ok = false;
    QString error;
    // The returned value is not needed: ok decides, and the message below repeats the amount and
    // id from the form.
    callRpc("reissueasset", params, ok, error);
    if (!ok) {
        setStatus(tr("Reissue failed: %1").arg(error), true);
        return;
    }
    setStatus(tr("Reissued %1 units of %2.").arg(amount, asset), false);
    refresh();
}

// Writes through QSaveFile, which fills a temporary file and puts it in place of the target at
// commit. On failure a file already at the path keeps its old contents, error says why and the
// result is false.
bool AssetsPage::WriteFileWhole(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile file(path);
    // Text mode writes line ends the way the platform does, so on Windows a newline becomes two
    // bytes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        error = file.errorString();
        // Discards the partial temporary file, so that the target is not replaced by it.
        file.cancelWriting();
        return false;
    }
    // A full disk or a refused rename may show up only here, so the file counts as saved after
    // this call and not before.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void AssetsPage::onSaveProofFile()
{
    // Nothing to save before an issue has brought both the proof line and the id.
    if (proofLine.isEmpty() || lastIssuedAsset.isEmpty()) return;
    // Just the last part of the path under the domain is suggested. The file must keep this name
    // on the site, which is why the next steps ask the user not to rename it.
    const QString suggested = QFileInfo(QString::fromStdString(DomainProofPath(lastIssuedAsset.toStdString()))).fileName();
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the proof file"), suggested, tr("All files (*)"));
    if (path.isEmpty()) return;
    QString error;
    if (!WriteFileWhole(path, proofLine.toUtf8(), error)) {
        setStatus(tr("Could not write %1: %2").arg(path, error), true);
        return;
    }
    setStatus(tr("Saved. Upload it to %1 so it is served at the address above, as plain text.").arg(lastIssueDomain), false);
}

void AssetsPage::onSaveContract()
{
    if (issuedContract.isEmpty() || lastIssuedAsset.isEmpty()) return;
    // This name carries the asset id. onLoadContract reads it back through
    // ContractFileNamePattern, so the two must change together.
    const QString suggested = QStringLiteral("korvane-asset-contract-%1.json").arg(lastIssuedAsset);
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the contract"), suggested, tr("JSON file (*.json)"));
    if (path.isEmpty()) return;
    QString error;
    if (!WriteFileWhole(path, issuedContract.toUtf8(), error)) {
        setStatus(tr("Could not write %1: %2").arg(path, error), true);
        return;
    }
    setStatus(tr("Contract saved. Keep that .json file: it is the only copy, and registering the asset needs it."), false);
}

// Checks that a chosen file holds a JSON object and keeps its text for onRegister. A cancelled
// dialog or a bad file leaves a contract loaded earlier in place.
void AssetsPage::onLoadContract()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load the contract"), QString(), tr("JSON file (*.json)"));
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setStatus(tr("Could not read %1: %2").arg(path, file.errorString()), true);
        return;
    }
    // At most one byte past the bound is read: a larger file is no contract.
    const QByteArray bytes = file.read(MAX_CONTRACT_FILE_BYTES + 1);
    file.close();
    UniValue parsed;
    // The size is tested first, so an oversized file is not parsed at all. The parsed value serves
    // this test alone; the text is kept and parsed again on registering.
    if (bytes.size() > MAX_CONTRACT_FILE_BYTES || !parsed.read(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) ||
        !parsed.isObject()) {
        setStatus(tr("%1 does not contain a contract: it does not parse as a JSON object.").arg(path), true);
        return;
    }
    const int nul = bytes.indexOf('\0');
    // If there is a zero byte, the text kept ends just before it.
    loadedContract = QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
    const QString id = AssetIdOfContractFileName(path);
    // An id already in the field stays, even if the file's name holds another one. A file with a
    // different name gives no id, and the user has to type it.
    if (!id.isEmpty() && registerAssetEdit->text().trimmed().isEmpty()) registerAssetEdit->setText(id);
    setStatus(tr("Contract loaded. It will be sent along when you press Register."), false);
}

// Asks the registry to check the asset, sending along a loaded contract if there is one. There are
// three outcomes: verified, accepted but not yet vouched for, and refused with the command's own
// words.
void AssetsPage::onRegister()
{
    if (!walletModel) return;
    const QString asset = registerAssetEdit->text().trimmed().toLower();
    if (asset.isEmpty()) {
        setStatus(tr("Enter the asset id you want to register."), true);
        registerAssetEdit->setFocus();
        return;
    }
    UniValue params(UniValue::VARR);
    params.push_back(asset.toStdString());
    // Without a loaded file the command gets the id alone and has to rely on the contract the
    // wallet kept at issuance.
    if (!loadedContract.isEmpty()) {
        UniValue contract;
        if (contract.read(loadedContract.toStdString())) params.push_back(contract);
    }
    // Blocks a second press while the request is under way. It is enabled again right after the
    // call, before the outcome is looked at, so success and failure both leave the button usable.
    registerButton->setEnabled(false);
    setStatus(tr("Asking the registry to check your domain..."), false);
    bool ok = false;
    QString error;
    const UniValue result = callRpc("registerasset", params, ok, error);
    registerButton->setEnabled(true);
    if (ok) {
        // A missing "verified", or one that is no bool, counts as not verified.
        if (result.isObject() && result["verified"].isBool() && result["verified"].get_bool()) {
            // The loaded contract is dropped only once the asset is verified. After another
            // outcome it stays, so the user can press Register again without loading the file
            // anew.
            loadedContract.clear();
            setStatus(tr("Registered. %1 is verified - wallets will show its name within a few minutes.").arg(asset), false);
        } else {
            setStatus(tr("The registry accepted the submission but does not vouch for the asset yet."), true);
        }
        refresh();
        return;
    }
    QString text = error;
    // The advice to load a file is given only when none was loaded and the error speaks of a
    // missing contract. It depends on the words "no contract" in the error text, so a change of
    // that wording silently loses the advice.
    if (loadedContract.isEmpty() && error.contains(QLatin1String("no contract"))) {
        text += QLatin1Char(' ') + tr("If you saved the contract as a .json file at issuance, press \"Load the contract...\" and try again.");
    }
    setStatus(text, true);
}
