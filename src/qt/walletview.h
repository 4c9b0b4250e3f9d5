// One open wallet in the main window: a stack of eight pages in fixed
// positions (overview, history, receive, send, assets, staking,
// supervision, enclave assets), the wallet's dialogs (encrypt, change
// passphrase, unlock, backup, fee policy, rescan progress) and the wallet
// model's events turned into signals for the main window. The page
// positions are what views exchange through setCurrentIndex. Lives on the
// GUI thread.
#ifndef KORVANE_QT_WALLETVIEW_H
#define KORVANE_QT_WALLETVIEW_H

#include <QModelIndex>
#include <QStackedWidget>

class AddressBookPage;
class AssetsPage;
class ClientModel;
class OverviewPage;
class PlatformStyle;
class QProgressDialog;
class TransactionView;
class ValmoraPage;
class SendCoinsDialog;
class SupervisionPage;
struct SendCoinsRecipient;
class WalletModel;

class WalletView : public QStackedWidget
{
    Q_OBJECT

public:
    /** Stack positions, fixed from the start. */
    enum Page {
        OverviewPage = 0,
        HistoryPage = 1,
        ReceivePage = 2,
        SendPage = 3,
        AssetsPage = 4,
        StakingPage = 5,
        SupervisionPage = 6,
        ValmoraPage = 7,
    };

    /** wallet_model must not be null. */
    WalletView(WalletModel* wallet_model, const PlatformStyle* platform_style, QWidget* parent);
    ~WalletView() override;

    void setClientModel(ClientModel* client_model);
    WalletModel* walletModel() const { return m_wallet_model; }
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);
    void showOutOfSyncWarning(bool show);
    /** The supervision page lists at least one supervised asset. */
    bool isSupervisionAvailable() const;
    /** The rescan progress dialog while one is open, else null. */
    QProgressDialog* progressDialog() const { return m_progress_dialog; }
    TransactionView* transactionView() const { return m_transaction_view; }
    SendCoinsDialog* sendCoinsPage() const { return m_send_page; }
    ::AssetsPage* assetsPage() const { return m_assets_page; }
    ::ValmoraPage* valmoraPage() const { return m_valmora_page; }
    ::SupervisionPage* supervisionPage() const { return m_supervision_page; }

Q_SIGNALS:
    void setPrivacy(bool privacy);
    void transactionClicked();
    void coinsSent();
    void message(const QString& title, const QString& message, unsigned int style);
    void encryptionStatusChanged();
    void incomingTransaction(const QString& date, const QString& assetamount_str, const QString& type, const QString& address,
                             const QString& label, const QString& walletName);
    void outOfSyncWarningClicked();
    void supervisionAvailable(bool available);

public Q_SLOTS:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoReceiveCoinsPage();
    void gotoAssetsPage();
    void gotoStakingPage();
    void gotoSupervisionPage();
    void gotoValmoraPage();
    void gotoFeePolicyDialog();
    void gotoSendCoinsPage(QString addr = "");
    void gotoSignMessageTab(QString addr = "");
    void gotoVerifyMessageTab(QString addr = "");
    void processNewTransaction(const QModelIndex& parent, int start, int);
    void encryptWallet();
    void backupWallet();
    void changePassphrase();
    /** Runs the unlock dialog modally, only while the wallet is locked. */
    void unlockWallet();
    void usedSendingAddresses();
    void usedReceivingAddresses();
    void showProgress(const QString& title, int nProgress);

private:
    ClientModel* m_client_model{nullptr};
    WalletModel* m_wallet_model;
    const PlatformStyle* m_platform_style;
    QWidget* m_pages[8]{};
    TransactionView* m_transaction_view{nullptr};
    ::OverviewPage* m_overview_page{nullptr};
    QProgressDialog* m_progress_dialog{nullptr};
    SendCoinsDialog* m_send_page{nullptr};
    ::AssetsPage* m_assets_page{nullptr};
    ::ValmoraPage* m_valmora_page{nullptr};
    ::SupervisionPage* m_supervision_page{nullptr};
    bool m_abort_requested{false};
    // The two address-book windows (children of the view, not in the stack).
    AddressBookPage* usedSendingAddressesPage{nullptr};
    AddressBookPage* usedReceivingAddressesPage{nullptr};
};

#endif // KORVANE_QT_WALLETVIEW_H
