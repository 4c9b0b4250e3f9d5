// The dialog that works on one partially signed transaction: a rich-text
// summary (each output, the fee, the total of the pegged asset's outputs in
// every display unit, the unsigned inputs), a coloured status line saying
// what the transaction still needs, and sign (with the current wallet, if
// any), broadcast, copy as Base64, save as a binary file (through QSaveFile:
// a failed save leaves an earlier file whole) and close. The dialog holds
// its own copy of the transaction. GUI thread.
#ifndef KORVANE_QT_PSBTOPERATIONSDIALOG_H
#define KORVANE_QT_PSBTOPERATIONSDIALOG_H

#include <psbt.h>

#include <QDialog>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class ClientModel;
class WalletModel;

namespace Ui {
class PSBTOperationsDialog;
}

class PSBTOperationsDialog : public QDialog
{
    Q_OBJECT

public:
    enum StatusKind { Info = 0, Warning = 1, Error = 2 };
    /** The largest fee (policy value) a broadcast lets through. */
    static constexpr CAmount MAX_BROADCAST_FEE = 10000000;

    PSBTOperationsDialog(QWidget* parent, WalletModel* wallet_model, ClientModel* client_model);
    ~PSBTOperationsDialog() override;

    void loadTransaction(PartiallySignedTx psbt);
    /** The summary's rich text of psbt. */
    QString summaryHtml(const PartiallySignedTx& psbt);
    /** Shows what psbt still needs on the status line. */
    void showAnalysisStatus(const PartiallySignedTx& psbt);
    /** Writes the transaction's binary form to path; false with the status
     *  "Could not write %1: %2" when it could not. */
    bool saveToPath(const QString& path);
    const PartiallySignedTx& transaction() const { return m_psbt; }

public Q_SLOTS:
    void signTransaction();
    void broadcastTransaction();
    void copyToClipboard();
    void saveTransaction();

private:
    void refreshDisplay();
    size_t countSignableInputs(const PartiallySignedTx& psbt);
    void showStatusMessage(const QString& message, StatusKind kind);
    int displayUnit() const;
    /** The address text of an output script ("" when it has none). */
    const std::string& addressText(const CScript& script);

    std::unique_ptr<Ui::PSBTOperationsDialog> m_form;
    PartiallySignedTx m_psbt;
    WalletModel* m_wallet_model;
    ClientModel* m_client_model;
    //! Output addresses by script. An address follows from the script and
    //! the selected chain's address prefixes alone: the prefixes the texts
    //! were made with are kept beside them, and other prefixes clear them.
    struct AddressTexts {
        std::vector<unsigned char> pubkey_prefix, script_prefix;
        std::string hrp;
        std::map<CScript, std::string> by_script;
    };
    AddressTexts m_address_texts;
};

/** The number of inputs with neither a final script signature nor a final
 *  witness. */
size_t CountUnsignedInputs(const PartiallySignedTx& psbt);

#endif // KORVANE_QT_PSBTOPERATIONSDIALOG_H
