// The record bytes the wallet files hold: written through WalletBatch into a
// real (in-memory) SQLite store and read back raw, so that a change of any
// layout shows here.
#include <test/util/wallet/wallet_test_util.h>

#include <hash.h>
#include <key.h>
#include <primitives/block_locator.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>
#include <wallet/records.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace wallet_test;

namespace {

// The batch is built from the store, so db must stay declared before it: members are set up in
// this order and torn down in reverse, which ends the batch while its store still exists.
struct RecordStore {
    std::unique_ptr<WalletDatabase> db = MakeInMemoryStore();
    WalletBatch batch{*db};

    /** The value stored under the serialized key, or nothing. */
    template <typename K>
    std::optional<Bytes> Value(const K& key)
    {
        // The key goes through the same kind of stream as the writer's, so a lookup succeeds only
        // if both serialize to the same bytes. The value comes back undecoded, length bytes
        // included, and nullopt tells a missing record from an empty one.
        CDataStream k = MakeWalletStream();
        k << key;
        CDataStream v = MakeWalletStream();
        if (!batch.GetBatch().ReadRaw(std::move(k), v)) return std::nullopt;
        return ToBytes(v);
    }
};

// Each call makes a new random key, so callers can compare only sizes or bytes they work out from
// the key itself. key_out receives the private half for tests that store both.
CPubKey NewPubKey(CKey* key_out = nullptr, bool compressed = true)
{
    CKey key;
    key.MakeNewKey(compressed);
    if (key_out) *key_out = key;
    return key.GetPubKey();
}

// The seed is fixed at 32 bytes of 0x11, so the same public key comes out on each run. Neuter
// drops the private part.
CExtendedPubKey NewXpub()
{
    CExtendedKey xkey;
    const std::vector<std::byte> seed(32, std::byte{0x11});
    xkey.SetSeed(seed);
    return xkey.Neuter();
}

} // namespace

// The sizes and hex here are the file format. A failure means that existing wallet files would be
// read differently, so the expected numbers are not to be adjusted to fit a changed serializer.
TEST(WalletRecords, KeyAndValueSizesOfFixedRecords)
{
    // "tx": length byte 0x02, "tx", then the 32-byte id.
    const Bytes tx_key = Serialized(std::make_pair(DBKeys::TX, uint256::ONE));
    ASSERT_EQ(tx_key.size(), 35u);
    EXPECT_EQ(ToHexString(std::span(tx_key).first(3)), "027478");

    RecordStore store;
    ASSERT_TRUE(store.batch.WriteWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE));
    const Bytes flags_key = Serialized(DBKeys::FLAGS);
    EXPECT_EQ(ToHexString(flags_key), "05666c616773");
    // The flags are one 64-bit number stored low byte first: bits 0 and 34 give
    // 0x0000000400000001, hence 01 00 00 00 04 00 00 00.
    EXPECT_EQ(ToHexString(*store.Value(DBKeys::FLAGS)), "0100000004000000");

    // The best block: "bestblock" always holds the empty locator (the
    // version 250207 and a zero count), the real one is beside it.
    const CBlockLocator locator(std::vector<uint256>{uint256::ONE, uint256::ZERO});
    ASSERT_TRUE(store.batch.WriteBestBlock(locator));
    EXPECT_EQ(ToHexString(*store.Value(DBKeys::BESTBLOCK)), "5fd1030000");
    // Four version bytes and a one-byte count make 5, and the two 32-byte hashes add 64.
    EXPECT_EQ(store.Value(DBKeys::BESTBLOCK_NOMERKLE)->size(), 5u + 64u);
    CBlockLocator read_back;
    ASSERT_TRUE(store.batch.ReadBestBlock(read_back));
    // Since "bestblock" itself is empty, getting both hashes back shows that the read went on to
    // the second record.
    EXPECT_EQ(read_back.vHave, locator.vHave);

    HDChainState chain;
    chain.nVersion = HDChainState::VERSION_HD_BASE;
    ASSERT_TRUE(store.batch.WriteHDChain(chain));
    // nVersion selects the layout: the base version takes 28 bytes, and the chain-split version
    // below adds one four-byte field for 32.
    EXPECT_EQ(store.Value(DBKeys::HDCHAIN)->size(), 28u);
    chain.nVersion = HDChainState::VERSION_HD_CHAIN_SPLIT;
    ASSERT_TRUE(store.batch.WriteHDChain(chain));
    EXPECT_EQ(store.Value(DBKeys::HDCHAIN)->size(), 32u);

    const COutPoint outpoint(uint256::ONE, 7);
    ASSERT_TRUE(store.batch.WriteLockedUTXO(outpoint));
    // The value is only the character '1' (0x31); the outpoint is in the key. Pairs serialize
    // their parts back to back with no framing, so the nested pair gives type, hash and index in a
    // row.
    EXPECT_EQ(ToHexString(*store.Value(std::make_pair(DBKeys::LOCKED_UTXO, std::make_pair(outpoint.hash, outpoint.n)))), "31");

    const CScript script = CScript() << OP_TRUE;
    ASSERT_TRUE(store.batch.WriteWatchOnly(script, KeyMetadataRecord(5)));
    EXPECT_EQ(ToHexString(*store.Value(std::make_pair(DBKeys::WATCHS, script))), "31");
}

