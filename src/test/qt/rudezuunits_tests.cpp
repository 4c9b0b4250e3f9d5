// The pegged asset's display units: known answers of format and parse in
// every unit and separator style, the unit names under the configured name,
// the list model, the HTML and masked forms and the fee-rate price.
#include <test/qt/chain_fixture.h>

#include <qt/rudezuunits.h>

#include <QModelIndex>

#include <limits>
#include <string>

namespace {

// The group separator, U+2009 THIN SPACE, built from its code point because in a literal it would
// look like a plain space.
const QString THIN(QChar(0x2009));

class RudezuUnitsTest : public GuiChainTest
{
};

// One row of the format table. A null text, as opposed to an empty one, says that the unit is
// invalid and format must return a null string.
struct FormatCase {
    int unit;
    CAmount amount;
    bool plus;
    RudezuUnits::SeparatorStyle separators;
    bool justify;
    QString text;
};

TEST_F(RudezuUnitsTest, FormatKnownAnswers)
{
    using R = RudezuUnits;
    // Standard style leaves a four-digit whole part alone (1234) and groups from five digits on
    // (12 345), while Always also splits 1234. The plus flag marks positive amounts only, so 0
    // stays unsigned. Justification pads the whole part of a Whole amount to eight characters:
    // seven spaces before the 1.
    const FormatCase cases[] = {
        {R::Whole, 0, false, R::Standard, false, "0.00000000"},
        {R::Whole, 0, true, R::Standard, false, "0.00000000"},
        {R::Whole, 150000000, true, R::Standard, false, "+1.50000000"},
        {R::Whole, -150000000, false, R::Standard, false, "-1.50000000"},
        {R::Whole, -150000000, true, R::Standard, false, "-1.50000000"},
        {R::Whole, 123456789012, false, R::Standard, false, "1234.56789012"},
        {R::Whole, 123456789012, false, R::Always, false, "1" + THIN + "234.56789012"},
        {R::Whole, 123456789012, false, R::Never, false, "1234.56789012"},
        {R::Whole, 1234567800000000, false, R::Standard, false, "12" + THIN + "345" + THIN + "678.00000000"},
        {R::Atom, 12345, false, R::Standard, false, "12" + THIN + "345"},
        {R::Atom, 1234, false, R::Standard, false, "1234"},
        {R::Atom, 123, false, R::Always, false, "123"},
        {R::Micro, 5, false, R::Standard, false, "0.05"},
        {R::Milli, 123456, false, R::Always, false, "1.23456"},
        {R::Whole, 100000000, false, R::Never, true, "       1.00000000"},
        // Justification spaces are characters that grouping counts.
        {R::Whole, 100000000, false, R::Always, true, "  " + THIN + "   " + THIN + "  1.00000000"},
        {R::Atom, 7, true, R::Never, true, "+               7"},
        {R::Whole, 4, false, R::Standard, false, "0.00000004"},
        // The extremes have exact digits: the magnitude is taken unsigned.
        {R::Whole, std::numeric_limits<CAmount>::min(), false, R::Never, false, "-92233720368.54775808"},
        {R::Atom, std::numeric_limits<CAmount>::min(), false, R::Always, false,
         "-9" + THIN + "223" + THIN + "372" + THIN + "036" + THIN + "854" + THIN + "775" + THIN + "808"},
        {R::Whole, std::numeric_limits<CAmount>::max(), true, R::Never, false, "+92233720368.54775807"},
        {4, 100, false, R::Standard, false, QString()},
        {-1, 100, false, R::Standard, false, QString()},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " amount " << c.amount);
        const QString text = RudezuUnits::format(c.unit, c.amount, c.plus, c.separators, c.justify);
        // Compared as standard strings, so a failure prints readable text.
        EXPECT_EQ(text.toStdString(), c.text.toStdString());
        // A null and an empty QString both convert to "", so the comparison above cannot tell them
        // apart.
        EXPECT_EQ(text.isNull(), c.text.isNull());
    }
}

struct ParseCase {
    int unit;
    QString text;
    bool ok;
    CAmount value; // what out holds afterwards (untouched: 777)
};

