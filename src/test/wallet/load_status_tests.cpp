// Loading whole stores into a fresh wallet on both file formats: the result
// of a load for each kind of damage, newer or foreign store, the log line
// it gives, and what a load writes back (the blinding derivation key of a
// wallet that never had one, the client version, repaired transactions),
// and what it must never write (a new blinding key over a stored one).
#include <test/wallet/load_fixture.h>

#include <clientversion.h>
#include <hash.h>
#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Puts chosen records, many of them damaged, into an empty store, loads it and checks the status,
// the log and what the load wrote back. The small writers below build records either through
// WalletBatch, as the wallet does, or raw, where the batch would not produce such bytes. A table
// of StatusCase entries covers one store per kind of damage, and the later tests follow single
// records across one or more loads. In each of them the store is closed before Load opens the
// path, and records are read back through the loaded wallet's own database.
CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// Each call makes a new random key and so a new address; a test that needs the address again has
// to keep the string.
std::string SomeAddress() { return EncodeDestination(PKHash(NewKey().GetPubKey())); }

/** A "key" record as the batch writes it: private key and check value. */
void PutPlainKey(WalletDatabase& db, const CKey& key)
{
    WalletBatch batch(db, false);
    ASSERT_TRUE(batch.WritePrivateKey(key.GetPubKey(), key.GetPrivKey(), KeyMetadataRecord(1)));
}

// The secret is 48 fixed bytes and not an encryption of the key, which is enough for loads that
// never unlock the wallet.
void PutCryptedKey(WalletDatabase& db, const CKey& key)
{
    WalletBatch batch(db, false);
    ASSERT_TRUE(batch.WriteCryptedKey(key.GetPubKey(), std::vector<unsigned char>(48, 0x5a), KeyMetadataRecord(1)));
}

// 0xfd announces a size in the next two bytes, but only one follows. Reading a string fails there,
// and a transaction, which starts with a four-byte version, runs out of data as well.
const Bytes GARBAGE{0xfd, 0x01};

/** A ranged descriptor's record with the given range and next index, and
 *  its cache as a top-up writes it: the parent key its range derives from
 *  and, unless parent_only, the key of each index past the first. */
void PutDescriptor(WalletDatabase& db, int32_t start, int32_t end, int32_t next, bool parent_only = false)
{
    // The fixed seed gives the same descriptor and the same cached keys in each case.
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{7}));
    FlatSigningProvider keys;
    std::string error;
    std::shared_ptr<Descriptor> desc = ParseDescriptor("wpkh(" + EncodeExtPubKey(master.Neuter()) + "/0/*)", keys, error);
    ASSERT_TRUE(desc) << error;
    // Marks the store as a descriptor wallet; without this record it would load as a legacy one.
    PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS));
    WalletBatch batch(db, false);
    // ID 8 ties the descriptor to the cache records below. The range is sound when 0 <= start <=
    // next <= end: start 2, end 5, next 5 is a range used up and loads, while end 3 with next 4 is
    // reported as damaged.
    ASSERT_TRUE(batch.WriteDescriptor(uint256(uint8_t{8}), WalletDescriptor(desc, 1, start, end, next)));
    CExtendedPubKey parent;
    // The "/0" step of the descriptor's path. The keys of the range are children of this one, so
    // it is what the parent cache has to hold.
    ASSERT_TRUE(master.Neuter().Derive(parent, 0));
    ASSERT_TRUE(batch.WriteDescriptorParentCache(parent, uint256(uint8_t{8}), 0));
    // Index 0 gets no record and end is exclusive: with end 5 the keys 1 to 4 are written. The
    // loop does not look at start, so a range starting at 2 still gets index 1, and an end of 1 or
    // less writes none.
    for (int32_t i = 1; !parent_only && i < end; ++i) {
        CExtendedPubKey child;
        ASSERT_TRUE(parent.Derive(child, uint32_t(i)));
        ASSERT_TRUE(batch.WriteDescriptorDerivedCache(child, uint256(uint8_t{8}), 0, uint32_t(i)));
    }
}

