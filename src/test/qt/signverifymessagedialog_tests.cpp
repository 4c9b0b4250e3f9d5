// The sign and verify dialog over a real wallet of the in-process regtest
// node, driven as a user would: signing with every address type (only the
// legacy key-hash one signs), a key the wallet lacks, a locked wallet that
// is unlocked for the signature and locked again, signatures checked by
// the node's verifymessage and the wallet's signmessage checked here, each
// verification result with its marked field and text, messages whose
// line breaks and spaces count, the key-hash-only address picker (the
// wallet model's own table keeps every kind and keeps following the
// wallet), and the click into the signature that selects it.
#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/signverifymessagedialog.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/address_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>

#include <util/strencodings.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

using namespace addresstest;

namespace {

// Collects the dialog's widgets by object name, so that the test can type, click and read results
// on both tabs without access to the dialog's internals. Sign and Verify fill one tab and click
// its button; the test then reads the status text, its colour and the marks on the fields. One
// long test shares a single node, wallet and dialog, because the node starts once per process. Its
// steps build on each other: the stranger's label feeds the verifying picker, signatures made
// early are verified later, and the wallet is encrypted only after the steps that sign without an
// unlock.
struct SignVerifyWidgets {
    QTabWidget* tabs;
    QValidatedLineEdit* address_sm;
    QPlainTextEdit* message_sm;
    QLineEdit* signature_sm;
    QPushButton* sign;
    QPushButton* clear_sm;
    QPushButton* book_sm;
    QPushButton* paste_sm;
    QPushButton* copy_sm;
    QLabel* status_sm;
    QValidatedLineEdit* address_vm;
    QPlainTextEdit* message_vm;
    QValidatedLineEdit* signature_vm;
    QPushButton* verify;
    QPushButton* clear_vm;
    QLabel* status_vm;
};

SignVerifyWidgets WidgetsOf(SignVerifyMessageDialog& d)
{
    // The values are matched to the struct's fields by position, so both lists must keep the same
    // order; two swapped buttons would still compile. A name that is not found gives a null
    // pointer.
    return {d.findChild<QTabWidget*>("tabWidget"),
            d.findChild<QValidatedLineEdit*>("addressIn_SM"),
            d.findChild<QPlainTextEdit*>("messageIn_SM"),
            d.findChild<QLineEdit*>("signatureOut_SM"),
            d.findChild<QPushButton*>("signMessageButton_SM"),
            d.findChild<QPushButton*>("clearButton_SM"),
            d.findChild<QPushButton*>("addressBookButton_SM"),
            d.findChild<QPushButton*>("pasteButton_SM"),
            d.findChild<QPushButton*>("copySignatureButton_SM"),
            d.findChild<QLabel*>("statusLabel_SM"),
            d.findChild<QValidatedLineEdit*>("addressIn_VM"),
            d.findChild<QPlainTextEdit*>("messageIn_VM"),
            d.findChild<QValidatedLineEdit*>("signatureIn_VM"),
            d.findChild<QPushButton*>("verifyMessageButton_VM"),
            d.findChild<QPushButton*>("clearButton_VM"),
            d.findChild<QLabel*>("statusLabel_VM")};
}

/** Whether the field shows its invalid (red) background. */
bool ShownInvalid(const QValidatedLineEdit* edit)
{
    // Reads the mark from the style sheet, so it holds only while the field uses this very colour
    // code.
    return edit->styleSheet().contains("#FF8080");
}

// The colours are compared with the label's whole style sheet, so a change of spacing alone would
// fail the checks.
const QString RED = "QLabel { color: red; }";
const QString GREEN = "QLabel { color: green; }";
const QString CHECK_ADDRESS = "Please check the address and try again.";
const QString CHECK_SIGNATURE = "Please check the signature and try again.";

/** Signs what the signing tab holds by clicking Sign. */
void Sign(SignVerifyWidgets& w, const QString& address, const QString& message)
{
    TypeInto(w.address_sm, address);
    // Set in one go, as a paste is, which lets line breaks, tabs and a megabyte of text go through
    // the same helper.
    w.message_sm->setPlainText(message);
    QTest::mouseClick(w.sign, Qt::LeftButton);
}

void Verify(SignVerifyWidgets& w, const QString& address, const QString& signature, const QString& message)
{
    TypeInto(w.address_vm, address);
    w.signature_vm->setFocus();
    w.signature_vm->setText(signature);
    w.message_vm->setPlainText(message);
    QTest::mouseClick(w.verify, Qt::LeftButton);
}

} // namespace

