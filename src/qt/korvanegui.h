// The main window of korvane-qt: its actions, menus and tray icon, the
// status bar with the connection, proxy, block and parent-chain icons, the
// synchronisation progress and overlay, the node's message boxes and
// questions, the reference-currency control and the price-server helper.
// The application object creates one window before the node starts and
// destroys it at the very end of shutdown.
//
// The network style may be null (tests): no icon and no title suffix then.
//
// With wallets (the program's default; -disablewallet turns them off) the
// wallet frame fills the centre, the menus carry the wallet entries and the
// tab bar stands on the left, and the node window is a window of its own,
// built the first time something opens it; without them the node window is
// the central widget and no wallet entry, tab bar or wallet connection
// exists. The traffic history the node window's graph shows and the RPC
// timers of the node's commands belong to this window from its start.
//
// Everything runs on the GUI thread, except relayMessageBox, which the
// node calls from any thread: it hands the message to the GUI thread
// through the meta-object (a blocking call for modal styles, so the
// calling thread receives the user's answer).
#ifndef KORVANE_QT_KORVANEGUI_H
#define KORVANE_QT_KORVANEGUI_H

#include <qt/headersyncestimator.h>
#include <qt/messagestyles.h> // SynchronizationState
#include <qt/sendcoinsrecipient.h>

#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ClientModel;
class QComboBox;
class WalletController;
class WalletFrame;
class WalletModel;
class HelpMessageDialog;
class ModalOverlay;
class NetworkStyle;
class Notificator;
class PlatformStyle;
class PriceServerProcess;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QProcess;
class QProgressDialog;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QtRPCTimerInterface;
class RPCConsole;
class TrafficModel;
class ReferenceCurrencyStatusBarControl;
struct bilingual_str;

namespace GUIUtil {
class ClickableLabel;
class ClickableProgressBar;
class ThemedLabel;
} // namespace GUIUtil

namespace interfaces {
class Handler;
class Node;
struct BlockAndHeaderTipInfo;
struct ParentChainStatus;
} // namespace interfaces

/** The open-wallet menu entry text for a wallet path, every "&" shown as written. */
QString OpenWalletMenuText(const std::string& path);

/** Why the progress label says new blocks have stopped. */
enum class ParentChainWait {
    None,       //!< no waiting text
    Connection, //!< the parent daemon cannot be reached
    Settling,   //!< the parent chain is settling on a recent change
};

/** Whether the last block (seconds; 0 when none) is old enough at now for
 *  a waiting text: at least 300 seconds. */
[[nodiscard]] bool ParentChainWaitDue(int64_t now, int64_t last_block_time);

/** The waiting text for the status record read at now, once the wait is
 *  due: a header that passed the node's checks at most 600 seconds ago
 *  means the parent chain is settling (the peers go on, this node's view of
 *  the parent lags); otherwise the tip's anchor check decides. Nothing
 *  unless the node validates anchors. */
[[nodiscard]] ParentChainWait ChooseParentChainWait(int64_t now, int64_t last_block_time,
                                                    const interfaces::ParentChainStatus& status);

class RudezuGUI : public QMainWindow
{
    Q_OBJECT

public:
    /** The application's window title and the product name in texts. */
    static const QString PRODUCT_NAME;
    /** The settings key of the saved window geometry. */
    static const QString GEOMETRY_KEY;

    RudezuGUI(interfaces::Node& node, const PlatformStyle* platformStyle, const NetworkStyle* networkStyle,
              QWidget* parent = nullptr);
    ~RudezuGUI() override;

    /** Attaches the client model (start-up succeeded) or detaches it (null,
     *  shutdown begins). tip_info gives the tips for the first display; it
     *  may be null with a null model. */
    void setClientModel(ClientModel* clientModel = nullptr, interfaces::BlockAndHeaderTipInfo* tip_info = nullptr);
    /** Enables or disables the wallet-dependent actions. */
    void setWalletActionsEnabled(bool enabled);

    // The wallet side. The window lists every wallet model the attached
    // controller announces (attach once, with wallets enabled).
    void attachWalletController(WalletController* wallet_controller);
    void addWallet(WalletModel* wallet_model);
    void removeWallet(WalletModel* wallet_model);
    void setCurrentWallet(WalletModel* wallet_model);
    void setCurrentWalletBySelectorIndex(int index);
    /** The lock and key icons and the encrypt actions from the shown wallet. */
    void updateWalletStatus();
    void setEncryptionStatus(int status);
    void setHDStatus(bool privkeyDisabled, int hdEnabled);
    WalletFrame* wallets() const { return walletFrame; }
    QComboBox* walletSelectorBox() const { return walletSelector; }
    QAction* walletSelectorShownAction() const { return walletSelectorAction; }
    /** The open-wallet menu from the wallet directory, run as it shows. */
    void fillOpenWalletMenu();
    /** Offers the fee policy dialog while the node accepts no asset for
     *  fees (fees in any asset only). */
    void promptFeeSetupIfNeeded();
    QMenu* openWalletsMenu() const { return openWalletMenu; }
    /** The tab bar on the left; null without wallets. */
    QToolBar* tabToolBar() const { return appToolBar; }
    /** Registers the node's message-box and question callbacks. */
    void connectCoreSignals();
    /** Disconnects them; safe to call again. */
    void disconnectCoreSignals();
    /** Shows the synchronisation overlay while the progress bar is shown,
     *  or remembers to do so once a modal dialog closes. */
    void showOverlayIfSyncing();
    /** The window title without a wallet: the product name and the
     *  network's suffix. */
    void updateWindowTitle();

