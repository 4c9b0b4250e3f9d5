// Wallet flags, the version number and its explicit upgrade, and the two
// one-time upgrades run after loading or unlocking.
//
// Order of effects, which callers that catch the exceptions see:
// SetWalletFlag and UnsetWalletFlagWithDB change memory first and then write;
// AddWalletFlags writes first and changes memory only after the write.
#include <wallet/wallet.h>

#include <util/check.h>
#include <util/translation.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>

#include <stdexcept>

namespace wallet {
namespace {

/** Bits from 36 up: no flag of this program; a word with one is refused. */
constexpr uint64_t UNKNOWN_HIGH_FLAG_BITS = ~((uint64_t{1} << 36) - 1);

/** The closest known version: the first of the known versions (highest
 *  first) not above version; 0 below the first version. */
int ClosestKnownVersion(int version)
{
    static constexpr int KNOWN[] = {FEATURE_NEWEST, FEATURE_POOL_SPLIT_UPGRADE, FEATURE_RESERVED, FEATURE_HD_SPLIT,
                                    FEATURE_HD,     FEATURE_COMPRESSED_KEYS,    FEATURE_ENCRYPTION, FEATURE_INITIAL};
    for (int known : KNOWN) {
        if (version >= known) return known;
    }
    return 0;
}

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
    RaiseWalletVersion(static_cast<WalletFeature>(ClosestKnownVersion(version)), nullptr);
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

} // namespace wallet
