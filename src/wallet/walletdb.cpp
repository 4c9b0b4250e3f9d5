/*
 * Maps typed wallet data to key/value records and picks the storage engine that holds them. The
 * write and erase methods build a record key from a type string, alone for data kept once per
 * wallet or paired with an address, public key, script, hash or index; an erase has to build the
 * same key as its write. Encrypted key records replace plain ones by writing first and erasing
 * afterwards. MakeDatabase inspects what is on disk, checks it against the caller's options and
 * hands over to the Berkeley DB or SQLite maker.
 */
#include <wallet/walletdb.h>

#include <hash.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/translation.h>
#include <wallet/bdb.h>
#include <wallet/sqlite.h>
#include <wallet/transaction.h>

#include <exception>
#include <system_error>

namespace wallet {

const std::vector<std::string> WALLET_RECORD_KEYS{
    DBKeys::ACENTRY, DBKeys::ACTIVEEXTERNALSPK, DBKeys::ACTIVEINTERNALSPK, DBKeys::BESTBLOCK_NOMERKLE, DBKeys::BESTBLOCK,
    DBKeys::CRYPTED_KEY, DBKeys::CSCRIPT, DBKeys::DEFAULTKEY, DBKeys::DESTDATA, DBKeys::FLAGS, DBKeys::HDCHAIN, DBKeys::KEYMETA,
    DBKeys::KEY, DBKeys::LOCKED_UTXO, DBKeys::MASTER_KEY, DBKeys::MINVERSION, DBKeys::NAME, DBKeys::OLD_KEY, DBKeys::ORDERPOSNEXT,
    DBKeys::POOL, DBKeys::PURPOSE, DBKeys::SETTINGS, DBKeys::TX, DBKeys::VERSION, DBKeys::WALLETDESCRIPTOR,
    DBKeys::WALLETDESCRIPTORCACHE, DBKeys::WALLETDESCRIPTORLHCACHE, DBKeys::WALLETDESCRIPTORCKEY, DBKeys::WALLETDESCRIPTORKEY,
    DBKeys::WATCHMETA, DBKeys::WATCHS,
};

namespace {
/** The check value of a private-key record: the double SHA-256 of the
 *  public-key bytes followed by the private-key bytes. */
uint256 PrivateKeyCheckValue(const CPubKey& pubkey, const CPrivKey& privkey)
{
    // Covering both halves ties the private key to the public key it is stored under: a reader
    // that recomputes the value notices when either has changed.
    return Hash256(std::span<const unsigned char>(pubkey.data(), pubkey.size()),
                   std::span<const unsigned char>(privkey.data(), privkey.size()));
}
} // namespace

bool WalletBatch::CountUpdate()
{
    m_database.IncrementUpdateCounter();
    // The counter belongs to the database, not to this batch, so the flush comes when the
    // database's count reaches 1000, 2000 and so on. The result is true whether or not it flushed.
    if (m_database.m_update_counter % 1000 == 0) m_batch->Flush();
    return true;
}

bool WalletBatch::WriteName(const std::string& address, const std::string& name)
{
    return WriteIC(std::make_pair(DBKeys::NAME, address), name);
}

bool WalletBatch::EraseName(const std::string& address) { return EraseIC(std::make_pair(DBKeys::NAME, address)); }

bool WalletBatch::WritePurpose(const std::string& address, const std::string& purpose)
{
    return WriteIC(std::make_pair(DBKeys::PURPOSE, address), purpose);
}

bool WalletBatch::ErasePurpose(const std::string& address) { return EraseIC(std::make_pair(DBKeys::PURPOSE, address)); }

bool WalletBatch::WriteDestData(const std::string& address, const std::string& key, const std::string& value)
{
    return WriteIC(std::make_pair(DBKeys::DESTDATA, std::make_pair(address, key)), value);
}

bool WalletBatch::EraseDestData(const std::string& address, const std::string& key)
{
    return EraseIC(std::make_pair(DBKeys::DESTDATA, std::make_pair(address, key)));
}

bool WalletBatch::WriteKeyMetadata(const KeyMetadataRecord& meta, const CPubKey& pubkey, bool overwrite)
{
    return WriteIC(std::make_pair(DBKeys::KEYMETA, pubkey), meta, overwrite);
}

bool WalletBatch::WritePrivateKey(const CPubKey& pubkey, const CPrivKey& privkey, const KeyMetadataRecord& meta)
{
    // With overwrite false, existing metadata stops the method before the key is written, so a
    // public key already recorded keeps both its metadata and its private key.
    if (!WriteKeyMetadata(meta, pubkey, false)) return false;
    const uint256 check = PrivateKeyCheckValue(pubkey, privkey);
    return WriteIC(std::make_pair(DBKeys::KEY, pubkey), std::make_pair(privkey, check), false);
}

bool WalletBatch::WriteCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, const KeyMetadataRecord& meta)
{
    // The plain record of the same key may have left metadata behind, so this write has to be
    // allowed to replace it.
    if (!WriteKeyMetadata(meta, pubkey, true)) return false;
    const uint256 checksum = Hash256(crypted_secret);
    const auto key = std::make_pair(DBKeys::CRYPTED_KEY, pubkey);
    // An existing record is refused, but other write failures land here too. If there is then
    // nothing to read, the method returns false and the plain key stays in place.
    if (!WriteIC(key, std::make_pair(crypted_secret, checksum), false)) {
        // A "ckey" exists already: keep its secret, give it the checksum.
        std::vector<unsigned char> stored_secret;
        if (!m_batch->Read(key, stored_secret)) return false;
        if (!WriteIC(key, std::make_pair(stored_secret, checksum), true)) return false;
    }
    // Runs only once the encrypted record is stored, so no failure above can leave the wallet
    // without either form of the key.
    EraseIC(std::make_pair(DBKeys::KEY, pubkey));
    return true;
}

