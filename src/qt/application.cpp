/*
 * Holds the Qt application object's life cycle: set-up, the start-up and shutdown handshakes with
 * the init executor, and the exception boxes. The node must be set before the window is made or
 * initialization is requested, because both go through node(), which asserts that it exists.
 * requestInitialize builds the executor and signals it; its answer arrives in initializeResult,
 * which creates the client and wallet models and starts watching for a stop. Quit events, the
 * window's quit signal and a failed start all meet in requestShutdown, which takes the models down
 * before it signals the executor to shut down.
 */
#include <qt/application.h>
#include <qt/walletcontroller.h>
#include <qt/walletcontrolleractivity.h>
#include <qt/walletmodel.h>

#include <clientversion.h>
#include <common/args.h>
#include <init.h>
#include <interfaces/init.h>
#include <qt/clientmodel.h>
#include <qt/guiassert.h>
#include <qt/guiutil.h>
#include <qt/korvanegui.h>
#include <qt/networkstyle.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/splashscreen.h>
#include <qt/utilitydialog.h>
#include <shutdown.h>

#include <QDebug>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <limits>
#include <functional>

namespace {

const QString PACKAGE_NAME = QStringLiteral("Korvane Raze");

// Qt sees a fixed command line; the user's is the argument manager's.
int g_qt_argc = 1;
// QApplication keeps references to argc and argv for its whole life, so they have static storage,
// and the name is a writable array rather than a literal.
char g_qt_argv0[] = "korvane-qt";
char* g_qt_argv[] = {g_qt_argv0, nullptr};

} // namespace

QString IssueTrackerAddress()
{
    return QString::fromUtf8(BugReportUrl());
}

QString RunawayExceptionText(const QString& message)
{
    // The program name is put in before the message is appended, so a "%1" inside the exception
    // text is left as it is.
    return QObject::tr("A fatal error occurred. %1 can no longer continue safely and will quit.").arg(PACKAGE_NAME) +
           QStringLiteral("<br><br>") + GUIUtil::MakeHtmlLink(message, IssueTrackerAddress());
}

QString NonFatalExceptionText(const QString& message)
{
    return QObject::tr("An internal error occurred. %1 will attempt to continue safely. This is an unexpected bug which can be reported as described below.")
               .arg(PACKAGE_NAME) +
           QStringLiteral("<br><br>") + GUIUtil::MakeHtmlLink(message, IssueTrackerAddress());
}

RudezuApplication::RudezuApplication() : QApplication(g_qt_argc, g_qt_argv)
{
    // A queued connection copies its arguments and finds their types by name, so the types that
    // cross threads are registered here, before any connection is made. The string has to match
    // the spelling in the signal: int64_t is registered as "CAmount" for that reason.
    qRegisterMetaType<bool*>("bool*");
    qRegisterMetaType<SynchronizationState>("SynchronizationState");
    qRegisterMetaType<int64_t>("CAmount");
    qRegisterMetaType<size_t>("size_t");
    qRegisterMetaType<std::function<void()>>("std::function<void()>");
    // Wallet models and balances cross threads in queued calls.
    qRegisterMetaType<WalletModel*>("WalletModel*");
    qRegisterMetaType<interfaces::WalletBalances>("interfaces::WalletBalances");
    qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
    qRegisterMetaType<interfaces::BlockAndHeaderTipInfo>("interfaces::BlockAndHeaderTipInfo");
    // requestShutdown hides every top-level window while the node is still stopping, and the main
    // window may sit hidden behind its tray icon. Neither may end the program by itself.
    setQuitOnLastWindowClosed(false);
}

RudezuApplication::~RudezuApplication()
{
    // Destroying a joinable std::thread terminates the process. If requestShutdown has not joined
    // the watcher yet, the shutdown flag is raised first so that WaitForShutdown returns and the
    // join can finish.
    if (m_shutdown_watcher.joinable()) {
        StartShutdown();
        m_shutdown_watcher.join();
    }
    // The executor and the window were both built on the node, so they go before it. Deleting the
    // window also deletes the poll timer, which is its child.
    m_executor.reset();
    delete m_window;
    m_window = nullptr;
    delete m_platform_style;
    m_platform_style = nullptr;
    m_node.reset();
    m_shutdown_window.reset();
}

interfaces::Node& RudezuApplication::node() const
{
    GUI_ASSERT(m_node, "RudezuApplication::node");
    return *m_node;
}

