// The record reader on single records: what each record type applies to a
// fresh wallet or collects for the end of the walk, and the exact text and
// result of each way a record can be wrong. Nothing is read back after a
// reopen here, so the wallets sit on in-memory stores.
#include <test/wallet/load_fixture.h>

#include <hash.h>
#include <util/bip32.h>
#include <script/destination_io.h>
#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <wallet/legacy_spkm.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Each call draws a new random key, so a test that needs the public and the secret half to match
// has to keep the returned key. The true asks for a compressed public key, which is 33 bytes long.
CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// The hash runs over the raw public key bytes followed by the raw secret bytes, without length
// prefixes. Key records carry it behind the secret, so it ties the two halves together: changing
// either one changes the value.
uint256 CheckValue(const CPubKey& pubkey, const CPrivKey& privkey)
{
    return Hash256(std::span<const unsigned char>(pubkey.data(), pubkey.size()), std::span<const unsigned char>(privkey.data(), privkey.size()));
}

/** One fresh wallet and the scan state of one load. */
class RecordReader
{
public:
    std::unique_ptr<CWallet> wallet{NewWallet(MakeInMemoryStore())};
    // Lives as long as the reader, so counters and collected records add up over several reads on
    // one object. Tests that need counts for a single record make a new reader.
    CWalletScanState wss;
    std::string type;
    std::string error;

    // Clears type and error first, so what a test sees afterwards comes from this record alone,
    // while wss carries over. The wallet lock is taken here because this form of ReadKeyValue is
    // called with it already held.
    bool ReadRaw(const Bytes& key, const Bytes& value, const RecordTypeFilter& filter = nullptr)
    {
        CDataStream ks = StreamOf(key);
        CDataStream vs = StreamOf(value);
        type.clear();
        error.clear();
        std::lock_guard lock(wallet->m_wallet_mutex);
        return ReadKeyValue(wallet.get(), ks, vs, wss, type, error, filter);
    }
    // A pair serializes as its members one after the other, so a key built as a pair of type and
    // rest gives the type string first and then the fields of that type.
    template <typename K, typename V>
    bool Read(const K& key, const V& value)
    {
        return ReadRaw(Serialized(key), Serialized(value));
    }
    // Has to run before the records it should affect, because the reader looks at the flag when a
    // record arrives. The fatal assert leaves only this function, not the calling test.
    void MakeDescriptorWallet()
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        ASSERT_TRUE(wallet->LoadWalletFlags(WALLET_FLAG_DESCRIPTORS));
    }
    // Asks the wallet on every call, since the manager can appear between two reads. Use it only
    // once a record has brought the manager into being; WatchScriptByte tests the pointer first
    // because a fresh wallet may have none.
    LegacyScriptPubKeyMan& Legacy()
    {
        LegacyScriptPubKeyMan* legacy = wallet->GetLegacyScriptPubKeyMan();
        EXPECT_TRUE(legacy);
        return *legacy;
    }
};

class LoadRecordsTest : public ::testing::Test
{
protected:
    // As a fixture member it is built before SetUp and before the test body, so the chain is
    // chosen before a RecordReader creates its wallet.
    TempDir m_dir{"korvane_loadrec"}; // selects the chain
    // Set before the wallets are made, so that a key pool filled by one of them stays at a few
    // keys.
    void SetUp() override { g_args.ForceSetArg("-keypool", "3"); }
};

} // namespace

// The value is a character, not a number: '1' (0x31) adds the script and '0' (0x30) does not. Both
// records read successfully and both are counted, so the count alone does not tell how many
// scripts are watched.
TEST_F(LoadRecordsTest, WatchScriptByte)
{
    const CScript script = CScript() << OP_TRUE << OP_DROP;
    RecordReader r;
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::WATCHS, script), uint8_t{'0'}));
    EXPECT_EQ(r.type, "watchs");
    EXPECT_EQ(r.wss.m_watch_script_count, 1u);
    EXPECT_FALSE(r.wallet->GetLegacyScriptPubKeyMan() && r.Legacy().HaveWatchOnly(script));
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::WATCHS, script), uint8_t{'1'}));
    EXPECT_EQ(r.wss.m_watch_script_count, 2u);
    EXPECT_TRUE(r.Legacy().HaveWatchOnly(script));
}

