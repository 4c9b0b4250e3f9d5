// The descriptor key manager: one output descriptor with its range, next
// index and expansion cache, the scripts and public keys of every expanded
// index, and the descriptor's root private keys (plain, or encrypted under
// the wallet's master key). Child keys are never stored: signing expands
// the descriptor privately at the index being signed for.
//
// Everything sits under m_desc_mutex (recursive). The id is the SHA-256 of
// the descriptor's public text with checksum; every record of the manager
// is keyed by it. Errors that stop an operation are runtime errors naming
// the operation; none carries a key or a private descriptor.
#ifndef KORVANE_WALLET_DESCRIPTOR_SPKM_H
#define KORVANE_WALLET_DESCRIPTOR_SPKM_H

#include <wallet/derivation_ceiling.h>
#include <wallet/load_bound.h>
#include <wallet/paid_scripts.h>
#include <wallet/scriptpubkeyman.h>

#include <key.h>
#include <pubkey.h>
#include <script/descriptor.h>
#include <util/hasher.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wallet {

/** What a load over a cache expands, as one look at the cache found it:
 *  the position the load stops at (the first the cache cannot give, or
 *  the range's end) and the keys and scripts up to there, for the record's
 *  range as it was then. */
struct LoadWalk {
    int32_t range_start{0};
    int64_t range_end{0};
    int64_t end{0};
    LoadSize size;
};

/** The looks at a cache made so far to count a load (WalkToLoad and the
 *  loads that count for themselves), in this process. Tests. */
uint64_t LoadWalksForTesting();

class DescriptorScriptPubKeyMan : public ScriptPubKeyMan
{
public:
    using KeyMap = std::map<CKeyHash, CKey>;
    using CryptedKeyMap = std::map<CKeyHash, std::pair<CPubKey, std::vector<unsigned char>>>;

    /** Empty, for SetupDescriptorGeneration. Both constructors attach the
     *  manager to the storage's script index, if it has one. */
    explicit DescriptorScriptPubKeyMan(WalletStorage& storage);
    DescriptorScriptPubKeyMan(WalletStorage& storage, const WalletDescriptor& descriptor);
    ~DescriptorScriptPubKeyMan() override;

