/*
 * Lets the user take an account key from the wallet, derive the address where a restricted asset
 * arrives and sign a transfer pasted as JSON. Each step runs a node or wallet command and shows
 * its answer or its error. The steps feed each other through members: onNewEnclaveKey() sets
 * enclaveKey, onDeriveEnclave() turns it and the policy key into the address, transferLeaf and
 * transferControl, and onSign() refuses to run without the last two. The keys are kept in the
 * settings per wallet, the leaf and control block are not, so a new session must derive again
 * before signing.
 */
#include <qt/valmorapage.h>

#include <qt/guiutil_font.h>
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
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>

namespace {

// For values worked out at run time: they can be selected with the mouse but not edited. The
// object name lets the widget be found with findChild().
QLabel* SelectableLabel(QWidget* parent, const char* name, bool word_wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(word_wrap);
    label->setFont(GUIUtil::MonospaceFont(false));
    return label;
}

QPushButton* Button(const QString& text, QWidget* parent, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLabel* WrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

/** An input index of the pasted object: an integral number in the range of
 *  a 64-bit integer, else 0 (the command checks the range of the index). */
int64_t InputIndex(const QJsonValue& value)
{
    if (!value.isDouble()) return 0;
    const double d = value.toDouble();
    // The limits lie just inside the 64-bit range, which ends near 9.223e18, so the cast below
    // stays defined. 3 gives 3 and -1 gives -1, while 1.5, 1e19 and the text "3" give 0.
    if (!std::isfinite(d) || std::floor(d) != d || d < -9.2e18 || d > 9.2e18) return 0;
    return static_cast<int64_t>(d);
}

} // namespace

// Builds the page from top to bottom in the order the steps are taken, then connects the buttons.
// No wallet is attached yet; the stored keys come in with setWalletModel().
ValmoraPage::ValmoraPage(const PlatformStyle*, QWidget* parent) : QWidget(parent), m_bridge("ValmoraPage", nullptr)
{
    setObjectName("valmoraPage");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the view, so the wrapped texts break to fit it, and only what
    // is too tall or cannot shrink has to scroll.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);

    auto* intro = new QLabel(content);
    intro->setObjectName("introLabel");
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::RichText);
    intro->setText(tr("<b>Valmora restricted assets.</b> An issuer-governed asset is held in an <i>enclave</i>: a 2-of-2 output needing "
                      "both your key and the issuer's policy server, which is how the issuer enforces who may hold and transfer it. "
                      "The server belongs to the issuer, not to this node.<br><br>This page is your side of it. It derives your account "
                      "id from a key of this wallet, derives the enclave address that asset arrives at, and signs the transfers the "
                      "issuer's server builds. Your private key never leaves the wallet, and a transfer is checked against its own "
                      "transaction before anything is signed."));
    layout->addWidget(intro);

    // Your account.
    auto* account = new QGroupBox(tr("Your account"), content);
    auto* account_form = new QFormLayout(account);
    keyLabel = SelectableLabel(account, "keyLabel", true);
    copyKeyButton = Button(tr("Copy"), account, "copyKeyButton");
    newKeyButton = Button(tr("Use a new key from this wallet"), account, "newKeyButton");
    // The key takes a line of its own, its buttons the line below: beside
    // them it would make the page wider than a small screen.
    auto* key_buttons = new QHBoxLayout();
    key_buttons->addWidget(copyKeyButton);
    key_buttons->addWidget(newKeyButton);
    key_buttons->addStretch(1);
    auto* key_rows = new QVBoxLayout();
    key_rows->addWidget(keyLabel);
    key_rows->addLayout(key_buttons);
    account_form->addRow(tr("Enclave key:"), key_rows);
    accountIdLabel = SelectableLabel(account, "accountIdLabel", false);
    copyAccountIdButton = Button(tr("Copy"), account, "copyAccountIdButton");
    auto* aid_row = new QHBoxLayout();
    aid_row->addWidget(accountIdLabel, 1);
    aid_row->addWidget(copyAccountIdButton);
    account_form->addRow(tr("Account id (AID):"), aid_row);
    account_form->addRow(WrappedLabel(tr("The account id follows from the key, so it is derived here rather than granted: give the issuer "
                                         "(or a platform built on one, such as Pellacor) the <b>enclave key</b>, and the account they "
                                         "register for it is this same id. Replacing the key replaces the account, and any restricted "
                                         "asset already held under the old one stays there, so change it only before you hold anything."),
                                      account));
    layout->addWidget(account);