// A secret may be followed by a check value. If one is there, it decides; if it is missing, cut
// short or all zero, the secret is compared with the public key instead. The two paths report
// different errors, which is how the cases show which one ran.
TEST_F(LoadRecordsTest, PlainKeyCheckValue)
{
    struct Case {
        const char* name;
        // Takes the key as a parameter because each case gets its own key inside the loop, after
        // this table has been built.
        std::function<Bytes(const CKey&)> value;
        bool ok;
        const char* error;
    };
    // The last case appends 31 bytes, one fewer than a uint256 needs. The read of the check value
    // cannot complete, and the record is accepted like one that has none.
    const std::vector<Case> cases{
        {"without check value", [](const CKey& k) { return Serialized(k.GetPrivKey()); }, true, ""},
        {"all-zero check value", [](const CKey& k) { return Serialized(std::make_pair(k.GetPrivKey(), uint256())); }, true, ""},
        {"right check value",
         [](const CKey& k) { return Serialized(std::make_pair(k.GetPrivKey(), CheckValue(k.GetPubKey(), k.GetPrivKey()))); }, true, ""},
        {"wrong check value", [](const CKey& k) { return Serialized(std::make_pair(k.GetPrivKey(), uint256::ONE)); }, false,
         "Error reading wallet database: CPubKey/CPrivKey corrupt"},
        {"another key's secret without check value", [](const CKey&) { return Serialized(NewKey().GetPrivKey()); }, false,
         "Error reading wallet database: CPrivKey corrupt"},
        {"short check value", [](const CKey& k) { Bytes v = Serialized(k.GetPrivKey()); v.resize(v.size() + 31, 1); return v; }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordReader r;
        const CKey key = NewKey();
        EXPECT_EQ(r.ReadRaw(Serialized(std::make_pair(DBKeys::KEY, key.GetPubKey())), c.value(key)), c.ok);
        EXPECT_EQ(r.error, c.error);
        // Holds for refused records too: a plain key is counted once its public key is found
        // valid, before the secret is checked.
        EXPECT_EQ(r.wss.m_plaintext_key_count, 1u);
        if (c.ok) {
            EXPECT_TRUE(r.Legacy().HaveKey(key.GetPubKey().GetID()));
        }
    }
    // A public key whose header announces another length.
    RecordReader r;
    Bytes bad_pub = Serialized(std::make_pair(DBKeys::KEY, NewKey().GetPubKey()));
    // Index 5 is the first byte of the public key itself: one length byte for the type, its three
    // characters, then one length byte for the key. The stored length still says 33, but 0x05 is
    // no header of a compressed or uncompressed key, so the key reads as invalid and is not
    // counted.
    bad_pub[1 + 3 + 1] = 0x05;
    EXPECT_FALSE(r.ReadRaw(bad_pub, Serialized(NewKey().GetPrivKey())));
    EXPECT_EQ(r.error, "Error reading wallet database: CPubKey corrupt");
    EXPECT_EQ(r.wss.m_plaintext_key_count, 0u);
}

// Unlike a plain key record, a descriptor key record must have a check value, and an all-zero one
// is compared like any other instead of being taken as absent.
TEST_F(LoadRecordsTest, DescriptorKeyNeedsItsCheckValue)
{
    RecordReader r;
    const CKey key = NewKey();
    const uint256 id(uint8_t{5});
    const auto record_key = std::make_pair(DBKeys::WALLETDESCRIPTORKEY, std::make_pair(id, key.GetPubKey()));
    EXPECT_FALSE(r.Read(record_key, key.GetPrivKey()));
    // The stream's exception ends up as the error text. Only the start is compared, since the rest
    // of the message belongs to the standard library and differs between platforms.
    EXPECT_EQ(r.error.rfind("CDataStream::read(): end of data", 0), 0u) << r.error;
    EXPECT_FALSE(r.Read(record_key, std::make_pair(key.GetPrivKey(), uint256())));
    EXPECT_EQ(r.error, "Error reading wallet database: CPubKey/CPrivKey corrupt");
    EXPECT_TRUE(r.Read(record_key, std::make_pair(key.GetPrivKey(), CheckValue(key.GetPubKey(), key.GetPrivKey()))));
    // Collected in the scan state under the descriptor id and key id together, so the same key may
    // occur under several descriptors.
    EXPECT_EQ(r.wss.m_desc_keys.count({id, key.GetPubKey().GetID()}), 1u);
    // Three records were read and two of them refused, yet all three count, because counting comes
    // before the check value is looked at.
    EXPECT_EQ(r.wss.m_plaintext_key_count, 3u);
}

// The checksum covers the encrypted bytes only, so it can be checked without a passphrase. The
// secret here is no real ciphertext, which does not matter, as reading a record never decrypts it.
TEST_F(LoadRecordsTest, EncryptedKeyChecksum)
{
    const std::vector<unsigned char> secret(48, 0x33);
    {
        RecordReader r;
        EXPECT_TRUE(r.Read(std::make_pair(DBKeys::CRYPTED_KEY, NewKey().GetPubKey()), secret));
        EXPECT_EQ(r.wss.m_encrypted_key_count, 1u);
        EXPECT_TRUE(r.wss.m_encrypted);
        // With no checksum nothing vouches for the encrypted bytes, so the manager does not regard
        // its keys as verified.
        EXPECT_FALSE(r.Legacy().KeysVerified());
    }
    {
        RecordReader r;
        EXPECT_TRUE(r.Read(std::make_pair(DBKeys::CRYPTED_KEY, NewKey().GetPubKey()), std::make_pair(secret, Hash256(secret))));
        EXPECT_EQ(r.wss.m_encrypted_key_count, 1u);
    }
    RecordReader r;
    EXPECT_FALSE(r.Read(std::make_pair(DBKeys::CRYPTED_KEY, NewKey().GetPubKey()), std::make_pair(secret, uint256::ONE)));
    EXPECT_EQ(r.error, "Error reading wallet database: Encrypted key corrupt");
    // The opposite order to plain keys: a damaged encrypted key is neither counted nor does it
    // mark the wallet as encrypted.
    EXPECT_EQ(r.wss.m_encrypted_key_count, 0u);
    EXPECT_FALSE(r.wss.m_encrypted);
}

// The ids arrive as 7 and then 3, and the maximum stays 7, so it follows the highest id and not
// the latest. A repeated id is an error and leaves the two stored keys in place.
TEST_F(LoadRecordsTest, MasterKeyIds)
{
    RecordReader r;
    CMasterKey mk;
    mk.vchCryptedKey.assign(48, 1);
    mk.vchSalt.assign(8, 2);
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::MASTER_KEY, uint32_t{7}), mk));
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::MASTER_KEY, uint32_t{3}), mk));
    EXPECT_EQ(r.wallet->master_key_max_id, 7u);
    EXPECT_FALSE(r.Read(std::make_pair(DBKeys::MASTER_KEY, uint32_t{7}), mk));
    EXPECT_EQ(r.error, "Error reading wallet database: duplicate CMasterKey id 7");
    EXPECT_EQ(r.wallet->master_keys.size(), 2u);
}

