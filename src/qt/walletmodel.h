// The graphical program's model of one loaded wallet. It owns the wallet's
// handle, keeps the per-asset balances (polled every 250 ms without waiting
// for the wallet's lock, and only when the tip moved or a transaction
// changed), the set of held assets and the encryption state, and moves the
// wallet's notifications (raised on any thread) to the GUI thread. It lives
// in the GUI thread; every slot, poll and wallet call it makes runs there.
// One model exists per loaded wallet; the wallet controller owns it.
#ifndef KORVANE_QT_WALLETMODEL_H
#define KORVANE_QT_WALLETMODEL_H

#include <interfaces/wallet.h>
#include <policy/feerate.h>
#include <qt/preparedtransaction.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <set>

class AddressTableModel;
class ClientModel;
class OptionsModel;
class PlatformStyle;
class RecentRequestsTableModel;
class TransactionTableModel;
class QTimer;

namespace interfaces {
class Handler;
class Node;
} // namespace interfaces
namespace wallet {
class CCoinControl;
struct BlindDetails;
} // namespace wallet

/** A fee bump's choice: the fee asset (all zero: no choice) and rate. */
struct FeeChoice {
    CAsset fee_asset;
    CFeeRate fee_rate;
};

/** A replacement paying one new recipient. */
struct ReplacementRequest {
    QString address;
    CAsset asset;
    CAmount amount{0};
    CAsset fee_asset;
    CFeeRate fee_rate;
};

/** A child transaction spending one output of an unconfirmed parent. */
struct SpeedUpRequest {
    uint32_t output_index{0};
    QString address;
    CAmount amount{0};
    CAsset fee_asset;
    CFeeRate fee_rate;
};

class WalletModel : public QObject
{
    Q_OBJECT

public:
    WalletModel(std::unique_ptr<interfaces::Wallet> wallet, ClientModel& client_model, const PlatformStyle* platform_style,
                QObject* parent = nullptr);
    ~WalletModel() override;

    enum EncryptionState {
        NoPrivateKeys = 0,
        Unencrypted = 1,
        Locked = 2,
        Unlocked = 3,
    };

    enum SendStatus {
        Ok = 0,
        AmountNotPositive = 1,
        AddressInvalid = 2,
        BalanceTooLow = 3,
        BalanceTooLowWithFee = 4,
        AddressRepeated = 5,
        CreationFailed = 6,
        FeeAboveMaximum = 7,
        RequestExpired = 8,
    };

    struct SendResult {
        SendStatus status{Ok};
        //! The wallet's reason, for a creation that failed.
        QString text;
    };

    /** Returned by requestUnlock: the scope that was unlocked for it locks
     *  the wallet again when it ends. A copy or move takes the relock duty
     *  along, so exactly one scope relocks. */
    class UnlockScope
    {
    public:
        UnlockScope(WalletModel* model, bool valid, bool relock);
        ~UnlockScope();
        UnlockScope(const UnlockScope& other);
        UnlockScope(UnlockScope&& other) noexcept;
        UnlockScope& operator=(const UnlockScope& other);
        UnlockScope& operator=(UnlockScope&& other) noexcept;
        bool isValid() const { return m_valid; }

    private:
        void takeFrom(const UnlockScope& other);
        WalletModel* m_model;
        bool m_valid;
        mutable bool m_relock;
    };

    OptionsModel* options() const { return m_options_model; }
    /** Null until the pages that own these tables are built. */
    AddressTableModel* addressTableModel() const { return m_address_table_model; }
    TransactionTableModel* transactionTableModel() const { return m_transaction_table_model; }
    RecentRequestsTableModel* recentRequestsTableModel() const { return m_recent_requests_table_model; }

    interfaces::Wallet& wallet() const { return *m_wallet; }
    interfaces::Node& node() const { return m_node; }
    ClientModel* clientModel() const { return m_client_model; }

    std::set<CAsset> assetTypes() const { return m_asset_types; }
    /** The asset types without the reissuance tokens the GUI knows. */
    std::set<CAsset> assetTypesWithoutTokens() const;
    interfaces::WalletBalances getCachedBalances() const { return m_cached_balances; }

    QString walletName() const;
    /** The name, or "[default wallet]" for the empty name. */
    QString displayName() const;
    bool multipleWalletsLoaded() const;
    /** False under -disablewallet. */
    static bool walletEnabled();
    /** The client model's best block hash; zero without a client model. */
    uint256 currentTipHash() const;
    /** Null also stops the poll timer for good. */
    void setClientModel(ClientModel* client_model);

    bool validateAddress(const QString& address) const;
    /** Shows the address on the wallet's external signer; a refusal by the
     *  signer shows a box and gives false. */
    bool displayAddress(const std::string& address);

    EncryptionState encryptionState() const;
    bool setEncrypted(const SecureString& passphrase);
    bool setLocked(bool locked, const SecureString& passphrase = SecureString());
    bool changePassphrase(const SecureString& old_passphrase, const SecureString& new_passphrase);
    /** A locked wallet asks the user (requireUnlock, answered modally by
     *  the wallet view); invalid when it stayed locked. */
    UnlockScope requestUnlock();

