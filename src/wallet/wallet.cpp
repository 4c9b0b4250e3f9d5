// The wallet object: construction, its storage slots, chain access and the
// depth and maturity of its transactions.
#include <wallet/wallet.h>

#include <chainparams_globals.h>
#include <logging.h>
#include <util/check.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace wallet {

// Neither the chain nor the database is checked here. Either may be null until chain() or
// GetDatabase() is called, and those do the check.
CWallet::CWallet(interfaces::Chain* chain, const std::string& name, ArgsManager& args, std::unique_ptr<WalletDatabase> database)
    : m_args(args), m_chain(chain), m_name(name), m_database(std::move(database))
{
}

CWallet::~CWallet()
{
    // The unload path disconnects every NotifyUnload slot before the last
    // handle goes; a slot still connected would be called on a dead wallet.
    // A destructor cannot report it to a caller: log it and stop.
    if (!NotifyUnload.empty()) {
        const NonFatalCheckError error("NotifyUnload.empty()", __FILE__, __LINE__, __func__);
        LogPrintf("%s", error.what());
        std::abort();
    }
}

std::string CWallet::GetDisplayName() const
{
    // The conditional yields a temporary string whose life the const reference extends to the end
    // of the function.
    const std::string& name = m_name.empty() ? std::string("default wallet") : m_name;
    return "[" + name + "]";
}

WalletDatabase& CWallet::GetDatabase() const
{
    CHECK_NONFATAL(static_cast<bool>(m_database));
    return *m_database;
}

// With several bits in the mask, one set bit is enough for true.
bool CWallet::IsWalletFlagSet(uint64_t mask) const { return (m_wallet_flags.load() & mask) != 0; }

void CWallet::ClearBlankFlag(WalletBatch& batch)
{
    std::lock_guard lock(m_wallet_mutex);
    // The flag is widened to 64 bits before the complement, so the upper bits of the mask stay set
    // and the other flags survive. The write then stores the whole updated flag word.
    m_wallet_flags &= ~uint64_t(WALLET_FLAG_BLANK_WALLET);
    if (!batch.WriteWalletFlags(m_wallet_flags)) throw std::runtime_error("UnsetWalletFlagWithDB: writing wallet flags failed");
}

bool CWallet::CanSupportFeature(WalletFeature feature) const { return IsFeatureSupported(m_wallet_version, feature); }

void CWallet::RaiseWalletVersion(WalletFeature feature, WalletBatch* batch)
{
    std::lock_guard lock(m_wallet_mutex);
    // The version only ever rises; a request at or below the current one changes nothing and
    // writes nothing.
    if (m_wallet_version >= feature) return;
    m_wallet_version = feature;
    // Versions up to the encryption feature were never recorded.
    if (m_wallet_version > FEATURE_ENCRYPTION) {
        // A caller's batch is used when given, so the write goes through it. Otherwise a temporary
        // batch is opened, which needs a database.
        if (batch) {
            batch->WriteMinVersion(m_wallet_version);
        } else {
            WalletBatch own(GetDatabase());
            own.WriteMinVersion(m_wallet_version);
        }
    }
}

const KeyingMaterial& CWallet::MasterKeyInMemory() const { return m_master_key; }

bool CWallet::HasEncryptionKeys() const { return !master_keys.empty(); }

bool CWallet::IsLocked() const
{
    // A wallet without encryption keys has nothing to unlock and so counts as unlocked, although
    // its master key is empty too.
    if (!HasEncryptionKeys()) return false;
    std::lock_guard lock(m_wallet_mutex);
    return m_master_key.empty();
}

interfaces::Chain& CWallet::chain() const
{
    CHECK_NONFATAL(m_chain != nullptr);
    return *m_chain;
}

int CWallet::GetVersion() const
{
    std::lock_guard lock(m_wallet_mutex);
    return m_wallet_version;
}

uint256 CWallet::GetLastBlockHash() const
{
    std::lock_guard lock(m_wallet_mutex);
    // A negative height means no block has been processed yet, so there is no hash to give.
    CHECK_NONFATAL(m_last_block_processed_height >= 0);
    return m_last_block_processed;
}

int CWallet::GetLastBlockHeight() const
{
    std::lock_guard lock(m_wallet_mutex);
    CHECK_NONFATAL(m_last_block_processed_height >= 0);
    return m_last_block_processed_height;
}

void CWallet::SetLastBlockProcessed(int height, const uint256& hash)
{
    // Height and hash change under one hold of the lock, so another holder never sees the new
    // height with the old hash.
    std::lock_guard lock(m_wallet_mutex);
    m_last_block_processed_height = height;
    m_last_block_processed = hash;
}

int CWallet::GetTxDepthInMainChain(const CWalletTx& wtx) const
{
    // Takes no lock itself, although it reads the processed height. The tip block counts as depth
    // 1: with the tip at 100, a transaction confirmed at 95 has depth 6.
    if (const auto* conf = wtx.state<TxStateConfirmed>()) {
        CHECK_NONFATAL(m_last_block_processed_height >= 0);
        return m_last_block_processed_height - conf->confirmed_block_height + 1;
    }
    if (const auto* conflicted = wtx.state<TxStateConflicted>()) {
        CHECK_NONFATAL(m_last_block_processed_height >= 0);
        // The same count for the conflicting block, negated: a conflict at height 95 under tip 100
        // gives -6.
        return -(m_last_block_processed_height - conflicted->conflicting_block_height + 1);
    }
    // Mempool, inactive, abandoned and unrecognized states all have depth 0.
    return 0;
}

int CWallet::GetTxBlocksToMaturity(const CWalletTx& wtx) const
{
    if (!wtx.IsCoinBase()) return 0;
    const int depth = GetTxDepthInMainChain(wtx);
    // A coinbase-like transaction is never conflicted.
    CHECK_NONFATAL(depth >= 0);
    // By default a coinbase at depth 1 has 100 blocks to go and reaches 0 at depth 101.
    int required = 101;
    CHECK_NONFATAL(m_last_block_processed_height >= 0);
    // The override needs both globals positive and is judged by the next block's height. With
    // maturity 10 from height 500, it applies once the tip is 499, and required becomes 11.
    if (g_coinbase_maturity > 0 && g_coinbase_maturity_height > 0 &&
        m_last_block_processed_height + 1 >= g_coinbase_maturity_height) {
        required = g_coinbase_maturity + 1;
    }
    // Clamped, since depth keeps growing past the requirement.
    return std::max(0, required - depth);
}

bool CWallet::IsTxImmatureCoinBase(const CWalletTx& wtx) const { return GetTxBlocksToMaturity(wtx) > 0; }

} // namespace wallet
