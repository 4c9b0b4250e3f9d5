#include <wallet/walletdb_load.h>

#include <clientversion.h>
#include <hash.h>
#include <logging.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <util/alloc_failure.h>
#include <util/bip32.h>
#include <util/check.h>
#include <util/time.h>
#include <wallet/context.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/load_bound.h>
#include <wallet/legacy_spkm.h>
#include <wallet/sharded_work.h>
#include <wallet/sqlite.h>
#include <wallet/store_points.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <ios>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace wallet {

namespace {

const std::string READ_ERROR_PREFIX{"Error reading wallet database: "};

/** Record types that are read elsewhere (or not at all) and accepted here. */
bool IsIgnoredType(const std::string& type)
{
    return type == DBKeys::BESTBLOCK || type == DBKeys::BESTBLOCK_NOMERKLE || type == DBKeys::MINVERSION || type == DBKeys::ACENTRY ||
           type == DBKeys::VERSION || type == DBKeys::SETTINGS || type == DBKeys::FLAGS;
}

/** The records whose failure makes the whole wallet unusable. */
bool IsCriticalType(const std::string& type)
{
    return type == DBKeys::KEY || type == DBKeys::MASTER_KEY || type == DBKeys::CRYPTED_KEY || type == DBKeys::DEFAULTKEY ||
           type == DBKeys::BLINDINGDERIVATIONKEY;
}

std::optional<OutputType> OutputTypeOfByte(uint8_t byte)
{
    switch (byte) {
    case uint8_t(OutputType::LEGACY): return OutputType::LEGACY;
    case uint8_t(OutputType::P2SH_SEGWIT): return OutputType::P2SH_SEGWIT;
    case uint8_t(OutputType::BECH32): return OutputType::BECH32;
    case uint8_t(OutputType::BECH32M): return OutputType::BECH32M;
    }
    return std::nullopt;
}

/** The legacy manager for a legacy record; null (with the error) in a
 *  descriptor wallet, which has none: such a record is never applied. */
LegacyScriptPubKeyMan* LegacyManagerFor(CWallet* pwallet, const std::string& type, std::string& error)
{
    LegacyScriptPubKeyMan* legacy = pwallet->GetOrCreateLegacyScriptPubKeyMan();
    if (!legacy) error = READ_ERROR_PREFIX + tinyformat::format("'%s' record found in a descriptor wallet", type);
    return legacy;
}

/** A private key and its check value as the plain-key records hold them:
 *  the check value is the double SHA-256 of public then private key bytes. */
bool LoadPlainKey(const CPubKey& pubkey, const CPrivKey& privkey, const uint256& check, bool check_required, CKey& key,
                  std::string& error)
{
    bool skip_check = false;
    if (check_required || !check.IsNull()) {
        const uint256 expected = Hash256(std::span<const unsigned char>(pubkey.data(), pubkey.size()),
                                         std::span<const unsigned char>(privkey.data(), privkey.size()));
        if (expected != check) {
            error = READ_ERROR_PREFIX + "CPubKey/CPrivKey corrupt";
            return false;
        }
        skip_check = true;
    }
    if (!key.Load(privkey, pubkey, skip_check)) {
        error = READ_ERROR_PREFIX + "CPrivKey corrupt";
        return false;
    }
    return true;
}

/** The chain a "keymeta" record's seed and path belong to, entered into the
 *  scan state; false with the error for a path the wallet never derives. */
bool RecordHDChainOfMetadata(const KeyMetadataRecord& meta, CWalletScanState& wss, std::string& error)
{
    if (meta.nVersion < KeyMetadataRecord::VERSION_WITH_HDDATA || meta.hd_seed_id.IsNull() || meta.hdKeypath.empty()) return true;
    bool internal = false;
    uint32_t child = 0;
    if (meta.hdKeypath != "s" && meta.hdKeypath != "m") {
        std::vector<uint32_t> path;
        if (meta.has_key_origin) {
            path = meta.key_origin.path;
        } else if (!ParseHDKeypath(meta.hdKeypath, path)) {
            error = READ_ERROR_PREFIX + "keymeta with invalid HD keypath";
            return false;
        }
        if (path.size() != 3) {
            error = READ_ERROR_PREFIX + "keymeta found with unexpected path";
            return false;
        }
        if (path[0] != 0x80000000) {
            error = tinyformat::format("Unexpected path index of 0x%08x (expected 0x80000000) for the element at index 0", path[0]);
            return false;
        }
        if (path[1] != 0x80000000 && path[1] != 0x80000001) {
            error = tinyformat::format("Unexpected path index of 0x%08x (expected 0x80000000 or 0x80000001) for the element at index 1",
                                       path[1]);
            return false;
        }
        if ((path[2] & 0x80000000) == 0) {
            error = tinyformat::format("Unexpected path index of 0x%08x (expected to be greater than or equal to 0x80000000)", path[2]);
            return false;
        }
        internal = path[1] == 0x80000001;
        child = path[2] & ~0x80000000U;
    }
    auto [it, inserted] = wss.m_inactive_hd_chains.try_emplace(meta.hd_seed_id);
    HDChainState& chain = it->second;
    if (inserted) {
        chain.nVersion = HDChainState::VERSION_HD_BASE;
        chain.seed_id = meta.hd_seed_id;
    }
    if (internal) {
        chain.nVersion = HDChainState::VERSION_HD_CHAIN_SPLIT;
        chain.nInternalChainCounter = std::max(chain.nInternalChainCounter, child + 1);
    } else {
        chain.nExternalChainCounter = std::max(chain.nExternalChainCounter, child + 1);
    }
    return true;
}

namespace {
const std::string CORRUPT_PUBKEY_ERROR{READ_ERROR_PREFIX + "CPubKey corrupt"};

/** A descriptor cache's extended public key. Keys are derived from a cached
 *  key, so one that did not read back is refused here rather than stop the
 *  process there. With check_curve false the curve test is left to the
 *  caller (a key that passes the other tests is returned unverified). */
bool ReadCachedXpub(CDataStream& ssValue, CExtendedPubKey& xpub, bool check_curve, std::string& error)
{
    ExtPubKeyIn in{xpub, check_curve};
    ssValue >> in;
    if (xpub.pubkey.IsValid()) return true;
    error = CORRUPT_PUBKEY_ERROR;
    return false;
}

/** Enters a cache entry whose key passed every test into the caches. */
void EnterCacheKey(CWalletScanState& wss, const CWalletScanState::PendingCacheKey& entry)
{
    using Kind = CWalletScanState::PendingCacheKey::Kind;
    DescriptorCache& cache = wss.m_desc_caches[entry.id];
    switch (entry.kind) {
    case Kind::PARENT: cache.CacheParentXpub(entry.key_exp_index, entry.xpub); break;
    case Kind::DERIVED: cache.CacheDerivedXpub(entry.key_exp_index, entry.der_index, entry.xpub); break;
    case Kind::LAST_HARDENED: cache.CacheLastHardenedXpub(entry.key_exp_index, entry.xpub); break;
    }
}

std::atomic<uint64_t> g_cache_entries_kept{0};

/** Counts the record of id in wss.m_least when the parent keys met so far
 *  make its first position expand (see CWalletScanState::m_count_least).
 *  Such a position gives a key and a script at least, and so does every
 *  other: a stored key the rest of the cache holds is read in place of the
 *  parent's derivation, and a position without one derives from that
 *  parent (a hardened range has none, and counts only once its keys are
 *  read, by the load's own count). A range the load refuses as damaged,
 *  or expands nothing of, counts nothing. */
void CountLeastIfKnown(CWalletScanState& wss, const uint256& id)
{
    const auto record = wss.m_least_records.find(id);
    if (record == wss.m_least_records.end()) return;
    const CWalletScanState::LeastRecord& r = record->second;
    if (r.range_end <= r.range_start || (!r.descriptor->IsRange() && int64_t(r.range_end) - r.range_start > 1)) {
        wss.m_least_records.erase(record);
        return;
    }
    static const DescriptorCache NO_PARENTS;
    const auto parents = wss.m_least_parents.find(id);
    const DescriptorCache& cache = parents == wss.m_least_parents.end() ? NO_PARENTS : parents->second;
    if (r.descriptor->CachedAt(cache, uint32_t(r.range_start)) == CachedKey::MISSING) return;
    std::vector<CScript> scripts;
    FlatSigningProvider keys;
    try {
        if (!r.descriptor->ExpandFromCache(uint32_t(r.range_start), cache, scripts, keys) || scripts.empty()) return;
    } catch (const std::exception&) {
        // Left to the load's own count.
        return;
    }
    const uint64_t positions = uint64_t(int64_t(r.range_end) - r.range_start);
    wss.m_least += LoadSize{positions, positions, 0};
    wss.m_least_counted[id] = r.range_start;
    wss.m_least_records.erase(record);
}

/** One cache record's entry: entered at once when its key is tested as it
 *  is read, else queued for the test. */
bool ReadCacheRecord(CDataStream& ssValue, CWalletScanState& wss, CWalletScanState::PendingCacheKey&& entry, std::string& error)
{
    if (!ReadCachedXpub(ssValue, entry.xpub, !wss.m_defer_cache_key_checks, error)) return false;
    // A parent key counts toward the least only on the curve (one the
    // deferred test drops is not in the cache the load expands). One met
    // before its descriptor record (a store walked in the order its rows
    // were written) waits for the record.
    if (wss.m_count_least && entry.kind == CWalletScanState::PendingCacheKey::Kind::PARENT && entry.xpub.pubkey.IsFullyValid()) {
        wss.m_least_parents[entry.id].CacheParentXpub(entry.key_exp_index, entry.xpub);
        CountLeastIfKnown(wss, entry.id);
    }
    if (wss.m_count_least) g_cache_entries_kept.fetch_add(1, std::memory_order_relaxed);
    if (wss.m_defer_cache_key_checks) {
        wss.m_pending_cache_keys.push_back(std::move(entry));
    } else {
        EnterCacheKey(wss, entry);
    }
    return true;
}
} // namespace

} // namespace

