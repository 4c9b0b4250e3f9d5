// Everything the batch's writers and the key managers write comes back
// through one load into a fresh wallet, on both file stores: a legacy HD
// wallet with imports, an address book, transactions, peg-out and blinding
// keys, plain and encrypted; a descriptor wallet of eight managers, plain and
// encrypted, with its active managers and caches.
#include <test/wallet/load_fixture.h>
#include <test/wallet/test_storage.h>

#include <key.h>
#include <util/strencodings.h>
#include <script/destination_io.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Fills a wallet store through one set of objects, drops them, loads the same path into a new
// CWallet and compares it with values noted before the drop. CommonRecords carries the
// wallet-level records: Write puts them in the store and Check, called on the same instance, looks
// for them in the loaded wallet. LoadRoundTripTest supplies the storage that the key managers
// write through. The writing scope ends before Load opens the path, so the expected keys, pools
// and caches are held outside it. MASTER encrypts the key records and is later set on the loaded
// wallet directly, without a passphrase.
const KeyingMaterial MASTER(32, 0x61);

CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

/** The wallet-level records every wallet of these tests holds, and checks
 *  that a loaded wallet has them. */
struct CommonRecords {
    // Both keys are random for each instance, so Write and Check agree only when called on the
    // same object.
    CKey addr_key{NewKey()};
    CKey online_key{NewKey()};
    CExtendedPubKey xpub;
    // One transaction for each state that Write gives out: abandoned, confirmed and plain
    // inactive.
    std::vector<SharedTransaction> txs{SampleTx(11), SampleTx(12), SampleTx(13)};
    COutPoint locked{uint256(uint8_t{0x21}), 4};
    CScriptID blinded_script{CScript() << OP_2};

    // The seed is fixed, so the extended public key is the same in each run; the private half goes
    // out of scope with the constructor.
    CommonRecords()
    {
        CExtendedKey master;
        master.SetSeed(std::vector<std::byte>(32, std::byte{0x13}));
        xpub = master.Neuter();
    }
    std::string Address() const { return EncodeDestination(PKHash(addr_key.GetPubKey())); }

    // The ASSERT macros need a void function, and a failed one leaves only Write: the calling test
    // goes on to its load, where the missing records show up again.
    void Write(WalletDatabase& db, uint64_t flags) const
    {
        WalletBatch batch(db);
        // Bit 3 (value 8) goes in next to the caller's flags. Check looks for it separately, so a
        // load that dropped a bit it has no name for would be noticed.
        ASSERT_TRUE(batch.WriteWalletFlags(flags | (uint64_t(1) << 3)));
        ASSERT_TRUE(batch.WriteMinVersion(FEATURE_NEWEST));
        ASSERT_TRUE(batch.WriteName(Address(), "alice"));
        ASSERT_TRUE(batch.WritePurpose(Address(), "send"));
        ASSERT_TRUE(batch.WriteDestData(Address(), "rr1", "request"));
        ASSERT_TRUE(batch.WriteLockedUTXO(locked));
        ASSERT_TRUE(batch.WriteOnlineKey(online_key.GetPubKey()));
        ASSERT_TRUE(batch.WriteOfflineXPub(xpub));
        ASSERT_TRUE(batch.WriteOfflineCounter(17));
        ASSERT_TRUE(batch.WriteOfflineDescriptor("pkh(offline)"));
        ASSERT_TRUE(batch.WriteBlindingDerivationKey(uint256(uint8_t{0x31})));
        ASSERT_TRUE(batch.WriteSpecificBlindingKey(blinded_script, uint256(uint8_t{0x32})));
        CBlockLocator locator;
        locator.vHave.push_back(uint256(uint8_t{0x41}));
        ASSERT_TRUE(batch.WriteBestBlock(locator));
        for (size_t i = 0; i < txs.size(); ++i) {
            // Index 0 is abandoned, index 1 confirmed at position 3 of its block, and index 2
            // inactive without being abandoned. Check reads back the first two, including the
            // block hash and the position.
            const TxState state = i == 0   ? TxState(TxStateInactive{true})
                                 : i == 1 ? TxState(TxStateConfirmed(uint256(uint8_t{0x42}), 7, 3))
                                          : TxState(TxStateInactive{});
            CWalletTx wtx(txs[i], state);
            // Each value below depends on i, so records swapped between transactions cannot pass:
            // i = 2 gives position 2, times 1002 and 2002 and the comment "c2".
            wtx.nOrderPos = int64_t(i);
            wtx.nTimeReceived = 1000 + unsigned(i);
            wtx.nTimeSmart = 2000 + unsigned(i);
            wtx.mapValue["comment"] = "c" + std::to_string(i);
            wtx.vOrderForm.emplace_back("Message", "m");
            ASSERT_TRUE(batch.WriteTx(wtx));
        }
        // The next free position is one past the last used: positions 0, 1 and 2 are taken, so 3
        // is stored.
        ASSERT_TRUE(batch.WriteOrderPosNext(int64_t(txs.size())));
    }

