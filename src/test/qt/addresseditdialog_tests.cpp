// The edit-address dialog over a real wallet of the in-process regtest
// node, driven as a user would (typing, OK, Cancel, Escape) with its boxes
// answered by the modal-box function: its three modes, the warnings of a
// refused new or edited address (the dialog stays open with the fields as
// typed), and what the wallet and the table hold afterwards.
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/editaddressdialog.h>
#include <qt/platformstyle.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/walletmodel.h>
#include <test/qt/address_fixture.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace addresstest;

namespace {

// The pointers are borrowed from the dialog that owns the widgets, so a value is good only while
// that dialog lives. Each block below builds its own dialog and fetches them again.
struct DialogFields {
    QLineEdit* label;
    QValidatedLineEdit* address;
    QPushButton* ok;
    QPushButton* cancel;
};

// Looks the widgets up by object name, so renaming one in the dialog's form makes its pointer null
// here. OK and Cancel are asked of the button box by their standard role, and a missing box yields
// two nulls instead of a crash.
DialogFields FieldsOf(EditAddressDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox");
    return {dialog.findChild<QLineEdit*>("labelEdit"), dialog.findChild<QValidatedLineEdit*>("addressEdit"),
            box ? box->button(QDialogButtonBox::Ok) : nullptr, box ? box->button(QDialogButtonBox::Cancel) : nullptr};
}

} // namespace