// One xpub is cached in three roles, so only the record keys can tell them apart. The parent and
// the derived entry even share key index 0 and differ by the trailing derivation index alone.
TEST(WalletRecords, DescriptorCacheKeysTellParentFromDerived)
{
    RecordStore store;
    const CExtendedPubKey xpub = NewXpub();
    const uint256 id = uint256::ONE;
    DescriptorCache cache;
    cache.CacheParentXpub(0, xpub);
    cache.CacheDerivedXpub(0, 5, xpub);
    cache.CacheLastHardenedXpub(1, xpub);
    ASSERT_TRUE(store.batch.WriteDescriptorCacheItems(id, cache));

    const Bytes type = Serialized(DBKeys::WALLETDESCRIPTORCACHE);
    size_t parents = 0, derived = 0;
    for (const auto& [key, value] : ReadAllRecords(*store.db)) {
        // The serialized type starts with its length byte, so the comparison cannot accept a
        // longer type name that merely begins with the same text. The last-hardened record is left
        // out here and looked up by itself below.
        if (key.size() < type.size() || !std::equal(type.begin(), type.end(), key.begin())) continue;
        const size_t rest = key.size() - type.size();
        // After the type come the 32-byte id and a four-byte key index, 36 bytes for a parent; a
        // derived key adds its four-byte index for 40.
        if (rest == 36) ++parents;
        if (rest == 40) ++derived;
        EXPECT_TRUE(rest == 36 || rest == 40) << rest;
        // A byte vector of the 74-byte encoding.
        ASSERT_EQ(value.size(), 75u);
        EXPECT_EQ(value[0], 74);
    }
    EXPECT_EQ(parents, 1u);
    EXPECT_EQ(derived, 1u);
    // The last-hardened key has the parent's shape under its own type. The explicit uint32_t keeps
    // the index at four bytes, as written.
    EXPECT_TRUE(store.Value(std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORLHCACHE, id), uint32_t{1})));
}

// 0x05 is not among the public key headers (02, 03, 04, 06, 07), so no length follows from it and
// the key counts as empty. Only its zero size byte is written, and as part of a record key it adds
// that one byte after "keymeta".
TEST(WalletRecords, PublicKeysWithABadHeaderSerializeAsOneZeroByte)
{
    CPubKey bad;
    const unsigned char bytes[33] = {0x05};
    bad.Set(bytes, bytes + 33);
    EXPECT_EQ(ToHexString(Serialized(bad)), "00");
    EXPECT_EQ(ToHexString(Serialized(std::make_pair(DBKeys::KEYMETA, bad))), "076b65796d65746100");
}