/** The entry of a record's transaction, made and filled from its value on
 *  whichever thread read it, or what that reading threw: thrown again when
 *  the record is applied, as if the value were read then. */
struct CWalletScanState::DecodedTx {
    std::map<uint256, CWalletTx>::node_type node;
    std::exception_ptr failure;
};

struct CWalletScanState::DecodedAddress {
    std::string text;
    CTxDestination destination;
};

namespace {

/** The address-book entry of the destination address decodes to (made
 *  when missing). Entries are only added while a store is read, so the
 *  one found for a text stays valid for the rest of the walk. */
CAddressBookData& AddressBookEntry(CWallet* pwallet, CWalletScanState& wss, std::string&& address)
{
    // Decoded ahead: the text read ahead is the one the record holds.
    const CWalletScanState::DecodedAddress* const decoded = std::exchange(wss.m_decoded_address, nullptr);
    if (const auto known = wss.m_address_entries.find(address); known != wss.m_address_entries.end()) return *known->second;
    CAddressBookData& entry =
        pwallet->m_address_book[decoded && decoded->text == address ? decoded->destination : DecodeDestination(address)];
    wss.m_address_entries.emplace(std::move(address), &entry);
    return entry;
}

/** One "tx" record. A record that fails leaves no transaction of its own
 *  behind: an entry it created is removed again, so no empty or foreign
 *  transaction stays in the wallet under its id. */
bool ReadTxRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss, std::string& error)
{
    // Read ahead: the entry and its transaction are there already.
    CWalletScanState::DecodedTx* const decoded = std::exchange(wss.m_decoded_tx, nullptr);
    uint256 hash;
    ssKey >> hash;
    bool created = false;
    bool filled = false;
    auto fill = [&](CWalletTx& wtx, bool new_tx) {
        if (!new_tx) {
            wss.m_corrupt_tx_seen = true;
            return false;
        }
        created = true;
        if (!decoded) {
            ssValue >> wtx;
        } else if (decoded->failure) {
            std::rethrow_exception(decoded->failure);
        }
        if (wtx.GetHash() != hash) return false;
        // Records of very old versions carry their version in this field.
        if (wtx.fTimeReceivedIsTxTime >= 31404 && wtx.fTimeReceivedIsTxTime <= 31703) {
            if (ssValue.empty()) {
                error = tinyformat::format("LoadWallet() repairing tx ver=%d %s", wtx.fTimeReceivedIsTxTime, hash.ToString());
                wtx.fTimeReceivedIsTxTime = 0;
            } else {
                uint8_t time_is_tx_time;
                uint8_t unused_byte;
                std::string unused_text;
                ssValue >> time_is_tx_time >> unused_byte >> unused_text;
                error = tinyformat::format("LoadWallet() upgrading tx ver=%d %d %s", wtx.fTimeReceivedIsTxTime, time_is_tx_time, hash.ToString());
                wtx.fTimeReceivedIsTxTime = time_is_tx_time;
            }
            wss.m_upgraded_txids.push_back(hash);
        }
        if (wtx.nOrderPos == -1) wss.m_unordered_tx_seen = true;
        for (const CTxOut& out : wtx.tx->vout) wss.m_paid.Add(out.scriptPubKey);
        filled = true;
        return true;
    };
    bool ok = false;
    try {
        ok = pwallet->LoadToWallet(hash, fill, decoded ? &decoded->node : nullptr);
    } catch (...) {
        if (created && !filled) pwallet->mapWallet.erase(hash);
        throw;
    }
    if (!ok && created && !filled) pwallet->mapWallet.erase(hash);
    return ok;
}