    // Expects the wallet that came from a store filled by this instance's Write, with the same
    // flags. It reads the wallet's members without taking a lock, as the tests have no other
    // thread at work on it.
    void Check(const CWallet& w, uint64_t flags) const
    {
        EXPECT_TRUE(w.IsWalletFlagSet(uint64_t(1) << 3));
        // The legacy test passes 0, which names no bit to ask for.
        if (flags) {
            EXPECT_TRUE(w.IsWalletFlagSet(flags));
        }
        EXPECT_EQ(w.m_wallet_version, int(FEATURE_NEWEST));
        const CTxDestination dest = PKHash(addr_key.GetPubKey());
        // Stops here if the address is missing, because at() on the next line would throw.
        ASSERT_EQ(w.m_address_book.count(dest), 1u);
        const CAddressBookData& entry = w.m_address_book.at(dest);
        EXPECT_EQ(entry.GetLabel(), "alice");
        EXPECT_EQ(entry.purpose, "send");
        EXPECT_EQ(entry.destdata.at("rr1"), "request");
        EXPECT_EQ(w.m_locked_coins, std::set<COutPoint>{locked});
        EXPECT_EQ(w.m_online_key, online_key.GetPubKey());
        EXPECT_EQ(w.m_offline_xpub, xpub);
        EXPECT_EQ(w.m_offline_counter, 17);
        EXPECT_EQ(w.m_offline_desc, "pkh(offline)");
        EXPECT_EQ(w.blinding_derivation_key, uint256(uint8_t{0x31}));
        EXPECT_EQ(w.m_specific_blinding_keys.at(blinded_script), uint256(uint8_t{0x32}));
        EXPECT_EQ(w.m_order_pos_next, int64_t(txs.size()));
        // With equal sizes and each expected hash found in the loop, the map can hold no
        // transaction beyond those written.
        ASSERT_EQ(w.mapWallet.size(), txs.size());
        for (size_t i = 0; i < txs.size(); ++i) {
            const CWalletTx& wtx = w.mapWallet.at(txs[i]->GetHash());
            EXPECT_EQ(wtx.tx->GetHash(), txs[i]->GetHash());
            EXPECT_EQ(wtx.nOrderPos, int64_t(i));
            EXPECT_EQ(wtx.nTimeReceived, 1000 + unsigned(i));
            EXPECT_EQ(wtx.nTimeSmart, 2000 + unsigned(i));
            EXPECT_EQ(wtx.mapValue.at("comment"), "c" + std::to_string(i));
            EXPECT_EQ(wtx.vOrderForm.size(), 1u);
        }
        EXPECT_TRUE(std::holds_alternative<TxStateInactive>(w.mapWallet.at(txs[0]->GetHash()).m_state));
        EXPECT_TRUE(std::get<TxStateInactive>(w.mapWallet.at(txs[0]->GetHash()).m_state).abandoned);
        // get_if gives null for any other state, so the assertion has to come before the fields
        // are read.
        const auto* confirmed = std::get_if<TxStateConfirmed>(&w.mapWallet.at(txs[1]->GetHash()).m_state);
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(confirmed->confirmed_block_hash, uint256(uint8_t{0x42}));
        EXPECT_EQ(confirmed->position_in_block, 3);
        // The order index is separate from mapWallet and is filled during the load, so it is
        // counted by itself.
        EXPECT_EQ(w.m_tx_ordered.size(), txs.size());
    }
};

// Parameterised by file store through LoadTest; each test body runs once per DatabaseFormat named
// at the end of the file.
class LoadRoundTripTest : public LoadTest
{
protected:
    // The flags are set before a key manager is built over the storage. The caller owns the result
    // and has to let it go before the same path is loaded.
    std::unique_ptr<TestWalletStorage> Storage(const fs::path& path, uint64_t flags)
    {
        auto storage = std::make_unique<TestWalletStorage>(Open(path), "writer");
        storage->SetFlags(flags);
        return storage;
    }
};

} // namespace

