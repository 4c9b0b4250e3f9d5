// The amount field driven as a user drives it: keys, pastes, arrow keys,
// focus moves and the asset chooser, judged by the text shown, the red
// background and the value the owner reads.
#include <test/qt/chain_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>

#include <qt/rudezuamountfield.h>

#include <assets/asset_directory.h>
#include <qt/assetamounts.h>
#include <qt/guiutil.h>
#include <qt/rudezuunits.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <set>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString THIN_SPACE(QChar(0x2009));

class AmountFieldTest : public GuiChainTest
{
protected:
    const CAsset gold = AssetOf(0x11);  // 2 decimals
    const CAsset seat = AssetOf(0x22);  // whole units
    const CAsset share = AssetOf(0x33); // 8 decimals

    QWidget m_window;
    RudezuAmountField* m_field{nullptr};
    QLineEdit* m_next{nullptr};

    void SetUp() override
    {
        GuiChainTest::SetUp();
        UseChain("korvane");
        ClearAssetDirectory();
        LoadAssetDirectoryFromOptions({gold.GetHex() + ":GOLD", seat.GetHex() + ":SEAT", share.GetHex() + ":SHARE"}, "KRV");
        SetAssetPrecision(gold, 2);
        SetAssetPrecision(seat, 0);
        SetAssetPrecision(share, 8);
    }
    void TearDown() override
    {
        ClearAssetDirectory();
        GuiChainTest::TearDown();
    }
    static CAsset Pegged() { return Params().GetConsensus().pegged_asset; }

    /** A shown, active window with a field and a line edit after it. */
    void Show(std::unique_ptr<RudezuAmountField> field)
    {
        auto* layout = new QVBoxLayout(&m_window);
        m_field = field.release();
        m_field->setParent(&m_window);
        m_next = new QLineEdit(&m_window);
        layout->addWidget(m_field);
        layout->addWidget(m_next);
        m_window.resize(480, 90);
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        Edit()->setFocus();
        ASSERT_TRUE(Edit()->hasFocus());
    }
    AmountSpinBox* Box() const { return m_field->findChild<AmountSpinBox*>(); }
    QComboBox* Chooser() const { return m_field->findChild<QComboBox*>(); }
    QLineEdit* Edit() const { return Box()->findChild<QLineEdit*>(); }
    QString Text() const { return Edit()->text(); }
    bool ShownRed() const { return Box()->styleSheet().contains(QStringLiteral("background:#FF8080")); }
    void Leave() { m_next->setFocus(); }
    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(Box(), Qt::Key_V, Qt::ControlModifier);
    }
    void Type(const QString& text) { QTest::keyClicks(Box(), text); }
    void Retype(const QString& text)
    {
        Edit()->selectAll();
        Type(text);
    }
    QStringList Entries() const
    {
        QStringList names;
        for (int i = 0; i < Chooser()->count(); ++i) names << Chooser()->itemText(i);
        return names;
    }
};

} // namespace

TEST_F(AmountFieldTest, FieldOfTheParentOnlyHidesItsChooser)
{
    Show(std::make_unique<RudezuAmountField>(nullptr));
    EXPECT_EQ(Chooser()->count(), 1);
    EXPECT_FALSE(Chooser()->isVisible());
    EXPECT_EQ(Chooser()->toolTip(), QStringLiteral("Custom asset (") + QString::fromStdString(Pegged().GetHex()) + QStringLiteral(")"));
    EXPECT_EQ(Chooser()->itemData(0, Qt::UserRole).typeName(), QStringLiteral("CAsset"));
    EXPECT_STREQ(m_field->metaObject()->userProperty().name(), "value");
    EXPECT_EQ(Box()->locale(), QLocale::c());

    m_field->setValue(150000000);
    EXPECT_EQ(Text(), QStringLiteral("1.50000000"));
    EXPECT_EQ(m_field->property("value").toLongLong(), 150000000);
    ASSERT_TRUE(SaveScreenshot(m_window, QStringLiteral("amountfield_one_asset")));
    m_field->setValue(MAX_MONEY); // the widest text the field must show whole
    ASSERT_TRUE(SaveScreenshot(m_window, QStringLiteral("amountfield_largest")));
}

