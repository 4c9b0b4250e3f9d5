// GuiMain: korvane-qt's life, in the fixed order of its start-up. Every
// exit before the node's base start-up happens without a main window and
// without a running node. The settings file is read before the data
// directory is locked and written back only once this process holds the
// lock, so a second korvane-qt never rewrites a running node's file.
#include <qt/korvane.h>

#include <chainparams.h>
#include <common/args.h>
#include <compat/memory.h>
#include <init.h>
#include <init/gui_init.h>
#include <interfaces/init.h>
#include <interfaces/node.h>
#include <noui.h>
#include <qt/application.h>
#include <qt/guiassert.h>
#include <qt/guiutil_font.h>
#include <qt/guiutil_widgets.h>
#include <qt/intro.h>
#include <qt/korvanegui.h>
#include <qt/korvanetheme.h>
#include <qt/networkstyle.h>
#include <qt/optionsmodel.h>
#include <qt/priceserverlocator.h>
#include <qt/resources.h>
#include <qt/testhook.h>
#include <qt/utilitydialog.h>
#include <qt/windowplacement.h>
#include <tinyformat.h>
#include <util/system.h>
#include <util/thread.h>
#include <util/translation.h>

#include <QApplication>
#include <QMessageBox>
#include <QTranslator>

#include <boost/signals2/connection.hpp>

#include <memory>

void InitKorvaneLocaleResources();

namespace {
const QString PACKAGE_NAME = QStringLiteral("Korvane Raze");

//! The box of a start-up failure before any window exists.
int FailWithBox(const QString& text)
{
    QMessageBox::critical(nullptr, PACKAGE_NAME, text);
    return EXIT_FAILURE;
}
} // namespace

int GuiMain(int argc, char* argv[])
{
    // The command line is UTF-8 already here: argv as it is.
    std::unique_ptr<interfaces::Init> init = interfaces::MakeGuiInit(argc, argv);

    compat::FitAllocatorToAddressLimit();
    SetupEnvironment();
    ThreadSetInternalName("main");

    // The console handlers first; the main window adds its own after them,
    // and the last answer counts.
    boost::signals2::scoped_connection handler_message_box = g_ui_signals.ConnectThreadSafeMessageBox(noui_ThreadSafeMessageBox);
    boost::signals2::scoped_connection handler_question = g_ui_signals.ConnectThreadSafeQuestion(noui_ThreadSafeQuestion);
    boost::signals2::scoped_connection handler_init_message = g_ui_signals.ConnectInitMessage(noui_InitMessage);

    InitKorvaneResources();
    InitKorvaneLocaleResources();

    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    RudezuApplication app;
    GUIUtil::LoadFontOnFirstUse(QStringLiteral(":/fonts/monospace"));

    RegisterServerOptions(g_args);
    RegisterGuiOptions(g_args);
    RegisterGuiTestHookOption(g_args);
    std::string error;
    if (!g_args.ParseCommandLine(argc, argv, error)) {
        ShowInitError(Untranslated(tinyformat::format("Error parsing command line arguments: %s\n", error)));
        // Translations are not loaded yet: the box is untranslated.
        QMessageBox::critical(nullptr, PACKAGE_NAME,
                              QString::fromStdString(tinyformat::format("Error parsing command line arguments: %s.", error)));
        return EXIT_FAILURE;
    }

    app.createPlatformStyle();
    KorvaneTheme::Apply(app);
    GUIUtil::KeepWindowsOnScreen(app);

    QApplication::setOrganizationName(QStringLiteral("Rudezu"));
    QApplication::setOrganizationDomain(QStringLiteral("rudezu.org"));
    QApplication::setApplicationName(QStringLiteral("Korvane"));

    QTranslator qtTranslatorBase, qtTranslator, translatorBase, translator;
    LoadTranslations(qtTranslatorBase, qtTranslator, translatorBase, translator);

    if (HelpRequested(g_args) || g_args.IsArgSet("-version")) {
        HelpMessageDialog help(nullptr, g_args.IsArgSet("-version"));
        help.present();
        return EXIT_SUCCESS;
    }

    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(80, &app));

    bool did_show_intro = false;
    int64_t prune_MiB = 0;
    if (!Intro::pickDataDirectory(did_show_intro, prune_MiB)) return EXIT_SUCCESS;

    if (!DataDirOptionValid(g_args)) {
        const std::string dir = g_args.GetArg("-datadir", "");
        ShowInitError(Untranslated(tinyformat::format("Specified data directory \"%s\" does not exist.\n", dir)));
        return FailWithBox(QObject::tr("Error: Specified data directory \"%1\" does not exist.").arg(QString::fromStdString(dir)));
    }
    if (!g_args.ReadConfigFiles(error, /*ignore_invalid_keys=*/true)) {
        ShowInitError(Untranslated(tinyformat::format("Error reading configuration file: %s\n", error)));
        return FailWithBox(QObject::tr("Error: Cannot parse configuration file: %1.").arg(QString::fromStdString(error)));
    }
    try {
        SelectParams(g_args.GetChainName());
    } catch (const std::exception& e) {
        ShowInitError(Untranslated(tinyformat::format("%s\n", e.what())));
        return FailWithBox(QObject::tr("Error: %1").arg(QString::fromStdString(e.what())));
    }

    if (!VerifySettingsFile()) return EXIT_FAILURE;

    std::unique_ptr<const NetworkStyle> networkStyle(NetworkStyle::forNetwork(Params().NetworkIDString()));
    GUI_ASSERT(networkStyle, "!networkStyle.isNull()");
    QApplication::setApplicationName(networkStyle->getAppName());
    LoadTranslations(qtTranslatorBase, qtTranslator, translatorBase, translator);

    app.installEventFilter(new GUIUtil::LabelOutOfFocusEventFilter(&app));
    qInstallMessageHandler(DebugMessageHandler);

    app.parameterSetup();
    GUIUtil::LogQtInfo();

    app.createOptionsModel(g_args.GetBoolArg("-resetguisettings", false));
    if (did_show_intro) app.InitPruneSetting(prune_MiB);

    if (g_args.GetBoolArg("-splash", true) && !g_args.GetBoolArg("-min", false)) app.createSplashScreen(networkStyle.get());

    app.setNode(*init);

    int rv = EXIT_SUCCESS;
    try {
        app.createWindow(networkStyle.get());
        if (!app.baseInitialize()) {
            // The node has said why, through the window's box.
            rv = EXIT_FAILURE;
        } else if (!WriteSettingsFileOrTell()) {
            rv = EXIT_FAILURE;
        } else {
            InstallGuiTestHook(app);
            app.requestInitialize();
            app.exec();
            rv = app.getReturnValue();
        }
    } catch (const std::exception& e) {
        PrintExceptionContinue(&e, "Runaway exception");
        app.handleRunawayException(QString::fromStdString(app.node().getWarnings().translated));
    } catch (...) {
        PrintExceptionContinue(nullptr, "Runaway exception");
        app.handleRunawayException(QString::fromStdString(app.node().getWarnings().translated));
    }
    return rv;
}