    // ---- key-manager slots ----
    bool GetNewDestination(OutputType type, CTxDestination& dest, bilingual_str& error) override;
    OwnershipClass IsMine(const CScript& script) const override;
    bool CheckDecryptionKey(const KeyingMaterial& master_key, bool accept_no_keys = false) override;
    bool Encrypt(const KeyingMaterial& master_key, WalletBatch* batch) override;
    bool GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index, KeyPoolEntry& keypool,
                                bilingual_str& error) override;
    void ReturnDestination(int64_t index, bool internal, const CTxDestination& addr) override;
    /** Derives and stores the positions up to the next index plus size
     *  (0: -keypool). Refused (false, logged, nothing derived) when the
     *  positions cannot fit in what the process's limits leave
     *  (CheckTopUpFits). */
    bool TopUp(unsigned int size = 0) override;
    /** The keys and scripts TopUp(size) would add, and those the record
     *  holds once it is made (grows false: what it holds now, nothing
     *  added). */
    TopUpCount CountTopUp(unsigned int size = 0, bool grows = true) const;
    std::vector<UsedDestination> MarkUnusedAddresses(const CScript& script) override;
    bool IsHDEnabled() const override;
    bool CanGetAddresses(bool internal = false) const override;
    bool HavePrivateKeys() const override;
    std::optional<int64_t> GetOldestKeyPoolTime() const override { return std::nullopt; }
    unsigned int GetKeyPoolSize() const override;
    int64_t GetTimeFirstKey() const override;
    std::unique_ptr<KeyMetadataRecord> GetMetadata(const CTxDestination& dest) const override;
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const override;
    bool CanProvide(const CScript& script, SignatureData& sigdata) override;
    bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                         std::map<int, bilingual_str>& input_errors) const override;
    SigningOutcome SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const override;
    TransactionError FillPSBT(PartiallySignedTx& psbt, const PrecomputedSighashData& txdata, int sighash_type = 1, bool sign = true,
                              bool bip32derivs = false, int* n_signed = nullptr, bool finalize = true) const override;
    uint256 GetID() const override;

    // ---- record ----
    /** Throws "WriteDescriptor: writing descriptor failed". */
    void WriteDescriptor();
    /** The store holds value as this manager's descriptor record under id
     *  (the record it was just loaded from). When that is the very record
     *  the manager would write, a top-up that derives nothing new leaves it
     *  alone instead of writing it again. */
    void NoteStoredRecord(const uint256& id, std::span<const std::byte> value);
    /** A copy; the caller holds the mutex. */
    WalletDescriptor GetWalletDescriptor() const;
    /** The descriptor's output type, without copying the record (whose
     *  cache holds a key per index). */
    std::optional<OutputType> DescriptorOutputType() const;
    bool HasSameDescriptor(const WalletDescriptor& desc) const;
    bool CheckDescriptorUpdate(const WalletDescriptor& descriptor, std::string& error) const;
    void UpdateWalletDescriptor(WalletDescriptor& descriptor);
    /** Loader entry: rebuilds the maps from the cache, without keys, over
     *  the record's range in index order, reading each stored key and
     *  deriving the others of an unhardened range from the cached parent.
     *  Throws std::runtime_error "Error: Unable to expand wallet descriptor
     *  from cache" when an index cannot be expanded (the indexes before it
     *  stay loaded), and before expanding anything when the range starts
     *  below 0 or names more than one index of an unranged descriptor; a
     *  LoadBoundError (the same text, then why) before expanding anything
     *  when the bound of load_bound.h refuses its keys; or "Error: Already
     *  loaded script at index %d as being at index %d". The keys are taken
     *  from reservation when it has them (a wallet's load reserves all its
     *  records' at once), else reserved here. What is expanded ahead of
     *  being recorded is bounded, whatever range the record names, and
     *  only each index's scripts and key ids are kept: an index's provider
     *  is made when it is first asked for, except that an index one of
     *  whose scripts paid may hold keeps the provider its expansion here
     *  made (the wallet's own outputs are then solved and signed for at
     *  once). walked, when given, is WalkToLoad's look at the same cache (a
     *  wallet's load looks at each record once, to reserve them all): the
     *  load takes its count instead of looking again, unless the record's
     *  range has changed since. */
    void SetCache(const DescriptorCache& cache, LoadReservation* reservation = nullptr, const PaidScripts* paid = nullptr,
                  const LoadWalk* walked = nullptr);
    /** The same, taking the cache over instead of copying it. */
    void SetCache(DescriptorCache&& cache, LoadReservation* reservation = nullptr, const PaidScripts* paid = nullptr,
                  const LoadWalk* walked = nullptr);
    /** What SetCache over cache would expand, exactly: the position it
     *  stops at and the keys of each position up to there (stored or
     *  derived, up to the first position the cache cannot give), and their
     *  scripts. Costs a look at each stored entry, whatever range the
     *  record names. The manager counts the keys it holds
     *  (LoadedKeysHeld()) until its maps are emptied or it is destroyed, a
     *  top-up's keys too. */
    LoadWalk WalkToLoad(const DescriptorCache& cache) const;
    void UpgradeDescriptorCache();
    std::vector<CScript> AllScripts() const;

    // ---- keys ----
    bool AddKey(const CKeyHash& key_id, const CKey& key);
    bool AddCryptedKey(const CKeyHash& key_id, const CPubKey& pubkey, const std::vector<unsigned char>& crypted_key);
    /** The caller holds the mutex. */
    bool StoreDescriptorKey(WalletBatch& batch, const CKey& key, const CPubKey& pubkey);
    void AddDescriptorKey(const CKey& key, const CPubKey& pubkey);
    /** The caller holds the mutex. */
    KeyMap GatherKeys() const;
    /** The caller holds the mutex. */
    std::unique_ptr<FlatSigningProvider> ProviderForIndex(int32_t index, bool include_private) const;
    /** Virtual bytes of a signed input spending spent (an output to a
     *  script of this manager), -1 when it is not one or cannot be signed.
     *  Kept per index: it depends only on the script. */
    int SignedInputSize(const CTxOut& spent, bool use_max_sig) const;
    /** Whether the public expansion solves script (CanSolveScript with the
     *  solving provider); false for a script not of this manager. Kept per
     *  index. */
    bool CanSolve(const CScript& script) const;
    /** The same two for a script known to be at index (the wallet's script
     *  index names it), without looking the script up. */
    int SignedInputSizeAt(int32_t index, const CTxOut& spent, bool use_max_sig) const;
    bool CanSolveAt(int32_t index, const CScript& script) const;
    /** Both at once for the script of spent: CanSolveAt's answer, and
     *  SignedInputSizeAt's in input_size. */
    bool SolveAt(int32_t index, const CTxOut& spent, bool use_max_sig, int& input_size) const;
    std::unique_ptr<FlatSigningProvider> ProviderForScript(const CScript& script, bool include_private) const;
    std::unique_ptr<FlatSigningProvider> ProviderForPubKey(const CPubKey& pubkey) const;
    bool GetPrivKey(const CPubKey& pubkey, CKey& key) const;
    /** With priv the stored root private keys are shown: never log it. */
    bool GetDescriptorString(std::string& out, bool priv) const;

    /** Sets up an empty manager as the receive or change descriptor of one
     *  output type under master_key. */
    bool SetupDescriptorGeneration(const CExtendedKey& master_key, OutputType addr_type, bool internal);

    std::recursive_mutex& DescMutex() const { return m_desc_mutex; }
    int32_t MaxCachedIndex() const;
    CryptedKeyMap CryptedKeys() const;
    size_t PlainKeyCount() const;