// One row of the table: write fills a new, open store, and the load of that store must give status
// and, where log is not empty, a line containing log.
struct StatusCase {
    const char* name;
    std::function<void(WalletDatabase&)> write;
    WalletLoadStatus status;
    std::string log; // a line the load must log, or empty
};

class LoadStatusTest : public LoadTest
{
};

} // namespace

// Each row stands alone: it gets a new path, so neither its records nor what a load writes back
// can reach the next row.
TEST_P(LoadStatusTest, EachDamageGivesItsResult)
{
    // The first rows show the version limits: a store without the record reports 10500, 169900 is
    // still accepted and 169901 is too new. For the flags, unknown bit 36 stops the load, while
    // unknown bit 3 is kept and the wallet loads.
    const std::vector<StatusCase> cases{
        {"empty store", [](WalletDatabase&) {}, WalletLoadStatus::Loaded, "Wallet File Version = 10500"},
        {"newest minversion",
         [](WalletDatabase& db) { PutRecord(db, DBKeys::MINVERSION, int32_t(169900)); },
         WalletLoadStatus::Loaded, "Wallet File Version = 169900"},
        {"minversion of a newer program",
         [](WalletDatabase& db) { PutRecord(db, DBKeys::MINVERSION, int32_t(169901)); },
         WalletLoadStatus::TooNew, ""},
        {"flag bit 36",
         [](WalletDatabase& db) { PutRecord(db, DBKeys::FLAGS, uint64_t(1) << 36); },
         WalletLoadStatus::Corrupt, "Error reading wallet database: Unknown non-tolerable wallet flags found"},
        {"unnamed flag bit 3 is kept",
         [](WalletDatabase& db) { PutRecord(db, DBKeys::FLAGS, uint64_t(1) << 3); },
         WalletLoadStatus::Loaded, ""},
        {"external signer flag",
         [](WalletDatabase& db) { PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_EXTERNAL_SIGNER | WALLET_FLAG_DESCRIPTORS)); },
         WalletLoadStatus::SignerSupportMissing, "Error: External signer wallet being loaded without external signer support compiled"},
        {"unreadable name",
         [](WalletDatabase& db) { PutRawRecord(db, Serialized(std::make_pair(DBKeys::NAME, SomeAddress())), GARBAGE); },
         WalletLoadStatus::NoncriticalErrors, ""},
        {"unreadable tx",
         [](WalletDatabase& db) { PutRawRecord(db, Serialized(std::make_pair(DBKeys::TX, uint256(uint8_t{9}))), GARBAGE); },
         WalletLoadStatus::NeedsRescan, "CDataStream::read(): end of data"},
        {"unreadable key and unreadable tx",
         [](WalletDatabase& db) {
             // The unreadable transaction alone gives NeedsRescan, as the row above shows.
             // Together with a damaged key the result must be Corrupt, so the more serious finding
             // wins whatever order the two are met in.
             PutRawRecord(db, Serialized(std::make_pair(DBKeys::TX, uint256(uint8_t{9}))), GARBAGE);
             PutRawRecord(db, Serialized(std::make_pair(DBKeys::KEY, NewKey().GetPubKey())), GARBAGE);
         },
         WalletLoadStatus::Corrupt, ""},
        {"key with a wrong check value",
         [](WalletDatabase& db) {
             // The private key itself is intact and belongs to the public key. Only the check
             // value stored after it is wrong, and that alone must be enough to refuse the wallet.
             const CKey key = NewKey();
             PutRecord(db, std::make_pair(DBKeys::KEY, key.GetPubKey()), std::make_pair(key.GetPrivKey(), uint256(uint8_t{1})));
         },
         WalletLoadStatus::Corrupt, "Error reading wallet database: CPubKey/CPrivKey corrupt"},
        {"unreadable master key",
         [](WalletDatabase& db) { PutRawRecord(db, Serialized(std::make_pair(DBKeys::MASTER_KEY, uint32_t{1})), Bytes{0x30}); },
         WalletLoadStatus::Corrupt, ""},
        {"unsupported wkey",
         [](WalletDatabase& db) { PutRecord(db, std::make_pair(DBKeys::OLD_KEY, NewKey().GetPubKey()), uint8_t{0}); },
         WalletLoadStatus::NoncriticalErrors, "Found unsupported 'wkey' record, try loading with version 0.18"},
        {"name with a size of 0x2000000 and no data",
         [](WalletDatabase& db) {
             // 0xfe announces a four-byte size, lowest byte first: 00 00 00 02 is 0x02000000, or
             // 33554432 bytes, with a single byte behind it. The load has to report the record and
             // carry on.
             PutRawRecord(db, Serialized(std::make_pair(DBKeys::NAME, SomeAddress())), Bytes{0xfe, 0x00, 0x00, 0x00, 0x02, 'a'});
         },
         WalletLoadStatus::NoncriticalErrors, ""},
        {"descriptor cache of 73 bytes",
         [](WalletDatabase& db) {
             // A serialized extended key takes 74 bytes, so this one is a byte short. The offline
             // xpub row further down is a byte too long.
             PutRecord(db, std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORCACHE, uint256(uint8_t{3})), uint32_t{0}),
                       std::vector<unsigned char>(73, 2));
         },
         WalletLoadStatus::NoncriticalErrors, "Invalid extended key size"},
        // Cached keys are tested on the curve together after the walk: one
        // that is no point still fails its record and never reaches the
        // descriptor, which then has no key to expand its range from.
        {"descriptor cache key that is no curve point",
         [](WalletDatabase& db) {
             // Has to come first: the record written below has the same key as the parent cache
             // record and replaces it. The child key for index 1 stays, but index 0 was never
             // cached and now cannot be derived.
             PutDescriptor(db, 0, 2, 0);
             // Layout of the 74 bytes: depth at 0, parent fingerprint at 1, child number at 5,
             // chain code at 9 and the compressed public key at 41.
             std::vector<unsigned char> code(BIP32_EXTKEY_SIZE, 0);
             code[0] = 1;
             // A compressed key starts with 0x02 or 0x03, so the record has the right size and a
             // valid prefix. It fails only once the point itself is worked out.
             code[41] = 0x02;
             code[BIP32_EXTKEY_SIZE - 1] = 0x05; // x = 5: x^3 + 7 has no square root
             PutRecord(db, std::make_pair(std::make_pair(DBKeys::WALLETDESCRIPTORCACHE, uint256(uint8_t{8})), uint32_t{0}), code);
         },
         WalletLoadStatus::Corrupt, "Error reading wallet database: CPubKey corrupt"},
        {"offline xpub of 75 bytes", [](WalletDatabase& db) { PutRecord(db, DBKeys::OFFLINEXPUB, std::vector<unsigned char>(75, 2)); },
         WalletLoadStatus::NoncriticalErrors, "Invalid extended key size"},
        {"descriptor cache of a descriptor the store lacks",
         [](WalletDatabase& db) {
             CExtendedKey master;
             master.SetSeed(std::vector<std::byte>(32, std::byte{1}));
             WalletBatch batch(db, false);
             // No descriptor with ID 3 is written. A cache can be left out without losing a key,
             // so the load logs the ID and goes on.
             ASSERT_TRUE(batch.WriteDescriptorParentCache(master.Neuter(), uint256(uint8_t{3}), 0));
         },
         WalletLoadStatus::NoncriticalErrors, "A descriptor cache record names descriptor " + uint256(uint8_t{3}).ToString() + ", which the wallet does not hold; skipped"},
        // What an import stopped between its writes used to leave: the key
        // is skipped, the wallet loads.
        {"descriptor key of a descriptor the store lacks",
         [](WalletDatabase& db) {
             // The flag makes this a descriptor wallet, so the record is judged by its missing
             // descriptor and not by the kind of wallet.
             PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS));
             const CKey key = NewKey();
             WalletBatch batch(db, false);
             ASSERT_TRUE(batch.WriteDescriptorKey(uint256(uint8_t{5}), key.GetPubKey(), key.GetPrivKey()));
         },
         WalletLoadStatus::NoncriticalErrors, "A descriptor key record names descriptor " + uint256(uint8_t{5}).ToString() + ", which the wallet does not hold; skipped"},
        {"encrypted descriptor key of a descriptor the store lacks",
         [](WalletDatabase& db) {
             PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS));
             WalletBatch batch(db, false);
             // The encrypted form must be skipped in the same way as the plain one, with its own
             // wording in the log.
             ASSERT_TRUE(batch.WriteCryptedDescriptorKey(uint256(uint8_t{6}), NewKey().GetPubKey(), std::vector<unsigned char>(48, 0x5a)));
         },
         WalletLoadStatus::NoncriticalErrors, "An encrypted descriptor key record names descriptor " + uint256(uint8_t{6}).ToString() + ", which the wallet does not hold; skipped"},
        {"active manager that does not exist",
         [](WalletDatabase& db) {
             PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS));
             WalletBatch batch(db, false);
             // Unlike the orphaned keys above, this makes the wallet corrupt: it names the manager
             // that new addresses would come from, and there is none with ID 4.
             ASSERT_TRUE(batch.WriteActiveScriptPubKeyMan(uint8_t(OutputType::BECH32), uint256(uint8_t{4}), false));
         },
         WalletLoadStatus::Corrupt, "which the wallet does not hold"},
        {"active manager in a legacy wallet",
         [](WalletDatabase& db) {
             // No flags record is written, so the store counts as a legacy wallet, which has no
             // use for an active manager record.
             WalletBatch batch(db, false);
             ASSERT_TRUE(batch.WriteActiveScriptPubKeyMan(uint8_t(OutputType::BECH32), uint256(uint8_t{4}), true));
         },
         WalletLoadStatus::Corrupt, "active ScriptPubKeyMan record in a wallet without descriptors"},
        {"active manager of an unknown output type",
         [](WalletDatabase& db) {
             PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS));
             // Written without the batch, with 200 as the type byte. ID 4 has no manager here
             // either, yet the result is milder than for the known type above: the record is
             // passed over because of its type.
             PutRecord(db, std::make_pair(DBKeys::ACTIVEEXTERNALSPK, uint8_t{200}), uint256(uint8_t{4}));
         },
         WalletLoadStatus::NoncriticalErrors, "unknown output type 200"},
        {"plain legacy key in a descriptor wallet",
         [](WalletDatabase& db) {
             PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS));
             // A private key the wallet cannot place counts as corruption, while the pool entry in
             // the next row, which holds only a public key, is a non-critical error.
             PutPlainKey(db, NewKey());
         },
         WalletLoadStatus::Corrupt, "'key' record found in a descriptor wallet"},
        {"legacy pool entry in a descriptor wallet",
         [](WalletDatabase& db) {
             PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS));
             WalletBatch batch(db, false);
             ASSERT_TRUE(batch.WritePool(1, KeyPoolEntry(NewKey().GetPubKey(), false)));
         },
         WalletLoadStatus::NoncriticalErrors, "'pool' record found in a descriptor wallet"},
        {"descriptor within its range", [](WalletDatabase& db) { PutDescriptor(db, 2, 5, 5); }, WalletLoadStatus::Loaded, ""},
        // A cache of the parent key only, as expanding with a write cache
        // stores an unhardened range: each index is derived from it.
        {"descriptor range over its cache of the parent key only",
         [](WalletDatabase& db) { PutDescriptor(db, 0, 5, 0, /*parent_only=*/true); },
         WalletLoadStatus::Loaded, ""},
        // A top-up would derive every index up to a damaged next index.
        {"descriptor handing out one past its range",
         [](WalletDatabase& db) { PutDescriptor(db, 0, 3, 4); },
         WalletLoadStatus::NoncriticalErrors, "has a damaged index range (start 0, end 3, next 4)"},
        {"descriptor handing out past its range",
         [](WalletDatabase& db) { PutDescriptor(db, 0, 3, 1 << 30); },
         WalletLoadStatus::NoncriticalErrors, "has a damaged index range (start 0, end 3, next 1073741824)"},
        {"descriptor handing out below its range",
         [](WalletDatabase& db) { PutDescriptor(db, 2, 5, 1); },
         WalletLoadStatus::NoncriticalErrors, "has a damaged index range (start 2, end 5, next 1)"},
        {"descriptor range ending before its start",
         [](WalletDatabase& db) { PutDescriptor(db, 5, 3, 5); },
         WalletLoadStatus::NoncriticalErrors, "has a damaged index range"},
        {"descriptor range starting below 0",
         [](WalletDatabase& db) { PutDescriptor(db, -4, 3, 0); },
         WalletLoadStatus::NoncriticalErrors, "has a damaged index range"},
        {"unreadable blinding derivation key",
         [](WalletDatabase& db) { PutRawRecord(db, Serialized(DBKeys::BLINDINGDERIVATIONKEY), Bytes(31, 0x11)); },
         WalletLoadStatus::Corrupt, ""},
        {"records of unknown types",
         [](WalletDatabase& db) {
             // Two records are written but one is counted: "zzfuture" is unknown, whereas
             // "acentry" is a type the load knows and passes over without a word.
             PutRecord(db, std::make_pair(std::string("zzfuture"), uint8_t{1}), uint8_t{2});
             PutRecord(db, std::string("acentry"), uint8_t{2});
         },
         WalletLoadStatus::Loaded, "Unknown wallet records: 1"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = NewPath();
        {
            // The block closes the store before Load opens the same path.
            auto db = Open(path);
            ASSERT_TRUE(db);
            // A failed ASSERT inside a row's function returns only from that function; the load
            // below still runs for the row.
            c.write(*db);
        }
        // Made anew for each row and before its load, so a line from an earlier row cannot satisfy
        // this one.
        LogCapture log;
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        // EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(int(status), int(c.status)) << log.Tail(8);
        // An empty text means that only the status is checked, not that the load logged nothing.
        if (!c.log.empty()) {
            EXPECT_TRUE(log.Has(c.log)) << log.Tail(8);
        }
    }
}