    /** The parent-chain indicator and the waiting texts of the progress
     *  label; run every 15 seconds while a client model is attached. */
    void updateParentChainStatus();
    /** The box that explains why the node does not follow the parent chain. */
    void showParentChainDetails();

    void updateNetworkState();
    void updateHeadersSyncProgressLabel();
    void updateProxyIcon();
    /** Opens the options dialog at tab 0 (main) or 1 (network). */
    void openOptionsDialogWithTab(int tab);

    /** True when the system has a tray; a test may force the answer. */
    static bool SystemTrayAvailable();
    static void SetSystemTrayAvailableForTesting(std::optional<bool> available);

    // The window's parts, for the application object and its tests.
    /** The node window; null with wallets until it is first opened. */
    RPCConsole* console() const { return rpcConsole; }
    TrafficModel* traffic() const { return trafficModel; }
    ModalOverlay* overlay() const { return modalOverlay; }
    Notificator* notifications() const { return notificator; }
    QSystemTrayIcon* tray() const { return trayIcon; }
    QMenu* trayContextMenu() const { return trayMenu; }
    QProgressDialog* currentProgressDialog() const { return progressDialog; }
    QProcess* priceServer() const;

    // Actions (members named as the menu entries they stand for).
    QAction* overviewAction{nullptr};
    QAction* sendAction{nullptr};
    QAction* receiveAction{nullptr};
    QAction* historyAction{nullptr};
    QAction* assetsAction{nullptr};
    QAction* stakingAction{nullptr};
    QAction* supervisionAction{nullptr};
    QAction* valmoraAction{nullptr};
    QAction* feeAcceptanceAction{nullptr};
    QAction* priceServerAction{nullptr};
    QAction* exitAction{nullptr};
    QAction* aboutAction{nullptr};
    QAction* aboutQtAction{nullptr};
    QAction* optionsAction{nullptr};
    QAction* encryptWalletAction{nullptr};
    QAction* backupWalletAction{nullptr};
    QAction* changePassphraseAction{nullptr};
    QAction* signMessageAction{nullptr};
    QAction* verifyMessageAction{nullptr};
    QAction* loadPsetFileAction{nullptr};
    QAction* loadPsetClipboardAction{nullptr};
    QAction* openRPCConsoleAction{nullptr};
    QAction* sendingAddressesAction{nullptr};
    QAction* receivingAddressesAction{nullptr};
    QAction* openWalletAction{nullptr};
    QAction* closeWalletAction{nullptr};
    QAction* createWalletAction{nullptr};
    QAction* closeAllWalletsAction{nullptr};
    QAction* commandLineOptionsAction{nullptr};
    QAction* m_mask_values_action{nullptr};
    QAction* minimizeAction{nullptr};
    QActionGroup* tabGroup{nullptr};

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;
    bool event(QEvent* event) override;

Q_SIGNALS:
    void quitRequested();
    void receivedURI(const QString& uri);
    void consoleShown(RPCConsole* console);
    void setPrivacy(bool privacy);

public Q_SLOTS:
    void setNumConnections(int count);
    void setNetworkActive(bool network_active);
    void setNumBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool headers,
                      SynchronizationState sync_state);
    /** A box (modal styles), the parent-chain question or a notification;
     *  ret receives whether the box closed with OK (for the question:
     *  whether the user chose to start without the parent chain). */
    void message(const QString& title, QString message, unsigned int style, bool* ret = nullptr,
                 const QString& detailed_message = QString());
    void incomingTransaction(const QString& date, const QString& assetamount_str, const QString& type,
                             const QString& address, const QString& label, const QString& walletName);
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoReceiveCoinsPage();
    void gotoAssetsPage();
    void gotoStakingPage();
    void gotoSupervisionPage();
    void gotoValmoraPage();
    /** Shows or hides the Supervision tab button; hiding it while its
     *  page is shown goes to the overview. */
    void setSupervisionTabVisible(bool visible);
    /** Fills the send page from a payment request and shows it; false when
     *  no wallet takes it. */
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);
    void gotoFeePolicyDialog();
    void launchPriceServer();
    void stopPriceServer();
    void gotoSendCoinsPage(QString addr = QString());
    void gotoSignMessageTab(QString addr = QString());
    void gotoVerifyMessageTab(QString addr = QString());
    void gotoLoadPSBT(bool from_clipboard = false);
    void optionsClicked();
    void aboutClicked();
    void showDebugWindow();
    void showDebugWindowActivateConsole();
    void showHelpMessageClicked();
    void showNormalIfMinimized() { showNormalIfMinimized(false); }
    void showNormalIfMinimized(bool fToggleHidden);
    void toggleHidden();
    void detectShutdown();
    void showProgress(const QString& title, int nProgress);
    void showModalOverlay();