TEST(SignVerifyOnRegtestNode, SignAndVerifyAsTheUserSeesIt)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    CreateWallet(node, "signer");
    const QString legacy = NewAddress(node, "signer", "legacy key", "legacy");
    const QString nested = NewAddress(node, "signer", "nested", "p2sh-segwit");
    const QString segwit = NewAddress(node, "signer", "segwit", "bech32");
    const QString taproot = NewAddress(node, "signer", "taproot", "bech32m");
    const QString outside_legacy = OutsideLegacyAddress(0x21);
    // Labelling an address that is not the wallet's own puts it in the sending book. It is the
    // only such entry, which the verifying picker's check relies on.
    Command(node, "signer", "setlabel", Args({outside_legacy.toStdString(), "stranger"}));

    AddressBookModels book(node.Node(), TakeWallet(node.Node(), "signer"));
    AddressTableModel* const table = book.table;

    SignVerifyMessageDialog dialog(book.style.get());
    dialog.setModel(book.model.get());
    dialog.resize(780, 560);
    dialog.showSignTab(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    SignVerifyWidgets w = WidgetsOf(dialog);
    // Stops the test here if a widget was renamed, since the steps below use these pointers
    // without further checks.
    ASSERT_TRUE(w.tabs && w.address_sm && w.message_sm && w.signature_sm && w.sign && w.status_sm && w.address_vm && w.message_vm &&
                w.signature_vm && w.verify && w.status_vm);
    EXPECT_EQ(w.tabs->currentIndex(), 0);

    // Addresses that cannot sign.
    struct Refusal {
        QString address;
        QString text;
        bool marked;
    };
    // The nested, segwit and taproot addresses are the wallet's own and still refused, because
    // signing needs a plain key hash. The stranger's address has the right form and fails only
    // when its private key is looked up, so that field is not marked.
    const Refusal refusals[] = {
        {"nonsense", "The entered address is invalid. " + CHECK_ADDRESS, true},
        {nested, "The entered address does not refer to a key. " + CHECK_ADDRESS, true},
        {segwit, "The entered address does not refer to a key. " + CHECK_ADDRESS, true},
        {taproot, "The entered address does not refer to a key. " + CHECK_ADDRESS, true},
        {outside_legacy, "<nobr>Private key for the entered address is not available.</nobr>", false},
    };
    for (const Refusal& r : refusals) {
        // Puts an old signature in the field, so that finding it empty afterwards proves a refusal
        // clears it.
        w.signature_sm->setText("stale");
        Sign(w, r.address, "hello");
        EXPECT_EQ(w.status_sm->text(), r.text) << r.address.toStdString();
        EXPECT_EQ(w.status_sm->styleSheet(), RED);
        EXPECT_EQ(w.signature_sm->text(), "");
        EXPECT_EQ(ShownInvalid(w.address_sm), r.marked) << r.address.toStdString();
    }
    // The last refusal left an address, a message and a status text behind, so the button has
    // something to empty.
    QTest::mouseClick(w.clear_sm, Qt::LeftButton);
    EXPECT_EQ(w.address_sm->text(), "");
    EXPECT_FALSE(ShownInvalid(w.address_sm));
    EXPECT_EQ(w.status_sm->text(), "");
    EXPECT_EQ(w.message_sm->toPlainText(), "");

    // A legacy address signs; the node verifies it, and only for the exact
    // text.
    const QString message = "Pay Bob 5\r\nsecond line  \n\tend ";
    // The text mixes a line break of two characters, spaces before a break, a tab and a trailing
    // space, all of which a careless trim would change.
    Sign(w, legacy, message);
    EXPECT_EQ(w.status_sm->text(), "<nobr>Message signed.</nobr>");
    EXPECT_EQ(w.status_sm->styleSheet(), GREEN);
    const QString signature = w.signature_sm->text();
    ASSERT_FALSE(signature.isEmpty());
    EXPECT_TRUE(SaveScreenshot(dialog, "signverify_sign_ok"));
    // Read back from the field rather than taken from the message above, because the text widget
    // returns each line break as a single "\n". What the field returns is the text to verify.
    const std::string typed = w.message_sm->toPlainText().toStdString();
    // The node's own command checks the signature independently of the dialog. The second call
    // differs by one trailing space and must fail.
    EXPECT_TRUE(Command(node, "", "verifymessage", Args({legacy.toStdString(), signature.toStdString(), typed})).get_bool());
    EXPECT_FALSE(Command(node, "", "verifymessage", Args({legacy.toStdString(), signature.toStdString(), typed + " "})).get_bool());
    QTest::mouseClick(w.copy_sm, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), signature);
    // A click into the signature selects it and clears the status line.
    QTest::mouseClick(w.signature_sm, Qt::LeftButton);
    EXPECT_EQ(w.signature_sm->selectedText(), signature);
    EXPECT_EQ(w.status_sm->text(), "");

    // Verification: every result with its field and text.
    const std::string wallet_signature = Command(node, "signer", "signmessage", Args({legacy.toStdString(), "from the wallet"})).get_str();
    std::vector<unsigned char> other_bytes(65, 0);
    other_bytes[0] = 31;
    other_bytes[32] = 1;
    other_bytes[64] = 1;
    struct Check {
        QString address;
        QString signature;
        QString message;
        QString text;
        bool address_marked;
        bool signature_marked;
        bool ok;
    };
    // A signature here is 65 bytes. The 64 and 66 byte ones are valid base64, so they pass
    // decoding and fail when the public key is recovered; the empty one likewise decodes to no
    // bytes. Only "not base64!!" stops at decoding. A changed message or another address still
    // lets a key be recovered, but its hash does not match the address, so verification fails with
    // neither field marked.
    const Check checks[] = {
        {legacy, QString::fromStdString(wallet_signature), "from the wallet", "<nobr>Message verified.</nobr>", false, false, true},
        {legacy, signature, QString::fromStdString(typed), "<nobr>Message verified.</nobr>", false, false, true},
        {"nonsense", signature, "x", "The entered address is invalid. " + CHECK_ADDRESS, true, false, false},
        {segwit, signature, "x", "The entered address does not refer to a key. " + CHECK_ADDRESS, true, false, false},
        {legacy, "not base64!!", "x", "The signature could not be decoded. " + CHECK_SIGNATURE, false, true, false},
        {legacy, QString::fromStdString(EncodeBase64(std::vector<unsigned char>(64, 1))), "x",
         "The signature did not match the message digest. " + CHECK_SIGNATURE, false, true, false},
        {legacy, QString::fromStdString(EncodeBase64(std::vector<unsigned char>(66, 1))), "x",
         "The signature did not match the message digest. " + CHECK_SIGNATURE, false, true, false},
        {legacy, "", "x", "The signature did not match the message digest. " + CHECK_SIGNATURE, false, true, false},
        {legacy, signature, QString::fromStdString(typed) + " ", "<nobr>Message verification failed.</nobr>", false, false, false},
        {legacy, QString::fromStdString(wallet_signature), "from the wallet\n", "<nobr>Message verification failed.</nobr>", false, false, false},
        {outside_legacy, signature, QString::fromStdString(typed), "<nobr>Message verification failed.</nobr>", false, false, false},
    };
    dialog.showVerifyTab(true);
    EXPECT_EQ(w.tabs->currentIndex(), 1);
    for (const Check& c : checks) {
        // Clears the marks and the status line, so that no result can be left over from the row
        // before.
        QTest::mouseClick(w.clear_vm, Qt::LeftButton);
        Verify(w, c.address, c.signature, c.message);
        EXPECT_EQ(w.status_vm->text(), c.text) << c.address.toStdString() << " " << c.signature.toStdString();
        EXPECT_EQ(w.status_vm->styleSheet(), c.ok ? GREEN : RED);
        EXPECT_EQ(ShownInvalid(w.address_vm), c.address_marked) << c.address.toStdString();
        EXPECT_EQ(ShownInvalid(w.signature_vm), c.signature_marked) << c.signature.toStdString();
    }
    // Shows the last row of the table, the stranger's address with a signature by another key.
    EXPECT_TRUE(SaveScreenshot(dialog, "signverify_verify_failed"));
    // A megabyte message (in lines, as a pasted text is) with a NUL signs
    // and verifies.
    {
        QString big;
        // The target is 1,048,576 characters. Each round adds 80, 79 letters and a line break, so
        // the loop ends after 13,108 rounds with 1,048,640.
        big.reserve(1 << 20);
        while (big.size() < (1 << 20)) big += QString(79, 'm') + "\n";
        // Replaces the sixth character of the first line, so the length stays the same.
        big[5] = QChar(0);
        dialog.showSignTab(true);
        Sign(w, legacy, big);
        // Ends the test on failure, since without a signature the verification below would say
        // nothing.
        ASSERT_EQ(w.status_sm->text(), "<nobr>Message signed.</nobr>");
        const QString big_signature = w.signature_sm->text();
        dialog.showVerifyTab(true);
        Verify(w, legacy, big_signature, big);
        EXPECT_EQ(w.status_vm->text(), "<nobr>Message verified.</nobr>");
    }
    // Verifying needs no wallet.
    {
        SignVerifyMessageDialog bare(book.style.get());
        bare.showVerifyTab(true);
        SignVerifyWidgets b = WidgetsOf(bare);
        // The public key is recovered from the signature and the message, then compared with the
        // address, so no key store is involved.
        Verify(b, legacy, QString::fromStdString(wallet_signature), "from the wallet");
        EXPECT_EQ(b.status_vm->text(), "<nobr>Message verified.</nobr>");
        EXPECT_TRUE(SaveScreenshot(bare, "signverify_verify_ok"));
        // Nor does signing do anything without one.
        bare.showSignTab(true);
        // The click returns without a status text, neither success nor an error.
        Sign(b, legacy, "x");
        EXPECT_EQ(b.status_sm->text(), "");
    }

    // The signing picker: legacy addresses only; the model's own table
    // still holds every kind and follows the wallet.
    dialog.showSignTab(true);
    // Empties the address field, so that the address found there after the picker closes can only
    // come from the picker.
    QTest::mouseClick(w.clear_sm, Qt::LeftButton);
    {
        QStringList listed;
        // Set up before the button is clicked, because the handler has to be waiting when the
        // picker appears. It also presses the picker's button, so the picker does not stay open.
        WhenShown<AddressBookPage> pick([&](AddressBookPage* page) {
            auto* view = page->findChild<QTableView*>("tableView");
            // Column 1 holds the address; the collected texts are compared with addresses below.
            for (int row = 0; row < view->model()->rowCount(); ++row) listed << view->model()->index(row, 1).data().toString();
            EXPECT_EQ(page->windowTitle(), "Choose the address to receive coins with");
            EXPECT_TRUE(SaveScreenshot(*page, "signverify_picker"));
            view->selectRow(0);
            QTest::mouseClick(page->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        });
        QTest::mouseClick(w.book_sm, Qt::LeftButton);
        EXPECT_TRUE(pick.Done());
        // The wallet has four receiving addresses at this point, and only the legacy one may be
        // listed.
        EXPECT_EQ(listed, QStringList{legacy});
        EXPECT_EQ(w.address_sm->text(), legacy);
    }
    // The picker's filter must not reach the table it draws from: the segwit and taproot rows are
    // still found there after the picker was used.
    EXPECT_GE(table->rowOfAddress(segwit), 0);
    EXPECT_GE(table->rowOfAddress(taproot), 0);
    const QString later = NewAddress(node, "signer", "later", "bech32");
    // The table learns of the new address through events, so the row is waited for and not
    // expected at once.
    ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(later) >= 0; }));
    // The verifying picker shows the sending book of the model's table.
    {
        QStringList listed;
        WhenShown<AddressBookPage> pick([&](AddressBookPage* page) {
            auto* view = page->findChild<QTableView*>("tableView");
            for (int row = 0; row < view->model()->rowCount(); ++row) listed << view->model()->index(row, 1).data().toString();
            EXPECT_EQ(page->windowTitle(), "Choose the address to send coins to");
            view->selectRow(0);
            QTest::mouseClick(page->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        });
        dialog.showVerifyTab(true);
        QTest::mouseClick(w.clear_vm, Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("addressBookButton_VM"), Qt::LeftButton);
        EXPECT_TRUE(pick.Done());
        // The wallet's own addresses must not appear here, only the one labelled as a stranger.
        EXPECT_EQ(listed, QStringList{outside_legacy});
        EXPECT_EQ(w.address_vm->text(), outside_legacy);
    }

    // A locked wallet: Cancel on the unlock gives the message; an unlock
    // signs and the wallet is locked again.
    Command(node, "signer", "encryptwallet", Args({"hunter2"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return book.model->encryptionState() == WalletModel::Locked; }));
    int unlock_requests = 0;
    bool answer_unlock = false;
    // Stands in for the passphrase prompt. The handler runs directly inside the signal, so the
    // wallet is already unlocked, or still locked, when the dialog goes on. Doing nothing counts
    // as the user's Cancel.
    QObject::connect(book.model.get(), &WalletModel::requireUnlock, [&] {
        ++unlock_requests;
        if (answer_unlock) book.model->setLocked(false, "hunter2");
    });
    dialog.showSignTab(true);
    Sign(w, legacy, "locked");
    // One attempt makes exactly one request; the second attempt below brings the count to 2.
    EXPECT_EQ(unlock_requests, 1);
    EXPECT_EQ(w.status_sm->text(), "Wallet unlock was cancelled.");
    EXPECT_EQ(w.signature_sm->text(), "");
    answer_unlock = true;
    Sign(w, legacy, "locked");
    EXPECT_EQ(unlock_requests, 2);
    EXPECT_EQ(w.status_sm->text(), "<nobr>Message signed.</nobr>");
    // The unlock lasts for one signature only; the wallet must not stay open after it.
    EXPECT_EQ(book.model->encryptionState(), WalletModel::Locked);
    EXPECT_TRUE(Command(node, "", "verifymessage", Args({legacy.toStdString(), w.signature_sm->text().toStdString(), "locked"})).get_bool());

    // The wallet view opens the dialog on either tab with the address.
    {
        WalletView view(book.model.get(), book.style.get(), nullptr);
        view.gotoVerifyMessageTab(legacy);
        auto* opened = view.findChild<SignVerifyMessageDialog*>();
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->isVisible());
        EXPECT_TRUE(opened->testAttribute(Qt::WA_DeleteOnClose));
        SignVerifyWidgets o = WidgetsOf(*opened);
        EXPECT_EQ(o.tabs->currentIndex(), 1);
        EXPECT_EQ(o.address_vm->text(), legacy);
        opened->close();
        // Closing only posts a deferred deletion, which ordinary event processing may leave
        // waiting, so it is delivered explicitly. The old dialog must be gone before the next
        // search, or findChild could return it instead of the new one.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view.findChild<SignVerifyMessageDialog*>() == nullptr;
        }));
        // The nested address cannot sign, yet the tab still opens with it filled in; a refusal
        // comes only when Sign is clicked.
        view.gotoSignMessageTab(nested);
        opened = view.findChild<SignVerifyMessageDialog*>();
        ASSERT_TRUE(opened);
        EXPECT_EQ(WidgetsOf(*opened).tabs->currentIndex(), 0);
        EXPECT_EQ(WidgetsOf(*opened).address_sm->text(), nested);
        opened->close();
    }

    dialog.close();
    // The model is released while the node still runs, so that it no longer uses the wallet when
    // the node shuts down.
    book.model.reset();
    node.Shutdown();
}
