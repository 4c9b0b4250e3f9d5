// A wallet handle for GUI tests that wraps a real wallet's handle and
// forwards every call to it, except where a test asks for what no real
// wallet produces on demand: a busy wallet for the try-lock queries, a
// commit the wallet could not store, an external signer that refuses to
// show an address. Everything else is the real wallet's own behaviour.
#ifndef KORVANE_TEST_QT_FAKE_WALLET_H
#define KORVANE_TEST_QT_FAKE_WALLET_H

#include <interfaces/handler.h>
#include <interfaces/wallet.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace interfaces {
namespace fake {

// Delegates the whole wallet interface to an owned inner handle, so a derived class overrides just
// the calls it wants to change and still reaches the real answer through the protected m_inner.
// FakeWallet does this for four calls: each looks at the shared FakeWalletSwitches first, then
// gives up, throws, or passes the call on. Switches are read at the time of the call, so a test
// can flip one after the model has taken the wallet and flip it back later. Nothing is cached
// here, so two calls in a row can differ exactly as the inner wallet's answers do.
class ForwardingWallet : public Wallet
{
public:
    // Takes sole ownership of the inner handle. It must not be null: the forwarders dereference it
    // without a check.
    explicit ForwardingWallet(std::unique_ptr<Wallet> inner) : m_inner(std::move(inner)) {}
    // The passphrase travels by reference, here as in unlock and changeWalletPassphrase, so the
    // wrapper makes no further copy of the secret.
    bool encryptWallet(const SecureString& wallet_passphrase) override { return m_inner->encryptWallet(wallet_passphrase); }
    bool isCrypted() override { return m_inner->isCrypted(); }
    bool lock() override { return m_inner->lock(); }
    bool unlock(const SecureString& wallet_passphrase) override { return m_inner->unlock(wallet_passphrase); }
    bool isLocked() override { return m_inner->isLocked(); }
    bool changeWalletPassphrase(const SecureString& old_wallet_passphrase, const SecureString& new_wallet_passphrase) override { return m_inner->changeWalletPassphrase(old_wallet_passphrase, new_wallet_passphrase); }
    void abortRescan() override { m_inner->abortRescan(); }
    bool backupWallet(const std::string& filename) override { return m_inner->backupWallet(filename); }
    std::string getWalletName() override { return m_inner->getWalletName(); }
    bool getNewDestination(OutputType type, std::string label, CTxDestination& dest, bool add_blinding_key) override { return m_inner->getNewDestination(type, std::move(label), dest, add_blinding_key); }
    bool getPubKey(const CScript& script, const CKeyHash& address, CPubKey& pub_key) override { return m_inner->getPubKey(script, address, pub_key); }
    SigningOutcome signMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) override { return m_inner->signMessage(message, pkhash, str_sig); }
    bool isSpendable(const CTxDestination& dest) override { return m_inner->isSpendable(dest); }
    bool haveWatchOnly() override { return m_inner->haveWatchOnly(); }
    bool setAddressBook(const CTxDestination& dest, const std::string& name, const std::string& purpose) override { return m_inner->setAddressBook(dest, name, purpose); }
    bool delAddressBook(const CTxDestination& dest) override { return m_inner->delAddressBook(dest); }
    // The three output pointers go through unchecked, so whether one may be null is decided by the
    // inner wallet alone.
    bool getAddress(const CTxDestination& dest, std::string* name, wallet::OwnershipClass* is_mine, std::string* purpose) override { return m_inner->getAddress(dest, name, is_mine, purpose); }
    std::vector<WalletAddress> getAddresses() override { return m_inner->getAddresses(); }
    std::vector<std::string> getAddressReceiveRequests() override { return m_inner->getAddressReceiveRequests(); }
    bool setAddressReceiveRequest(const CTxDestination& dest, const std::string& id, const std::string& value) override { return m_inner->setAddressReceiveRequest(dest, id, value); }
    bool displayAddress(const CTxDestination& dest) override { return m_inner->displayAddress(dest); }
    bool lockCoin(const COutPoint& output, bool write_to_db) override { return m_inner->lockCoin(output, write_to_db); }
    bool unlockCoin(const COutPoint& output) override { return m_inner->unlockCoin(output); }
    bool isLockedCoin(const COutPoint& output) override { return m_inner->isLockedCoin(output); }
    void listLockedCoins(std::vector<COutPoint>& outputs) override { m_inner->listLockedCoins(outputs); }
    // The change position, the fee and the failure text are references handed straight on, so the
    // caller sees exactly what the inner wallet wrote, after a failure too.
    SharedTransaction createTransaction(const std::vector<wallet::WalletRecipient>& recipients, const wallet::CCoinControl& coin_control, bool sign, int& change_pos, CAmount& fee, wallet::BlindDetails* blinding_details, bilingual_str& fail_reason) override { return m_inner->createTransaction(recipients, coin_control, sign, change_pos, fee, blinding_details, fail_reason); }
    int64_t estimateSignedVirtualSize(const CTransaction& tx) override { return m_inner->estimateSignedVirtualSize(tx); }
    // The by-value arguments are moved on rather than copied a second time. blinding_details stays
    // a plain pointer, and no ownership passes with it.
    void commitTransaction(SharedTransaction tx, WalletValueMap value_map, WalletOrderForm order_form, wallet::BlindDetails* blinding_details) override { m_inner->commitTransaction(std::move(tx), std::move(value_map), std::move(order_form), blinding_details); }
    bool transactionCanBeAbandoned(const uint256& txid) override { return m_inner->transactionCanBeAbandoned(txid); }
    bool abandonTransaction(const uint256& txid) override { return m_inner->abandonTransaction(txid); }
    bool transactionCanBeBumped(const uint256& txid) override { return m_inner->transactionCanBeBumped(txid); }
    bilingual_str getBumpFeeRefusal(const uint256& txid) override { return m_inner->getBumpFeeRefusal(txid); }
    bool transactionCanBeReplaced(const uint256& txid) override { return m_inner->transactionCanBeReplaced(txid); }
    bool createBumpTransaction(const uint256& txid, const wallet::CCoinControl& coin_control, std::vector<bilingual_str>& errors, CAmount& old_fee, CAmount& new_fee, CMutableTransaction& mtx) override { return m_inner->createBumpTransaction(txid, coin_control, errors, old_fee, new_fee, mtx); }
    bool signBumpTransaction(CMutableTransaction& mtx) override { return m_inner->signBumpTransaction(mtx); }
    // Inside the body mtx is a named variable and so an lvalue; without std::move it would not
    // bind to the inner method's rvalue parameter.
    bool commitBumpTransaction(const uint256& txid, CMutableTransaction&& mtx, std::vector<bilingual_str>& errors, uint256& bumped_txid) override { return m_inner->commitBumpTransaction(txid, std::move(mtx), errors, bumped_txid); }
    SharedTransaction getTx(const uint256& txid) override { return m_inner->getTx(txid); }
    WalletTxSummary getWalletTx(const uint256& txid) override { return m_inner->getWalletTx(txid); }
    std::vector<WalletTxSummary> getWalletTxs() override { return m_inner->getWalletTxs(); }
    bool tryGetTxStatus(const uint256& txid, WalletTxStatus& tx_status, int& num_blocks, int64_t& block_time) override { return m_inner->tryGetTxStatus(txid, tx_status, num_blocks, block_time); }
    WalletTxSummary getWalletTxDetails(const uint256& txid, WalletTxStatus& tx_status, WalletOrderForm& order_form, bool& in_mempool, int& num_blocks) override { return m_inner->getWalletTxDetails(txid, tx_status, order_form, in_mempool, num_blocks); }
    TransactionError fillPSBT(int sighash_type, bool sign, bool bip32derivs, size_t* n_signed, PartiallySignedTx& psbtx, bool& complete) override { return m_inner->fillPSBT(sighash_type, sign, bip32derivs, n_signed, psbtx, complete); }
    WalletBalances getBalances() override { return m_inner->getBalances(); }
    bool tryGetBalances(WalletBalances& balances, uint256& block_hash) override { return m_inner->tryGetBalances(balances, block_hash); }
    AssetAmountMap getBalance() override { return m_inner->getBalance(); }
    std::map<CAsset, CAsset> getReissuanceTokens() override { return m_inner->getReissuanceTokens(); }
    AssetAmountMap getAvailableBalance(const wallet::CCoinControl& coin_control) override { return m_inner->getAvailableBalance(coin_control); }
    wallet::OwnershipClass txinIsMine(const CTxIn& txin) override { return m_inner->txinIsMine(txin); }
    wallet::OwnershipClass txoutIsMine(const CTxOut& txout) override { return m_inner->txoutIsMine(txout); }
    AssetAmountMap getDebit(const CTxIn& txin, unsigned int filter) override { return m_inner->getDebit(txin, filter); }
    AssetAmountMap getCredit(const CTransaction& tx, size_t n, unsigned int filter) override { return m_inner->getCredit(tx, n, filter); }
    CoinsList listCoins() override { return m_inner->listCoins(); }
    std::vector<WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override { return m_inner->getCoins(outputs); }
    CAmount getRequiredFee(unsigned int tx_bytes) override { return m_inner->getRequiredFee(tx_bytes); }
    CAmount getMinimumFee(unsigned int tx_bytes, const wallet::CCoinControl& coin_control, int* returned_target, FeeEstimateReason* reason) override { return m_inner->getMinimumFee(tx_bytes, coin_control, returned_target, reason); }
    unsigned int getConfirmTarget() override { return m_inner->getConfirmTarget(); }
    bool hdEnabled() override { return m_inner->hdEnabled(); }
    bool canGetAddresses() override { return m_inner->canGetAddresses(); }
    bool privateKeysDisabled() override { return m_inner->privateKeysDisabled(); }
    bool taprootEnabled() override { return m_inner->taprootEnabled(); }
    bool hasExternalSigner() override { return m_inner->hasExternalSigner(); }
    OutputType getDefaultAddressType() override { return m_inner->getDefaultAddressType(); }
    CAmount getDefaultMaxTxFee() override { return m_inner->getDefaultMaxTxFee(); }
    // The inner handle is kept after a removal, so isRemoved can still be asked through this
    // wrapper.
    bool remove() override { return m_inner->remove(); }
    bool isRemoved() override { return m_inner->isRemoved(); }
    // The other handle is passed on as it came and may be a wrapper itself. An implementation that
    // compares by wallet() still gets the real pointer from it, because that call is forwarded as
    // well.
    bool isSameWallet(Wallet& other) override { return m_inner->isSameWallet(other); }
    bool isLegacy() override { return m_inner->isLegacy(); }
    // This and the handlers below subscribe on the inner wallet, so notifications run straight
    // from it to the callback and no switch can delay or suppress them. The returned Handler
    // belongs to the caller.
    std::unique_ptr<Handler> handleUnload(UnloadFn fn) override { return m_inner->handleUnload(std::move(fn)); }
    std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) override { return m_inner->handleShowProgress(std::move(fn)); }
    std::unique_ptr<Handler> handleStatusChanged(StatusChangedFn fn) override { return m_inner->handleStatusChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleAddressBookChanged(AddressBookChangedFn fn) override { return m_inner->handleAddressBookChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleTransactionChanged(TransactionChangedFn fn) override { return m_inner->handleTransactionChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleWatchOnlyChanged(WatchOnlyChangedFn fn) override { return m_inner->handleWatchOnlyChanged(std::move(fn)); }
    std::unique_ptr<Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn fn) override { return m_inner->handleCanGetAddressesChanged(std::move(fn)); }
    // Hands out the real wallet's pointer, so whatever is called on it goes past the overrides of
    // a derived class.
    wallet::CWallet* wallet() override { return m_inner->wallet(); }

protected:
    // Protected, so that an override can fall back to the real call. It is set once in the
    // constructor and destroyed with the wrapper.
    std::unique_ptr<Wallet> m_inner;
};

/** The switches a test flips; shared with the test, which keeps a pointer
 *  while the model owns the wallet. */
struct FakeWalletSwitches {
    /** tryGetBalances and tryGetTxStatus give up as if the lock were held. */
    std::atomic<bool> busy{false};
    /** commitTransaction raises this text instead of committing. */
    std::optional<std::string> commit_error;
    /** displayAddress raises this text. */
    std::optional<std::string> display_error;
    // Counts calls of tryGetBalances, refused ones included. Nothing here resets it, so a test
    // that wants the queries of one step compares the values before and after.
    std::atomic<int> balance_queries{0};
    std::atomic<int> wallet_calls{0};
};

// The busy switch touches just the two try calls: getBalances and getWalletTxDetails still answer
// while it is set. The overrides also act only on calls made through this handle, not on what the
// real wallet does internally.
class FakeWallet : public ForwardingWallet
{
public:
    // The switches must not be null, since the overrides read them unchecked. The caller keeps its
    // own shared_ptr copy to flip them later.
    FakeWallet(std::unique_ptr<Wallet> inner, std::shared_ptr<FakeWalletSwitches> switches)
        : ForwardingWallet(std::move(inner)), m_switches(std::move(switches)) {}

    bool tryGetBalances(WalletBalances& balances, uint256& block_hash) override
    {
        // Counted before the busy test, so a poll that gets nothing still shows. Three calls, the
        // second of them while busy, raise the count by 3 although only two reach the inner
        // wallet.
        ++m_switches->balance_queries;
        // Returns before either output is written, so the caller's balances and block hash keep
        // their earlier values.
        if (m_switches->busy) return false;
        return m_inner->tryGetBalances(balances, block_hash);
    }
    // Shares the busy flag with tryGetBalances, so both give up together, but leaves
    // balance_queries alone. On a busy refusal the status, block count and time stay as the caller
    // passed them.
    bool tryGetTxStatus(const uint256& txid, WalletTxStatus& tx_status, int& num_blocks, int64_t& block_time) override
    {
        if (m_switches->busy) return false;
        return m_inner->tryGetTxStatus(txid, tx_status, num_blocks, block_time);
    }
    // The method returns nothing, so an exception is how the simulated failure reaches the caller.
    // The arguments are taken by value: whatever the caller moved in is gone after a throw.
    void commitTransaction(SharedTransaction tx, WalletValueMap value_map, WalletOrderForm order_form,
                           wallet::BlindDetails* blinding_details) override
    {
        // Tests whether a text is set, not whether it has characters: an empty string still
        // throws, with an empty message. The switch is not cleared by firing, so later commits
        // fail too until the test resets it. Unlike busy it is not atomic and must not be changed
        // while another thread may be in this call.
        if (m_switches->commit_error) throw std::runtime_error(*m_switches->commit_error);
        // Reached only with no error set, so a simulated failure leaves the real wallet without
        // any trace of the transaction.
        m_inner->commitTransaction(std::move(tx), std::move(value_map), std::move(order_form), blinding_details);
    }
    // Callers can meet two kinds of failure here: a false from the inner wallet, and the exception
    // raised by the switch.
    bool displayAddress(const CTxDestination& dest) override
    {
        // Thrown before the inner wallet is asked, so no real signer is contacted. As with
        // commit_error, the text stays set until the test resets it.
        if (m_switches->display_error) throw std::runtime_error(*m_switches->display_error);
        return m_inner->displayAddress(dest);
    }

private:
    // Shared ownership lets the test read the counter even after the model has destroyed this
    // wallet, and keeps the switches alive here if the test drops its copy first.
    std::shared_ptr<FakeWalletSwitches> m_switches;
};

} // namespace fake
} // namespace interfaces

#endif // KORVANE_TEST_QT_FAKE_WALLET_H
