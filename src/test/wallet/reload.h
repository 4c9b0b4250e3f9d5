// Reads a wallet store's key-manager records back into fresh managers
// through their load calls, for the persistence tests of the managers
// until the wallet's own record reader exists. Only the record types the
// managers write are read; a record that does not parse fails the test.
#ifndef KORVANE_TEST_WALLET_RELOAD_H
#define KORVANE_TEST_WALLET_RELOAD_H

#include <test/util/wallet/wallet_test_util.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace wallet_test {

/** Every record of db, by type, as (key stream after the type, value). */
inline std::multimap<std::string, std::pair<Bytes, Bytes>> RecordsByType(wallet::WalletDatabase& db)
{
    // A multimap, because many records share a type. Iteration goes by type in alphabetical order,
    // so the loaders below see "ckey" before "key" and "key" before "keymeta", whatever order the
    // store returned.
    std::multimap<std::string, std::pair<Bytes, Bytes>> out;
    for (const auto& [k, v] : ReadAllRecords(db)) {
        CDataStream ks = StreamOf(k);
        std::string type;
        // Reading the type moves the stream past it, and what is left is the rest of the key.
        ks >> type;
        out.emplace(type, std::make_pair(ToBytes(ks), v));
    }
    return out;
}

// Types without a branch are passed over. A failed ASSERT returns from this function only and the
// calling test runs on, so a caller that needs a full load has to check for a fatal failure.
inline void ReloadLegacy(wallet::WalletDatabase& db, wallet::LegacyScriptPubKeyMan& spkm)
{
    // Held over the whole load, so that no other user of this lock meets a half-loaded manager.
    std::lock_guard lock(spkm.KeyStoreLock());
    const auto records = RecordsByType(db);
    for (const auto& [type, kv] : records) {
        CDataStream ks = StreamOf(kv.first);
        CDataStream vs = StreamOf(kv.second);
        if (type == "key") {
            CPubKey pub;
            CPrivKey priv;
            ks >> pub;
            // Only the key is taken from the value; the 32-byte check value behind it stays
            // unread, as does the checksum of a "ckey" record.
            vs >> priv;
            CKey key;
            ASSERT_TRUE(key.Load(priv, pub, false));
            ASSERT_TRUE(spkm.LoadKey(key, pub));
        } else if (type == "ckey") {
            CPubKey pub;
            std::vector<unsigned char> secret;
            ks >> pub;
            vs >> secret;
            ASSERT_TRUE(spkm.LoadCryptedKey(pub, secret, false));
        } else if (type == "keymeta") {
            CPubKey pub;
            wallet::KeyMetadataRecord meta;
            ks >> pub;
            vs >> meta;
            // The record is keyed by public key, but the manager takes the metadata by key id.
            spkm.LoadKeyMetadata(pub.GetID(), meta);
        } else if (type == "pool") {
            int64_t index;
            wallet::KeyPoolEntry entry;
            ks >> index;
            vs >> entry;
            spkm.LoadKeyPool(index, entry);
        } else if (type == "hdchain") {
            wallet::HDChainState chain;
            vs >> chain;
            spkm.LoadHDChain(chain);
        } else if (type == "cscript") {
            Blob160 id;
            CScript script;
            ks >> id;
            vs >> script;
            // The id is read from the record key but not passed on, as the load call takes the
            // script alone.
            ASSERT_TRUE(spkm.LoadCScript(script));
        }
    }
}

/** The descriptor managers of db, each with its cache and keys. */
inline std::vector<std::unique_ptr<wallet::DescriptorScriptPubKeyMan>> ReloadDescriptors(wallet::WalletDatabase& db,
                                                                                         wallet::WalletStorage& storage)
{
    // Two passes are needed. Key records sort before "walletdescriptorlhcache", so a single pass
    // would reach them before the caches are complete. The first pass gathers descriptors and
    // caches, then the managers are built, and the second pass adds the keys. Failures use EXPECT,
    // since ASSERT cannot be used in a function that returns a value.
    std::vector<std::unique_ptr<wallet::DescriptorScriptPubKeyMan>> out;
    const auto records = RecordsByType(db);
    std::map<uint256, wallet::WalletDescriptor> descs;
    std::map<uint256, DescriptorCache> caches;
    for (const auto& [type, kv] : records) {
        CDataStream ks = StreamOf(kv.first);
        CDataStream vs = StreamOf(kv.second);
        if (type == "walletdescriptor") {
            uint256 id;
            ks >> id;
            vs >> descs[id];
        } else if (type == "walletdescriptorcache" || type == "walletdescriptorlhcache") {
            uint256 id;
            uint32_t key_exp;
            ks >> id >> key_exp;
            CExtendedPubKey xpub;
            wallet::ExtPubKeyIn in{xpub};
            vs >> in;
            if (type == "walletdescriptorlhcache") {
                // The last-hardened type is decided by name first, because its key ends after the
                // index just like a parent's. For the other type, leftover key bytes mean a
                // derived entry.
                caches[id].CacheLastHardenedXpub(key_exp, xpub);
            } else if (ks.empty()) {
                caches[id].CacheParentXpub(key_exp, xpub);
            } else {
                uint32_t der;
                ks >> der;
                caches[id].CacheDerivedXpub(key_exp, der, xpub);
            }
        }
    }
    std::map<uint256, wallet::DescriptorScriptPubKeyMan*> by_id;
    for (const auto& [id, desc] : descs) {
        auto spkm = std::make_unique<wallet::DescriptorScriptPubKeyMan>(storage, desc);
        // The id computed from the descriptor must equal the one it was stored under, or its keys
        // and cache would not find it.
        EXPECT_EQ(spkm->GetID(), id);
        // A descriptor without cache records gets an empty cache from this lookup.
        spkm->SetCache(caches[id]);
        // The pointer stays valid after the move: out takes over ownership, but the manager itself
        // does not change its address, even when the vector grows.
        by_id[id] = spkm.get();
        out.push_back(std::move(spkm));
    }
    for (const auto& [type, kv] : records) {
        CDataStream ks = StreamOf(kv.first);
        CDataStream vs = StreamOf(kv.second);
        if (type != "walletdescriptorkey" && type != "walletdescriptorckey") continue;
        uint256 id;
        CPubKey pub;
        ks >> id >> pub;
        EXPECT_TRUE(by_id.count(id));
        // A key without its descriptor fails the test and is skipped, because by_id[id] would
        // insert a null pointer that is then dereferenced.
        if (!by_id.count(id)) continue;
        if (type == "walletdescriptorkey") {
            CPrivKey priv;
            vs >> priv;
            CKey key;
            EXPECT_TRUE(key.Load(priv, pub, false));
            by_id[id]->AddKey(pub.GetID(), key);
        } else {
            std::vector<unsigned char> secret;
            vs >> secret;
            EXPECT_TRUE(by_id[id]->AddCryptedKey(pub.GetID(), pub, secret));
        }
    }
    // The managers come out ordered by descriptor id, not in the order they were created or
    // stored.
    return out;
}

} // namespace wallet_test

#endif // KORVANE_TEST_WALLET_RELOAD_H
