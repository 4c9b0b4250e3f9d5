// The key-manager interface of a wallet. A wallet holds no keys itself: it
// owns managers derived from `ScriptPubKeyMan` (legacy, descriptor, external
// signer) and asks them whether a script is its own, for new destinations,
// for key-pool work, encryption, unlock checks and signing. A manager
// reaches its wallet only through `WalletStorage`.
//
// Every default here is neutral: not mine, false, nothing, none. Managers
// guard their state with their own recursive lock; wallet services that
// take the wallet lock are called while that lock is held, so a caller that
// may hold both takes the wallet lock first.
//
// `WalletLogLine` is the one place every wallet and manager log line goes
// through ("<wallet name> <message>"), so one rate-limit budget covers all.
#ifndef KORVANE_WALLET_SCRIPTPUBKEYMAN_H
#define KORVANE_WALLET_SCRIPTPUBKEYMAN_H

#include <coins.h>
#include <logging.h>
#include <outputtype.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <script/script.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <uint256.h>
#include <util/error.h>
#include <util/message.h>
#include <util/translation.h>
#include <wallet/crypter.h>
#include <wallet/features.h>
#include <wallet/records.h>
#include <wallet/types.h>
#include <wallet/walletdb.h>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wallet {

class ScriptOwnerIndex;

/** A destination marked used by MarkUnusedAddresses; legacy managers say
 *  which branch it came from, descriptor managers leave it empty. */
struct UsedDestination {
    CTxDestination dest;
    std::optional<bool> internal;
};

/** The services a wallet gives its managers. */
class WalletStorage
{
public:
    virtual ~WalletStorage() = default;
    virtual std::string GetDisplayName() const = 0;
    virtual WalletDatabase& GetDatabase() const = 0;
    /** True when any bit of the mask is set. */
    virtual bool IsWalletFlagSet(uint64_t mask) const = 0;
    /** Clears the blank flag and writes the flags through batch (always);
     *  throws "UnsetWalletFlagWithDB: writing wallet flags failed". */
    virtual void ClearBlankFlag(WalletBatch& batch) = 0;
    virtual bool CanSupportFeature(WalletFeature feature) const = 0;
    virtual void RaiseWalletVersion(WalletFeature feature, WalletBatch* batch) = 0;
    /** The master key; empty while locked. */
    virtual const KeyingMaterial& MasterKeyInMemory() const = 0;
    virtual bool HasEncryptionKeys() const = 0;
    virtual bool IsLocked() const = 0;
    /** The wallet-wide script index its descriptor managers report to;
     *  null for a storage without one. */
    virtual ScriptOwnerIndex* ScriptOwners() { return nullptr; }
};

/** The key pool's target of both managers where -keypool is not set. */
inline constexpr int64_t DEFAULT_KEYPOOL_SIZE = 1000;

/** Named points of the managers' writes, reached through the stores'
 *  test hook (wallet/store_points.h); nothing happens unless a test
 *  installed one. */
inline constexpr const char* SPKM_POINT_POOL_KEY_WRITTEN = "wallet pool key written";
inline constexpr const char* SPKM_POINT_ADDRESS_WRITTEN = "wallet address written";
inline constexpr const char* SPKM_POINT_KEY_ENCRYPTED = "wallet key encrypted";
/** An encryption's transaction holds the encrypted keys and the new key
 *  material; it is not committed yet. */
inline constexpr const char* WALLET_POINT_ENCRYPTION_NEW_KEYS = "wallet encryption new keys";
/** An encryption is committed; its file is not rewritten yet. */
inline constexpr const char* WALLET_POINT_ENCRYPTION_COMMITTED = "wallet encryption committed";
/** A new wallet is loaded in its unfinished directory (a passphrase wallet:
 *  blank and not yet encrypted). */
inline constexpr const char* WALLET_POINT_CREATE_LOADED = "wallet creation loaded";
/** A new wallet is whole in its unfinished directory, not yet in place. */
inline constexpr const char* WALLET_POINT_CREATE_COMPLETE = "wallet creation complete";
/** A new wallet is in its final place, not yet loaded from there. */
inline constexpr const char* WALLET_POINT_CREATE_IN_PLACE = "wallet creation in place";
/** A restore wrote one more chunk of the backup's copy in its unfinished
 *  directory. */
inline constexpr const char* WALLET_POINT_RESTORE_COPYING = "wallet restore copying";
/** A restore's copy is whole and durable, its directory not yet in place. */
inline constexpr const char* WALLET_POINT_RESTORE_COPIED = "wallet restore copied";
/** A descriptor being added has its keys written, its look-ahead not yet. */
inline constexpr const char* WALLET_POINT_IMPORT_KEYS_WRITTEN = "wallet import keys written";
/** A descriptor being added is topped up; its record is not written yet. */
inline constexpr const char* WALLET_POINT_IMPORT_TOPPED_UP = "wallet import topped up";

