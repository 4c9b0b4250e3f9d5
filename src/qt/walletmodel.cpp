#include <qt/walletmodel.h>

#include <assets/asset_info.h>
#include <chainparams.h>
#include <common/args.h>
#include <interfaces/handler.h>
#include <interfaces/node.h> // also the message-box styles
#include <qt/addresstablemodel.h>
#include <qt/assetamounts.h>
#include <qt/clientmodel.h>
#include <qt/guiutil_connect.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/transactiontablemodel.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <serialize.h>
#include <streams.h>
#include <util/check.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/spend_request.h>

#include <QDebug>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <optional>
#include <stdexcept>

namespace {
constexpr int POLL_INTERVAL_MS = 250;

/** The balances differ when any of the six per-asset maps differs (an asset
 *  missing counts as 0); the watch-only flag is not compared. */
bool BalancesDiffer(const interfaces::WalletBalances& a, const interfaces::WalletBalances& b)
{
    return a.balance != b.balance || a.unconfirmed_balance != b.unconfirmed_balance ||
           a.immature_balance != b.immature_balance || a.watch_only_balance != b.watch_only_balance ||
           a.unconfirmed_watch_only_balance != b.unconfirmed_watch_only_balance ||
           a.immature_watch_only_balance != b.immature_watch_only_balance;
}

/** Some asset of the send needs more than is available (missing = 0). The
 *  maps' componentwise "greater than" would also ask every other asset the
 *  wallet holds to be short, so a wallet holding any asset the send does
 *  not pay would never be told that its balance is too low. */
bool Exceeds(const AssetAmountMap& total, const AssetAmountMap& available)
{
    for (const auto& [asset, amount] : total) {
        if (amount > AmountOf(available, asset)) return true;
    }
    return false;
}
} // namespace

WalletModel::WalletModel(std::unique_ptr<interfaces::Wallet> wallet, ClientModel& client_model,
                         const PlatformStyle* platform_style, QObject* parent)
    : QObject(parent), m_wallet(std::move(wallet)), m_client_model(&client_model), m_node(client_model.node()),
      m_options_model(client_model.options()), m_poll_timer(new QTimer(this)), m_guard(std::make_shared<NotificationGuard>())
{
    m_guard->model = this;
    m_have_watch_only = m_wallet->haveWatchOnly();
    registerReissuanceTokens();
    // The address table: every address kind (the signing picker builds its
    // own key-hash-only table).
    m_address_table_model = new AddressTableModel(this, false);
    // The transaction table.
    m_transaction_table_model = new TransactionTableModel(platform_style, this);
    // Recent requests table: after the address and transaction tables.
    m_recent_requests_table_model = new RecentRequestsTableModel(this);
    subscribeToWallet();
}

WalletModel::~WalletModel()
{
    {
        std::lock_guard lock(m_guard->mutex);
        m_guard->model = nullptr;
    }
    unsubscribeFromWallet();
}

void WalletModel::registerReissuanceTokens()
{
    GUIUtil::RegisterReissuanceTokens(m_wallet->getReissuanceTokens());
}

// ---- notifications --------------------------------------------------------