bool WalletBatch::WriteMasterKey(unsigned int id, const CMasterKey& master_key)
{
    // The id enters the record key as exactly 32 bits. An existing record with the same id is
    // replaced, unlike the private-key records above.
    return WriteIC(std::make_pair(DBKeys::MASTER_KEY, uint32_t(id)), master_key, true);
}

bool WalletBatch::WriteEncryptionRewriteOwed() { return WriteIC(DBKeys::ENCRYPTION_REWRITE_OWED, uint8_t{1}); }

// Only the record's presence counts; the stored 1 is not read.
bool WalletBatch::HasEncryptionRewriteOwed() { return m_batch->Exists(DBKeys::ENCRYPTION_REWRITE_OWED); }

bool WalletBatch::EraseEncryptionRewriteOwed() { return EraseIC(DBKeys::ENCRYPTION_REWRITE_OWED); }

bool WalletBatch::WriteScript(const Blob160& script_id, const CScript& redeem_script)
{
    return WriteIC(std::make_pair(DBKeys::CSCRIPT, script_id), redeem_script, false);
}

bool WalletBatch::WriteWatchOnly(const CScript& script, const KeyMetadataRecord& meta)
{
    // Metadata goes first, so a failure between the two writes cannot leave a watched script
    // without it. The '1' below is a filler, as the script itself is in the key.
    if (!WriteIC(std::make_pair(DBKeys::WATCHMETA, script), meta)) return false;
    return WriteIC(std::make_pair(DBKeys::WATCHS, script), uint8_t{'1'});
}

bool WalletBatch::EraseWatchOnly(const CScript& script)
{
    if (!EraseIC(std::make_pair(DBKeys::WATCHMETA, script))) return false;
    return EraseIC(std::make_pair(DBKeys::WATCHS, script));
}

