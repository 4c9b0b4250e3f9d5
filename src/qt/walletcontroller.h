// The graphical program's one owner of wallet models: one WalletModel for
// every wallet loaded in the process, whoever loaded it (start-up, an RPC
// command, the GUI's own activities). Every model is created, registered
// and deleted on the GUI thread under the list lock, which is never held
// while waiting for another thread: the loader's load notification (raised
// while the loader holds its own lock) only posts the new wallet to the GUI
// thread, and wallets are detached from the node outside the list lock.
// It also owns the worker thread "qt-walletctrl" that runs the activities'
// blocking loader calls.
#ifndef KORVANE_QT_WALLETCONTROLLER_H
#define KORVANE_QT_WALLETCONTROLLER_H

#include <qt/sendcoinsrecipient.h>

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ClientModel;
class PlatformStyle;
class QThread;
class QWidget;
class WalletModel;

namespace interfaces {
class Handler;
class Node;
class Wallet;
} // namespace interfaces

class WalletController : public QObject
{
    Q_OBJECT

public:
    WalletController(ClientModel& client_model, const PlatformStyle* platform_style, QObject* parent);
    ~WalletController() override;

    /** Every wallet name of the wallet directory, true when its model is
     *  listed; by name. */
    std::map<std::string, bool> listWalletDirectory() const;
    /** The model of that wallet, created and announced (walletAdded) when
     *  there is none; the model lives in the GUI thread. Any thread that
     *  holds neither the loader's lock nor waits for the GUI thread may
     *  call it; off the GUI thread it waits for the GUI thread. Null only
     *  once the controller shuts down, or when the wallet was unloaded
     *  before its model could be registered. */
    WalletModel* findOrCreateWalletModel(std::unique_ptr<interfaces::Wallet> wallet);
    /** Out of the list, walletRemoved, deleted; a model not listed is left alone. */
    void removeWalletModel(WalletModel* wallet_model);
    /** Asks, then detaches the wallet from the node and removes its model. */
    void closeWallet(WalletModel* wallet_model, QWidget* parent = nullptr);
    /** Asks once, then does the same for every model. */
    void closeAllWallets(QWidget* parent = nullptr);

    interfaces::Node& node() const { return m_node; }
    QObject* worker() const { return m_activity_worker; }
    ClientModel& clientModel() const { return m_client_model; }
    const PlatformStyle* platformStyle() const { return m_platform_style; }
    /** The listed models, in order of creation (GUI thread). */
    std::vector<WalletModel*> walletModels() const;

Q_SIGNALS:
    void walletAdded(WalletModel* wallet_model);
    void walletRemoved(WalletModel* wallet_model);
    /** Declared for the pages that may forward their models' sends; not
     *  emitted by the controller. */
    void coinsSent(WalletModel* wallet_model, SendCoinsRecipient recipient, QByteArray transaction);

private:
    WalletModel* findOrCreateOnGuiThread(std::unique_ptr<interfaces::Wallet> wallet);
    void scheduleRemoval(WalletModel* wallet_model);

    QThread* const m_activity_thread;
    QObject* const m_activity_worker;
    ClientModel& m_client_model;
    interfaces::Node& m_node;
    const PlatformStyle* const m_platform_style;
    mutable QMutex m_mutex;
    std::vector<WalletModel*> m_wallets;
    std::unique_ptr<interfaces::Handler> m_handler_load_wallet;
    std::atomic<bool> m_shutting_down{false};
};

#endif // KORVANE_QT_WALLETCONTROLLER_H
