// Fixed-seed random and truncated input for the readers of outside text:
// payment URIs, pegged-asset and asset amounts (each parses or fails
// cleanly), and the round trips: parse(format(a)) = a over every unit and
// separator style, over 0 to 18 decimals, for payment URIs, and for CSV
// files read back cell by cell; the suffix rule of the save dialog.
#include <test/qt/chain_fixture.h>

#include <qt/assetamounts.h>
#include <qt/csvmodelwriter.h>
#include <qt/guiutil_window.h>
#include <qt/paymenturi.h>
#include <qt/rudezuunits.h>

#include <assets/asset_directory.h>
#include <test/primitives/robustness.h>

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <iterator>
#include <string>
#include <vector>

namespace {

/** Text built from the characters amount and URI readers meet, plus any
 *  code point. */
QString RandomText(robustness::Rng& rng, int max_length)
{
    // The three characters added at the end are a thin space, an Arabic-Indic digit one and a
    // no-break space: a digit and two blanks that a reader looking only for ASCII would not
    // recognise.
    static const QString alphabet = QString::fromUtf8("0123456789.-+ \t,e%?&=:/#abcXYZ") + QChar(0x2009) + QChar(0x0661) + QChar(0x00A0);
    QString text;
    // The added one makes max_length itself possible; zero gives an empty text.
    const int length = int(rng.Below(uint64_t(max_length) + 1));
    for (int i = 0; i < length; ++i) {
        // About one character in eight is an arbitrary code point. The rest come from the
        // alphabet, so that the text often looks almost valid.
        if (rng.Below(8) == 0) {
            char32_t code = char32_t(rng.Below(0x10FFFF));
            // Surrogates are no code points, and Qt's UTF-8 codec refuses
            // the noncharacters: neither survives any UTF-8 round trip.
            if ((code >= 0xD800 && code <= 0xDFFF) || QChar::isNonCharacter(uint(code))) code = 0xFFFD;
            // A code point above U+FFFF adds two UTF-16 units, so size() of the result can exceed
            // max_length.
            text += QString::fromUcs4(&code, 1);
        } else {
            text += alphabet[int(rng.Below(uint64_t(alphabet.size())))];
        }
    }
    return text;
}

// Half of the amounts are spread over the whole range, a quarter lie close to zero and a quarter
// at the two limits, where rounding and range checks matter and an even spread would hardly ever
// land.
CAmount RandomAmount(robustness::Rng& rng)
{
    // The number of amounts from -MAX_MONEY to MAX_MONEY with zero counted once. If the limit were
    // 3, this would be 7, for -3 to 3.
    const uint64_t span = uint64_t(MAX_MONEY) * 2 + 1;
    switch (rng.Below(4)) {
    // Gives -1000 to 999.
    case 0: return CAmount(rng.Below(2000)) - 1000;
    // At most two away from either limit and never beyond it, so each amount stays in the valid
    // range.
    case 1: return rng.Below(2) ? MAX_MONEY - CAmount(rng.Below(3)) : -MAX_MONEY + CAmount(rng.Below(3));
    default: return CAmount(rng.Below(span)) - MAX_MONEY;
    }
}

class GuiFuzzTest : public GuiChainTest
{
};

TEST_F(GuiFuzzTest, AmountReadersFailCleanly)
{
    UseChain("qtfuzzchain");
    // The directory outlives a single test, so it is emptied before the test's own entry is
    // loaded. A failed ASSERT leaves the test before the clear at its end.
    ClearAssetDirectory();
    const CAsset other(std::vector<unsigned char>(32, 0x31));
    LoadAssetDirectoryFromOptions({other.GetHex() + ":OTHER"}, "KRV");
    SetAssetPrecision(other, 3);
    // The seed is fixed, so a failing text turns up again in the next run.
    robustness::Rng rng(0x51a7e);
    for (int i = 0; i < 20000; ++i) {
        const QString text = RandomText(rng, 24);
        // Plain numbers instead of allUnits(), so that parse also meets -1, which is no unit.
        for (const int unit : {0, 1, 2, 3, 4, -1}) {
            CAmount out = 0;
            // Nobody knows the right value of a random text, so the check is one of consistency:
            // whatever amount was accepted must survive being written and read again.
            if (RudezuUnits::parse(unit, text, &out)) {
                CAmount again = 0;
                // The second trip uses one fixed unit and no separators, so it does not depend on
                // the unit or the spacing of the first text.
                ASSERT_TRUE(RudezuUnits::parse(RudezuUnits::Atom, RudezuUnits::format(RudezuUnits::Atom, out, false, RudezuUnits::Never), &again));
                EXPECT_EQ(again, out);
            }
        }
        CAmount out = 0;
        if (GUIUtil::ParseAssetAmount(other, text, 0, &out)) {
            CAmount again = 0;
            ASSERT_TRUE(GUIUtil::ParseAssetAmount(other, GUIUtil::FormatAssetAmount(other, out, 0, RudezuUnits::Never, false), 0, &again))
                << text.toStdString();
            EXPECT_EQ(again, out);
        }
        // Reads the same text without a place for the result. Only getting through the call
        // matters here, so the answer is dropped.
        GUIUtil::ParseAssetAmount(other, text, 0, nullptr);
    }
    // Every prefix of valid texts.
    for (const QString& valid : {QString("-1") + QChar(0x2009) + "234.56789012", QString("+999999999.99999999"), QString("  .5 ")}) {
        // Runs from the empty text up to and including the whole one: the five characters of "  .5
        // " give six texts.
        for (int n = 0; n <= valid.size(); ++n) {
            CAmount out = 0;
            // A prefix may be a valid amount or not, for example a lone sign, so the answer is not
            // checked.
            RudezuUnits::parse(RudezuUnits::Whole, valid.left(n), &out);
            GUIUtil::ParseAssetAmount(other, valid.left(n), 0, &out);
        }
    }
    ClearAssetDirectory();
}

TEST_F(GuiFuzzTest, FormatThenParseGivesTheAmount)
{
    for (const std::string chain : {"regtest", "qtfuzzchain"}) {
        UseChain(chain);
        // The length of the chain name shifts the seed, by 7 for regtest and 11 for qtfuzzchain,
        // so the two chains see different amounts.
        robustness::Rng rng(0xa11 + chain.size());
        for (int i = 0; i < 4000; ++i) {
            const CAmount amount = RandomAmount(rng);
            for (const int unit : RudezuUnits::allUnits()) {
                for (const auto separators : {RudezuUnits::Never, RudezuUnits::Standard, RudezuUnits::Always}) {
                    for (const bool justify : {false, true}) {
                        // Three separator styles with and without justify give six texts for each
                        // unit. The flag is drawn inside the innermost loop, so changing the loops
                        // also changes the amounts drawn later.
                        const QString text = RudezuUnits::format(unit, amount, rng.Below(2) == 0, separators, justify);
                        CAmount out = 0;
                        // An ASSERT, so that one broken format stops the test at its first text
                        // instead of reporting thousands.
                        ASSERT_TRUE(RudezuUnits::parse(unit, text, &out)) << text.toStdString();
                        ASSERT_EQ(out, amount) << text.toStdString();
                    }
                }
            }
        }
    }
}

TEST_F(GuiFuzzTest, AssetFormatThenParseOverEveryPrecision)
{
    UseChain("qtfuzzchain");
    ClearAssetDirectory();
    std::vector<CAsset> assets;
    std::vector<std::string> options;
    // Builds nineteen assets whose place in the vector equals their number of decimals; the loops
    // below rely on that.
    for (int d = 0; d <= 18; ++d) {
        std::vector<unsigned char> bytes(32, 0x70);
        // The ids differ in their first byte alone, which is enough to keep the assets apart.
        bytes[0] = static_cast<unsigned char>(d);
        assets.emplace_back(bytes);
        // Each option is the id in hex, a colon and the label, which for d = 7 is P7.
        options.push_back(assets.back().GetHex() + ":P" + std::to_string(d));
    }
    LoadAssetDirectoryFromOptions(options, "KRV");
    // The options carry only id and label, so the precision is set separately for each asset.
    for (int d = 0; d <= 18; ++d) SetAssetPrecision(assets[size_t(d)], uint8_t(d));
    robustness::Rng rng(0xd1617);
    for (int d = 0; d <= 18; ++d) {
        // Makes sure the precision took effect. Otherwise the round trips could all pass with one
        // and the same number of decimals.
        ASSERT_EQ(GUIUtil::AssetDecimals(assets[size_t(d)]), d);
        for (int i = 0; i < 2000; ++i) {
            // At 18 decimals an amount of 5 stands for 0.000000000000000005, so small amounts test
            // the leading zeros and large ones the digits before the point.
            const CAmount amount = RandomAmount(rng);
            const QString text = GUIUtil::FormatAssetAmount(assets[size_t(d)], amount, 0, RudezuUnits::Standard, false);
            CAmount out = 0;
            ASSERT_TRUE(GUIUtil::ParseAssetAmount(assets[size_t(d)], text, 0, &out)) << d << " " << text.toStdString();
            ASSERT_EQ(out, amount) << d << " " << text.toStdString();
        }
    }
    ClearAssetDirectory();
}

TEST_F(GuiFuzzTest, PaymentUris)
{
    // Made once outside the loop, so the sequence runs on and each chain gets different
    // recipients.
    robustness::Rng rng(0x0a1);
    for (const std::string chain : {"regtest", "qtfuzzchain", "redoredarevuza"}) {
        UseChain(chain);
        for (int i = 0; i < 3000; ++i) {
            SendCoinsRecipient in;
            // Just a made-up word with a number: the round trip expects the reader to hand the
            // address back as written, without judging it.
            in.address = "addr" + QString::number(rng.Below(1000000));
            // May be zero or negative, and the URI has to bring such amounts back too.
            in.amount = RandomAmount(rng);
            // The text can hold &, =, #, % and ?, which have a meaning in a URI. If one of them
            // were written unescaped, the label would be cut or run into the message.
            in.label = RandomText(rng, 40);
            in.message = RandomText(rng, 40);
            const QString uri = GUIUtil::FormatPaymentURI(in);
            SendCoinsRecipient out;
            ASSERT_TRUE(GUIUtil::ParsePaymentURI(uri, &out)) << uri.toStdString();
            EXPECT_EQ(out.address, in.address);
            EXPECT_EQ(out.amount, in.amount) << uri.toStdString();
            EXPECT_EQ(out.label, in.label) << uri.toStdString();
            EXPECT_EQ(out.message, in.message) << uri.toStdString();
            // Truncations and random text parse or fail, never crash.
            for (int n = 0; n < uri.size(); n += 1 + int(rng.Below(7))) GUIUtil::ParsePaymentURI(uri.left(n), &out);
            // The recipient is reused with its old contents, which does no harm because the round
            // trip was compared above.
            GUIUtil::ParsePaymentURI(RandomText(rng, 60), &out);
            // Random text hardly ever starts with a scheme, so this line and the next put one in
            // front to get the reader past that point. The next one also passes no place for the
            // result.
            GUIUtil::ParsePaymentURI("marlithnetwork:" + RandomText(rng, 60), &out);
            GUIUtil::ParsePaymentURI("rudezu:a?" + RandomText(rng, 60), nullptr);
        }
    }
}

TEST_F(GuiFuzzTest, CsvCellsReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    robustness::Rng rng(0xc5f);
    // The characters that can break a CSV reader: quote, comma, both line end characters and a
    // null character, mixed with a few plain ones.
    static const QString specials = QString("\",\r\n") + QChar(0) + "x= ";
    QStandardItemModel model;
    // A second copy of what goes into the model, kept to compare with the file.
    std::vector<std::vector<QString>> cells;
    for (int row = 0; row < 200; ++row) {
        QList<QStandardItem*> items;
        cells.emplace_back();
        for (int col = 0; col < 3; ++col) {
            QString text;
            // A length from 0 to 29, so empty cells occur as well.
            const int length = int(rng.Below(30));
            for (int i = 0; i < length; ++i) text += specials[int(rng.Below(uint64_t(specials.size())))];
            items << new QStandardItem(text);
            cells.back().push_back(text);
        }
        // The model takes over the items of the row and deletes them.
        model.appendRow(items);
    }
    CSVModelWriter writer(dir.filePath("cells.csv"));
    writer.setModel(&model);
    for (int col = 0; col < 3; ++col) writer.addColumn("c" + QString::number(col), col);
    ASSERT_TRUE(writer.write());
    QFile file(dir.filePath("cells.csv"));
    // Opened without text mode, so line ends inside the cells are not translated on reading.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The size is given because the text contains null characters, which must not end it.
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());