TEST_F(AmountFieldTest, TypingRefusesWhatCannotBeAnAmount)
{
    Show(std::make_unique<RudezuAmountField>(nullptr));
    QSignalSpy changed(m_field, &RudezuAmountField::valueChanged);
    Type(QStringLiteral("1,5")); // the comma key types the decimal mark
    EXPECT_EQ(Text(), QStringLiteral("1.5"));
    EXPECT_EQ(changed.count(), 3);
    bool valid = false;
    EXPECT_EQ(m_field->value(&valid), 150000000);
    EXPECT_TRUE(valid);

    // Each keystroke that would make the text invalid is refused.
    Type(QStringLiteral("a.-x,"));
    EXPECT_EQ(Text(), QStringLiteral("1.5"));
    Type(QStringLiteral("1234567"));
    EXPECT_EQ(Text(), QStringLiteral("1.51234567"));
    Type(QStringLiteral("8")); // a ninth decimal
    EXPECT_EQ(Text(), QStringLiteral("1.51234567"));

    struct Case {
        QString paste;
        const char* why;
    };
    for (const Case& c : {Case{QStringLiteral("abc"), "letters"}, Case{QStringLiteral("1.2.3"), "a second mark"},
                          Case{QStringLiteral("0.123456789"), "nine decimals"}, Case{QStringLiteral("-1"), "minus"},
                          Case{QStringLiteral("-"), "minus alone"}, Case{QStringLiteral("-0"), "minus zero"},
                          Case{RudezuUnits::format(RudezuUnits::Whole, MAX_MONEY + 1), "above the money limit"},
                          Case{QString(10000, QLatin1Char('9')), "10,000 digits"}}) {
        Retype(QStringLiteral("7"));
        Edit()->selectAll();
        Paste(c.paste);
        EXPECT_EQ(Text(), QStringLiteral("7")) << c.why;
    }
    Edit()->selectAll();
    Paste(RudezuUnits::format(RudezuUnits::Whole, MAX_MONEY));
    EXPECT_EQ(m_field->value(), MAX_MONEY);

    // Leaving the field writes the amount in full.
    Retype(QStringLiteral("1."));
    Leave();
    EXPECT_EQ(Text(), QStringLiteral("1.00000000"));
    EXPECT_FALSE(ShownRed());
}

TEST_F(AmountFieldTest, LeavingAnEmptyFieldKeepsItOrFillsTheMinimum)
{
    Show(std::make_unique<RudezuAmountField>(nullptr));
    Leave();
    EXPECT_EQ(Text(), QString());
    EXPECT_FALSE(ShownRed());
    bool valid = true;
    EXPECT_EQ(m_field->value(&valid), 0);
    EXPECT_FALSE(valid);
    EXPECT_FALSE(m_field->validate()); // the owner's judgement paints it
    EXPECT_TRUE(ShownRed());
    Box()->setFocus(); // and focus-in clears it
    EXPECT_FALSE(ShownRed());

    m_field->setAllowEmpty(false);
    m_field->setMinimum(5000);
    Leave();
    EXPECT_EQ(Text(), QStringLiteral("0.00005000"));

    // Bounds apply when the user leaves; the minimum wins when they cross.
    m_field->setMaximum(1000);
    Box()->setFocus();
    Retype(QStringLiteral("3"));
    Leave();
    EXPECT_EQ(Text(), QStringLiteral("0.00005000"));
}

