// The graphical program's start-up pieces: its options, the language names
// and catalogues, the error list, the exception texts, the init executor
// over a node whose start-up throws, and the splash screen's picture and
// messages.
#include <qt/application.h>
#include <qt/initexecutor.h>
#include <qt/korvane.h>
#include <qt/networkstyle.h>
#include <qt/splashscreen.h>

#include <clientversion.h>
#include <common/args.h>
#include <init.h>
#include <random.h>
#include <test/qt/screenshot.h>
#include <test/qt/startup_node.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QPixmap>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// Runs the GUI helpers and widgets against scripted input and compares exact texts, signals and
// widget states. The option and translation tests share the process-wide g_args, and one also
// writes the stored QSettings, so they clear what they set. Catalogue and icon checks first call
// the function declared here, which stays outside the unnamed namespace so that it links to its
// external definition. The executor and splash tests use a StartupNode as the node and run the Qt
// event loop while they wait. The last tests cover the test hook's network check and widget
// lookup.
void InitKorvaneLocaleResources();

namespace {

TEST(GuiOptions, RegisteredUnderTheUiGroup)
{
    // g_args outlives each test, so registration starts from an empty set and the help text holds
    // just what is registered here.
    g_args.ClearArgs();
    RegisterServerOptions(g_args);
    RegisterGuiOptions(g_args);
    const std::string help = g_args.GetHelpText();
    const size_t group = help.find("UI Options:");
    // Fatal on purpose: the position is the starting offset for the searches below, which would
    // mean nothing without the heading.
    ASSERT_NE(group, std::string::npos);
    for (const char* line : {"  -choosedatadir\n       Choose data directory on startup (default: 0)",
                             "  -lang=<lang>\n       Set language, for example \"de_DE\" (default: system locale)",
                             "  -min\n       Start minimized", "  -resetguisettings\n       Reset all settings changed in the GUI",
                             "  -splash\n       Show splash screen on startup (default: 1)"}) {
        // Searching from the heading onwards means that an entry printed earlier, under another
        // group, doesn't count.
        EXPECT_NE(help.find(line, group), std::string::npos) << line;
    }
    EXPECT_EQ(help.find("-uiplatform"), std::string::npos);
    // The option is missing from the help yet must still be registered. For an unknown option
    // value_or(0) gives 0, the masked value is 0, and the comparison fails.
    EXPECT_EQ(g_args.GetArgFlags("-uiplatform").value_or(0) & ArgsManager::DEBUG_ONLY, ArgsManager::DEBUG_ONLY);
    g_args.ClearArgs();
}

TEST(Translations, NamesFromLocaleSettingAndOption)
{
    const QString de_DE = "de_DE", empty = "";
    // The option is a pointer so that the table can tell "not given" (nullptr) from "given but
    // empty" (&empty). The first falls back to the setting and then the system locale; the second
    // yields two empty names.
    const struct {
        QString system, setting;
        const QString* option;
        QString full, base;
    } cases[] = {
        {"en_US", "fr", &de_DE, "de_DE", "de"},
        {"en_US", "fr", nullptr, "fr", ""},
        {"en_US", "", nullptr, "en_US", "en"},
        {"en_US", "", &empty, "", ""},
        {"C", "", nullptr, "C", ""},
        {"en_US", "pt_BR_x", nullptr, "pt_BR_x", "pt_BR"},
    };
    // Option beats setting, and setting beats system locale. The base is the full name up to its
    // last underscore: "pt_BR_x" gives "pt_BR", "de_DE" gives "de", and "fr", with no underscore,
    // gives an empty base.
    for (const auto& c : cases) {
        const TranslationNames n = ChooseTranslationNames(c.system, c.setting, c.option);
        EXPECT_EQ(n.full, c.full);
        EXPECT_EQ(n.base, c.base);
    }
}

TEST(Translations, CataloguesLoadedForLangAndSetting)
{
    InitKorvaneLocaleResources();
    // Stays set for the whole loop. Only the row without -lang may load "fr"; the others show that
    // a given option wins, even when it is empty or names no catalogue.
    QSettings().setValue("language", "fr");
    const struct {
        const char* lang;
        QStringList loaded;
    } cases[] = {
        {"de_DE", {":/translations/de", ":/translations/de_DE"}},
        {nullptr, {":/translations/fr"}},
        {"", {}},
        {"_", {}},
        {"../x", {}},
    };
    for (const auto& c : cases) {
        g_args.ClearArgs();
        RegisterGuiOptions(g_args);
        // A null row leaves -lang unset, while "" sets it to an empty value; these are different
        // cases.
        if (c.lang) g_args.ForceSetArg("-lang", c.lang);
        QTranslator a, b, d, e;
        QStringList loaded;
        LoadTranslations(a, b, d, e, &loaded);
        QStringList ours;
        for (const QString& l : loaded) {
            // Keeps just the paths in Qt's resource tree, so that translation files installed on
            // the machine can't change the result.
            if (l.startsWith(":/")) ours << l;
        }
        EXPECT_EQ(ours, c.loaded) << (c.lang ? c.lang : "(none)");
        if (c.lang && std::string(c.lang) == "de_DE") {
            EXPECT_EQ(TranslateCoreText("Settings file could not be read"), "Einstellungsdatei konnte nicht gelesen werden");
            EXPECT_EQ(QCoreApplication::translate("HelpMessageDialog", "Command-line options"), "Kommandozeilenoptionen");
        }
        // Uninstalls this row's catalogues, so the next row, and the check after the loop that the
        // source text is back, start without them.
        QApplication::removeTranslator(&a);
        QApplication::removeTranslator(&b);
        QApplication::removeTranslator(&d);
        QApplication::removeTranslator(&e);
    }
    EXPECT_EQ(TranslateCoreText("Settings file could not be read"), "Settings file could not be read");
    // QSettings is stored outside the test, so a leftover "fr" would steer later language choices.
    QSettings().remove("language");
    g_args.ClearArgs();
}

TEST(Translations, AnyLanguageNameIsSafe)
{
    InitKorvaneLocaleResources();
    // A fixed sequence gives the same 200 names on every run, so a failing one can be reproduced.
    FastRandomContext rng(/*deterministic=*/true);
    for (int i = 0; i < 200; ++i) {
        std::string name;
        // The first round uses one very long name of 10240 bytes; the rest have 0 to 23 bytes, so
        // empty names can occur too.
        const size_t len = i == 0 ? 10240 : rng.randrange(24);
        // About half the bytes come from seven characters that build paths and locale names, which
        // makes runs such as "../" likely. The others are any value from 0 to 255, including zero
        // bytes and invalid UTF-8.
        for (size_t j = 0; j < len; ++j) name.push_back(static_cast<char>(rng.randrange(2) ? "._/de\\x"[rng.randrange(7)] : rng.randrange(256)));
        g_args.ClearArgs();
        RegisterGuiOptions(g_args);
        g_args.ForceSetArg("-lang", name);
        QTranslator a, b, d, e;
        QStringList loaded;
        LoadTranslations(a, b, d, e, &loaded);
        for (const QString& l : loaded) EXPECT_FALSE(l.contains("..")) << name;
        QApplication::removeTranslator(&a);
        QApplication::removeTranslator(&b);
        QApplication::removeTranslator(&d);
        QApplication::removeTranslator(&e);
    }
    EXPECT_FALSE(IsCatalogueName(""));
    EXPECT_FALSE(IsCatalogueName("../x"));
    // A name made of plain letters is still refused at 100 characters, so length counts as well as
    // content.
    EXPECT_FALSE(IsCatalogueName(QString(100, 'a')));
    EXPECT_TRUE(IsCatalogueName("de_DE"));
    g_args.ClearArgs();
}

TEST(GuiStartup, ResourceBundles)
{
    InitKorvaneLocaleResources();
    for (const char* path : {":/icons/rudezu", ":/fonts/monospace", ":/css/korvane", ":/translations/de", ":/translations/de_DE",
                             ":/translations/fr"}) {
        EXPECT_TRUE(QFile::exists(path)) << path;
    }
    for (int i = 0; i < 36; ++i) {
        // Pads the number to three digits: 0 becomes "spinner-000" and 35 becomes "spinner-035".
        // Loading a QPixmap shows that the frame decodes, not just that it exists.
        const QString frame = QString(":/animation/spinner-%1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_FALSE(QPixmap(frame).isNull()) << frame.toStdString();
    }
    // Frames are numbered from 0, so 36 of them end at 035; this pins the end of the sequence.
    EXPECT_FALSE(QFile::exists(":/animation/spinner-036"));
}

TEST(GuiStartup, ErrorListAndExceptionTexts)
{
    EXPECT_EQ(FormatErrorList({}), "");
    EXPECT_EQ(FormatErrorList({"one"}), "- one");
    // The newline stands between entries, with none after the last.
    EXPECT_EQ(FormatErrorList({"one", "two"}), "- one\n- two");
    const QString tracker = IssueTrackerAddress();
    ASSERT_FALSE(tracker.isEmpty());
    // The address goes in as plain text; the checks below expect it back as a link whose target
    // and label are both that address.
    const QString runaway = RunawayExceptionText("see " + tracker);
    EXPECT_TRUE(runaway.startsWith("A fatal error occurred. Korvane Raze can no longer continue safely and will quit.<br><br>see "));
    EXPECT_TRUE(runaway.contains("<a href=\"" + tracker + "\">" + tracker + "</a>"));
    const QString internal = NonFatalExceptionText(tracker);
    EXPECT_TRUE(internal.startsWith("An internal error occurred. Korvane Raze will attempt to continue safely. This is an unexpected bug which can be reported as described below.<br><br><a href="));
    // 550 MiB is 576,716,800 bytes, about 0.58 GB, and must give 1 rather than be cut to 0, while
    // a true 0 stays 0. The largest input would overflow if simply multiplied into bytes; the
    // expected answer is 9223372036.
    EXPECT_EQ(RudezuApplication::PruneMiBToGB(550), 1);
    EXPECT_EQ(RudezuApplication::PruneMiBToGB(0), 0);
    EXPECT_EQ(RudezuApplication::PruneMiBToGB(std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max() / 1000000000);
}

TEST(InitExecutor, StartUpThenShutdownInOrder)
{
    // Lets Qt carry this struct as a signal argument in queued calls between threads.
    qRegisterMetaType<interfaces::BlockAndHeaderTipInfo>("interfaces::BlockAndHeaderTipInfo");
    StartupNode node;
    node.init_main = [](interfaces::BlockAndHeaderTipInfo* tip) {
        // An arbitrary marker: seeing 7 in the signal, instead of the initial -1, shows that the
        // struct filled during start-up is the one delivered.
        tip->block_height = 7;
        return true;
    };
    InitExecutor executor(node);
    std::vector<std::string> order;
    int height = -1;
    QObject::connect(&executor, &InitExecutor::initializeResult, [&](bool ok, interfaces::BlockAndHeaderTipInfo tip) {
        order.push_back(ok ? "init:true" : "init:false");
        height = tip.block_height;
    });
    QObject::connect(&executor, &InitExecutor::shutdownResult, [&] { order.push_back("shutdown"); });
    executor.initialize();
    // Asked for at once, without waiting for the start-up result, so the executor itself has to
    // keep the two in order.
    executor.shutdown();
    for (int i = 0; i < 2000 && order.size() < 2; ++i) QTest::qWait(5);
    EXPECT_EQ(order, (std::vector<std::string>{"init:true", "shutdown"}));
    EXPECT_EQ(height, 7);
    EXPECT_EQ(node.app_shutdowns, 1);
}

TEST(InitExecutor, ThrowingStartUpIsARunawayWithTheWarnings)
{
    qRegisterMetaType<interfaces::BlockAndHeaderTipInfo>("interfaces::BlockAndHeaderTipInfo");
    StartupNode node;
    // Carries the bug report address so that the last check can follow it from the node, through
    // the signal, into a clickable link.
    node.warnings = "Warning: see " + std::string(BugReportUrl());
    // The return type must be spelled out: a lambda that only throws is deduced as void, which
    // doesn't fit a function returning bool.
    node.init_main = [](interfaces::BlockAndHeaderTipInfo*) -> bool { throw std::runtime_error("start-up broke"); };
    InitExecutor executor(node);
    QSignalSpy results(&executor, &InitExecutor::initializeResult);
    QSignalSpy runaways(&executor, &InitExecutor::runawayException);
    executor.initialize();
    ASSERT_TRUE(runaways.wait(10000));
    // The signal carries the node's warnings, not the exception's own "start-up broke".
    EXPECT_EQ(runaways.at(0).at(0).toString().toStdString(), node.warnings);
    // A throwing start-up is reported through runawayException alone, not also as a failed
    // initializeResult.
    EXPECT_EQ(results.count(), 0);
    EXPECT_TRUE(RunawayExceptionText(runaways.at(0).at(0).toString()).contains("<a href=\"" + IssueTrackerAddress() + "\">"));
}

TEST(SplashScreen, PictureMessagesAndShutdownRequests)
{
    for (const char* chain : {"regtest", "zizovova1"}) {
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::forNetwork(chain));
        // A plain pointer, because the splash screen deletes itself after finish(); deleting it
        // here as well would free it twice. The style is declared first and outlives it within the
        // round.
        auto* splash = new SplashScreen(style.get());
        splash->show();
        EXPECT_EQ(splash->size(), QSize(480, 320));
        // The second network has no bracketed suffix, and its expected title keeps the trailing
        // space.
        EXPECT_EQ(splash->windowTitle(), std::string(chain) == "regtest" ? "Korvane Raze [regtest]" : "Korvane Raze ");
        // Q before the node is known: remembered and forwarded.
        StartupNode node;
        QTest::keyClick(splash, Qt::Key_Q);
        EXPECT_TRUE(splash->shutdownRequested());
        splash->connectNode(node);
        EXPECT_EQ(node.shutdown_requests, 1);
        // Closing asks again and the window stays.
        EXPECT_FALSE(splash->close());
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(node.shutdown_requests, 2);
        ShowSplashProgress(splash, "Rescanning…", 42, false);
        // Runs the event loop so that an update still in the queue can arrive before the message
        // is read.
        QTest::qWait(20);
        // Three lines: the title, the key hint and the percentage. The last argument picks the
        // hint: false gives this one, true the "continue later" wording checked next.
        EXPECT_EQ(splash->message(), QString::fromUtf8("Rescanning…\npress q to shutdown\n42%"));
        ShowSplashProgress(splash, "Verifying blocks…", 7, true);
        QTest::qWait(20);
        EXPECT_EQ(splash->message(), QString::fromUtf8("Verifying blocks…\n(press q to shutdown and continue later)\n7%"));
        ShowSplashMessage(splash, "Loading block index…");
        QTest::qWait(20);
        // A plain message replaces the whole text, so the hint and percentage of the last progress
        // call are gone.
        EXPECT_EQ(splash->message(), QString::fromUtf8("Loading block index…"));
        if (std::string(chain) == "regtest") {
            EXPECT_TRUE(SaveScreenshot(*splash, "splash"));
        }
        // QPointer turns null when the widget is destroyed, so it can be tested when the raw
        // pointer can no longer be used.
        QPointer<SplashScreen> gone(splash);
        splash->finish();
        // The window is hidden at once but deleted later, from the event loop, so splash may still
        // be read here but not after the waits below.
        EXPECT_FALSE(splash->isVisible());
        // Gives the deferred deletion about one second, 200 waits of 5 ms, and stops as soon as
        // the widget is gone.
        for (int i = 0; i < 200 && gone; ++i) QTest::qWait(5);
        EXPECT_TRUE(gone.isNull());
    }
}

} // namespace

#include <qt/testhook.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

TEST(GuiTestHook, NamedNetworksRefuseIt)
{
    for (const char* named : {"main", "korvane", "test", "signet", "zizovova1", "rerarevi1vide", "redoredarevuza"}) {
        EXPECT_FALSE(GuiTestHookAllowed(named)) << named;
    }
    // "korvanetx" begins with the refused name "korvane", so the whole name has to match, not a
    // prefix. Unlisted names are allowed.
    for (const char* allowed : {"regtest", "mychain", "korvanetx"}) EXPECT_TRUE(GuiTestHookAllowed(allowed)) << allowed;
}

TEST(GuiTestHook, DottedNamesAndWidgetStates)
{
    QMainWindow window;
    // Created without a parent: setCentralWidget() hands it to the window, and the layout makes
    // the label and table its children, so they are freed with the window on the stack.
    auto* central = new QWidget;
    central->setObjectName("rpcConsole");
    auto* layout = new QVBoxLayout(central);
    auto* label = new QLabel("12");
    label->setObjectName("numberOfBlocks");
    label->setToolTip("blocks");
    auto* table = new QTableWidget(2, 2);
    table->setObjectName("peerWidget");
    // Just one of the four cells gets an item, which the table then owns.
    table->setItem(1, 1, new QTableWidgetItem("/Korvane:25.2.7/"));
    layout->addWidget(label);
    layout->addWidget(table);
    window.setCentralWidget(central);
    window.show();
    // Each dot goes one name deeper: first "rpcConsole", then "numberOfBlocks" below it.
    EXPECT_EQ(FindNamedWidget(&window, "rpcConsole.numberOfBlocks"), label);
    EXPECT_EQ(FindNamedWidget(&window, "numberOfBlocks"), label); // found below the main window
    // If the last part isn't found the result is null, not the "rpcConsole" widget matched before
    // it.
    EXPECT_EQ(FindNamedWidget(&window, "rpcConsole.nothing"), nullptr);
    EXPECT_EQ(FindNamedWidget(&window, ""), nullptr);
    // No object name was set on the window, so "window" works as a fixed name for the widget
    // passed in.
    EXPECT_EQ(FindNamedWidget(&window, "window"), &window);
    const UniValue state = WidgetState(label);
    EXPECT_EQ(state["text"].get_str(), "12");
    EXPECT_EQ(state["tooltip"].get_str(), "blocks");
    // True because window.show() ran earlier; a child of a window that isn't shown reports itself
    // as not visible.
    EXPECT_TRUE(state["visible"].get_bool());
    const UniValue rows = WidgetState(table);
    EXPECT_EQ(rows["row_count"].getInt<int>(), 2);
    // Indexes count from zero, row first. Cells without an item must still hold their place, or
    // this text would not be found at [1][1].
    EXPECT_EQ(rows["rows"][1][1].get_str(), "/Korvane:25.2.7/");
}

} // namespace
