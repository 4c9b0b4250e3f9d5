/*
 * Runs the label-and-address form in two ways: a new entry goes straight to the model's addEntry,
 * while an existing row is loaded and written back by a data widget mapper. setModel has to come
 * before showRow, because the fields are mapped only there. OK calls accept, which calls
 * storeEntry and, when that answers false, reads the model's edit status to choose a message. No
 * other edit of the model may come between the two, or the message could describe the wrong one.
 */
#include <qt/editaddressdialog.h>
#include <qt/forms/ui_editaddressdialog.h>

#include <qt/addresstablemodel.h>
#include <qt/guiutil_address.h>
#include <qt/guiutil_widgets.h>
#include <qt/guiutil_window.h>

#include <QDataWidgetMapper>
#include <QMessageBox>

namespace {
/** A box whose text (it holds labels and addresses as typed or stored)
 *  shows as plain text, never as markup. */
void ShowPlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, parent->windowTitle(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}
} // namespace

EditAddressDialog::EditAddressDialog(Mode mode, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(new Ui::EditAddressDialog), m_mapper(nullptr), m_mode(mode)
{
    ui->setupUi(this);
    GUIUtil::SetupAddressWidget(ui->addressEdit, this);

    switch (mode) {
    case NewSending:
        setWindowTitle(tr("New sending address"));
        break;
    case EditReceiving:
        setWindowTitle(tr("Edit receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case EditSending:
        setWindowTitle(tr("Edit sending address"));
        break;
    }

    m_mapper = new QDataWidgetMapper(this);
    // The default policy writes a field as soon as it loses focus, and Cancel could not take that
    // back. With manual submit the fields reach the model only when storeEntry calls submit.
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    auto* delegate = new GUIUtil::ItemDelegate(m_mapper);
    // The delegate filters the keys of the mapped fields, so Escape pressed in one of them ends
    // there; this signal passes it on to close the dialog.
    connect(delegate, &GUIUtil::ItemDelegate::keyEscapePressed, this, &EditAddressDialog::reject);
    m_mapper->setItemDelegate(delegate);

    GUIUtil::AddCloseWindowShortcut(this);
}

EditAddressDialog::~EditAddressDialog()
{
    delete ui;
}

void EditAddressDialog::setModel(AddressTableModel* model)
{
    m_model = model;
    if (!model) return;
    m_mapper->setModel(model);
    // Mapped after setModel, since the mapper drops its mappings when its model changes, and in
    // this order: storeEntry relies on the address being written last.
    m_mapper->addMapping(ui->labelEdit, AddressTableModel::LabelColumn);
    m_mapper->addMapping(ui->addressEdit, AddressTableModel::AddressColumn);
}

void EditAddressDialog::showRow(int row)
{
    m_mapper->setCurrentIndex(row);
}

bool EditAddressDialog::storeEntry()
{
    if (!m_model) return false;
    switch (m_mode) {
    case NewSending:
        // The result overwrites an address preset by setAddress, so a preset alone does not count
        // as stored here; an empty result makes the return below false.
        m_address = m_model->addEntry(AddressTableModel::SendTag, ui->labelEdit->text(), ui->addressEdit->text(),
                                      m_model->defaultAddressType());
        break;
    case EditReceiving:
    case EditSending:
        // The mapper writes the label column, then the address column; it
        // does not pass on a refused write, so the address column's status
        // is read here: a refused address is no save.
        if (m_mapper->submit()) {
            const AddressTableModel::EditStatus status = m_model->editStatus();
            // Other statuses pass, EditNoChange among them: pressing OK on an untouched entry
            // counts as a save and closes the dialog.
            if (status == AddressTableModel::EditInvalidAddress || status == AddressTableModel::EditDuplicateAddress) {
                return false;
            }
            m_address = ui->addressEdit->text();
        }
        break;
    }
    return !m_address.isEmpty();
}

void EditAddressDialog::accept()
{
    if (!m_model) return;
    if (storeEntry()) {
        QDialog::accept();
        return;
    }
    switch (m_model->editStatus()) {
    case AddressTableModel::EditOk:
    case AddressTableModel::EditNoChange:
        break;
    case AddressTableModel::EditInvalidAddress:
        // Both values go in through one arg call: with chained calls the second would scan the
        // inserted address too, and a %2 typed in it would be replaced.
        ShowPlainBox(this, QMessageBox::Warning,
                     tr("The entered address \"%1\" is not a valid %2 address.").arg(ui->addressEdit->text(), QStringLiteral("Korvane")));
        break;
    case AddressTableModel::EditDuplicateAddress:
        ShowPlainBox(this, QMessageBox::Warning, duplicateAddressMessage());
        break;
    case AddressTableModel::EditUnlockFailed:
        ShowPlainBox(this, QMessageBox::Critical, tr("Could not unlock wallet."));
        break;
    case AddressTableModel::EditKeyGenerationFailed:
        ShowPlainBox(this, QMessageBox::Critical, tr("New key generation failed."));
        break;
    }
}

QString EditAddressDialog::duplicateAddressMessage() const
{
    const QString address = ui->addressEdit->text();
    const QString label = m_model->labelOfAddress(address);
    const QString purpose = m_model->purposeOfAddress(address);
    if (purpose == QLatin1String("receive") && (m_mode == NewSending || m_mode == EditSending)) {
        return tr("Address \"%1\" already exists as a receiving address with label \"%2\" and so cannot be added as a sending address.")
            .arg(address, label);
    }
    return tr("The entered address \"%1\" is already in the address book with label \"%2\".").arg(address, label);
}

void EditAddressDialog::setAddress(const QString& address)
{
    m_address = address;
    ui->addressEdit->setText(address);
}