// A store refused for its version must leave both sides alone: no record reaches the wallet, and
// none is written to the store.
TEST_P(LoadStatusTest, TooNewAppliesNothing)
{
    const fs::path path = NewPath();
    const std::string address = SomeAddress();
    {
        auto db = Open(path);
        PutRecord(*db, DBKeys::MINVERSION, int32_t(169901));
        WalletBatch batch(*db, false);
        // A perfectly readable name, so an empty address book can only come from the refusal.
        ASSERT_TRUE(batch.WriteName(address, "alice"));
    }
    WalletLoadStatus status;
    auto wallet = Load(path, status);
    EXPECT_EQ(status, WalletLoadStatus::TooNew);
    EXPECT_TRUE(wallet->m_address_book.empty());
    EXPECT_TRUE(wallet->blinding_derivation_key.IsNull());
    // A successful load of a store without this key writes one, as the next test shows, so its
    // absence proves that the load stopped before writing.
    EXPECT_FALSE(GetRecord(wallet->GetDatabase(), DBKeys::BLINDINGDERIVATIONKEY));
}

// Follows one store through three loads: the first makes the key, the second must read the same
// one, and the third meets a damaged record and must leave it as it is. A second store shows that
// non-critical damage elsewhere does not prevent a first key.
TEST_P(LoadStatusTest, BlindingKeyMadeOnceAndNeverOverAStoredOne)
{
    const fs::path path = NewPath();
    uint256 made;
    // A new Berkeley DB file carries the client version already.
    std::optional<Bytes> version;
    {
        // Read before any load. The result is empty if the store has no such record, and the
        // comparison after the load covers both cases.
        auto db = Open(path);
        version = GetRecord(*db, DBKeys::VERSION);
    }
    {
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        ASSERT_EQ(status, WalletLoadStatus::Loaded);
        made = wallet->blinding_derivation_key;
        EXPECT_FALSE(made.IsNull());
        // The key in memory and the record must match byte for byte; a key that was only in memory
        // would be lost when the wallet closes.
        EXPECT_EQ(GetRecord(wallet->GetDatabase(), DBKeys::BLINDINGDERIVATIONKEY), Serialized(made));
        // An absent "version" reads as this client's: none is written.
        EXPECT_EQ(GetRecord(wallet->GetDatabase(), DBKeys::VERSION), version);
    }
    {
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        ASSERT_EQ(status, WalletLoadStatus::Loaded);
        // A load that made a fresh key here would pass a null check, so the value itself is
        // compared.
        EXPECT_EQ(wallet->blinding_derivation_key, made);
    }
    // Damage the stored key: the load is corrupt and the record stays as it
    // is (a new key over it would make every blinded receipt unreadable).
    const Bytes damaged(31, 0x11);
    {
        auto db = Open(path);
        PutRawRecord(*db, Serialized(DBKeys::BLINDINGDERIVATIONKEY), damaged);
    }
    {
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        EXPECT_EQ(status, WalletLoadStatus::Corrupt);
        // Compared with the damaged bytes and not merely for presence, since a replaced key would
        // be present too.
        EXPECT_EQ(GetRecord(wallet->GetDatabase(), DBKeys::BLINDINGDERIVATIONKEY), damaged);
    }
    // A wallet with only non-critical damage gets its first key too.
    const fs::path other = NewPath();
    {
        auto db = Open(other);
        PutRawRecord(*db, Serialized(std::make_pair(DBKeys::NAME, SomeAddress())), GARBAGE);
    }
    WalletLoadStatus status;
    auto wallet = Load(other, status);
    EXPECT_EQ(status, WalletLoadStatus::NoncriticalErrors);
    EXPECT_FALSE(wallet->blinding_derivation_key.IsNull());
    EXPECT_TRUE(GetRecord(wallet->GetDatabase(), DBKeys::BLINDINGDERIVATIONKEY));
}