TEST_F(AmountFieldTest, ArrowKeysStepByAssetAndSaturate)
{
    Show(std::make_unique<RudezuAmountField>(std::set<CAsset>{Pegged(), gold, seat, share}, nullptr));
    m_field->setFullValue(Pegged(), 0);
    Edit()->clear();
    QTest::keyClick(Box(), Qt::Key_Down); // an empty text steps up only
    EXPECT_EQ(Text(), QString());
    m_field->setReadOnly(true); // and a read-only one not at all
    QTest::keyClick(Box(), Qt::Key_Up);
    EXPECT_EQ(Text(), QString());
    m_field->setReadOnly(false);
    QTest::keyClick(Box(), Qt::Key_Up);
    EXPECT_EQ(Text(), QStringLiteral("0.00100000"));
    QTest::keyClick(Box(), Qt::Key_Down);
    QTest::keyClick(Box(), Qt::Key_Down); // never below zero
    EXPECT_EQ(Text(), QStringLiteral("0.00000000"));

    m_field->selectAsset(share);
    Edit()->clear();
    QTest::keyClick(Box(), Qt::Key_Up);
    EXPECT_EQ(Text(), QStringLiteral("1"));
    EXPECT_EQ(m_field->fullValue(), std::make_pair(share, CAmount{100000000}));

    // The pegged asset stops at the money limit.
    m_field->setFullValue(Pegged(), MAX_MONEY - 1);
    QTest::keyClick(Box(), Qt::Key_Up);
    EXPECT_EQ(m_field->value(), MAX_MONEY);
    QTest::keyClick(Box(), Qt::Key_Up);
    EXPECT_EQ(m_field->value(), MAX_MONEY);

    // Another asset's large amount and a large owner step: the sum would
    // pass the 64-bit range and must stop at the maximum, not wrap to zero.
    const CAmount largest = 999999999999999999;
    m_field->setMaximum(largest);
    m_field->setSingleStep(std::numeric_limits<CAmount>::max() / 2);
    m_field->setFullValue(seat, 900000000000000000);
    EXPECT_EQ(Text(), QStringLiteral("900000000000000000"));
    Box()->stepBy(3);
    EXPECT_EQ(m_field->fullValue(), std::make_pair(seat, largest));
    QTest::keyClick(Box(), Qt::Key_Up); // the maximum reached: another asset still steps, and stays
    EXPECT_EQ(m_field->fullValue(), std::make_pair(seat, largest));
    Box()->stepBy(-3);
    EXPECT_EQ(m_field->fullValue(), std::make_pair(seat, CAmount{0}));
    Box()->stepBy(std::numeric_limits<int>::min());
    EXPECT_EQ(m_field->fullValue(), std::make_pair(seat, CAmount{0}));
}

