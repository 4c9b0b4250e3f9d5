// The validated line edit, the value combo box and the address validators,
// driven through the keyboard, the clipboard and focus moves of a shown
// window, and judged by what the user sees (text and red background).
#include <test/qt/chain_fixture.h>
#include <test/qt/screenshot.h>

#include <qt/qvalidatedlineedit.h>
#include <qt/qvaluecombobox.h>
#include <qt/rudezuaddressvalidator.h>

#include <script/destination_io.h>
#include <script/standard.h>

#include <QApplication>
#include <QClipboard>
#include <QIntValidator>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Judges by the style sheet, not by pixels, so it also works on a field that was never shown. A
// change of the field's error colour has to be made here too.
bool ShownRed(const QWidget& widget)
{
    return widget.styleSheet().contains(QStringLiteral("background:#FF8080"));
}

/** A shown, active window with the field under test and a second line edit
 *  that takes the focus when the user tabs away. */
struct EditWindow {
    // Parent of both fields and of the layout, so it deletes them; the two pointers below are
    // valid as long as this struct lives.
    QWidget window;
    QValidatedLineEdit* edit;
    QLineEdit* next;

    EditWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        edit = new QValidatedLineEdit(&window);
        next = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(next);
        window.resize(420, 80);
        window.show();
        // A widget has the keyboard focus only in an active window, so activation is awaited
        // before setFocus(). The checks are EXPECT because a fatal ASSERT cannot be used in a
        // constructor.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        EXPECT_TRUE(edit->hasFocus());
    }
    // Tab follows the order of creation, from edit to next, and so gives the field a real
    // focus-out, which is when it judges its text.
    void Leave() { QTest::keyClick(edit, Qt::Key_Tab); }
    void Paste(const QString& text)
    {
        // Ctrl+V takes the way of a user's paste, through the validator set on the field, which
        // may clean or refuse the text. The previous content of the clipboard is lost.
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
};

class AddressFieldTest : public GuiChainTest
{
protected:
    /** An address of the chain, which stays selected. */
    static std::string AddressOfChain(const std::string& chain, unsigned char byte)
    {
        // The chain has to be selected before the address is encoded, and it remains selected for
        // whatever is validated later. With several calls, the last one decides.
        UseChain(chain);
        // One byte repeated 20 times makes the key hash, so two chains given the same byte differ
        // in the encoding alone.
        return EncodeDestination(WitnessV0KeyHash(CKeyHash(Blob160(std::vector<unsigned char>(20, byte)))));
    }
};

} // namespace

TEST(QValidatedLineEdit, MetaObjectListsSignalThenSlotsInOrder)
{
    // Starting at methodOffset() leaves out what is inherited from QLineEdit. The list is in
    // declaration order with signals first, so reordering the slots fails this test.
    const QMetaObject& meta = QValidatedLineEdit::staticMetaObject;
    std::vector<std::string> names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) names.emplace_back(meta.method(i).methodSignature().constData());
    EXPECT_EQ(names, (std::vector<std::string>{"validationDidChange(QValidatedLineEdit*)", "setText(QString)", "setValid(bool)",
                                               "setEnabled(bool)", "markValid()", "checkValidity()"}));
    // propertyCount() includes the inherited properties; equal to the offset, it means that the
    // class adds none.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
}

