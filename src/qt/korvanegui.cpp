// The main window's construction (actions, menus, tray icon, status-bar
// widgets, geometry), its dialogs and show/hide, the progress dialog, the
// window events and the bridge that carries the node's message boxes and
// questions into the GUI thread.
#include <qt/korvanegui.h>
#include <qt/walletframe.h>

#include <qt/clientmodel.h>
#include <qt/guiassert.h>
#include <qt/guiutil_widgets.h>
#include <qt/guiutil_window.h>
#include <qt/modaloverlay.h>
#include <qt/networkstyle.h>
#include <qt/notificator.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/priceserverprocess.h>
#include <qt/referencecurrencycontrol.h>
#include <qt/qtrpctimer.h>
#include <qt/rpcconsole.h>
#include <qt/trafficmodel.h>
#include <qt/utilitydialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletcontrolleractivity.h>
#include <qt/walletmodel.h>

#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <util/translation.h>
#include <qt/messagestyles.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <optional>

// Builds and runs the main window around one of two centres: the wallet frame, or the node window
// when wallets are off. The actions are the hub: menus, tab buttons, tray entries and shortcuts
// trigger them, and they call navigation or dialog methods that forward to the frame. Node
// callbacks cross into the GUI thread through a by-name call of the message slot. Construction
// order matters, since later steps use pointers set by earlier ones, and the destructor undoes the
// node registrations before the objects behind them go. Code that can run without wallets, tray or
// client model tests those pointers first.
const QString RudezuGUI::PRODUCT_NAME = QStringLiteral("Korvane Raze");
// The constructor reads the geometry under this key and the destructor writes it, so changing the
// key loses the saved window position.
const QString RudezuGUI::GEOMETRY_KEY = QStringLiteral("MainWindowGeometry");

namespace {

const QString COIN_NAME = QStringLiteral("Korvane");

// While empty, the platform is asked; once a value is set, it replaces the platform's answer in
// SystemTrayAvailable().
std::optional<bool> g_tray_available_for_testing;

// Applied just when the running Qt style is one of the two Windows classes tested in the
// constructor; other styles keep their native bar.
const char* const PROGRESS_BAR_WINDOWS_STYLE_SHEET =
    "QProgressBar { background-color: #e8e8e8; border: 1px solid grey; border-radius: 7px; padding: 1px; "
    "text-align: center; } QProgressBar::chunk { background: QLinearGradient(x1: 0, y1: 0, x2: 1, y2: 0, "
    "stop: 0 #FF8000, stop: 1 orange); border-radius: 7px; margin: 0px; }";

} // namespace

