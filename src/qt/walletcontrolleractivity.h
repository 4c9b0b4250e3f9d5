// Short-lived wallet operations that may take long, run without blocking the
// GUI: a busy dialog shows, the loader's blocking call runs on the wallet
// controller's worker thread, the wallet goes to the controller, errors and
// warnings are shown on the GUI thread, and the activity deletes itself once
// it has finished. Made with new (parent: the controller), one start call.
#ifndef KORVANE_QT_WALLETCONTROLLERACTIVITY_H
#define KORVANE_QT_WALLETCONTROLLERACTIVITY_H

#include <support/allocators/secure.h>
#include <util/translation.h>

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class AskPassphraseDialog;
class CreateWalletDialog;
class QWidget;
class WalletController;
class WalletModel;

namespace interfaces {
class Node;
}

class WalletControllerActivity : public QObject
{
    Q_OBJECT

public:
    WalletControllerActivity(WalletController* wallet_controller, QWidget* parent_widget);
    ~WalletControllerActivity() override = default;

Q_SIGNALS:
    void finished();

protected:
    interfaces::Node& node() const;
    QObject* worker() const;
    void openProgressDialog(const QString& title_text, const QString& label_text);

    WalletController* const m_wallet_controller;
    QWidget* const m_parent_widget;
    WalletModel* m_wallet_model{nullptr};
    bilingual_str m_error_message;
    std::vector<bilingual_str> m_warning_message;
};

class CreateWalletActivity : public WalletControllerActivity
{
    Q_OBJECT

public:
    CreateWalletActivity(WalletController* wallet_controller, QWidget* parent_widget);
    ~CreateWalletActivity() override;

    void create();

Q_SIGNALS:
    void created(WalletModel* wallet_model);

private:
    void askPassphrase();
    void createWallet();
    void reportResult();
    void wipePassphrase();

    SecureString m_passphrase;
    CreateWalletDialog* m_create_wallet_dialog{nullptr};
    AskPassphraseDialog* m_passphrase_dialog{nullptr};
};

class OpenWalletActivity : public WalletControllerActivity
{
    Q_OBJECT

public:
    OpenWalletActivity(WalletController* wallet_controller, QWidget* parent_widget);

    void open(const std::string& path);

Q_SIGNALS:
    void opened(WalletModel* wallet_model);

private:
    void reportResult();
};

class LoadWalletsActivity : public WalletControllerActivity
{
    Q_OBJECT

public:
    LoadWalletsActivity(WalletController* wallet_controller, QWidget* parent_widget);

    void load();
};

#endif // KORVANE_QT_WALLETCONTROLLERACTIVITY_H
