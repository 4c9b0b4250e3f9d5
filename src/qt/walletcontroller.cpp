#include <qt/walletcontroller.h>

#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil_window.h>
#include <qt/walletmodel.h>
#include <util/check.h>
#include <util/thread.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>

WalletController::WalletController(ClientModel& client_model, const PlatformStyle* platform_style, QObject* parent)
    : QObject(parent), m_activity_thread(new QThread(this)), m_activity_worker(new QObject), m_client_model(client_model),
      m_node(client_model.node()), m_platform_style(platform_style)
{
    // The loader announces a load while it holds its own lock: the wallet is
    // only handed on to the GUI thread here, never waited for.
    m_handler_load_wallet = m_node.walletLoader().handleLoadWallet([this](std::unique_ptr<interfaces::Wallet> wallet) {
        auto holder = std::make_shared<std::unique_ptr<interfaces::Wallet>>(std::move(wallet));
        QMetaObject::invokeMethod(this, [this, holder] { findOrCreateOnGuiThread(std::move(*holder)); }, Qt::QueuedConnection);
    });

    m_activity_worker->moveToThread(m_activity_thread);
    m_activity_thread->start();
    QTimer::singleShot(0, m_activity_worker, [] { ThreadRename("qt-walletctrl"); });
}

WalletController::~WalletController()
{
    m_shutting_down = true;
    m_activity_thread->quit();
    // A worker call waiting for the GUI thread is answered (with null) while
    // the worker winds down, so the wait cannot close a cycle.
    while (!m_activity_thread->wait(10)) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    delete m_activity_worker;
    m_handler_load_wallet.reset();
    // Every wallet's view goes before its model: a page left over a deleted
    // model would still run its timers while the node shuts down.
    std::vector<WalletModel*> models;
    {
        QMutexLocker locker(&m_mutex);
        models = m_wallets;
    }
    for (WalletModel* model : models) removeWalletModel(model);
}

std::map<std::string, bool> WalletController::listWalletDirectory() const
{
    // The directory is read before the list lock is taken: the loader's
    // calls are never made under it.
    std::map<std::string, bool> wallets;
    for (const std::string& name : m_node.walletLoader().listWalletDir()) wallets[name] = false;
    QMutexLocker locker(&m_mutex);
    for (WalletModel* model : m_wallets) {
        auto it = wallets.find(model->wallet().getWalletName());
        if (it != wallets.end()) it->second = true;
    }
    return wallets;
}

std::vector<WalletModel*> WalletController::walletModels() const
{
    QMutexLocker locker(&m_mutex);
    return m_wallets;
}

WalletModel* WalletController::findOrCreateWalletModel(std::unique_ptr<interfaces::Wallet> wallet)
{
    if (QThread::currentThread() == thread()) return findOrCreateOnGuiThread(std::move(wallet));
    if (m_shutting_down) return nullptr;
    WalletModel* model = nullptr;
    auto holder = std::make_shared<std::unique_ptr<interfaces::Wallet>>(std::move(wallet));
    QMetaObject::invokeMethod(this, [this, holder] { return findOrCreateOnGuiThread(std::move(*holder)); },
                              GUIUtil::BlockingConnectionType(), &model);
    return model;
}

WalletModel* WalletController::findOrCreateOnGuiThread(std::unique_ptr<interfaces::Wallet> wallet)
{
    if (m_shutting_down) return nullptr;
    const std::string name = wallet->getWalletName();
    WalletModel* stale = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        for (WalletModel* model : m_wallets) {
            if (model->wallet().getWalletName() != name) continue;
            // One wallet of a name is loaded at a time: a model of the name
            // over another wallet outlived its wallet's unload, whose removal
            // is still on its way. It goes now, so the new wallet gets its own.
            if (model->wallet().isSameWallet(*wallet)) return model;
            stale = model;
            break;
        }
    }
    if (stale) removeWalletModel(stale);

    // Was the wallet unloaded meanwhile? One unloaded between its
    // announcement and this call has raised its unload notification before
    // the model could hear it; no model is kept for it. The loader announces
    // a wallet just before it lists it, so a wallet not listed yet is not
    // one that went: only its removal counts.
    if (wallet->isRemoved()) return nullptr;
    auto model = std::make_unique<WalletModel>(std::move(wallet), m_client_model, m_platform_style, nullptr);
    // Re-checked after the model subscribed to the unload notification: an
    // unload between the first check and the subscription would otherwise
    // be missed. (If the wallet is loaded again under a new object, its own
    // announcement brings its own model.)
    if (model->wallet().isRemoved()) return nullptr;

    WalletModel* raw = model.release();
    raw->setParent(this);
    {
        QMutexLocker locker(&m_mutex);
        m_wallets.push_back(raw);
    }
    const bool called = QMetaObject::invokeMethod(raw, "startPollBalance");
    CHECK_NONFATAL(called);
    connect(raw, &WalletModel::unload, this, [this, raw] { scheduleRemoval(raw); }, Qt::QueuedConnection);
    Q_EMIT walletAdded(raw);
    return raw;
}

void WalletController::scheduleRemoval(WalletModel* wallet_model)
{
    if (!QApplication::activeModalWidget()) {
        removeWalletModel(wallet_model);
        return;
    }
    connect(qApp, &QGuiApplication::focusWindowChanged, wallet_model, [this, wallet_model] {
        if (!QApplication::activeModalWidget()) removeWalletModel(wallet_model);
    }, Qt::QueuedConnection);
}

void WalletController::removeWalletModel(WalletModel* wallet_model)
{
    {
        QMutexLocker locker(&m_mutex);
        auto it = std::find(m_wallets.begin(), m_wallets.end(), wallet_model);
        if (it == m_wallets.end()) return;
        m_wallets.erase(it);
    }
    Q_EMIT walletRemoved(wallet_model);
    delete wallet_model;
}

void WalletController::closeWallet(WalletModel* wallet_model, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(tr("Close wallet"));
    box.setText(tr("Are you sure you wish to close the wallet <i>%1</i>?").arg(GUIUtil::EscapeHtml(wallet_model->displayName())));
    box.setInformativeText(tr("Closing the wallet for too long can result in having to resync the entire chain if pruning is enabled."));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) return;
    // The model may have gone while the box was open (an unload elsewhere).
    {
        QMutexLocker locker(&m_mutex);
        if (std::find(m_wallets.begin(), m_wallets.end(), wallet_model) == m_wallets.end()) return;
    }
    wallet_model->wallet().remove();
    removeWalletModel(wallet_model);
}

void WalletController::closeAllWallets(QWidget* parent)
{
    QMessageBox::StandardButton button = QMessageBox::question(parent, tr("Close all wallets"),
                                                               tr("Are you sure you wish to close all wallets?"),
                                                               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
    if (button != QMessageBox::Yes) return;
    // The list is taken out under the lock; the wallets are detached (which
    // takes the loader's lock) after it is released.
    std::vector<WalletModel*> models;
    {
        QMutexLocker locker(&m_mutex);
        models.swap(m_wallets);
    }
    for (WalletModel* model : models) {
        model->wallet().remove();
        Q_EMIT walletRemoved(model);
        delete model;
    }
}
