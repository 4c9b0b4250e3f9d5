// The record layer: `WalletBatch` is the only way the wallet writes, erases
// or directly reads records of its store. Each operation turns typed wallet
// data into the key and value bytes of one record type (wallet/records.h),
// hands them to a `DatabaseBatch`, and counts each accepted change on the
// store; every 1000th counted change flushes the batch.
//
// Writers and erasers never throw and log nothing: they return false when
// the store refused, and the caller decides. A WalletBatch belongs to the
// thread that made it; its transaction is its own (wallet/db.h).
//
// Also here: the store maker (`MakeDatabase`, which detects the format of an
// existing wallet path) and the two stores without a file.
#ifndef KORVANE_WALLET_WALLETDB_H
#define KORVANE_WALLET_WALLETDB_H

#include <key.h>
#include <primitives/block_locator.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/descriptor_cache.h>
#include <script/script.h>
#include <script/standard.h>
#include <wallet/db.h>
#include <wallet/records.h>
#include <wallet/walletdb_load.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wallet {

/** The record types of the wallet's own records, in their fixed order. The
 *  reader also knows the peg-out and blinding-key records of records.h. */
extern const std::vector<std::string> WALLET_RECORD_KEYS;

class CWalletTx;

class WalletBatch
{
private:
    template <typename K, typename T>
    bool WriteIC(const K& key, const T& value, bool overwrite = true)
    {
        if (!m_batch->Write(key, value, overwrite)) return false;
        return CountUpdate();
    }

    template <typename K>
    bool EraseIC(const K& key)
    {
        if (!m_batch->Erase(key)) return false;
        return CountUpdate();
    }

    /** Counts one accepted change; flushes the batch at every 1000th. */
    bool CountUpdate();

public:
    explicit WalletBatch(WalletDatabase& database, bool flush_on_close = true)
        : m_batch(database.MakeBatch(flush_on_close)), m_database(database) {}
    WalletBatch(const WalletBatch&) = delete;
    WalletBatch& operator=(const WalletBatch&) = delete;

    bool WriteName(const std::string& address, const std::string& name);
    bool EraseName(const std::string& address);
    bool WritePurpose(const std::string& address, const std::string& purpose);
    bool ErasePurpose(const std::string& address);
    bool WriteDestData(const std::string& address, const std::string& key, const std::string& value);
    bool EraseDestData(const std::string& address, const std::string& key);