bool WalletBatch::WriteBestBlock(const CBlockLocator& locator)
{
    // ReadBestBlock prefers this record whenever its vHave is not empty. Blanking it makes reads
    // fall through to the record written next; an old locator left here would hide the newer one.
    WriteIC(DBKeys::BESTBLOCK, CBlockLocator()); // only the locator without merkle data is kept
    return WriteIC(DBKeys::BESTBLOCK_NOMERKLE, locator);
}

bool WalletBatch::ReadBestBlock(CBlockLocator& locator)
{
    if (m_batch->Read(DBKeys::BESTBLOCK, locator) && !locator.vHave.empty()) return true;
    return m_batch->Read(DBKeys::BESTBLOCK_NOMERKLE, locator);
}

bool WalletBatch::WriteOrderPosNext(int64_t order_pos_next) { return WriteIC(DBKeys::ORDERPOSNEXT, order_pos_next); }

bool WalletBatch::WriteTx(const CWalletTx& wtx) { return WriteIC(std::make_pair(DBKeys::TX, wtx.GetHash()), wtx); }

bool WalletBatch::EraseTx(const uint256& hash) { return EraseIC(std::make_pair(DBKeys::TX, hash)); }

bool WalletBatch::ReadPool(int64_t index, KeyPoolEntry& keypool)
{
    return m_batch->Read(std::make_pair(DBKeys::POOL, index), keypool);
}

bool WalletBatch::WritePool(int64_t index, const KeyPoolEntry& keypool)
{
    return WriteIC(std::make_pair(DBKeys::POOL, index), keypool);
}

bool WalletBatch::ErasePool(int64_t index) { return EraseIC(std::make_pair(DBKeys::POOL, index)); }

bool WalletBatch::WriteMinVersion(int version) { return WriteIC(DBKeys::MINVERSION, int32_t(version)); }

bool WalletBatch::WriteActiveScriptPubKeyMan(uint8_t type, const uint256& id, bool internal)
{
    // The type is part of the key, so each type has one active id per side. Type 2 with internal
    // true is stored under (ACTIVEINTERNALSPK, 2) and leaves (ACTIVEEXTERNALSPK, 2) alone.
    const std::string& key = internal ? DBKeys::ACTIVEINTERNALSPK : DBKeys::ACTIVEEXTERNALSPK;
    return WriteIC(std::make_pair(key, type), id);
}

bool WalletBatch::EraseActiveScriptPubKeyMan(uint8_t type, bool internal)
{
    const std::string& key = internal ? DBKeys::ACTIVEINTERNALSPK : DBKeys::ACTIVEEXTERNALSPK;
    return EraseIC(std::make_pair(key, type));
}

bool WalletBatch::WriteDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const CPrivKey& privkey)
{
    const uint256 check = PrivateKeyCheckValue(pubkey, privkey);
    return WriteIC(std::make_pair(DBKeys::WALLETDESCRIPTORKEY, std::make_pair(desc_id, pubkey)), std::make_pair(privkey, check), false);
}

bool WalletBatch::WriteCryptedDescriptorKey(const uint256& desc_id, const CPubKey& pubkey, const std::vector<unsigned char>& secret)
{
    // Unlike WriteCryptedKey, an existing encrypted record ends the method with false, and the
    // plain record then stays. The secret is stored without a checksum.
    if (!WriteIC(std::make_pair(DBKeys::WALLETDESCRIPTORCKEY, std::make_pair(desc_id, pubkey)), secret, false)) return false;
    EraseIC(std::make_pair(DBKeys::WALLETDESCRIPTORKEY, std::make_pair(desc_id, pubkey)));
    return true;
}

bool WalletBatch::WriteDescriptor(const uint256& desc_id, const WalletDescriptor& descriptor)
{
    return WriteIC(std::make_pair(DBKeys::WALLETDESCRIPTOR, desc_id), descriptor);
}

