// test_qt's own settings folder: a death test's child (the program run
// again) reads the same settings file as the run it belongs to, never one
// in a folder of a fixed name that another run or user may have made.
#include <QSettings>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST(TestQtSettingsDeathTest, AChildReadsItsRunsOwnSettings)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: the run's settings
    // file reaches it in the environment, set by the run.
    const char* const variable = "KORVANE_TEST_QT_RUN_SETTINGS_FILE";
    if (qgetenv(variable).isEmpty()) qputenv(variable, QSettings().fileName().toLocal8Bit());
    const std::string run = qgetenv(variable).toStdString();
    // The child ends abnormally, saying so, only where its settings are the
    // run's.
    EXPECT_DEATH(
        {
            const std::string child = QSettings().fileName().toStdString();
            std::fprintf(stderr, "the child's settings: %s\n", child.c_str());
            if (child == run) {
                std::fprintf(stderr, "the run's own settings\n");
                std::abort();
            }
            std::exit(0);
        },
        "the run's own settings");
}