bool ReadKeyValueUnlocked(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss, std::string& type,
                          std::string& error, const RecordTypeFilter& filter)
{
    type.clear();
    std::string record_type;
    ssKey >> record_type;
    type = record_type;
    if (filter && !filter(type)) return true;

    if (type == DBKeys::NAME) {
        std::string address;
        std::string label;
        ssKey >> address;
        ssValue >> label;
        AddressBookEntry(pwallet, wss, std::move(address)).SetLabel(label);
    } else if (type == DBKeys::PURPOSE) {
        std::string address;
        std::string purpose;
        ssKey >> address;
        ssValue >> purpose;
        AddressBookEntry(pwallet, wss, std::move(address)).purpose = purpose;
    } else if (type == DBKeys::TX) {
        return ReadTxRecord(pwallet, ssKey, ssValue, wss, error);
    } else if (type == DBKeys::WATCHS) {
        wss.m_watch_script_count++;
        CScript script;
        uint8_t yes;
        ssKey >> script;
        ssValue >> yes;
        if (yes == '1') {
            LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
            if (!legacy) return false;
            legacy->LoadWatchOnly(script);
        }
    } else if (type == DBKeys::KEY) {
        CPubKey pubkey;
        ssKey >> pubkey;
        if (!pubkey.IsValid()) {
            error = READ_ERROR_PREFIX + "CPubKey corrupt";
            return false;
        }
        wss.m_plaintext_key_count++;
        CPrivKey privkey;
        ssValue >> privkey;
        uint256 check;
        // Records of older writers end before the check value.
        if (ssValue.size() >= check.size()) ssValue >> check;
        CKey key;
        if (!LoadPlainKey(pubkey, privkey, check, /*check_required=*/false, key, error)) return false;
        LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
        if (!legacy) return false;
        if (!legacy->LoadKey(key, pubkey)) {
            error = READ_ERROR_PREFIX + "LegacyScriptPubKeyMan::LoadKey failed";
            return false;
        }
    } else if (type == DBKeys::MASTER_KEY) {
        uint32_t id;
        CMasterKey master_key;
        ssKey >> id;
        ssValue >> master_key;
        if (pwallet->master_keys.count(id) != 0) {
            error = READ_ERROR_PREFIX + tinyformat::format("duplicate CMasterKey id %u", id);
            return false;
        }
        pwallet->master_keys[id] = master_key;
        if (pwallet->master_key_max_id < id) pwallet->master_key_max_id = id;
    } else if (type == DBKeys::CRYPTED_KEY) {
        CPubKey pubkey;
        ssKey >> pubkey;
        if (!pubkey.IsValid()) {
            error = READ_ERROR_PREFIX + "CPubKey corrupt";
            return false;
        }
        std::vector<unsigned char> secret;
        ssValue >> secret;
        if (!ssValue.empty()) {
            uint256 checksum;
            ssValue >> checksum;
            if (Hash256(secret) != checksum) {
                error = READ_ERROR_PREFIX + "Encrypted key corrupt";
                return false;
            }
        }
        LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
        if (!legacy) return false;
        wss.m_encrypted_key_count++;
        // A matching checksum does not count as a verified decryption.
        if (!legacy->LoadCryptedKey(pubkey, secret, /*checksum_valid=*/false)) {
            error = READ_ERROR_PREFIX + "LegacyScriptPubKeyMan::LoadCryptedKey failed";
            return false;
        }
        wss.m_encrypted = true;
    } else if (type == DBKeys::KEYMETA) {
        CPubKey pubkey;
        KeyMetadataRecord meta;
        ssKey >> pubkey;
        ssValue >> meta;
        wss.m_metadata_count++;
        LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
        if (!legacy) return false;
        legacy->LoadKeyMetadata(pubkey.GetID(), meta);
        return RecordHDChainOfMetadata(meta, wss, error);
    } else if (type == DBKeys::WATCHMETA) {
        CScript script;
        KeyMetadataRecord meta;
        ssKey >> script;
        ssValue >> meta;
        wss.m_metadata_count++;
        LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
        if (!legacy) return false;
        legacy->LoadScriptMetadata(CScriptID(script), meta);
    } else if (type == DBKeys::DEFAULTKEY) {
        // Only checked: no default key is kept.
        CPubKey pubkey;
        ssValue >> pubkey;
        if (!pubkey.IsValid()) {
            error = READ_ERROR_PREFIX + "Default Key corrupt";
            return false;
        }
    } else if (type == DBKeys::POOL) {
        int64_t index;
        KeyPoolEntry entry;
        ssKey >> index;
        ssValue >> entry;
        LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
        if (!legacy) return false;
        legacy->LoadKeyPool(index, entry);
    } else if (type == DBKeys::CSCRIPT) {
        Blob160 script_id;
        CScript script;
        ssKey >> script_id;
        ssValue >> script;
        LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
        if (!legacy) return false;
        if (!legacy->LoadCScript(script)) {
            error = READ_ERROR_PREFIX + "LegacyScriptPubKeyMan::LoadCScript failed";
            return false;
        }
    } else if (type == DBKeys::ORDERPOSNEXT) {
        int64_t next;
        ssValue >> next;
        pwallet->m_order_pos_next = next;
    } else if (type == DBKeys::DESTDATA) {
        std::string address;
        std::string key;
        std::string value;
        ssKey >> address >> key;
        ssValue >> value;
        pwallet->LoadDestData(DecodeDestination(address), key, value);
    } else if (type == DBKeys::HDCHAIN) {
        HDChainState chain;
        ssValue >> chain;
        LegacyScriptPubKeyMan* legacy = LegacyManagerFor(pwallet, type, error);
        if (!legacy) return false;
        legacy->LoadHDChain(chain);
    } else if (type == DBKeys::ONLINEKEY) {
        CPubKey online_key;
        ssValue >> online_key;
        pwallet->m_online_key = online_key;
    } else if (type == DBKeys::OFFLINEXPUB) {
        CExtendedPubKey xpub;
        ExtPubKeyIn in{xpub};
        ssValue >> in;
        pwallet->m_offline_xpub = xpub;
    } else if (type == DBKeys::OFFLINECOUNTER) {
        int32_t counter;
        ssValue >> counter;
        pwallet->m_offline_counter = counter;
    } else if (type == DBKeys::OFFLINEDESC) {
        std::string text;
        ssValue >> text;
        pwallet->m_offline_desc = text;
    } else if (type == DBKeys::BLINDINGDERIVATIONKEY) {
        wss.m_blinding_key_record_seen = true;
        // Record keys are unique and a load starts from a fresh wallet.
        CHECK_NONFATAL(pwallet->blinding_derivation_key.IsNull());
        uint256 key;
        ssValue >> key;
        pwallet->blinding_derivation_key = key;
    } else if (type == DBKeys::SPECIFICBLINDINGKEY) {
        Blob160 script_id;
        uint256 key;
        ssKey >> script_id;
        ssValue >> key;
        if (!pwallet->LoadSpecificBlindingKey(CScriptID(script_id), key)) {
            error = READ_ERROR_PREFIX + "LoadSpecificBlindingKey failed";
            return false;
        }
    } else if (type == DBKeys::OLD_KEY) {
        error = "Found unsupported 'wkey' record, try loading with version 0.18";
        return false;
    } else if (type == DBKeys::ACTIVEEXTERNALSPK || type == DBKeys::ACTIVEINTERNALSPK) {
        uint8_t type_byte;
        uint256 id;
        ssKey >> type_byte;
        ssValue >> id;
        const std::optional<OutputType> output_type = OutputTypeOfByte(type_byte);
        if (!output_type) {
            error = READ_ERROR_PREFIX + tinyformat::format("unknown output type %u of an active ScriptPubKeyMan", type_byte);
            return false;
        }
        auto& active = type == DBKeys::ACTIVEINTERNALSPK ? wss.m_active_internal : wss.m_active_external;
        if (active.count(*output_type) != 0) {
            error = "Multiple ScriptPubKeyMans specified for a single type";
            return false;
        }
        active.emplace(*output_type, id);
    } else if (type == DBKeys::WALLETDESCRIPTOR) {
        uint256 id;
        WalletDescriptor descriptor;
        ssKey >> id;
        const std::vector<std::byte> stored(ssValue.begin(), ssValue.end());
        ssValue >> descriptor;
        // The wallet hands out only indexes inside the range it derived,
        // from its start on: a record saying otherwise is damaged, and a
        // top-up would derive every index up to its next index.
        if (descriptor.range_start < 0 || descriptor.range_end < descriptor.range_start ||
            descriptor.next_index < descriptor.range_start || descriptor.next_index > descriptor.range_end) {
            error = READ_ERROR_PREFIX + tinyformat::format("descriptor %s has a damaged index range (start %d, end %d, next %d)", id.ToString(),
                                                           descriptor.range_start, descriptor.range_end, descriptor.next_index);
            return false;
        }
        wss.m_desc_caches.try_emplace(id);
        if (wss.m_count_least && descriptor.descriptor) {
            wss.m_least_records[id] = {descriptor.descriptor, descriptor.range_start, descriptor.range_end};
            CountLeastIfKnown(wss, id);
        }
        pwallet->LoadDescriptorScriptPubKeyMan(id, descriptor);
        if (auto* manager = dynamic_cast<DescriptorScriptPubKeyMan*>(pwallet->GetScriptPubKeyMan(id))) manager->NoteStoredRecord(id, stored);
    } else if (type == DBKeys::WALLETDESCRIPTORCACHE) {
        using Kind = CWalletScanState::PendingCacheKey::Kind;
        CWalletScanState::PendingCacheKey entry{Kind::PARENT, {}, 0, 0, {}};
        ssKey >> entry.id >> entry.key_exp_index;
        // A parent entry's key ends before the derivation index (a read
        // that cannot fail, so it may come before the value's).
        if (ssKey.size() >= sizeof(uint32_t)) {
            entry.kind = Kind::DERIVED;
            ssKey >> entry.der_index;
            if (wss.m_thin_caches) {
                const auto counted = wss.m_least_counted.find(entry.id);
                if (counted != wss.m_least_counted.end() && entry.der_index != uint32_t(counted->second)) return true;
            }
        }
        if (!ReadCacheRecord(ssValue, wss, std::move(entry), error)) return false;
    } else if (type == DBKeys::WALLETDESCRIPTORLHCACHE) {
        CWalletScanState::PendingCacheKey entry{CWalletScanState::PendingCacheKey::Kind::LAST_HARDENED, {}, 0, 0, {}};
        ssKey >> entry.id >> entry.key_exp_index;
        if (!ReadCacheRecord(ssValue, wss, std::move(entry), error)) return false;
    } else if (type == DBKeys::WALLETDESCRIPTORKEY) {
        uint256 id;
        CPubKey pubkey;
        ssKey >> id >> pubkey;
        if (!pubkey.IsValid()) {
            error = READ_ERROR_PREFIX + "CPubKey corrupt";
            return false;
        }
        wss.m_plaintext_key_count++;
        CPrivKey privkey;
        uint256 check;
        ssValue >> privkey >> check;
        CKey key;
        if (!LoadPlainKey(pubkey, privkey, check, /*check_required=*/true, key, error)) return false;
        wss.m_desc_keys.emplace(std::make_pair(id, pubkey.GetID()), key);
    } else if (type == DBKeys::WALLETDESCRIPTORCKEY) {
        uint256 id;
        CPubKey pubkey;
        ssKey >> id >> pubkey;
        if (!pubkey.IsValid()) {
            error = READ_ERROR_PREFIX + "CPubKey corrupt";
            return false;
        }
        std::vector<unsigned char> secret;
        ssValue >> secret;
        wss.m_encrypted_key_count++;
        wss.m_desc_crypted_keys.emplace(std::make_pair(id, pubkey.GetID()), std::make_pair(pubkey, secret));
        wss.m_encrypted = true;
    } else if (type == DBKeys::LOCKED_UTXO) {
        uint256 hash;
        uint32_t n;
        ssKey >> hash >> n;
        pwallet->LockCoin(COutPoint(hash, n), /*batch=*/nullptr);
    } else if (!IsIgnoredType(type)) {
        wss.m_unknown_record_count++;
    }
    return true;
}

} // namespace

bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss, std::string& type,
                  std::string& error, const RecordTypeFilter& filter)
{
    try {
        return ReadKeyValueUnlocked(pwallet, ssKey, ssValue, wss, type, error, filter);
    } catch (const std::bad_alloc&) {
        // Memory, not the record: the load as a whole fails for it.
        throw;
    } catch (const std::exception& e) {
        if (error.empty()) error = e.what();
        return false;
    } catch (...) {
        if (error.empty()) error = "Caught unknown exception in ReadKeyValue";
        return false;
    }
}

bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, std::string& type, std::string& error,
                  const RecordTypeFilter& filter)
{
    std::lock_guard lock(pwallet->m_wallet_mutex);
    CWalletScanState wss;
    return ReadKeyValue(pwallet, ssKey, ssValue, wss, type, error, filter);
}

namespace {

/** Records the whole-store load reads ahead of applying them. */
constexpr size_t READ_AHEAD_RECORDS = 4096;
/** Below this many "tx" records in a run their values are read on the
 *  loading thread alone. */
constexpr size_t PARALLEL_TX_READ_MIN = 256;

/** Below this many address-book records in a run their addresses are
 *  decoded on the loading thread alone. */
constexpr size_t PARALLEL_ADDRESS_DECODE_MIN = 256;

/** One record read ahead, for a "tx" record its transaction, and for an
 *  address-book record its address. */
struct ReadAheadRecord {
    CDataStream key{MakeWalletStream()};
    CDataStream value{MakeWalletStream()};
    bool is_tx{false};
    CWalletScanState::DecodedTx decoded;
    bool is_address{false};
    CWalletScanState::DecodedAddress address;

    /** Empty, for the next record; the buffers are kept. */
    void Reset()
    {
        const CDataStream fresh = MakeWalletStream();
        key.clear();
        key.SetType(fresh.GetType());
        key.SetVersion(fresh.GetVersion());
        value.clear();
        value.SetType(fresh.GetType());
        value.SetVersion(fresh.GetVersion());
        is_tx = false;
        decoded.node = {};
        decoded.failure = nullptr;
        is_address = false;
    }
};

/** Marks the "name" and "purpose" records among the first count of run
 *  whose address is a text of fewer than 253 bytes and decodes it, shared
 *  out among threads: decoding depends on the text alone. The record's own
 *  reading uses the result only for the very text it reads. (The records
 *  of an address come in the order they were written, either one first.) */
void DecodeAddressesAhead(std::vector<ReadAheadRecord>& run, size_t count)
{
    static const std::string_view PREFIXES[] = {DBKeys::NAME, DBKeys::PURPOSE};
    std::vector<std::pair<size_t, size_t>> addresses; // record, offset of the text's length
    for (size_t r = 0; r < count; ++r) {
        const CDataStream& key = run[r].key;
        for (const std::string_view prefix : PREFIXES) {
            const size_t at = 1 + prefix.size();
            if (key.size() <= at || std::to_integer<size_t>(key.data()[0]) != prefix.size() ||
                std::memcmp(key.data() + 1, prefix.data(), prefix.size()) != 0) {
                continue;
            }
            const size_t length = std::to_integer<size_t>(key.data()[at]);
            if (length >= 253 || key.size() < at + 1 + length) break;
            run[r].is_address = true;
            addresses.emplace_back(r, at);
            break;
        }
    }
    RunSharded(addresses.size(), PARALLEL_ADDRESS_DECODE_MIN, [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j) {
            ReadAheadRecord& record = run[addresses[j].first];
            const size_t at = addresses[j].second;
            record.address.text.assign(reinterpret_cast<const char*>(record.key.data()) + at + 1, std::to_integer<size_t>(record.key.data()[at]));
            record.address.destination = DecodeDestination(record.address.text);
        }
    });
}

