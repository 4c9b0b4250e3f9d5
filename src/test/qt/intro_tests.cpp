// The data-directory dialog: its figures (prune targets, days of history,
// storage sizes), the free-space texts and colours, the texts of typed
// paths as the checker reports them, and the texts over any sizes.
#include <qt/intro.h>

#include <qt/forms/ui_intro.h>

#include <common/args.h>
#include <random.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/screenshot.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The helpers reach the dialog's widgets by the object names of its form, so renaming a widget
// there breaks these lookups at run time, not at compile time.
class IntroTest : public GuiChainTest
{
protected:
    static QLabel* Label(Intro& intro, const char* name) { return intro.findChild<QLabel*>(name); }
    //! The picture at the height the wrapped texts need (the offscreen
    //! screen is smaller than a desktop's, which caps the dialog's own size).
    static bool Picture(Intro& intro, const QString& name)
    {
        // Wrapped labels need more height the narrower they are, so the width is settled before
        // the height is asked for.
        const int width = std::max(intro.width(), 760);
        intro.resize(width, intro.layout()->totalHeightForWidth(width));
        return SaveScreenshot(intro, name);
    }
    static QPushButton* Ok(Intro& intro) { return intro.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok); }
    //! Processes events until the checker answered the last typed path.
    static bool WaitForReply(Intro& intro)
    {
        QLabel* error = Label(intro, "errorMessage");
        for (int i = 0; i < 3000; ++i) {
            QTest::qWait(5);
            // An answer is a non-empty text together with either an enabled OK button or the
            // "Error" prefix. Old text would pass as an answer, so the label must be cleared
            // first. The wait gives up after 3000 rounds of 5 ms, about 15 seconds.
            if (!error->text().isEmpty() && (Ok(intro)->isEnabled() || error->text().startsWith("Error"))) return true;
        }
        return false;
    }
    static void Type(Intro& intro, const QString& path)
    {
        // Cleared before the path is set: the other way round, the previous answer could be taken
        // for the new one, or a quick new one wiped.
        Label(intro, "errorMessage")->clear();
        intro.findChild<QLineEdit*>("dataDirectory")->setText(path);
        ASSERT_TRUE(WaitForReply(intro)) << path.left(80).toStdString();
    }
};

TEST_F(IntroTest, PruneTargetsAndDays)
{
    // 0 and 1 are no sizes and give the preset of 2 GB. Real targets are MiB rounded up to whole
    // GB: 953 MiB are 999,292,928 bytes and fit in 1 GB, 954 MiB are 1,000,341,504 bytes and need
    // 2.
    EXPECT_EQ(Intro::PruneGBFromOption(0), 2);
    EXPECT_EQ(Intro::PruneGBFromOption(1), 2);
    EXPECT_EQ(Intro::PruneGBFromOption(550), 1);
    EXPECT_EQ(Intro::PruneGBFromOption(953), 1);
    EXPECT_EQ(Intro::PruneGBFromOption(954), 2);
    // Huge values saturate instead of wrapping around.
    EXPECT_EQ(Intro::PruneGBFromOption(std::numeric_limits<int64_t>::max()), std::numeric_limits<int>::max());
    EXPECT_EQ(Intro::PruneGBFromOption(int64_t{1} << 50), std::numeric_limits<int>::max());
    // 2,250,000 bytes a block, a block a minute: 3.24 GB a day.
    EXPECT_EQ(Intro::PruneDays(2, 0, 60), 0);
    // 10 GB at 3.24 GB a day is 3.09, cut to 3 days. A second argument of 0 gives the same as
    // 4000000.
    EXPECT_EQ(Intro::PruneDays(10, 0, 60), 3);
    EXPECT_EQ(Intro::PruneDays(10, 4000000, 60), 3);
    // A block every 600 seconds makes 144 a day, or 324 MB; 1000 GB then last 3086.4 days, cut to
    // 3086.
    EXPECT_EQ(Intro::PruneDays(1000, 4000000, 600), 3086);
    // No bytes a day: the largest number of days.
    EXPECT_EQ(Intro::PruneDays(10, 1, 200000), std::numeric_limits<int>::max());
    EXPECT_EQ(Intro::PruneDays(10, 0, 0), std::numeric_limits<int>::max());
    // 31557600 / 60 is 525,960 blocks, each counted here as 1,000,000 bytes and not as the
    // 2,250,000 that PruneDays uses.
    EXPECT_DOUBLE_EQ(Intro::YearlyFullBytes(0, 60), 31557600.0 / 60 * 1000000.0);
    EXPECT_DOUBLE_EQ(Intro::YearlyFullBytes(4000000, 60), 31557600.0 / 60 * 1000000.0);
}

