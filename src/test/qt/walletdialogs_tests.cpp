// The passphrase and create-wallet dialogs as the user sees them, without a
// wallet: each passphrase mode's title, text, fields and OK enabling, the
// Caps Lock warning, the length limit, the encryption question of a new
// wallet's passphrase (with a destination, nothing is encrypted), and the
// create-wallet dialog's option rules. Pictures of each for review.
#include <test/qt/boxsequence.h>
#include <test/qt/screenshot.h>
#include <test/qt/widget_lookup.h>

#include <qt/askpassphrasedialog.h>
#include <qt/createwalletdialog.h>

#include <interfaces/node.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
/** A click on the box's indicator, where the user aims. */
void ClickBox(QCheckBox* box)
{
    // The default click position is the widget's centre, which can lie beyond the label when a
    // layout stretches the box, and the click would then miss. Eight pixels from the left edge at
    // half height lands on the indicator.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}
QPushButton* Ok(QWidget& dialog)
{
    // Found by its standard role and not by its text, so the same helper serves the create-wallet
    // dialog, whose OK button reads "Create".
    return Child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}
} // namespace

// Walks a table with one row per mode and gives each row a dialog of its own, so no typed text
// carries over. OK is never pressed here; the outcome of pressing it is tested further down.
TEST(AskPassphraseDialog, EachModeShowsItsFieldsAndEnablesOk)
{
    // `shown` also sets the order in which the fields are filled, and its first entry is the field
    // whose echo mode is checked after the toggle. It must therefore not be empty.
    struct Case {
        AskPassphraseDialog::Mode mode;
        const char* title;
        const char* warning;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
        const char* picture;
    };
    const std::vector<Case> cases{
        {AskPassphraseDialog::EncryptWallet, "Encrypt wallet",
         "Enter the new passphrase for the wallet.<br/>Please use a passphrase of <b>ten or more random characters</b>, or <b>eight or more words</b>.",
         {"passEdit2", "passEdit3"}, {"passEdit1"}, "askpassphrase-encrypt"},
        {AskPassphraseDialog::UnlockWallet, "Unlock wallet", "This operation needs your wallet passphrase to unlock the wallet.",
         {"passEdit1"}, {"passEdit2", "passEdit3"}, "askpassphrase-unlock"},
        {AskPassphraseDialog::ChangePassphrase, "Change passphrase", "Enter the old passphrase and new passphrase for the wallet.",
         {"passEdit1", "passEdit2", "passEdit3"}, {}, "askpassphrase-change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        AskPassphraseDialog dialog(c.mode, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(Child<QLabel>(dialog, "warningLabel")->text(), c.warning);
        // A child reports itself as not visible until its window is shown, so this check means
        // something only after show().
        for (const char* name : c.hidden) EXPECT_FALSE(Child<QLineEdit>(dialog, name)->isVisible()) << name;
        EXPECT_FALSE(Ok(dialog)->isEnabled());
        // OK only once every shown field holds something.
        for (size_t i = 0; i < c.shown.size(); ++i) {
            // Checked before each field is filled: with three fields OK must be off after none,
            // one and two of them, and the check behind the loop expects it on after the third.
            EXPECT_FALSE(Ok(dialog)->isEnabled());
            QLineEdit* edit = Child<QLineEdit>(dialog, c.shown[i]);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(edit, "pass");
        }
        EXPECT_TRUE(Ok(dialog)->isEnabled());
        EXPECT_TRUE(SaveScreenshot(dialog, c.picture));
        // Showing the text, then a wiped field disables OK again.
        ClickBox(Child<QCheckBox>(dialog, "toggleShowPasswordButton"));
        EXPECT_EQ(Child<QLineEdit>(dialog, c.shown[0])->echoMode(), QLineEdit::Normal);
        // Calling by name through the meta-object reaches the slot whatever its access level. In
        // the same thread it runs at once, so the checks below see the cleared fields.
        QMetaObject::invokeMethod(&dialog, "secureClearPassFields");
        EXPECT_FALSE(Ok(dialog)->isEnabled());
        for (const char* name : c.shown) EXPECT_TRUE(Child<QLineEdit>(dialog, name)->text().isEmpty());
    }
}

TEST(AskPassphraseDialog, WarnsOfCapsLockAndLimitsTheLength)
{
    AskPassphraseDialog dialog(AskPassphraseDialog::UnlockWallet, nullptr);
    dialog.show();
    QLineEdit* edit = Child<QLineEdit>(dialog, "passEdit1");
    QLabel* caps = Child<QLabel>(dialog, "capsLabel");
    const QString warning = "Warning: The Caps Lock key is on!";
    struct Key {
        char key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        bool warned;
    };
    // Text as the keyboard gives it: a letter of the wrong case for the
    // Shift state warns, the right case clears, a digit changes nothing.
    const std::vector<Key> keys{
        {'A', Qt::NoModifier, "A", true},  {'1', Qt::NoModifier, "1", true}, {'a', Qt::NoModifier, "a", false},
        {'a', Qt::ShiftModifier, "a", true}, {'A', Qt::ShiftModifier, "A", false},
    };
    for (const Key& k : keys) {
        // Built by hand so that the letter's case and the Shift state can disagree: "a" with Shift
        // held means that Caps Lock is on, "A" with Shift that it is off.
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
        QApplication::sendEvent(edit, &press);
        EXPECT_EQ(caps->text(), k.warned ? warning : QString()) << k.text << " " << int(k.modifiers);
    }
    // The last row of the table cleared the warning, so it is raised again here, for the picture
    // and as the known starting state of the two Caps Lock presses below.
    QKeyEvent upper(QEvent::KeyPress, 'A', Qt::NoModifier, "A");
    QApplication::sendEvent(edit, &upper);
    EXPECT_TRUE(SaveScreenshot(dialog, "askpassphrase-capslock"));
    // Caps Lock pressed with the dialog focused flips the belief.
    QTest::keyClick(&dialog, Qt::Key_CapsLock);
    EXPECT_TRUE(caps->text().isEmpty());
    QTest::keyClick(&dialog, Qt::Key_CapsLock);
    EXPECT_EQ(caps->text(), warning);

    edit->clear();
    // One character more than the limit goes in at once, as a paste would, and the last one is
    // cut. The field was cleared first, so the letters left by the key events take up no room.
    edit->insert(QString(1025, 'x'));
    EXPECT_EQ(edit->text().size(), 1024);
}

// The third constructor argument is the destination: the dialog writes the confirmed passphrase
// there. Each block declares `out` before its dialog, so the string outlives the dialog that was
// given its address.
TEST(AskPassphraseDialog, NewWalletPassphraseIsConfirmedIntoTheDestination)
{
    // Cancel at the question: rejected, nothing handed back.
    {
        SecureString out;
        AskPassphraseDialog dialog(AskPassphraseDialog::EncryptWallet, nullptr, &out);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        QTest::keyClicks(Child<QLineEdit>(dialog, "passEdit2"), "new one");
        QTest::keyClicks(Child<QLineEdit>(dialog, "passEdit3"), "new one");
        // The answers are set up before the click because the message boxes open while the click
        // is still being handled. They are used in order, one per box.
        BoxSequence boxes({"Cancel"});
        QTest::mouseClick(Ok(dialog), Qt::LeftButton);
        // An ASSERT, since it leaves the test when no box came up and the indexing below would
        // have nothing to read.
        ASSERT_EQ(boxes.Boxes().size(), 1);
        EXPECT_EQ(boxes.Boxes()[0].title, "Confirm wallet encryption");
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR RUDEZUS</b>!<br><br>Are you sure you wish to encrypt your wallet?");
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_TRUE(out.empty());
    }
    // A mismatch: the box, the dialog stays, the fields are empty.
    {
        SecureString out;
        AskPassphraseDialog dialog(AskPassphraseDialog::EncryptWallet, nullptr, &out);
        dialog.show();
        QTest::keyClicks(Child<QLineEdit>(dialog, "passEdit2"), "one");
        QTest::keyClicks(Child<QLineEdit>(dialog, "passEdit3"), "two");
        // Two answers, because the mismatch is reported only after the question is confirmed:
        // "Yes" goes to the question and "OK" to the failure box.
        BoxSequence boxes({"Yes", "OK"});
        QTest::mouseClick(Ok(dialog), Qt::LeftButton);
        ASSERT_EQ(boxes.Boxes().size(), 2);
        EXPECT_EQ(boxes.Boxes()[1].title, "Wallet encryption failed");
        EXPECT_EQ(boxes.Boxes()[1].text, "The supplied passphrases do not match.");
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(Child<QLineEdit>(dialog, "passEdit2")->text().isEmpty());
        EXPECT_TRUE(out.empty());
    }
    // Equal, with a NUL pasted in: used up to the NUL, the reminder shown.
    {
        SecureString out;
        AskPassphraseDialog dialog(AskPassphraseDialog::EncryptWallet, nullptr, &out);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.show();
        // Joined from pieces, as a QString made from one C string literal would end at the NUL.
        // The field receives 6 + 1 + 4 = 11 characters, of which the first six come back.
        const QString with_nul = QString("secret") + QChar(0) + "tail";
        Child<QLineEdit>(dialog, "passEdit2")->insert(with_nul);
        Child<QLineEdit>(dialog, "passEdit3")->insert(with_nul);
        BoxSequence boxes({"Yes", "OK"});
        QTest::mouseClick(Ok(dialog), Qt::LeftButton);
        ASSERT_EQ(boxes.Boxes().size(), 2);
        EXPECT_EQ(boxes.Boxes()[1].title, "Wallet to be encrypted");
        EXPECT_EQ(boxes.Boxes()[1].text,
                  "<qt>Your wallet is about to be encrypted. Remember that encrypting your wallet cannot fully protect your rudezus from being stolen by malware infecting your computer.</b></qt>");
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_EQ(std::string(out.begin(), out.end()), "secret");
        // The passphrase is six characters long, yet the string has room for the 1024 that the
        // fields allow, so even the longest one fits without a new allocation.
        EXPECT_GE(out.capacity(), 1024u);
        for (const char* name : {"passEdit1", "passEdit2", "passEdit3"}) EXPECT_TRUE(Child<QLineEdit>(dialog, name)->text().isEmpty());
    }
    // 1024 characters pass whole.
    {
        SecureString out;
        AskPassphraseDialog dialog(AskPassphraseDialog::EncryptWallet, nullptr, &out);
        dialog.show();
        // Exactly the limit the fields enforce, so nothing may be cut on the way to the
        // destination.
        const QString longest(1024, 'k');
        Child<QLineEdit>(dialog, "passEdit2")->insert(longest);
        Child<QLineEdit>(dialog, "passEdit3")->insert(longest);
        BoxSequence boxes({"Yes", "OK"});
        QTest::mouseClick(Ok(dialog), Qt::LeftButton);
        EXPECT_EQ(out.size(), 1024u);
    }
}

// One dialog goes through all the steps, and each step starts from the boxes as the one before
// left them. Moving or inserting a click changes what the later checks should expect.
TEST(CreateWalletDialog, KeepsTheOptionsConsistent)
{
    CreateWalletDialog dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Create Wallet");
    QLineEdit* name = Child<QLineEdit>(dialog, "wallet_name_line_edit");
    QCheckBox* encrypt = Child<QCheckBox>(dialog, "encrypt_wallet_checkbox");
    QCheckBox* no_keys = Child<QCheckBox>(dialog, "disable_privkeys_checkbox");
    QCheckBox* blank = Child<QCheckBox>(dialog, "blank_wallet_checkbox");
    QCheckBox* descriptors = Child<QCheckBox>(dialog, "descriptor_checkbox");
    QCheckBox* signer = Child<QCheckBox>(dialog, "external_signer_checkbox");
    EXPECT_EQ(name->placeholderText(), "Choose a name for this wallet");
    EXPECT_EQ(Ok(dialog)->text(), "Create");
    EXPECT_EQ(Ok(dialog)->toolTip(), "Type a name for the wallet first.");
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    // Typing one letter and erasing it shows that OK follows the name both ways. It also leaves
    // the name empty for the text typed near the end.
    QTest::keyClicks(name, "x");
    EXPECT_TRUE(Ok(dialog)->isEnabled());
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_FALSE(Ok(dialog)->isEnabled());

    // No private keys: blank, not encrypted; unchecking blank undoes it.
    ClickBox(no_keys);
    EXPECT_TRUE(blank->isChecked());
    EXPECT_FALSE(encrypt->isEnabled());
    EXPECT_FALSE(encrypt->isChecked());
    // A wallet without private keys has to be blank, so taking blank away must take the no-keys
    // choice with it, which in turn frees the encryption box.
    ClickBox(blank);
    EXPECT_FALSE(no_keys->isChecked());
    EXPECT_TRUE(encrypt->isEnabled());
    // Encrypting: the no-keys option goes away and comes back unchecked.
    ClickBox(encrypt);
    EXPECT_FALSE(no_keys->isEnabled());
    ClickBox(encrypt);
    EXPECT_TRUE(no_keys->isEnabled());
    EXPECT_FALSE(no_keys->isChecked());
    // Descriptors are their own choice.
    ClickBox(descriptors);
    EXPECT_TRUE(dialog.descriptorsChecked());
    EXPECT_FALSE(dialog.blankChecked());

    // The node's signer list is always empty here: the box stays off.
    dialog.setSignerList({});
    EXPECT_FALSE(signer->isEnabled());
    EXPECT_EQ(signer->toolTip(), "Compiled without external signing support (required for external signing)");
    // A disabled box ignores the click, so the choice must still read as off.
    ClickBox(signer);
    EXPECT_FALSE(dialog.externalSignerChecked());

    QTest::keyClicks(name, "savings & <b>more</b>");
    // The third click on this box: the first two, further up, switched it on and off again, so
    // this one leaves it on.
    ClickBox(encrypt);
    // The markup characters must come back exactly as typed, neither escaped nor dropped.
    EXPECT_EQ(dialog.walletNameText(), "savings & <b>more</b>");
    EXPECT_TRUE(dialog.encryptChecked());
    EXPECT_TRUE(SaveScreenshot(dialog, "createwallet"));
}

// The dialog is not shown and no box is clicked: the whole state checked below comes from
// setSignerList.
TEST(CreateWalletDialog, ASignerNamesTheWallet)
{
    struct Signer : interfaces::ExternalSigner {
        std::string getName() override { return "ledger one"; }
    };
    // The test keeps ownership of the signers, and the list is declared before the dialog so that
    // it outlives it.
    std::vector<std::unique_ptr<interfaces::ExternalSigner>> signers;
    signers.push_back(std::make_unique<Signer>());
    CreateWalletDialog dialog(nullptr);
    dialog.setSignerList(signers);
    EXPECT_EQ(dialog.walletNameText(), "ledger one");
    // The name taken from the signer counts like a typed one, so OK is on without a key press.
    EXPECT_TRUE(Ok(dialog)->isEnabled());
    EXPECT_TRUE(dialog.externalSignerChecked());
    EXPECT_FALSE(dialog.encryptChecked());
    // These follow the rule of the test above: a wallet without private keys is blank, and
    // encryption is both unchecked and disabled.
    EXPECT_TRUE(dialog.disablePrivateKeysChecked());
    EXPECT_TRUE(dialog.blankChecked());
    EXPECT_TRUE(dialog.descriptorsChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "encrypt_wallet_checkbox")->isEnabled());
}