// The blocks run in order against one wallet and build on each other: the label written in one is
// expected in the warning text of a later one. Moving or dropping a block changes what the
// following ones must expect.
TEST(EditAddressDialogOnRegtestNode, ModesWarningsAndWhatTheWalletKeeps)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    CreateWallet(node, "edit");
    const QString own = NewAddress(node, "edit", "savings", "bech32");
    const QString friend_address = OutsideAddress(0x11);
    Command(node, "edit", "setlabel", Args({friend_address.toStdString(), "friend"}));

    AddressBookModels book(node.Node(), TakeWallet(node.Node(), "edit"));
    // Borrowed from the wallet model held by the book, so it must not be used after the reset at
    // the end.
    AddressTableModel* const table = book.table;

    // New sending address: refusals keep the dialog open as typed.
    {
        EditAddressDialog dialog(EditAddressDialog::NewSending);
        dialog.setModel(table);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "New sending address");
        const DialogFields f = FieldsOf(dialog);
        // The macro stops the test here if a widget was not found, since the lines below
        // dereference all four.
        ASSERT_TRUE(f.label && f.address && f.ok && f.cancel);
        EXPECT_TRUE(f.address->isEnabled());
        EXPECT_TRUE(f.address->placeholderText().startsWith("Enter a Korvane address"));

        struct Refusal {
            QString address;
            QString title;
            QString text;
        };
        // Replaces just the first character and keeps the rest, so the text has the length and
        // look of an address but the wrong beginning. It works as long as the real address does
        // not itself begin with "k".
        const QString bad = "k" + friend_address.mid(1);
        // One case for each ground of refusal: text that does not decode, an address of the wallet
        // itself, and a sending address already listed. The last two messages quote the stored
        // label, not the "shop" typed into the dialog.
        const Refusal refusals[] = {
            {bad, "New sending address", "The entered address \"" + bad + "\" is not a valid Korvane address."},
            {own, "New sending address",
             "Address \"" + own + "\" already exists as a receiving address with label \"savings\" and so cannot be added as a sending address."},
            {friend_address, "New sending address",
             "The entered address \"" + friend_address + "\" is already in the address book with label \"friend\"."},
        };
        for (const Refusal& r : refusals) {
            TypeInto(f.label, "shop");
            TypeInto(f.address, r.address);
            // The click does not return while the warning is open, so it is passed in as a
            // function for the helper to run and answer. A bare click would leave the test waiting
            // for someone to press OK.
            const ModalBox box = AnswerModalBox([&] { QTest::mouseClick(f.ok, Qt::LeftButton); }, "OK");
            EXPECT_EQ(box.title, r.title);
            EXPECT_EQ(box.text, r.text);
            EXPECT_EQ(box.icon, QMessageBox::Warning);
            EXPECT_EQ(box.buttons, QStringList{"OK"});
            EXPECT_TRUE(dialog.isVisible());
            // Rejected is zero, which is also the result of a dialog that has not finished.
            // Together with the visible window it shows that accept was not reached.
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(f.label->text(), "shop");
            EXPECT_EQ(f.address->text(), r.address);
        }
        // The refused attempts carried the label "shop", so these two checks show that a duplicate
        // does not relabel the entry it collides with.
        EXPECT_EQ(table->labelOfAddress(friend_address), "friend");
        EXPECT_EQ(table->labelOfAddress(own), "savings");
        // A stored label that looks like markup shows as typed.
        const QString marked = OutsideAddress(0x66);
        Command(node, "edit", "setlabel", Args({marked.toStdString(), "<b>bold</b>"}));
        TypeInto(f.address, marked);
        // Starts from a value other than the expected one, so the check below cannot pass if the
        // callback never runs. With automatic detection Qt would render the stored label as bold
        // text.
        Qt::TextFormat format = Qt::AutoText;
        // Must exist before the click, which blocks on the box. The callback reads the format
        // while the box is still there and then presses OK, which lets the click return.
        WhenShown<QMessageBox> read([&](QMessageBox* box) {
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(f.ok, Qt::LeftButton);
        EXPECT_TRUE(read.Done());
        EXPECT_EQ(format, Qt::PlainText);

        const QString shop = OutsideAddress(0x22);
        // Quotes and tags in the label have to come back from the wallet unchanged, which the row
        // check further down compares in full.
        TypeInto(f.label, "shop \"<b>x</b>\"");
        TypeInto(f.address, shop);
        EXPECT_TRUE(SaveScreenshot(dialog, "editaddress_new_sending"));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.address(), shop);
        // The row comes with the wallet's notification, which the event loop delivers, so the
        // dialog may be closed before the table knows the address. Stopping on failure protects
        // the dereferences that follow.
        ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(shop) >= 0; }));
        EXPECT_EQ(RowOf(*table, shop)->edit_label, "shop \"<b>x</b>\"");
        EXPECT_EQ(RowOf(*table, shop)->type.toString(), "S");
    }

    // Editing a receiving entry: the address field is disabled, the label
    // changes.
    {
        EditAddressDialog dialog(EditAddressDialog::EditReceiving);
        dialog.setModel(table);
        // Fills the fields from the table row, so the model has to be set before it.
        dialog.showRow(table->rowOfAddress(own));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const DialogFields f = FieldsOf(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Edit receiving address");
        EXPECT_FALSE(f.address->isEnabled());
        EXPECT_EQ(f.address->text(), own);
        EXPECT_EQ(f.label->text(), "savings");
        TypeInto(f.label, "rainy day");
        EXPECT_TRUE(SaveScreenshot(dialog, "editaddress_edit_receiving"));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        ASSERT_TRUE(ProcessEventsUntil([&] { return RowOf(*table, own)->edit_label == "rainy day"; }));
        // Saving a new label must leave the purpose alone, or the entry would move to the sending
        // list.
        EXPECT_EQ(table->purposeOfAddress(own), "receive");
    }

    // Editing a sending entry: a label alone closes as saved; a duplicate or
    // invalid address keeps the dialog open with the warning.
    {
        EditAddressDialog dialog(EditAddressDialog::EditSending);
        dialog.setModel(table);
        dialog.showRow(table->rowOfAddress(friend_address));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const DialogFields f = FieldsOf(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Edit sending address");
        EXPECT_TRUE(f.address->isEnabled());
        EXPECT_EQ(f.label->text(), "friend");

        // The receiving address was relabelled in the block above, so the warning now has to quote
        // "rainy day" and no longer "savings".
        TypeInto(f.address, own);
        ModalBox box = AnswerModalBox([&] { QTest::mouseClick(f.ok, Qt::LeftButton); }, "OK");
        EXPECT_EQ(box.title, "Edit sending address");
        EXPECT_EQ(box.text, "Address \"" + own +
                                "\" already exists as a receiving address with label \"rainy day\" and so cannot be added as a sending address.");
        EXPECT_TRUE(dialog.isVisible());
        // Changes the last character to one that surely differs: an ending "q" becomes "p",
        // anything else becomes "q". The checksum then no longer fits.
        const QString bad = friend_address.left(friend_address.size() - 1) + (friend_address.endsWith('q') ? "p" : "q");
        TypeInto(f.address, bad);
        box = AnswerModalBox([&] { QTest::mouseClick(f.ok, Qt::LeftButton); }, "OK");
        EXPECT_EQ(box.text, "The entered address \"" + bad + "\" is not a valid Korvane address.");
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(table->labelOfAddress(friend_address), "friend");
        EXPECT_EQ(table->purposeOfAddress(own), "receive");

        // The field still holds the refused text, so the original address is put back. The address
        // is then unchanged, and the dialog has to take that as nothing to do and not as a
        // refusal.
        TypeInto(f.address, friend_address);
        TypeInto(f.label, "pal");
        EXPECT_TRUE(SaveScreenshot(dialog, "editaddress_edit_sending"));
        QTest::mouseClick(f.ok, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_TRUE(ProcessEventsUntil([&] { return RowOf(*table, friend_address)->edit_label == "pal"; }));
    }

    // A sending entry re-pointed with a new label: the new address carries it.
    {
        EditAddressDialog dialog(EditAddressDialog::EditSending);
        dialog.setModel(table);
        dialog.showRow(table->rowOfAddress(friend_address));
        dialog.show();
        const DialogFields f = FieldsOf(dialog);
        const QString moved = OutsideAddress(0x33);
        TypeInto(f.label, "moved pal");
        TypeInto(f.address, moved);
        QTest::mouseClick(f.ok, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.address(), moved);
        // A re-point shows up as one row gone and another one added, so the wait asks for both.
        // Checking just the new row could pass while the old one is still listed.
        ASSERT_TRUE(ProcessEventsUntil([&] { return table->rowOfAddress(moved) >= 0 && table->rowOfAddress(friend_address) < 0; }));
        EXPECT_EQ(RowOf(*table, moved)->edit_label, "moved pal");
    }

    // Cancel and Escape write nothing.
    for (const bool escape : {false, true}) {
        EditAddressDialog dialog(EditAddressDialog::NewSending);
        dialog.setModel(table);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const DialogFields f = FieldsOf(dialog);
        // Each round has an address of its own, so a row found afterwards tells which way of
        // closing wrote it.
        const QString never = OutsideAddress(escape ? 0x44 : 0x45);
        TypeInto(f.label, "never");
        TypeInto(f.address, never);
        if (escape) {
            // The key goes to the line edit, which does not use Escape, so it passes up to the
            // dialog, and the dialog rejects.
            QTest::keyClick(f.label, Qt::Key_Escape);
        } else {
            QTest::mouseClick(f.cancel, Qt::LeftButton);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // After a cancelled dialog the caller gets an empty address, not the text left in the
        // field.
        EXPECT_EQ(dialog.address(), "");
        // Gives a notification that is already queued the chance to arrive. Without this the
        // missing row would prove little, as rows are added from the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(table->purposeOfAddress(never), "");
        EXPECT_EQ(table->rowOfAddress(never), -1);
    }

    // Without a model OK does nothing and the dialog stays.
    {
        EditAddressDialog dialog(EditAddressDialog::NewSending);
        dialog.show();
        // The click is made directly because no box is expected. If a warning did open, nothing
        // here would answer it.
        QTest::mouseClick(FieldsOf(dialog).ok, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
    }

    // The model goes before the node, because it holds an interface to a wallet that the node
    // runs.
    book.model.reset();
    node.Shutdown();
}