// An accepted path has three hardened elements: 0', then 0' for the external or 1' for the
// internal side, then the key index. The matching counter becomes index + 1, the next unused one:
// m/0'/1'/5' gives internal 6 and version 2, m/0'/0'/5' gives external 6 and version 1.
TEST_F(LoadRecordsTest, KeyMetadataRebuildsHDChains)
{
    // The hardened bit of a path element: H + 5 is what a text path writes as 5'.
    constexpr uint32_t H = 0x80000000;
    struct Case {
        std::vector<uint32_t> path;
        // Selects where the path is stored, in the binary key origin or in the text. Both forms
        // have to lead to the same chain.
        bool via_origin;
        const char* error; // null: accepted
        int version;
        uint32_t external, internal;
    };
    const std::vector<Case> cases{
        {{H, H + 1, H + 5}, true, nullptr, 2, 0, 6},
        {{H, H + 1, H + 5}, false, nullptr, 2, 0, 6},
        {{H, H, H + 5}, false, nullptr, 1, 6, 0},
        {{H, H, H + 5}, true, nullptr, 1, 6, 0},
        {{H + 1, H, H}, false, "Unexpected path index of 0x80000001 (expected 0x80000000) for the element at index 0", 0, 0, 0},
        {{H, H + 2, H}, true, "Unexpected path index of 0x80000002 (expected 0x80000000 or 0x80000001) for the element at index 1", 0, 0, 0},
        {{H, H, 5}, true, "Unexpected path index of 0x00000005 (expected to be greater than or equal to 0x80000000)", 0, 0, 0},
        {{H, H}, false, "Error reading wallet database: keymeta found with unexpected path", 0, 0, 0},
    };
    const CKeyHash seed(Blob160(std::vector<unsigned char>(20, 0x42)));
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatHDKeypath(c.path) + (c.via_origin ? " (origin)" : " (text)"));
        RecordReader r;
        KeyMetadataRecord meta(100);
        meta.hd_seed_id = seed;
        meta.hdKeypath = WriteHDKeypath(c.path);
        if (c.via_origin) {
            meta.has_key_origin = true;
            meta.key_origin.path = c.path;
            // A text of one element could not produce the expected counters or the expected
            // messages, so a passing case proves that the text was not consulted.
            meta.hdKeypath = "m/9"; // the origin wins over the text
        }
        const CKey key = NewKey();
        EXPECT_EQ(r.Read(std::make_pair(DBKeys::KEYMETA, key.GetPubKey()), meta), c.error == nullptr);
        EXPECT_EQ(r.error, c.error ? c.error : "");
        EXPECT_EQ(r.wss.m_metadata_count, 1u);
        // The metadata is kept also when its path is refused.
        EXPECT_EQ(r.Legacy().KeyMetadata().count(key.GetPubKey().GetID()), 1u);
        // A refused path must not leave a half-built chain behind for its seed.
        if (c.error) {
            EXPECT_TRUE(r.wss.m_inactive_hd_chains.empty());
            continue;
        }
        // Fatal, because the at() below would throw if the seed had no chain.
        ASSERT_EQ(r.wss.m_inactive_hd_chains.count(seed), 1u);
        const HDChainState& chain = r.wss.m_inactive_hd_chains.at(seed);
        EXPECT_EQ(chain.nVersion, c.version);
        EXPECT_EQ(chain.seed_id, seed);
        EXPECT_EQ(chain.nExternalChainCounter, c.external);
        EXPECT_EQ(chain.nInternalChainCounter, c.internal);
    }
    // Counters only grow; the seed key itself ("s") counts as external 0.
    RecordReader r;
    // The three records share one seed and therefore one chain. The first raises the counter to 9
    // + 1 = 10; the other two would give 3 and 1, and neither may lower it, or indexes already
    // used would be handed out again.
    for (const char* path : {"m/0'/0'/9'", "m/0'/0'/2'", "s"}) {
        KeyMetadataRecord meta(100);
        meta.hd_seed_id = seed;
        meta.hdKeypath = path;
        EXPECT_TRUE(r.Read(std::make_pair(DBKeys::KEYMETA, NewKey().GetPubKey()), meta)) << path;
    }
    EXPECT_EQ(r.wss.m_inactive_hd_chains.at(seed).nExternalChainCounter, 10u);
    // Not HD: nothing to rebuild; an unparsable text fails.
    KeyMetadataRecord plain(100);
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::KEYMETA, NewKey().GetPubKey()), plain));
    KeyMetadataRecord bad(100);
    bad.hd_seed_id = seed;
    bad.hdKeypath = "m/x";
    EXPECT_FALSE(r.Read(std::make_pair(DBKeys::KEYMETA, NewKey().GetPubKey()), bad));
    EXPECT_EQ(r.error, "Error reading wallet database: keymeta with invalid HD keypath");
}