    bool WriteKeyMetadata(const KeyMetadataRecord& meta, const CPubKey& pubkey, bool overwrite);
    /** "keymeta" (no overwrite), then "key" (no overwrite) with the check
     *  value; false and no "key" when the metadata exists already. */
    bool WritePrivateKey(const CPubKey& pubkey, const CPrivKey& privkey, const KeyMetadataRecord& meta);
    /** "keymeta", "ckey" (keeping a stored secret, with a new checksum),
     *  then erases "key" of the same public key. */
    bool WriteCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, const KeyMetadataRecord& meta);
    bool WriteMasterKey(unsigned int id, const CMasterKey& master_key);
    /** The mark that the rewrite after an encryption is still owed. */
    bool WriteEncryptionRewriteOwed();
    bool HasEncryptionRewriteOwed();
    bool EraseEncryptionRewriteOwed();

    bool WriteScript(const Blob160& script_id, const CScript& redeem_script);
    bool WriteWatchOnly(const CScript& script, const KeyMetadataRecord& meta);
    bool EraseWatchOnly(const CScript& script);

    /** "bestblock" with no hashes, then "bestblock_nomerkle" with locator. */
    bool WriteBestBlock(const CBlockLocator& locator);
    /** "bestblock" when it parses and holds a hash, else "bestblock_nomerkle". */
    bool ReadBestBlock(CBlockLocator& locator);

    bool WriteOrderPosNext(int64_t order_pos_next);

    /** "tx" keyed by the txid, the value of CWalletTx::Serialize. */
    bool WriteTx(const CWalletTx& wtx);
    bool EraseTx(const uint256& hash);

    bool ReadPool(int64_t index, KeyPoolEntry& keypool);
    bool WritePool(int64_t index, const KeyPoolEntry& keypool);
    bool ErasePool(int64_t index);

    bool WriteMinVersion(int version);

    bool WriteActiveScriptPubKeyMan(uint8_t type, const uint256& id, bool internal);
    bool EraseActiveScriptPubKeyMan(uint8_t type, bool internal);

    bool WriteDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const CPrivKey& privkey);
    bool WriteCryptedDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const std::vector<unsigned char>& secret);
    bool WriteDescriptor(const uint256& desc_id, const WalletDescriptor& descriptor);
    bool WriteDescriptorDerivedCache(const CExtendedPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index, uint32_t der_index);
    bool WriteDescriptorParentCache(const CExtendedPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index);
    bool WriteDescriptorLastHardenedCache(const CExtendedPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index);
    /** Parents, then derived, then last-hardened entries; the first failure
     *  ends it with false (entries written stay). */
    bool WriteDescriptorCacheItems(const uint256& desc_id, const DescriptorCache& cache);

    bool WriteLockedUTXO(const COutPoint& output);
    bool EraseLockedUTXO(const COutPoint& output);

    bool WriteHDChain(const HDChainState& chain);
    bool WriteWalletFlags(uint64_t flags);

    bool WriteOfflineDescriptor(const std::string& text);
    bool WriteOfflineXPub(const CExtendedPubKey& xpub);
    bool WriteOfflineCounter(int32_t counter);
    bool WriteOnlineKey(const CPubKey& online_key);
    bool WriteBlindingDerivationKey(const uint256& key);
    bool WriteSpecificBlindingKey(const Blob160& script_id, const uint256& key);

    /** True exactly for "key", "mkey" and "ckey": the records a salvage keeps. */
    static bool IsKeyType(const std::string& type);

    // ---- Reading the store back (wallet/walletdb_load.cpp) ----
    /** Loads every record into pwallet, which is fresh: checks version and
     *  flags, walks the records through ReadKeyValue, applies what the walk
     *  collected, makes the blinding derivation key of a wallet that never
     *  had one, and runs the upgrades a clean load allows. Takes the wallet
     *  lock for the whole load. */
    WalletLoadStatus LoadWallet(CWallet* pwallet);
    /** Every stored wallet transaction: Loaded, Corrupt or TooNew. */
    WalletLoadStatus FindWalletTx(std::vector<uint256>& txids, std::list<CWalletTx>& wtxs);
    /** Erases the "tx" records of the requested txids (sorted in place) and
     *  lists those actually erased; Corrupt when an erase failed. */
    WalletLoadStatus ZapSelectTx(std::vector<uint256>& txids_in, std::vector<uint256>& txids_out);

    bool TxnBegin() { return m_batch->TxnBegin(); }
    bool TxnCommit() { return m_batch->TxnCommit(); }
    bool TxnAbort() { return m_batch->TxnAbort(); }

    /** The store's batch, for the record reader and raw copies. */
    DatabaseBatch& GetBatch() { return *m_batch; }
    WalletDatabase& GetDatabase() { return m_database; }

private:
    std::unique_ptr<DatabaseBatch> m_batch;
    WalletDatabase& m_database;
};

/** Opens or creates the wallet store at path, detecting the format of an
 *  existing one. Null on failure, with status (FAILED_BAD_PATH,
 *  FAILED_BAD_FORMAT, FAILED_ALREADY_EXISTS, FAILED_NOT_FOUND, or a
 *  backend's) and an untranslated error. A new path without a required
 *  format gets a Berkeley DB store. Never throws for a bad path. */
std::unique_ptr<WalletDatabase> MakeDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error);

/** A store that keeps nothing. */
std::unique_ptr<WalletDatabase> MakeDummyStore();
/** A real SQLite store in memory, for wallets whose records are never read
 *  back after a reopen. */
std::unique_ptr<WalletDatabase> MakeInMemoryStore();

} // namespace wallet

#endif // KORVANE_WALLET_WALLETDB_H