// Checks when a load raises the stored client version. Only a lower version is raised, and not
// when the result is NeedsRewrite.
TEST_P(LoadStatusTest, ClientVersionRecord)
{
    struct VersionCase {
        int32_t stored;
        bool encrypted;
        WalletLoadStatus status;
        // What the record must hold once the load has finished.
        int32_t after;
    };
    // With an encrypted key, 40000 and 50000 ask for a rewrite and stay as they are. Without one,
    // 40000 loads and is raised to the current version. One below the current version is raised
    // even with encryption, and one above it is not lowered.
    const std::vector<VersionCase> cases{
        {40000, true, WalletLoadStatus::NeedsRewrite, 40000},
        {50000, true, WalletLoadStatus::NeedsRewrite, 50000},
        {40000, false, WalletLoadStatus::Loaded, CLIENT_VERSION_NUMBER},
        {CLIENT_VERSION_NUMBER - 1, true, WalletLoadStatus::Loaded, CLIENT_VERSION_NUMBER},
        {CLIENT_VERSION_NUMBER + 1, false, WalletLoadStatus::Loaded, CLIENT_VERSION_NUMBER + 1},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << (c.encrypted ? " encrypted" : ""));
        const fs::path path = NewPath();
        {
            auto db = Open(path);
            PutRecord(*db, DBKeys::VERSION, c.stored);
            // A single encrypted key record is enough for the load to treat the wallet as
            // encrypted; no master key record is needed here.
            if (c.encrypted) PutCryptedKey(*db, NewKey());
        }
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        EXPECT_EQ(int(status), int(c.status));
        // Read through the loaded wallet's database, so it shows what the load left in the store.
        EXPECT_EQ(GetRecord(wallet->GetDatabase(), DBKeys::VERSION), Serialized(c.after));
    }
}