bool RudezuGUI::SystemTrayAvailable()
{
    if (g_tray_available_for_testing) return *g_tray_available_for_testing;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Has to be called before the window is constructed to matter for the tray icon, because the
// constructor asks once. Passing std::nullopt gives the decision back to the platform.
void RudezuGUI::SetSystemTrayAvailableForTesting(std::optional<bool> available)
{
    g_tray_available_for_testing = available;
}

// The order of the steps is fixed by what they use. The centre comes before the overlay, which is
// its child; the overlay before the actions, which connect to it; the actions before menus and
// toolbar; the tray icon before the notificator. The node's signals are connected once the
// status-bar widgets exist.
RudezuGUI::RudezuGUI(interfaces::Node& node, const PlatformStyle* _platformStyle, const NetworkStyle* _networkStyle,
                     QWidget* parent)
    : QMainWindow(parent), m_node(node), platformStyle(_platformStyle), networkStyle(_networkStyle)
{
    // relayMessageBox() passes a bool* through a by-name call, and Qt can carry an argument type
    // over a queued call only when it is registered.
    qRegisterMetaType<bool*>("bool*");
    // The tray menu gets no parent here, so the destructor deletes it by hand.
    trayMenu = new QMenu();
    networkContextMenu = new QMenu(this);
    networkContextMenu->setObjectName(QStringLiteral("networkContextMenu"));

    QSettings settings;
    if (!GUIUtil::RestoreWindowGeometry(this, settings.value(GEOMETRY_KEY).toByteArray())) {
        // A first start opens large enough for the pages' tables and every
        // balance row, on any screen from 1024x768 up.
        resize(GUIUtil::DefaultWindowSize(this, QSize(1200, 760)));
        GUIUtil::CenterOnScreen(this);
    }
    setContextMenuPolicy(Qt::PreventContextMenu);

    // Read once and kept: it decides the central widget, the status-bar layout, the node window's
    // parent and the wallet part of the tray menu.
    walletEnabled = WalletModel::walletEnabled();

    applyNetworkStyle();
    updateWindowTitle();

    // The node's RPC timers (a wallet's timed relock) run on the GUI's
    // event loops whether or not a node window exists.
    rpcTimerInterface = std::make_unique<QtRPCTimerInterface>();
    // The node receives a raw pointer while the window keeps ownership, so the destructor must
    // withdraw it before freeing the object.
    m_node.rpcSetTimerInterfaceIfUnset(rpcTimerInterface.get());
    // Traffic is sampled from the start, so that a node window opened later
    // shows the history since then.
    trafficModel = new TrafficModel(this);
    trafficModel->setRange(TrafficModel::DEFAULT_RANGE);

    // walletFrame is set in this branch alone. The rest of the code uses a null walletFrame as the
    // sign that there are no wallet pages.
    if (walletEnabled) {
        // The wallets fill the centre; the node window is a window of its own.
        walletFrame = new WalletFrame(platformStyle, this);
        walletFrame->setObjectName(QStringLiteral("walletFrame"));
        connect(walletFrame, &WalletFrame::createWalletButtonClicked, this, [this] {
            // The button can be pressed while no wallet controller is set; the click is then
            // dropped.
            if (!walletController) return;
            auto* activity = new CreateWalletActivity(walletController, this);
            activity->create();
        });
        connect(walletFrame, &WalletFrame::message, this, [this](const QString& title, const QString& text, unsigned int style) {
            message(title, text, style);
        });
        // Two slots follow one signal: a change of the current wallet refreshes both the status
        // icons and the wallet part of the window title.
        connect(walletFrame, &WalletFrame::currentWalletSet, this, &RudezuGUI::updateWalletStatus);
        connect(walletFrame, &WalletFrame::currentWalletSet, this, &RudezuGUI::updateWindowTitle);
        connect(walletFrame, &WalletFrame::supervisionAvailable, this, &RudezuGUI::setSupervisionTabVisible);
        setCentralWidget(walletFrame);
    } else {
        // Without wallets the node window is the central widget, made as a
        // child (its style is then set once).
        setCentralWidget(nodeWindow());
        Q_EMIT consoleShown(rpcConsole);
    }

    // The overlay is parented to the central widget, so setCentralWidget() must already have run
    // in either branch above.
    modalOverlay = new ModalOverlay(walletEnabled, centralWidget());
    modalOverlay->setObjectName(QStringLiteral("modalOverlay"));

    setAcceptDrops(true);

    buildActions();
    buildMenuBar();
    buildToolBars();
    // Without a tray, trayIcon stays null. The menu builder and the destructor test for that, and
    // the notificator below is handed the null pointer.
    if (SystemTrayAvailable()) buildTrayIcon();

    notificator = new Notificator(QApplication::applicationName(), trayIcon, this);

    // Status bar: the icon frame on the right, the progress text and bar on
    // the left.
    statusBar()->setSizeGripEnabled(false);
    auto* frameBlocks = new QFrame();
    frameBlocks->setObjectName(QStringLiteral("statusFrame"));
    frameBlocks->setContentsMargins(0, 0, 0, 0);
    frameBlocks->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* frameBlocksLayout = new QHBoxLayout(frameBlocks);
    frameBlocksLayout->setContentsMargins(3, 0, 3, 0);
    frameBlocksLayout->setSpacing(3);
    referenceCurrencyControl = new ReferenceCurrencyStatusBarControl(platformStyle);
    referenceCurrencyControl->setObjectName(QStringLiteral("referenceCurrencyControl"));
    encryptionStatusIcon = new GUIUtil::ThemedLabel(platformStyle);
    encryptionStatusIcon->setObjectName(QStringLiteral("encryptionStatusIcon"));
    hdStatusIcon = new GUIUtil::ThemedLabel(platformStyle);
    hdStatusIcon->setObjectName(QStringLiteral("hdStatusIcon"));
    proxyStatusIcon = new GUIUtil::ClickableLabel(platformStyle);
    proxyStatusIcon->setObjectName(QStringLiteral("proxyStatusIcon"));
    connectionsStatusIcon = new GUIUtil::ClickableLabel(platformStyle);
    connectionsStatusIcon->setObjectName(QStringLiteral("connectionsStatusIcon"));
    blocksStatusIcon = new GUIUtil::ClickableLabel(platformStyle);
    blocksStatusIcon->setObjectName(QStringLiteral("blocksStatusIcon"));
    parentChainStatusIcon = new GUIUtil::ClickableLabel(platformStyle);
    parentChainStatusIcon->setObjectName(QStringLiteral("parentChainStatusIcon"));
    // Starts hidden, though it is laid out in both modes below.
    parentChainStatusIcon->hide();
    if (walletEnabled) {
        // The stretches between the icons share out spare width. The two wallet icons are hidden
        // at once, as no wallet is shown yet.
        frameBlocksLayout->addStretch();
        frameBlocksLayout->addWidget(referenceCurrencyControl);
        frameBlocksLayout->addStretch();
        frameBlocksLayout->addWidget(encryptionStatusIcon);
        encryptionStatusIcon->hide();
        frameBlocksLayout->addWidget(hdStatusIcon);
        hdStatusIcon->hide();
    } else {
        // Without wallets there is nothing to value and no wallet to show:
        // the three are not laid out, owned by the frame so that they go
        // with the window.
        referenceCurrencyControl->setParent(frameBlocks);
        referenceCurrencyControl->hide();
        encryptionStatusIcon->setParent(frameBlocks);
        encryptionStatusIcon->hide();
        hdStatusIcon->setParent(frameBlocks);
        hdStatusIcon->hide();
    }
    frameBlocksLayout->addWidget(parentChainStatusIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(proxyStatusIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(connectionsStatusIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(blocksStatusIcon);
    frameBlocksLayout->addStretch();

    progressBarLabel = new QLabel();
    progressBarLabel->setObjectName(QStringLiteral("progressBarLabel"));
    progressBarLabel->setVisible(false);
    progressBar = new GUIUtil::ClickableProgressBar();
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setVisible(false);
    // The style is recognised by its class name at run time, so no style header has to be
    // included.
    const QString style_name = QApplication::style()->metaObject()->className();
    if (style_name == QLatin1String("QWindowsStyle") || style_name == QLatin1String("QWindowsXPStyle")) {
        progressBar->setStyleSheet(QString::fromLatin1(PROGRESS_BAR_WINDOWS_STYLE_SHEET));
    }
    // Ordinary status-bar widgets sit on the left and can be covered by temporary messages,
    // whereas the permanent frame on the right cannot. The event filter below guards the left part
    // against status tips.
    statusBar()->addWidget(progressBarLabel);
    statusBar()->addWidget(progressBar);
    statusBar()->addPermanentWidget(frameBlocks);

    // Status tips must not overwrite the progress text.
    installEventFilter(this);

    // Runs after the toolbar is built, so the tab buttons see the change through their connection
    // to the action and grey out too.
    setWalletActionsEnabled(false);
    // From here on the node may call in, possibly from its own threads, so the widgets made above
    // must exist by now.
    connectCoreSignals();

    // Tab 1 is opened directly here, while the Options entry opens the same dialog at tab 0.
    connect(proxyStatusIcon, &GUIUtil::ClickableLabel::clicked, this, [this] { openOptionsDialogWithTab(1); });
    connect(parentChainStatusIcon, &GUIUtil::ClickableLabel::clicked, this, [this] { showParentChainDetails(); });
    connect(blocksStatusIcon, &GUIUtil::ClickableLabel::clicked, this, &RudezuGUI::showModalOverlay);
    connect(progressBar, &GUIUtil::ClickableProgressBar::clicked, this, &RudezuGUI::showModalOverlay);

    GUIUtil::AddCloseWindowShortcut(this);
}

// Callbacks from the node are cut first, because their lambdas hold this window's pointer. The
// child objects, among them the traffic model and the tray icon, are still alive during this body
// and are deleted by QObject after it.
RudezuGUI::~RudezuGUI()
{
    stopPriceServer();
    disconnectCoreSignals();
    QSettings settings;
    // The geometry has to be taken while the window still exists, so it is saved here and not by a
    // child or a later step.
    settings.setValue(GEOMETRY_KEY, saveGeometry());
    // Takes the icon out of the tray now; the object itself is a child and is deleted later.
    if (trayIcon) trayIcon->hide();
    // With wallets the node window has no parent, so nothing else would delete it. It goes while
    // the traffic model it was given still exists. Without wallets it is a child, and deleting it
    // here detaches it from the window.
    delete rpcConsole;
    rpcConsole = nullptr;
    // The node still holds the raw pointer from the constructor, so it is told to let go before
    // the timer interface is freed on the next line.
    m_node.rpcUnsetTimerInterface(rpcTimerInterface.get());
    rpcTimerInterface.reset();
    delete trayMenu;
    trayMenu = nullptr;
    messageBoxHandler.reset();
    questionHandler.reset();
}

QProcess* RudezuGUI::priceServer() const
{
    return priceServerProcess;
}

// Creates the actions first and connects them afterwards, since the menus, toolbar and tray share
// these same objects. An action without a receiver in the mode at hand, such as the wallet entries
// when there is no frame, is created all the same, so code that sets its state needs no null test.
void RudezuGUI::buildActions()
{
    tabGroup = new QActionGroup(this);
    // The overlay switches the tabs as a group. Qt leaves an action that was disabled by itself
    // disabled when its group is enabled again, so this does not undo
    // setWalletActionsEnabled(false).
    connect(modalOverlay, &ModalOverlay::triggered, tabGroup, &QActionGroup::setEnabled);

    const auto tab_action = [this](const QString& text, const QString& icon, const QString& tip, const QString& key) {
        auto* action = new QAction(platformStyle->ColoredIcon(icon), text, this);
        action->setStatusTip(tip);
        action->setToolTip(tip);
        action->setCheckable(true);
        action->setShortcut(QKeySequence(key));
        // Joining the group makes the tabs exclusive: checking one unchecks the one before it.
        tabGroup->addAction(action);
        // The toolbar shows push buttons and not these actions, so the action is added to the
        // window itself; a shortcut works only for an action that belongs to some widget.
        addAction(action);
        return action;
    };
    overviewAction = tab_action(tr("&Overview"), QStringLiteral(":/icons/overview"), tr("Show general overview of wallet"), QStringLiteral("Alt+1"));
    sendAction = tab_action(tr("&Send"), QStringLiteral(":/icons/send"), tr("Send coins to a %1 address").arg(COIN_NAME), QStringLiteral("Alt+2"));
    receiveAction = tab_action(tr("&Receive"), QStringLiteral(":/icons/receiving_addresses"),
                               tr("Request payments (generates QR codes and %1 addresses)").arg(COIN_NAME), QStringLiteral("Alt+3"));
    historyAction = tab_action(tr("&Transactions"), QStringLiteral(":/icons/history"), tr("Browse transaction history"), QStringLiteral("Alt+4"));
    assetsAction = tab_action(tr("&Assets"), QStringLiteral(":/icons/assets"), tr("Issue, reissue and manage Korvane assets"), QStringLiteral("Alt+5"));
    stakingAction = tab_action(tr("&Staking"), QStringLiteral(":/icons/staking"),
                               tr("Stake Korvite (KRV) and manage block production"), QStringLiteral("Alt+6"));
    supervisionAction = tab_action(tr("Su&pervision"), QStringLiteral(":/icons/lock_closed"),
                                   tr("Freeze, unfreeze, pause and rotate keys for supervised assets you issued"), QStringLiteral("Alt+7"));
    valmoraAction = tab_action(tr("&Valmora"), QStringLiteral(":/icons/assets"),
                               tr("Hold and transfer issuer-governed restricted assets"), QStringLiteral("Alt+8"));

    const auto plain_action = [this](const QString& text, const QString& tip) {
        auto* action = new QAction(text, this);
        action->setStatusTip(tip);
        return action;
    };
    feeAcceptanceAction = plain_action(tr("&Fee acceptance…"), tr("View and edit which assets this node accepts for fee payment"));
    priceServerAction = plain_action(tr("&Price server…"), tr("Start the price-server sidecar and open its configuration page"));
    exitAction = plain_action(tr("E&xit"), tr("Quit application"));
    exitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Menu roles matter on macOS, where Qt moves such entries into the application menu; elsewhere
    // they stay where the menu bar puts them.
    exitAction->setMenuRole(QAction::QuitRole);
    aboutAction = plain_action(tr("&About %1").arg(PRODUCT_NAME), tr("Show information about %1").arg(PRODUCT_NAME));
    aboutAction->setMenuRole(QAction::AboutRole);
    // Stays disabled until showEvent() enables it, as do the options entry and the node window
    // entry.
    aboutAction->setEnabled(false);
    aboutQtAction = plain_action(tr("About &Qt"), tr("Show information about Qt"));
    aboutQtAction->setMenuRole(QAction::AboutQtRole);
    optionsAction = plain_action(tr("&Options…"), tr("Modify configuration options for %1").arg(PRODUCT_NAME));
    optionsAction->setMenuRole(QAction::PreferencesRole);
    optionsAction->setEnabled(false);
    encryptWalletAction = plain_action(tr("&Encrypt Wallet…"), tr("Encrypt the private keys that belong to your wallet"));
    encryptWalletAction->setCheckable(true);
    backupWalletAction = plain_action(tr("&Backup Wallet…"), tr("Backup wallet to another location"));
    changePassphraseAction = plain_action(tr("&Change Passphrase…"), tr("Change the passphrase used for wallet encryption"));
    signMessageAction = plain_action(tr("Sign &message…"), tr("Sign messages with your %1 addresses to prove you own them").arg(COIN_NAME));
    verifyMessageAction = plain_action(tr("&Verify message…"),
                                       tr("Verify messages to ensure they were signed with specified %1 addresses").arg(COIN_NAME));
    loadPsetFileAction = plain_action(tr("&Load PSET from file…"), tr("Load Partially Signed Quillon Transaction"));
    loadPsetClipboardAction = plain_action(tr("Load PSET from &clipboard…"), tr("Load Partially Signed Quillon Transaction from clipboard"));
    openRPCConsoleAction = plain_action(tr("Node window"), tr("Open node debugging and diagnostic console"));
    openRPCConsoleAction->setEnabled(false);
    openRPCConsoleAction->setObjectName(QStringLiteral("openRPCConsoleAction"));
    sendingAddressesAction = plain_action(tr("&Sending addresses"), tr("Show the list of used sending addresses and labels"));
    receivingAddressesAction = plain_action(tr("&Receiving addresses"), tr("Show the list of used receiving addresses and labels"));
    openWalletAction = plain_action(tr("Open Wallet"), tr("Open a wallet"));
    // Opening and creating wallets start disabled but are not in the list of
    // setWalletActionsEnabled(), so their state does not depend on a wallet being shown.
    openWalletAction->setEnabled(false);
    openWalletMenu = new QMenu(this);
    openWalletMenu->setObjectName(QStringLiteral("openWalletMenu"));
    closeWalletAction = plain_action(tr("Close Wallet…"), tr("Close wallet"));
    createWalletAction = plain_action(tr("Create Wallet…"), tr("Create a new wallet"));
    createWalletAction->setEnabled(false);
    closeAllWalletsAction = plain_action(tr("Close All Wallets…"), tr("Close all wallets"));
    commandLineOptionsAction = plain_action(tr("&Command-line options"),
                                            tr("Show the %1 help message to get a list with possible command-line options").arg(PRODUCT_NAME));
    // Without a role Qt would guess one from the text on macOS and could move this entry out of
    // the Help menu.
    commandLineOptionsAction->setMenuRole(QAction::NoRole);
    m_mask_values_action = plain_action(tr("&Mask values"), tr("Mask the values in the Overview tab"));
    m_mask_values_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    m_mask_values_action->setCheckable(true);
    // Every wallet view follows the entry (a view added later reads it).
    connect(m_mask_values_action, &QAction::toggled, this, &RudezuGUI::setPrivacy);

    connect(priceServerAction, &QAction::triggered, this, &RudezuGUI::launchPriceServer);
    // Shared by the page actions. Slots run in the order they were connected, so the window is
    // brought up before the page changes. The goto methods check the tab with setChecked(), which
    // emits toggled but not triggered, so they do not come back here.
    const auto restore = [this] { showNormalIfMinimized(); };
    connect(overviewAction, &QAction::triggered, restore);
    connect(overviewAction, &QAction::triggered, this, &RudezuGUI::gotoOverviewPage);
    connect(sendAction, &QAction::triggered, restore);
    // The lambda drops the checked flag that triggered carries and calls with the default address,
    // as the method takes a string and not a bool.
    connect(sendAction, &QAction::triggered, this, [this] { gotoSendCoinsPage(); });
    connect(receiveAction, &QAction::triggered, restore);
    connect(receiveAction, &QAction::triggered, this, &RudezuGUI::gotoReceiveCoinsPage);
    connect(historyAction, &QAction::triggered, restore);
    connect(historyAction, &QAction::triggered, this, &RudezuGUI::gotoHistoryPage);
    connect(assetsAction, &QAction::triggered, restore);
    connect(assetsAction, &QAction::triggered, this, &RudezuGUI::gotoAssetsPage);
    connect(stakingAction, &QAction::triggered, restore);
    connect(stakingAction, &QAction::triggered, this, &RudezuGUI::gotoStakingPage);
    connect(supervisionAction, &QAction::triggered, restore);
    connect(supervisionAction, &QAction::triggered, this, &RudezuGUI::gotoSupervisionPage);
    connect(valmoraAction, &QAction::triggered, restore);
    connect(valmoraAction, &QAction::triggered, this, &RudezuGUI::gotoValmoraPage);
    connect(feeAcceptanceAction, &QAction::triggered, restore);
    connect(feeAcceptanceAction, &QAction::triggered, this, &RudezuGUI::gotoFeePolicyDialog);

    connect(exitAction, &QAction::triggered, this, &RudezuGUI::quitRequested);
    connect(aboutAction, &QAction::triggered, this, &RudezuGUI::aboutClicked);
    // Handled by Qt itself, so this entry needs neither a client model nor a method of the window.
    connect(aboutQtAction, &QAction::triggered, qApp, QApplication::aboutQt);
    connect(optionsAction, &QAction::triggered, this, &RudezuGUI::optionsClicked);
    connect(commandLineOptionsAction, &QAction::triggered, this, &RudezuGUI::showHelpMessageClicked);
    connect(openRPCConsoleAction, &QAction::triggered, this, &RudezuGUI::showDebugWindow);
    // An open node window must not stay behind at shutdown.
    connect(exitAction, &QAction::triggered, this, [this] {
        if (rpcConsole) rpcConsole->hide();
    });

    if (walletFrame) {
        // Wallet actions go to the shown wallet's view.
        connect(encryptWalletAction, &QAction::triggered, walletFrame, &WalletFrame::encryptWallet);
        connect(backupWalletAction, &QAction::triggered, walletFrame, &WalletFrame::backupWallet);
        connect(changePassphraseAction, &QAction::triggered, walletFrame, &WalletFrame::changePassphrase);
        connect(signMessageAction, &QAction::triggered, this, restore);
        connect(signMessageAction, &QAction::triggered, this, [this] { gotoSignMessageTab(); });
        // The flag picks the source: false asks for a file, true reads the clipboard.
        connect(loadPsetFileAction, &QAction::triggered, walletFrame, [this] { walletFrame->gotoLoadPSBT(false); });
        connect(loadPsetClipboardAction, &QAction::triggered, walletFrame, [this] { walletFrame->gotoLoadPSBT(true); });
        connect(verifyMessageAction, &QAction::triggered, this, restore);
        connect(verifyMessageAction, &QAction::triggered, this, [this] { gotoVerifyMessageTab(); });
        connect(sendingAddressesAction, &QAction::triggered, walletFrame, &WalletFrame::usedSendingAddresses);
        connect(receivingAddressesAction, &QAction::triggered, walletFrame, &WalletFrame::usedReceivingAddresses);
        // The menu is filled anew each time it is about to open, so it needs no updates in
        // between.
        connect(openWalletMenu, &QMenu::aboutToShow, this, &RudezuGUI::fillOpenWalletMenu);
        connect(closeWalletAction, &QAction::triggered, this, [this] {
            // Both can be null: no controller set yet, or no wallet on show. The close request is
            // then ignored.
            WalletModel* model = walletFrame->currentWalletModel();
            if (walletController && model) walletController->closeWallet(model, this);
        });
        connect(createWalletAction, &QAction::triggered, this, [this] {
            if (!walletController) return;
            auto* activity = new CreateWalletActivity(walletController, this);
            // Connected before create() is called, so the signal cannot be missed; the new wallet
            // then becomes the current one.
            connect(activity, &CreateWalletActivity::created, this, &RudezuGUI::setCurrentWallet);
            activity->create();
        });
        connect(closeAllWalletsAction, &QAction::triggered, this, [this] {
            if (walletController) walletController->closeAllWallets(this);
        });
    }

    auto* console_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")), this);
    // The shortcut fires while this window is the active one, not from other top-level windows of
    // the program.
    console_shortcut->setContext(Qt::WindowShortcut);
    connect(console_shortcut, &QShortcut::activated, this, &RudezuGUI::showDebugWindowActivateConsole);
    auto* debug_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")), this);
    debug_shortcut->setContext(Qt::WindowShortcut);
    connect(debug_shortcut, &QShortcut::activated, this, &RudezuGUI::showDebugWindow);
}

// Uses the actions of buildActions(), which must have run. Wallet entries are left out when there
// is no frame, so the File menu then holds just the exit entry.
void RudezuGUI::buildMenuBar()
{
    mainMenuBar = menuBar();

    QMenu* file = mainMenuBar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    if (walletFrame) {
        file->addAction(createWalletAction);
        file->addAction(openWalletAction);
        file->addAction(closeWalletAction);
        file->addAction(closeAllWalletsAction);
        file->addSeparator();
        file->addAction(backupWalletAction);
        file->addAction(signMessageAction);
        file->addAction(verifyMessageAction);
        file->addAction(loadPsetFileAction);
        file->addAction(loadPsetClipboardAction);
        file->addSeparator();
    }
    file->addAction(exitAction);

    QMenu* settings = mainMenuBar->addMenu(tr("&Settings"));
    settings->setObjectName(QStringLiteral("settingsMenu"));
    if (walletFrame) {
        settings->addAction(encryptWalletAction);
        settings->addAction(changePassphraseAction);
        settings->addSeparator();
        settings->addAction(m_mask_values_action);
        settings->addAction(feeAcceptanceAction);
        settings->addSeparator();
    }
    settings->addAction(optionsAction);
    settings->addSeparator();
    settings->addAction(priceServerAction);

    QMenu* window_menu = mainMenuBar->addMenu(tr("&Window"));
    window_menu->setObjectName(QStringLiteral("windowMenu"));
    minimizeAction = window_menu->addAction(tr("&Minimize"));
    minimizeAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    // Acts on the window that is active at that moment, which may be the node window and not this
    // one; with no active window nothing happens.
    connect(minimizeAction, &QAction::triggered, [] {
        if (QWidget* active = QApplication::activeWindow()) active->showMinimized();
    });
    // Qt::Dialog is 3 and contains the bit of Qt::Window, which is 1. A plain window gives 1 & 3 =
    // 1 and passes, a dialog gives 3 and is refused. A test for a non-zero result would refuse
    // plain windows as well.
    const auto update_minimize = [this] {
        const QWindow* window = QGuiApplication::focusWindow();
        minimizeAction->setEnabled(window != nullptr && (window->flags() & Qt::Dialog) != Qt::Dialog &&
                                   window->windowState() != Qt::WindowMinimized);
    };
    connect(qApp, &QGuiApplication::focusWindowChanged, this, update_minimize);
    // The signal reports changes alone, so the starting state is set by a direct call.
    update_minimize();
    if (walletFrame) {
        window_menu->addSeparator();
        window_menu->addAction(sendingAddressesAction);
        window_menu->addAction(receivingAddressesAction);
    }
    window_menu->addSeparator();
    // Titles and shortcuts come from static functions, so listing the tabs does not create the
    // node window; that happens when an entry is used. The lambda copies tab, because the loop
    // variable is gone by then.
    for (const RPCConsole::TabTypes tab : {RPCConsole::INFO, RPCConsole::CONSOLE, RPCConsole::NETTRAFFIC, RPCConsole::PEERS}) {
        QAction* action = window_menu->addAction(RPCConsole::TabTitleText(tab));
        action->setShortcut(RPCConsole::tabShortcut(tab));
        connect(action, &QAction::triggered, this, [this, tab] { openNodeWindow(tab); });
    }

    QMenu* help = mainMenuBar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(commandLineOptionsAction);
    help->addSeparator();
    help->addAction(aboutAction);
    help->addAction(aboutQtAction);
}

// Each tab is a push button tied to its action in both directions. When there is no frame,
// walletSelector and supervisionToolBarAction are not set here, and their users test for null.
void RudezuGUI::buildToolBars()
{
    // The tab bar serves the wallet pages; without wallets there is none.
    if (!walletFrame) return;
    appToolBar = new QToolBar(tr("Tabs toolbar"), this);
    addToolBar(Qt::LeftToolBarArea, appToolBar);
    appToolBar->setObjectName(QStringLiteral("appToolBar"));
    appToolBar->setMovable(false);
    appToolBar->setOrientation(Qt::Vertical);
    appToolBar->setIconSize(QSize(18, 18));
    // Checked before the buttons are made, since each button copies its first state from the
    // action.
    overviewAction->setChecked(true);

    auto* buttons = new QButtonGroup(this);
    buttons->setExclusive(true);
    const struct {
        QAction* action;
        const char* name;
    } tabs[] = {{overviewAction, "overviewTabButton"}, {sendAction, "sendTabButton"}, {receiveAction, "receiveTabButton"},
                {historyAction, "historyTabButton"}, {assetsAction, "assetsTabButton"}, {stakingAction, "stakingTabButton"},
                {supervisionAction, "supervisionTabButton"}, {valmoraAction, "valmoraTabButton"}};
    for (const auto& tab : tabs) {
        QAction* action = tab.action;
        auto* button = new QPushButton(platformStyle->TextColoredIcon(action->icon()), action->text(), appToolBar);
        button->setObjectName(QString::fromLatin1(tab.name));
        button->setCheckable(true);
        button->setChecked(action->isChecked());
        button->setIconSize(QSize(18, 18));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(action->toolTip());
        buttons->addButton(button);
        QAction* entry = appToolBar->addWidget(button);
        // A widget in a toolbar is shown or hidden through the action that addWidget() returns, so
        // this entry is kept for setSupervisionTabVisible(). It starts hidden until the frame
        // reports that supervision is available.
        if (action == supervisionAction) {
            supervisionToolBarAction = entry;
            supervisionToolBarAction->setVisible(false);
        }
        // A click triggers the action, and the action's toggled signal sets the button.
        // setChecked() does not emit clicked, so the two connections do not feed each other.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::toggled, button, &QPushButton::setChecked);
        // A disabled tab (no wallet yet, or the overlay up) cannot be
        // pressed either.
        button->setEnabled(action->isEnabled());
        // The changed signal also fires for new text or icons; setting the same enabled state
        // again has no effect.
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    }

    // The empty expanding widget takes the spare height and pushes the wallet selector to the
    // bottom of the bar.
    auto* spacer = new QWidget(appToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    appToolBar->addWidget(spacer);

    walletSelector = new QComboBox();
    walletSelector->setObjectName(QStringLiteral("walletSelector"));
    walletSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The signal has an overload in some Qt versions, so qOverload names the one that carries the
    // index.
    connect(walletSelector, qOverload<int>(&QComboBox::currentIndexChanged), this, &RudezuGUI::setCurrentWalletBySelectorIndex);
    walletSelectorLabel = new QLabel(tr("Wallet:") + QLatin1Char(' '));
    walletSelectorLabel->setObjectName(QStringLiteral("walletSelectorLabel"));
    walletSelectorLabel->setBuddy(walletSelector);
    walletSelectorLabelAction = appToolBar->addWidget(walletSelectorLabel);
    walletSelectorAction = appToolBar->addWidget(walletSelector);
    // Label and selector are hidden through their toolbar actions, for the same reason as the
    // supervision tab.
    walletSelectorLabelAction->setVisible(false);
    walletSelectorAction->setVisible(false);
}

// The caller has to check for a tray first; the assertion holds it to that. The icon is only made
// here: its menu and click handling come from createTrayIconMenu().
void RudezuGUI::buildTrayIcon()
{
    GUI_ASSERT(SystemTrayAvailable(), "qt/rudezugui");
    trayIcon = new QSystemTrayIcon(trayAndWindowIcon(), this);
    trayIcon->setToolTip(tr("%1 client").arg(PRODUCT_NAME) + QLatin1Char(' ') + titleSuffix());
}

// Needs the actions to exist. The entries are separate actions that trigger the main ones, so a
// tray click takes the same path as the menu bar. Their enabled state is not linked, and
// updateTrayMenuEntries() copies it when the menu opens.
void RudezuGUI::createTrayIconMenu()
{
    if (!trayIcon) return;
    // The text is left empty because it depends on the window's state and is set just before the
    // menu is shown.
    trayShowHideAction = trayMenu->addAction(QString(), this, &RudezuGUI::toggleHidden);
    trayMenu->addSeparator();
    if (walletEnabled) {
        traySendAction = trayMenu->addAction(sendAction->text(), sendAction, &QAction::trigger);
        trayReceiveAction = trayMenu->addAction(receiveAction->text(), receiveAction, &QAction::trigger);
        trayMenu->addSeparator();
        traySignAction = trayMenu->addAction(signMessageAction->text(), signMessageAction, &QAction::trigger);
        trayVerifyAction = trayMenu->addAction(verifyMessageAction->text(), verifyMessageAction, &QAction::trigger);
        trayMenu->addSeparator();
    }
    trayOptionsAction = trayMenu->addAction(optionsAction->text(), optionsAction, &QAction::trigger);
    trayOptionsAction->setMenuRole(QAction::PreferencesRole);
    trayConsoleAction = trayMenu->addAction(openRPCConsoleAction->text(), openRPCConsoleAction, &QAction::trigger);
    trayMenu->addSeparator();
    trayExitAction = trayMenu->addAction(exitAction->text(), exitAction, &QAction::trigger);
    trayIcon->setContextMenu(trayMenu);
    // Only the plain click counts; other activation reasons, such as the request for the context
    // menu, must not toggle the window.
    connect(trayIcon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) showNormalIfMinimized(true);
    });
    connect(trayMenu, &QMenu::aboutToShow, [this] { updateTrayMenuEntries(); });
}

// The label uses the same three conditions as showNormalIfMinimized(true): hidden, minimized or
// obscured reads "Show", otherwise "Hide". The text therefore tells what a click will do.
void RudezuGUI::updateTrayMenuEntries()
{
    if (!trayShowHideAction) return;
    trayShowHideAction->setText(!isVisible() || isMinimized() || GUIUtil::IsObscured(this) ? tr("S&how") : tr("&Hide"));
    // While a modal dialog is open the whole menu is disabled, the exit entry included. The lines
    // after the return undo this the next time the menu opens without one.
    if (QApplication::activeModalWidget()) {
        for (QAction* action : trayMenu->actions()) action->setEnabled(false);
        return;
    }
    trayShowHideAction->setEnabled(true);
    // The four wallet entries are created together, so testing one pointer covers them all.
    if (walletEnabled && traySendAction) {
        traySendAction->setEnabled(sendAction->isEnabled());
        trayReceiveAction->setEnabled(receiveAction->isEnabled());
        traySignAction->setEnabled(signMessageAction->isEnabled());
        trayVerifyAction->setEnabled(verifyMessageAction->isEnabled());
    }
    trayOptionsAction->setEnabled(optionsAction->isEnabled());
    trayConsoleAction->setEnabled(openRPCConsoleAction->isEnabled());
    trayExitAction->setEnabled(true);
}

// Lifts the disabled state that buildActions() gave these three entries. It runs on each show, and
// repeating it changes nothing.
void RudezuGUI::showEvent(QShowEvent* event)
{
    openRPCConsoleAction->setEnabled(true);
    aboutAction->setEnabled(true);
    optionsAction->setEnabled(true);
    QMainWindow::showEvent(event);
}

// Covers the actions listed here, which need a loaded wallet. Opening and creating a wallet are
// left out, because they are what a user needs when there is none.
void RudezuGUI::setWalletActionsEnabled(bool enabled)
{
    for (QAction* action : {overviewAction, sendAction, receiveAction, historyAction, assetsAction, stakingAction,
                            supervisionAction, feeAcceptanceAction, encryptWalletAction, backupWalletAction,
                            changePassphraseAction, signMessageAction, verifyMessageAction, sendingAddressesAction,
                            receivingAddressesAction, closeWalletAction, closeAllWalletsAction}) {
        action->setEnabled(enabled);
    }
}

// ---- Navigation: the tab actions follow programmatic switches ----

void RudezuGUI::gotoOverviewPage()
{
    // Checking the action unchecks the previous tab through the group and updates the toolbar
    // buttons. The tab is marked even when there is no frame to change; the other page methods
    // work the same way.
    overviewAction->setChecked(true);
    if (walletFrame) walletFrame->gotoOverviewPage();
}
void RudezuGUI::gotoHistoryPage()
{
    historyAction->setChecked(true);
    if (walletFrame) walletFrame->gotoHistoryPage();
}
void RudezuGUI::gotoReceiveCoinsPage()
{
    receiveAction->setChecked(true);
    if (walletFrame) walletFrame->gotoReceiveCoinsPage();
}
void RudezuGUI::gotoAssetsPage()
{
    assetsAction->setChecked(true);
    if (walletFrame) walletFrame->gotoAssetsPage();
}
void RudezuGUI::gotoStakingPage()
{
    stakingAction->setChecked(true);
    if (walletFrame) walletFrame->gotoStakingPage();
}
void RudezuGUI::gotoSupervisionPage()
{
    supervisionAction->setChecked(true);
    if (walletFrame) walletFrame->gotoSupervisionPage();
}
void RudezuGUI::gotoValmoraPage()
{
    valmoraAction->setChecked(true);
    if (walletFrame) walletFrame->gotoValmoraPage();
}
// The address is handed on to the frame as it is; callers that just want the page leave it out.
void RudezuGUI::gotoSendCoinsPage(QString addr)
{
    sendAction->setChecked(true);
    if (walletFrame) walletFrame->gotoSendCoinsPage(addr);
}
void RudezuGUI::setSupervisionTabVisible(bool visible)
{
    // Null without a toolbar. Hiding goes through the toolbar entry, while the action itself keeps
    // its state.
    if (supervisionToolBarAction) supervisionToolBarAction->setVisible(visible);
    // Hiding the tab never leaves the user on its page.
    if (!visible && supervisionAction->isChecked()) {
        overviewAction->setChecked(true);
        if (walletFrame) walletFrame->gotoOverviewPage();
    }
}
// Returns true only when a frame exists and accepts the request; in that case the window comes
// forward and the send page opens. On false neither the window nor the page has been changed here.
bool RudezuGUI::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    if (walletFrame && walletFrame->handlePaymentRequest(recipient)) {
        // With false the call can only raise the window, not hide it.
        showNormalIfMinimized(false);
        gotoSendCoinsPage();
        return true;
    }
    return false;
}
void RudezuGUI::gotoFeePolicyDialog()
{
    if (walletFrame) walletFrame->gotoFeePolicyDialog();
}
void RudezuGUI::gotoSignMessageTab(QString addr)
{
    if (walletFrame) walletFrame->gotoSignMessageTab(addr);
}
void RudezuGUI::gotoVerifyMessageTab(QString addr)
{
    if (walletFrame) walletFrame->gotoVerifyMessageTab(addr);
}
void RudezuGUI::gotoLoadPSBT(bool from_clipboard)
{
    if (walletFrame) walletFrame->gotoLoadPSBT(from_clipboard);
}

// ---- Dialogs and windows ----

void RudezuGUI::optionsClicked()
{
    openOptionsDialogWithTab(0);
}

// Creates the window on first use and returns the same one afterwards. What it missed is supplied
// at once: the client model with the last known tip, and the wallets held as item data in the
// selector. With wallets on it gets no parent and stands as a window of its own; otherwise this
// window is the parent.
RPCConsole* RudezuGUI::nodeWindow()
{
    if (rpcConsole) return rpcConsole;
    rpcConsole = new RPCConsole(m_node, platformStyle, walletEnabled ? nullptr : this, trafficModel);
    rpcConsole->setObjectName(QStringLiteral("rpcConsole"));
    // During construction no client model is set yet, so the call made from the constructor skips
    // this step.
    if (clientModel) rpcConsole->setClientModel(clientModel, tipHeight, tipTime, tipProgress);
    if (walletSelector) {
        for (int i = 0; i < walletSelector->count(); ++i) {
            if (auto* model = walletSelector->itemData(i).value<WalletModel*>()) rpcConsole->addWallet(model);
        }
    }
    return rpcConsole;
}

// Without a tab number the window opens on whichever tab it had. The signal goes out on each
// opening, not just when the window is created, so its receivers must cope with repeats.
void RudezuGUI::openNodeWindow(std::optional<int> tab)
{
    RPCConsole* console = nodeWindow();
    if (tab) console->setTabFocus(RPCConsole::TabTypes(*tab));
    GUIUtil::BringToFront(console);
    Q_EMIT consoleShown(console);
}

void RudezuGUI::showDebugWindow()
{
    openNodeWindow();
}

void RudezuGUI::showDebugWindowActivateConsole()
{
    openNodeWindow(RPCConsole::CONSOLE);
}

// The overlay opens by click only while the progress bar is showing, but once open it can be
// closed by click even after the bar has gone.
void RudezuGUI::showModalOverlay()
{
    if (modalOverlay && (progressBar->isVisible() || modalOverlay->isLayerVisible())) modalOverlay->toggleVisibility();
}

// With true it toggles: a window that is visible, not minimized and not obscured is hidden, and in
// other states it is raised. With false it is raised in either case. Before a client model is set,
// neither happens.
void RudezuGUI::showNormalIfMinimized(bool fToggleHidden)
{
    if (!clientModel) return;
    if (!isHidden() && !isMinimized() && !GUIUtil::IsObscured(this) && fToggleHidden) {
        hide();
    } else {
        GUIUtil::BringToFront(this);
    }
}

void RudezuGUI::toggleHidden()
{
    showNormalIfMinimized(true);
}

// Hides the node window before asking to quit, so that it does not stay open during shutdown. It
// keeps no memory of having asked: a further call while shutdown is still requested emits the
// signal again.
void RudezuGUI::detectShutdown()
{
    if (m_node.shutdownRequested()) {
        if (rpcConsole) rpcConsole->hide();
        Q_EMIT quitRequested();
    }
}

// The value doubles as a command: 0 opens a dialog, 100 closes it, and other values move the bar.
// A run of 0, 40, 100 opens, updates and closes. Updates that arrive with no open dialog are
// ignored.
void RudezuGUI::showProgress(const QString& title, int nProgress)
{
    if (nProgress == 0) {
        // One dialog at a time: an earlier one still open is closed and
        // deleted first, or it would stay application-modal for good.
        if (progressDialog) {
            progressDialog->close();
            progressDialog->deleteLater();
            progressDialog = nullptr;
        }
        // The null button text means no cancel button, since the work reported here cannot be
        // stopped from this dialog.
        progressDialog = new QProgressDialog(title, QString(), 0, 100);
        progressDialog->setObjectName(QStringLiteral("progressDialog"));
        GUIUtil::PolishProgressDialog(progressDialog);
        progressDialog->setWindowModality(Qt::ApplicationModal);
        // Closing is left to the 100 branch, which also clears the pointer; a dialog that closed
        // by itself would leave it set.
        progressDialog->setAutoClose(false);
        progressDialog->setValue(0);
    } else if (nProgress == 100) {
        if (progressDialog) {
            progressDialog->close();
            // Deleted by the event loop and not at once, because setValue() on a modal progress
            // dialog handles events and this method may be entered from within it.
            progressDialog->deleteLater();
            progressDialog = nullptr;
        }
    } else if (progressDialog) {
        progressDialog->setValue(nProgress);
    }
}

// A request that arrives while a modal dialog blocks the window is remembered, and event() acts on
// it once the window is free. Otherwise the overlay appears only while the progress bar is
// visible.
void RudezuGUI::showOverlayIfSyncing()
{
    if (!modalOverlay) return;
    if (windowBlockedByModal) {
        overlayHiddenForModal = true;
        return;
    }
    if (progressBar && progressBar->isVisible()) modalOverlay->showOrHide(/*hide=*/false, /*userRequested=*/false);
}

// ---- Window events ----

void RudezuGUI::changeEvent(QEvent* e)
{
    // The icons are coloured from the palette when they are made, so a switch between light and
    // dark needs them made again.
    if (e->type() == QEvent::PaletteChange) {
        overviewAction->setIcon(platformStyle->ColoredIcon(QStringLiteral(":/icons/overview")));
        sendAction->setIcon(platformStyle->ColoredIcon(QStringLiteral(":/icons/send")));
        receiveAction->setIcon(platformStyle->ColoredIcon(QStringLiteral(":/icons/receiving_addresses")));
        historyAction->setIcon(platformStyle->ColoredIcon(QStringLiteral(":/icons/history")));
    }
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && clientModel && clientModel->options() &&
        clientModel->options()->minimizeToTray()) {
        auto* state = static_cast<QWindowStateChangeEvent*>(e);
        // Compares the old state with the new one, so that only the step into or out of the
        // minimized state counts; going from normal to maximized matches neither branch.
        if (!(state->oldState() & Qt::WindowMinimized) && isMinimized()) {
            // Hiding waits for the next turn of the event loop, after Qt has finished with the
            // state change that is still being delivered.
            QTimer::singleShot(0, this, &QWidget::hide);
            e->ignore();
        } else if ((state->oldState() & Qt::WindowMinimized) && !isMinimized()) {
            QTimer::singleShot(0, this, &QWidget::show);
            e->ignore();
        }
    }
}

// With a client model there are two outcomes. If the option to minimize on close is off, the node
// window closes and quitting is requested; if it is on, the window is minimized and the event
// ignored, so it stays open. Without a client model or its options, the event keeps its accepted
// state and the window just closes.
void RudezuGUI::closeEvent(QCloseEvent* event)
{
    if (clientModel && clientModel->options()) {
        if (!clientModel->options()->minimizeOnClose()) {
            if (rpcConsole) rpcConsole->close();
            Q_EMIT quitRequested();
        } else {
            // This causes a state change of its own, so with the minimize-to-tray option on,
            // changeEvent() then hides the window.
            QMainWindow::showMinimized();
            event->ignore();
        }
    }
}

void RudezuGUI::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts just drags that carry URLs; for others the event is left unaccepted and Qt shows
    // that a drop is not possible.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// The window is installed as its own filter. Returning true swallows a status tip while the
// progress label or bar is visible; other events pass on unchanged.
bool RudezuGUI::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::StatusTip && (progressBarLabel->isVisible() || progressBar->isVisible())) return true;
    return QMainWindow::eventFilter(object, event);
}