/** Marks the "tx" records among the first count of run and reads each one's
 *  transaction from its value into an entry of its own, shared out among
 *  threads: such a read depends on the record's bytes alone. The key stays
 *  unread; the value is read as far as the transaction reaches, as the
 *  record's own reading would. */
void DecodeTransactionsAhead(std::vector<ReadAheadRecord>& run, size_t count)
{
    static constexpr std::byte TX_KEY_PREFIX[] = {std::byte{3 - 1}, std::byte{'t'}, std::byte{'x'}};
    std::vector<size_t> txs;
    for (size_t r = 0; r < count; ++r) {
            const CDataStream& key = run[r].key;
            if (key.size() >= sizeof(TX_KEY_PREFIX) + uint256::size() &&
                std::memcmp(key.data(), TX_KEY_PREFIX, sizeof(TX_KEY_PREFIX)) == 0) {
                run[r].is_tx = true;
                txs.push_back(r);
            }
        }
        RunSharded(txs.size(), PARALLEL_TX_READ_MIN, [&](size_t begin, size_t end) {
            std::map<uint256, CWalletTx> made;
            for (size_t j = begin; j < end; ++j) {
                ReadAheadRecord& record = run[txs[j]];
                const uint256 hash{std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(record.key.data()) + sizeof(TX_KEY_PREFIX),
                                                                  uint256::size())};
                auto it = made.emplace(std::piecewise_construct, std::forward_as_tuple(hash), std::forward_as_tuple(nullptr, TxStateInactive{})).first;
                record.decoded.node = made.extract(it);
                try {
                    record.value >> record.decoded.node.mapped();
                } catch (...) {
                    record.decoded.failure = std::current_exception();
            }
        }
    });
}

/** A run of records read at the cursor, and how its reading ended: the
 *  walk ended after it, the next read failed, or reading threw (the records
 *  before are whole), or reading ahead threw (then no record of it is
 *  applied). */
struct ReadAheadRun {
    std::vector<ReadAheadRecord> records{READ_AHEAD_RECORDS};
    size_t count{0};
    bool walk_ended{false};
    bool read_failed{false};
    std::exception_ptr read_exception;
    std::exception_ptr decode_exception;
    /** The line the failed read would have logged, read on another thread:
     *  logged when the run is taken, where the reading thread logged it. */
    std::string read_failure_line;
};

/** Reads the next run at batch's cursor; held: the same batch when it
 *  holds back the line of a failed read. Never throws. */
void ReadRun(DatabaseBatch& batch, SQLiteBatch* held, ReadAheadRun& run)
{
    run.read_failure_line.clear();
    run.count = 0;
    run.walk_ended = false;
    run.read_failed = false;
    run.read_exception = nullptr;
    run.decode_exception = nullptr;
    try {
        for (; run.count < run.records.size(); ++run.count) {
            ReadAheadRecord& record = run.records[run.count];
            record.Reset();
            bool complete = false;
            const bool read = batch.ReadAtCursor(record.key, record.value, complete);
            if (complete) {
                run.walk_ended = true;
                break;
            }
            if (!read) {
                run.read_failed = true;
                if (held) run.read_failure_line = held->TakeCursorFailure();
                break;
            }
        }
    } catch (...) {
        run.read_exception = std::current_exception();
    }
}

/** Reads the transactions and addresses of a run read ahead. Never throws. */
void DecodeRun(ReadAheadRun& run)
{
    try {
        DecodeTransactionsAhead(run.records, run.count);
        DecodeAddressesAhead(run.records, run.count);
    } catch (...) {
        run.decode_exception = std::current_exception();
    }
}

/** Whether the walk reads no run after this one. */
bool EndsWalk(const ReadAheadRun& run) { return run.walk_ended || run.read_failed || run.read_exception; }

/** The runs of a whole-store walk, in store order. With aside set they are
 *  read and decoded ahead in a pipeline: one thread reads the cursor, a
 *  second reads the transactions and addresses of the run read before,
 *  while the caller applies the run before that (the three take about as
 *  long), in buffers taken in turn. Else each run is read when asked for.
 *  The threads stop after the run that ends the walk and are joined by
 *  Finish or the destructor, which the cursor must outlive. */
class RunReader
{
public:
    RunReader(DatabaseBatch& batch, bool aside) : m_batch(batch)
    {
        if (!aside) return;
        // The reading thread's lines are logged by the loading one.
        m_held = dynamic_cast<SQLiteBatch*>(&m_batch);
        if (m_held) m_held->HoldCursorFailure(true);
        // A failed allocation on these threads fails the load as it would
        // on the loading one.
        const bool recoverable = util::AllocationFailureRecoverable();
        try {
            m_decoder = std::thread([this, recoverable] { util::ScopedWork(recoverable, [this] { DecodeAhead(); }); });
            m_reader = std::thread([this, recoverable] { util::ScopedWork(recoverable, [this] { ReadAhead(); }); });
            m_pipelined = true;
        } catch (const std::system_error&) {
            // Without both threads each run is read when asked for.
            Finish();
        }
    }
    ~RunReader() { Finish(); }
    RunReader(const RunReader&) = delete;
    RunReader& operator=(const RunReader&) = delete;

    /** The next run; valid until the next call. */
    ReadAheadRun& Next()
    {
        ReadAheadRun& run = m_runs[m_taken % RUNS];
        if (!m_pipelined) {
            ReadRun(m_batch, nullptr, run);
            DecodeRun(run);
        } else {
            std::unique_lock lock(m_mutex);
            // The previous run is applied: its buffer may be read into.
            m_applied = m_taken;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_decoded > m_taken; });
        }
        ++m_taken;
        return run;
    }

    /** Stops the threads and waits for them. */
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
        }
        if (m_reader.joinable()) m_reader.join();
        if (m_decoder.joinable()) m_decoder.join();
        m_pipelined = false;
        if (m_held) m_held->HoldCursorFailure(false);
        m_held = nullptr;
    }