bool WalletBatch::WriteDescriptorDerivedCache(const CExtendedPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index, uint32_t der_index)
{
    // Shares its type string with the parent cache below, so a reader has to tell them apart by
    // key length: after desc_id this key carries two 32-bit indexes, 8 bytes, the parent's only
    // one, 4 bytes. With key_exp_index 0 and der_index 5 it ends in (0, 5).
    return WriteIC(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORCACHE, desc_id), std::make_pair(key_exp_index, der_index)), ExtPubKeyOut{xpub});
}

bool WalletBatch::WriteDescriptorParentCache(const CExtendedPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index)
{
    return WriteIC(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORCACHE, desc_id), key_exp_index), ExtPubKeyOut{xpub});
}

bool WalletBatch::WriteDescriptorLastHardenedCache(const CExtendedPubKey& xpub, const uint256& desc_id, uint32_t key_exp_index)
{
    // Needs a type string of its own, because desc_id plus one index is also the shape of the
    // parent key; under one type, both xpubs of a key_exp_index would claim the same record.
    return WriteIC(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORLHCACHE, desc_id), key_exp_index), ExtPubKeyOut{xpub});
}

bool WalletBatch::WriteDescriptorCacheItems(const uint256& desc_id, const DescriptorCache& cache)
{
    // Stops at the first failure without undoing the items already written; a caller that needs
    // all or nothing has to arrange for that itself.
    for (const auto& [key_exp_index, xpub] : cache.GetCachedParentXpubs()) {
        if (!WriteDescriptorParentCache(xpub, desc_id, key_exp_index)) return false;
    }
    for (const auto& [key_exp_index, der_xpubs] : cache.GetCachedDerivedXpubs()) {
        for (const auto& [der_index, xpub] : der_xpubs) {
            if (!WriteDescriptorDerivedCache(xpub, desc_id, key_exp_index, der_index)) return false;
        }
    }
    for (const auto& [key_exp_index, xpub] : cache.GetCachedLastHardenedXpubs()) {
        if (!WriteDescriptorLastHardenedCache(xpub, desc_id, key_exp_index)) return false;
    }
    return true;
}

bool WalletBatch::WriteLockedUTXO(const COutPoint& output)
{
    return WriteIC(std::make_pair(DBKeys::LOCKED_UTXO, std::make_pair(output.hash, output.n)), uint8_t{'1'});
}

bool WalletBatch::EraseLockedUTXO(const COutPoint& output)
{
    return EraseIC(std::make_pair(DBKeys::LOCKED_UTXO, std::make_pair(output.hash, output.n)));
}

// This and the writers down to WriteBlindingDerivationKey use the bare type string as key, so a
// wallet holds one record of each.
bool WalletBatch::WriteHDChain(const HDChainState& chain) { return WriteIC(DBKeys::HDCHAIN, chain); }

bool WalletBatch::WriteWalletFlags(uint64_t flags) { return WriteIC(DBKeys::FLAGS, flags); }

bool WalletBatch::WriteOfflineDescriptor(const std::string& text) { return WriteIC(DBKeys::OFFLINEDESC, text); }

bool WalletBatch::WriteOfflineXPub(const CExtendedPubKey& xpub) { return WriteIC(DBKeys::OFFLINEXPUB, ExtPubKeyOut{xpub}); }

bool WalletBatch::WriteOfflineCounter(int32_t counter) { return WriteIC(DBKeys::OFFLINECOUNTER, counter); }

bool WalletBatch::WriteOnlineKey(const CPubKey& online_key) { return WriteIC(DBKeys::ONLINEKEY, online_key); }

bool WalletBatch::WriteBlindingDerivationKey(const uint256& key) { return WriteIC(DBKeys::BLINDINGDERIVATIONKEY, key); }

bool WalletBatch::WriteSpecificBlindingKey(const Blob160& script_id, const uint256& key)
{
    return WriteIC(std::make_pair(DBKeys::SPECIFICBLINDINGKEY, script_id), key);
}