TEST_F(AmountFieldTest, ChooserFollowsTheAllowedAssets)
{
    Show(std::make_unique<RudezuAmountField>(nullptr));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("KRV")});
    m_field->setAllowedAssets({gold, seat, share});
    // The pegged asset stays while it is current.
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("KRV"), QStringLiteral("GOLD"), QStringLiteral("SEAT"), QStringLiteral("SHARE")}));
    EXPECT_TRUE(Chooser()->isVisible());
    EXPECT_EQ(Chooser()->currentText(), QStringLiteral("KRV"));

    QSignalSpy changed(m_field, &RudezuAmountField::valueChanged);
    Chooser()->setFocus();
    QTest::keyClick(Chooser(), Qt::Key_Down); // the user picks GOLD
    EXPECT_EQ(Chooser()->currentText(), QStringLiteral("GOLD"));
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("GOLD"), QStringLiteral("SEAT"), QStringLiteral("SHARE")}));
    EXPECT_EQ(Chooser()->toolTip(), QStringLiteral("Custom asset (") + QString::fromStdString(gold.GetHex()) + QStringLiteral(")"));
    EXPECT_GE(changed.count(), 1);

    Box()->setFocus();
    Type(QStringLiteral("1,5"));
    EXPECT_EQ(m_field->fullValue(), std::make_pair(gold, CAmount{150}));
    Type(QStringLiteral("5")); // GOLD has two decimals
    EXPECT_EQ(Text(), QStringLiteral("1.55"));
    Type(QStringLiteral("5"));
    EXPECT_EQ(Text(), QStringLiteral("1.55"));
    Chooser()->setFocus();
    EXPECT_EQ(Text(), QStringLiteral("1.55"));
    ASSERT_TRUE(SaveScreenshot(m_window, QStringLiteral("amountfield_three_assets")));
    // The chooser opened by a click lists the three assets.
    QTest::mouseClick(Chooser(), Qt::LeftButton);
    QWidget* popup = Chooser()->view()->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
    EXPECT_EQ(Chooser()->view()->model()->rowCount(), 3);
    ASSERT_TRUE(SaveScreenshot(*popup, QStringLiteral("amountfield_three_assets_chooser")));
    QTest::keyClick(Chooser()->view(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }));
    EXPECT_EQ(Chooser()->currentText(), QStringLiteral("GOLD"));

    // SEAT has no decimals: the text stays as typed, and shows red when the
    // user leaves the amount.
    QTest::keyClick(Chooser(), Qt::Key_Down);
    EXPECT_EQ(Chooser()->currentText(), QStringLiteral("SEAT"));
    EXPECT_EQ(Text(), QStringLiteral("1.55"));
    bool valid = true;
    EXPECT_EQ(m_field->fullValue(&valid), std::make_pair(seat, CAmount{0}));
    EXPECT_FALSE(valid);
    Box()->setFocus();
    Leave();
    EXPECT_EQ(Text(), QStringLiteral("1.55"));
    EXPECT_TRUE(ShownRed());
    ASSERT_TRUE(SaveScreenshot(m_window, QStringLiteral("amountfield_red")));
    Box()->setFocus();
    EXPECT_FALSE(ShownRed());

    // Back to the pegged asset: a text valid for it stays, another is cleared.
    m_field->setAllowedAssets({Pegged(), gold, seat}); // SHARE, not current, goes at once
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("GOLD"), QStringLiteral("SEAT"), QStringLiteral("KRV")}));
    QTest::keyClick(Chooser(), Qt::Key_Down);
    EXPECT_EQ(Chooser()->currentText(), QStringLiteral("KRV"));
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("GOLD"), QStringLiteral("SEAT"), QStringLiteral("KRV")}));
    EXPECT_EQ(Text(), QStringLiteral("1.55"));
    EXPECT_EQ(m_field->value(), 155000000);
    m_field->setFullValue(seat, 999999999999999999);
    EXPECT_EQ(Chooser()->currentText(), QStringLiteral("SEAT"));
    Chooser()->setCurrentIndex(2);
    EXPECT_EQ(Text(), QString());
    EXPECT_EQ(m_field->fullValue().first, Pegged());

    m_field->clear();
    EXPECT_EQ(Chooser()->currentIndex(), 0);
    EXPECT_EQ(Text(), QString());
}

// A 64-digit id as an entry widened the box to some 600 px and pushed the
// amount off a small screen's send page.
TEST_F(AmountFieldTest, AnUnnamedAssetIsItsShortIdAndLongNamesKeepTheBoxNarrow)
{
    const CAsset unnamed = AssetOf(0x5c);
    // The token registry is the process's and keeps what it learns: a token
    // id no other test uses.
    std::vector<unsigned char> token_bytes(32, 0x5d);
    token_bytes[0] = 0xa7;
    const CAsset token(token_bytes);
    GUIUtil::RegisterReissuanceTokens({{token, unnamed}});
    Show(std::make_unique<RudezuAmountField>(nullptr));
    m_field->setAllowedAssets({Pegged(), gold});
    const int narrow = Chooser()->sizeHint().width();
    m_field->setAllowedAssets({Pegged(), gold, unnamed, token});
    const QString hex = QString::fromStdString(unnamed.GetHex());
    const QString short_id = GUIUtil::ShortAssetId(unnamed);
    ASSERT_TRUE(Entries().contains(short_id)) << Entries().join(", ").toStdString();
    const int at = Chooser()->findText(short_id);
    EXPECT_EQ(Chooser()->itemData(at, Qt::ToolTipRole).toString(), hex);
    ASSERT_TRUE(Entries().contains("Inflation key (" + short_id + ")"));
    // The box keeps its width whatever the longest entry; the open list is as
    // wide as that entry.
    EXPECT_EQ(Chooser()->sizeHint().width(), narrow);
    EXPECT_GE(Chooser()->view()->minimumWidth(), Chooser()->view()->sizeHintForColumn(0));
    // Picked, an entry shows whole in the box (the inflation key's name,
    // the longest, too), the whole id in its tip.
    for (const QString& entry : {short_id, "Inflation key (" + short_id + ")", QString("GOLD"), short_id}) {
        Chooser()->setCurrentIndex(Chooser()->findText(entry));
        EXPECT_EQ(Chooser()->currentText(), entry);
        EXPECT_TRUE(ProcessEventsUntil([&] { return Chooser()->width() >= Chooser()->minimumWidth(); }));
        QStyleOptionComboBox opt;
        opt.initFrom(Chooser());
        opt.subControls = QStyle::SC_All;
        opt.frame = Chooser()->hasFrame();
        const QRect field = Chooser()->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, Chooser());
        EXPECT_GE(field.width(), Chooser()->fontMetrics().horizontalAdvance(entry)) << entry.toStdString();
        if (entry == short_id) {
            EXPECT_TRUE(Chooser()->toolTip().contains(hex));
        }
    }
}