TEST(QValidatedLineEdit, IncompleteTextTurnsRedOnFocusOutAndPlainOnFocusInOrEdit)
{
    EditWindow ui;
    QIntValidator range(100, 999);
    ui.edit->setValidator(&range);
    // Counts the judgements, not the changes of look: the signal comes with a good verdict as well
    // as with a bad one.
    QSignalSpy judged(ui.edit, &QValidatedLineEdit::validationDidChange);

    QTest::keyClicks(ui.edit, QStringLiteral("12")); // Intermediate for 100..999
    EXPECT_EQ(ui.edit->text(), QStringLiteral("12"));
    EXPECT_FALSE(ShownRed(*ui.edit));
    ui.Leave();
    EXPECT_TRUE(ui.next->hasFocus());
    EXPECT_TRUE(ShownRed(*ui.edit));
    EXPECT_FALSE(ui.edit->isValid());
    EXPECT_EQ(judged.count(), 1);
    ASSERT_TRUE(SaveScreenshot(ui.window, QStringLiteral("validatedlineedit_red")));

    ui.edit->setFocus(); // focus-in shows it plain
    EXPECT_FALSE(ShownRed(*ui.edit));
    ui.Leave();
    EXPECT_TRUE(ShownRed(*ui.edit));
    ui.edit->setFocus();
    // Puts the cursor behind "12", so that the next key makes "123".
    QTest::keyClick(ui.edit, Qt::Key_End);
    QTest::keyClick(ui.edit, Qt::Key_3); // "123": complete
    ui.Leave();
    EXPECT_FALSE(ShownRed(*ui.edit));
    EXPECT_TRUE(ui.edit->isValid());
    EXPECT_EQ(judged.count(), 3); // every focus-out judged, whatever the outcome
    ASSERT_TRUE(SaveScreenshot(ui.window, QStringLiteral("validatedlineedit_plain")));

    // A change of the text alone shows it plain again.
    ui.edit->setValid(false);
    EXPECT_TRUE(ShownRed(*ui.edit));
    ui.edit->setFocus();
    // The focus-in has just made the field plain, so it is set red once more; now the change of
    // text by Backspace is what has to clear it.
    ui.edit->setValid(false);
    QTest::keyClick(ui.edit, Qt::Key_Backspace);
    EXPECT_FALSE(ShownRed(*ui.edit));
}

