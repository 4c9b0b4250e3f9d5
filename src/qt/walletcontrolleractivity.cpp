/*
 * Carries out the GUI's wallet creation, opening and start-up listing without blocking its event
 * loop. An activity shows a modal progress dialog, posts the loader call to the controller's
 * worker object and, when that is done, posts a closing step back to its own thread, which emits
 * finished. That signal closes the progress dialog and deletes the activity, so it has to be the
 * last step on every path. Error, warnings and model pass between the threads in members without a
 * lock: the worker writes them before it posts the report that reads them.
 */
#include <qt/walletcontrolleractivity.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/askpassphrasedialog.h>
#include <qt/createwalletdialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <support/cleanse.h>
#include <wallet/records.h>

#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <stdexcept>

namespace {
QString JoinTranslated(const std::vector<bilingual_str>& messages)
{
    QStringList texts;
    for (const bilingual_str& message : messages) texts << QString::fromStdString(message.translated);
    return texts.join('\n');
}
} // namespace

WalletControllerActivity::WalletControllerActivity(WalletController* wallet_controller, QWidget* parent_widget)
    : QObject(wallet_controller), m_wallet_controller(wallet_controller), m_parent_widget(parent_widget)
{
    // Deletion is deferred to the event loop, so a method that emits finished can still return
    // through a living object.
    connect(this, &WalletControllerActivity::finished, this, &QObject::deleteLater);
}

interfaces::Node& WalletControllerActivity::node() const { return m_wallet_controller->node(); }
QObject* WalletControllerActivity::worker() const { return m_wallet_controller->worker(); }

// Closing deletes the dialog, and finished closes it, so no pointer is kept. The range 0 to 0
// shows a busy bar without a percentage, and there is no cancel button because nothing here could
// interrupt the loader call.
void WalletControllerActivity::openProgressDialog(const QString& title_text, const QString& label_text)
{
    auto* dialog = new QProgressDialog(m_parent_widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &WalletControllerActivity::finished, dialog, &QWidget::close);
    dialog->setWindowTitle(title_text);
    dialog->setLabelText(label_text);
    dialog->setRange(0, 0);
    dialog->setCancelButton(nullptr);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
}

// ---- create ---------------------------------------------------------------

CreateWalletActivity::CreateWalletActivity(WalletController* wallet_controller, QWidget* parent_widget)
    : WalletControllerActivity(wallet_controller, parent_widget)
{
    // Capacity is taken up front, so text growing within it is not moved to a new buffer, leaving
    // a copy behind.
    m_passphrase.reserve(MAX_PASSPHRASE_SIZE * 4);
}

CreateWalletActivity::~CreateWalletActivity()
{
    // Either pointer may be null here: the dialogs' destroyed handlers reset them, so a dialog
    // already deleted with its parent widget is not deleted twice.
    delete m_create_wallet_dialog;
    delete m_passphrase_dialog;
    wipePassphrase();
}

void CreateWalletActivity::wipePassphrase()
{
    if (m_passphrase.empty()) return;
    // The bytes are overwritten before clear(), which only resets the length.
    CleanseMemory(m_passphrase.data(), m_passphrase.size());
    m_passphrase.clear();
}

// The dialog gets a pointer to m_passphrase, so this activity must outlive it. Accepting goes on
// to createWallet(); rejecting wipes the passphrase and ends the activity.
void CreateWalletActivity::askPassphrase()
{
    m_passphrase_dialog = new AskPassphraseDialog(AskPassphraseDialog::EncryptWallet, m_parent_widget, &m_passphrase);
    m_passphrase_dialog->setWindowModality(Qt::ApplicationModal);
    m_passphrase_dialog->show();
    connect(m_passphrase_dialog, &QObject::destroyed, this, [this] { m_passphrase_dialog = nullptr; });
    connect(m_passphrase_dialog, &QDialog::accepted, this, [this] { createWallet(); });
    connect(m_passphrase_dialog, &QDialog::rejected, this, [this] {
        wipePassphrase();
        Q_EMIT finished();
    });
}

// Name and options are read from the dialog here, on the GUI thread, and the worker gets copies.
// Blank and descriptors ticked, for example, give WALLET_FLAG_BLANK_WALLET |
// WALLET_FLAG_DESCRIPTORS. Encryption has no flag: it is conveyed by m_passphrase, which stays
// empty unless askPassphrase() ran.
void CreateWalletActivity::createWallet()
{
    const QString name = m_create_wallet_dialog->walletNameText();
    openProgressDialog(tr("Create Wallet"), tr("Creating Wallet <b>%1</b>…").arg(name.toHtmlEscaped()));
    const std::string wallet_name = name.toStdString();
    uint64_t flags = 0;
    if (m_create_wallet_dialog->disablePrivateKeysChecked()) flags |= wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    if (m_create_wallet_dialog->blankChecked()) flags |= wallet::WALLET_FLAG_BLANK_WALLET;
    if (m_create_wallet_dialog->descriptorsChecked()) flags |= wallet::WALLET_FLAG_DESCRIPTORS;
    if (m_create_wallet_dialog->externalSignerChecked()) flags |= wallet::WALLET_FLAG_EXTERNAL_SIGNER;

    QTimer::singleShot(500, worker(), [this, wallet_name, flags] {
        std::unique_ptr<interfaces::Wallet> wallet =
            node().walletLoader().createWallet(wallet_name, m_passphrase, flags, m_error_message, m_warning_message);
        // This waits for the GUI thread, which therefore must never wait for this step. The result
        // can be null even though the wallet was created.
        if (wallet) m_wallet_model = m_wallet_controller->findOrCreateWalletModel(std::move(wallet));
        QTimer::singleShot(500, this, &CreateWalletActivity::reportResult);
    });
}