TEST_F(AmountFieldTest, HugeAmountsOfOtherAssetsAreValid)
{
    Show(std::make_unique<RudezuAmountField>(std::set<CAsset>{Pegged(), seat}, nullptr));
    m_field->selectAsset(seat);
    Type(QStringLiteral("999999999999999999"));
    EXPECT_EQ(m_field->fullValue(), std::make_pair(seat, CAmount{999999999999999999}));
    Leave(); // bounded by the maximum, the money limit unless the owner sets one
    EXPECT_EQ(m_field->fullValue(), std::make_pair(seat, MAX_MONEY));
    EXPECT_FALSE(ShownRed());
    m_field->setMaximum(999999999999999999);
    Box()->setFocus();
    Retype(QStringLiteral("999999999999999999"));
    Leave();
    EXPECT_FALSE(ShownRed());
    EXPECT_EQ(Text().remove(THIN_SPACE), QStringLiteral("999999999999999999"));
}

TEST_F(AmountFieldTest, ValueOfAnotherAssetEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RudezuAmountField field(std::set<CAsset>{Pegged(), gold}, nullptr);
    field.setFullValue(gold, 100);
    EXPECT_EQ(field.fullValue(), std::make_pair(gold, CAmount{100}));
    EXPECT_DEATH(field.value(), "qt/rudezuamountfield: Assertion `val.first == Params\\(\\).GetConsensus\\(\\).pegged_asset' failed");
}

TEST_F(AmountFieldTest, MinimumSizeHintFitsTheLargestAmountAndIsKept)
{
    RudezuAmountField field(nullptr);
    AmountSpinBox* box = field.findChild<AmountSpinBox*>();
    const QSize hint = box->minimumSizeHint();
    const QString largest = QStringLiteral("21") + THIN_SPACE + QStringLiteral("000") + THIN_SPACE + QStringLiteral("000.00000000");
    EXPECT_GT(hint.width(), box->fontMetrics().horizontalAdvance(largest));
    QFont bigger = box->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 3);
    box->setFont(bigger);
    EXPECT_EQ(box->minimumSizeHint(), hint); // computed once
}

TEST_F(AmountFieldTest, RandomAndTruncatedTextIsJudgedCleanly)
{
    RudezuAmountField field(std::set<CAsset>{Pegged(), gold}, nullptr);
    AmountSpinBox* box = field.findChild<AmountSpinBox*>();
    std::mt19937 random(1228);
    const QString alphabet = QStringLiteral("0123456789.,-+ e\u2009x");
    for (const CAsset& asset : {Pegged(), gold}) {
        field.setFullValue(asset, 0);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            const int length = static_cast<int>(random() % 30);
            for (int i = 0; i < length; ++i) text.append(alphabet.at(static_cast<int>(random() % alphabet.size())));
            for (int cut = text.size(); cut >= 0; cut -= 5) {
                QString piece = text.left(cut);
                int pos = piece.size();
                const QValidator::State state = box->validate(piece, pos);
                ASSERT_NE(state, QValidator::Acceptable);
                QString fixed = piece;
                box->fixup(fixed);
                if (state == QValidator::Intermediate && !piece.isEmpty()) {
                    // A text that may stay is written back as a valid amount.
                    int fixed_pos = 0;
                    EXPECT_EQ(box->validate(fixed, fixed_pos), QValidator::Intermediate) << piece.toStdString();
                }
            }
        }
    }
}