// Each version appends fields to the one before, so the sizes are written as sums that show what
// was added.
TEST(WalletRecords, MetadataAndPoolEntriesByVersion)
{
    KeyMetadataRecord meta(1234);
    meta.nVersion = KeyMetadataRecord::VERSION_BASIC;
    EXPECT_EQ(Serialized(meta).size(), 12u);
    meta.nVersion = KeyMetadataRecord::VERSION_WITH_HDDATA;
    meta.hdKeypath = "m/0'/1";
    // The path text "m/0'/1" takes a length byte and 6 characters, 7 in all; the other 20 bytes
    // are a hash.
    EXPECT_EQ(Serialized(meta).size(), 12u + 7u + 20u);
    meta.nVersion = KeyMetadataRecord::VERSION_WITH_KEY_ORIGIN;
    meta.key_origin.path = {1, 2};
    const Bytes full = Serialized(meta);
    // The last version adds 14 bytes to the 39 before it. The path {1, 2} accounts for 9 of them:
    // a count byte and two four-byte numbers.
    EXPECT_EQ(full.size(), 12u + 7u + 20u + 4u + 1u + 8u + 1u);
    KeyMetadataRecord round;
    CDataStream s = StreamOf(full);
    s >> round;
    EXPECT_EQ(round.key_origin.path, meta.key_origin.path);

    // A pool entry that ends after its public key: external, not pre-split.
    RecordStore store;
    // Both flags are set to true on purpose: reading false from the shortened copy then proves
    // that the missing bytes were noticed, not that the writer stored false.
    KeyPoolEntry entry(NewPubKey(), /*internal=*/true);
    entry.m_pre_split = true;
    entry.nTime = 99;
    ASSERT_TRUE(store.batch.WritePool(3, entry));
    const Bytes stored = *store.Value(std::make_pair(DBKeys::POOL, int64_t{3}));
    EXPECT_EQ(ToHexString(std::span(stored).first(4)), "5fd10300"); // the writer's version
    CDataStream shortened = MakeWalletStream();
    // The two flags are the last two bytes of the entry, one byte each, so cutting them leaves a
    // record that ends right after the public key.
    shortened.write(std::as_bytes(std::span(stored).first(stored.size() - 2)));
    CDataStream pool_key = MakeWalletStream();
    pool_key << std::make_pair(DBKeys::POOL, int64_t{4});
    ASSERT_TRUE(store.batch.GetBatch().WriteRaw(std::move(pool_key), std::move(shortened)));
    KeyPoolEntry read;
    ASSERT_TRUE(store.batch.ReadPool(4, read));
    EXPECT_EQ(read.vchPubKey, entry.vchPubKey);
    EXPECT_EQ(read.nTime, 99);
    EXPECT_FALSE(read.fInternal);
    EXPECT_FALSE(read.m_pre_split);
    // The full entry is read into the same object, whose flags are false by now, so the true
    // values must come from the record.
    ASSERT_TRUE(store.batch.ReadPool(3, read));
    EXPECT_TRUE(read.fInternal);
    EXPECT_TRUE(read.m_pre_split);
}

// The value is a length byte, the private key and a 32-byte double SHA-256 over public key and
// private key. The hash is worked out here independently of the writer.
TEST(WalletRecords, PrivateKeyRecordsCarryTheirCheckValue)
{
    RecordStore store;
    CKey key;
    const CPubKey pubkey = NewPubKey(&key);
    const CPrivKey priv = key.GetPrivKey();
    ASSERT_TRUE(store.batch.WritePrivateKey(pubkey, priv, KeyMetadataRecord(1)));
    const Bytes value = *store.Value(std::make_pair(DBKeys::KEY, pubkey));
    // The order matters: the public key is hashed first, then the private key, without length
    // bytes.
    std::vector<unsigned char> both(pubkey.begin(), pubkey.end());
    both.insert(both.end(), priv.begin(), priv.end());
    const uint256 check = Hash256(both);
    // With a 214-byte private key this is 1 + 214 + 32 = 247 bytes.
    ASSERT_EQ(value.size(), 1u + priv.size() + 32u); // a one-byte length (214) before the key
    EXPECT_EQ(Bytes(value.end() - 32, value.end()), Bytes(check.begin(), check.end()));

    // The metadata exists now: a second write of the key is refused and
    // writes no second "key".
    ASSERT_TRUE(store.batch.GetBatch().Erase(std::make_pair(DBKeys::KEY, pubkey)));
    EXPECT_FALSE(store.batch.WritePrivateKey(pubkey, priv, KeyMetadataRecord(1)));
    EXPECT_FALSE(store.Value(std::make_pair(DBKeys::KEY, pubkey)));
}