// Qt sends these two events when a modal dialog starts and stops blocking the window. The overlay
// steps aside in between, and overlayHiddenForModal records whether it has to come back.
bool RudezuGUI::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked) {
        windowBlockedByModal = true;
        if (modalOverlay && modalOverlay->isLayerVisible()) {
            overlayHiddenForModal = true;
            modalOverlay->showOrHide(/*hide=*/true, /*userRequested=*/false);
        }
    } else if (event->type() == QEvent::WindowUnblocked) {
        windowBlockedByModal = false;
        if (overlayHiddenForModal) {
            overlayHiddenForModal = false;
            // The sync may have finished while the dialog was open, so the overlay returns only if
            // there is still progress to show.
            if (modalOverlay && progressBar && progressBar->isVisible()) {
                modalOverlay->showOrHide(/*hide=*/false, /*userRequested=*/false);
            }
        }
    }
    return QMainWindow::event(event);
}

// ---- The node's message boxes and questions ----

bool relayMessageBox(RudezuGUI* gui, const bilingual_str& message, const std::string& caption, unsigned int style)
{
    // A modal message waits for the user and returns the answer; for others the call is queued and
    // the result is false at once. The secure bit is taken out of the style before it reaches the
    // slot.
    const bool modal = (style & STYLE_MODAL) != 0;
    style &= ~STYLE_SECURE;
    QString detail;
    // The untranslated text is added as detail only when it differs from the shown one, so an
    // English interface does not show the same message twice.
    if (message.untranslated != message.translated) {
        detail = RudezuGUI::tr("Original message:") + QLatin1Char('\n') + QString::fromStdString(message.untranslated);
    }
    bool ret = false;
    // A queued call returns before the slot runs: it gets no answer
    // pointer, which would point into this finished frame by then.
    const bool invoked = QMetaObject::invokeMethod(
        gui, "message", modal ? GUIUtil::BlockingConnectionType() : Qt::QueuedConnection,
        Q_ARG(QString, QString::fromStdString(caption)), Q_ARG(QString, QString::fromStdString(message.translated)),
        Q_ARG(unsigned int, style), Q_ARG(bool*, modal ? &ret : nullptr), Q_ARG(QString, detail));
    // The slot is found by name and argument types at run time. A change to its signature still
    // compiles and shows up here as a failed call.
    GUI_ASSERT(invoked, "qt/rudezugui");
    return ret;
}

