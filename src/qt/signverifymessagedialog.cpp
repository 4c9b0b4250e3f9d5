/*
 * Drives a two-tab dialog: the first tab signs a text message with a wallet key, the second checks
 * a signature against an address. Both slots read their tab's fields, stop at the first problem
 * and report on that tab's status label. Signing needs the wallet model given to setModel and an
 * unlocked wallet; verifying goes through VerifyTextMessage and works with no model. An event
 * filter on the input fields wipes the shown status as soon as the user returns to a field, so an
 * old result does not stand beside new input.
 */
#include <qt/signverifymessagedialog.h>
#include <qt/forms/ui_signverifymessagedialog.h>

#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>
#include <qt/guiutil_address.h>
#include <qt/guiutil_font.h>
#include <qt/guiutil_window.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

#include <common/signmessage.h>
#include <interfaces/wallet.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/message.h>

#include <QApplication>
#include <QClipboard>
#include <QEvent>

#include <string>
#include <variant>

namespace {
// Set again before each new status text: clearing a label removes its text but leaves its style,
// so a green result would otherwise follow a red one in red.
const QString STATUS_OK = QStringLiteral("QLabel { color: green; }");
const QString STATUS_FAILED = QStringLiteral("QLabel { color: red; }");

// Wraps the text in rich-text tags that keep a short status on one line. The text goes in
// unescaped, so pass fixed translated strings, as the callers here do, and not user input.
QString NoBreak(const QString& text)
{
    return QStringLiteral("<nobr>") + text + QStringLiteral("</nobr>");
}
} // namespace

