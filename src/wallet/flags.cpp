// Wallet flags, the version number and its explicit upgrade, and the two
// one-time upgrades run after loading or unlocking, reading the wallet file
// with its rewrite step, and repairing transaction order positions.
//
// Order of effects, which callers that catch the exceptions see:
// SetWalletFlag and UnsetWalletFlagWithDB change memory first and then write;
// AddWalletFlags writes first and changes memory only after the write.
#include <wallet/wallet.h>

#include <util/alloc_failure.h>
#include <util/check.h>
#include <util/translation.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>
#include <wallet/walletdb_load.h>
#include <wallet/walletutil.h>

#include <algorithm>
#include <map>
#include <new>
#include <vector>

#include <stdexcept>

namespace wallet {

const std::map<uint64_t, std::string> WALLET_FLAG_CAVEAT_TEXTS{
    {WALLET_FLAG_AVOID_REUSE,
     "You need to rescan the blockchain in order to correctly mark used destinations in the past. Until this is done, "
     "some destinations may be considered unused, even if the opposite is the case."},
};
namespace {

/** Bits from 36 up: no flag of this program; a word with one is refused. */
constexpr uint64_t UNKNOWN_HIGH_FLAG_BITS = ~((uint64_t{1} << 36) - 1);

[[noreturn]] void ThrowFlagWriteFailed(const char* operation) { throw std::runtime_error(std::string(operation) + ": writing wallet flags failed"); }

} // namespace

void CWallet::SetWalletFlag(uint64_t flags)
{
    std::lock_guard lock(m_wallet_mutex);
    m_wallet_flags |= flags;
    WalletBatch batch(GetDatabase());
    if (!batch.WriteWalletFlags(m_wallet_flags)) ThrowFlagWriteFailed(__func__);
}

void CWallet::UnsetWalletFlag(uint64_t flag)
{
    WalletBatch batch(GetDatabase());
    UnsetWalletFlagWithDB(batch, flag);
}

void CWallet::UnsetWalletFlagWithDB(WalletBatch& batch, uint64_t flag)
{
    std::lock_guard lock(m_wallet_mutex);
    m_wallet_flags &= ~flag;
    if (!batch.WriteWalletFlags(m_wallet_flags)) ThrowFlagWriteFailed(__func__);
}

bool CWallet::AddWalletFlags(uint64_t flags)
{
    std::lock_guard lock(m_wallet_mutex);
    CHECK_NONFATAL((flags & UNKNOWN_HIGH_FLAG_BITS) == 0);
    WalletBatch batch(GetDatabase());
    if (!batch.WriteWalletFlags(flags)) ThrowFlagWriteFailed(__func__);
    m_wallet_flags = flags;
    return true;
}

bool CWallet::LoadWalletFlags(uint64_t flags)
{
    std::lock_guard lock(m_wallet_mutex);
    // Unknown low bits are tolerated and kept; unknown high bits are not.
    if (flags & UNKNOWN_HIGH_FLAG_BITS) return false;
    m_wallet_flags = flags;
    return true;
}

bool CWallet::UpgradeWallet(int version, bilingual_str& error)
{
    int prev_version;
    {
        std::lock_guard lock(m_wallet_mutex);
        prev_version = m_wallet_version;
    }
    if (version == 0) {
        WalletLogPrintf("Performing wallet upgrade to %i\n", FEATURE_NEWEST);
        version = FEATURE_NEWEST;
    } else {
        WalletLogPrintf("Allowing wallet upgrade up to %i\n", version);
    }
    if (version < prev_version) {
        error = tinyformat::format(Translate("Cannot downgrade wallet from version %i to version %i. Wallet version unchanged."),
                                   prev_version, version);
        return false;
    }

    std::lock_guard lock(m_wallet_mutex);
    // A wallet without the split key pool must go to the version that also
    // converts the old pool.
    if (!CanSupportFeature(FEATURE_HD_SPLIT) && version >= FEATURE_HD_SPLIT && version < FEATURE_POOL_SPLIT_UPGRADE) {
        error = tinyformat::format(Translate("Cannot upgrade a non HD split wallet from version %i to version %i without upgrading to "
                                             "support pre-split keypool. Please use version %i or no version specified."),
                                   prev_version, version, FEATURE_POOL_SPLIT_UPGRADE);
        return false;
    }
    RaiseWalletVersion(static_cast<WalletFeature>(NearestFeatureLevel(version)), nullptr);
    for (ScriptPubKeyMan* spk_man : GetActiveScriptPubKeyMans()) {
        if (!spk_man->Upgrade(prev_version, version, error)) return false;
    }
    return true;
}

void CWallet::UpgradeKeyMetadata()
{
    if (IsLocked() || IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA)) return;
    LegacyScriptPubKeyMan* spk_man = GetLegacyScriptPubKeyMan();
    if (!spk_man) return;
    spk_man->AddKeyOriginsToMetadata();
    SetWalletFlag(WALLET_FLAG_KEY_ORIGIN_METADATA);
}

