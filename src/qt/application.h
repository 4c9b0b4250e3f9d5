// The single Qt application object of korvane-qt. It owns the node
// interface, the options model, the client model, the main window and the
// objects around them, drives the two handshakes with the init executor
// (start-up and shutdown) and is where escaped exceptions end as message
// boxes. Start-up (GuiMain) calls its set-up operations in a fixed order;
// everything here runs on the GUI thread. Shutdown runs once: later
// requests (a second Quit event, the window's quit while the shutdown
// notice shows) are ignored.
#ifndef KORVANE_QT_APPLICATION_H
#define KORVANE_QT_APPLICATION_H

#include <interfaces/node.h>
#include <qt/initexecutor.h>
#include <qt/splashscreen.h>

#include <QApplication>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

class ClientModel;
class WalletController;
class NetworkStyle;
class OptionsModel;
class PlatformStyle;
class QTimer;
class RudezuGUI;

namespace interfaces {
class Init;
}

/** The default of -uiplatform and the platform when the option is absent. */
inline constexpr const char* DEFAULT_UIPLATFORM = "windows";

class RudezuApplication : public QApplication
{
    Q_OBJECT

public:
    RudezuApplication();
    ~RudezuApplication() override;

    /** -uiplatform's style, "other" for an unknown name. */
    void createPlatformStyle();
    /** -printtoconsole soft-set off, node logging and parameter passes. */
    void parameterSetup();
    void createOptionsModel(bool resetSettings);
    void InitPruneSetting(int64_t prune_MiB);
    void createSplashScreen(const NetworkStyle* networkStyle);
    void setNode(interfaces::Init& init);
    void createWindow(const NetworkStyle* networkStyle);
    bool baseInitialize();
    void requestInitialize();
    WId getMainWinId() const;

    interfaces::Node& node() const;
    OptionsModel* getOptionsModel() const { return m_options_model; }
    void setOptionsModel(OptionsModel* model) { m_options_model = model; }
    RudezuGUI* window() const { return m_window; }
    SplashScreen* splash() const { return m_splash; }
    QWidget* shutdownWindow() const { return m_shutdown_window.get(); }
    const PlatformStyle* platformStyle() const { return m_platform_style; }
    int getReturnValue() const { return m_exit_code; }
    bool shutdownStarted() const { return m_shutdown_started; }

    /** The prune choice in GB: ceil(MiB × 1,048,576 / 10^9). */
    static int64_t PruneMiBToGB(int64_t mib);

    bool event(QEvent* e) override;

public Q_SLOTS:
    void initializeResult(bool success, interfaces::BlockAndHeaderTipInfo tip_info);
    void requestShutdown();
    /** The fatal box, then exit(1) at once. */
    void handleRunawayException(const QString& message);
    /** The internal-error box; the program continues. */
    void handleNonFatalException(const QString& message);

Q_SIGNALS:
    void requestedInitialize();
    void requestedShutdown();
    void splashFinished();
    void windowShown(RudezuGUI* window);

private:
    void startThread();
    //! The poll's check: the window's detectShutdown unless a modal
    //! dialog is open (its close lets the next tick through).
    void pollShutdown();

    //! Waits for the node's shutdown flag and runs the check at once, so
    //! a stop does not wait for the next poll tick; joined in
    //! requestShutdown and the destructor.
    std::thread m_shutdown_watcher;

    std::optional<InitExecutor> m_executor;
    OptionsModel* m_options_model{nullptr};
    ClientModel* m_client_model{nullptr};
    /** Created after a successful start when wallets are enabled; deleted
     *  (with its wallet models) before the client model. */
    WalletController* m_wallet_controller{nullptr};
    RudezuGUI* m_window{nullptr};
    QTimer* m_poll_shutdown_timer{nullptr};
    int m_exit_code{0};
    const PlatformStyle* m_platform_style{nullptr};
    std::unique_ptr<QWidget> m_shutdown_window;
    QPointer<SplashScreen> m_splash;
    std::unique_ptr<interfaces::Node> m_node;
    bool m_shutdown_started{false};
    //! The platform style's name, for the start-up log line.
    QString m_platform_name;
};

/** The issue-tracker address the exception boxes link. */
QString IssueTrackerAddress();
/** The two exception boxes' texts (rich text), for their tests. */
QString RunawayExceptionText(const QString& message);
QString NonFatalExceptionText(const QString& message);

#endif // KORVANE_QT_APPLICATION_H
