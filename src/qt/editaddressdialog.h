// The label-and-address form through which the user adds a sending address
// to the address book or edits an entry's label (and, for a sending entry,
// its address). It writes through the address table model and turns the
// model's edit status into the messages the user sees; a refused entry
// keeps the dialog open with the fields as typed. GUI thread only.
#ifndef KORVANE_QT_EDITADDRESSDIALOG_H
#define KORVANE_QT_EDITADDRESSDIALOG_H

#include <QDialog>
#include <QString>

class AddressTableModel;
class QDataWidgetMapper;

namespace Ui {
class EditAddressDialog;
}

class EditAddressDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        NewSending = 0,
        EditReceiving = 1,
        EditSending = 2,
    };

    explicit EditAddressDialog(Mode mode, QWidget* parent = nullptr);
    ~EditAddressDialog() override;

    /** Not owned; null leaves the dialog unable to store. */
    void setModel(AddressTableModel* model);
    /** Loads a row of the model (a source-model row) into the fields. */
    void showRow(int row);

    /** The address stored (or preset by setAddress); empty before. */
    QString address() const { return m_address; }
    /** Presets the address field (a new sending entry for a known address). */
    void setAddress(const QString& address);

public Q_SLOTS:
    void accept() override;

private:
    /** Stores the fields; true when an address was saved. */
    bool storeEntry();
    /** The duplicate warning, naming the entry's label (and, for an own
     *  receiving address, saying it cannot become a sending one). */
    QString duplicateAddressMessage() const;

    Ui::EditAddressDialog* ui;
    QDataWidgetMapper* m_mapper;
    const Mode m_mode;
    AddressTableModel* m_model{nullptr};
    QString m_address;
};

#endif // KORVANE_QT_EDITADDRESSDIALOG_H