// The key names the output type and the record type names the side, so the same output type can be
// active once on each side. A second id for a taken slot fails, and the first one stays.
TEST_F(LoadRecordsTest, ActiveManagersOnePerTypeAndSide)
{
    RecordReader r;
    const auto ext = [](OutputType t) { return std::make_pair(DBKeys::ACTIVEEXTERNALSPK, uint8_t(t)); };
    const auto in = [](OutputType t) { return std::make_pair(DBKeys::ACTIVEINTERNALSPK, uint8_t(t)); };
    EXPECT_TRUE(r.Read(ext(OutputType::BECH32), uint256(uint8_t{1})));
    EXPECT_TRUE(r.Read(in(OutputType::BECH32), uint256(uint8_t{2})));
    EXPECT_FALSE(r.Read(ext(OutputType::BECH32), uint256(uint8_t{3})));
    EXPECT_EQ(r.error, "Multiple ScriptPubKeyMans specified for a single type");
    // The ids are only collected here. No manager with these ids exists in the wallet, and the
    // records are accepted all the same.
    EXPECT_EQ(r.wss.m_active_external.at(OutputType::BECH32), uint256(uint8_t{1}));
    EXPECT_EQ(r.wss.m_active_internal.at(OutputType::BECH32), uint256(uint8_t{2}));
}

