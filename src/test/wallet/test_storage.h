// The wallet services a key manager needs, for tests until the wallet
// object exists: flags, version, master key and encryption state over a
// real store, under one recursive lock (the wallet lock's stand-in).
#ifndef KORVANE_TEST_WALLET_TEST_STORAGE_H
#define KORVANE_TEST_WALLET_TEST_STORAGE_H

#include <wallet/scriptpubkeyman.h>
#include <wallet/walletdb.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace wallet_test {

// Keeps flags, version, master key and encryption state in memory over a store it owns. Of its
// methods only ClearBlankFlag writes to that store: the setters and RaiseWalletVersion change
// memory alone, so a test that needs flags or a version on disk writes them itself.
class TestWalletStorage : public wallet::WalletStorage
{
public:
    explicit TestWalletStorage(std::unique_ptr<wallet::WalletDatabase> db, std::string name = "test")
        : m_db(std::move(db)), m_name(std::move(name))
    {
    }

    std::string GetDisplayName() const override { return m_name.empty() ? "default wallet" : m_name; }
    wallet::WalletDatabase& GetDatabase() const override { return *m_db; }
    // True when at least one bit of mask is set, not all of them; a mask of 0 gives false.
    bool IsWalletFlagSet(uint64_t mask) const override { return (m_flags.load() & mask) != 0; }
    void ClearBlankFlag(wallet::WalletBatch& batch) override
    {
        // The mutex is recursive, so a caller already holding WalletMutex() can enter here without
        // deadlock.
        std::lock_guard lock(m_wallet_mutex);
        m_flags &= ~uint64_t(wallet::WALLET_FLAG_BLANK_WALLET);
        // Memory changes first: when the write is refused, the exception leaves with the flag
        // already cleared in m_flags.
        if (!batch.WriteWalletFlags(m_flags)) throw std::runtime_error("UnsetWalletFlagWithDB: writing wallet flags failed");
    }
    bool CanSupportFeature(wallet::WalletFeature feature) const override { return m_version >= int(feature); }
    void RaiseWalletVersion(wallet::WalletFeature feature, wallet::WalletBatch*) override
    {
        std::lock_guard lock(m_wallet_mutex);
        // Only ever raises: a feature below the present version leaves it unchanged.
        m_version = std::max(m_version.load(), int(feature));
    }
    const wallet::KeyingMaterial& MasterKeyInMemory() const override { return m_master_key; }
    bool HasEncryptionKeys() const override { return m_encrypted; }
    bool IsLocked() const override
    {
        std::lock_guard lock(m_wallet_mutex);
        // An unencrypted wallet has an empty key too, so the key alone cannot tell that it is
        // locked.
        return m_encrypted && m_master_key.empty();
    }

    void SetFlags(uint64_t flags) { m_flags = flags; }
    uint64_t Flags() const { return m_flags; }
    void SetVersion(int version) { m_version = version; }
    int Version() const { return m_version; }
    /** Marks the wallet encrypted and unlocked with key. */
    void SetMasterKey(const wallet::KeyingMaterial& key)
    {
        std::lock_guard lock(m_wallet_mutex);
        // Flag and key change under one lock, or IsLocked could report a locked wallet in between.
        m_encrypted = true;
        m_master_key = key;
    }
    void Lock()
    {
        std::lock_guard lock(m_wallet_mutex);
        // m_encrypted stays set, so an encrypted wallet reads as locked until the next
        // SetMasterKey.
        m_master_key.clear();
    }
    std::recursive_mutex& WalletMutex() { return m_wallet_mutex; }

private:
    std::unique_ptr<wallet::WalletDatabase> m_db;
    std::string m_name;
    std::atomic<uint64_t> m_flags{0};
    std::atomic<int> m_version{wallet::FEATURE_NEWEST};
    wallet::KeyingMaterial m_master_key;
    std::atomic<bool> m_encrypted{false};
    // Mutable because the const IsLocked takes it.
    mutable std::recursive_mutex m_wallet_mutex;
};

} // namespace wallet_test

#endif // KORVANE_TEST_WALLET_TEST_STORAGE_H