TEST(QValidatedLineEdit, SetTextEnableAndClearJudgeOrResetTheLook)
{
    // Never shown and never focused: setText(), setEnabled() and clear() have to set the look
    // without any focus move.
    QValidatedLineEdit edit;
    QIntValidator range(100, 999);
    edit.setValidator(&range);
    QSignalSpy judged(&edit, &QValidatedLineEdit::validationDidChange);

    // "5" could still grow into a number from 100 to 999, so it is incomplete, and setText()
    // judges at once instead of waiting for a focus-out.
    edit.setText(QStringLiteral("5"));
    EXPECT_TRUE(ShownRed(edit));
    edit.setText(QString()); // empty is valid, and still judged
    EXPECT_FALSE(ShownRed(edit));
    EXPECT_EQ(judged.count(), 2);
    // The signal carries the field that was judged, so one slot can serve several fields.
    ASSERT_EQ(judged.at(1).at(0).value<QValidatedLineEdit*>(), &edit);

    edit.setText(QStringLiteral("5"));
    edit.setEnabled(false); // a disabled field is always shown valid
    EXPECT_FALSE(ShownRed(edit));
    EXPECT_FALSE(edit.isEnabled());
    edit.setEnabled(true); // and judged at once when enabled
    EXPECT_TRUE(ShownRed(edit));
    EXPECT_TRUE(edit.isEnabled());
    edit.clear();
    EXPECT_FALSE(ShownRed(edit));
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(QValueComboBox, ValueIsTheCurrentEntrysDataAndUnknownValuesSelectNothing)
{
    QValueComboBox box;
    // The user property is what Qt's QDataWidgetMapper reads and writes, so mapping this box to a
    // model column depends on it being "value".
    EXPECT_STREQ(box.metaObject()->userProperty().name(), "value");
    box.addItem(QStringLiteral("one"), QStringLiteral("a"));
    box.addItem(QStringLiteral("two"), QStringLiteral("b"));
    // A number among texts: values are compared as variants, not as strings.
    box.addItem(QStringLiteral("three"), 3);
    // The first entry added to a combo box becomes current by itself. The spy starts after that,
    // so the counts below come from setting values.
    QSignalSpy changed(&box, &QValueComboBox::valueChanged);

    box.setValue(QStringLiteral("b"));
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.value(), QVariant(QStringLiteral("b")));
    EXPECT_EQ(changed.count(), 1);
    box.setValue(QStringLiteral("B")); // case-sensitive: no entry
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_FALSE(box.value().isValid());
    EXPECT_EQ(changed.count(), 2);
    // The index goes from -1 to -1, so there is no change to report and the count stays at 2.
    box.setValue(QVariant()); // nothing current stays nothing current
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(changed.count(), 2);
    // setProperty() returns true only for a property declared in the class; for an unknown name it
    // would add a dynamic one and return false.
    EXPECT_TRUE(box.setProperty("value", 3));
    EXPECT_EQ(box.currentText(), QStringLiteral("three"));
    EXPECT_EQ(changed.count(), 3);

    // The role decides what value() reads and what setValue() searches. The same entry now gives
    // its text instead of 3, and "one" is found by its text although its data is "a".
    box.setRole(Qt::DisplayRole);
    EXPECT_EQ(box.value(), QVariant(QStringLiteral("three")));
    box.setValue(QStringLiteral("one"));
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST(RudezuAddressEntryValidator, CleansSpacesAndRefusesForeignCharacters)
{
    // The validator edits the text in place, so a case gives both the text it must leave and its
    // verdict.
    struct Case {
        QString input;
        QString cleaned;
        QValidator::State state;
    };
    // Neither the zero-width space nor the byte order mark is a space to QChar::isSpace(), so they
    // need handling apart from ordinary blanks.
    const QString zwsp(QChar(0x200B));
    const QString bom(QChar(0xFEFF));
    const std::vector<Case> cases{
        {QString(), QString(), QValidator::Intermediate},
        {QStringLiteral(" ab c") + zwsp + QStringLiteral("d "), QStringLiteral("abcd"), QValidator::Acceptable},
        {QStringLiteral("\t\n\r\v\f") + QChar(0x00A0) + QChar(0x2028) + QChar(0x3000) + bom, QString(), QValidator::Acceptable},
        {QStringLiteral("loi0LZ9"), QStringLiteral("loi0LZ9"), QValidator::Acceptable},
        {QStringLiteral("abI"), QStringLiteral("abI"), QValidator::Invalid},
        {QStringLiteral("abO"), QStringLiteral("abO"), QValidator::Invalid},
        {QStringLiteral("ab-c"), QStringLiteral("ab-c"), QValidator::Invalid},
        {QStringLiteral("ab_c"), QStringLiteral("ab_c"), QValidator::Invalid},
        {QStringLiteral("ab") + QChar(0x00E9), QStringLiteral("ab") + QChar(0x00E9), QValidator::Invalid},
        {QStringLiteral("ab") + QChar(0x0430), QStringLiteral("ab") + QChar(0x0430), QValidator::Invalid}, // Cyrillic a
    };
    RudezuAddressEntryValidator validator;
    for (const Case& c : cases) {
        QString text = c.input;
        int pos = text.size();
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.input.toStdString();
        EXPECT_EQ(text, c.cleaned) << c.input.toStdString();
        // The cursor starts behind the uncleaned text and has to move back with it: the second
        // case shrinks from 8 characters to 4, so a position of 8 would lie outside.
        EXPECT_LE(pos, text.size());
    }
}

TEST(RudezuAddressEntryValidator, TypedAndPastedTextIsCleanedOrRefused)
{
    EditWindow ui;
    RudezuAddressEntryValidator validator;
    ui.edit->setValidator(&validator);

    ui.Paste(QStringLiteral(" ab c") + QChar(0x200B) + QStringLiteral("d "));
    EXPECT_EQ(ui.edit->text(), QStringLiteral("abcd"));
    // Each of these is refused whole and must leave the earlier text as it was.
    for (const QString& refused : {QStringLiteral("I"), QStringLiteral("O"), QStringLiteral("-"), QStringLiteral("_"), QString(QChar(0x00FC))}) {
        ui.Paste(refused);
        EXPECT_EQ(ui.edit->text(), QStringLiteral("abcd")) << refused.toStdString();
    }
    QTest::keyClicks(ui.edit, QStringLiteral("e I-f"));
    EXPECT_EQ(ui.edit->text(), QStringLiteral("abcdef"));

    // A 100 kB paste of address characters is taken whole (up to the line
    // edit's own length limit); one of foreign characters changes nothing.
    ui.edit->setMaxLength(200000);
    ui.edit->clear();
    // More than QLineEdit's default limit of 32767 characters, which would have cut the text short
    // had it not been raised above.
    ui.Paste(QString(100000, QLatin1Char('q')));
    EXPECT_EQ(ui.edit->text().size(), 100000);
    ui.Paste(QString(100000, QLatin1Char('-')));
    EXPECT_EQ(ui.edit->text().size(), 100000);
}

TEST(RudezuAddressValidators, RandomAndTruncatedTextIsJudgedCleanly)
{
    RudezuAddressEntryValidator entry;
    RudezuAddressCheckValidator check;
    // The C++ standard fixes the sequence of mt19937 for a given seed, so a failing round comes
    // back on every platform.
    std::mt19937 random(20261228);
    // Address characters mixed with refused ones, blanks, invisible characters, half of a
    // surrogate pair and a null character.
    const std::vector<char16_t> alphabet{u'a', u'Z', u'0', u'1', u'I', u'O', u' ', u'\t', 0x200B, 0xFEFF, 0x00A0, u'-', 0x00E9, 0xD800, 0x0000, u'q'};
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 80);
        for (int i = 0; i < length; ++i) text.append(QChar(alphabet[random() % alphabet.size()]));
        // Shortens by 7 at a time: a text of 20 is tried at 20, 13 and 6 characters.
        for (int cut = text.size(); cut >= 0; cut -= 7) {
            QString piece = text.left(cut);
            // The + 1 allows the position behind the last character and avoids a division by zero
            // when the piece is empty.
            int pos = static_cast<int>(random() % (piece.size() + 1));
            const QValidator::State state = entry.validate(piece, pos);
            EXPECT_LE(pos, piece.size());
            if (state == QValidator::Acceptable) {
                for (const QChar ch : piece) EXPECT_TRUE(ch.isLetterOrNumber() && ch.unicode() < 0x80 && ch != u'I' && ch != u'O');
            }
            // The check validator gives a final verdict. It sees the piece as the entry validator
            // left it, with pos already adjusted.
            EXPECT_NE(check.validate(piece, pos), QValidator::Intermediate);
        }
    }
}