// Builds a legacy wallet with a manager, notes its state, then loads the store and compares. The
// second pass adds encryption, and there the same key set must come back although the wallet
// starts out locked.
TEST_P(LoadRoundTripTest, LegacyWallet)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const fs::path path = NewPath();
        const CommonRecords common;
        const CKey imported = NewKey();
        const CPubKey imported_pub = imported.GetPubKey();
        // A 1-of-1 multisig script over the imported key, added as a redeem script and looked up
        // by its script ID after the load.
        const CScript redeem = CScript() << OP_1 << std::vector<unsigned char>(imported_pub.begin(), imported_pub.end()) << OP_1 << OP_CHECKMULTISIG;
        const CScript watched = CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3};
        std::set<CKeyHash> keys;
        HDChainState chain;
        std::set<int64_t> external_pool, internal_pool;
        // MASTER is not derived from this record. The keys are encrypted with MASTER itself, and
        // the record only has to come back byte for byte under ID 1.
        CMasterKey mkey;
        mkey.vchCryptedKey.assign(48, 5);
        mkey.vchSalt.assign(8, 6);
        {
            // The manager refers to the storage and is declared after it, so it is destroyed first
            // when the block ends. The block also closes the store before Load opens it.
            auto storage = Storage(path, 0);
            LegacyScriptPubKeyMan spkm(*storage);
            ASSERT_TRUE(spkm.SetupGeneration(true));
            CTxDestination dest;
            bilingual_str error;
            // An address is handed out before the pools are noted, so the comparison covers pools
            // already in use and not just freshly filled ones.
            ASSERT_TRUE(spkm.GetNewDestination(OutputType::BECH32, dest, error));
            {
                // AddKeyPubKey is called with the key store lock held. The inner block releases it
                // again before the calls below, which are made without it.
                std::lock_guard lock(spkm.KeyStoreLock());
                ASSERT_TRUE(spkm.AddKeyPubKey(imported, imported.GetPubKey()));
            }
            ASSERT_TRUE(spkm.AddCScript(redeem));
            ASSERT_TRUE(spkm.AddWatchOnly(watched, 1234));
            // Noted before encryption: encrypting must change how the keys are stored, not which
            // keys the wallet has.
            keys = spkm.GetKeys();
            if (encrypted) {
                WalletBatch batch(storage->GetDatabase());
                // The encrypted keys and the master key record share one transaction. A stop
                // halfway therefore leaves neither in the store, never encrypted keys without
                // their master key record.
                ASSERT_TRUE(batch.TxnBegin());
                ASSERT_TRUE(spkm.Encrypt(MASTER, &batch));
                ASSERT_TRUE(batch.WriteMasterKey(1, mkey));
                ASSERT_TRUE(batch.TxnCommit());
            }
            // Taken after the encryption step, so these are the states the store was left with.
            chain = spkm.GetHDChain();
            external_pool = spkm.ExternalPool();
            internal_pool = spkm.InternalPool();
            common.Write(storage->GetDatabase(), 0);
        }
        // Has to come before the load: the searches for secrets below prove little if debug lines
        // were never logged.
        GetLogger().EnableCategory(BCLog::ALL);
        LogCapture log;
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        ASSERT_EQ(status, WalletLoadStatus::Loaded) << log.Tail(10);
        common.Check(*wallet, 0);
        // No secret in what the load logged, with every category on.
        const std::string logged = log.Text();
        // Looks for the private key's 32 bytes as hex, in memory order. The next check uses
        // GetHex, which prints a uint256 with its bytes reversed, so the blinding key is sought in
        // that form.
        EXPECT_EQ(logged.find(ToHexString(std::span<const uint8_t>(imported.begin(), imported.size()))), std::string::npos);
        EXPECT_EQ(logged.find(uint256(uint8_t{0x31}).GetHex()), std::string::npos);
        EXPECT_TRUE(wallet->IsLegacy());
        LegacyScriptPubKeyMan* legacy = wallet->GetLegacyScriptPubKeyMan();
        ASSERT_TRUE(legacy);
        EXPECT_EQ(legacy->GetHDChain().seed_id, chain.seed_id);
        EXPECT_EQ(legacy->GetHDChain().nExternalChainCounter, chain.nExternalChainCounter);
        EXPECT_EQ(legacy->GetHDChain().nInternalChainCounter, chain.nInternalChainCounter);
        EXPECT_EQ(legacy->ExternalPool(), external_pool);
        EXPECT_EQ(legacy->InternalPool(), internal_pool);
        EXPECT_TRUE(legacy->HaveCScript(CScriptID(redeem)));
        EXPECT_TRUE(legacy->HaveWatchOnly(watched));
        if (encrypted) {
            EXPECT_EQ(wallet->master_keys.size(), 1u);
            EXPECT_EQ(wallet->master_keys.at(1).vchCryptedKey, mkey.vchCryptedKey);
            // Must be asked before m_master_key is set below, since setting it unlocks the wallet.
            EXPECT_TRUE(wallet->IsLocked());
            // As many encrypted keys as keys noted before encryption, so none was lost or left
            // out.
            EXPECT_EQ(legacy->CryptedKeys().size(), keys.size());
            // m_master_key is written under the wallet mutex. CheckDecryptionKey then has to
            // accept the same key that Encrypt was given.
            std::lock_guard lock(wallet->m_wallet_mutex);
            wallet->m_master_key = MASTER;
            EXPECT_TRUE(legacy->CheckDecryptionKey(MASTER));
        }
        EXPECT_EQ(legacy->GetKeys(), keys);
        EXPECT_TRUE(legacy->HaveKey(imported.GetPubKey().GetID()));
        // There is one metadata record more than there are keys, as the watched script has its
        // own. With 10 keys the plain line reads "10 plaintext, 0 encrypted, 11 w/ metadata".
        const std::string counts = encrypted ? tinyformat::format("Keys: 0 plaintext, %u encrypted, %u w/ metadata", keys.size(), keys.size() + 1)
                                             : tinyformat::format("Keys: %u plaintext, 0 encrypted, %u w/ metadata", keys.size(), keys.size() + 1);
        EXPECT_TRUE(log.Has(counts)) << log.Tail(10);
        // The number is FEATURE_NEWEST, which CommonRecords stored as the minimum version.
        EXPECT_TRUE(log.Has("[loadtest] Wallet File Version = 169900")) << log.Tail(10);
    }
}