SignVerifyMessageDialog::SignVerifyMessageDialog(const PlatformStyle* platform_style, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(new Ui::SignVerifyMessageDialog), m_platform_style(platform_style)
{
    // Creates the widgets, so it comes before any use of them. It also connects the
    // on_<widget>_<signal> slots by name: renaming a widget or a slot alone breaks that button at
    // run time, not at build time.
    ui->setupUi(this);
    setIcons();

    GUIUtil::SetupAddressWidget(ui->addressIn_SM, this);
    GUIUtil::SetupAddressWidget(ui->addressIn_VM, this);

    // The filter sees events of the objects it is installed on; a field added to either tab needs
    // its own line here for its clicks and focus to clear the status.
    ui->addressIn_SM->installEventFilter(this);
    ui->messageIn_SM->installEventFilter(this);
    ui->signatureOut_SM->installEventFilter(this);
    ui->addressIn_VM->installEventFilter(this);
    ui->messageIn_VM->installEventFilter(this);
    ui->signatureIn_VM->installEventFilter(this);

    ui->signatureOut_SM->setFont(GUIUtil::MonospaceFont(false));
    ui->signatureIn_VM->setFont(GUIUtil::MonospaceFont(false));

    GUIUtil::AddCloseWindowShortcut(this);
}

SignVerifyMessageDialog::~SignVerifyMessageDialog()
{
    // A plain owning pointer. It frees the struct of widget pointers; the widgets are children of
    // the dialog and go with it.
    delete ui;
}

// Runs at construction and again on a palette change, so it must stay repeatable. Without a
// platform style the buttons keep the icons the form gave them.
void SignVerifyMessageDialog::setIcons()
{
    if (!m_platform_style) return;
    ui->addressBookButton_SM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/address-book")));
    ui->pasteButton_SM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/editpaste")));
    ui->copySignatureButton_SM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/editcopy")));
    ui->signMessageButton_SM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/edit")));
    ui->clearButton_SM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/remove")));
    ui->addressBookButton_VM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/address-book")));
    ui->verifyMessageButton_VM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/transaction_0")));
    ui->clearButton_VM->setIcon(m_platform_style->ColoredIcon(QStringLiteral(":/icons/remove")));
}

// Null is accepted: the slots that use the model return early without one, and verification does
// not touch it.
void SignVerifyMessageDialog::setModel(WalletModel* model)
{
    m_model = model;
}

void SignVerifyMessageDialog::setSignAddress(const QString& address)
{
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus();
}

void SignVerifyMessageDialog::setVerifyAddress(const QString& address)
{
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus();
}

// Index 0 is the signing tab and 1 the verifying tab; eventFilter tests the same numbers, so
// reordering the tabs in the form means changing both places. With show false the tab is chosen
// but the dialog's visibility stays as it was.
void SignVerifyMessageDialog::showSignTab(bool show)
{
    ui->tabWidget->setCurrentIndex(0);
    if (show) this->show();
}

void SignVerifyMessageDialog::showVerifyTab(bool show)
{
    ui->tabWidget->setCurrentIndex(1);
    if (show) this->show();
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked()
{
    if (!m_model || !m_model->addressTableModel()) return;
    // A table of the wallet's key-hash addresses for this pick alone; the
    // wallet model's own table is left as it is.
    AddressTableModel key_hash_table(m_model, /*pk_hash_only=*/true);
    // Declared after the table it displays, so it is destroyed first and does not outlive its
    // model.
    AddressBookPage page(m_platform_style, AddressBookPage::Selection, AddressBookPage::ReceivingBook, this);
    page.setModel(&key_hash_table);
    if (page.exec()) setSignAddress(page.chosenAddress());
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked()
{
    setSignAddress(QApplication::clipboard()->text());
}

// Checks run from cheap to intrusive: model, address syntax, address kind, then the unlock. The
// wallet is therefore asked to unlock only for an address that can be used for signing.
void SignVerifyMessageDialog::on_signMessageButton_SM_clicked()
{
    if (!m_model) return;
    // No earlier signature stays visible after an error.
    ui->signatureOut_SM->clear();

    const CTxDestination destination = DecodeDestination(ui->addressIn_SM->text().toStdString());
    if (!IsValidDestination(destination)) {
        ui->statusLabel_SM->setStyleSheet(STATUS_FAILED);
        ui->statusLabel_SM->setText(tr("The entered address is invalid.") + QLatin1Char(' ') + tr("Please check the address and try again."));
        return;
    }
    // signMessage takes a key hash. A valid address of another kind, such as a script hash, passes
    // the check above and gives a null pointer here.
    const PKHash* pkhash = std::get_if<PKHash>(&destination);
    if (!pkhash) {
        ui->addressIn_SM->setValid(false);
        ui->statusLabel_SM->setStyleSheet(STATUS_FAILED);
        ui->statusLabel_SM->setText(tr("The entered address does not refer to a key.") + QLatin1Char(' ') +
                                    tr("Please check the address and try again."));
        return;
    }

    // A named local, so that its scope lasts to the end of the function and covers the signMessage
    // call below.
    const WalletModel::UnlockScope unlock(m_model->requestUnlock());
    if (!unlock.isValid()) {
        ui->statusLabel_SM->setStyleSheet(STATUS_FAILED);
        ui->statusLabel_SM->setText(tr("Wallet unlock was cancelled."));
        return;
    }

    // The verifying slot reads its message the same way, as plain text in UTF-8, so the same typed
    // text gives the same bytes on both sides.
    const std::string message = ui->messageIn_SM->document()->toPlainText().toStdString();
    std::string signature;
    const SigningOutcome outcome = m_model->wallet().signMessage(message, *pkhash, signature);
    QString error;
    switch (outcome) {
    case SigningOutcome::SIGNING_OK:
        error = tr("No error");
        break;
    case SigningOutcome::SIGNING_NO_PRIVATE_KEY:
        error = tr("Private key for the entered address is not available.");
        break;
    case SigningOutcome::SIGN_FAILED:
        error = tr("Message signing failed.");
        break;
    }
    if (outcome != SigningOutcome::SIGNING_OK) {
        ui->statusLabel_SM->setStyleSheet(STATUS_FAILED);
        ui->statusLabel_SM->setText(NoBreak(error));
        return;
    }
    ui->statusLabel_SM->setStyleSheet(STATUS_OK);
    ui->statusLabel_SM->setText(NoBreak(tr("Message signed.")));
    // Written on success alone; since the field was emptied at the start, a failed attempt leaves
    // no signature to copy.
    ui->signatureOut_SM->setText(QString::fromStdString(signature));
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked()
{
    GUIUtil::SetClipboard(ui->signatureOut_SM->text());
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked()
{
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    // Focus goes back to the first field, ready for a new address.
    ui->addressIn_SM->setFocus();
}

// Picks from the sending book, where the signing tab picks from the receiving book: one signs with
// one's own address but verifies somebody else's. The wallet model's own table serves here, as no
// restriction on the address kind is applied.
void SignVerifyMessageDialog::on_addressBookButton_VM_clicked()
{
    if (!m_model || !m_model->addressTableModel()) return;
    AddressBookPage page(m_platform_style, AddressBookPage::Selection, AddressBookPage::SendingBook, this);
    page.setModel(m_model->addressTableModel());
    if (page.exec()) setVerifyAddress(page.chosenAddress());
}

// Hands the three texts over unparsed and maps the result to a message. Success returns early, so
// the red style below covers the failures in one place.
void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked()
{
    const std::string address = ui->addressIn_VM->text().toStdString();
    const std::string signature = ui->signatureIn_VM->text().toStdString();
    const std::string message = ui->messageIn_VM->document()->toPlainText().toStdString();

    const TextVerifyResult result = VerifyTextMessage(address, signature, message);
    if (result == TextVerifyResult::VERIFY_OK) {
        ui->statusLabel_VM->setStyleSheet(STATUS_OK);
        ui->statusLabel_VM->setText(NoBreak(tr("Message verified.")));
        return;
    }
    ui->statusLabel_VM->setStyleSheet(STATUS_FAILED);
    switch (result) {
    case TextVerifyResult::VERIFY_BAD_ADDRESS:
        ui->statusLabel_VM->setText(tr("The entered address is invalid.") + QLatin1Char(' ') + tr("Please check the address and try again."));
        break;
    case TextVerifyResult::VERIFY_ADDRESS_HAS_NO_KEY:
        // The field at fault is marked along with the message, so the user sees which of the three
        // inputs to correct. The signature cases below do the same with their field.
        ui->addressIn_VM->setValid(false);
        ui->statusLabel_VM->setText(tr("The entered address does not refer to a key.") + QLatin1Char(' ') +
                                    tr("Please check the address and try again."));
        break;
    case TextVerifyResult::VERIFY_MALFORMED_SIGNATURE:
        ui->signatureIn_VM->setValid(false);
        ui->statusLabel_VM->setText(tr("The signature could not be decoded.") + QLatin1Char(' ') +
                                    tr("Please check the signature and try again."));
        break;
    case TextVerifyResult::VERIFY_KEY_NOT_RECOVERED:
        ui->signatureIn_VM->setValid(false);
        ui->statusLabel_VM->setText(tr("The signature did not match the message digest.") + QLatin1Char(' ') +
                                    tr("Please check the signature and try again."));
        break;
    // No field is marked: the result does not tell which of address, message and signature is the
    // wrong one.
    case TextVerifyResult::VERIFY_NOT_SIGNED:
        ui->statusLabel_VM->setText(NoBreak(tr("Message verification failed.")));
        break;
    case TextVerifyResult::VERIFY_OK:
        break;
    }
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked()
{
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        if (ui->tabWidget->currentIndex() == 0) {
            ui->statusLabel_SM->clear();
            if (object == ui->signatureOut_SM) {
                ui->signatureOut_SM->selectAll();
                // Selects the whole signature for copying, then stops the event. Passed on, a
                // mouse press would place the cursor and drop the selection again.
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == 1) {
            ui->statusLabel_VM->clear();
        }
    }
    return QDialog::eventFilter(object, event);
}

void SignVerifyMessageDialog::changeEvent(QEvent* e)
{
    // The icons are coloured when they are made, so a switch between light and dark palettes needs
    // them made anew.
    if (e->type() == QEvent::PaletteChange) setIcons();
    QDialog::changeEvent(e);
}