TEST_F(AddressFieldTest, AnotherChainsAddressTurnsRedOnFocusOut)
{
    // The order matters: regtest is selected last and is therefore the chain the validators judge
    // by.
    const std::string foreign = AddressOfChain("korvane", 0x42);
    const std::string own = AddressOfChain("regtest", 0x42);
    // With equal addresses the rest of the test would prove nothing.
    ASSERT_NE(foreign, own);

    RudezuAddressCheckValidator check;
    QString text = QString::fromStdString(own);
    int pos = 0;
    EXPECT_EQ(check.validate(text, pos), QValidator::Acceptable);
    text = QString::fromStdString(foreign);
    EXPECT_EQ(check.validate(text, pos), QValidator::Invalid);
    // Empty text is no address to this validator, although the field itself shows an empty text as
    // valid.
    text.clear();
    EXPECT_EQ(check.validate(text, pos), QValidator::Invalid);

    EditWindow ui;
    RudezuAddressEntryValidator entry;
    // The entry validator works on every key, the check validator when the field is judged as a
    // whole on losing the focus.
    ui.edit->setValidator(&entry);
    ui.edit->setCheckValidator(&check);
    QSignalSpy judged(ui.edit, &QValidatedLineEdit::validationDidChange);

    QTest::keyClicks(ui.edit, QString::fromStdString(own));
    ui.Leave();
    EXPECT_EQ(ui.edit->text(), QString::fromStdString(own));
    EXPECT_FALSE(ShownRed(*ui.edit));
    EXPECT_TRUE(ui.edit->isValid());

    ui.edit->setFocus();
    // Selected so that the first key typed replaces the earlier address.
    ui.edit->selectAll();
    QTest::keyClicks(ui.edit, QString::fromStdString(foreign)); // every character passes the entry validator
    EXPECT_EQ(ui.edit->text(), QString::fromStdString(foreign));
    // A complete but foreign address stays plain as long as the user is in the field.
    EXPECT_FALSE(ShownRed(*ui.edit));
    ui.Leave();
    EXPECT_TRUE(ShownRed(*ui.edit));
    EXPECT_FALSE(ui.edit->isValid());
    EXPECT_EQ(judged.count(), 2);
    ASSERT_TRUE(SaveScreenshot(ui.window, QStringLiteral("addressfield_other_chain_red")));
}