TEST_F(RudezuUnitsTest, ParseKnownAnswers)
{
    using R = RudezuUnits;
    // No row expects 777 as a parsed result, so finding it afterwards proves that parse did not
    // write to out.
    constexpr CAmount UNTOUCHED = 777;
    // Failures come in two kinds. Input refused for its shape (empty text, a second point, too
    // many decimals or too many characters) leaves out alone; input that fails in the number
    // conversion sets it to 0. The length limit counts the sign and the decimals filled up with
    // zeros: 9999999999 whole units make 10 + 8 = 18 characters and pass, one more digit or a
    // minus sign makes 19 and fails. That is why the largest 64-bit value, 19 digits long, is
    // refused in atoms although it would fit.
    const ParseCase cases[] = {
        {R::Whole, "1.5", true, 150000000},
        {R::Whole, "1" + THIN + "234.5", true, 123450000000},
        {R::Whole, "1 234.5", true, 123450000000},
        {R::Whole, "1,5", false, 0},
        {R::Whole, "1.123456789", false, UNTOUCHED},
        {R::Whole, "1.2.3", false, UNTOUCHED},
        {R::Whole, "", false, UNTOUCHED},
        {R::Whole, ".", true, 0},
        {R::Whole, " ", true, 0},
        {R::Whole, "   " + THIN, true, 0},
        {R::Whole, "-1", true, -100000000},
        {R::Whole, "+1", true, 100000000},
        {R::Whole, "9999999999", true, 999999999900000000},
        {R::Whole, "99999999999", false, UNTOUCHED},
        {R::Whole, "-999999999", true, -99999999900000000},
        {R::Whole, "-9999999999", false, UNTOUCHED},
        {R::Atom, "1.0", false, UNTOUCHED},
        {R::Atom, "1.", true, 1},
        {R::Atom, "999999999999999999", true, 999999999999999999},
        {R::Atom, "9223372036854775807", false, UNTOUCHED},
        {R::Micro, "0.05", true, 5},
        {R::Milli, "1.23456", true, 123456},
        {R::Whole, "1e5", false, 0},
        {R::Whole, "--1", false, 0},
        {R::Whole, "1.-5", false, 0},
        {R::Whole, "1\t2", false, 0},
        {R::Whole, QString::fromUtf8("\xd9\xa1"), false, 0}, // ARABIC-INDIC DIGIT ONE
        {R::Whole, QString::fromUtf8("\xef\xbc\x91"), false, 0}, // FULLWIDTH DIGIT ONE
        // Other white space is not removed; the conversion skips it only at the ends.
        {R::Whole, QString(QChar(0x00A0)) + "1", true, 100000000},
        {R::Whole, "\t1", true, 100000000},
        {R::Whole, "1\t", false, 0},
        {4, "1", false, UNTOUCHED},
        {-1, "1", false, UNTOUCHED},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " text '" << c.text.toStdString() << "'");
        // Set afresh for each row, so a value left by the row before cannot pass for this one's.
        CAmount out = UNTOUCHED;
        EXPECT_EQ(RudezuUnits::parse(c.unit, c.text, &out), c.ok);
        EXPECT_EQ(out, c.value);
        // A caller may pass null to check the text only; the verdict must be the same.
        EXPECT_EQ(RudezuUnits::parse(c.unit, c.text, nullptr), c.ok);
    }
}

TEST_F(RudezuUnitsTest, NamesFollowTheConfiguredNameAtEveryCall)
{
    // The Greek letter mu, not the look-alike micro sign U+00B5; the comparisons below tell them
    // apart.
    const QString mu(QChar(0x03BC));
    struct NameCase {
        std::string chain;
        std::string option;
        QString whole;
    };
    // An option replaces the chain's name entirely, so on test ABC gives ABC and not tABC. The
    // rows that set an option come last, so no default is checked after an override.
    const NameCase cases[] = {
        {"regtest", "", "KRV"}, {"main", "", "KRV"}, {"test", "", "tKRV"}, {"signet", "", "tKRV"},
        {"korvane", "", "KRV"}, {"regtest", "ABC", "ABC"}, {"test", "ABC", "ABC"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.chain + " " + c.option);
        UseChain(c.chain);
        // Set after the chain is chosen and expected in the very next call, so unitName must not
        // keep a name from an earlier call.
        if (!c.option.empty()) g_args.ForceSetArg("-defaultpeggedassetname", c.option);
        EXPECT_EQ(RudezuUnits::unitName(RudezuUnits::Whole), c.whole);
        EXPECT_EQ(RudezuUnits::unitName(RudezuUnits::Milli), "m" + c.whole);
        EXPECT_EQ(RudezuUnits::unitName(RudezuUnits::Micro), mu + c.whole);
        // The atom's name stays the same whatever the chain or the option.
        EXPECT_EQ(RudezuUnits::unitName(RudezuUnits::Atom), "rfa");
        EXPECT_EQ(RudezuUnits::shortUnitName(RudezuUnits::Micro), mu + c.whole);
        EXPECT_EQ(RudezuUnits::unitDescription(RudezuUnits::Milli), "Milli-" + c.whole + " (1 / 1" + THIN + "000)");
        EXPECT_EQ(RudezuUnits::unitDescription(RudezuUnits::Micro), "Micro-" + c.whole + " (1 / 1" + THIN + "000" + THIN + "000)");
        EXPECT_EQ(RudezuUnits::unitDescription(RudezuUnits::Atom), "rfa (1 / 100" + THIN + "000" + THIN + "000)");
        EXPECT_EQ(RudezuUnits::formatWithUnit(RudezuUnits::Milli, 123456, false, RudezuUnits::Always), "1.23456 m" + c.whole);
        EXPECT_EQ(RudezuUnits::amountColumnTitle(RudezuUnits::Whole), "Amount (" + c.whole + ")");
    }
    // The first value past the last unit, one further out and a negative one.
    for (const int unit : {4, 7, -1}) {
        EXPECT_EQ(RudezuUnits::unitName(unit), "???");
        EXPECT_EQ(RudezuUnits::unitDescription(unit), "???");
        // For an invalid unit the factor falls back to that of a whole unit while the decimals are
        // 0, so the two do not match there.
        EXPECT_EQ(RudezuUnits::unitFactor(unit), 100000000);
        EXPECT_EQ(RudezuUnits::unitDecimals(unit), 0);
        EXPECT_FALSE(RudezuUnits::isValidUnit(unit));
    }
    // An unknown unit drops the brackets instead of showing question marks in them.
    EXPECT_EQ(RudezuUnits::amountColumnTitle(7), "Amount");
}