void CWallet::UpgradeDescriptorCache()
{
    if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS) || IsLocked() || IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED)) return;
    for (ScriptPubKeyMan* spk_man : GetAllScriptPubKeyMans()) {
        if (auto* desc_spk_man = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man)) desc_spk_man->UpgradeDescriptorCache();
    }
    SetWalletFlag(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED);
}

bool CWallet::IsMasterKeyAbsent() const
{
    std::lock_guard lock(m_wallet_mutex);
    return m_master_key.empty();
}

WalletLoadStatus CWallet::LoadFromDatabase()
{
    std::lock_guard lock(m_wallet_mutex);
    // An encryption stopped before its rewrite is finished first: until
    // then plain keys may sit in the file's free pages. A rewrite that fails
    // now is tried again at the next load; the wallet loads meanwhile.
    if (!FinishOwedEncryptionRewrite()) WalletLogPrintf("Error: the rewrite an interrupted encryption owes failed; it is tried again at the next load.\n");
    WalletLoadStatus status;
    {
        // A load that cannot get its memory fails, and the process goes on:
        // the caller drops what it built.
        util::RecoverableAllocations recoverable;
        try {
            WalletBatch batch(GetDatabase());
            status = batch.LoadWallet(this);
        } catch (const std::bad_alloc&) {
            return WalletLoadStatus::OutOfMemory;
        }
    }
    if (status == WalletLoadStatus::NeedsRewrite) {
        // Without the old key-pool records ("\x04pool" prefixed keys).
        if (GetDatabase().Rewrite("\x04pool")) {
            for (const auto& [id, spk_man] : m_managers_by_id) spk_man->RewriteDB();
        }
    }
    if (m_managers_by_id.empty()) {
        CHECK_NONFATAL(m_external_spk_managers.empty());
        CHECK_NONFATAL(m_internal_spk_managers.empty());
    }
    return status;
}

WalletLoadStatus CWallet::ReorderTransactions()
{
    std::lock_guard lock(m_wallet_mutex);
    WalletBatch batch(GetDatabase());

    // By time received; equal times keep mapWallet's txid order.
    std::vector<CWalletTx*> by_time;
    by_time.reserve(mapWallet.size());
    for (auto& [txid, wtx] : mapWallet) by_time.push_back(&wtx);
    std::stable_sort(by_time.begin(), by_time.end(), [](const CWalletTx* a, const CWalletTx* b) { return a->nTimeReceived < b->nTimeReceived; });

    m_order_pos_next = 0;
    std::vector<int64_t> inserted;
    for (CWalletTx* wtx : by_time) {
        int64_t& pos = wtx->nOrderPos;
        if (pos == -1) {
            pos = m_order_pos_next++;
            inserted.push_back(pos);
            if (!batch.WriteTx(*wtx)) return WalletLoadStatus::LoadFailed;
        } else {
            const int64_t shift = std::count_if(inserted.begin(), inserted.end(), [&](int64_t p) { return p <= pos; });
            pos += shift;
            m_order_pos_next = std::max(m_order_pos_next, pos + 1);
            if (shift != 0 && !batch.WriteTx(*wtx)) return WalletLoadStatus::LoadFailed;
        }
    }
    // The order index follows the new positions.
    m_tx_ordered.clear();
    for (auto& [txid, wtx] : mapWallet) wtx.m_it_wtxOrdered = m_tx_ordered.emplace(wtx.nOrderPos, &wtx);
    // A lost "orderposnext" hands the same positions out again after a
    // restart: it fails the reorder as a lost "tx" record does.
    if (!batch.WriteOrderPosNext(m_order_pos_next)) return WalletLoadStatus::LoadFailed;
    return WalletLoadStatus::Loaded;
}

} // namespace wallet