void WalletModel::subscribeToWallet()
{
    // Each callback only posts a call to the GUI thread; it touches no state
    // of the model, since it may run on any thread. A wallet may be raising
    // a notification on its own thread while the GUI thread destroys the
    // model (disconnecting does not wait for a callback in flight): the
    // callbacks reach the model only through the guard, which the
    // destructor clears under the same lock.
    const std::shared_ptr<NotificationGuard> guard = m_guard;
    m_handler_unload = m_wallet->handleUnload([guard] {
        std::lock_guard lock(guard->mutex);
        WalletModel* const model = guard->model;
        if (!model) return;
        qDebug() << "NotifyUnload";
        bool invoked = QMetaObject::invokeMethod(model, "unload");
        CHECK_NONFATAL(invoked);
    });
    m_handler_status_changed = m_wallet->handleStatusChanged([guard] {
        std::lock_guard lock(guard->mutex);
        WalletModel* const model = guard->model;
        if (!model) return;
        qDebug() << "NotifyKeyStoreStatusChanged";
        bool invoked = QMetaObject::invokeMethod(model, "updateStatus", Qt::QueuedConnection);
        CHECK_NONFATAL(invoked);
    });
    m_handler_address_book_changed = m_wallet->handleAddressBookChanged(
        [guard](const CTxDestination& address, const std::string& label, bool is_mine, const std::string& purpose, wallet::ChangeType status) {
            std::lock_guard lock(guard->mutex);
            WalletModel* const model = guard->model;
            if (!model) return;
            const QString str_address = QString::fromStdString(EncodeDestination(address));
            const QString str_label = QString::fromStdString(label);
            const QString str_purpose = QString::fromStdString(purpose);
            qDebug() << "NotifyAddressBookChanged: " + str_address + " " + str_label + " isMine=" + QString::number(is_mine) +
                            " purpose=" + str_purpose + " status=" + QString::number(status);
            bool invoked = QMetaObject::invokeMethod(model, "updateAddressBook", Qt::QueuedConnection, Q_ARG(QString, str_address),
                                                     Q_ARG(QString, str_label), Q_ARG(bool, is_mine),
                                                     Q_ARG(QString, str_purpose), Q_ARG(int, status));
            CHECK_NONFATAL(invoked);
        });
    m_handler_transaction_changed = m_wallet->handleTransactionChanged([guard](const uint256&, wallet::ChangeType) {
        std::lock_guard lock(guard->mutex);
        WalletModel* const model = guard->model;
        if (!model) return;
        bool invoked = QMetaObject::invokeMethod(model, "updateTransaction", Qt::QueuedConnection);
        CHECK_NONFATAL(invoked);
    });
    m_handler_show_progress = m_wallet->handleShowProgress([guard](const std::string& title, int progress) {
        std::lock_guard lock(guard->mutex);
        WalletModel* const model = guard->model;
        if (!model) return;
        bool invoked = QMetaObject::invokeMethod(model, "showProgress", Qt::QueuedConnection,
                                                 Q_ARG(QString, QString::fromStdString(title)), Q_ARG(int, progress));
        CHECK_NONFATAL(invoked);
    });
    m_handler_watch_only_changed = m_wallet->handleWatchOnlyChanged([guard](bool have_watch_only) {
        std::lock_guard lock(guard->mutex);
        WalletModel* const model = guard->model;
        if (!model) return;
        bool invoked = QMetaObject::invokeMethod(model, "updateWatchOnlyFlag", Qt::QueuedConnection, Q_ARG(bool, have_watch_only));
        CHECK_NONFATAL(invoked);
    });
    m_handler_can_get_addrs_changed = m_wallet->handleCanGetAddressesChanged([guard] {
        std::lock_guard lock(guard->mutex);
        WalletModel* const model = guard->model;
        if (!model) return;
        bool invoked = QMetaObject::invokeMethod(model, "canGetAddressesChanged");
        CHECK_NONFATAL(invoked);
    });
}

void WalletModel::unsubscribeFromWallet()
{
    m_handler_unload->disconnect();
    m_handler_status_changed->disconnect();
    m_handler_address_book_changed->disconnect();
    m_handler_transaction_changed->disconnect();
    m_handler_show_progress->disconnect();
    m_handler_watch_only_changed->disconnect();
    m_handler_can_get_addrs_changed->disconnect();
}

void WalletModel::updateStatus()
{
    // The stored state stays Unencrypted: every status notification of an
    // encrypted or key-less wallet announces the state again.
    if (encryptionState() != m_stored_encryption_state) Q_EMIT encryptionStatusChanged();
}

void WalletModel::updateTransaction()
{
    m_force_check_balance_changed = true;
}

void WalletModel::updateAddressBook(QString address, QString label, bool isMine, QString purpose, int status)
{
    // The address table follows the book.
    if (m_address_table_model) m_address_table_model->updateEntry(address, label, isMine, purpose, status);
}

void WalletModel::updateWatchOnlyFlag(bool fHaveWatchonly)
{
    m_have_watch_only = fHaveWatchonly;
    Q_EMIT notifyWatchonlyChanged(fHaveWatchonly);
}

// ---- balances -------------------------------------------------------------