    // Where an asset arrives.
    auto* arrives = new QGroupBox(tr("Where an asset arrives"), content);
    auto* arrives_form = new QFormLayout(arrives);
    policyKeyEdit = new QLineEdit(arrives);
    policyKeyEdit->setObjectName("policyKeyEdit");
    policyKeyEdit->setPlaceholderText(tr("the asset's policy key, 32 bytes of hex"));
    arrives_form->addRow(tr("Policy key:"), policyKeyEdit);
    // May stay empty: the key is then left out of the command altogether.
    issuerKeyEdit = new QLineEdit(arrives);
    issuerKeyEdit->setObjectName("issuerKeyEdit");
    issuerKeyEdit->setPlaceholderText(tr("only if the asset was issued with clawback"));
    arrives_form->addRow(tr("Issuer key:"), issuerKeyEdit);
    deriveButton = Button(tr("Derive the enclave address"), arrives, "deriveButton");
    arrives_form->addRow(deriveButton);
    enclaveAddressLabel = SelectableLabel(arrives, "enclaveAddressLabel", true);
    copyAddressButton = Button(tr("Copy"), arrives, "copyAddressButton");
    auto* address_row = new QHBoxLayout();
    address_row->addWidget(enclaveAddressLabel, 1);
    address_row->addWidget(copyAddressButton);
    arrives_form->addRow(tr("Enclave address:"), address_row);
    arrives_form->addRow(WrappedLabel(tr("Both keys are public and are named in the asset's issuance contract, which its asset id commits "
                                         "to. Deriving the address here rather than accepting one from the server is the point: it lets "
                                         "you confirm the address you are about to be paid at is the one that asset's own id implies."),
                                      arrives));
    layout->addWidget(arrives);

    // Sign a transfer.
    auto* sign = new QGroupBox(tr("Sign a transfer"), content);
    auto* sign_box = new QVBoxLayout(sign);
    sign_box->addWidget(WrappedLabel(tr("Paste what the policy server answered when it built the transfer -- the object carrying "
                                        "<tt>tx</tt> and <tt>to_sign</tt>. The node recomputes every sighash from that transaction and "
                                        "signs only what matches, so nothing else can be signed by pasting the wrong thing here. Send "
                                        "the result back to the server to complete the transfer."),
                                     sign));
    transferEdit = new QPlainTextEdit(sign);
    transferEdit->setObjectName("transferEdit");
    transferEdit->setFont(GUIUtil::MonospaceFont(false));
    transferEdit->setMinimumHeight(90);
    transferEdit->setPlaceholderText(QStringLiteral("{\"id\": \"...\", \"tx\": \"...\", \"to_sign\": [ ... ]}"));
    sign_box->addWidget(transferEdit);
    signButton = Button(tr("Check and sign"), sign, "signButton");
    sign_box->addWidget(signButton);
    signaturesEdit = new QPlainTextEdit(sign);
    signaturesEdit->setObjectName("signaturesEdit");
    // Filled and cleared by onSign() alone; the text can still be selected and copied.
    signaturesEdit->setReadOnly(true);
    signaturesEdit->setFont(GUIUtil::MonospaceFont(false));
    signaturesEdit->setMinimumHeight(70);
    sign_box->addWidget(signaturesEdit);
    copySignaturesButton = Button(tr("Copy the signatures"), sign, "copySignaturesButton");
    sign_box->addWidget(copySignaturesButton);
    layout->addWidget(sign);

    statusLabel = new QLabel(content);
    statusLabel->setObjectName("statusLabel");
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(statusLabel);
    layout->addStretch(1);
    m_bridge.setStatusLabel(statusLabel);