private:
    static constexpr size_t RUNS = 3;

    void ReadAhead()
    {
        for (size_t n = 0;; ++n) {
            {
                std::unique_lock lock(m_mutex);
                // A buffer is free once the run before in it is applied.
                m_changed.wait(lock, [&] { return m_stop || n < m_applied + RUNS; });
                if (m_stop) return;
            }
            ReadAheadRun& run = m_runs[n % RUNS];
            ReadRun(m_batch, m_held, run);
            // Told before the run is handed on: once handed on, its buffer
            // may be applied and read into again at any time.
            const bool last = EndsWalk(run);
            {
                std::lock_guard lock(m_mutex);
                m_read = n + 1;
                m_changed.notify_all();
            }
            if (last) return;
        }
    }

    void DecodeAhead()
    {
        for (size_t n = 0;; ++n) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || m_read > n; });
                if (m_stop) return;
            }
            ReadAheadRun& run = m_runs[n % RUNS];
            DecodeRun(run);
            const bool last = EndsWalk(run) || run.decode_exception;
            {
                std::lock_guard lock(m_mutex);
                m_decoded = n + 1;
                m_changed.notify_all();
            }
            if (last) return;
        }
    }

    DatabaseBatch& m_batch;
    ReadAheadRun m_runs[RUNS];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_read{0};    // runs read (guarded by m_mutex)
    size_t m_decoded{0}; // runs decoded (guarded by m_mutex)
    size_t m_applied{0}; // runs applied (guarded by m_mutex)
    bool m_stop{false};  // guarded by m_mutex
    size_t m_taken{0};   // runs handed out (the applying thread's own)
    std::thread m_decoder;
    std::thread m_reader;
    bool m_pipelined{false};
    SQLiteBatch* m_held{nullptr};
};

/** Whether the cursor of a batch on database may be read on another thread
 *  than the loading one: for an SQLite store (its connection serialized,
 *  every call on it passing the store's gate) in which no transaction is
 *  open. (The gate lets the thread that opened a transaction, and only
 *  that one, in: another thread reading would wait for it for good.) */
bool CursorReadableAside(WalletDatabase& database)
{
    auto* const sqlite = dynamic_cast<SQLiteDatabase*>(&database);
    if (!sqlite) return false;
    const auto lock = sqlite->m_gate.Lock();
    return sqlite->m_gate.Owner() == nullptr;
}

/** Logs that a load ran out of memory; a log line that cannot be had is
 *  left out. */
void LogLoadOutOfMemory(CWallet* pwallet)
{
    try {
        pwallet->WalletLogPrintf("Error: out of memory while loading; the wallet is not loaded, and its file is sound\n");
    } catch (...) {
    }
}

/** Below this many queued cache keys the curve tests run on the loading
 *  thread. */
constexpr size_t PARALLEL_CURVE_TEST_MIN = 512;

/** Tests the keys of the queued cache entries, shared out among threads,
 *  and enters those on the curve into the caches in record order. Each
 *  other one fails as its record did when tested as it was read: logged,
 *  and not entered. False when any failed. */
bool ApplyPendingCacheKeys(CWallet* pwallet, CWalletScanState& wss)
{
    std::vector<CWalletScanState::PendingCacheKey> pending = std::move(wss.m_pending_cache_keys);
    wss.m_pending_cache_keys.clear();
    std::vector<char> on_curve(pending.size(), 0);
    RunSharded(pending.size(), PARALLEL_CURVE_TEST_MIN, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) on_curve[k] = pending[k].xpub.pubkey.IsFullyValid() ? 1 : 0;
    });
    bool all = true;
    for (size_t k = 0; k < pending.size(); ++k) {
        if (on_curve[k]) {
            EnterCacheKey(wss, pending[k]);
        } else {
            pwallet->WalletLogPrintf("%s\n", CORRUPT_PUBKEY_ERROR);
            all = false;
        }
    }
    return all;
}

/** Steps after the walk that apply what it collected: active managers,
 *  descriptor caches and keys. An active-manager entry naming a manager that
 *  does not exist (or any in a wallet that is no descriptor wallet) makes
 *  the load corrupt: the wallet would hand out no address of that type.
 *  A cache or key entry naming a descriptor the wallet does not hold (what
 *  an import stopped between its writes left behind) is skipped with a
 *  warning and counts as a non-critical failure (skipped is set): the
 *  wallet works without it. */
bool ApplyCollected(CWallet* pwallet, CWalletScanState& wss, bool& skipped)
{
    bool sound = true;
    auto descriptor_manager = [&](const uint256& id) -> DescriptorScriptPubKeyMan* {
        return dynamic_cast<DescriptorScriptPubKeyMan*>(pwallet->GetScriptPubKeyMan(id));
    };
    const bool descriptors = pwallet->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS);
    for (const auto* active : {&wss.m_active_external, &wss.m_active_internal}) {
        for (const auto& [output_type, id] : *active) {
            if (!descriptors) {
                pwallet->WalletLogPrintf("Error: active ScriptPubKeyMan record in a wallet without descriptors\n");
                sound = false;
            } else if (!descriptor_manager(id)) {
                pwallet->WalletLogPrintf("Error: An active ScriptPubKeyMan record names descriptor %s, which the wallet does not hold\n",
                                         id.ToString());
                sound = false;
            }
        }
    }
    if (!sound) return false;

    // One warning per missing descriptor and kind of record.
    std::set<std::pair<std::string, uint256>> warned;
    auto held = [&](const char* what, const uint256& id) {
        if (descriptor_manager(id)) return true;
        if (warned.emplace(what, id).second) {
            pwallet->WalletLogPrintf("Warning: %s names descriptor %s, which the wallet does not hold; skipped\n", what, id.ToString());
        }
        skipped = true;
        return false;
    };

    for (const auto& [output_type, id] : wss.m_active_external) pwallet->LoadActiveScriptPubKeyMan(id, output_type, /*internal=*/false);
    for (const auto& [output_type, id] : wss.m_active_internal) pwallet->LoadActiveScriptPubKeyMan(id, output_type, /*internal=*/true);
    // Every record of the wallet together, beside what the process holds:
    // the keys of all its records are reserved at once, before any record
    // is expanded, and a wallet the bound refuses expands none of them.
    // Each record's look counts it once: its load takes the count from here.
    LoadSize wanted;
    std::vector<std::optional<LoadWalk>> walks;
    walks.reserve(wss.m_desc_caches.size());
    for (const auto& [id, cache] : wss.m_desc_caches) {
        const DescriptorScriptPubKeyMan* manager = descriptor_manager(id);
        walks.push_back(manager ? std::optional<LoadWalk>(manager->WalkToLoad(cache)) : std::nullopt);
        if (walks.back()) wanted += walks.back()->size;
    }
    LoadReservation reservation = ReserveLoadedKeys(wanted);
    // The walk found the least past the bound and kept the caches thinned:
    // the whole count, never less than that least, is refused as well,
    // unless the room has grown since (another wallet let go). The caches
    // kept cannot be expanded then: refused as the check found it.
    if (wss.m_thin_caches) throw LoadBoundError(wss.m_early_refusal);
    // The caches are handed over: nothing reads them here afterwards. The
    // indexes the wallet's transactions pay keep the expansions the load
    // makes of them, so that the first spend after it does not make those
    // of its coins one by one.
    wss.m_paid.Seal();
    auto walk = walks.begin();
    for (auto& [id, cache] : wss.m_desc_caches) {
        const std::optional<LoadWalk>& walked = *walk++;
        if (held("A descriptor cache record", id)) {
            descriptor_manager(id)->SetCache(std::move(cache), &reservation, &wss.m_paid, walked ? &*walked : nullptr);
        }
    }
    for (const auto& [ids, key] : wss.m_desc_keys) {
        if (!held("A descriptor key record", ids.first)) continue;
        if (!descriptor_manager(ids.first)->AddKey(ids.second, key)) {
            pwallet->WalletLogPrintf("Error: a descriptor key of %s was refused\n", ids.first.ToString());
            sound = false;
        }
    }
    for (const auto& [ids, entry] : wss.m_desc_crypted_keys) {
        if (!held("An encrypted descriptor key record", ids.first)) continue;
        if (!descriptor_manager(ids.first)->AddCryptedKey(ids.second, entry.first, entry.second)) {
            pwallet->WalletLogPrintf("Error: an encrypted descriptor key of %s was refused\n", ids.first.ToString());
            sound = false;
        }
    }
    return sound;
}

} // namespace

