/*
 * Fills the payment request dialog and keeps its texts and buttons tied to one request. setModel
 * has to run first, because setInfo reads the wallet's name and signer from the model; setInfo
 * then keeps a copy of the request that the later slots work from. It only ever hides the rows it
 * has no value for, so one dialog serves one request. A change of display unit rewrites the amount
 * alone.
 */
#include <qt/receiverequestdialog.h>

#include <qt/forms/ui_receiverequestdialog.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/paymenturi.h>
#include <qt/qrimagewidget.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>

#include <interfaces/wallet.h>

ReceiveRequestDialog::ReceiveRequestDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), ui(new Ui::ReceiveRequestDialog)
{
    ui->setupUi(this);
    ui->btnCopyURI->setVisible(false);
    // Texts from the wallet and the user never parse as rich text.
    for (QLabel* label : {ui->address_content, ui->label_content, ui->message_content, ui->wallet_content, ui->amount_content}) {
        label->setTextFormat(Qt::PlainText);
    }
    GUIUtil::AddCloseWindowShortcut(this);
}

ReceiveRequestDialog::~ReceiveRequestDialog() { delete ui; }

void ReceiveRequestDialog::setModel(WalletModel* wallet_model)
{
    model = wallet_model;
    if (model && model->options()) {
        connect(model->options(), &OptionsModel::displayUnitChanged, this, &ReceiveRequestDialog::updateDisplayUnit);
    }
    update();
}

void ReceiveRequestDialog::setInfo(const SendCoinsRecipient& info)
{
    // The copy slots, the device button and updateDisplayUnit read this copy, so it is set before
    // updateDisplayUnit runs below.
    m_info = info;
    setWindowTitle(tr("Request payment to %1").arg(info.label.isEmpty() ? info.address : info.label));
    const QString uri = GUIUtil::FormatPaymentURI(info);
    if (ui->qr_code->setQR(uri, info.address)) {
        connect(ui->btnSaveAs, &QPushButton::clicked, ui->qr_code, &QRImageWidget::saveImage);
    } else {
        // Without a code there is nothing to save, so the button stays unconnected and greyed out.
        ui->btnSaveAs->setEnabled(false);
    }
    ui->address_content->setText(info.address);
    // Zero stands for no amount asked; updateDisplayUnit still writes a text, but into the hidden
    // label.
    if (info.amount == 0) {
        ui->amount_tag->hide();
        ui->amount_content->hide();
    }
    updateDisplayUnit();
    if (!info.label.isEmpty()) {
        ui->label_content->setText(info.label);
    } else {
        ui->label_tag->hide();
        ui->label_content->hide();
    }
    if (!info.message.isEmpty()) {
        ui->message_content->setText(info.message);
    } else {
        ui->message_tag->hide();
        ui->message_content->hide();
    }
    const QString wallet_name = model ? model->walletName() : QString();
    if (!wallet_name.isEmpty()) {
        ui->wallet_content->setText(wallet_name);
    } else {
        ui->wallet_tag->hide();
        ui->wallet_content->hide();
    }
    ui->btnVerify->setVisible(model && model->wallet().hasExternalSigner());
    // The button is the connection's context, so the connection ends with it; the model is tested
    // again at each click.
    connect(ui->btnVerify, &QPushButton::clicked, ui->btnVerify, [this] {
        if (model) model->displayAddress(m_info.address.toStdString());
    });
}

void ReceiveRequestDialog::updateDisplayUnit()
{
    if (!model || !model->options()) return;
    ui->amount_content->setText(
        RudezuUnits::formatWithUnit(model->options()->displayUnit(), m_info.amount, false, RudezuUnits::Standard));
}

void ReceiveRequestDialog::on_btnCopyURI_clicked() { GUIUtil::SetClipboard(GUIUtil::FormatPaymentURI(m_info)); }

void ReceiveRequestDialog::on_btnCopyAddress_clicked() { GUIUtil::SetClipboard(m_info.address); }