// Loads the same store twice: the first load repairs the record and the second must find nothing
// to repair, which proves that the repair reached the store.
TEST_P(LoadStatusTest, VeryOldTransactionRecordIsRepairedAndWrittenBack)
{
    const fs::path path = NewPath();
    const SharedTransaction tx = SampleTx(7);
    {
        auto db = Open(path);
        CWalletTx wtx(tx, TxStateInactive{});
        // This field normally holds 0 or 1. A value such as 31404 is taken for a program version,
        // logged as "ver=31404" and set back to 0.
        wtx.fTimeReceivedIsTxTime = 31404;
        // Position 0 with a next position of 1 is a consistent order, so the odd field is the only
        // thing to repair.
        wtx.nOrderPos = 0;
        WalletBatch batch(*db, false);
        ASSERT_TRUE(batch.WriteTx(wtx));
        ASSERT_TRUE(batch.WriteOrderPosNext(1));
    }
    LogCapture log;
    {
        // The wallet of the first load is destroyed with this block, which releases the store for
        // the second load.
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        ASSERT_EQ(status, WalletLoadStatus::Loaded) << log.Tail(5);
        EXPECT_TRUE(log.Has("LoadWallet() repairing tx ver=31404 " + tx->GetHash().ToString())) << log.Tail(5);
        ASSERT_EQ(wallet->mapWallet.count(tx->GetHash()), 1u);
        EXPECT_EQ(wallet->mapWallet.at(tx->GetHash()).fTimeReceivedIsTxTime, 0u);
    }
    // Without this the repair line of the first load would still be found by the last check.
    log.Restart();
    WalletLoadStatus status;
    auto wallet = Load(path, status);
    EXPECT_EQ(status, WalletLoadStatus::Loaded);
    EXPECT_FALSE(log.Has("repairing tx"));
}

