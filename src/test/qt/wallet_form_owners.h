// Small owners of the wallet page forms for the form tests: each runs its
// form's setupUi on itself, as the real page or dialog does, optionally
// after an object name of its own, and declares the slots that the form
// binds by name. A slot only records its name in `calls`, so a test reads
// which slot the user's click, key or text change reached.
#ifndef KORVANE_TEST_QT_WALLET_FORM_OWNERS_H
#define KORVANE_TEST_QT_WALLET_FORM_OWNERS_H

#include <qt/forms/ui_addressbookpage.h>
#include <qt/forms/ui_coincontroldialog.h>
#include <qt/forms/ui_createwalletdialog.h>
#include <qt/forms/ui_editaddressdialog.h>
#include <qt/forms/ui_overviewpage.h>
#include <qt/forms/ui_psbtoperationsdialog.h>
#include <qt/forms/ui_receivecoinsdialog.h>
#include <qt/forms/ui_receiverequestdialog.h>
#include <qt/forms/ui_sendcoinsdialog.h>
#include <qt/forms/ui_sendcoinsentry.h>
#include <qt/forms/ui_signverifymessagedialog.h>

#include <QDialog>
#include <QModelIndex>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

// The binding is by text: a slot called on_buttonChooseFee_clicked is connected to the `clicked`
// signal of the child whose object name is buttonChooseFee. Renaming the slot or the child still
// compiles but loses the connection, and dropping Q_OBJECT hides the slots from the lookup.
class SendPageOwner : public QDialog
{
    Q_OBJECT
public:
    explicit SendPageOwner(const QString& name = QString(), QWidget* parent = nullptr);
    // Public, so that a test can reach the form's widgets directly, without a lookup by object
    // name.
    Ui_SendCoinsDialog ui;
    // Entries stand in the order of arrival and repeats are kept: two clicks on one button give
    // two equal entries. The class does not empty the list, so a test that checks several steps
    // has to count on from the earlier ones or clear it.
    QStringList calls;
private Q_SLOTS:
    void on_buttonChooseFee_clicked() { calls << QStringLiteral("on_buttonChooseFee_clicked"); }
    void on_buttonMinimizeFee_clicked() { calls << QStringLiteral("on_buttonMinimizeFee_clicked"); }
};

// The base has to be the widget type that the form's setupUi accepts, which is a QStackedWidget
// here and not a QDialog.
class RecipientRowOwner : public QStackedWidget
{
    Q_OBJECT
public:
    explicit RecipientRowOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_SendCoinsEntry ui;
    QStringList calls;
    // Grows together with `calls`: the nth text here belongs to the nth on_payTo_textChanged
    // there, whatever button clicks were recorded in between.
    QStringList typed; // every text that reached on_payTo_textChanged
private Q_SLOTS:
    void on_addressBookButton_clicked() { calls << QStringLiteral("on_addressBookButton_clicked"); }
    void on_pasteButton_clicked() { calls << QStringLiteral("on_pasteButton_clicked"); }
    // The parameter must match the signal's, as the lookup by name compares the signature too. On
    // a line edit, typing "ab" reaches this twice, with "a" and then "ab".
    void on_payTo_textChanged(const QString& text)
    {
        calls << QStringLiteral("on_payTo_textChanged");
        typed << text;
    }
};

// Has no on_..._... slots, so setupUi finds nothing to bind by name and there is no `calls` list
// to read.
class CoinSelectionOwner : public QDialog
{
    Q_OBJECT
public:
    explicit CoinSelectionOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_CoinControlDialog ui;
};

class AddressBookOwner : public QDialog
{
    Q_OBJECT
public:
    explicit AddressBookOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_AddressBookPage ui;
    QStringList calls;
private Q_SLOTS:
    void on_newAddress_clicked() { calls << QStringLiteral("on_newAddress_clicked"); }
    void on_copyAddress_clicked() { calls << QStringLiteral("on_copyAddress_clicked"); }
    void on_deleteAddress_clicked() { calls << QStringLiteral("on_deleteAddress_clicked"); }
    void on_exportButton_clicked() { calls << QStringLiteral("on_exportButton_clicked"); }
};

class EditAddressOwner : public QDialog
{
    Q_OBJECT
public:
    explicit EditAddressOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_EditAddressDialog ui;
};

// Mixes button clicks with a double click in a view; both kinds land in the same `calls` list, so
// their order relative to each other can be read.
class ReceivePageOwner : public QDialog
{
    Q_OBJECT
public:
    explicit ReceivePageOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_ReceiveCoinsDialog ui;
    QStringList calls;
private Q_SLOTS:
    void on_receiveButton_clicked() { calls << QStringLiteral("on_receiveButton_clicked"); }
    void on_showRequestButton_clicked() { calls << QStringLiteral("on_showRequestButton_clicked"); }
    void on_removeRequestButton_clicked() { calls << QStringLiteral("on_removeRequestButton_clicked"); }
    // The index stays in the signature for the match with doubleClicked, but it is not recorded: a
    // test learns that a double click arrived, not on which row.
    void on_recentRequestsView_doubleClicked(const QModelIndex&) { calls << QStringLiteral("on_recentRequestsView_doubleClicked"); }
};

class PaymentRequestOwner : public QDialog
{
    Q_OBJECT
public:
    explicit PaymentRequestOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_ReceiveRequestDialog ui;
    QStringList calls;
private Q_SLOTS:
    void on_btnCopyURI_clicked() { calls << QStringLiteral("on_btnCopyURI_clicked"); }
    void on_btnCopyAddress_clicked() { calls << QStringLiteral("on_btnCopyAddress_clicked"); }
};

// The suffix before `_clicked` is part of the child's object name: on_clearButton_SM_clicked
// belongs to clearButton_SM and on_clearButton_VM_clicked to clearButton_VM. That keeps the two
// clear buttons apart in `calls`.
class SignVerifyOwner : public QDialog
{
    Q_OBJECT
public:
    explicit SignVerifyOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_SignVerifyMessageDialog ui;
    QStringList calls;
private Q_SLOTS:
    void on_addressBookButton_SM_clicked() { calls << QStringLiteral("on_addressBookButton_SM_clicked"); }
    void on_pasteButton_SM_clicked() { calls << QStringLiteral("on_pasteButton_SM_clicked"); }
    void on_signMessageButton_SM_clicked() { calls << QStringLiteral("on_signMessageButton_SM_clicked"); }
    void on_copySignatureButton_SM_clicked() { calls << QStringLiteral("on_copySignatureButton_SM_clicked"); }
    void on_clearButton_SM_clicked() { calls << QStringLiteral("on_clearButton_SM_clicked"); }
    void on_addressBookButton_VM_clicked() { calls << QStringLiteral("on_addressBookButton_VM_clicked"); }
    void on_verifyMessageButton_VM_clicked() { calls << QStringLiteral("on_verifyMessageButton_VM_clicked"); }
    void on_clearButton_VM_clicked() { calls << QStringLiteral("on_clearButton_VM_clicked"); }
};

class PsbtOwner : public QDialog
{
    Q_OBJECT
public:
    explicit PsbtOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_PSBTOperationsDialog ui;
};

class CreateWalletOwner : public QDialog
{
    Q_OBJECT
public:
    explicit CreateWalletOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_CreateWalletDialog ui;
};

// A plain QWidget, so unlike the dialogs here it has no accept or reject; it too declares no slots
// to bind.
class OverviewOwner : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewOwner(const QString& name = QString(), QWidget* parent = nullptr);
    Ui_OverviewPage ui;
};

#endif // KORVANE_TEST_QT_WALLET_FORM_OWNERS_H
