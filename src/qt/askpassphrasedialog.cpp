/*
 * Runs the passphrase dialog in its three modes, which share three edits: the first takes the
 * current passphrase, the second and third the new one and its repetition. Each change of text
 * re-evaluates the OK button, and accept() copies the edits into secure strings, blanks them and
 * then acts through the wallet model or fills the caller's string. A failed check leaves the
 * dialog open with empty fields. Key presses are watched on two routes, the edits' event filter
 * and the dialog's own event handler, to keep the Caps Lock warning current.
 */
#include <qt/askpassphrasedialog.h>
#include <qt/forms/ui_askpassphrasedialog.h>

#include <qt/guiutil_window.h>
#include <qt/walletmodel.h>
#include <support/cleanse.h>
#include <util/check.h>

#include <QFormLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <stdexcept>

namespace {
// Only marked for translation here; showCapsWarning translates it when it is shown, in the
// language then in use.
const char* const CAPS_WARNING = QT_TRANSLATE_NOOP("AskPassphraseDialog", "Warning: The Caps Lock key is on!");

/** Overwrites a QString's characters in place before it is released. */
void WipeString(QString& text)
{
    if (text.isEmpty()) return;
    QChar* data = text.data(); // detaches: this copy is the one wiped
    CleanseMemory(data, static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
} // namespace

void WipeLineEdit(QLineEdit* edit)
{
    edit->setText(QString(" ").repeated(edit->text().size()));
    edit->clear();
}

AskPassphraseDialog::AskPassphraseDialog(Mode mode, QWidget* parent, SecureString* passphrase_out)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(new Ui::AskPassphraseDialog), m_mode(mode), m_passphrase_out(passphrase_out)
{
    ui->setupUi(this);
    // The fields' least size is taken with the theme's paddings applied:
    // an unpolished field asks for less and its rows overlap.
    ensurePolished();
    // Rows apart by the style's spacing at least: the theme's fields are
    // taller than the rows the form would give them otherwise.
    if (auto* form = findChild<QFormLayout*>()) form->setVerticalSpacing(std::max(form->verticalSpacing(), 8));
    // Key presses go to the edit that has the focus, so the dialog filters the edits' events to
    // see the typed letters. The length limit also bounds what ReadPassphrase has to reserve.
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMinimumSize(edit->sizeHint());
        edit->setMaxLength(MAX_PASSPHRASE_SIZE);
        edit->installEventFilter(this);
    }
    // Each mode hides the rows it does not use. A hidden edit stays empty, so accept() can read
    // all three without asking for the mode.
    switch (mode) {
    case EncryptWallet:
        ui->warningLabel->setText(tr("Enter the new passphrase for the wallet.<br/>Please use a passphrase of <b>ten or more random characters</b>, or <b>eight or more words</b>."));
        ui->passLabel1->hide();
        ui->passEdit1->hide();
        setWindowTitle(tr("Encrypt wallet"));
        break;
    case UnlockWallet:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to unlock the wallet."));
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
        setWindowTitle(tr("Unlock wallet"));
        break;
    case ChangePassphrase:
        setWindowTitle(tr("Change passphrase"));
        ui->warningLabel->setText(tr("Enter the old passphrase and new passphrase for the wallet."));
        break;
    }
    // Called once by hand before the signals are connected, so that OK starts disabled while the
    // fields are empty.
    textChanged();
    connect(ui->toggleShowPasswordButton, &QCheckBox::toggled, this, &AskPassphraseDialog::toggleShowPassword);
    connect(ui->passEdit1, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
    connect(ui->passEdit2, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
    connect(ui->passEdit3, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
    GUIUtil::AddCloseWindowShortcut(this);
}

AskPassphraseDialog::~AskPassphraseDialog()
{
    // Blanking the edits emits textChanged, and the connected slot reads ui, so ui may be deleted
    // only afterwards.
    secureClearPassFields();
    delete ui;
}

void AskPassphraseDialog::setWalletModel(WalletModel* model)
{
    m_model = model;
}

// An edit holds at most 1024 UTF-16 units and each needs at most 3 bytes in UTF-8, so 3072 bytes
// is the most that can arrive. The 4096 reserved cover it, and the assignment does not have to
// reallocate.
void AskPassphraseDialog::ReadPassphrase(QLineEdit* edit, SecureString& out)
{
    // Reserved at full size first: a short text would otherwise live inside
    // the string object, where no wipe reaches it.
    out.reserve(MAX_PASSPHRASE_SIZE * 4);
    QString text = edit->text();
    const int nul = text.indexOf(QChar(0));
    // Text from the first NUL on is dropped: "ab", NUL, "cd" gives "ab".
    if (nul >= 0) text.truncate(nul);
    QByteArray utf8 = text.toUtf8();
    out.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    CleanseMemory(utf8.data(), static_cast<size_t>(utf8.size()));
    WipeString(text);
}

void AskPassphraseDialog::accept()
{
    // Unlocking and changing need a wallet to act on. Encrypting may go on without a model,
    // because during wallet creation the passphrase only goes to m_passphrase_out.
    if (!m_model && m_mode != EncryptWallet) return;
    SecureString old_pass, new_pass1, new_pass2;
    ReadPassphrase(ui->passEdit1, old_pass);
    ReadPassphrase(ui->passEdit2, new_pass1);
    ReadPassphrase(ui->passEdit3, new_pass2);
    // The edits are blanked before any message box opens, so the typed text does not stay in them
    // while a box waits for an answer. It also means that every retry starts from empty fields.
    secureClearPassFields();

    switch (m_mode) {
    case EncryptWallet: {
        if (new_pass1.empty() || new_pass2.empty()) break;
        // Cancel is the default button, so pressing Enter by reflex does not encrypt the wallet.
        const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Confirm wallet encryption"),
            tr("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR RUDEZUS</b>!") + "<br><br>" +
                tr("Are you sure you wish to encrypt your wallet?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        // Declining closes the whole dialog as rejected, whereas the mismatch below only breaks
        // out and leaves it open for another try.
        if (answer != QMessageBox::Yes) {
            QDialog::reject();
            break;
        }
        if (new_pass1 != new_pass2) {
            QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
            break;
        }
        const QString reminder = tr("Remember that encrypting your wallet cannot fully protect your rudezus from being stolen by malware infecting your computer.");
        // With a destination string nothing is encrypted yet: the caller receives the passphrase
        // and the wallet model is not touched, which is why the text says "about to be". Room is
        // reserved before the copy for the same reason as in ReadPassphrase.
        if (m_passphrase_out) {
            m_passphrase_out->reserve(MAX_PASSPHRASE_SIZE * 4);
            m_passphrase_out->assign(new_pass1);
            QMessageBox::warning(this, tr("Wallet to be encrypted"),
                                 "<qt>" + tr("Your wallet is about to be encrypted. ") + reminder + "</b></qt>");
        } else {
            // Without a destination string the model is required. The guard at the top let this
            // mode through without one, so it is checked here before use.
            CHECK_NONFATAL(m_model != nullptr);
            if (m_model->setEncrypted(new_pass1)) {
                QMessageBox::warning(this, tr("Wallet encrypted"),
                                     "<qt>" + tr("Your wallet is now encrypted. ") + reminder + "<br><br><b>" +
                                         tr("IMPORTANT: Any previous backups you have made of your wallet file should be replaced with the newly generated, encrypted wallet file. For security reasons, previous backups of the unencrypted wallet file will become useless as soon as you start using the new, encrypted wallet.") +
                                         "</b></qt>");
            } else {
                QMessageBox::critical(this, tr("Wallet encryption failed"),
                                      tr("Wallet encryption failed due to an internal error. Your wallet was not encrypted."));
            }
        }
        QDialog::accept();
        break;
    }
    case UnlockWallet:
        // A false result means a wrong passphrase and a runtime_error carries its own text. Both
        // show a box and keep the dialog open; only success accepts it.
        try {
            if (m_model->setLocked(false, old_pass)) {
                QDialog::accept();
            } else {
                QMessageBox::critical(this, tr("Wallet unlock failed"), tr("The passphrase entered for the wallet decryption was incorrect."));
            }
        } catch (const std::runtime_error& e) {
            QMessageBox::critical(this, tr("Wallet unlock failed"), QString::fromStdString(e.what()));
        }
        break;
    case ChangePassphrase:
        // The two new entries are compared before the wallet is asked, so a typing slip never
        // reaches changePassphrase.
        if (new_pass1 != new_pass2) {
            QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
            break;
        }
        if (m_model->changePassphrase(old_pass, new_pass1)) {
            QMessageBox::information(this, tr("Wallet encrypted"), tr("Wallet passphrase was successfully changed."));
            QDialog::accept();
        } else {
            QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The passphrase entered for the wallet decryption was incorrect."));
        }
        break;
    }
}

// Enables OK once each edit the mode uses has text. Whether the two new entries agree is left to
// accept(), so that the user is told about a mismatch instead of facing a disabled button without
// a reason.
void AskPassphraseDialog::textChanged()
{
    bool enable = false;
    switch (m_mode) {
    case EncryptWallet:
        enable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    case UnlockWallet:
        enable = !ui->passEdit1->text().isEmpty();
        break;
    case ChangePassphrase:
        enable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(enable);
}

void AskPassphraseDialog::showCapsWarning()
{
    ui->capsLabel->setText(m_caps_lock ? tr(CAPS_WARNING) : QString());
}

// Sees the key presses that the focused edit did not take. The Caps Lock key flips the remembered
// state, which starts as off without asking the system, so it can be wrong until eventFilter
// corrects it from a typed letter.
bool AskPassphraseDialog::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_CapsLock) m_caps_lock = !m_caps_lock;
        showCapsWarning();
    }
    return QWidget::event(event);
}

void AskPassphraseDialog::toggleShowPassword(bool show)
{
    ui->toggleShowPasswordButton->setDown(show);
    const auto mode = show ? QLineEdit::Normal : QLineEdit::Password;
    // All three edits are switched, hidden ones included, so the mode does not matter here.
    ui->passEdit1->setEchoMode(mode);
    ui->passEdit2->setEchoMode(mode);
    ui->passEdit3->setEchoMode(mode);
}

bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (!text.isEmpty()) {
            const QChar c = text.at(0);
            const bool shift = (key->modifiers() & Qt::ShiftModifier) != 0;
            // Caps Lock inverts Shift, so a letter whose case contradicts Shift reveals it: "a"
            // with Shift held or "A" without it means on, while "A" with Shift held means off.
            // Digits and punctuation say nothing about the key and leave the state as it was.
            if ((shift && c >= 'a' && c <= 'z') || (!shift && c >= 'A' && c <= 'Z')) {
                m_caps_lock = true;
                showCapsWarning();
            } else if (c.isLetter()) {
                m_caps_lock = false;
                showCapsWarning();
            }
        }
    }
    // The press is only observed; passing it to the base class lets it go on to the edit.
    return QDialog::eventFilter(object, event);
}

// Clearing the last edit that had text runs textChanged with all of them empty, which disables OK
// again until something new is typed.
void AskPassphraseDialog::secureClearPassFields()
{
    WipeLineEdit(ui->passEdit1);
    WipeLineEdit(ui->passEdit2);
    WipeLineEdit(ui->passEdit3);
}