// Two records fail in different ways, and neither hash may be left in mapWallet, not even as an
// empty entry.
TEST_P(LoadStatusTest, FailedTransactionRecordLeavesNoEntry)
{
    const fs::path path = NewPath();
    const SharedTransaction tx = SampleTx(3);
    const SharedTransaction other = SampleTx(4);
    {
        auto db = Open(path);
        // A record whose value is another transaction than its key names.
        CWalletTx wtx(other, TxStateInactive{});
        // The value reads without error, but it is the other transaction, so its hash does not
        // match the key. Only comparing the two can catch this.
        PutRecord(*db, std::make_pair(DBKeys::TX, tx->GetHash()), wtx);
        // Stored under the other transaction's own hash, so if it turned up in the wallet, it
        // could only be from the mismatched record above.
        PutRawRecord(*db, Serialized(std::make_pair(DBKeys::TX, other->GetHash())), GARBAGE);
    }
    WalletLoadStatus status;
    auto wallet = Load(path, status);
    EXPECT_EQ(status, WalletLoadStatus::NeedsRescan);
    EXPECT_TRUE(wallet->mapWallet.empty());
}


// Loads the same key from two stores, once with metadata and once without, and compares the time
// from which a rescan would have to start.
TEST_P(LoadStatusTest, KeyWithoutMetadataMakesTheBirthTimeUnknown)
{
    const fs::path with_meta = NewPath();
    const fs::path without_meta = NewPath();
    const CKey key = NewKey();
    {
        auto db = Open(with_meta);
        WalletBatch batch(*db);
        // The only key in this store, so its creation time becomes the wallet's first key time.
        ASSERT_TRUE(batch.WritePrivateKey(key.GetPubKey(), key.GetPrivKey(), KeyMetadataRecord(1600000000)));
    }
    {
        auto db = Open(without_meta);
        // Written without the batch: a key record with no check value and no metadata record. The
        // load accepts it, so the missing check value is not treated as damage.
        PutRecord(*db, std::make_pair(DBKeys::KEY, key.GetPubKey()), key.GetPrivKey());
    }
    WalletLoadStatus status;
    auto wallet = Load(with_meta, status);
    ASSERT_EQ(status, WalletLoadStatus::Loaded);
    EXPECT_EQ(wallet->GetLegacyScriptPubKeyMan()->GetTimeFirstKey(), 1600000000);
    // The first wallet is released only after the second load has returned, which does no harm
    // because the two use different paths.
    wallet = Load(without_meta, status);
    ASSERT_EQ(status, WalletLoadStatus::Loaded);
    // Its keys may be as old as the chain: a rescan starts at the beginning.
    EXPECT_EQ(wallet->GetLegacyScriptPubKeyMan()->GetTimeFirstKey(), 1);
}

// Runs each test above on both file stores, so status and log text must be the same whichever one
// holds the records.
INSTANTIATE_TEST_SUITE_P(Stores, LoadStatusTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);