// Writing the encrypted key also removes the plain "key" record for the same public key, so both
// forms are not left side by side. A repeated write succeeds but leaves the secret that is already
// stored.
TEST(WalletRecords, EncryptedKeyKeepsAStoredSecretAndErasesThePlainKey)
{
    RecordStore store;
    CKey key;
    const CPubKey pubkey = NewPubKey(&key);
    ASSERT_TRUE(store.batch.WritePrivateKey(pubkey, key.GetPrivKey(), KeyMetadataRecord(1)));
    const std::vector<unsigned char> first(48, 0xaa), second(48, 0xbb);
    ASSERT_TRUE(store.batch.WriteCryptedKey(pubkey, first, KeyMetadataRecord(2)));
    EXPECT_FALSE(store.Value(std::make_pair(DBKeys::KEY, pubkey)));
    ASSERT_TRUE(store.batch.WriteCryptedKey(pubkey, second, KeyMetadataRecord(3)));
    const Bytes value = *store.Value(std::make_pair(DBKeys::CRYPTED_KEY, pubkey));
    const uint256 new_checksum = Hash256(second);
    // The value is a length byte, 48 bytes of secret and a 32-byte checksum. After the second
    // write the secret is still the 0xaa bytes, while the checksum is the hash of the 0xbb bytes
    // just passed.
    EXPECT_EQ(Bytes(value.begin() + 1, value.begin() + 49), first);
    EXPECT_EQ(Bytes(value.end() - 32, value.end()), Bytes(new_checksum.begin(), new_checksum.end()));

    // A script id already stored keeps its script.
    const Blob160 id(std::vector<unsigned char>(20, 0x01));
    // The id is made up and not the hash of the script; the write takes it as given.
    ASSERT_TRUE(store.batch.WriteScript(id, CScript() << OP_1));
    EXPECT_FALSE(store.batch.WriteScript(id, CScript() << OP_2));
    EXPECT_EQ(*store.Value(std::make_pair(DBKeys::CSCRIPT, id)), Serialized(CScript() << OP_1));
}

TEST(WalletRecords, ExtendedKeysOfAnotherLengthFailTheirRead)
{
    const CExtendedPubKey xpub = NewXpub();
    const Bytes good = Serialized(ExtPubKeyOut{xpub});
    ASSERT_EQ(good.size(), 75u);
    CExtendedPubKey read;
    CDataStream ok = StreamOf(good);
    ok >> ExtPubKeyIn{read};
    EXPECT_EQ(read, xpub);
    for (const size_t len : {size_t{73}, size_t{75}, size_t{0}}) {
        // The braces make a vector of one element holding len, not a vector of len elements. The
        // resize then supplies exactly the promised number of bytes, so the record is complete and
        // only its length is wrong.
        Bytes bytes{uint8_t(len)};
        bytes.resize(1 + len, 0x02);
        CDataStream s = StreamOf(bytes);
        EXPECT_THROW(s >> ExtPubKeyIn{read}, std::ios_base::failure) << len;
    }
    robustness::ExerciseWith(good, [](const Bytes& bytes) {
        // The stream and the key are new for each input, so nothing read from one set of bytes
        // carries over to the next.
        CDataStream s = StreamOf(bytes);
        CExtendedPubKey x;
        s >> ExtPubKeyIn{x};
    });
}

