// The interface over one loaded wallet (interfaces::Wallet) and the value
// records it hands out. Almost every operation forwards to one function of
// the wallet; what is decided here is which operations hold the wallet lock
// (a recursive mutex, so the record builders may take it again), which only
// try it and give up at once, and how the records are assembled.
#include <wallet/wallet_interface.h>

#include <interfaces/handler.h>
#include <primitives/chainmode.h>
#include <policy/fees.h>
#include <pos/staking_script.h>
#include <psbt.h>
#include <util/check.h>
#include <wallet/backup_guard.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/context.h>
#include <wallet/coutput.h>
#include <wallet/feebumper.h>
#include <wallet/fees.h>
#include <wallet/legacy_spkm.h>
#include <wallet/receive.h>
#include <wallet/spend.h>
#include <wallet/spend_request.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>

#include <climits>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace wallet {

namespace {

// Tests the shape alone: exactly one input, and that input refers to no previous output. A
// transaction with two inputs is refused even if the first one is null, and one with no inputs
// stops at the size test before vin[0] is read.
bool IsCoinbaseShape(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

/** Whether txin spends a staking or marked-key output of a transaction the
 *  wallet holds. */
bool SpendsStakeOutput(const CWallet& wallet, const CTxIn& txin)
{
    // Only transactions in the wallet's own map can be examined, so an input whose previous
    // transaction is not held there counts as not staking. The map is read without taking the lock
    // here; MakeWalletTxSummary already holds it.
    const auto it = wallet.mapWallet.find(txin.prevout.hash);
    // The lookup result must be tested before it is dereferenced, and the index before vout is
    // read. With a held transaction of two outputs, n = 1 goes on to the script match and n = 2
    // returns false.
    if (it == wallet.mapWallet.end() || txin.prevout.n >= it->second.tx->vout.size()) return false;
    const CScript& script = it->second.tx->vout[txin.prevout.n].scriptPubKey;
    // Either script form is enough. Ownership is not part of the test, so a matching output counts
    // whether or not the wallet can spend it.
    return MatchStakingScript(script).has_value() || MatchMarkedPubKeyScript(script).has_value();
}

} // namespace

// Builds the record as parallel vectors: entry i of each txin_ vector belongs to tx.vin[i], and
// entry i of each txout_ vector to tx.vout[i]. Every loop pass must therefore add exactly one
// entry to each vector, even when nothing is known about that input or output. The lock spans the
// whole build, so ownership, amounts and totals describe one wallet state.
interfaces::WalletTxSummary MakeWalletTxSummary(const CWallet& wallet, const CWalletTx& wtx)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    interfaces::WalletTxSummary result;
    result.tx = wtx.tx;
    const CTransaction& tx = *wtx.tx;
    const size_t n_in = tx.vin.size();
    result.txin_is_mine.reserve(n_in);
    // These two are sized up front, not just reserved, because GetIssuanceAssets is handed
    // pointers to existing elements. The vectors filled by push_back need only the reserved
    // capacity.
    result.txin_issuance_assets.resize(n_in);
    result.txin_tokens.resize(n_in);
    result.txin_issuance_amounts.reserve(n_in);
    result.txin_token_amounts.reserve(n_in);
    for (size_t i = 0; i < n_in; ++i) {
        const CTxIn& txin = tx.vin[i];
        result.txin_is_mine.push_back(wallet.IsMine(txin.prevout));
        wtx.GetIssuanceAssets(static_cast<unsigned int>(i), &result.txin_issuance_assets[i], &result.txin_tokens[i]);
        result.txin_issuance_amounts.push_back(wtx.GetIssuanceAmount(wallet, static_cast<unsigned int>(i), /*reissuance_token=*/false));
        result.txin_token_amounts.push_back(wtx.GetIssuanceAmount(wallet, static_cast<unsigned int>(i), /*reissuance_token=*/true));
        // One matching input settles the flag for the whole transaction, so later inputs skip the
        // lookup. When g_con_pos is off the test never runs and the flag keeps its default.
        if (g_con_pos && !result.spends_stake_output) result.spends_stake_output = SpendsStakeOutput(wallet, txin);
    }
    const size_t n_out = tx.vout.size();
    result.txout_is_mine.reserve(n_out);
    result.txout_address.reserve(n_out);
    result.txout_address_is_mine.reserve(n_out);
    result.txout_is_change.reserve(n_out);
    for (const CTxOut& txout : tx.vout) {
        result.txout_is_mine.push_back(wallet.IsMine(txout));
        // The slot is added before the extraction so that ExtractDestination can write straight
        // into it. If the script yields no destination the slot stays in place and the ownership
        // entry becomes ISMINE_NO, which keeps both vectors in step with vout.
        result.txout_address.emplace_back();
        result.txout_address_is_mine.push_back(ExtractDestination(txout.scriptPubKey, result.txout_address.back())
                                                   ? wallet.IsMine(result.txout_address.back())
                                                   : ISMINE_NO);
        result.txout_is_change.push_back(OutputIsChange(wallet, txout));
    }
    result.txout_amounts.reserve(n_out);
    result.txout_assets.reserve(n_out);
    for (size_t i = 0; i < n_out; ++i) {
        // Amount and asset are asked of the wallet transaction by output index and not read off
        // the CTxOut, and both calls take the wallet as well.
        result.txout_amounts.push_back(wtx.GetOutputValueOut(wallet, static_cast<unsigned int>(i)));
        result.txout_assets.push_back(wtx.GetOutputAsset(wallet, static_cast<unsigned int>(i)));
    }
    result.credit = CachedTxGetCredit(wallet, wtx, ISMINE_ALL);
    result.debit = CachedTxGetDebit(wallet, wtx, ISMINE_ALL);
    result.change = CachedTxGetChange(wallet, wtx);
    result.time = wtx.GetTxTime();
    result.value_map = wtx.mapValue;
    result.is_coinbase = IsCoinbaseShape(tx);
    return result;
}

