// The wallet interfaces through which the node and the GUI reach wallets.
//
// The loader is the wallet side of the node's start-up and shutdown (a
// chain client), owns the process's wallet context and creates, loads,
// restores and lists wallets; MakeWalletLoader in the wallet layer makes
// it. A Wallet is the facade over one loaded wallet: it keeps that wallet
// alive while it lives, so its owner must destroy it (and the handlers it
// got from it) when handleUnload's function runs, or the unload waits for
// ever. The records below are plain values built under the wallet lock;
// they hold nothing of the wallet but the shared transaction of a summary.
#ifndef KORVANE_INTERFACES_WALLET_H
#define KORVANE_INTERFACES_WALLET_H

#include <consensus/amount.h>
#include <fs.h>
#include <interfaces/chain.h>
#include <outputtype.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <uint256.h>
#include <util/error.h>
#include <util/fees.h>
#include <util/message.h>
#include <util/translation.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class ArgsManager;
class CRPCCommand;
struct PartiallySignedTx;

namespace wallet {
class CCoinControl;
class CWallet;
struct BlindDetails;
struct WalletContext;
struct WalletRecipient;
//! How the wallet relates to a script: no 0, watch-only 1, spendable 2
//! (filters are bit masks of these).
enum OwnershipClass : unsigned int;
//! What happened to a transaction or an address-book entry.
enum ChangeType : int;
} // namespace wallet

namespace interfaces {

class Handler;
class Wallet;

/** One wallet transaction. The lists have one entry per input (txin_*) or
 *  per output (txout_*); an amount the wallet cannot open is -1, an asset
 *  it does not know is null. */
struct WalletTxSummary {
    SharedTransaction tx;
    std::vector<wallet::OwnershipClass> txin_is_mine;
    std::vector<wallet::OwnershipClass> txout_is_mine;
    std::vector<bool> txout_is_change;
    std::vector<CTxDestination> txout_address;
    std::vector<wallet::OwnershipClass> txout_address_is_mine;
    std::vector<CAmount> txout_amounts;
    std::vector<CAsset> txout_assets;
    std::vector<CAmount> txin_issuance_amounts;
    std::vector<CAsset> txin_issuance_assets;
    std::vector<CAmount> txin_token_amounts;
    std::vector<CAsset> txin_tokens;
    AssetAmountMap credit;
    AssetAmountMap debit;
    AssetAmountMap change;
    int64_t time{0};
    std::map<std::string, std::string> value_map;
    bool is_coinbase{false};
    bool spends_stake_output{false};
};

/** The confirmation status of one wallet transaction. */
struct WalletTxStatus {
    //! The confirming (or conflicting) block's height; INT_MAX otherwise.
    int block_height{0};
    int blocks_to_maturity{0};
    int depth_in_main_chain{0};
    unsigned int time_received{0};
    uint32_t lock_time{0};
    bool is_trusted{false};
    bool is_abandoned{false};
    bool is_coinbase{false};
    bool is_in_main_chain{false};
    //! The node's reason for refusing the transaction; empty when it did not.
    std::string refusal_reason;
    bool inputs_released{false};
};

/** One output of a wallet transaction; the default stands for an output the
 *  wallet does not hold. */
struct WalletTxOut {
    CTxOut txout;
    int64_t time{0};
    int depth_in_main_chain{-1};
    bool is_spent{false};
};

/** One address-book entry. */
struct WalletAddress {
    CTxDestination dest;
    wallet::OwnershipClass is_mine;
    std::string name;
    std::string purpose;