    // Reads the quoted fields back.
    std::vector<std::vector<QString>> read;
    int i = 0;
    std::vector<QString> row;
    // Each pass reads one quoted field and the single character after it.
    while (i < text.size()) {
        // Expects the opening quote on every field, even an empty or plain one, so the writer has
        // to quote them all.
        ASSERT_EQ(text[i], QChar('"'));
        ++i;
        QString cell;
        while (true) {
            ASSERT_LT(i, text.size());
            // A doubled quote inside a field stands for one, so "a""b" reads as a"b. This has to
            // be tested before the single quote, which would otherwise end the field halfway.
            if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                i += 2;
            } else if (text[i] == '"') {
                ++i;
                break;
            } else {
                cell += text[i++];
            }
        }
        row.push_back(cell);
        // Something must follow the closing quote, so the last row needs its line feed too.
        ASSERT_LT(i, text.size());
        // Only a line feed outside the quotes gets here and ends the row; those inside a cell were
        // taken in by the loop above.
        if (text[i] == '\n') {
            read.push_back(row);
            row.clear();
        } else {
            ASSERT_EQ(text[i], QChar(','));
        }
        ++i;
    }
    // The 200 rows and the header row make 201.
    ASSERT_EQ(read.size(), cells.size() + 1);
    EXPECT_EQ(read[0], (std::vector<QString>{"c0", "c1", "c2"}));
    // Shifted by one because the header comes first in the file.
    for (size_t r = 0; r < cells.size(); ++r) EXPECT_EQ(read[r + 1], cells[r]) << r;
}

} // namespace

