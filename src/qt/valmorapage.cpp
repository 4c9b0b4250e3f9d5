#include <qt/valmorapage.h>

#include <qt/guiutil_font.h>
#include <qt/pagerpcbridge.h>
#include <qt/walletmodel.h>

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace {

QLabel* SelectableLabel(QWidget* parent, bool word_wrap)
{
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(word_wrap);
    label->setFont(GUIUtil::MonospaceFont(false));
    return label;
}

QLabel* NoteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

ValmoraPage::ValmoraPage(const PlatformStyle*, QWidget* parent)
    : QWidget(parent), m_bridge(std::make_unique<PageRpcBridge>("ValmoraPage", nullptr))
{
    setObjectName(QStringLiteral("valmoraPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);

    auto* intro = new QLabel(tr("<b>Valmora restricted assets.</b> An issuer-governed asset is held in an <i>enclave</i>: a 2-of-2 output needing both your key and the issuer's policy server, which is how the issuer enforces who may hold and transfer it. The server belongs to the issuer, not to this node.<br><br>This page is your side of it. It derives your account id from a key of this wallet, derives the enclave address that asset arrives at, and signs the transfers the issuer's server builds. Your private key never leaves the wallet, and a transfer is checked against its own transaction before anything is signed."), content);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::RichText);
    layout->addWidget(intro);

    auto* account_box = new QGroupBox(tr("Your account"), content);
    auto* account_form = new QFormLayout(account_box);
    auto* key_row = new QHBoxLayout();
    keyLabel = SelectableLabel(account_box, true);
    copyKeyButton = new QPushButton(tr("Copy"), account_box);
    newKeyButton = new QPushButton(tr("Use a new key from this wallet"), account_box);
    key_row->addWidget(keyLabel, 1);
    key_row->addWidget(copyKeyButton);
    key_row->addWidget(newKeyButton);
    account_form->addRow(tr("Enclave key:"), key_row);
    auto* aid_row = new QHBoxLayout();
    accountIdLabel = SelectableLabel(account_box, false);
    copyAccountIdButton = new QPushButton(tr("Copy"), account_box);
    aid_row->addWidget(accountIdLabel, 1);
    aid_row->addWidget(copyAccountIdButton);
    account_form->addRow(tr("Account id (AID):"), aid_row);
    account_form->addRow(NoteLabel(tr("The account id follows from the key, so it is derived here rather than granted: give the issuer (or a platform built on one, such as Pellacor) the <b>enclave key</b>, and the account they register for it is this same id. Replacing the key replaces the account, and any restricted asset already held under the old one stays there, so change it only before you hold anything."), account_box));
    layout->addWidget(account_box);

    auto* arrive_box = new QGroupBox(tr("Where an asset arrives"), content);
    auto* arrive_form = new QFormLayout(arrive_box);
    policyKeyEdit = new QLineEdit(arrive_box);
    policyKeyEdit->setPlaceholderText(tr("the asset's policy key, 32 bytes of hex"));
    arrive_form->addRow(tr("Policy key:"), policyKeyEdit);
    issuerKeyEdit = new QLineEdit(arrive_box);
    issuerKeyEdit->setPlaceholderText(tr("only if the asset was issued with clawback"));
    arrive_form->addRow(tr("Issuer key:"), issuerKeyEdit);
    deriveButton = new QPushButton(tr("Derive the enclave address"), arrive_box);
    arrive_form->addRow(deriveButton);
    auto* address_row = new QHBoxLayout();
    enclaveAddressLabel = SelectableLabel(arrive_box, true);
    copyAddressButton = new QPushButton(tr("Copy"), arrive_box);
    address_row->addWidget(enclaveAddressLabel, 1);
    address_row->addWidget(copyAddressButton);
    arrive_form->addRow(tr("Enclave address:"), address_row);
    arrive_form->addRow(NoteLabel(tr("Both keys are public and are named in the asset's issuance contract, which its asset id commits to. Deriving the address here rather than accepting one from the server is the point: it lets you confirm the address you are about to be paid at is the one that asset's own id implies."), arrive_box));
    layout->addWidget(arrive_box);

    auto* sign_box = new QGroupBox(tr("Sign a transfer"), content);
    auto* sign_layout = new QVBoxLayout(sign_box);
    sign_layout->addWidget(NoteLabel(tr("Paste what the policy server answered when it built the transfer -- the object carrying <tt>tx</tt> and <tt>to_sign</tt>. The node recomputes every sighash from that transaction and signs only what matches, so nothing else can be signed by pasting the wrong thing here. Send the result back to the server to complete the transfer."), sign_box));
    transferEdit = new QPlainTextEdit(sign_box);
    transferEdit->setFont(GUIUtil::MonospaceFont(false));
    transferEdit->setMinimumHeight(90);
    transferEdit->setPlaceholderText(QStringLiteral("{\"id\": \"...\", \"tx\": \"...\", \"to_sign\": [ ... ]}"));
    sign_layout->addWidget(transferEdit);
    signButton = new QPushButton(tr("Check and sign"), sign_box);
    sign_layout->addWidget(signButton);
    signaturesEdit = new QPlainTextEdit(sign_box);
    signaturesEdit->setReadOnly(true);
    signaturesEdit->setFont(GUIUtil::MonospaceFont(false));
    signaturesEdit->setMinimumHeight(70);
    sign_layout->addWidget(signaturesEdit);
    copySignaturesButton = new QPushButton(tr("Copy the signatures"), sign_box);
    sign_layout->addWidget(copySignaturesButton);
    layout->addWidget(sign_box);

    statusLabel = new QLabel(content);
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(statusLabel);
    layout->addStretch(1);
    m_bridge->setStatusLabel(statusLabel);

    const std::pair<QObject*, const char*> names[] = {
        {keyLabel, "keyLabel"}, {copyKeyButton, "copyKeyButton"}, {newKeyButton, "newKeyButton"},
        {accountIdLabel, "accountIdLabel"}, {copyAccountIdButton, "copyAccountIdButton"}, {policyKeyEdit, "policyKeyEdit"},
        {issuerKeyEdit, "issuerKeyEdit"}, {deriveButton, "deriveButton"}, {enclaveAddressLabel, "enclaveAddressLabel"},
        {copyAddressButton, "copyAddressButton"}, {transferEdit, "transferEdit"}, {signButton, "signButton"},
        {signaturesEdit, "signaturesEdit"}, {copySignaturesButton, "copySignaturesButton"}, {statusLabel, "statusLabel"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QString::fromLatin1(name));

    connect(newKeyButton, &QPushButton::clicked, this, &ValmoraPage::onNewEnclaveKey);
    connect(copyKeyButton, &QPushButton::clicked, this, &ValmoraPage::onCopyKey);
    connect(copyAccountIdButton, &QPushButton::clicked, this, &ValmoraPage::onCopyAid);
    connect(deriveButton, &QPushButton::clicked, this, &ValmoraPage::onDeriveEnclave);
    connect(copyAddressButton, &QPushButton::clicked, this, &ValmoraPage::onCopyAddress);
    connect(signButton, &QPushButton::clicked, this, &ValmoraPage::onSign);
    connect(copySignaturesButton, &QPushButton::clicked, this, &ValmoraPage::onCopySignatures);
}

ValmoraPage::~ValmoraPage() = default;

void ValmoraPage::setWalletModel(WalletModel* wallet_model)
{
    walletModel = wallet_model;
    m_bridge->setWalletModel(wallet_model);
    loadSettings();
    refreshAccount();
}

QString ValmoraPage::settingsKey(const QString& wallet_name, const QString& name)
{
    return QStringLiteral("valmora/%1/%2").arg(wallet_name, name);
}

UniValue ValmoraPage::callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
{
    return m_bridge->callRpc(command, params, ok, error);
}

UniValue ValmoraPage::callNodeRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
{
    return m_bridge->callNodeRpc(command, params, ok, error);
}

void ValmoraPage::setStatus(const QString& text, bool failure) const
{
    // An escaped outside text ("&lt;", "&amp;") is markup to be rendered:
    // marked up as a whole, so the label never shows it as typed entities.
    QString shown = text;
    if (text.contains(QLatin1Char('&')) && !Qt::mightBeRichText(text)) {
        shown = QStringLiteral("<span>") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</span>");
    }
    m_bridge->setStatus(shown, failure);
}

void ValmoraPage::loadSettings()
{
    if (!walletModel) return;
    QSettings settings;
    const QString wallet = walletModel->walletName();
    enclaveKey = settings.value(settingsKey(wallet, QStringLiteral("key"))).toString();
    policyKeyEdit->setText(settings.value(settingsKey(wallet, QStringLiteral("policykey"))).toString());
    issuerKeyEdit->setText(settings.value(settingsKey(wallet, QStringLiteral("issuerkey"))).toString());
}

void ValmoraPage::saveSettings()
{
    if (!walletModel) return;
    QSettings settings;
    const QString wallet = walletModel->walletName();
    settings.setValue(settingsKey(wallet, QStringLiteral("key")), enclaveKey);
    settings.setValue(settingsKey(wallet, QStringLiteral("policykey")), policyKeyEdit->text().trimmed());
    settings.setValue(settingsKey(wallet, QStringLiteral("issuerkey")), issuerKeyEdit->text().trimmed());
}

void ValmoraPage::refreshAccount()
{
    if (enclaveKey.isEmpty()) {
        keyLabel->setText(tr("none yet"));
        accountIdLabel->setText(tr("derived once there is a key"));
        accountId.clear();
        return;
    }
    keyLabel->setText(enclaveKey);
    UniValue keys(UniValue::VARR);
    keys.push_back(enclaveKey.toStdString());
    UniValue params(UniValue::VARR);
    params.push_back(keys);
    bool ok = false;
    QString error;
    const UniValue result = callNodeRpc("getvalmoraaccount", params, ok, error);
    if (ok && result.isObject() && result["aid"].isStr()) {
        accountId = QString::fromStdString(result["aid"].get_str());
        accountIdLabel->setText(accountId);
        return;
    }
    accountId.clear();
    accountIdLabel->setText(tr("could not be derived"));
    setStatus(tr("The account id could not be derived: %1").arg(Escaped(ok ? QString() : error)), true);
}

bool ValmoraPage::takeWalletKey(QString& key, QString& error)
{
    bool ok = false;
    UniValue params(UniValue::VARR);
    params.push_back("");
    params.push_back("bech32");
    const UniValue address = callRpc("getnewaddress", params, ok, error);
    if (!ok) return false;
    UniValue info_params(UniValue::VARR);
    info_params.push_back(address.getValStr());
    const UniValue info = callRpc("getaddressinfo", info_params, ok, error);
    if (!ok) return false;
    if (!info.isObject() || !info.exists("pubkey")) {
        error = tr("The wallet gave an address with no public key.");
        return false;
    }
    const std::string pubkey = info["pubkey"].getValStr();
    if (pubkey.size() != 66) {
        error = tr("The wallet gave a public key of an unexpected length.");
        return false;
    }
    key = QString::fromStdString(pubkey.substr(2));
    return true;
}

void ValmoraPage::onNewEnclaveKey()
{
    QString key, error;
    if (!takeWalletKey(key, error)) {
        setStatus(tr("Could not take a key from this wallet: %1").arg(Escaped(error)), true);
        return;
    }
    enclaveKey = key;
    saveSettings();
    refreshAccount();
    setStatus(tr("A new enclave key is in place. Give it to the issuer to be registered; the account id below is what they will know you by."), false);
}

void ValmoraPage::copyText(const QString& text, const QString& message)
{
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
    setStatus(message, false);
}

void ValmoraPage::onCopyKey() { copyText(enclaveKey, tr("Enclave key copied.")); }
void ValmoraPage::onCopyAid() { copyText(accountId, tr("Account id copied.")); }
void ValmoraPage::onCopyAddress() { copyText(enclaveAddressLabel->text(), tr("Enclave address copied.")); }
void ValmoraPage::onCopySignatures() { copyText(signaturesEdit->toPlainText(), tr("Signatures copied.")); }

void ValmoraPage::onDeriveEnclave()
{
    if (enclaveKey.isEmpty()) {
        setStatus(tr("Take a key from this wallet first: the enclave is built from it."), true);
        return;
    }
    const QString policy = policyKeyEdit->text().trimmed();
    if (policy.size() != 64) {
        setStatus(tr("The policy key is 32 bytes of hex, from the asset's issuance contract."), true);
        return;
    }
    const QString issuer = issuerKeyEdit->text().trimmed();
    UniValue keys(UniValue::VARR);
    keys.push_back(enclaveKey.toStdString());
    UniValue params(UniValue::VARR);
    params.push_back(keys);
    params.push_back(policy.toStdString());
    if (!issuer.isEmpty()) params.push_back(issuer.toStdString());
    bool ok = false;
    QString error;
    const UniValue result = callNodeRpc("getvalmoraaccount", params, ok, error);
    if (!ok) {
        setStatus(tr("The enclave could not be derived: %1").arg(Escaped(error)), true);
        return;
    }
    enclaveAddressLabel->setText(QString::fromStdString(result["address"].getValStr()));
    transferLeaf = QString::fromStdString(result["transfer_leaf"].getValStr());
    transferControl = QString::fromStdString(result["transfer_control"].getValStr());
    saveSettings();
    setStatus(tr("This is where units of that asset are held for you. It is spendable only with the issuer's co-signature, which is what makes the asset restricted."), false);
}

bool ValmoraPage::TransferInputs(const QByteArray& pasted, const QString& enclave_key, const QString& leaf, const QString& control,
                                 std::string& tx, UniValue& inputs, QString& parse_error, bool& is_object)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(pasted, &error);
    parse_error = error.errorString();
    is_object = !doc.isNull() && doc.isObject();
    inputs = UniValue(UniValue::VARR);
    tx.clear();
    if (!is_object) return false;
    const QJsonObject object = doc.object();
    const QJsonValue tx_value = object.value(QStringLiteral("tx"));
    tx = tx_value.isString() ? tx_value.toString().toStdString() : std::string();
    const QJsonValue list_value = object.value(QStringLiteral("to_sign"));
    const QJsonArray list = list_value.isArray() ? list_value.toArray() : QJsonArray();
    if (tx.empty() || list.isEmpty()) return false;
    for (const QJsonValue& element_value : list) {
        const QJsonObject element = element_value.isObject() ? element_value.toObject() : QJsonObject();
        int64_t vin = 0;
        const QJsonValue input = element.value(QStringLiteral("input"));
        if (input.isDouble()) {
            const double number = input.toDouble();
            // Integers only, and only those an index can be.
            if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.0e15) vin = static_cast<int64_t>(number);
        }
        const QJsonValue sighash = element.value(QStringLiteral("sighash"));
        const QJsonValue pubkey = element.value(QStringLiteral("pubkey"));
        QString key = pubkey.isString() ? pubkey.toString() : QString();
        if (key.isEmpty()) key = enclave_key;
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("vin", vin);
        entry.pushKV("sighash", sighash.isString() ? sighash.toString().toStdString() : std::string());
        entry.pushKV("xonlykey", key.toStdString());
        entry.pushKV("leaf", leaf.toStdString());
        entry.pushKV("control", control.toStdString());
        inputs.push_back(entry);
    }
    return true;
}

std::string ValmoraPage::SignaturesObject(const UniValue& signatures)
{
    std::map<std::string, std::string> by_name;
    if (signatures.isArray()) {
        for (const UniValue& entry : signatures.getValues()) {
            const std::string name = entry.isObject() && entry["vin"].isNum() ? entry["vin"].getValStr() : std::string("0");
            by_name[name] = entry.isObject() ? entry["signature"].getValStr() : std::string();
        }
    }
    UniValue sigs(UniValue::VOBJ);
    for (const auto& [name, signature] : by_name) sigs.pushKV(name, signature);
    UniValue object(UniValue::VOBJ);
    object.pushKV("sigs", sigs);
    return object.write();
}

void ValmoraPage::onSign()
{
    signaturesEdit->clear();
    if (transferLeaf.isEmpty() || transferControl.isEmpty()) {
        setStatus(tr("Derive the enclave address first: signing needs the leaf and control block that go with it."), true);
        return;
    }
    std::string tx;
    UniValue inputs;
    QString parse_error;
    bool is_object = false;
    const bool usable = TransferInputs(transferEdit->toPlainText().toUtf8(), enclaveKey, transferLeaf, transferControl, tx, inputs, parse_error, is_object);
    if (!is_object) {
        setStatus(tr("That is not the JSON object the server answered with: %1").arg(Escaped(parse_error)), true);
        return;
    }
    if (!usable) {
        setStatus(tr("The pasted object has no <tt>tx</tt> and <tt>to_sign</tt> to work from."), true);
        return;
    }
    UniValue params(UniValue::VARR);
    params.push_back(tx);
    params.push_back(inputs);
    bool ok = false;
    QString error;
    const UniValue result = callRpc("signvalmoratransfer", params, ok, error);
    if (!ok) {
        setStatus(tr("Nothing was signed: %1").arg(Escaped(error)), true);
        return;
    }
    signaturesEdit->setPlainText(QString::fromStdString(SignaturesObject(result.isObject() ? result["signatures"] : UniValue())));
    setStatus(tr("Signed. Every sighash matched the transaction it came with. Send this to the server's completion endpoint to finish the transfer."), false);
}