    WalletAddress(CTxDestination dest_in, wallet::OwnershipClass is_mine_in, std::string name_in, std::string purpose_in)
        : dest(std::move(dest_in)), is_mine(is_mine_in), name(std::move(name_in)), purpose(std::move(purpose_in)) {}
};

/** The wallet's balances per asset. */
struct WalletBalances {
    AssetAmountMap balance;
    AssetAmountMap unconfirmed_balance;
    AssetAmountMap immature_balance;
    bool have_watch_only{false};
    AssetAmountMap watch_only_balance;
    AssetAmountMap unconfirmed_watch_only_balance;
    AssetAmountMap immature_watch_only_balance;
};

using WalletOrderForm = std::vector<std::pair<std::string, std::string>>;
using WalletValueMap = std::map<std::string, std::string>;

/** One loaded wallet. Operations that read wallet state take the wallet
 *  lock; the try- operations give up at once (false, outputs untouched)
 *  while another thread holds it. Signal handlers run on the raising thread. */
class Wallet
{
public:
    virtual ~Wallet() = default;

    virtual bool encryptWallet(const SecureString& wallet_passphrase) = 0;
    virtual bool isCrypted() = 0;
    virtual bool lock() = 0;
    virtual bool unlock(const SecureString& wallet_passphrase) = 0;
    virtual bool isLocked() = 0;
    virtual bool changeWalletPassphrase(const SecureString& old_wallet_passphrase, const SecureString& new_wallet_passphrase) = 0;
    virtual void abortRescan() = 0;
    virtual bool backupWallet(const std::string& filename) = 0;
    virtual std::string getWalletName() = 0;
    //! A new receiving destination; with add_blinding_key a confidential one.
    virtual bool getNewDestination(OutputType type, std::string label, CTxDestination& dest, bool add_blinding_key) = 0;
    virtual bool getPubKey(const CScript& script, const CKeyHash& address, CPubKey& pub_key) = 0;
    virtual SigningOutcome signMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) = 0;
    virtual bool isSpendable(const CTxDestination& dest) = 0;
    virtual bool haveWatchOnly() = 0;
    virtual bool setAddressBook(const CTxDestination& dest, const std::string& name, const std::string& purpose) = 0;
    virtual bool delAddressBook(const CTxDestination& dest) = 0;
    //! False for a missing or change entry; each non-null output is written.
    virtual bool getAddress(const CTxDestination& dest, std::string* name, wallet::OwnershipClass* is_mine, std::string* purpose) = 0;
    //! The address book without change entries, in destination order.
    virtual std::vector<WalletAddress> getAddresses() = 0;
    virtual std::vector<std::string> getAddressReceiveRequests() = 0;
    virtual bool setAddressReceiveRequest(const CTxDestination& dest, const std::string& id, const std::string& value) = 0;
    virtual bool displayAddress(const CTxDestination& dest) = 0;
    //! write_to_db clear: the lock lives in memory only.
    virtual bool lockCoin(const COutPoint& output, bool write_to_db) = 0;
    virtual bool unlockCoin(const COutPoint& output) = 0;
    virtual bool isLockedCoin(const COutPoint& output) = 0;
    virtual void listLockedCoins(std::vector<COutPoint>& outputs) = 0;
    //! Null on failure, with fail_reason (and fee, change_pos, blinding)
    //! as the creation left them.
    virtual SharedTransaction createTransaction(const std::vector<wallet::WalletRecipient>& recipients,
                                                const wallet::CCoinControl& coin_control, bool sign, int& change_pos, CAmount& fee,
                                                wallet::BlindDetails* blinding_details, bilingual_str& fail_reason) = 0;
    virtual void commitTransaction(SharedTransaction tx, WalletValueMap value_map, WalletOrderForm order_form,
                                   wallet::BlindDetails* blinding_details) = 0;
    //! The virtual size tx will have once signed, as the wallet sizes a
    //! transaction before signing it (every input signed with dummy
    //! signatures of real size); -1 when an input is not one it can sign.
    virtual int64_t estimateSignedVirtualSize(const CTransaction& tx) = 0;
    virtual bool transactionCanBeAbandoned(const uint256& txid) = 0;
    //! False for a transaction the wallet does not hold.
    virtual bool abandonTransaction(const uint256& txid) = 0;
    virtual bool transactionCanBeBumped(const uint256& txid) = 0;
    virtual bilingual_str getBumpFeeRefusal(const uint256& txid) = 0;
    virtual bool transactionCanBeReplaced(const uint256& txid) = 0;
    virtual bool createBumpTransaction(const uint256& txid, const wallet::CCoinControl& coin_control, std::vector<bilingual_str>& errors,
                                       CAmount& old_fee, CAmount& new_fee, CMutableTransaction& mtx) = 0;
    virtual bool signBumpTransaction(CMutableTransaction& mtx) = 0;
    virtual bool commitBumpTransaction(const uint256& txid, CMutableTransaction&& mtx, std::vector<bilingual_str>& errors,
                                       uint256& bumped_txid) = 0;
    virtual SharedTransaction getTx(const uint256& txid) = 0;
    virtual WalletTxSummary getWalletTx(const uint256& txid) = 0;
    virtual std::vector<WalletTxSummary> getWalletTxs() = 0;
    virtual bool tryGetTxStatus(const uint256& txid, WalletTxStatus& tx_status, int& num_blocks, int64_t& block_time) = 0;
    virtual WalletTxSummary getWalletTxDetails(const uint256& txid, WalletTxStatus& tx_status, WalletOrderForm& order_form,
                                               bool& in_mempool, int& num_blocks) = 0;
    virtual TransactionError fillPSBT(int sighash_type, bool sign, bool bip32derivs, size_t* n_signed, PartiallySignedTx& psbtx,
                                      bool& complete) = 0;
    virtual WalletBalances getBalances() = 0;
    virtual bool tryGetBalances(WalletBalances& balances, uint256& block_hash) = 0;
    virtual AssetAmountMap getBalance() = 0;
    //! Reissuance token -> asset; the lowest issuance entropy wins.
    virtual std::map<CAsset, CAsset> getReissuanceTokens() = 0;
    virtual AssetAmountMap getAvailableBalance(const wallet::CCoinControl& coin_control) = 0;
    virtual wallet::OwnershipClass txinIsMine(const CTxIn& txin) = 0;
    virtual wallet::OwnershipClass txoutIsMine(const CTxOut& txout) = 0;
    virtual AssetAmountMap getDebit(const CTxIn& txin, unsigned int filter) = 0;
    virtual AssetAmountMap getCredit(const CTransaction& tx, size_t n, unsigned int filter) = 0;
    using CoinsList = std::map<CTxDestination, std::vector<std::tuple<COutPoint, WalletTxOut>>>;
    virtual CoinsList listCoins() = 0;
    //! One record per outpoint, in order; the default record for an outpoint
    //! the wallet does not hold, whose transaction is conflicted, or whose
    //! index is past the transaction's outputs.
    virtual std::vector<WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) = 0;
    virtual CAmount getRequiredFee(unsigned int tx_bytes) = 0;
    virtual CAmount getMinimumFee(unsigned int tx_bytes, const wallet::CCoinControl& coin_control, int* returned_target,
                                  FeeEstimateReason* reason) = 0;
    virtual unsigned int getConfirmTarget() = 0;
    virtual bool hdEnabled() = 0;
    virtual bool canGetAddresses() = 0;
    virtual bool privateKeysDisabled() = 0;
    virtual bool taprootEnabled() = 0;
    virtual bool hasExternalSigner() = 0;
    virtual OutputType getDefaultAddressType() = 0;
    virtual CAmount getDefaultMaxTxFee() = 0;
    //! Unloads the wallet and drops it from the load-on-start list.
    virtual bool remove() = 0;
    //! Whether the wallet was taken out of the loaded list (its unload is
    //! under way or done); a wallet removed is never listed again. Not yet
    //! listed is not removed: a wallet is announced just before it is listed.
    virtual bool isRemoved() = 0;
    //! Whether other is a handle to this same wallet object (not merely to
    //! a wallet of the same name loaded again).
    virtual bool isSameWallet(Wallet& other) = 0;
    virtual bool isLegacy() = 0;

    using UnloadFn = std::function<void()>;
    virtual std::unique_ptr<Handler> handleUnload(UnloadFn fn) = 0;
    using ShowProgressFn = std::function<void(const std::string& title, int progress)>;
    virtual std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) = 0;
    using StatusChangedFn = std::function<void()>;
    virtual std::unique_ptr<Handler> handleStatusChanged(StatusChangedFn fn) = 0;
    using AddressBookChangedFn = std::function<void(const CTxDestination& address, const std::string& label, bool is_mine,
                                                    const std::string& purpose, wallet::ChangeType status)>;
    virtual std::unique_ptr<Handler> handleAddressBookChanged(AddressBookChangedFn fn) = 0;
    using TransactionChangedFn = std::function<void(const uint256& txid, wallet::ChangeType status)>;
    virtual std::unique_ptr<Handler> handleTransactionChanged(TransactionChangedFn fn) = 0;
    using WatchOnlyChangedFn = std::function<void(bool have_watch_only)>;
    virtual std::unique_ptr<Handler> handleWatchOnlyChanged(WatchOnlyChangedFn fn) = 0;
    using CanGetAddressesChangedFn = std::function<void()>;
    virtual std::unique_ptr<Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn fn) = 0;

    //! The wallet itself (not owned by the caller).
    virtual wallet::CWallet* wallet() = 0;
};