// Parent and derived entries share one record type and differ only in what follows the descriptor
// id: one index of four bytes for a parent, two indexes for a derived key. Last hardened entries
// have a record type of their own.
TEST_F(LoadRecordsTest, DescriptorCacheEntries)
{
    RecordReader r;
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{9}));
    const CExtendedPubKey xpub = master.Neuter();
    const uint256 id(uint8_t{6});
    const auto cache_key = std::make_pair(DBKeys::WALLETDESCRIPTORCACHE, id);
    EXPECT_TRUE(r.Read(std::make_pair(cache_key, uint32_t{0}), ExtPubKeyOut{xpub}));
    EXPECT_TRUE(r.Read(std::make_pair(cache_key, std::make_pair(uint32_t{1}, uint32_t{17})), ExtPubKeyOut{xpub}));
    EXPECT_TRUE(r.Read(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORLHCACHE, id), uint32_t{2}), ExtPubKeyOut{xpub}));
    const DescriptorCache& cache = r.wss.m_desc_caches.at(id);
    CExtendedPubKey got;
    EXPECT_TRUE(cache.GetCachedParentXpub(0, got));
    EXPECT_EQ(got, xpub);
    // Index 1 was stored only as a derived entry (1, 17), so it must not turn up among the
    // parents.
    EXPECT_FALSE(cache.GetCachedParentXpub(1, got));
    EXPECT_TRUE(cache.GetCachedDerivedXpub(1, 17, got));
    EXPECT_TRUE(cache.GetCachedLastHardenedXpub(2, got));
    // Extended keys are 74 bytes: 73 or 75 fail the record, nothing cached.
    for (size_t size : {size_t{73}, size_t{75}, size_t{0}}) {
        // A byte vector serializes with its length in front, so the size given here is the length
        // the reader sees. Index 4 is used by no earlier record, so a hit below could only come
        // from one of these refused values.
        EXPECT_FALSE(r.Read(std::make_pair(cache_key, uint32_t{4}), std::vector<unsigned char>(size, 2))) << size;
        EXPECT_FALSE(cache.GetCachedParentXpub(4, got));
    }
}

TEST_F(LoadRecordsTest, TransactionRecords)
{
    RecordReader r;
    const SharedTransaction tx = SampleTx(1);
    CWalletTx wtx(tx, TxStateInactive{});
    // An explicit position keeps m_unordered_tx_seen clear. The flag is sticky for the whole scan,
    // so this has to be checked before the record without a position is read.
    wtx.nOrderPos = 4;
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::TX, tx->GetHash()), wtx));
    EXPECT_FALSE(r.wss.m_unordered_tx_seen);
    // The duplicate check below relies on this entry being present: the second read fails because
    // the hash is already in mapWallet.
    ASSERT_EQ(r.wallet->mapWallet.count(tx->GetHash()), 1u);
    // The same transaction again: the file holds it twice (salvage).
    EXPECT_FALSE(r.Read(std::make_pair(DBKeys::TX, tx->GetHash()), wtx));
    EXPECT_TRUE(r.wss.m_corrupt_tx_seen);
    // A value holding another transaction than the key names fails silently.
    const SharedTransaction other = SampleTx(2);
    EXPECT_FALSE(r.Read(std::make_pair(DBKeys::TX, other->GetHash()), CWalletTx(SampleTx(3), TxStateInactive{})));
    // The error text is empty, so a caller has to go by the return value to notice this failure.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.wallet->mapWallet.count(other->GetHash()), 0u);
    // Without an order position.
    CWalletTx unordered(SampleTx(5), TxStateInactive{});
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::TX, unordered.tx->GetHash()), unordered));
    EXPECT_TRUE(r.wss.m_unordered_tx_seen);
    // A very old record's trailing fields: the upgrade note and the new field.
    CWalletTx old(SampleTx(6), TxStateInactive{});
    // This value marks the record as one with extra fields behind it, and the reader goes on to
    // read them.
    old.fTimeReceivedIsTxTime = 31703;
    Bytes value = Serialized(old);
    // The tail is two bytes and a string, placed after the complete transaction record. Its first
    // byte, 1, replaces 31703 as the field's value and also appears in the note.
    const Bytes tail = Serialized(std::make_pair(std::make_pair(uint8_t{1}, uint8_t{0}), std::string("x")));
    value.insert(value.end(), tail.begin(), tail.end());
    EXPECT_TRUE(r.ReadRaw(Serialized(std::make_pair(DBKeys::TX, old.tx->GetHash())), value));
    // A successful read can still leave text in error, so a non-empty string alone does not mean
    // that the record was refused.
    EXPECT_EQ(r.error, "LoadWallet() upgrading tx ver=31703 1 " + old.tx->GetHash().ToString());
    EXPECT_EQ(r.wallet->mapWallet.at(old.tx->GetHash()).fTimeReceivedIsTxTime, 1u);
    // The hash is kept in the scan state, so the end of the walk can tell which transactions were
    // changed while loading.
    EXPECT_EQ(r.wss.m_upgraded_txids, std::vector<uint256>{old.tx->GetHash()});
}

