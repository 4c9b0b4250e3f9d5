/*
 * Fills the window once from the model's roles and then works from the stored transaction id, not
 * from the row. The constructor asks the wallet whether to offer the abandon button; abandon()
 * confirms with the user, asks the wallet to act and closes the window on success.
 */
#include <qt/transactiondescdialog.h>
#include <qt/forms/ui_transactiondescdialog.h>

#include <interfaces/wallet.h>
#include <qt/guiutil_window.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>

#include <QMessageBox>
#include <QModelIndex>
#include <QPushButton>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& index, WalletModel* model, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), ui(new Ui::TransactionDescDialog),
      m_wallet_model(model)
{
    ui->setupUi(this);
    const QString txid = index.data(TransactionTableModel::TxHashRole).toString();
    setWindowTitle(tr("Details for %1").arg(txid));
    ui->detailText->setHtml(index.data(TransactionTableModel::LongDescriptionRole).toString());
    // Must be set before the wallet is asked about it on the next line. Without a model or
    // permission the button pointer stays null.
    m_txid = uint256S(txid.toStdString());
    if (m_wallet_model && m_wallet_model->wallet().transactionCanBeAbandoned(m_txid)) {
        m_abandon_button = ui->buttonBox->addButton(tr("A&bandon transaction"), QDialogButtonBox::ActionRole);
        m_abandon_button->setToolTip(tr("Give up on this payment and unlock the funds it was using, so you can spend them again."));
        connect(m_abandon_button, &QPushButton::clicked, this, &TransactionDescDialog::abandon);
    }
    GUIUtil::AddCloseWindowShortcut(this);
}

// The ui object is not a QObject with a parent, so it is freed by hand.
TransactionDescDialog::~TransactionDescDialog() { delete ui; }

void TransactionDescDialog::abandon()
{
    if (!m_wallet_model) return;
    // Cancel is the default button, so pressing Enter by habit keeps the payment.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Abandon transaction"),
        tr("Give up on this payment?\n\nThe funds it was using become spendable again. The payment is marked abandoned and will not be sent — though if the network has already seen it, it could still be confirmed."),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) return;
    if (m_wallet_model->wallet().abandonTransaction(m_txid)) {
        accept();
        return;
    }
    QMessageBox::warning(this, tr("Abandon transaction"), tr("This transaction can no longer be abandoned — the network has taken it in the meantime."),
                         QMessageBox::Ok);
    // The window stays open with its text, but a second try is blocked.
    if (m_abandon_button) m_abandon_button->setEnabled(false);
}