    connect(newKeyButton, &QPushButton::clicked, this, &ValmoraPage::onNewEnclaveKey);
    connect(copyKeyButton, &QPushButton::clicked, this, &ValmoraPage::onCopyKey);
    connect(copyAccountIdButton, &QPushButton::clicked, this, &ValmoraPage::onCopyAid);
    connect(deriveButton, &QPushButton::clicked, this, &ValmoraPage::onDeriveEnclave);
    connect(copyAddressButton, &QPushButton::clicked, this, &ValmoraPage::onCopyAddress);
    connect(signButton, &QPushButton::clicked, this, &ValmoraPage::onSign);
    connect(copySignaturesButton, &QPushButton::clicked, this, &ValmoraPage::onCopySignatures);
}

// Switches the page to a wallet. The order matters: the settings are found under the wallet's
// name, and the account row is worked out from the key that loadSettings() has just read.
void ValmoraPage::setWalletModel(WalletModel* wallet_model)
{
    walletModel = wallet_model;
    m_bridge.setWalletModel(wallet_model);
    loadSettings();
    refreshAccount();
}

// Wallet "savings" gives "valmora/savings/key" for its key. Both parts go through one arg() call,
// so a "%2" inside a wallet name is kept as it is rather than replaced by the second part.
QString ValmoraPage::settingsKey(const QString& wallet_name, const QString& name)
{
    return QStringLiteral("valmora/%1/%2").arg(wallet_name, name);
}

void ValmoraPage::loadSettings()
{
    if (!walletModel) return;
    const QSettings settings;
    // Settings never written read as empty text: the two fields are then blank and
    // refreshAccount() reports that there is no key yet.
    const QString wallet = walletModel->walletName();
    // Taken as stored: a hand-edited key reaches the node command, whose
    // refusal the account row then shows.
    enclaveKey = settings.value(settingsKey(wallet, "key")).toString();
    policyKeyEdit->setText(settings.value(settingsKey(wallet, "policykey")).toString());
    issuerKeyEdit->setText(settings.value(settingsKey(wallet, "issuerkey")).toString());
}

// Writes all three values at once, whichever of them changed, so after a new key the two typed
// fields are stored as they stand, without a check. The enclave key written here is a public key;
// its private half is not handled on this page.
void ValmoraPage::saveSettings()
{
    if (!walletModel) return;
    QSettings settings;
    const QString wallet = walletModel->walletName();
    settings.setValue(settingsKey(wallet, "key"), enclaveKey);
    settings.setValue(settingsKey(wallet, "policykey"), policyKeyEdit->text().trimmed());
    settings.setValue(settingsKey(wallet, "issuerkey"), issuerKeyEdit->text().trimmed());
}

// Shows enclaveKey and the account id the node derives from it. accountId holds an id or nothing,
// while the label may also hold a notice, which is why onCopyAid() reads the member and not the
// label.
void ValmoraPage::refreshAccount()
{
    if (enclaveKey.isEmpty()) {
        keyLabel->setText(tr("none yet"));
        accountIdLabel->setText(tr("derived once there is a key"));
        accountId.clear();
        return;
    }
    keyLabel->setText(enclaveKey);
    // The command takes a list of keys, so the single key is wrapped: the parameters are [[key]].
    UniValue key_set(UniValue::VARR);
    key_set.push_back(enclaveKey.toStdString());
    UniValue params(UniValue::VARR);
    params.push_back(std::move(key_set));
    bool ok = false;
    QString error;
    const UniValue result = callNodeRpc("getvalmoraaccount", params, ok, error);
    if (ok && result.isObject() && result.exists("aid") && result["aid"].isStr()) {
        accountId = QString::fromStdString(result["aid"].get_str());
        accountIdLabel->setText(accountId);
        return;
    }
    accountId.clear();
    accountIdLabel->setText(tr("could not be derived"));
    setStatus(tr("The account id could not be derived: %1").arg(error), true);
}