TEST_F(LoadRecordsTest, WalletMembers)
{
    RecordReader r;
    const CKey key = NewKey();
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{3}));
    const CExtendedPubKey xpub = master.Neuter();
    const std::string address = EncodeDestination(PKHash(key.GetPubKey()));
    // Purpose, name and destination data are separate records under the same address. They meet in
    // one address book entry whatever comes first; here the purpose arrives before the name.
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::PURPOSE, address), std::string("receive")));
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::NAME, address), std::string("alice")));
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::DESTDATA, std::make_pair(address, std::string("used"))), std::string("1")));
    EXPECT_TRUE(r.Read(DBKeys::ORDERPOSNEXT, int64_t{12}));
    EXPECT_TRUE(r.Read(DBKeys::ONLINEKEY, key.GetPubKey()));
    EXPECT_TRUE(r.Read(DBKeys::OFFLINEXPUB, ExtPubKeyOut{xpub}));
    EXPECT_TRUE(r.Read(DBKeys::OFFLINECOUNTER, int32_t{8}));
    EXPECT_TRUE(r.Read(DBKeys::OFFLINEDESC, std::string("wpkh(xyz)")));
    EXPECT_TRUE(r.Read(DBKeys::BLINDINGDERIVATIONKEY, uint256(uint8_t{0x77})));
    // The record key holds the bare 20-byte hash, and the wallet map looks it up as a CScriptID.
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::SPECIFICBLINDINGKEY, Blob160(std::vector<unsigned char>(20, 1))), uint256(uint8_t{0x78})));
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::LOCKED_UTXO, std::make_pair(uint256(uint8_t{2}), uint32_t{3})), uint8_t{'1'}));

    const CTxDestination dest = PKHash(key.GetPubKey());
    ASSERT_EQ(r.wallet->m_address_book.count(dest), 1u);
    const CAddressBookData& entry = r.wallet->m_address_book.at(dest);
    EXPECT_EQ(entry.GetLabel(), "alice");
    // An entry counts as change until a label is set, so the name record is what makes this one an
    // ordinary address.
    EXPECT_FALSE(entry.IsChange());
    EXPECT_EQ(entry.purpose, "receive");
    EXPECT_EQ(entry.destdata.at("used"), "1");
    EXPECT_EQ(r.wallet->m_order_pos_next, 12);
    EXPECT_EQ(r.wallet->m_online_key, key.GetPubKey());
    EXPECT_EQ(r.wallet->m_offline_xpub, xpub);
    EXPECT_EQ(r.wallet->m_offline_counter, 8);
    EXPECT_EQ(r.wallet->m_offline_desc, "wpkh(xyz)");
    EXPECT_EQ(r.wallet->blinding_derivation_key, uint256(uint8_t{0x77}));
    EXPECT_EQ(r.wallet->m_specific_blinding_keys.at(CScriptID(Blob160(std::vector<unsigned char>(20, 1)))), uint256(uint8_t{0x78}));
    EXPECT_EQ(r.wallet->m_locked_coins.count(COutPoint(uint256(uint8_t{2}), 3)), 1u);

    // A second blinding derivation key breaks the reader's invariant: the
    // record fails, the first key stays.
    EXPECT_FALSE(r.Read(DBKeys::BLINDINGDERIVATIONKEY, uint256(uint8_t{0x79})));
    // The message contains the text of the condition that failed, so renaming that expression in
    // the reader breaks this comparison.
    EXPECT_NE(r.error.find("pwallet->blinding_derivation_key.IsNull()"), std::string::npos) << r.error;
    EXPECT_EQ(r.wallet->blinding_derivation_key, uint256(uint8_t{0x77}));
    // Only the default key's validity is checked.
    EXPECT_TRUE(r.Read(DBKeys::DEFAULTKEY, key.GetPubKey()));
    EXPECT_FALSE(r.Read(DBKeys::DEFAULTKEY, CPubKey()));
    EXPECT_EQ(r.error, "Error reading wallet database: Default Key corrupt");
}