void WalletModel::startPollBalance()
{
    connect(m_poll_timer, &QTimer::timeout, this, &WalletModel::timerTimeout);
    GUIUtil::ExceptionGuardedConnect(this, &WalletModel::timerTimeout, this, &WalletModel::pollBalanceChanged);
    m_poll_timer->start(POLL_INTERVAL_MS);
}

void WalletModel::pollBalanceChanged()
{
    // Nothing to ask while the tip stands and no transaction changed.
    if (!m_force_check_balance_changed && m_last_polled_tip == currentTipHash()) return;

    interfaces::WalletBalances new_balances;
    uint256 block_hash;
    // Never wait for the wallet's lock here: a busy wallet is asked again at
    // the next tick, and the force flag stays set until then.
    if (!m_wallet->tryGetBalances(new_balances, block_hash)) return;

    if (m_force_check_balance_changed || block_hash != m_last_polled_tip) {
        m_force_check_balance_changed = false;
        m_last_polled_tip = block_hash;
        checkBalances(new_balances);
        // The transaction table.
        if (m_transaction_table_model) m_transaction_table_model->updateConfirmations();
    }
}

void WalletModel::checkBalances(const interfaces::WalletBalances& new_balances)
{
    if (!BalancesDiffer(m_cached_balances, new_balances)) return;
    m_cached_balances = new_balances;
    Q_EMIT balanceChanged(new_balances);

    // Held assets: trusted plus unconfirmed, immature and watch-only aside.
    std::set<CAsset> new_types;
    AssetAmountMap held = new_balances.balance;
    for (const auto& [asset, amount] : new_balances.unconfirmed_balance) {
        CAmount& sum = held[asset];
        sum = SaturatingAdd(sum, amount);
    }
    for (const auto& [asset, amount] : held) {
        if (amount != 0) new_types.insert(asset);
    }
    if (new_types == m_asset_types) return;
    registerReissuanceTokens();
    m_asset_types = std::move(new_types);
    Q_EMIT assetTypesChanged();
}

std::set<CAsset> WalletModel::assetTypesWithoutTokens() const
{
    std::set<CAsset> result;
    for (const CAsset& asset : m_asset_types) {
        if (!GUIUtil::FindAssetOfReissuanceToken(asset, nullptr)) result.insert(asset);
    }
    return result;
}

// ---- accessors ------------------------------------------------------------

QString WalletModel::walletName() const
{
    return QString::fromStdString(m_wallet->getWalletName());
}

QString WalletModel::displayName() const
{
    const QString name = walletName();
    return name.isEmpty() ? "[" + tr("default wallet") + "]" : name;
}

bool WalletModel::multipleWalletsLoaded() const
{
    return m_node.walletLoader().getWallets().size() > 1;
}

bool WalletModel::walletEnabled()
{
    return !g_args.GetBoolArg("-disablewallet", false);
}

uint256 WalletModel::currentTipHash() const
{
    if (!m_client_model) return uint256();
    return m_client_model->bestBlockHash();
}

void WalletModel::setClientModel(ClientModel* client_model)
{
    m_client_model = client_model;
    if (!m_client_model) m_poll_timer->stop();
}

bool WalletModel::validateAddress(const QString& address) const
{
    return IsValidDestination(DecodeDestination(address.toStdString()));
}

bool WalletModel::displayAddress(const std::string& address)
{
    const CTxDestination dest = DecodeDestination(address);
    try {
        return m_wallet->displayAddress(dest);
    } catch (const std::runtime_error& e) {
        QMessageBox::critical(nullptr, tr("Can't display address"), QString::fromStdString(e.what()));
        return false;
    }
}

// ---- encryption -----------------------------------------------------------

WalletModel::EncryptionState WalletModel::encryptionState() const
{
    if (!m_wallet->isCrypted()) return m_wallet->privateKeysDisabled() ? NoPrivateKeys : Unencrypted;
    return m_wallet->isLocked() ? Locked : Unlocked;
}

bool WalletModel::setEncrypted(const SecureString& passphrase)
{
    return m_wallet->encryptWallet(passphrase);
}

bool WalletModel::setLocked(bool locked, const SecureString& passphrase)
{
    if (locked) return m_wallet->lock();
    return m_wallet->unlock(passphrase);
}