TEST_F(IntroTest, StorageSizesAndNames)
{
    EXPECT_EQ(FormatStorageSize(0), "0 GB");
    // GB are rounded to whole numbers, and from 1e12 on the unit is TB with one decimal. 2.55 as a
    // double lies just below the half, hence "2.5".
    EXPECT_EQ(FormatStorageSize(1.5e9), "2 GB");
    EXPECT_EQ(FormatStorageSize(999.4e9), "999 GB");
    EXPECT_EQ(FormatStorageSize(1e12), "1.0 TB");
    EXPECT_EQ(FormatStorageSize(2.55e12), "2.5 TB");
    EXPECT_EQ(NetworkDisplayName(), "regtest");
}

TEST_F(IntroTest, FreeSpaceTextsAndPruneDecision)
{
    Intro intro(nullptr, 40, 5);
    intro.show();
    QLabel* free = Label(intro, "freeSpace");
    QCheckBox* prune = intro.findChild<QCheckBox*>("prune");
    // A target above the chain's size: ticked or not, the whole chain and
    // state (45 GB) are needed.
    intro.findChild<QSpinBox*>("pruneGB")->setValue(100);
    // Free space is cut to whole GB, so one byte short of 45 GB reads 44 and turns red. From 45 up
    // to below 55 GB the text is yellow, and pruning stays ticked because fewer than ten GB are to
    // spare. At 55 the colour goes and the tick is taken back.
    const struct {
        quint64 bytes;
        QString text;
        QString sheet;
        bool pruned;
    } cases[] = {
        {45000000000ULL, "45 GB of space available.", "", true},                                   // exactly the need
        {44999999999ULL, "44 GB of space available (of 45 GB needed).", "QLabel { color: #800000 }", true},
        {54000000000ULL, "54 GB of space available (45 GB needed for full chain).", "QLabel { color: #999900 }", true},
        {55000000000ULL, "55 GB of space available.", "", false},                                  // ten to spare
    };
    for (const auto& c : cases) {
        intro.setStatus(0, "ok", c.bytes);
        if (c.bytes == 45000000000ULL) {
            // Exactly what is needed: no red, but less than ten to spare.
            EXPECT_EQ(free->text(), "45 GB of space available (45 GB needed for full chain).");
            EXPECT_EQ(free->styleSheet(), "QLabel { color: #999900 }");
        } else {
            EXPECT_EQ(free->text(), c.text);
            EXPECT_EQ(free->styleSheet(), c.sheet);
        }
        EXPECT_EQ(prune->isChecked(), c.pruned) << c.bytes;
    }
    // A failed check clears the space text too, so no figure of an earlier path remains beside the
    // error.
    intro.setStatus(1, "Cannot create data directory here.", 0);
    EXPECT_EQ(Label(intro, "errorMessage")->text(), "Error: Cannot create data directory here.");
    EXPECT_EQ(free->text(), "");
    EXPECT_FALSE(Ok(intro)->isEnabled());
}

TEST_F(IntroTest, PruneOptionPresetsTheBox)
{
    const struct {
        const char* prune;
        int gb;
        bool checked;
        bool enabled;
    } cases[] = {{"0", 2, false, true}, {"1", 2, false, true}, {"550", 1, true, false}};
    for (const auto& c : cases) {
        // The option has to be in place before the dialog is built, because the box and the number
        // are preset during construction. 0 and 1 leave the box free and unticked, while a real
        // target ticks and locks it.
        UseChain("regtest", {{"-prune", c.prune}});
        Intro intro(nullptr, 40, 5);
        EXPECT_EQ(intro.findChild<QSpinBox*>("pruneGB")->value(), c.gb) << c.prune;
        EXPECT_EQ(intro.findChild<QCheckBox*>("prune")->isChecked(), c.checked) << c.prune;
        EXPECT_EQ(intro.findChild<QCheckBox*>("prune")->isEnabled(), c.enabled) << c.prune;
        // The choice is kept in whole GB, so 550 MiB does not come back as 550: 1 GB is 1000000000
        // / 1048576 = 953 MiB, cut down.
        EXPECT_EQ(intro.chosenPruneMiB(), c.checked ? int64_t{c.gb} * 1000000000 / 1048576 : 0);
        if (c.checked) {
            intro.show();
            // 1 GB of kept blocks and 5 GB of state make the 6 GB; the 40 GB chain does not count
            // when pruning.
            EXPECT_TRUE(Label(intro, "sizeWarningLabel")->text().contains("Approximately 6 GB of data will be stored in this directory."));
            EXPECT_TRUE(Picture(intro, "intro_prune"));
        }
    }
}

