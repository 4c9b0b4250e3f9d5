// The picture window shown while the node initialises: product title,
// version, notice line, the network's title suffix and icon, and at the
// bottom the node's latest initialisation message. Q or closing the window
// asks for the node's shutdown (remembered until the node is attached); the
// window stays until the application finishes it. Node callbacks arrive on
// node threads and only post queued calls; painting runs on the GUI thread.
#ifndef KORVANE_QT_SPLASHSCREEN_H
#define KORVANE_QT_SPLASHSCREEN_H

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NetworkStyle;

namespace interfaces {
class Handler;
class Node;
class Wallet;
} // namespace interfaces

class SplashScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SplashScreen(const NetworkStyle* networkStyle);
    ~SplashScreen() override;

    /** Once; forwards a shutdown asked for before. */
    void connectNode(interfaces::Node& node);

    /** The message now shown (for tests and the test hook). */
    const QString& message() const { return m_message; }
    bool shutdownRequested() const { return m_shutdown_requested; }

public Q_SLOTS:
    /** Restores a minimised window, hides it and deletes it later. */
    void finish();
    void showMessage(const QString& message, int alignment, const QColor& color);
    /** Wallet initialisation starts: follow each loaded wallet's progress
     *  (any thread). */
    void handleLoadWallet();

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void subscribeToCoreSignals();
    void dropCoreSubscriptions();
    void requestShutdown();

    QPixmap m_pixmap;
    QString m_message;
    QColor m_message_color;
    int m_message_alignment{0};
    interfaces::Node* m_node{nullptr};
    bool m_shutdown_requested{false};
    std::unique_ptr<interfaces::Handler> m_init_message_handler;
    std::unique_ptr<interfaces::Handler> m_show_progress_handler;
    std::unique_ptr<interfaces::Handler> m_init_wallet_handler;
    std::unique_ptr<interfaces::Handler> m_load_wallet_handler;
    //! Guards the two lists: they grow on the wallet-loading thread and
    //! are emptied on the GUI thread.
    std::mutex m_wallets_mutex;
    std::vector<std::unique_ptr<interfaces::Wallet>> m_wallets;
    std::vector<std::unique_ptr<interfaces::Handler>> m_wallet_handlers;
};

/** Posts the message to the splash screen (any thread). */
void ShowSplashMessage(SplashScreen* splash, const std::string& message);
/** Posts "<title>\n<q hint>\n<progress>%" (any thread). */
void ShowSplashProgress(SplashScreen* splash, const std::string& title, int progress, bool resumePossible);

#endif // KORVANE_QT_SPLASHSCREEN_H