// Draws a new address from the wallet and takes the public key behind it. key is written only at
// the very end, so a failure at any step leaves the caller's value alone.
bool ValmoraPage::takeWalletKey(QString& key, QString& error)
{
    bool ok = false;
    UniValue params(UniValue::VARR);
    params.push_back("");
    // A bech32 address from getnewaddress stands for a single public key, which getaddressinfo can
    // then name.
    params.push_back("bech32");
    const UniValue address = callRpc("getnewaddress", params, ok, error);
    if (!ok) return false;
    UniValue info_params(UniValue::VARR);
    info_params.push_back(address);
    const UniValue info = callRpc("getaddressinfo", info_params, ok, error);
    if (!ok) return false;
    if (!info.isObject() || !info.exists("pubkey") || !info["pubkey"].isStr()) {
        error = tr("The wallet gave an address with no public key.");
        return false;
    }
    const QString pubkey = QString::fromStdString(info["pubkey"].get_str());
    // 66 hex digits are 33 bytes, a compressed key. Dropping the first byte, 02 or 03 for the
    // parity of y, leaves the 64 digits of the x coordinate, the 32-byte form that onSign() passes
    // on as xonlykey.
    if (pubkey.size() != 66) {
        error = tr("The wallet gave a public key of an unexpected length.");
        return false;
    }
    key = pubkey.mid(2);
    return true;
}

void ValmoraPage::onNewEnclaveKey()
{
    QString key;
    QString error;
    if (!takeWalletKey(key, error)) {
        setStatus(tr("Could not take a key from this wallet: %1").arg(error), true);
        return;
    }
    enclaveKey = key;
    // Stored before the id is derived, so a key taken from the wallet is kept even if that command
    // then fails.
    saveSettings();
    refreshAccount();
    setStatus(tr("A new enclave key is in place. Give it to the issuer to be registered; the account id below is what they will know you by."),
              false);
}

// An empty text leaves the clipboard and the status as they were, so a copy button pressed before
// there is a value does not wipe what the user had copied earlier.
void ValmoraPage::copyText(const QString& text, const QString& message)
{
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
    setStatus(message, false);
}

void ValmoraPage::onCopyKey() { copyText(enclaveKey, tr("Enclave key copied.")); }
void ValmoraPage::onCopyAid() { copyText(accountId, tr("Account id copied.")); }
// This label starts without text, unlike the account's two, which hold a notice while there is no
// key, so nothing is copied until an address has been derived.
void ValmoraPage::onCopyAddress() { copyText(enclaveAddressLabel->text(), tr("Enclave address copied.")); }
void ValmoraPage::onCopySignatures() { copyText(signaturesEdit->toPlainText(), tr("Signatures copied.")); }

void ValmoraPage::onDeriveEnclave()
{
    if (enclaveKey.isEmpty()) {
        setStatus(tr("Take a key from this wallet first: the enclave is built from it."), true);
        return;
    }
    const QString policy_key = policyKeyEdit->text().trimmed();
    // 32 bytes are 64 hex digits. Only the length is tested here, not whether the characters are
    // hex digits.
    if (policy_key.size() != 64) {
        setStatus(tr("The policy key is 32 bytes of hex, from the asset's issuance contract."), true);
        return;
    }
    const QString issuer_key = issuerKeyEdit->text().trimmed();
    UniValue key_set(UniValue::VARR);
    key_set.push_back(enclaveKey.toStdString());
    UniValue params(UniValue::VARR);
    params.push_back(std::move(key_set));
    params.push_back(policy_key.toStdString());
    // The parameters are [[key], policy] or [[key], policy, issuer]: an empty field adds no third
    // parameter rather than an empty one.
    if (!issuer_key.isEmpty()) params.push_back(issuer_key.toStdString());
    bool ok = false;
    QString error;
    const UniValue result = callNodeRpc("getvalmoraaccount", params, ok, error);
    if (!ok) {
        setStatus(tr("The enclave could not be derived: %1").arg(error), true);
        return;
    }
    // Gives an empty text for a field that is missing or not a string. For the leaf or the control
    // block that is enough to make onSign() refuse.
    const auto text = [&](const char* name) {
        return result.isObject() && result.exists(name) && result[name].isStr() ? QString::fromStdString(result[name].get_str()) : QString();
    };
    enclaveAddressLabel->setText(text("address"));
    transferLeaf = text("transfer_leaf");
    transferControl = text("transfer_control");
    // Reached only after the command succeeded, so keys it refuses are not stored by this path.
    saveSettings();
    setStatus(tr("This is where units of that asset are held for you. It is spendable only with the issuer's co-signature, which is what "
                 "makes the asset restricted."),
              false);
}