    /** Checks the recipients and has the wallet create (and, with private
     *  keys, sign) the transaction; blinding_details only in Quillon mode. */
    SendResult prepareSend(PreparedTransaction& transaction, wallet::BlindDetails* blinding_details,
                           const wallet::CCoinControl& coin_control);
    /** Commits the prepared transaction, records new payees and announces
     *  each recipient; CreationFailed (with a message) when the wallet
     *  could not store the transaction, a message too when the node
     *  refused it (poolRefusal). */
    SendResult sendPrepared(PreparedTransaction& transaction, wallet::BlindDetails* blinding_details);
    /** After a commit of txid: empty when the node's pool holds it (or the
     *  wallet hands the node nothing, -walletbroadcast=0); otherwise the
     *  text telling the user the node refused it. Every commit of a new
     *  transaction (a send, a replacement, a child) says so. */
    QString poolRefusal(const uint256& txid);

    /** Whether an unconfirmed, unabandoned transaction in the mempool has
     *  an unspent output of this wallet a child could spend. */
    bool canSpeedUp(const uint256& txid);
    /** Why no child of this wallet can speed the transaction up (canSpeedUp
     *  false, or a wallet without keys to sign one), for the user; empty
     *  when one can. */
    QString speedUpRefusal(const uint256& txid);
    bool previewFeeIncrease(const uint256& txid, const CAsset& fee_asset, const CFeeRate& fee_rate, int64_t& virtual_size,
                            CAmount& new_fee, QString& error);
    /** Asks (confirmation dialog), unlocks, bumps: signed and committed, or
     *  for a wallet without keys as a PSBT on the clipboard. */
    bool increaseFee(const uint256& txid, const FeeChoice& choice, uint256& new_txid);
    bool previewReplacement(const uint256& txid, const QString& address, const CAsset& asset, CAmount amount,
                            const CAsset& fee_asset, const CFeeRate& fee_rate, int64_t& virtual_size, QString& error);
    bool replaceTransaction(const uint256& txid, const ReplacementRequest& request, uint256& new_txid);
    bool previewChildTransaction(const uint256& txid, uint32_t output_index, const QString& address, CAmount amount,
                                 const CAsset& fee_asset, const CFeeRate& fee_rate, int64_t& virtual_size, QString& error);
    bool speedUpTransaction(const uint256& txid, const SpeedUpRequest& request, uint256& new_txid);

    /** Emits balanceChanged (and assetTypesChanged) when the balances differ
     *  from the cached ones in any asset. */
    void checkBalances(const interfaces::WalletBalances& new_balances);

Q_SIGNALS:
    void balanceChanged(interfaces::WalletBalances balances);
    void assetTypesChanged();
    void encryptionStatusChanged();
    void requireUnlock();
    void message(QString title, QString message, unsigned int style);
    void coinsSent(WalletModel* wallet, SendAssetsRecipient recipient, QByteArray transaction);
    void showProgress(QString title, int nProgress);
    void notifyWatchonlyChanged(bool fHaveWatchonly);
    void unload();
    void canGetAddressesChanged();
    void timerTimeout();

public Q_SLOTS:
    void startPollBalance();
    void updateStatus();
    void updateTransaction();
    void updateAddressBook(QString address, QString label, bool isMine, QString purpose, int status);
    void updateWatchOnlyFlag(bool fHaveWatchonly);
    void pollBalanceChanged();

private:
    /** canSpeedUp's refusal, for the user; empty when a child can spend an
     *  output. */
    QString childRefusal(const uint256& txid);
    void subscribeToWallet();
    void unsubscribeFromWallet();
    void registerReissuanceTokens();

    std::unique_ptr<interfaces::Wallet> m_wallet;
    std::unique_ptr<interfaces::Handler> m_handler_unload;
    std::unique_ptr<interfaces::Handler> m_handler_status_changed;
    std::unique_ptr<interfaces::Handler> m_handler_address_book_changed;
    std::unique_ptr<interfaces::Handler> m_handler_transaction_changed;
    std::unique_ptr<interfaces::Handler> m_handler_show_progress;
    std::unique_ptr<interfaces::Handler> m_handler_watch_only_changed;
    std::unique_ptr<interfaces::Handler> m_handler_can_get_addrs_changed;
    ClientModel* m_client_model;
    interfaces::Node& m_node;
    bool m_have_watch_only{false};
    bool m_force_check_balance_changed{false};
    OptionsModel* m_options_model;
    AddressTableModel* m_address_table_model{nullptr};
    TransactionTableModel* m_transaction_table_model{nullptr};
    RecentRequestsTableModel* m_recent_requests_table_model{nullptr};
    interfaces::WalletBalances m_cached_balances;
    std::set<CAsset> m_asset_types;
    EncryptionState m_stored_encryption_state{Unencrypted};
    QTimer* m_poll_timer;
    uint256 m_last_polled_tip;
    /** What the wallet's callbacks reach the model through; cleared first
     *  at destruction (recursive: a direct call on the GUI thread may end
     *  in the model's deletion). */
    struct NotificationGuard {
        std::recursive_mutex mutex;
        WalletModel* model{nullptr};
    };
    std::shared_ptr<NotificationGuard> m_guard;
};

Q_DECLARE_METATYPE(WalletModel*)
Q_DECLARE_METATYPE(interfaces::WalletBalances)

#endif // KORVANE_QT_WALLETMODEL_H