bool WalletBatch::IsKeyType(const std::string& type)
{
    // Matches plain, encrypted and master key records only; the descriptor key types give false.
    return type == DBKeys::KEY || type == DBKeys::MASTER_KEY || type == DBKeys::CRYPTED_KEY;
}

std::unique_ptr<WalletDatabase> MakeDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error)
{
    bool exists;
    try {
        // Looks at the path itself without following a link, so a dangling link counts as existing
        // and does not get the "Path does not exist" error.
        exists = fs::symlink_status(path).type() != fs::file_type::not_found;
    } catch (const fs::filesystem_error& e) {
        error = Untranslated(tinyformat::format("Failed to access database path '%s': %s", PathToUtf8String(path), FilesystemErrorMessage(e)));
        status = DatabaseStatus::FAILED_BAD_PATH;
        return nullptr;
    }

    // Stays empty both for a missing path and for one that holds neither kind of data; the checks
    // below rely on that.
    std::optional<DatabaseFormat> format;
    if (exists) {
        bool bdb = false;
        bool sqlite = false;
        try {
            bdb = IsBDBFile(BDBDataFile(path));
            sqlite = IsSQLiteFile(SQLiteDataFile(path));
        } catch (const fs::filesystem_error& e) {
            error = Untranslated(tinyformat::format("Failed to access database path '%s': %s", PathToUtf8String(path), FilesystemErrorMessage(e)));
            status = DatabaseStatus::FAILED_BAD_PATH;
            return nullptr;
        }
        if (bdb && sqlite) {
            error = Untranslated(tinyformat::format("Failed to load database path '%s'. Data is in ambiguous format.", PathToUtf8String(path)));
            status = DatabaseStatus::FAILED_BAD_FORMAT;
            return nullptr;
        }
        if (bdb) format = DatabaseFormat::BERKELEY;
        if (sqlite) format = DatabaseFormat::SQLITE;
    } else if (options.must_exist) {
        error = Untranslated(tinyformat::format("Failed to load database path '%s'. Path does not exist.", PathToUtf8String(path)));
        status = DatabaseStatus::FAILED_NOT_FOUND;
        return nullptr;
    }

    // A missing path has already returned, so this is one that exists without a recognized
    // database, such as an empty directory.
    if (!format && options.must_exist) {
        error = Untranslated(tinyformat::format("Failed to load database path '%s'. Data is not in recognized format.", PathToUtf8String(path)));
        status = DatabaseStatus::FAILED_BAD_FORMAT;
        return nullptr;
    }
    // Only recognized data blocks creation: an existing directory with no database in it passes.
    if (format && options.must_create) {
        error = Untranslated(tinyformat::format("Failed to create database path '%s'. Database already exists.", PathToUtf8String(path)));
        status = DatabaseStatus::FAILED_ALREADY_EXISTS;
        return nullptr;
    }
    // Applies only to data that was found: an SQLite database is refused, not converted, when
    // BERKELEY is required.
    if (format && options.required_format && format != options.required_format) {
        error = Untranslated(tinyformat::format("Failed to load database path '%s'. Data is not in required format.", PathToUtf8String(path)));
        status = DatabaseStatus::FAILED_BAD_FORMAT;
        return nullptr;
    }
    // A new path without a required format gets the Berkeley DB store.
    if (!format && options.required_format) format = options.required_format;
    // An existing path without recognized data gets here as well and takes the same default.
    if (!format) format = DatabaseFormat::BERKELEY;

    // Nothing above has set status or error on this path, so from here on they are the maker's to
    // fill.
    if (format == DatabaseFormat::SQLITE) return MakeSQLiteDatabase(path, options, status, error);
    return MakeBerkeleyDatabase(path, options, status, error);
}

std::unique_ptr<WalletDatabase> MakeDummyStore() { return std::make_unique<DummyDatabase>(); }

std::unique_ptr<WalletDatabase> MakeInMemoryStore() { return std::make_unique<SQLiteDatabase>(fs::path{}, fs::path{}, /*mock=*/true); }

} // namespace wallet
