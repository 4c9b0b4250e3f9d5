// The main window's central area: one wallet view per open wallet in a
// stack, of which the shown one gets the wallet actions while page
// switches reach every view, and a fixed no-wallet page (position 0) shown
// while no view is current. It also loads partially signed transactions
// from a file or the clipboard. Lives on the GUI thread.
#ifndef KORVANE_QT_WALLETFRAME_H
#define KORVANE_QT_WALLETFRAME_H

#include <fs.h>
#include <psbt.h>

#include <QFrame>
#include <QSize>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

class ClientModel;
class PlatformStyle;
class QStackedWidget;
class WalletModel;
class WalletView;
struct SendCoinsRecipient;

/** The largest PSBT file is one byte below this (decimal, whatever the
 *  "100 MiB" of the message says). */
inline constexpr std::streamsize MAX_PSBT_FILE_SIZE = 100000000;

/** A PSBT read from a file: anything but a regular file is refused before
 *  it is opened (a FIFO would block, a device never end); the read itself
 *  stops at the limit, so a file that grows after the size check is still
 *  refused. error is the text the user sees; empty on success. */
std::optional<PartiallySignedTx> LoadPsbtFile(const fs::path& path, QString& error);
/** A PSBT from clipboard text: strict base64 (a trailing line break is
 *  invalid), then the bytes. */
std::optional<PartiallySignedTx> LoadPsbtText(const QString& text, QString& error);

class WalletFrame : public QFrame
{
    Q_OBJECT

public:
    WalletFrame(const PlatformStyle* platform_style, QWidget* parent);
    ~WalletFrame() override;

    /** False (the caller keeps the view) without a client model or when
     *  the view's wallet already has one. */
    bool addView(WalletView* view);
    void setCurrentWallet(WalletModel* wallet_model);
    void removeWallet(WalletModel* wallet_model);
    void setClientModel(ClientModel* client_model);
    void showOutOfSyncWarning(bool show);
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);
    WalletView* currentWalletView() const;
    WalletModel* currentWalletModel() const;
    QSize sizeHint() const override { return m_cached_size_hint; }
    QStackedWidget* walletStack() const { return m_wallet_stack; }
    /** The transaction the last successful load decoded (for the PSBT
     *  operations dialog once it is built). */
    const std::optional<PartiallySignedTx>& loadedPsbt() const { return m_loaded_psbt; }

Q_SIGNALS:
    void createWalletButtonClicked();
    void message(const QString& title, const QString& message, unsigned int style);
    void currentWalletSet();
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
    void gotoLoadPSBT(bool from_clipboard = false);
    void encryptWallet();
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void usedSendingAddresses();
    void usedReceivingAddresses();

private:
    QStackedWidget* m_wallet_stack;
    ClientModel* m_client_model{nullptr};
    std::map<WalletModel*, WalletView*> m_wallet_views;
    bool m_out_of_sync{true};
    const PlatformStyle* m_platform_style;
    QSize m_cached_size_hint;
    std::optional<PartiallySignedTx> m_loaded_psbt;
};

#endif // KORVANE_QT_WALLETFRAME_H