// Some retired types are still recognised: they are skipped without reading the value and are not
// counted as unknown. Unknown types are skipped too, but counted, so newer records do not make a
// wallet unreadable.
TEST_F(LoadRecordsTest, TypesOutsideTheTable)
{
    RecordReader r;
    for (const char* type : {"bestblock", "bestblock_nomerkle", "minversion", "acentry", "version", "settings", "flags"}) {
        // The single byte 0xff announces an eight-byte length that never follows, so an attempt to
        // parse the value would fail.
        EXPECT_TRUE(r.ReadRaw(Serialized(std::string(type)), Bytes{0xff})) << type;
    }
    EXPECT_EQ(r.wss.m_unknown_record_count, 0u);
    // Type names are case-sensitive: "Key" is not the plain key type, so it goes to the unknown
    // ones and its empty value does no harm.
    EXPECT_TRUE(r.ReadRaw(Serialized(std::string("Key")), Bytes{}));
    EXPECT_TRUE(r.ReadRaw(Serialized(std::string("somethingnew")), Bytes{0xff}));
    EXPECT_EQ(r.wss.m_unknown_record_count, 2u);
    // A key without a readable type.
    EXPECT_FALSE(r.ReadRaw(Bytes{0x05, 'k'}, Bytes{}));
    EXPECT_EQ(r.type, "");
}

// The type is read before the filter is asked, so it is reported even for a skipped record.
// Skipping returns true, which means true does not prove that something was loaded.
TEST_F(LoadRecordsTest, FilterSkipsUnread)
{
    RecordReader r;
    const CKey key = NewKey();
    const RecordTypeFilter only_keys = [](const std::string& type) { return WalletBatch::IsKeyType(type); };
    // 0xfd announces a two-byte length that is missing. The read succeeds only because the filter
    // stops it before the value is touched.
    EXPECT_TRUE(r.ReadRaw(Serialized(std::make_pair(DBKeys::NAME, std::string("x"))), Bytes{0xfd}, only_keys));
    EXPECT_EQ(r.type, "name");
    EXPECT_TRUE(r.wallet->m_address_book.empty());
    EXPECT_TRUE(r.ReadRaw(Serialized(std::make_pair(DBKeys::KEY, key.GetPubKey())), Serialized(key.GetPrivKey()), only_keys));
    EXPECT_TRUE(r.Legacy().HaveKey(key.GetPubKey().GetID()));

    // The form for salvage takes the wallet lock itself.
    RecordReader s;
    CDataStream ks = StreamOf(Serialized(std::make_pair(DBKeys::KEY, key.GetPubKey())));
    CDataStream vs = StreamOf(Serialized(key.GetPrivKey()));
    std::string type, error;
    EXPECT_TRUE(ReadKeyValue(s.wallet.get(), ks, vs, type, error, only_keys));
    EXPECT_TRUE(s.Legacy().HaveKey(key.GetPubKey().GetID()));
}