// The node may call these from its own threads, so they do nothing but relay. Both lambdas capture
// this window, which is why the destructor disconnects them first.
void RudezuGUI::connectCoreSignals()
{
    messageBoxHandler = m_node.handleMessageBox([this](const bilingual_str& message, const std::string& caption, unsigned int style) {
        return relayMessageBox(this, message, caption, style);
    });
    // The question's non-interactive wording is ignored, as there is a user to ask; otherwise
    // questions take the same path as messages.
    questionHandler = m_node.handleQuestion(
        [this](const bilingual_str& message, const std::string& /*non_interactive_message*/, const std::string& caption,
               unsigned int style) { return relayMessageBox(this, message, caption, style); });
}

// Stops the callbacks but keeps the handler objects, which the destructor resets at its end.
void RudezuGUI::disconnectCoreSignals()
{
    if (messageBoxHandler) messageBoxHandler->disconnect();
    if (questionHandler) questionHandler->disconnect();
}

// ---- Network style, title and help ----

QIcon RudezuGUI::trayAndWindowIcon() const
{
    // The network style may be null; the icon is then empty, and titleSuffix() likewise returns an
    // empty string.
    return networkStyle ? networkStyle->getTrayAndWindowIcon() : QIcon();
}

QString RudezuGUI::titleSuffix() const
{
    return networkStyle ? networkStyle->getTitleAddText() : QString();
}