/** The chain client that loads and holds the wallets. */
class WalletLoader : public ChainClient
{
public:
    virtual ~WalletLoader() = default;
    //! Creates wallet name (marked to load on start); null with error and
    //! warnings as the wallet core left them.
    virtual std::unique_ptr<Wallet> createWallet(const std::string& name, const SecureString& passphrase, uint64_t wallet_creation_flags,
                                                 bilingual_str& error, std::vector<bilingual_str>& warnings) = 0;
    //! Loads the existing wallet name (marked to load on start).
    virtual std::unique_ptr<Wallet> loadWallet(const std::string& name, bilingual_str& error, std::vector<bilingual_str>& warnings) = 0;
    //! The wallet directory, as UTF-8 text.
    virtual std::string getWalletDir() = 0;
    //! Copies backup_file into a new wallet name and loads it; a copy that
    //! fails in the file system throws std::runtime_error.
    virtual std::unique_ptr<Wallet> restoreWallet(const fs::path& backup_file, const std::string& wallet_name, bilingual_str& error,
                                                  std::vector<bilingual_str>& warnings) = 0;
    //! Every wallet found in the wallet directory, as UTF-8 paths relative
    //! to it.
    virtual std::vector<std::string> listWalletDir() = 0;
    //! One new interface per loaded wallet, in load order.
    virtual std::vector<std::unique_ptr<Wallet>> getWallets() = 0;
    //! fn is told of every wallet loaded from now on, on the loading thread
    //! while the context's wallets_lock is held: it must not call getWallets
    //! or handleLoadWallet.
    using LoadWalletFn = std::function<void(std::unique_ptr<Wallet> wallet)>;
    virtual std::unique_ptr<Handler> handleLoadWallet(LoadWalletFn fn) = 0;
    //! The loader's own context (owned by the loader).
    virtual wallet::WalletContext* context() = 0;
};

/** The wallet loader over chain and args (neither owned; both outlive it).
 *  registerRpcs adds one forwarding entry per command of commands, which
 *  must outlive the loader: each call runs the command with a copy of the
 *  request whose m_context is the loader's wallet::WalletContext*. */
std::unique_ptr<WalletLoader> MakeWalletLoader(Chain& chain, ArgsManager& args, std::span<const CRPCCommand> commands = {});

/** The interface over wallet for context; null when wallet is null. */
std::unique_ptr<Wallet> MakeWallet(wallet::WalletContext& context, const std::shared_ptr<wallet::CWallet>& wallet);

} // namespace interfaces

#endif // KORVANE_INTERFACES_WALLET_H