/** Writes "<name> <message>" as an unconditional, rate-limited line; all
 *  wallet lines share this one source location. The message must never
 *  carry a secret. */
void WalletLogLine(const std::string& display_name, const std::string& message);

/** "%s " followed by fmt. */
std::string WalletLogFormat(const char* fmt);

/** Formats "%s " + fmt with the display name first and logs it as an
 *  unconditional, rate-limited line from one source location shared by
 *  every wallet and manager (so one hourly budget covers them all). Nothing
 *  is formatted while the logger is off; a format that does not match its
 *  arguments logs the formatter's error and the format instead. */
template <typename... Args>
void WalletLogFormatted(const std::string& display_name, const char* fmt, const Args&... args)
{
    LogPrintf_("WalletLogPrintf", __FILE__, __LINE__, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, WalletLogFormat(fmt),
               display_name, args...);
}

class ScriptPubKeyMan
{
protected:
    WalletStorage& m_storage;

public:
    explicit ScriptPubKeyMan(WalletStorage& storage) : m_storage(storage) {}
    virtual ~ScriptPubKeyMan() = default;
    ScriptPubKeyMan(const ScriptPubKeyMan&) = delete;
    ScriptPubKeyMan& operator=(const ScriptPubKeyMan&) = delete;

    virtual bool GetNewDestination(OutputType type, CTxDestination& dest, bilingual_str& error) { return false; }
    virtual OwnershipClass IsMine(const CScript& script) const { return ISMINE_NO; }
    virtual bool CheckDecryptionKey(const KeyingMaterial& master_key, bool accept_no_keys = false) { return false; }
    virtual bool Encrypt(const KeyingMaterial& master_key, WalletBatch* batch) { return false; }
    virtual bool GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index, KeyPoolEntry& keypool,
                                        bilingual_str& error)
    {
        return false;
    }
    virtual void KeepDestination(int64_t index, OutputType type) {}
    virtual void ReturnDestination(int64_t index, bool internal, const CTxDestination& addr) {}
    virtual bool TopUp(unsigned int size = 0) { return false; }
    virtual std::vector<UsedDestination> MarkUnusedAddresses(const CScript& script) { return {}; }
    virtual bool SetupGeneration(bool force = false) { return false; }
    virtual bool IsHDEnabled() const { return false; }
    virtual bool CanGetAddresses(bool internal = false) const { return false; }
    virtual bool Upgrade(int prev_version, int new_version, bilingual_str& error) { return true; }
    virtual bool HavePrivateKeys() const { return false; }
    virtual void RewriteDB() {}
    virtual std::optional<int64_t> GetOldestKeyPoolTime() const;
    virtual unsigned int GetKeyPoolSize() const { return 0; }
    virtual int64_t GetTimeFirstKey() const { return 0; }
    virtual std::unique_ptr<KeyMetadataRecord> GetMetadata(const CTxDestination& dest) const { return nullptr; }
    virtual std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const { return nullptr; }
    virtual bool CanProvide(const CScript& script, SignatureData& sigdata) { return false; }
    virtual bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                                 std::map<int, bilingual_str>& input_errors) const
    {
        return false;
    }
    virtual SigningOutcome SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
    {
        return SigningOutcome::SIGN_FAILED;
    }
    virtual TransactionError FillPSBT(PartiallySignedTx& psbt, const PrecomputedSighashData& txdata, int sighash_type = 1,
                                      bool sign = true, bool bip32derivs = false, int* n_signed = nullptr, bool finalize = true) const
    {
        return TransactionError::PSBT_MALFORMED;
    }
    virtual uint256 GetID() const { return uint256(); }

    /** "<wallet name> " followed by the formatted message. */
    template <typename... Args>
    void WalletLogPrintf(const char* fmt, const Args&... args) const
    {
        WalletLogFormatted(m_storage.GetDisplayName(), fmt, args...);
    }

    /** Raised with true when a watch-only entry was added, with false when
     *  the last one went. */
    boost::signals2::signal<void(bool have_watch_only)> NotifyWatchonlyChanged;
    /** Raised when addresses may be available again. */
    boost::signals2::signal<void()> NotifyCanGetAddressesChanged;
};

/** The output types a legacy manager serves. */
inline const std::vector<OutputType>& LegacyOutputTypes()
{
    static const std::vector<OutputType> types{OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32};
    return types;
}

/** The key ids of every public key in the most specific descriptor that
 *  describes script (keys resolved through provider), ascending. Any
 *  script, of any length or form, gets an answer. */
std::vector<CKeyHash> KeysOfScript(const CScript& script, const SigningProvider& provider);

} // namespace wallet

#endif // KORVANE_WALLET_SCRIPTPUBKEYMAN_H
