// The GUI tests' fixture for what reads and writes the program's settings
// and its data folder (the options, their dialog): the chain fixture, a
// data folder of the test's own as -datadir, and the settings empty at the
// start and left empty at the end.
#ifndef KORVANE_TEST_QT_SETTINGS_FIXTURE_H
#define KORVANE_TEST_QT_SETTINGS_FIXTURE_H

#include <common/args.h>
#include <test/qt/chain_fixture.h>
#include <test/util/temp_dir.h>
#include <fs.h>

#include <QSettings>

#include <string_view>

class GuiSettingsTest : public GuiChainTest
{
protected:
    /** dir_prefix names the data folder. */
    explicit GuiSettingsTest(std::string_view dir_prefix) : m_dir(dir_prefix) {}

    void SetUp() override
    {
        GuiChainTest::SetUp();
        g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir.path()));
        g_args.ClearPathCache();
        QSettings().clear();
    }
    void TearDown() override
    {
        QSettings().clear();
        g_args.ClearPathCache();
        GuiChainTest::TearDown();
    }

    testutil::TempDir m_dir;
};

#endif // KORVANE_TEST_QT_SETTINGS_FIXTURE_H