bool WalletModel::changePassphrase(const SecureString& old_passphrase, const SecureString& new_passphrase)
{
    m_wallet->lock();
    return m_wallet->changeWalletPassphrase(old_passphrase, new_passphrase);
}

WalletModel::UnlockScope WalletModel::requestUnlock()
{
    const bool was_locked = encryptionState() == Locked;
    if (was_locked) Q_EMIT requireUnlock();
    const bool valid = encryptionState() != Locked;
    return UnlockScope(this, valid, was_locked);
}

WalletModel::UnlockScope::UnlockScope(WalletModel* model, bool valid, bool relock) : m_model(model), m_valid(valid), m_relock(relock) {}

WalletModel::UnlockScope::~UnlockScope()
{
    if (m_valid && m_relock) m_model->setLocked(true);
}

void WalletModel::UnlockScope::takeFrom(const UnlockScope& other)
{
    m_model = other.m_model;
    m_valid = other.m_valid;
    m_relock = other.m_relock;
    other.m_relock = false;
}

WalletModel::UnlockScope::UnlockScope(const UnlockScope& other) { takeFrom(other); }
WalletModel::UnlockScope::UnlockScope(UnlockScope&& other) noexcept { takeFrom(other); }

WalletModel::UnlockScope& WalletModel::UnlockScope::operator=(const UnlockScope& other)
{
    if (this != &other) {
        if (m_valid && m_relock) m_model->setLocked(true);
        takeFrom(other);
    }
    return *this;
}

WalletModel::UnlockScope& WalletModel::UnlockScope::operator=(UnlockScope&& other) noexcept
{
    return *this = static_cast<const UnlockScope&>(other);
}

// ---- sending --------------------------------------------------------------

WalletModel::SendResult WalletModel::prepareSend(PreparedTransaction& transaction, wallet::BlindDetails* blinding_details,
                                                 const wallet::CCoinControl& coin_control)
{
    const QList<SendAssetsRecipient> recipients = transaction.recipients();
    if (recipients.empty()) return {Ok, {}};

    bool subtract_fee = false;
    QSet<QString> seen;
    int count = 0;
    AssetAmountMap total;
    std::vector<wallet::WalletRecipient> wallet_recipients;
    for (const SendAssetsRecipient& rcp : recipients) {
        if (rcp.subtract_fee) subtract_fee = true;
        const CTxDestination dest = DecodeDestination(rcp.address.toStdString());
        if (!IsValidDestination(dest)) return {AddressInvalid, {}};
        if (rcp.amount <= 0) return {AmountNotPositive, {}};
        seen.insert(rcp.address);
        ++count;
        wallet::WalletRecipient out;
        out.script = GetScriptForDestination(dest);
        out.amount = rcp.amount;
        out.asset = rcp.asset;
        out.blinding_pubkey = GetDestinationBlindingKey(dest);
        out.subtract_fee = rcp.subtract_fee;
        wallet_recipients.push_back(std::move(out));
        // Saturating: amounts of an asset other than the pegged one have no
        // cap, and a wrapped total would pass the balance check below.
        CAmount& sum = total[rcp.asset];
        sum = SaturatingAdd(sum, rcp.amount);
    }
    if (seen.size() < count) return {AddressRepeated, {}};

    // A creation without chosen inputs spends only coins the spendable
    // balance counts, and pays at least the recipients' total out of them:
    // when it succeeds, the total is within that balance. The balance (a
    // pass over every coin) is then read only for chosen inputs, which may
    // lie outside it, and to name a failure.
    std::optional<AssetAmountMap> available;
    if (coin_control.HasSelectedOutpoints()) {
        available = m_wallet->getAvailableBalance(coin_control);
        if (Exceeds(total, *available)) return {BalanceTooLow, {}};
    }

    CAmount fee_required = 0;
    int change_pos = -1;
    bilingual_str error;
    SharedTransaction created = m_wallet->createTransaction(wallet_recipients, coin_control, !m_wallet->privateKeysDisabled(), change_pos,
                                                            fee_required, blinding_details, error);
    if (!created && !available) {
        available = m_wallet->getAvailableBalance(coin_control);
        if (Exceeds(total, *available)) return {BalanceTooLow, {}};
    }
    SharedTransaction& new_tx = transaction.transaction();
    new_tx = std::move(created);
    transaction.setFee(fee_required);
    if (subtract_fee && new_tx) {
        std::vector<CAmount> out_amounts;
        if (blinding_details) {
            out_amounts = blinding_details->o_amounts;
            CHECK_NONFATAL(out_amounts.size() == new_tx->vout.size());
        }
        transaction.redistributeAmounts(out_amounts, change_pos);
    }

    // The fee is paid in the send's fee asset (the coin control's, else the
    // pegged asset): it counts against that asset's balance, and its worth
    // in the policy asset is what the maximum fee bounds.
    const CAsset& pegged = Params().GetConsensus().pegged_asset;
    const CAsset fee_asset = coin_control.m_fee_asset.value_or(pegged);
    if (!new_tx) {
        CAmount& sum = total[fee_asset];
        sum = SaturatingAdd(sum, fee_required);
        if (!subtract_fee && Exceeds(total, *available)) return {BalanceTooLowWithFee, {}};
        Q_EMIT message(tr("Send Coins"), QString::fromStdString(error.translated), STYLE_ERROR);
        return {CreationFailed, QString::fromStdString(error.translated)};
    }

    CAmount policy_fee = fee_required;
    if (fee_asset != pegged) {
        const int64_t rate = m_node.getAssetInfo(fee_asset).rate;
        const __int128 worth = static_cast<__int128>(fee_required) * rate / 100000000;
        policy_fee = worth > std::numeric_limits<CAmount>::max() ? std::numeric_limits<CAmount>::max() : static_cast<CAmount>(worth);
    }
    if (policy_fee > m_wallet->getDefaultMaxTxFee()) return {FeeAboveMaximum, {}};
    return {Ok, {}};
}