void RudezuApplication::createPlatformStyle()
{
    m_platform_name = QString::fromStdString(g_args.GetArg("-uiplatform", DEFAULT_UIPLATFORM));
    m_platform_style = PlatformStyle::Instantiate(m_platform_name);
    if (!m_platform_style) {
        m_platform_name = QStringLiteral("other");
        m_platform_style = PlatformStyle::Instantiate(m_platform_name);
    }
    GUI_ASSERT(m_platform_style, "RudezuApplication::createPlatformStyle");
}

void RudezuApplication::parameterSetup()
{
    // The log reaches the console only when the user asks for it.
    g_args.SoftSetBoolArg("-printtoconsole", false);
    // Logging is set up after the soft-set above, so that it sees the changed default; a value the
    // user gave for the option is kept by the soft-set.
    InitNodeLogging(g_args);
    InitParameterInteraction(g_args);
}

void RudezuApplication::createOptionsModel(bool resetSettings)
{
    m_options_model = new OptionsModel(this, resetSettings);
}

// Adding 999,999,999 before the division rounds up: 953 MiB is 999,292,928 bytes and gives 1,
// while 954 MiB is 1,000,341,504 bytes and gives 2. Zero and negative sizes give 0. The bound is
// tested before multiplying, since signed overflow is undefined; sizes beyond it give
// 9,223,372,036.
int64_t RudezuApplication::PruneMiBToGB(int64_t mib)
{
    if (mib <= 0) return 0;
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    if (mib > (max - 999999999) / (1024 * 1024)) return max / 1000000000;
    return (mib * 1024 * 1024 + 999999999) / 1000000000;
}

void RudezuApplication::InitPruneSetting(int64_t prune_MiB)
{
    const int64_t gb = PruneMiBToGB(prune_MiB);
    // The option takes an int, and the conversion can return more than an int holds, so larger
    // values are capped at 2,147,483,647 instead of being narrowed.
    m_options_model->setPruneSizeGB(gb > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(gb), true);
}

void RudezuApplication::createSplashScreen(const NetworkStyle* networkStyle)
{
    GUI_ASSERT(!m_splash, "RudezuApplication::createSplashScreen");
    m_splash = new SplashScreen(networkStyle);
    m_splash->show();
    connect(this, &RudezuApplication::splashFinished, m_splash.data(), &SplashScreen::finish);
    connect(this, &RudezuApplication::requestedShutdown, m_splash.data(), &QWidget::close);
}

void RudezuApplication::setNode(interfaces::Init& init)
{
    GUI_ASSERT(!m_node, "RudezuApplication::setNode");
    m_node = init.makeNode();
    // The options model and the splash screen can exist before the node does; whichever is there
    // is connected now. m_splash is a QPointer, so it reads as null once the splash has been
    // destroyed.
    if (m_options_model) m_options_model->setNode(*m_node);
    if (m_splash) m_splash->connectNode(*m_node);
}

void RudezuApplication::createWindow(const NetworkStyle* networkStyle)
{
    m_window = new RudezuGUI(node(), m_platform_style, networkStyle, nullptr);
    connect(m_window, &RudezuGUI::quitRequested, this, &RudezuApplication::requestShutdown);
    // The timer is only created here. initializeResult starts it, so no poll runs while the node
    // is still initializing.
    m_poll_shutdown_timer = new QTimer(m_window);
    connect(m_poll_shutdown_timer, &QTimer::timeout, this, &RudezuApplication::pollShutdown);
}

void RudezuApplication::pollShutdown()
{
    // A modal dialog holds the shutdown back until it is closed.
    if (m_window && !m_shutdown_started && !QApplication::activeModalWidget()) m_window->detectShutdown();
}

bool RudezuApplication::baseInitialize()
{
    return node().baseInitialize();
}

// Builds the executor on the node and wires both directions. It must run before
// requestedInitialize is emitted, or the signal would have no receiver; requestInitialize keeps
// that order.
void RudezuApplication::startThread()
{
    GUI_ASSERT(!m_executor, "RudezuApplication::startThread");
    m_executor.emplace(node());
    connect(&m_executor.value(), &InitExecutor::initializeResult, this, &RudezuApplication::initializeResult);
    connect(&m_executor.value(), &InitExecutor::shutdownResult, this, &QCoreApplication::quit);
    connect(&m_executor.value(), &InitExecutor::runawayException, this, &RudezuApplication::handleRunawayException);
    connect(this, &RudezuApplication::requestedInitialize, &m_executor.value(), &InitExecutor::initialize);
    connect(this, &RudezuApplication::requestedShutdown, &m_executor.value(), &InitExecutor::shutdown);
}