TEST(WalletRecords, StoredStructuresReadBackOrFailCleanly)
{
    KeyMetadataRecord meta(7);
    // The text, the path and the byte vectors below are filled so that the serialized samples
    // contain variable-length parts, not just zero counts. 0x8000002c is 44 with the hardened bit
    // set.
    meta.hdKeypath = "m/44'/0'";
    meta.key_origin.path = {0x8000002c, 0};
    robustness::Exercise<KeyMetadataRecord>(Serialized(meta), SER_STORAGE, DISK_CLIENT_VERSION);
    robustness::Exercise<HDChainState>(Serialized(HDChainState{}), SER_STORAGE, DISK_CLIENT_VERSION);
    robustness::Exercise<KeyPoolEntry>(Serialized(KeyPoolEntry(NewPubKey(), false)), SER_STORAGE, DISK_CLIENT_VERSION);
    CMasterKey mkey;
    mkey.vchCryptedKey.assign(48, 1);
    mkey.vchSalt.assign(8, 2);
    robustness::Exercise<CMasterKey>(Serialized(mkey), SER_STORAGE, DISK_CLIENT_VERSION);
    robustness::Exercise<CBlockLocator>(Serialized(CBlockLocator(std::vector<uint256>{uint256::ONE})), SER_STORAGE, DISK_CLIENT_VERSION);
}

// The whole type text must match, case included: "Key", "keys" and "keymeta" are all refused.
// Descriptor private keys do not count as a key type here either.
TEST(WalletRecords, OnlyKeyRecordsAreKeyTypes)
{
    for (const std::string& type : {DBKeys::KEY, DBKeys::MASTER_KEY, DBKeys::CRYPTED_KEY}) EXPECT_TRUE(WalletBatch::IsKeyType(type)) << type;
    for (const std::string& type : {DBKeys::WALLETDESCRIPTORKEY, DBKeys::KEYMETA, DBKeys::HDCHAIN, std::string("Key"), std::string("keys")}) {
        EXPECT_FALSE(WalletBatch::IsKeyType(type)) << type;
    }
}

TEST(WalletRecords, DescriptorRecordHoldsTextTimeAndRange)
{
    FlatSigningProvider keys;
    std::string parse_error;
    // A raw script names no keys, so the signing provider has nothing to collect. The one-byte
    // script keeps the test on the record layout.
    std::shared_ptr<Descriptor> desc = ParseDescriptor(AppendChecksum("raw(51)"), keys, parse_error, true);
    ASSERT_TRUE(desc) << parse_error;
    RecordStore store;
    const WalletDescriptor wd(desc, 1234, /*start=*/2, /*end=*/10, /*next=*/5);
    ASSERT_TRUE(store.batch.WriteDescriptor(uint256::ONE, wd));
    const Bytes value = *store.Value(std::make_pair(DBKeys::WALLETDESCRIPTOR, uint256::ONE));
    CDataStream expected = MakeWalletStream();
    // The stored order differs from the constructor's: the constructor takes start, end, next, the
    // record holds next, start, end. The three values differ (5, 2, 10), so a swap of two fields
    // shows.
    expected << desc->ToString() << uint64_t{1234} << int32_t{5} << int32_t{2} << int32_t{10};
    EXPECT_EQ(value, ToBytes(expected));

    WalletDescriptor read;
    ASSERT_TRUE(store.batch.GetBatch().Read(std::make_pair(DBKeys::WALLETDESCRIPTOR, uint256::ONE), read));
    EXPECT_EQ(read.descriptor->ToString(), desc->ToString());
    EXPECT_EQ(read.next_index, 5);
    EXPECT_EQ(read.range_start, 2);
    EXPECT_EQ(read.range_end, 10);

    // A text that does not parse (here: its checksum is wrong) fails the read.
    std::string bad_text = desc->ToString();
    // The replacement is always a different character, and both p and q belong to the checksum
    // alphabet. The text stays well formed and fails only because the checksum no longer matches.
    bad_text.back() = bad_text.back() == 'q' ? 'p' : 'q';
    // The nested pairs write the same layout as a real record: text, eight-byte time, three
    // four-byte numbers. The read can therefore fail only on the text.
    ASSERT_TRUE(store.batch.GetBatch().Write(std::make_pair(DBKeys::WALLETDESCRIPTOR, uint256::ZERO),
                                             std::make_pair(bad_text, std::make_pair(uint64_t{0}, std::make_pair(int32_t{0}, std::make_pair(int32_t{0}, int32_t{0}))))));
    EXPECT_FALSE(store.batch.GetBatch().Read(std::make_pair(DBKeys::WALLETDESCRIPTOR, uint256::ZERO), read));
}