WalletModel::SendResult WalletModel::sendPrepared(PreparedTransaction& transaction, wallet::BlindDetails* blinding_details)
{
    const QList<SendAssetsRecipient> recipients = transaction.recipients();
    interfaces::WalletOrderForm order_form;
    for (const SendAssetsRecipient& rcp : recipients) {
        if (!rcp.message.isEmpty()) order_form.emplace_back("Message", rcp.message.toStdString());
    }
    const SharedTransaction& tx = transaction.transaction();
    try {
        m_wallet->commitTransaction(tx, {}, std::move(order_form), blinding_details);
    } catch (const std::runtime_error& e) {
        // The wallet could not store the transaction: nothing was sent, so
        // no payee is recorded and nothing is announced.
        Q_EMIT message(tr("Send Coins"), QString::fromStdString(e.what()), STYLE_ERROR);
        return {CreationFailed, {}};
    }

    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << *tx;
    const QByteArray serialized(reinterpret_cast<const char*>(stream.data()), static_cast<int>(stream.size()));

    for (const SendAssetsRecipient& rcp : recipients) {
        const CTxDestination dest = DecodeDestination(rcp.address.toStdString());
        const std::string label = rcp.label.toStdString();
        std::string name;
        if (!m_wallet->getAddress(dest, &name, nullptr, nullptr)) {
            m_wallet->setAddressBook(dest, label, "send");
        } else if (name != label) {
            m_wallet->setAddressBook(dest, label, "");
        }
        Q_EMIT coinsSent(this, rcp, serialized);
    }
    checkBalances(m_wallet->getBalances());
    const QString refused = poolRefusal(tx->GetHash());
    if (!refused.isEmpty()) Q_EMIT message(tr("Send Coins"), refused, STYLE_ERROR);
    return {Ok, {}};
}

QString WalletModel::poolRefusal(const uint256& txid)
{
    // Without -walletbroadcast the wallet hands the node nothing.
    if (!g_args.GetBoolArg("-walletbroadcast", true) || m_node.getMempoolEntryFee(txid)) return QString();
    return tr("The wallet has stored the new transaction %1, but this node refused it for its pool, so it is not relayed: it waits in "
              "the history and the wallet offers it again.")
        .arg(QString::fromStdString(txid.GetHex()));
}