// Each legacy record type is refused by name, and before a legacy manager is created, so the
// descriptor wallet does not end up with one.
TEST_F(LoadRecordsTest, LegacyRecordsInADescriptorWallet)
{
    const CKey key = NewKey();
    const CScript script = CScript() << OP_TRUE;
    // Keys and values are serialized in advance because the record types differ in C++ type and
    // could not share one table otherwise.
    const std::vector<std::pair<Bytes, Bytes>> records{
        {Serialized(std::make_pair(DBKeys::KEY, key.GetPubKey())), Serialized(key.GetPrivKey())},
        {Serialized(std::make_pair(DBKeys::CRYPTED_KEY, key.GetPubKey())), Serialized(std::vector<unsigned char>(48, 1))},
        {Serialized(std::make_pair(DBKeys::KEYMETA, key.GetPubKey())), Serialized(KeyMetadataRecord(1))},
        {Serialized(std::make_pair(DBKeys::WATCHMETA, script)), Serialized(KeyMetadataRecord(1))},
        {Serialized(std::make_pair(DBKeys::WATCHS, script)), Serialized(uint8_t{'1'})},
        {Serialized(std::make_pair(DBKeys::POOL, int64_t{1})), Serialized(KeyPoolEntry(key.GetPubKey(), false))},
        {Serialized(std::make_pair(DBKeys::CSCRIPT, Blob160())), Serialized(script)},
        {Serialized(DBKeys::HDCHAIN), Serialized(HDChainState())},
    };
    for (const auto& [k, v] : records) {
        // A new wallet for each record, so a manager created by one type cannot be blamed on
        // another.
        RecordReader r;
        r.MakeDescriptorWallet();
        EXPECT_FALSE(r.ReadRaw(k, v));
        EXPECT_EQ(r.error, "Error reading wallet database: '" + r.type + "' record found in a descriptor wallet");
        EXPECT_FALSE(r.wallet->GetLegacyScriptPubKeyMan()) << r.type;
        EXPECT_TRUE(r.wallet->m_managers_by_id.empty()) << r.type;
    }
}

TEST_F(LoadRecordsTest, DescriptorRecords)
{
    RecordReader r;
    r.MakeDescriptorWallet();
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{4}));
    FlatSigningProvider keys;
    std::string error;
    auto desc = ParseDescriptor("wpkh(" + EncodeExtPubKey(master.Neuter()) + "/0/*)", keys, error);
    ASSERT_TRUE(desc) << error;
    const WalletDescriptor wdesc(std::move(desc), 1, 0, 0, 0);
    const uint256 id(uint8_t{8});
    EXPECT_TRUE(r.Read(std::make_pair(DBKeys::WALLETDESCRIPTOR, id), wdesc));
    // No cache record has been read, so this entry comes from the descriptor record itself.
    EXPECT_EQ(r.wss.m_desc_caches.count(id), 1u);
    EXPECT_TRUE(r.wallet->GetScriptPubKeyMan(id));
    // Text that does not parse as a descriptor.
    Bytes bad = Serialized(wdesc);
    // Byte 0 is the length of the descriptor text and byte 1 its first character, so "wpkh("
    // becomes "xpkh(". The length stays right, and the failure comes from the descriptor parser,
    // not from the stream.
    bad[1] = 'x';
    EXPECT_FALSE(r.ReadRaw(Serialized(std::make_pair(DBKeys::WALLETDESCRIPTOR, uint256(uint8_t{9}))), bad));
    EXPECT_EQ(r.error.rfind("Invalid descriptor: ", 0), 0u) << r.error;

    const CKey key = NewKey();
    const auto ckey = std::make_pair(DBKeys::WALLETDESCRIPTORCKEY, std::make_pair(id, key.GetPubKey()));
    EXPECT_TRUE(r.Read(ckey, std::vector<unsigned char>(48, 7)));
    // A repeated encrypted key is accepted and counted again, but the bytes read first stay. The
    // count of 2 is thus the number of records and not of distinct keys.
    EXPECT_TRUE(r.Read(ckey, std::vector<unsigned char>(48, 8)));
    EXPECT_EQ(r.wss.m_desc_crypted_keys.at({id, key.GetPubKey().GetID()}).second, std::vector<unsigned char>(48, 7));
    EXPECT_EQ(r.wss.m_encrypted_key_count, 2u);
    EXPECT_TRUE(r.wss.m_encrypted);
}