uint64_t LoadCacheEntriesKeptForTesting() { return g_cache_entries_kept.load(); }

std::string OutOfMemoryLoadText(const std::string& wallet_file)
{
    return tinyformat::format("Error loading %s: out of memory (the wallet file is sound; it loads where the process can get more memory)",
                              wallet_file);
}

WalletLoadStatus WalletBatch::LoadWallet(CWallet* pwallet)
{
    CWalletScanState wss;
    // Thousands of cached keys: their curve tests are shared out after the
    // walk instead of made one by one in it.
    wss.m_defer_cache_key_checks = true;
    wss.m_count_least = true;
    // The least the load holds, checked as it grows (each time it has
    // doubled: a few checks however many records), before the caches are
    // read whole: past the bound, the stored keys read after are not kept.
    uint64_t least_checked = 0;
    bool noncritical_errors = false;
    bool rescan_required = false;
    bool walk_complete = false;
    bool out_of_memory = false;
    WalletLoadStatus result = WalletLoadStatus::Loaded;

    std::lock_guard lock(pwallet->m_wallet_mutex);
    try {
        int32_t min_version = 0;
        if (m_batch->Read(DBKeys::MINVERSION, min_version)) {
            if (min_version > FEATURE_NEWEST) return WalletLoadStatus::TooNew;
            pwallet->m_wallet_version = min_version;
        }

        uint64_t flags = 0;
        if (m_batch->Read(DBKeys::FLAGS, flags) && !pwallet->LoadWalletFlags(flags)) {
            pwallet->WalletLogPrintf("Error reading wallet database: Unknown non-tolerable wallet flags found\n");
            return WalletLoadStatus::Corrupt;
        }
        if (pwallet->IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER)) {
            pwallet->WalletLogPrintf("Error: External signer wallet being loaded without external signer support compiled\n");
            return WalletLoadStatus::SignerSupportMissing;
        }

        if (!m_batch->StartCursor()) {
            pwallet->WalletLogPrintf("Error getting wallet database cursor\n");
            return WalletLoadStatus::Corrupt;
        }
        // Records are read in runs; the transactions of a run's "tx"
        // records are read from their values on several threads, then the
        // records applied one by one in store order, as if read one at a
        // time. (Applying a record never changes a record not yet read.)
        // The transactions go into mapWallet all at once after the walk.
        pwallet->BeginTxLoad();
        RunReader runs(*m_batch, CursorReadableAside(m_database));
        std::string type;
        std::string error;
        bool walk_ended = false;
        while (!walk_ended) {
            ReadAheadRun& run = runs.Next();
            if (!run.read_failure_line.empty()) LogPrintf("%s", run.read_failure_line);
            if (run.decode_exception) std::rethrow_exception(run.decode_exception);
            walk_ended = run.walk_ended;
            for (size_t r = 0; r < run.count; ++r) {
                ReadAheadRecord& record = run.records[r];
                util::ReachCrashPoint(LOAD_POINT_RECORD);
                CDataStream& ssKey = record.key;
                CDataStream& ssValue = record.value;
                error.clear();
                wss.m_decoded_tx = record.is_tx ? &record.decoded : nullptr;
                wss.m_decoded_address = record.is_address ? &record.address : nullptr;
                const bool applied = ReadKeyValue(pwallet, ssKey, ssValue, wss, type, error);
                wss.m_decoded_tx = nullptr;
                wss.m_decoded_address = nullptr;
                if (!applied) {
                    if (IsCriticalType(type)) {
                        result = WalletLoadStatus::Corrupt;
                    } else if (wss.m_corrupt_tx_seen) {
                        pwallet->WalletLogPrintf("Error: Corrupt transaction found. This can be fixed by removing transactions from wallet and rescanning.\n");
                        wss.m_corrupt_tx_seen = false;
                        result = WalletLoadStatus::Corrupt;
                    } else {
                        noncritical_errors = true;
                        if (type == DBKeys::TX) rescan_required = true;
                    }
                }
                if (!error.empty()) pwallet->WalletLogPrintf("%s\n", error);
                if (!wss.m_thin_caches && wss.m_least.keys > least_checked && wss.m_least.keys / 2 >= least_checked) {
                    least_checked = wss.m_least.keys;
                    try {
                        CheckLoadCanFit(wss.m_least);
                    } catch (const LoadBoundError& e) {
                        wss.m_thin_caches = true;
                        wss.m_early_refusal = e.what();
                    }
                }
            }
            if (run.read_exception) std::rethrow_exception(run.read_exception);
            if (run.read_failed) {
                runs.Finish();
                pwallet->PlaceLoadedTxs();
                m_batch->CloseCursor();
                pwallet->WalletLogPrintf("Error reading next record from wallet database\n");
                return WalletLoadStatus::Corrupt;
            }
        }
        walk_complete = true;
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    } catch (...) {
        result = WalletLoadStatus::Corrupt;
    }
    m_batch->CloseCursor();
    if (out_of_memory) {
        // Nothing is applied or written: the wallet built so far is dropped
        // by the caller, and the file stays as it was.
        LogLoadOutOfMemory(pwallet);
        try {
            pwallet->PlaceLoadedTxs();
        } catch (...) {
        }
        return WalletLoadStatus::OutOfMemory;
    }

    try {
        pwallet->PlaceLoadedTxs();
        // A cache record whose key is off the curve is a failed record of a
        // type that is not critical.
        if (!ApplyPendingCacheKeys(pwallet, wss)) noncritical_errors = true;
        bool skipped = false;
        if (!ApplyCollected(pwallet, wss, skipped)) result = WalletLoadStatus::Corrupt;
        if (skipped) noncritical_errors = true;
    } catch (const LoadBoundError& e) {
        pwallet->WalletLogPrintf("%s\n", e.what());
        pwallet->m_load_refusal = e.what();
        // Only a wallet that is otherwise sound is refused for its size.
        if (result == WalletLoadStatus::Loaded) result = WalletLoadStatus::OverKeyBound;
    } catch (const std::bad_alloc&) {
        LogLoadOutOfMemory(pwallet);
        return WalletLoadStatus::OutOfMemory;
    } catch (const std::exception& e) {
        pwallet->WalletLogPrintf("%s\n", e.what());
        result = WalletLoadStatus::Corrupt;
    }

    if (result == WalletLoadStatus::Loaded) {
        if (rescan_required) {
            result = WalletLoadStatus::NeedsRescan;
        } else if (noncritical_errors) {
            result = WalletLoadStatus::NoncriticalErrors;
        }
    }

    // A wallet that never had a blinding derivation key gets one. Only after
    // a whole walk that met no such record: a stored key that failed to
    // read is never replaced (the outputs blinded to it would be lost), and
    // the new key never overwrites a record.
    if (walk_complete && !wss.m_blinding_key_record_seen && pwallet->blinding_derivation_key.IsNull()) {
        CKey key;
        key.MakeNewKey(true);
        uint256 secret;
        if (key.IsValid()) std::copy(key.begin(), key.end(), secret.begin());
        if (!WriteIC(DBKeys::BLINDINGDERIVATIONKEY, secret, /*overwrite=*/false)) return WalletLoadStatus::LoadFailed;
        pwallet->blinding_derivation_key = secret;
    }

    if (result != WalletLoadStatus::Loaded) return result;

    int32_t last_client = CLIENT_VERSION_NUMBER;
    if (!m_batch->Read(DBKeys::VERSION, last_client)) last_client = CLIENT_VERSION_NUMBER;
    pwallet->WalletLogPrintf("Wallet File Version = %d\n", pwallet->m_wallet_version > 0 ? pwallet->m_wallet_version : last_client);
    pwallet->WalletLogPrintf("Keys: %u plaintext, %u encrypted, %u w/ metadata, %u total. Unknown wallet records: %u\n",
                             wss.m_plaintext_key_count, wss.m_encrypted_key_count, wss.m_metadata_count,
                             wss.m_plaintext_key_count + wss.m_encrypted_key_count, wss.m_unknown_record_count);

    // Keys without metadata have no known birth time: scan from the start.
    if (pwallet->IsLegacy() &&
        wss.m_plaintext_key_count + wss.m_encrypted_key_count + wss.m_watch_script_count != wss.m_metadata_count) {
        LegacyScriptPubKeyMan* legacy = pwallet->GetLegacyScriptPubKeyMan();
        if (legacy) {
            std::lock_guard key_lock(legacy->KeyStoreLock());
            legacy->UpdateTimeFirstKey(1);
        }
    }

    for (const uint256& txid : wss.m_upgraded_txids) {
        auto it = pwallet->mapWallet.find(txid);
        if (it != pwallet->mapWallet.end()) WriteTx(it->second);
    }

    if (wss.m_encrypted && (last_client == 40000 || last_client == 50000)) return WalletLoadStatus::NeedsRewrite;
    if (last_client < CLIENT_VERSION_NUMBER) WriteIC(DBKeys::VERSION, int32_t(CLIENT_VERSION_NUMBER));

    if (wss.m_unordered_tx_seen) result = pwallet->ReorderTransactions();
    try {
        pwallet->UpgradeKeyMetadata();
    } catch (const std::bad_alloc&) {
        LogLoadOutOfMemory(pwallet);
        return WalletLoadStatus::OutOfMemory;
    } catch (...) {
        result = WalletLoadStatus::Corrupt;
    }
    try {
        pwallet->UpgradeDescriptorCache();
    } catch (const std::bad_alloc&) {
        LogLoadOutOfMemory(pwallet);
        return WalletLoadStatus::OutOfMemory;
    } catch (...) {
        result = WalletLoadStatus::Corrupt;
    }

    if (!wss.m_inactive_hd_chains.empty()) {
        LegacyScriptPubKeyMan* legacy = pwallet->GetLegacyScriptPubKeyMan();
        if (!legacy) {
            pwallet->WalletLogPrintf("Inactive HD Chains found but no Legacy ScriptPubKeyMan\n");
            return WalletLoadStatus::Corrupt;
        }
        for (const auto& [seed_id, chain] : wss.m_inactive_hd_chains) {
            if (seed_id != legacy->GetHDChain().seed_id) legacy->RegisterInactiveChain(chain);
        }
    }
    return result;
}