void RudezuApplication::requestInitialize()
{
    qDebug() << __func__ << ": Requesting initialize";
    startThread();
    Q_EMIT requestedInitialize();
}

void RudezuApplication::requestShutdown()
{
    // One shutdown per run: the node's shutdown steps run once, and a
    // second request (a Quit event while the notice shows) must not post a
    // second node shutdown on the cleared context.
    if (m_shutdown_started) return;
    m_shutdown_started = true;

    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    // Created after the loop above, which would otherwise hide the notice together with the other
    // windows.
    m_shutdown_window.reset(ShutdownWindow::showCentredOn(m_window));

    qDebug() << __func__ << ": Requesting shutdown";
    // The order matters from here. The window stops listening to the node, the shutdown is flagged
    // so that the watcher thread can end and be joined, and the window lets go of the models
    // before they are deleted. The executor is signalled last, when no model is left to use the
    // node.
    m_window->disconnectCoreSignals();
    node().startShutdown();
    if (m_shutdown_watcher.joinable()) m_shutdown_watcher.join();
    m_window->setClientModel(nullptr, nullptr);
    m_poll_shutdown_timer->stop();

    delete m_wallet_controller;
    m_wallet_controller = nullptr;
    delete m_client_model;
    m_client_model = nullptr;

    Q_EMIT requestedShutdown();
}

void RudezuApplication::initializeResult(bool success, interfaces::BlockAndHeaderTipInfo tip_info)
{
    qDebug() << __func__ << ": Initialization result: " << success;
    if (!success) {
        // A failed start takes the normal shutdown path. The watcher has not been started then, so
        // requestShutdown finds nothing to join.
        m_exit_code = 1;
        Q_EMIT splashFinished();
        requestShutdown();
        return;
    }
    m_exit_code = 0;
    qInfo() << "Platform customization:" << m_platform_name;
    m_client_model = new ClientModel(node(), m_options_model);
    // tip_info is this call's own copy, so the pointer is good only until the function returns.
    m_window->setClientModel(m_client_model, &tip_info);
    if (WalletModel::walletEnabled()) {
        // From here on every loaded wallet gets a model; the activity picks
        // up those the node loaded at start-up.
        m_wallet_controller = new WalletController(*m_client_model, m_platform_style, this);
        m_window->attachWalletController(m_wallet_controller);
        (new LoadWalletsActivity(m_wallet_controller, m_window))->load();
    }

    if (!g_args.GetBoolArg("-min", false)) {
        m_window->show();
    } else if (m_options_model->minimizeToTray() && m_window->tray()) {
        // The tray icon manages the hidden window.
    } else {
        m_window->showMinimized();
    }
    Q_EMIT splashFinished();
    Q_EMIT windowShown(m_window);
    m_poll_shutdown_timer->start(200);
    // The thread only posts the check, because pollShutdown touches widgets and must run on the
    // GUI thread. If a modal dialog blocks that single check, a later tick of the 200 ms timer
    // repeats it. A check that arrives after requestShutdown does nothing, since
    // m_shutdown_started is set.
    m_shutdown_watcher = std::thread([this] {
        WaitForShutdown();
        QMetaObject::invokeMethod(this, &RudezuApplication::pollShutdown, Qt::QueuedConnection);
    });
}

WId RudezuApplication::getMainWinId() const
{
    if (!m_window) return 0;
    return m_window->winId();
}

bool RudezuApplication::event(QEvent* e)
{
    // The event is consumed here because the base class would leave the event loop without the
    // ordered teardown.
    if (e->type() == QEvent::Quit) {
        requestShutdown();
        return true;
    }
    return QApplication::event(e);
}

void RudezuApplication::handleRunawayException(const QString& message)
{
    // The box has no parent, so it does not depend on a main window that may be hidden or not yet
    // created.
    QMessageBox::critical(nullptr, tr("Runaway exception"), RunawayExceptionText(message));
    ::exit(EXIT_FAILURE);
}

void RudezuApplication::handleNonFatalException(const QString& message)
{
    GUI_ASSERT(QThread::currentThread() == thread(), "RudezuApplication::handleNonFatalException");
    QMessageBox::warning(nullptr, tr("Internal error"), NonFatalExceptionText(message));
}
