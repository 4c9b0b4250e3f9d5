// Passphrase protection of a wallet: first encryption, passphrase change,
// lock and unlock, and the calibration of the derivation rounds.
//
// Invariants kept here:
// - An entry of master_keys exists in memory only when its "mkey" record is
//   stored, or is about to be stored in the same transaction that encrypts
//   the managers' keys: a refused begin or a refused record write drops it.
// - The transaction that encrypts the keys also sets up the new key material
//   and records that the file's rewrite is owed. Once it is committed the
//   wallet is locked and its file rewritten (so that no page still holds a
//   plain key) whatever the set-up did; a stop before the rewrite leaves the
//   mark, and the next load rewrites before it reads a record.
// - A failure between begin and commit leaves the managers' memory partly
//   encrypted while the file is still unencrypted: no way forward is safe,
//   so the process stops (logged), in every build.
// - Passphrases, master keys and derived keys live only in locked memory
//   that is wiped on every path; none of them reaches a log line or error.
#include <wallet/encryption.h>

#include <random.h>
#include <support/cleanse.h>
#include <util/crash_points.h>
#include <wallet/crypter.h>
#include <wallet/legacy_spkm.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <limits>

namespace wallet {
namespace {

/** A measured time of 0 ms (a coarse or fast clock) counts as 1 ms. */
double TimedMs(int64_t elapsed_ms) { return double(elapsed_ms < 1 ? 1 : elapsed_ms); }

/** A floating-point count truncated to 32 bits; out-of-range values are
 *  clamped (a conversion outside the range would be undefined). */
uint32_t TruncateRounds(double value)
{
    if (!(value > 0)) return 0;
    if (value >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

/** Milliseconds one derivation of rounds rounds takes (its result is not
 *  needed). */
int64_t TimeDerivation(const SecureString& passphrase, const std::vector<unsigned char>& salt, uint32_t rounds)
{
    WalletCrypter crypter;
    const auto start = std::chrono::steady_clock::now();
    (void)crypter.SetKeyFromPassphrase(passphrase, salt, rounds, 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

/** The master key a record opens to under the crypter's key. The padding
 *  check alone lets about one wrong passphrase in 256 through, and a wallet
 *  without keys has nothing else to try the key on; every master key is
 *  CRYPTER_KEY_SIZE bytes, so a plaintext of another size is refused. */
bool OpenMasterKey(const WalletCrypter& crypter, const CMasterKey& record, KeyingMaterial& master_key)
{
    return crypter.Decrypt(record.vchCryptedKey, master_key) && master_key.size() == CRYPTER_KEY_SIZE;
}

/** Stops the process after a failure that left the managers' keys partly
 *  encrypted in memory while the file holds none of it. */
[[noreturn]] void StopAfterFailedEncryption(const CWallet& wallet, const char* what)
{
    wallet.WalletLogPrintf("Error: %s during wallet encryption; the wallet file stays unencrypted. Stopping.\n", what);
    std::abort();
}

} // namespace

uint32_t FirstRoundEstimate(uint32_t rounds, int64_t elapsed_ms, bool from_default)
{
    const double ms = TimedMs(elapsed_ms);
    if (from_default) return TruncateRounds(double(DEFAULT_DERIVE_ITERATIONS) * DERIVE_TARGET_MS / ms);
    return TruncateRounds(double(rounds) * (double(DERIVE_TARGET_MS) / ms));
}

uint32_t CombinedRoundEstimate(uint32_t n1, int64_t elapsed_ms)
{
    const uint32_t p = n1 * uint32_t(DERIVE_TARGET_MS); // 32-bit, as stored counts are
    const uint32_t sum = n1 + TruncateRounds(double(p) / TimedMs(elapsed_ms));
    return sum > 2 * DEFAULT_DERIVE_ITERATIONS - 1 ? sum / 2 : DEFAULT_DERIVE_ITERATIONS;
}

uint32_t CalibrateDeriveIterations(const SecureString& passphrase, const std::vector<unsigned char>& salt, uint32_t rounds,
                                   bool from_default)
{
    const uint32_t n1 = FirstRoundEstimate(rounds, TimeDerivation(passphrase, salt, rounds), from_default);
    return CombinedRoundEstimate(n1, TimeDerivation(passphrase, salt, n1));
}

bool CWallet::Lock()
{
    if (!HasEncryptionKeys()) return false;
    {
        std::lock_guard lock(m_wallet_mutex);
        CleanseMemory(m_master_key.data(), m_master_key.size());
        m_master_key.clear();
        m_master_key.shrink_to_fit(); // the secure allocator wipes what it gives back
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::Unlock(const KeyingMaterial& master_key, bool accept_no_keys)
{
    {
        std::lock_guard lock(m_wallet_mutex);
        for (const auto& [id, spk_man] : m_managers_by_id) {
            if (!spk_man->CheckDecryptionKey(master_key, accept_no_keys)) return false;
        }
        m_master_key = master_key;
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::Unlock(const SecureString& passphrase, bool accept_no_keys)
{
    WalletCrypter crypter;
    KeyingMaterial master_key;
    std::lock_guard lock(m_wallet_mutex);
    for (const auto& [id, record] : master_keys) {
        if (!crypter.SetKeyFromPassphrase(passphrase, record.vchSalt, record.nDeriveIterations, record.nDerivationMethod)) return false;
        if (!OpenMasterKey(crypter, record, master_key)) continue;
        if (!Unlock(master_key, accept_no_keys)) continue;
        UpgradeKeyMetadata();
        UpgradeDescriptorCache();
        return true;
    }
    return false;
}

bool CWallet::EncryptWallet(const SecureString& passphrase)
{
    {
        std::lock_guard lock(m_wallet_mutex);
        if (!master_keys.empty()) return false;
    }

    KeyingMaterial plain_master_key(CRYPTER_KEY_SIZE);
    GetStrongRandBytes(plain_master_key.data(), CRYPTER_KEY_SIZE);

    CMasterKey record;
    record.nDerivationMethod = 0;
    record.nDeriveIterations = DEFAULT_DERIVE_ITERATIONS;
    record.vchSalt.resize(CRYPTER_SALT_SIZE);
    GetStrongRandBytes(record.vchSalt.data(), CRYPTER_SALT_SIZE);

    record.nDeriveIterations = CalibrateDeriveIterations(passphrase, record.vchSalt, DEFAULT_DERIVE_ITERATIONS, /*from_default=*/true);
    WalletLogPrintf("Encrypting Wallet with an nDeriveIterations of %i\n", record.nDeriveIterations);

    {
        WalletCrypter crypter;
        if (!crypter.SetKeyFromPassphrase(passphrase, record.vchSalt, record.nDeriveIterations, record.nDerivationMethod)) return false;
        if (!crypter.Encrypt(plain_master_key, record.vchCryptedKey)) return false;
    }

    {
        std::lock_guard lock(m_wallet_mutex);
        // Another encryption may have finished while this one calibrated.
        if (!master_keys.empty()) return false;
        const unsigned int previous_max_id = master_key_max_id;
        const unsigned int id = ++master_key_max_id;
        master_keys[id] = record;
        // Until the commit, the entry goes again on every way out: an entry
        // without its stored record would make the wallet report itself
        // encrypted (and refuse to unlock) over a file that is not.
        const auto drop_entry = [&] {
            master_keys.erase(id);
            master_key_max_id = previous_max_id;
        };

        bool setup_ok = true;
        {
            WalletBatch batch(GetDatabase());
            if (!batch.TxnBegin()) {
                drop_entry();
                return false;
            }
            if (!batch.WriteMasterKey(id, record)) {
                (void)batch.TxnAbort();
                drop_entry();
                WalletLogPrintf("Error: writing the master key record failed; the wallet stays unencrypted.\n");
                return false;
            }
            for (const auto& [spk_id, spk_man] : m_managers_by_id) {
                if (!spk_man->Encrypt(plain_master_key, &batch)) {
                    (void)batch.TxnAbort();
                    StopAfterFailedEncryption(*this, "encrypting the keys failed");
                }
            }
            RaiseWalletVersion(FEATURE_ENCRYPTION, &batch);
            // The rewrite cannot run inside a transaction: this one records
            // that it is owed, so that a stop after the commit still gets
            // the plain keys' old pages overwritten, at the next load.
            if (!batch.WriteEncryptionRewriteOwed()) {
                (void)batch.TxnAbort();
                StopAfterFailedEncryption(*this, "recording the owed rewrite failed");
            }

            // New key material replaces what was held in the clear before,
            // in the same transaction (the managers' batches on this thread
            // join it): a file that says it is encrypted always gives its
            // addresses from the new seed. A set-up that fails keeps the old
            // keys in use; the encryption is committed all the same.
            try {
                Lock();
                (void)Unlock(passphrase);
                if (IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS) && !IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET)) {
                    SetupDescriptorScriptPubKeyMans();
                } else if (LegacyScriptPubKeyMan* spk_man = GetLegacyScriptPubKeyMan(); spk_man && spk_man->IsHDEnabled()) {
                    if (!spk_man->SetupGeneration(/*force=*/true)) setup_ok = false;
                }
            } catch (const std::exception& e) {
                WalletLogPrintf("Setting up new keys after encryption failed: %s\n", e.what());
                setup_ok = false;
            }
            if (!setup_ok) WalletLogPrintf("Error: new keys could not be set up after encryption; the old keys stay in use.\n");
            Lock();
            util::ReachCrashPoint(WALLET_POINT_ENCRYPTION_NEW_KEYS);
            if (!batch.TxnCommit()) StopAfterFailedEncryption(*this, "committing the encrypted keys failed");
        }
        util::ReachCrashPoint(WALLET_POINT_ENCRYPTION_COMMITTED);

        // The file is encrypted now; the master key has left memory. Pages
        // that held the plain keys are overwritten by the rewrite.
        const bool rewritten = FinishOwedEncryptionRewrite();
        if (!setup_ok || !rewritten) return false;
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::FinishOwedEncryptionRewrite()
{
    std::lock_guard lock(m_wallet_mutex);
    {
        WalletBatch batch(GetDatabase());
        if (!batch.HasEncryptionRewriteOwed()) return true;
    }
    const bool rewritten = GetDatabase().Rewrite();
    if (!rewritten) WalletLogPrintf("Error: rewriting the wallet file after encryption failed.\n");
    GetDatabase().ReloadDbEnv();
    if (!rewritten) return false;
    WalletBatch batch(GetDatabase());
    if (!batch.EraseEncryptionRewriteOwed()) {
        // The next load rewrites again: harmless.
        WalletLogPrintf("Error: the wallet file was rewritten after encryption, but its mark could not be erased.\n");
    }
    return true;
}

bool CWallet::ChangePassphrase(const SecureString& old_passphrase, const SecureString& new_passphrase)
{
    const bool was_locked = IsLocked();
    std::lock_guard lock(m_wallet_mutex);
    Lock();
    // Every way out after the master key was found leaves the wallet as
    // locked as it was.
    const auto restore_lock_state = [&] {
        if (was_locked) Lock();
    };

    WalletCrypter crypter;
    KeyingMaterial master_key;
    for (auto& [id, record] : master_keys) {
        if (!crypter.SetKeyFromPassphrase(old_passphrase, record.vchSalt, record.nDeriveIterations, record.nDerivationMethod)) return false;
        // A record that does not open with this passphrase (or whose key
        // the managers reject) is not the end: another record may open.
        if (!OpenMasterKey(crypter, record, master_key)) continue;
        if (!Unlock(master_key)) continue;

        CMasterKey updated = record;
        updated.nDeriveIterations = CalibrateDeriveIterations(new_passphrase, updated.vchSalt, record.nDeriveIterations, /*from_default=*/false);
        WalletLogPrintf("Wallet passphrase changed to an nDeriveIterations of %i\n", updated.nDeriveIterations);

        if (!crypter.SetKeyFromPassphrase(new_passphrase, updated.vchSalt, updated.nDeriveIterations, updated.nDerivationMethod) ||
            !crypter.Encrypt(master_key, updated.vchCryptedKey)) {
            restore_lock_state();
            return false;
        }
        {
            WalletBatch batch(GetDatabase());
            if (!batch.WriteMasterKey(id, updated)) {
                // The stored record is the old one: memory keeps it too.
                WalletLogPrintf("Error: writing the changed master key record failed; the passphrase is unchanged.\n");
                restore_lock_state();
                return false;
            }
        }
        record = updated;
        restore_lock_state();
        return true;
    }
    return false;
}

} // namespace wallet
