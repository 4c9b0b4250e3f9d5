/*
 * Collects the choices for a new wallet and keeps its check boxes consistent through handlers that
 * set one another's boxes. Qt emits toggled only when a check mark really changes, so a chain of
 * handlers ends once the boxes agree. setSignerList relies on the connections made in the
 * constructor: its own setChecked calls set off the same chains. The getters read the widgets
 * directly, with no copy kept.
 */
#include <qt/createwalletdialog.h>
#include <qt/forms/ui_createwalletdialog.h>

#include <interfaces/node.h>

#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

CreateWalletDialog::CreateWalletDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), ui(new Ui::CreateWalletDialog)
{
    ui->setupUi(this);
    QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    ok->setText(tr("Create"));
    // The handler below runs only when the text changes, so the starting state is set here.
    ok->setEnabled(false);
    ok->setToolTip(tr("Type a name for the wallet first."));
    ui->wallet_name_line_edit->setFocus(Qt::ActiveWindowFocusReason);

    QPalette palette = ui->wallet_name_line_edit->palette();
    // A palette holds a separate colour for each group; setting all three keeps the placeholder
    // the same whether the window is active, inactive or the field disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::PlaceholderText, QColor(107, 107, 114));
    }
    ui->wallet_name_line_edit->setPalette(palette);
    // The whole placeholder shows, with the field's padding and cursor.
    QLineEdit* name = ui->wallet_name_line_edit;
    name->setMinimumWidth(name->fontMetrics().horizontalAdvance(name->placeholderText()) + 40);

    connect(ui->wallet_name_line_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
    });
    connect(ui->encrypt_wallet_checkbox, &QCheckBox::toggled, this, [this](bool checked) {
        // An encrypted wallet has private keys to encrypt.
        ui->disable_privkeys_checkbox->setEnabled(!checked);
        // Disabling a box leaves its check mark in place, so the mark is cleared separately.
        if (!ui->disable_privkeys_checkbox->isEnabled()) ui->disable_privkeys_checkbox->setChecked(false);
        if (!ui->external_signer_checkbox->isEnabled()) ui->external_signer_checkbox->setChecked(false);
    });
    // Checked, this box locks the others with descriptors, no private keys and blank set;
    // unchecked, it releases them and clears those three. Encryption is cleared either way.
    connect(ui->external_signer_checkbox, &QCheckBox::toggled, this, [this](bool checked) {
        ui->encrypt_wallet_checkbox->setEnabled(!checked);
        ui->blank_wallet_checkbox->setEnabled(!checked);
        ui->disable_privkeys_checkbox->setEnabled(!checked);
        ui->descriptor_checkbox->setEnabled(!checked);
        ui->descriptor_checkbox->setChecked(checked);
        ui->encrypt_wallet_checkbox->setChecked(false);
        ui->disable_privkeys_checkbox->setChecked(checked);
        ui->blank_wallet_checkbox->setChecked(checked);
    });
    connect(ui->disable_privkeys_checkbox, &QCheckBox::toggled, this, [this](bool checked) {
        // A wallet without private keys starts blank and has nothing to encrypt.
        ui->encrypt_wallet_checkbox->setEnabled(!checked);
        if (checked) ui->blank_wallet_checkbox->setChecked(true);
        if (!ui->encrypt_wallet_checkbox->isEnabled()) ui->encrypt_wallet_checkbox->setChecked(false);
    });
    // Together with the handler above, this keeps the rule that a wallet without private keys is
    // blank: checking that box checks this one, and clearing this one clears that box.
    connect(ui->blank_wallet_checkbox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!checked) ui->disable_privkeys_checkbox->setChecked(false);
    });

    ui->external_signer_checkbox->setToolTip(tr("Compiled without external signing support (required for external signing)"));
    ui->external_signer_checkbox->setEnabled(false);
    ui->external_signer_checkbox->setChecked(false);
}

CreateWalletDialog::~CreateWalletDialog()
{
    delete ui;
}

void CreateWalletDialog::setSignerList(const std::vector<std::unique_ptr<interfaces::ExternalSigner>>& signers)
{
    if (signers.empty()) {
        ui->external_signer_checkbox->setEnabled(false);
        return;
    }
    ui->external_signer_checkbox->setEnabled(true);
    ui->external_signer_checkbox->setChecked(true);
    ui->encrypt_wallet_checkbox->setEnabled(false);
    ui->encrypt_wallet_checkbox->setChecked(false);
    ui->blank_wallet_checkbox->setEnabled(false);
    // The order matters. Clearing blank also clears the private-keys box through its handler,
    // which enables encryption again; checking that box last disables encryption and checks blank
    // once more, so both boxes end checked.
    ui->blank_wallet_checkbox->setChecked(false);
    ui->disable_privkeys_checkbox->setEnabled(false);
    ui->disable_privkeys_checkbox->setChecked(true);
    ui->wallet_name_line_edit->setText(QString::fromStdString(signers.front()->getName()));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

// A disabled box still reports its check mark, so choices forced by a signer are read like the
// user's own.
QString CreateWalletDialog::walletNameText() const { return ui->wallet_name_line_edit->text(); }
bool CreateWalletDialog::encryptChecked() const { return ui->encrypt_wallet_checkbox->isChecked(); }
bool CreateWalletDialog::disablePrivateKeysChecked() const { return ui->disable_privkeys_checkbox->isChecked(); }
bool CreateWalletDialog::blankChecked() const { return ui->blank_wallet_checkbox->isChecked(); }
bool CreateWalletDialog::descriptorsChecked() const { return ui->descriptor_checkbox->isChecked(); }
bool CreateWalletDialog::externalSignerChecked() const { return ui->external_signer_checkbox->isChecked(); }