// Collects the part of a transaction's record that moves with the chain, apart from the summary,
// so that a poller such as tryGetTxStatus can refresh it without rebuilding the per-input and
// per-output vectors.
interfaces::WalletTxStatus MakeWalletTxStatus(const CWallet& wallet, const CWalletTx& wtx)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    interfaces::WalletTxStatus result;
    // The height depends on the state: a transaction confirmed at 700 reports 700, and one in
    // conflict with a block at 705 reports 705, the conflicting block's height. In any other state
    // it reports INT_MAX, which compares above every real height. A reader must therefore not take
    // block_height alone as proof of confirmation.
    if (const auto* confirmed = wtx.state<TxStateConfirmed>()) {
        result.block_height = confirmed->confirmed_block_height;
    } else if (const auto* conflicted = wtx.state<TxStateConflicted>()) {
        result.block_height = conflicted->conflicting_block_height;
    } else {
        result.block_height = INT_MAX;
    }
    result.blocks_to_maturity = wallet.GetTxBlocksToMaturity(wtx);
    result.depth_in_main_chain = wallet.GetTxDepthInMainChain(wtx);
    result.time_received = wtx.nTimeReceived;
    result.lock_time = wtx.tx->nLockTime;
    result.is_trusted = CachedTxIsTrusted(wallet, wtx);
    result.is_abandoned = wtx.isAbandoned();
    result.is_coinbase = IsCoinbaseShape(*wtx.tx);
    // Strictly positive depth is required: depth 1 is in the main chain, while depth 0 and
    // negative depths are not.
    result.is_in_main_chain = wallet.GetTxDepthInMainChain(wtx) > 0;
    // Without a recorded refusal both fields keep the defaults of a fresh status record.
    if (wtx.m_refusal) {
        result.refusal_reason = wtx.m_refusal->reject_reason;
        result.inputs_released = wtx.m_refusal->inputs_released;
    }
    return result;
}

// Unlike the two builders above, this one takes no lock; listCoins and getCoins hold it around the
// call. The index n must already be within the transaction's outputs, since vout[n] is not
// checked. The depth is supplied by the caller, who has it at hand, and is stored as given.
interfaces::WalletTxOut MakeWalletTxOut(const CWallet& wallet, const CWalletTx& wtx, int n, int depth)
{
    interfaces::WalletTxOut result;
    result.txout = wtx.tx->vout[n];
    result.time = wtx.GetTxTime();
    result.depth_in_main_chain = depth;
    result.is_spent = wallet.IsSpent(COutPoint(wtx.GetHash(), static_cast<uint32_t>(n)));
    return result;
}