void RudezuGUI::applyNetworkStyle()
{
    const QIcon icon = trayAndWindowIcon();
    // Set for the application as well, so that windows without an icon of their own use the same
    // one.
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
}

// Joins product name, wallet clause and network suffix. With an empty clause and a suffix of
// "[test]" the title reads "Korvane Raze - [test]"; without a suffix the dash is left out too.
void RudezuGUI::updateWindowTitle()
{
    QString title = PRODUCT_NAME;
    title += currentWalletTitleClause();
    const QString suffix = titleSuffix();
    if (!suffix.isEmpty()) title += QStringLiteral(" - ") + suffix;
    setWindowTitle(title);
}

void RudezuGUI::createHelpMessageDialog()
{
    helpMessageDialog = new HelpMessageDialog(this, /*about=*/false);
    helpMessageDialog->setObjectName(QStringLiteral("helpMessageDialog"));
}

// Unlike the help dialog, this one is made anew for each use and is not kept in a member, as it
// goes away when closed. Nothing opens before a client model is set.
void RudezuGUI::aboutClicked()
{
    if (!clientModel) return;
    auto* dialog = new HelpMessageDialog(this, /*about=*/true);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}

void RudezuGUI::showHelpMessageClicked()
{
    // Made on first use: the options table is long, and the window would
    // otherwise build it before the node starts.
    if (!helpMessageDialog) createHelpMessageDialog();
    // Later calls raise the same dialog again, so there is one help window at a time.
    GUIUtil::BringToFront(helpMessageDialog);
}