TEST_F(GuiFuzzTest, SaveDialogSuffixRule)
{
    // Random filter texts and names: a suffix comes only from a filter that
    // holds " (*." before it, and a name gains at most "." and the suffix.
    robustness::Rng rng(0x5af);
    // The marker " (*." is a piece of its own; put together from single characters it would hardly
    // ever appear.
    const QString pieces[] = {QStringLiteral(" (*."), QStringLiteral(")"), QStringLiteral(" "), QStringLiteral("csv"),
                              QStringLiteral("."), QStringLiteral("*"), QStringLiteral("("), QStringLiteral("Comma separated file"),
                              QStringLiteral("/"), QStringLiteral("\\"), QStringLiteral(";;"), QString(QChar(0x00E9))};
    for (int i = 0; i < 5000; ++i) {
        QString filter;
        QString name;
        for (int k = int(rng.Below(8)); k > 0; --k) filter += pieces[rng.Below(std::size(pieces))];
        for (int k = int(rng.Below(6)); k > 0; --k) name += pieces[rng.Below(std::size(pieces))];
        const QString suffix = GUIUtil::SuffixOfFilter(filter);
        // An empty suffix means that none was found, so there is nothing to look for in the
        // filter.
        if (!suffix.isEmpty()) {
            EXPECT_TRUE(filter.contains(QStringLiteral(" (*.") + suffix));
        }
        const QString result = GUIUtil::AddSuffixWhenMissing(name, suffix);
        // The three results are a name left alone, one that gains the dot and the suffix, and one
        // that gains the suffix alone, as when "file." becomes "file.csv".
        EXPECT_TRUE(result == name || result == name + QLatin1Char('.') + suffix || result == name + suffix)
            << filter.toStdString() << " | " << name.toStdString();
        EXPECT_TRUE(result.startsWith(name));
        // Truncations of a real filter never crash and never invent one.
        const QString real = QStringLiteral("Comma separated file (*.csv)");
        // The length runs from nothing to the full filter, so the uncut text is tried as well.
        const QString cut = real.left(int(rng.Below(uint64_t(real.size()) + 1)));
        const QString cut_suffix = GUIUtil::SuffixOfFilter(cut);
        // A cut such as "Comma separated file (*.cs" has lost its closing bracket and must give no
        // suffix, rather than "cs".
        EXPECT_TRUE(cut_suffix.isEmpty() || cut == real) << cut.toStdString();
    }
}