WalletLoadStatus WalletBatch::FindWalletTx(std::vector<uint256>& txids, std::list<CWalletTx>& wtxs)
{
    WalletLoadStatus result = WalletLoadStatus::Loaded;
    try {
        int32_t min_version = 0;
        if (m_batch->Read(DBKeys::MINVERSION, min_version) && min_version > FEATURE_NEWEST) return WalletLoadStatus::TooNew;

        if (!m_batch->StartCursor()) {
            LogPrintf("Error getting wallet database cursor\n");
            return WalletLoadStatus::Corrupt;
        }
        while (true) {
            CDataStream ssKey = MakeWalletStream();
            CDataStream ssValue = MakeWalletStream();
            bool complete = false;
            const bool read = m_batch->ReadAtCursor(ssKey, ssValue, complete);
            if (complete) break;
            if (!read) {
                m_batch->CloseCursor();
                LogPrintf("Error reading next record from wallet database\n");
                return WalletLoadStatus::Corrupt;
            }
            std::string type;
            ssKey >> type;
            if (type != DBKeys::TX) continue;
            uint256 hash;
            ssKey >> hash;
            txids.push_back(hash);
            wtxs.emplace_back(nullptr, TxStateInactive{});
            ssValue >> wtxs.back();
        }
    } catch (...) {
        result = WalletLoadStatus::Corrupt;
    }
    m_batch->CloseCursor();
    return result;
}

WalletLoadStatus WalletBatch::ZapSelectTx(std::vector<uint256>& txids_in, std::vector<uint256>& txids_out)
{
    std::vector<uint256> found;
    std::list<CWalletTx> wtxs;
    const WalletLoadStatus found_result = FindWalletTx(found, wtxs);
    if (found_result != WalletLoadStatus::Loaded) return found_result;

    std::sort(found.begin(), found.end());
    std::sort(txids_in.begin(), txids_in.end());

    bool erase_failed = false;
    auto requested = txids_in.begin();
    for (const uint256& txid : found) {
        while (requested != txids_in.end() && *requested < txid) ++requested;
        if (requested == txids_in.end()) break;
        if (*requested != txid) continue;
        if (EraseTx(txid)) {
            txids_out.push_back(txid);
        } else {
            LogPrint(BCLog::WALLETDB, "Transaction was found for deletion but returned database error: %s\n", txid.GetHex());
            erase_failed = true;
        }
    }
    return erase_failed ? WalletLoadStatus::Corrupt : WalletLoadStatus::Loaded;
}

void FlushIdleWalletDatabases(WalletContext& context)
{
    static std::atomic<bool> running{false};
    if (running.exchange(true)) return;
    // Cleared however the run ends, so a failed run never stops the task.
    struct ClearOnExit {
        ~ClearOnExit() { running = false; }
    } clear_on_exit;

    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) {
        WalletDatabase& db = wallet->GetDatabase();
        const unsigned int counter = db.m_update_counter;
        const int64_t now = GetTimeSeconds();
        if (db.m_last_seen != counter) {
            db.m_last_seen = counter;
            db.m_last_wallet_update = now;
        }
        if (db.m_last_flushed != counter && now - db.m_last_wallet_update > 1) {
            if (db.PeriodicFlush()) db.m_last_flushed = counter;
        }
    }
}

} // namespace wallet