TEST_F(RudezuUnitsTest, MaxAmountIsReadAtEveryCall)
{
    // MAX_MONEY is a process-wide variable, so its value is kept here and put back at the end for
    // the tests that follow. The checks between are EXPECTs, which do not leave the function on
    // failure, so the restoring line is still reached.
    const CAmount before = MAX_MONEY;
    EXPECT_EQ(RudezuUnits::maxAmount(), before);
    MAX_MONEY = 40000000000000000;
    EXPECT_EQ(RudezuUnits::maxAmount(), 40000000000000000);
    MAX_MONEY = before;
}

TEST_F(RudezuUnitsTest, HtmlAndMaskedForms)
{
    // What each group separator turns into in the HTML form: a small space that cannot break the
    // line.
    const QString span = "<span style='white-space: nowrap; font-size: 6pt'> </span>";
    // 100000000000000 atoms are 1000000 whole units, which gives two separators and so two inner
    // spans.
    EXPECT_EQ(RudezuUnits::formatHtmlWithUnit(RudezuUnits::Whole, 100000000000000, false, RudezuUnits::Always),
              "<span style='white-space: nowrap;'>1" + span + "000" + span + "000.00000000 KRV</span>");
    EXPECT_EQ(RudezuUnits::formatMasked(RudezuUnits::Whole, 150000000, RudezuUnits::Never, false), "       1.50000000 KRV");
    // Each digit becomes one #, while padding, point and unit name stay, so the masked text is as
    // long as the plain one.
    EXPECT_EQ(RudezuUnits::formatMasked(RudezuUnits::Whole, 150000000, RudezuUnits::Never, true), "       #.######## KRV");
    EXPECT_EQ(RudezuUnits::formatMasked(RudezuUnits::Atom, 5, RudezuUnits::Never, true), "               # rfa");
}

TEST_F(RudezuUnitsTest, ListModelRows)
{
    RudezuUnits model;
    EXPECT_EQ(model.rowCount(), 4);
    // The parent index is ignored: a row of the model also reports four rows.
    EXPECT_EQ(model.rowCount(model.index(0)), 4);
    const QList<RudezuUnits::Unit> units = RudezuUnits::allUnits();
    // An ASSERT, because the loop below indexes the list up to 3.
    ASSERT_EQ(units.size(), 4);
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = model.index(row);
        // Row number and unit value are the same number, so reordering the units would also change
        // what a row stands for.
        EXPECT_EQ(units[row], row);
        EXPECT_EQ(model.data(index, Qt::DisplayRole).toString(), RudezuUnits::unitName(row));
        EXPECT_EQ(model.data(index, Qt::EditRole).toString(), RudezuUnits::unitName(row));
        EXPECT_EQ(model.data(index, Qt::ToolTipRole).toString(), RudezuUnits::unitDescription(row));
        EXPECT_EQ(model.data(index, RudezuUnits::UnitRole).toInt(), row);
        EXPECT_FALSE(model.data(index, Qt::DecorationRole).isValid());
    }
    // Row 4 does not exist, so index() returns an invalid index, which data must answer with an
    // empty variant.
    EXPECT_FALSE(model.data(model.index(4), Qt::DisplayRole).isValid());
    // The class name comes from the class's own meta-object; without Q_OBJECT it would be the base
    // class's name.
    EXPECT_EQ(QString(model.metaObject()->className()), "RudezuUnits");
}

TEST_F(RudezuUnitsTest, RateToUnitPrice)
{
    // The price is rate / 10^8 times 10^(decimals - 8), so a rate of 100000000 gives 1 at eight
    // decimals and 100 at ten.
    EXPECT_DOUBLE_EQ(RateToUnitPrice(100000000, 8), 1.0);
    EXPECT_DOUBLE_EQ(RateToUnitPrice(100000000, 0), 1e-8);
    EXPECT_DOUBLE_EQ(RateToUnitPrice(100000000, 10), 100.0);
    // Zero and negative rates give exactly 0, hence the exact comparison.
    EXPECT_EQ(RateToUnitPrice(0, 8), 0.0);
    EXPECT_EQ(RateToUnitPrice(-5, 8), 0.0);
    // 250000000 / 10^8 = 2.5, times 10^(2 - 8), is 2.5e-6.
    EXPECT_DOUBLE_EQ(RateToUnitPrice(250000000, 2), 2.5e-6);
}

} // namespace