namespace {

// Adapts one CWallet to the abstract interface. Methods that look something up and then use the
// result take the lock for the whole body, because pointers such as CWalletTx* point into wallet
// state that may change once it is released. Methods that take no lock here pass straight to the
// wallet or to a helper function.
class WalletImpl : public interfaces::Wallet
{
public:
    WalletImpl(WalletContext& context, const std::shared_ptr<CWallet>& wallet) : m_context(context), m_wallet(wallet) {}

    bool encryptWallet(const SecureString& wallet_passphrase) override { return m_wallet->EncryptWallet(wallet_passphrase); }
    bool isCrypted() override { return m_wallet->HasEncryptionKeys(); }
    bool lock() override { return m_wallet->Lock(); }
    bool unlock(const SecureString& wallet_passphrase) override { return m_wallet->Unlock(wallet_passphrase, /*accept_no_keys=*/false); }
    bool isLocked() override { return m_wallet->IsLocked(); }
    bool changeWalletPassphrase(const SecureString& old_wallet_passphrase, const SecureString& new_wallet_passphrase) override
    {
        return m_wallet->ChangePassphrase(old_wallet_passphrase, new_wallet_passphrase);
    }
    // Only raises the flag and returns; it does not wait for a running rescan to notice it.
    void abortRescan() override { m_wallet->m_abort_rescan = true; }
    // A refused path and a backup that could not be made both come back as false, so the caller
    // cannot tell them apart from the result.
    bool backupWallet(const std::string& filename) override
    {
        // Never over a loaded wallet's files (a database in use).
        if (LoadedWalletOwningBackupPath(m_context, *m_wallet, filename)) return false;
        return m_wallet->BackupWallet(filename);
    }
    std::string getWalletName() override { return m_wallet->GetName(); }
    bool getNewDestination(OutputType type, std::string label, CTxDestination& dest, bool add_blinding_key) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        bilingual_str error;
        return m_wallet->GetNewDestination(type, label, dest, error, add_blinding_key);
    }
    bool getPubKey(const CScript& script, const CKeyHash& address, CPubKey& pub_key) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::unique_ptr<SigningProvider> provider = m_wallet->GetSolvingProvider(script);
        // No provider for the script means no key can be looked up; pub_key is then left as the
        // caller passed it.
        if (!provider) return false;
        return provider->GetPubKey(address, pub_key);
    }
    SigningOutcome signMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) override
    {
        // The managers are walked under the wallet lock.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->SignMessage(message, pkhash, str_sig);
    }
    bool isSpendable(const CTxDestination& dest) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // IsMine returns a set of bits, so the spendable bit is masked out. A destination that is
        // only watched has a nonzero result but still yields false here.
        return (m_wallet->IsMine(dest) & ISMINE_SPENDABLE) != 0;
    }
    bool haveWatchOnly() override
    {
        LegacyScriptPubKeyMan* spk_man = m_wallet->GetLegacyScriptPubKeyMan();
        // A wallet without a legacy script manager gives a null pointer, and the short circuit
        // turns that into false.
        return spk_man && spk_man->HaveWatchOnly();
    }
    bool setAddressBook(const CTxDestination& dest, const std::string& name, const std::string& purpose) override
    {
        return m_wallet->SetAddressBook(dest, name, purpose);
    }
    bool delAddressBook(const CTxDestination& dest) override { return m_wallet->DelAddressBook(dest); }
    // Each output pointer is optional and may be null. Change entries are treated like missing
    // ones, and when false is returned none of the outputs has been written.
    bool getAddress(const CTxDestination& dest, std::string* name, OwnershipClass* is_mine, std::string* purpose) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CAddressBookData* entry = m_wallet->FindAddressBookEntry(dest, /*allow_change=*/false);
        if (!entry || entry->IsChange()) return false;
        if (name) *name = entry->GetLabel();
        if (is_mine) *is_mine = m_wallet->IsMine(dest);
        if (purpose) *purpose = entry->purpose;
        return true;
    }
    std::vector<interfaces::WalletAddress> getAddresses() override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<interfaces::WalletAddress> result;
        for (const auto& [dest, entry] : m_wallet->m_address_book) {
            // Change entries share the address book map with real entries and are left out, so the
            // result can be shorter than the map. getAddress applies the same rule.
            if (entry.IsChange()) continue;
            result.emplace_back(dest, m_wallet->IsMine(dest), entry.GetLabel(), entry.purpose);
        }
        return result;
    }
    std::vector<std::string> getAddressReceiveRequests() override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetAddressReceiveRequests();
    }
    bool setAddressReceiveRequest(const CTxDestination& dest, const std::string& id, const std::string& value) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The batch is declared after the lock guard, so it is destroyed first: with
        // flush_on_close its closing work is done while the wallet lock is still held.
        WalletBatch batch(m_wallet->GetDatabase(), /*flush_on_close=*/true);
        return m_wallet->SetAddressReceiveRequest(batch, dest, id, value);
    }
    bool displayAddress(const CTxDestination& dest) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->DisplayAddress(dest);
    }
    bool lockCoin(const COutPoint& output, bool write_to_db) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // Without write_to_db no database batch is opened, and the wallet is given a null one.
        if (!write_to_db) return m_wallet->LockCoin(output, nullptr);
        WalletBatch batch(m_wallet->GetDatabase(), /*flush_on_close=*/true);
        return m_wallet->LockCoin(output, &batch);
    }
    bool unlockCoin(const COutPoint& output) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // Unlike lockCoin there is no flag to choose: a batch is opened every time, so the caller
        // need not remember whether the coin was locked with one.
        WalletBatch batch(m_wallet->GetDatabase(), /*flush_on_close=*/true);
        return m_wallet->UnlockCoin(output, &batch);
    }
    bool isLockedCoin(const COutPoint& output) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->IsLockedCoin(output.hash, output.n);
    }
    void listLockedCoins(std::vector<COutPoint>& outputs) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->ListLockedCoins(outputs);
    }
    // Returns null on failure, with the reason in fail_reason; change_pos and fee are filled by
    // reference. The lock is released on return, so the wallet may change before the caller
    // reaches commitTransaction, which takes it again.
    SharedTransaction createTransaction(const std::vector<WalletRecipient>& recipients, const CCoinControl& coin_control, bool sign,
                                        int& change_pos, CAmount& fee, BlindDetails* blinding_details, bilingual_str& fail_reason) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        SmartFeeDetail fee_info;
        SharedTransaction tx;
        if (!CreateTransaction(*m_wallet, recipients, tx, fee, change_pos, fail_reason, coin_control, fee_info, sign, blinding_details,
                               /*issuance=*/nullptr)) {
            return nullptr;
        }
        return tx;
    }
    void commitTransaction(SharedTransaction tx, interfaces::WalletValueMap value_map, interfaces::WalletOrderForm order_form,
                           BlindDetails* blinding_details) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->CommitTransaction(std::move(tx), std::move(value_map), std::move(order_form), blinding_details);
    }
    int64_t estimateSignedVirtualSize(const CTransaction& tx) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return EstimateSignedTxSize(tx, *m_wallet).vsize;
    }
    bool transactionCanBeAbandoned(const uint256& txid) override { return m_wallet->TransactionCanBeAbandoned(txid); }
    bool abandonTransaction(const uint256& txid) override
    {
        // Held across both the lookup and the abandon, so the transaction cannot disappear between
        // the two.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The wallet treats an unknown txid as a broken invariant; a caller
        // here may hold a txid the wallet has since dropped.
        if (!m_wallet->GetWalletTx(txid)) return false;
        return m_wallet->AbandonWalletTx(txid);
    }
    bool transactionCanBeBumped(const uint256& txid) override { return CanBumpFee(*m_wallet, txid); }
    bilingual_str getBumpFeeRefusal(const uint256& txid) override { return GetBumpFeeRefusal(*m_wallet, txid); }
    bool transactionCanBeReplaced(const uint256& txid) override { return CanReplaceTransaction(*m_wallet, txid); }
    // First step of a fee bump: it fills mtx and both fees, signBumpTransaction then signs the
    // same mtx, and commitBumpTransaction takes it over. Any result other than OK becomes false,
    // and the detail is in errors.
    bool createBumpTransaction(const uint256& txid, const CCoinControl& coin_control, std::vector<bilingual_str>& errors, CAmount& old_fee,
                               CAmount& new_fee, CMutableTransaction& mtx) override
    {
        return CreateFeeBump(*m_wallet, txid, coin_control, errors, old_fee, new_fee, mtx) == FeeBumpResult::OK;
    }
    bool signBumpTransaction(CMutableTransaction& mtx) override { return SignFeeBump(*m_wallet, mtx); }
    // The transaction is passed on as an rvalue, so the caller should treat mtx as used up
    // afterwards, even when false is returned.
    bool commitBumpTransaction(const uint256& txid, CMutableTransaction&& mtx, std::vector<bilingual_str>& errors,
                               uint256& bumped_txid) override
    {
        return CommitFeeBump(*m_wallet, txid, std::move(mtx), errors, bumped_txid) == FeeBumpResult::OK;
    }
    SharedTransaction getTx(const uint256& txid) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        // The returned pointer shares ownership of the transaction, so it stays valid after the
        // lock is released, even if the wallet drops its entry.
        return wtx ? wtx->tx : nullptr;
    }
    interfaces::WalletTxSummary getWalletTx(const uint256& txid) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        // An unknown txid yields a default-constructed summary and not an error.
        return wtx ? MakeWalletTxSummary(*m_wallet, *wtx) : interfaces::WalletTxSummary{};
    }
    std::vector<interfaces::WalletTxSummary> getWalletTxs() override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<interfaces::WalletTxSummary> result;
        result.reserve(m_wallet->mapWallet.size());
        // MakeWalletTxSummary locks the mutex again for each entry, which works only because it is
        // recursive. Holding it out here as well makes the list one consistent snapshot.
        for (const auto& [txid, wtx] : m_wallet->mapWallet) result.push_back(MakeWalletTxSummary(*m_wallet, wtx));
        return result;
    }
    // Made for polling: it never waits for the lock. False means either that another thread holds
    // the lock or that the txid is unknown, and in both cases the outputs are untouched.
    bool tryGetTxStatus(const uint256& txid, interfaces::WalletTxStatus& tx_status, int& num_blocks, int64_t& block_time) override
    {
        std::unique_lock lock(m_wallet->m_wallet_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        if (!wtx) return false;
        num_blocks = m_wallet->GetLastBlockHeight();
        block_time = -1;
        // Height and time both belong to the last block the wallet has processed, not to the block
        // containing the transaction. The -1 above is a placeholder that the lookup overwrites; if
        // the block cannot be found, CHECK_NONFATAL throws.
        CHECK_NONFATAL(m_wallet->chain().findBlock(m_wallet->GetLastBlockHash(), interfaces::FoundBlock().time(block_time)));
        tx_status = MakeWalletTxStatus(*m_wallet, *wtx);
        return true;
    }
    interfaces::WalletTxSummary getWalletTxDetails(const uint256& txid, interfaces::WalletTxStatus& tx_status,
                                                   interfaces::WalletOrderForm& order_form, bool& in_mempool, int& num_blocks) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        // The caller recognises an unknown txid by the empty summary; the reference parameters
        // keep their old values, so they must not be read then.
        if (!wtx) return {};
        num_blocks = m_wallet->GetLastBlockHeight();
        in_mempool = wtx->InMempool();
        order_form = wtx->vOrderForm;
        tx_status = MakeWalletTxStatus(*m_wallet, *wtx);
        return MakeWalletTxSummary(*m_wallet, *wtx);
    }
    TransactionError fillPSBT(int sighash_type, bool sign, bool bip32derivs, size_t* n_signed, PartiallySignedTx& psbtx,
                              bool& complete) override
    {
        // The GUI signs its share of transactions that others balance.
        return m_wallet->FillPSBT(psbtx, complete, sighash_type, sign, bip32derivs, /*imbalance_ok=*/true, n_signed,
                                  /*include_explicit=*/false, /*finalize=*/true);
    }
    interfaces::WalletBalances getBalances() override
    {
        const Balance bal = GetBalance(*m_wallet, /*min_depth=*/0, /*avoid_reuse=*/true);
        interfaces::WalletBalances result;
        result.balance = bal.m_mine_trusted;
        result.unconfirmed_balance = bal.m_mine_untrusted_pending;
        result.immature_balance = bal.m_mine_immature;
        // The watch-only amounts are copied only when a legacy manager exists and reports
        // watch-only entries. Otherwise those fields keep their defaults and have_watch_only tells
        // the reader to ignore them.
        if (LegacyScriptPubKeyMan* spk_man = m_wallet->GetLegacyScriptPubKeyMan()) {
            result.have_watch_only = spk_man->HaveWatchOnly();
            if (result.have_watch_only) {
                result.watch_only_balance = bal.m_watchonly_trusted;
                result.unconfirmed_watch_only_balance = bal.m_watchonly_untrusted_pending;
                result.immature_watch_only_balance = bal.m_watchonly_immature;
            }
        }
        return result;
    }
    bool tryGetBalances(interfaces::WalletBalances& balances, uint256& block_hash) override
    {
        std::unique_lock lock(m_wallet->m_wallet_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        // The hash and the balances are read under the same lock, so the hash names the wallet's
        // tip at the moment the balances were taken. A caller can compare it later to decide
        // whether to ask again.
        block_hash = m_wallet->GetLastBlockHash();
        balances = getBalances();
        return true;
    }
    AssetAmountMap getBalance() override { return GetBalance(*m_wallet, /*min_depth=*/0, /*avoid_reuse=*/true).m_mine_trusted; }
    std::map<CAsset, CAsset> getReissuanceTokens() override
    {
        std::map<CAsset, CAsset> result;
        for (const auto& [entropy, asset_and_token] : m_wallet->GetReissuanceTokenMap()) {
            // Turns the map around: an entry of entropy to (A, T) becomes T to A, so the asset can
            // be found from its token. emplace keeps the first entry if a token occurs twice.
            result.emplace(asset_and_token.second, asset_and_token.first);
        }
        return result;
    }
    AssetAmountMap getAvailableBalance(const CCoinControl& coin_control) override { return GetSpendableBalances(*m_wallet, &coin_control); }
    OwnershipClass txinIsMine(const CTxIn& txin) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->IsMine(txin.prevout);
    }
    OwnershipClass txoutIsMine(const CTxOut& txout) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->IsMine(txout);
    }
    AssetAmountMap getDebit(const CTxIn& txin, unsigned int filter) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetDebit(txin, static_cast<isminefilter>(filter));
    }
    AssetAmountMap getCredit(const CTransaction& tx, size_t n, unsigned int filter) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return OutputGetCredit(*m_wallet, tx, n, static_cast<isminefilter>(filter));
    }
    CoinsList listCoins() override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        CoinsList result;
        for (const auto& [dest, coins] : ListCoinsByDestination(*m_wallet)) {
            auto& group = result[dest];
            for (const COutput& coin : coins) {
                // The depth found while listing is reused, so it is not computed a second time for
                // each coin.
                group.emplace_back(COutPoint(coin.wtx->GetHash(), static_cast<uint32_t>(coin.n)),
                                   MakeWalletTxOut(*m_wallet, *coin.wtx, coin.n, coin.depth));
            }
        }
        return result;
    }
    std::vector<interfaces::WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<interfaces::WalletTxOut> result;
        result.reserve(outputs.size());
        for (const COutPoint& output : outputs) {
            // The record is added before any check, so the result always has one entry per
            // requested outpoint, in the same order. Asking for three coins of which the second is
            // unknown gives three records, the second left at its defaults.
            result.emplace_back();
            const CWalletTx* wtx = m_wallet->GetWalletTx(output.hash);
            // An index past the outputs is a coin the wallet does not hold.
            if (!wtx || output.n >= wtx->tx->vout.size()) continue;
            const int depth = m_wallet->GetTxDepthInMainChain(*wtx);
            // Depth 0, a transaction not yet in a block, still fills the record; a negative depth
            // leaves the default one. The cast to int follows the bounds check above.
            if (depth >= 0) result.back() = MakeWalletTxOut(*m_wallet, *wtx, static_cast<int>(output.n), depth);
        }
        return result;
    }
    CAmount getRequiredFee(unsigned int tx_bytes) override { return GetRequiredFee(*m_wallet, tx_bytes); }
    CAmount getMinimumFee(unsigned int tx_bytes, const CCoinControl& coin_control, int* returned_target, FeeEstimateReason* reason) override
    {
        SmartFeeDetail fee_info;
        const CAmount result = GetMinimumFee(*m_wallet, tx_bytes, coin_control, &fee_info);
        // The estimate's details go into a local first, so either output pointer may be null.
        if (returned_target) *returned_target = fee_info.returnedTarget;
        if (reason) *reason = static_cast<FeeEstimateReason>(fee_info.reason);
        return result;
    }
    unsigned int getConfirmTarget() override { return m_wallet->m_confirm_target; }
    bool hdEnabled() override
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->IsHDEnabled();
    }
    bool canGetAddresses() override { return m_wallet->CanGetAddresses(/*internal=*/false); }
    bool privateKeysDisabled() override { return m_wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS); }
    bool taprootEnabled() override
    {
        // Answers for legacy wallets before any manager is looked up. For the others, support
        // means that a manager for receiving BECH32M addresses exists.
        if (m_wallet->IsLegacy()) return false;
        return m_wallet->GetScriptPubKeyMan(OutputType::BECH32M, /*internal=*/false) != nullptr;
    }
    bool hasExternalSigner() override { return m_wallet->IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER); }
    OutputType getDefaultAddressType() override { return m_wallet->m_default_address_type; }
    CAmount getDefaultMaxTxFee() override { return m_wallet->m_default_max_tx_fee; }
    bool remove() override
    {
        std::vector<bilingual_str> warnings;
        // Warnings from the removal are collected only because the call wants a place for them;
        // the caller gets just the result.
        return RemoveWallet(m_context, m_wallet, /*load_on_start=*/false, warnings);
    }
    bool isRemoved() override { return m_wallet->m_removed.load(); }
    // Compares the address of the underlying wallet, so two separate interface objects made over
    // the same CWallet count as the same.
    bool isSameWallet(interfaces::Wallet& other) override { return other.wallet() == m_wallet.get(); }
    bool isLegacy() override { return m_wallet->IsLegacy(); }

    std::unique_ptr<interfaces::Handler> handleUnload(UnloadFn fn) override
    {
        // The connection is wrapped in the returned handler, and the caller must keep that handler
        // for as long as it wants notifications. The other handle methods work the same way.
        return interfaces::MakeHandler(m_wallet->NotifyUnload.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return interfaces::MakeHandler(m_wallet->ShowProgress.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleStatusChanged(StatusChangedFn fn) override
    {
        // The signal passes a wallet pointer that the callback does not accept, so the lambda
        // drops it. It captures fn by value because it outlives this call.
        return interfaces::MakeHandler(m_wallet->NotifyStatusChanged.connect([fn](CWallet*) { fn(); }));
    }
    std::unique_ptr<interfaces::Handler> handleAddressBookChanged(AddressBookChangedFn fn) override
    {
        return interfaces::MakeHandler(m_wallet->NotifyAddressBookChanged.connect(
            [fn](const CTxDestination& address, const std::string& label, bool is_mine, const std::string& purpose, ChangeType status) {
                fn(address, label, is_mine, purpose, status);
            }));
    }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn fn) override
    {
        return interfaces::MakeHandler(
            m_wallet->NotifyTransactionChanged.connect([fn](const uint256& txid, ChangeType status) { fn(txid, status); }));
    }
    std::unique_ptr<interfaces::Handler> handleWatchOnlyChanged(WatchOnlyChangedFn fn) override
    {
        return interfaces::MakeHandler(m_wallet->NotifyWatchonlyChanged.connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn fn) override
    {
        return interfaces::MakeHandler(m_wallet->NotifyCanGetAddressesChanged.connect(fn));
    }
    // A borrowed pointer that gives no share of ownership: it is valid only while something else
    // keeps the wallet alive.
    CWallet* wallet() override { return m_wallet.get(); }

private:
    // Held by reference, so the context must outlive this object. Backup and removal need it.
    WalletContext& m_context;
    // A share of ownership: the wallet stays alive while this object exists, even after others
    // have let go of theirs.
    std::shared_ptr<CWallet> m_wallet;
};

} // namespace
} // namespace wallet

namespace interfaces {

// A null wallet gives a null interface, which is why the methods above can use m_wallet without
// checking it. Callers must test the result before using it.
std::unique_ptr<Wallet> MakeWallet(wallet::WalletContext& context, const std::shared_ptr<wallet::CWallet>& wallet)
{
    return wallet ? std::make_unique<wallet::WalletImpl>(context, wallet) : nullptr;
}

} // namespace interfaces