void CreateWalletActivity::reportResult()
{
    // Wiped first, since the message boxes below block until the user answers. The worker has
    // finished with the passphrase by now.
    wipePassphrase();
    if (!m_error_message.empty()) {
        QMessageBox::critical(m_parent_widget, tr("Create wallet failed"), QString::fromStdString(m_error_message.translated));
    } else if (!m_warning_message.empty()) {
        QMessageBox::warning(m_parent_widget, tr("Create wallet warning"), JoinTranslated(m_warning_message));
    }
    if (m_wallet_model) Q_EMIT created(m_wallet_model);
    Q_EMIT finished();
}

void CreateWalletActivity::create()
{
    m_create_wallet_dialog = new CreateWalletDialog(m_parent_widget);
    std::vector<std::unique_ptr<interfaces::ExternalSigner>> signers;
    // A failed signer query is reported but does not end the activity; the dialog then opens with
    // an empty signer list.
    try {
        signers = node().externalSigners();
    } catch (const std::runtime_error& e) {
        QMessageBox::critical(nullptr, tr("Can't list signers"), QString::fromStdString(e.what()));
    }
    m_create_wallet_dialog->setSignerList(signers);
    m_create_wallet_dialog->setWindowModality(Qt::ApplicationModal);
    m_create_wallet_dialog->show();
    connect(m_create_wallet_dialog, &QObject::destroyed, this, [this] { m_create_wallet_dialog = nullptr; });
    connect(m_create_wallet_dialog, &QDialog::rejected, this, [this] { Q_EMIT finished(); });
    connect(m_create_wallet_dialog, &QDialog::accepted, this, [this] {
        if (m_create_wallet_dialog->encryptChecked()) {
            askPassphrase();
        } else {
            createWallet();
        }
    });
}

// ---- open -----------------------------------------------------------------

OpenWalletActivity::OpenWalletActivity(WalletController* wallet_controller, QWidget* parent_widget)
    : WalletControllerActivity(wallet_controller, parent_widget)
{
}

// An error hides any warnings. The model is announced independently of both, so a wallet opened
// with warnings is still passed on, before finished.
void OpenWalletActivity::reportResult()
{
    if (!m_error_message.empty()) {
        QMessageBox::critical(m_parent_widget, tr("Open wallet failed"), QString::fromStdString(m_error_message.translated));
    } else if (!m_warning_message.empty()) {
        QMessageBox::warning(m_parent_widget, tr("Open wallet warning"), JoinTranslated(m_warning_message));
    }
    if (m_wallet_model) Q_EMIT opened(m_wallet_model);
    Q_EMIT finished();
}

void OpenWalletActivity::open(const std::string& path)
{
    QString name = QString::fromStdString(path);
    // Only the label changes for an empty path; the loader below still receives the path as given.
    if (name.isEmpty()) name = "[" + tr("default wallet") + "]";
    openProgressDialog(tr("Open Wallet"), tr("Opening Wallet <b>%1</b>…").arg(name.toHtmlEscaped()));
    QTimer::singleShot(0, worker(), [this, path] {
        std::unique_ptr<interfaces::Wallet> wallet = node().walletLoader().loadWallet(path, m_error_message, m_warning_message);
        if (wallet) m_wallet_model = m_wallet_controller->findOrCreateWalletModel(std::move(wallet));
        QTimer::singleShot(0, this, &OpenWalletActivity::reportResult);
    });
}

// ---- load -----------------------------------------------------------------

LoadWalletsActivity::LoadWalletsActivity(WalletController* wallet_controller, QWidget* parent_widget)
    : WalletControllerActivity(wallet_controller, parent_widget)
{
}

void LoadWalletsActivity::load()
{
    openProgressDialog(tr("Load Wallets"), tr("Loading wallets…"));
    QTimer::singleShot(0, worker(), [this] {
        // A wallet that already has a model, perhaps through the load notification, gets that one
        // back, so no duplicates arise. Null results are ignored.
        for (auto& wallet : node().walletLoader().getWallets()) m_wallet_controller->findOrCreateWalletModel(std::move(wallet));
        QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
    });
}