// Checks in turn what was derived, the JSON and its two fields, then makes one command of all
// inputs and shows the signatures as a single line of JSON. Each early return clears the box
// first, so that signatures of an earlier transfer cannot be taken for those of the present one.
void ValmoraPage::onSign()
{
    // Whatever fails leaves the signatures box empty.
    if (transferLeaf.isEmpty() || transferControl.isEmpty()) {
        signaturesEdit->clear();
        setStatus(tr("Derive the enclave address first: signing needs the leaf and control block that go with it."), true);
        return;
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(transferEdit->toPlainText().toUtf8(), &parse_error);
    // Broken JSON gives a null document; a valid array is turned away as well, since the fields
    // are looked up by name.
    if (document.isNull() || !document.isObject()) {
        signaturesEdit->clear();
        setStatus(tr("That is not the JSON object the server answered with: %1").arg(parse_error.errorString()), true);
        return;
    }
    const QJsonObject transfer = document.object();
    const QString tx = transfer.value("tx").toString();
    const QJsonArray to_sign = transfer.value("to_sign").toArray();
    // toString() and toArray() give an empty value for a field that is missing or of another type,
    // so this one test covers those cases along with a field that is really empty.
    if (tx.isEmpty() || to_sign.isEmpty()) {
        signaturesEdit->clear();
        setStatus(tr("The pasted object has no <tt>tx</tt> and <tt>to_sign</tt> to work from."), true);
        return;
    }
    UniValue inputs(UniValue::VARR);
    for (const QJsonValue& element : to_sign) {
        const QJsonObject entry = element.toObject();
        QString pubkey = entry.value("pubkey").toString();
        // An entry that names no key is taken to mean this page's enclave key.
        if (pubkey.isEmpty()) pubkey = enclaveKey;
        UniValue input(UniValue::VOBJ);
        input.pushKV("vin", InputIndex(entry.value("input")));
        // The sighash is passed on as pasted; this page computes nothing from the transaction
        // itself. All inputs share the one derived leaf and control block.
        input.pushKV("sighash", entry.value("sighash").toString().toStdString());
        input.pushKV("xonlykey", pubkey.toStdString());
        input.pushKV("leaf", transferLeaf.toStdString());
        input.pushKV("control", transferControl.toStdString());
        inputs.push_back(std::move(input));
    }
    UniValue params(UniValue::VARR);
    params.push_back(tx.toStdString());
    params.push_back(std::move(inputs));
    bool ok = false;
    QString error;
    // One call covers all inputs, so when it fails no signature is shown for any of them.
    const UniValue result = callRpc("signvalmoratransfer", params, ok, error);
    if (!ok) {
        signaturesEdit->clear();
        setStatus(tr("Nothing was signed: %1").arg(error), true);
        return;
    }
    // Named by the decimal input index, in the order of the names as text;
    // a later entry for the same input replaces an earlier one.
    QJsonObject sigs;
    if (result.isObject() && result.exists("signatures") && result["signatures"].isArray()) {
        for (const UniValue& entry : result["signatures"].getValues()) {
            // UniValue's getters throw on a wrong type, so an entry without a numeric vin and a
            // text signature is passed over before they are called.
            if (!entry.isObject() || !entry.exists("vin") || !entry["vin"].isNum() || !entry.exists("signature") || !entry["signature"].isStr()) {
                continue;
            }
            // Inputs 2 and 10 come out as {"sigs":{"10":"...","2":"..."}}, since "1" sorts before
            // "2".
            sigs.insert(QString::number(entry["vin"].getInt<int64_t>()), QString::fromStdString(entry["signature"].get_str()));
        }
    }
    QJsonObject shown;
    shown.insert("sigs", sigs);
    // Signing is deterministic, so signing the same transfer again gives
    // the same text: laying out a long line again costs more than the
    // command. The box then only goes back to its start, as a new text does.
    const QString text = QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
    if (signaturesEdit->toPlainText() != text) {
        signaturesEdit->setPlainText(text);
    } else {
        signaturesEdit->moveCursor(QTextCursor::Start);
    }
    setStatus(tr("Signed. Every sighash matched the transaction it came with. Send this to the server's completion endpoint to finish the "
                 "transfer."),
              false);
}