protected:
    /** Installs a new record with empty maps (the keys stay). */
    void ReplaceWalletDescriptor(const WalletDescriptor& descriptor);

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    /** What one index's expansion from the cache gives, kept once made
     *  (when the index is first asked for, by a top-up for an index the
     *  next addresses use, or by a load for an index the wallet's
     *  transactions may pay): the public
     *  provider (derived keys, scripts, origins), the signed input sizes
     *  (-2: not yet estimated) without and with maximum signatures, and
     *  whether the provider solves the index's script.
     *  Valid for as long as the record's descriptor and cache stay: cache
     *  entries are only ever added and never change. */
    struct IndexExpansion {
        std::shared_ptr<const FlatSigningProvider> provider;
        int input_size[2]{-2, -2};
        /** CanSolveScript over the provider: -1 not yet asked, else 0 or 1. */
        int8_t solvable{-1};
    };
    /** Both of a script's answers below (the input size without maximum
     *  signatures) from one dummy satisfaction, unless either is made. */
    static void SolveBoth(IndexExpansion& expansion, const CScript& script);
    /** The expansion's solvability and input size, made on first use. */
    static bool SolvableOf(IndexExpansion& expansion, const CScript& script);
    static int InputSizeOf(IndexExpansion& expansion, const CTxOut& spent, bool use_max_sig);

    std::map<CScript, int32_t> m_script_index;
    /** Each public key of the expanded indexes, by its id, at the first
     *  index that has it. */
    std::unordered_map<CKeyHash, int32_t, Id160BucketHasher> m_pubkey_index;
    int32_t m_max_cached_index{-1};
    KeyMap m_keys;
    CryptedKeyMap m_crypted_keys;
    bool m_keys_verified{false};
    WalletDescriptor m_wallet_descriptor;
    /** Whether m_wallet_descriptor may differ from the stored descriptor
     *  record (as far as this manager knows). Cleared only when the two are
     *  known to agree: after a load whose record matches, and after a
     *  top-up committed its write in a transaction of its own (a write
     *  inside a caller's transaction may yet be rolled back). Every change
     *  to the descriptor, its next index or its range sets it. */
    bool m_changed_since_written{true};
    mutable std::recursive_mutex m_desc_mutex;
    /** Index -> its expansion, for the indexes asked for or topped up so
     *  far, and those a load kept (SetCache). */
    mutable std::unordered_map<int32_t, IndexExpansion> m_expansions;
    /** The keys this manager counts as held (LoadedKeysHeld()). */
    uint64_t m_held_keys{0};
    /** The wallet's script index this manager reports to; may be null. */
    ScriptOwnerIndex* const m_owner_index;

    unsigned int TargetSize(unsigned int size) const;
    /** The range end TopUp(size) tops up to. The caller holds the mutex. */
    int32_t TopUpEnd(unsigned int size) const;
    /** The end of a top-up: false (logged) when the range does not match
     *  the indexes expanded, else the change notified and true. */
    bool CheckToppedUpRange();
    /** The top-up's derivations and writes up to new_range_end. */
    bool TopUpRange(int32_t new_range_end);
    /** The public expansion at index, made from the cache once and kept;
     *  null when it cannot be made. The caller holds the mutex. */
    IndexExpansion* ExpansionForIndex(int32_t index) const;
    /** Empties the script and key maps, the kept expansions and this
     *  manager's part of the wallet's index. */
    void ClearIndexMaps();
    /** WalkToLoad; the caller holds the mutex. */
    LoadWalk WalkLoad(const DescriptorCache& cache) const;
};

} // namespace wallet

#endif // KORVANE_WALLET_DESCRIPTOR_SPKM_H