TEST_F(IntroTest, TypedPathsAreExamined)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.path() + "/afile");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Intro intro(nullptr, 40, 5);
    intro.show();
    intro.findChild<QAbstractButton*>("dataDirCustom")->click();
    const struct {
        QString path;
        QString message;
        bool ok;
    } cases[] = {
        {dir.path() + "/new/deeper", "A new data directory will be created.", true},
        {dir.path(), "Directory already exists. Add <code>/name</code> if you intend to create a new directory here.", true},
        {dir.path() + "/afile", "Error: Path already exists, and is not a directory.", false},
        {dir.path() + "/afile/below", "A new data directory will be created.", true},
        // No existing ancestor to measure: refused.
        {"relative/path", "Error: Cannot create data directory here.", false},
        {"", "Error: Cannot create data directory here.", false},
        {"/" + QString(10000, 'x'), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.left(60).toStdString());
        Type(intro, c.path);
        // For the name of 10000 letters any answer will do; Type has already checked that one
        // came.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(Label(intro, "errorMessage")->text(), c.message);
        }
        if (c.path == dir.path() + "/new/deeper") {
            // The figure depends on the disk the test runs on, so both the plain form and the one
            // naming a need are accepted.
            EXPECT_TRUE(Label(intro, "freeSpace")->text().endsWith("GB of space available.") ||
                        Label(intro, "freeSpace")->text().contains("needed"));
            EXPECT_TRUE(Picture(intro, "intro_new_directory"));
        }
        if (c.path == dir.path() + "/afile") {
            EXPECT_TRUE(Picture(intro, "intro_error"));
        }
        if (c.message.startsWith("Error")) {
            EXPECT_FALSE(Ok(intro)->isEnabled());
        }
    }
    // Typed fast: only the last path's answer stays.
    QLineEdit* edit = intro.findChild<QLineEdit*>("dataDirectory");
    Label(intro, "errorMessage")->clear();
    // Only the last of the 50 paths, "afile" with no number, exists as a plain file. A late answer
    // for one of the others would replace the expected error with a different text.
    for (int i = 0; i < 50; ++i) edit->setText(dir.path() + "/afile" + (i == 49 ? "" : QString::number(i)));
    ASSERT_TRUE(WaitForReply(intro));
    // WaitForReply stops at the first answer; this pause gives a stale one time to arrive and be
    // noticed.
    QTest::qWait(50);
    EXPECT_EQ(Label(intro, "errorMessage")->text(), "Error: Path already exists, and is not a directory.");
    EXPECT_TRUE(Picture(intro, "intro_dialog"));
}

TEST_F(IntroTest, TextsOverAnySizes)
{
    FastRandomContext rng(/*deterministic=*/true);
    for (int i = 0; i < 40; ++i) {
        // Drawing the number of bits first spreads the sizes from a few bytes up to just under
        // 2^62; a plain draw would nearly always be huge.
        const int64_t chain = static_cast<int64_t>(rng.randrange(1ULL << (rng.randrange(62) + 1)));
        const int64_t state = static_cast<int64_t>(rng.randrange(1ULL << 40));
        Intro intro(nullptr, chain, state);
        intro.setStatus(static_cast<int>(rng.randrange(3)), "m", rng.rand64());
        intro.findChild<QSpinBox*>("pruneGB")->setValue(static_cast<int>(rng.randrange(std::numeric_limits<int>::max())));
        intro.findChild<QCheckBox*>("prune")->setChecked((rng.randbits(1) == 1));
        EXPECT_FALSE(Label(intro, "sizeWarningLabel")->text().isEmpty());
    }
    for (int i = 0; i < 2000; ++i) {
        // The results are not compared: the loop only has to get through without a crash. A random
        // shift gives spacings of every magnitude, and an unshifted value with its top bit set
        // becomes negative. The subtraction of 5 below adds small negative ones.
        Intro::PruneDays(static_cast<int64_t>(rng.randrange(std::numeric_limits<int>::max())), static_cast<uint32_t>(rng.randbits(32)),
                         static_cast<int64_t>(rng.rand64() >> rng.randrange(64)));
        Intro::YearlyFullBytes(static_cast<uint32_t>(rng.randbits(32)), static_cast<int64_t>(rng.rand64() >> rng.randrange(64)) - 5);
        Intro::PruneGBFromOption(static_cast<int64_t>(rng.rand64()));
        // Unscaled values reach about 1.8e19 and are mostly shown in TB, scaled ones stay below
        // 1.9e10 and are shown in GB.
        FormatStorageSize(static_cast<double>(rng.rand64()) * ((rng.randbits(1) == 1) ? 1.0 : 1e-9));
    }
}

} // namespace