// Eight managers share one master key and differ in output type and side. Scripts, caches and IDs
// are noted per manager ID, then compared with what the load rebuilt.
TEST_P(LoadRoundTripTest, DescriptorWalletOfEightManagers)
{
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{0x51}));
    const uint64_t flags = WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED;
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const fs::path path = NewPath();
        const CommonRecords common;
        std::map<uint256, std::vector<CScript>> scripts;
        std::map<uint256, DescriptorCache> caches;
        std::map<std::pair<OutputType, bool>, uint256> active;
        {
            auto storage = Storage(path, flags);
            std::vector<std::unique_ptr<DescriptorScriptPubKeyMan>> managers;
            // Two sides times four output types make the eight managers counted after the load.
            for (const bool internal : {false, true}) {
                for (const OutputType type : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32, OutputType::BECH32M}) {
                    auto spkm = std::make_unique<DescriptorScriptPubKeyMan>(*storage);
                    ASSERT_TRUE(spkm->SetupDescriptorGeneration(master, type, internal));
                    CTxDestination dest;
                    bilingual_str error;
                    ASSERT_TRUE(spkm->GetNewDestination(type, dest, error));
                    WalletBatch batch(storage->GetDatabase());
                    ASSERT_TRUE(batch.WriteActiveScriptPubKeyMan(uint8_t(type), spkm->GetID(), internal));
                    // The ID is noted before the manager is moved into the vector on the next
                    // line; after that spkm is null.
                    active[{type, internal}] = spkm->GetID();
                    managers.push_back(std::move(spkm));
                }
            }
            if (encrypted) {
                WalletBatch batch(storage->GetDatabase());
                ASSERT_TRUE(batch.TxnBegin());
                // All eight managers and the master key record go into one transaction, so the
                // store never holds a mix of plain and encrypted managers.
                for (auto& spkm : managers) ASSERT_TRUE(spkm->Encrypt(MASTER, &batch));
                CMasterKey mkey;
                mkey.vchCryptedKey.assign(48, 5);
                mkey.vchSalt.assign(8, 6);
                ASSERT_TRUE(batch.WriteMasterKey(1, mkey));
                ASSERT_TRUE(batch.TxnCommit());
            }
            for (auto& spkm : managers) {
                scripts[spkm->GetID()] = spkm->AllScripts();
                // GetWalletDescriptor is read under the descriptor mutex, while AllScripts is
                // called before the lock is taken.
                std::lock_guard lock(spkm->DescMutex());
                caches[spkm->GetID()] = spkm->GetWalletDescriptor().cache;
            }
            // A last-hardened entry of its own, as the cache upgrade writes.
            WalletBatch batch(storage->GetDatabase());
            ASSERT_TRUE(batch.WriteDescriptorLastHardenedCache(master.Neuter(), managers[0]->GetID(), 9));
            // The batch changes the store only, not the manager or the copy noted above, so the
            // same entry at index 9 is added to the expected cache by hand.
            caches[managers[0]->GetID()].CacheLastHardenedXpub(9, master.Neuter());
            common.Write(storage->GetDatabase(), flags);
        }
        LogCapture log;
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        ASSERT_EQ(status, WalletLoadStatus::Loaded) << log.Tail(10);
        common.Check(*wallet, flags);
        // With the descriptor flag stored, the load must not create a legacy manager on the side.
        EXPECT_FALSE(wallet->GetLegacyScriptPubKeyMan());
        ASSERT_EQ(wallet->m_managers_by_id.size(), 8u);
        for (const auto& [side, id] : active) {
            ScriptPubKeyMan* spkm = wallet->GetScriptPubKeyMan(side.first, side.second);
            ASSERT_TRUE(spkm);
            EXPECT_EQ(spkm->GetID(), id);
        }
        for (const auto& [id, expected] : scripts) {
            // The cast gives null for a manager of another kind, so this also checks the type the
            // load chose.
            auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(id));
            ASSERT_TRUE(spkm);
            EXPECT_EQ(spkm->AllScripts(), expected);
            {
                std::lock_guard lock(spkm->DescMutex());
                // Copied under the mutex, then compared with the noted cache in its three parts.
                const DescriptorCache loaded = spkm->GetWalletDescriptor().cache;
                EXPECT_EQ(loaded.GetCachedParentXpubs(), caches.at(id).GetCachedParentXpubs());
                EXPECT_EQ(loaded.GetCachedDerivedXpubs(), caches.at(id).GetCachedDerivedXpubs());
                EXPECT_EQ(loaded.GetCachedLastHardenedXpubs(), caches.at(id).GetCachedLastHardenedXpubs());
            }
            // Must hold for encrypted keys as well: in the first round of this loop the wallet is
            // still locked.
            EXPECT_TRUE(spkm->HavePrivateKeys());
            if (encrypted) {
                // Each manager holds the one master key, in encrypted form only. Eight managers
                // with one key each give the total of 8 in the log line below.
                EXPECT_EQ(spkm->PlainKeyCount(), 0u);
                EXPECT_EQ(spkm->CryptedKeys().size(), 1u);
                std::lock_guard lock(wallet->m_wallet_mutex);
                wallet->m_master_key = MASTER;
                EXPECT_TRUE(spkm->CheckDecryptionKey(MASTER));
            } else {
                EXPECT_EQ(spkm->PlainKeyCount(), 1u);
            }
        }
        EXPECT_TRUE(log.Has(encrypted ? "Keys: 0 plaintext, 8 encrypted, 0 w/ metadata, 8 total" : "Keys: 8 plaintext, 0 encrypted, 0 w/ metadata, 8 total"))
            << log.Tail(10);
    }
}