private:
    /** The node window, built (attached to the client model, listing the
     *  open wallets) if it does not exist yet. */
    RPCConsole* nodeWindow();
    /** Brings the node window to the front, at tab unless none. */
    void openNodeWindow(std::optional<int> tab = std::nullopt);
    void buildActions();
    void buildMenuBar();
    void buildToolBars();
    void buildTrayIcon();
    void createTrayIconMenu();
    void showParentChainQuestion(const QString& title, const QString& text, const QString& detailed_message,
                                 bool* ret);
    void probePriceServer(QTimer* timer, int* attempts);
    void updateTrayMenuEntries();
    /** Wallets open in the window. */
    int loadedWalletCount() const;
    void applyNetworkStyle();
    void createHelpMessageDialog();
    QIcon trayAndWindowIcon() const;
    QString titleSuffix() const;
    /** " - " and the shown wallet's display name; empty for the default
     *  wallet or none. */
    QString currentWalletTitleClause() const;

    bool walletEnabled{false};
    WalletController* walletController{nullptr};
    WalletFrame* walletFrame{nullptr};
    bool feePromptScheduled{false};
    QComboBox* walletSelector{nullptr};
    QLabel* walletSelectorLabel{nullptr};
    QAction* supervisionToolBarAction{nullptr};
    QAction* walletSelectorLabelAction{nullptr};
    QAction* walletSelectorAction{nullptr};
    interfaces::Node& m_node;
    std::unique_ptr<interfaces::Handler> messageBoxHandler;
    std::unique_ptr<interfaces::Handler> questionHandler;
    ClientModel* clientModel{nullptr};
    ReferenceCurrencyStatusBarControl* referenceCurrencyControl{nullptr};
    GUIUtil::ThemedLabel* encryptionStatusIcon{nullptr};
    GUIUtil::ThemedLabel* hdStatusIcon{nullptr};
    GUIUtil::ClickableLabel* proxyStatusIcon{nullptr};
    GUIUtil::ClickableLabel* connectionsStatusIcon{nullptr};
    GUIUtil::ClickableLabel* blocksStatusIcon{nullptr};
    GUIUtil::ClickableLabel* parentChainStatusIcon{nullptr};
    QLabel* progressBarLabel{nullptr};
    GUIUtil::ClickableProgressBar* progressBar{nullptr};
    QProgressDialog* progressDialog{nullptr};
    bool windowBlockedByModal{false};
    bool overlayHiddenForModal{false};
    QMenuBar* mainMenuBar{nullptr};
    QToolBar* appToolBar{nullptr};
    PriceServerProcess* priceServerProcess{nullptr};
    QMenu* openWalletMenu{nullptr};
    QSystemTrayIcon* trayIcon{nullptr};
    QMenu* trayMenu{nullptr};
    QAction* trayShowHideAction{nullptr};
    QAction* traySendAction{nullptr};
    QAction* trayReceiveAction{nullptr};
    QAction* traySignAction{nullptr};
    QAction* trayVerifyAction{nullptr};
    QAction* trayOptionsAction{nullptr};
    QAction* trayConsoleAction{nullptr};
    QAction* trayExitAction{nullptr};
    Notificator* notificator{nullptr};
    RPCConsole* rpcConsole{nullptr};
    TrafficModel* trafficModel{nullptr};
    std::unique_ptr<QtRPCTimerInterface> rpcTimerInterface;
    // The last block tip shown, for a node window built later.
    int tipHeight{0};
    int64_t tipTime{0};
    double tipProgress{0.0};
    HelpMessageDialog* helpMessageDialog{nullptr};
    ModalOverlay* modalOverlay{nullptr};
    QMenu* networkContextMenu{nullptr};
    QMetaObject::Connection networkMenuConnection;

    // Synchronisation progress.
    int lastBlockCount{0};
    int spinnerFrame{0};
    int blockSyncStartHeight{-1};
    int headerSyncStartHeight{-1};
    GUIUtil::HeaderSyncEstimator headerSyncTracker;
    int64_t lastBlockTime{0};

    // Parent-chain follow status.
    bool parentChainWaitShown{false};
    QTimer* parentChainStatusTimer{nullptr};
    bool notFollowingParentChain{false};
    bool reachableAgainPromptShown{false};

    const PlatformStyle* platformStyle;
    const NetworkStyle* networkStyle;

    friend class RudezuGUITestAccess;
};

/** The target of the node's message-box and question callbacks: hands the
 *  message to the window's message slot on the GUI thread and returns the
 *  answer (always false for a style without the modal bit). Any thread. */
bool relayMessageBox(RudezuGUI* gui, const bilingual_str& message, const std::string& caption, unsigned int style);

#endif // KORVANE_QT_KORVANEGUI_H