// Replacing the seed must not lose track of the old one: after a load its chain has to be listed
// as inactive, under the old seed's ID.
TEST_P(LoadRoundTripTest, InactiveSeedsOfALegacyWalletAreFollowed)
{
    const fs::path path = NewPath();
    CKeyHash old_seed;
    {
        auto storage = Storage(path, 0);
        LegacyScriptPubKeyMan spkm(*storage);
        ASSERT_TRUE(spkm.SetupGeneration(true));
        old_seed = spkm.GetHDChain().seed_id;
        // A new seed: the keys of the first one stay, its chain goes inactive.
        ASSERT_TRUE(spkm.SetupGeneration(true));
        // Guards the test itself: with an unchanged seed there would be no inactive chain to find.
        ASSERT_NE(spkm.GetHDChain().seed_id, old_seed);
    }
    WalletLoadStatus status;
    auto wallet = Load(path, status);
    ASSERT_EQ(status, WalletLoadStatus::Loaded);
    const auto inactive = wallet->GetLegacyScriptPubKeyMan()->GetInactiveHDChains();
    ASSERT_EQ(inactive.count(old_seed), 1u);
    EXPECT_EQ(inactive.size(), 1u);
    // The old chain must come back with its progress, not only its ID: at least three external
    // keys were derived before the seed was replaced.
    EXPECT_GE(inactive.at(old_seed).chain.nExternalChainCounter, 3u);
}

// Runs each test above once on SQLite and once on Berkeley DB.
INSTANTIATE_TEST_SUITE_P(Stores, LoadRoundTripTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);
