// Salvage of Berkeley DB wallets: the records kept (key records that load,
// "hdchain") byte for byte, from wallets grown as the node grows them (of
// about 1 to 20 MB, plain and encrypted) and from damaged ones (every kept
// record the library gives, nothing else), the backup's name, the fresh
// file's mode, long records of other types passed over, the warnings of
// damaged files, a plain pass that fails (the aggressive one still runs,
// and a whole file then counts as damaged),
// stale neighbours that are no record, the refusals; what a cut salvage
// leaves and the start removes (whatever the fresh file holds; never a file
// without the salvage's mark, nor a data file's own "<name>.unfinished");
// the salvage output
// reader over its edge forms in both pairings, overlong lines (passed
// over, not held), output written in pieces of any size, and random text.
#include <common/args.h>
#include <hash.h>
#include <key.h>
#include <pubkey.h>
#include <test/primitives/robustness.h>
#include <test/script/test_keys.h>
#include <test/util/forked_child.h>
#include <test/util/temp_dir.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/bdb.h>
#include <wallet/features.h>
#include <wallet/records.h>
#include <wallet/salvage.h>
#include <wallet/wallet.h>
#include <wallet/wallettool.h>
#include <wallet/walletdb.h>

#include <db_cxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace wallet;

namespace {

using RawRecords = std::map<std::vector<unsigned char>, std::vector<unsigned char>>;

std::string RecordType(const std::vector<unsigned char>& key)
{
    if (key.empty() || key.size() < size_t(1 + key[0])) return "";
    return std::string(key.begin() + 1, key.begin() + 1 + key[0]);
}

RawRecords ReadStore(const fs::path& path)
{
    DatabaseOptions options;
    options.must_exist = true;
    options.verify = false;
    DatabaseStatus status;
    bilingual_str error;
    std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
    EXPECT_TRUE(db) << error.untranslated;
    RawRecords records;
    if (!db) return records;
    {
        // A read-only batch: Berkeley DB's batch would add its "version"
        // record to a file without one.
        auto* berkeley = dynamic_cast<BerkeleyDatabase*>(db.get());
        std::unique_ptr<DatabaseBatch> batch = berkeley ? std::make_unique<BerkeleyBatch>(*berkeley, /*read_only=*/true, false) : db->MakeBatch(false);
        EXPECT_TRUE(batch->StartCursor());
        while (true) {
            CDataStream key = MakeWalletStream(), value = MakeWalletStream();
            bool complete = false;
            const bool ok = batch->ReadAtCursor(key, value, complete);
            if (complete || !ok) break;
            const auto* k = reinterpret_cast<const unsigned char*>(key.data());
            const auto* v = reinterpret_cast<const unsigned char*>(value.data());
            std::vector<unsigned char> key_bytes(k, k + key.size());
            // Every Berkeley DB batch adds "version" to a file without one.
            if (RecordType(key_bytes) == "version") continue;
            records[key_bytes] = std::vector<unsigned char>(v, v + value.size());
        }
        batch->CloseCursor();
    }
    db->Close();
    return records;
}

unsigned ModeOf(const fs::path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

std::vector<unsigned char> Bytes(const std::string& hex) { return ParseHexBytes(hex); }

class SalvageTest : public ::testing::Test
{
protected:
    testutil::TempDir m_dir{"korvane_salvage"};
    ArgsManager m_args;

    /** A legacy wallet's records, the same bytes every run: an HD seed,
     *  1,000 external and 1,000 internal keys of fixed secrets with their
     *  metadata, pool entries and chain, written into a fresh file in key
     *  order, as createfromdump writes them, and then the extra records
     *  given. The library's aggressive salvage also reports the stale
     *  copies a page split leaves in a page's free space; where such a copy
     *  begins or ends inside a record, it reports a key without its value
     *  and misreads keys as values from there on. Which records a split
     *  cuts depends on the bytes of every record before it, and with the
     *  keys of a fresh random seed a run now and then hit such a cut. Fixed
     *  bytes give one layout, so the salvage reads the same records every
     *  run. */
    fs::path MakeLegacyWallet(const std::string& name, const RawRecords& extra = {})
    {
        const fs::path made = m_dir.path() / (name + "_made");
        DatabaseOptions options;
        options.must_create = true;
        options.required_format = DatabaseFormat::BERKELEY;
        DatabaseStatus status;
        bilingual_str error;
        {
            std::unique_ptr<WalletDatabase> db = MakeDatabase(made, options, status, error);
            EXPECT_TRUE(db) << error.untranslated;
            if (!db) return {};
            WalletBatch batch(*db);
            const CKey seed = TestKey(0);
            const CKeyHash seed_id = seed.GetPubKey().GetID();
            KeyMetadataRecord seed_meta(1700000000);
            seed_meta.hdKeypath = "s";
            seed_meta.hd_seed_id = seed_id;
            EXPECT_TRUE(batch.WritePrivateKey(seed.GetPubKey(), seed.GetPrivKey(), seed_meta));
            int64_t pool_index = 1;
            for (const bool internal : {false, true}) {
                for (uint32_t i = 0; i < 1000; ++i) {
                    const CKey key = TestKey(1 + i + (internal ? 1000 : 0));
                    KeyMetadataRecord meta(1700000000);
                    meta.hdKeypath = tinyformat::format("m/0'/%d'/%d'", internal ? 1 : 0, i);
                    meta.hd_seed_id = seed_id;
                    EXPECT_TRUE(batch.WritePrivateKey(key.GetPubKey(), key.GetPrivKey(), meta));
                    KeyPoolEntry entry(key.GetPubKey(), internal);
                    entry.nTime = 1700000000;
                    EXPECT_TRUE(batch.WritePool(pool_index++, entry));
                }
            }
            HDChainState chain;
            chain.seed_id = seed_id;
            chain.nExternalChainCounter = 1000;
            chain.nInternalChainCounter = 1000;
            EXPECT_TRUE(batch.WriteHDChain(chain));
            EXPECT_TRUE(batch.WriteMinVersion(FEATURE_NEWEST));
        }

        const fs::path path = m_dir.path() / name;
        std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
        EXPECT_TRUE(db) << error.untranslated;
        if (!db) return path;
        {
            std::unique_ptr<DatabaseBatch> batch = db->MakeBatch();
            EXPECT_TRUE(batch->TxnBegin());
            // The extra records go in last: a split that copies one of them
            // would make the salvage report it twice.
            for (const RawRecords& records : {ReadStore(made), extra}) {
                for (const auto& [k, v] : records) {
                    EXPECT_TRUE(batch->WriteRaw(CDataStream(std::span<const uint8_t>(k), SER_STORAGE, DISK_CLIENT_VERSION),
                                                CDataStream(std::span<const uint8_t>(v), SER_STORAGE, DISK_CLIENT_VERSION)));
                }
            }
            EXPECT_TRUE(batch->TxnCommit());
        }
        db->Close();
        return path;
    }

    /** A legacy wallet grown the way the node grows one (a key pool
     *  refill): key after key, each in writes of its own in the order the
     *  keys are made (not in key order), with its metadata, its pool entry
     *  and the chain's counter rewritten each time. Page splits then leave
     *  stale copies of records in the pages' free space, which the
     *  library's aggressive salvage reports among the records. Encrypted:
     *  a master key and encrypted keys instead of plain ones. The keys are
     *  fixed ones. */
    fs::path MakeGrownWallet(const std::string& name, uint32_t keys, bool encrypted)
    {
        const fs::path path = m_dir.path() / name;
        DatabaseOptions options;
        options.must_create = true;
        options.required_format = DatabaseFormat::BERKELEY;
        DatabaseStatus status;
        bilingual_str error;
        std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
        EXPECT_TRUE(db) << error.untranslated;
        if (!db) return path;
        {
            WalletBatch batch(*db);
            EXPECT_TRUE(batch.WriteMinVersion(FEATURE_NEWEST));
            if (encrypted) {
                CMasterKey mkey;
                mkey.vchCryptedKey.assign(48, 0x31);
                mkey.vchSalt.assign(8, 0x32);
                EXPECT_TRUE(batch.WriteMasterKey(1, mkey));
            }
            const CKey seed = TestKey(0);
            HDChainState chain;
            chain.seed_id = seed.GetPubKey().GetID();
            // Transactions of a few hundred keys (as a refill's batches):
            // how the pages split does not depend on them.
            EXPECT_TRUE(batch.TxnBegin());
            for (uint32_t i = 0; i <= keys; ++i) {
                if (i % 500 == 499) {
                    EXPECT_TRUE(batch.TxnCommit() && batch.TxnBegin());
                }
                const CKey key = TestKey(i);
                const CPubKey pub = key.GetPubKey();
                KeyMetadataRecord meta(1700000000 + i);
                meta.hdKeypath = i == 0 ? "s" : tinyformat::format("m/0'/%d'/%d'", i % 2, i / 2);
                meta.hd_seed_id = chain.seed_id;
                if (encrypted) {
                    const uint256 h = Hash256(std::span<const unsigned char>(pub.data(), pub.size()));
                    std::vector<unsigned char> secret(h.begin(), h.end());
                    secret.insert(secret.end(), h.begin(), h.begin() + 16);
                    EXPECT_TRUE(batch.WriteCryptedKey(pub, secret, meta));
                } else {
                    EXPECT_TRUE(batch.WritePrivateKey(pub, key.GetPrivKey(), meta));
                }
                if (i == 0) continue;
                KeyPoolEntry entry(pub, i % 2 == 1);
                entry.nTime = 1700000000;
                EXPECT_TRUE(batch.WritePool(i, entry));
                (i % 2 == 1 ? chain.nInternalChainCounter : chain.nExternalChainCounter) = i / 2 + 1;
                EXPECT_TRUE(batch.WriteHDChain(chain));
            }
            EXPECT_TRUE(batch.TxnCommit());
        }
        db->Close();
        return path;
    }

    /** The records of the kept types among records. */
    static RawRecords KeptOf(const RawRecords& records)
    {
        RawRecords kept;
        for (const auto& [k, v] : records) {
            if (IsSalvagedRecordType(RecordType(k))) kept[k] = v;
        }
        return kept;
    }

    void TearDown() override { SetMockTime(0); }
};

/** Every two neighbouring lines of the library's salvage output of file
 *  (its plain or its aggressive one) as a key and value pair. */
std::set<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> LibraryNeighbours(const fs::path& file, u_int32_t flags)
{
    std::ostringstream out, said;
    Db db(nullptr, DB_CXX_NO_EXCEPTIONS);
    db.set_error_stream(&said);
    (void)db.verify(PathToUtf8String(file).c_str(), nullptr, &out, flags);
    std::istringstream in(out.str());
    std::vector<std::vector<unsigned char>> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(ParseHexBytes(line));
    std::set<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> pairs;
    for (size_t i = 0; i + 1 < lines.size(); ++i) pairs.emplace(lines[i], lines[i + 1]);
    return pairs;
}

size_t CountOfType(const RawRecords& records, const std::string& type)
{
    return size_t(std::count_if(records.begin(), records.end(), [&](const auto& record) { return RecordType(record.first) == type; }));
}

/** Overwrites pages [page, page + pages) of file with junk. */
void OverwritePages(const fs::path& file, uint64_t page, uint64_t pages)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(page * 4096));
    const std::string junk(pages * 4096, '\xa5');
    f.write(junk.data(), std::streamsize(junk.size()));
}

TEST_F(SalvageTest, KeepsTheKeyRecordsThatLoadAndDropsTheRest)
{
    // A key record whose check value is wrong, and an address-book entry.
    std::vector<unsigned char> bad_key = Bytes("036b657921");
    const std::vector<unsigned char> pub = Bytes("02" + std::string(64, '1'));
    bad_key.insert(bad_key.end(), pub.begin(), pub.end());
    const fs::path path = MakeLegacyWallet("w", {{bad_key, Bytes("00" + std::string(64, '0'))},
                                                 {Bytes("046e616d6503616263"), Bytes("03616263")}});
    const RawRecords before = ReadStore(path);
    ASSERT_EQ(before.count(bad_key), 1u);

    SetMockTime(1700000000);
    const mode_t old_umask = ::umask(022);
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    const bool ok = SalvageWalletFile(m_args, path, error, warnings);
    ::umask(old_umask);
    std::string said = error.untranslated;
    for (const bilingual_str& warning : warnings) said += "\n" + warning.untranslated;
    ASSERT_TRUE(ok) << said;

    const fs::path data_file = path / "wallet.dat";
    const fs::path backup = path / "wallet.dat.1700000000.bak";
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_EQ(ModeOf(data_file), 0600u) << "owner-only whatever the umask";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].untranslated, "WARNING: WalletBatch::Recover skipping key: Error reading wallet database: CPrivKey corrupt");

    RawRecords expected;
    for (const auto& [k, v] : before) {
        if (IsSalvagedRecordType(RecordType(k)) && k != bad_key) expected[k] = v;
    }
    size_t keys = 0;
    for (const auto& [k, v] : expected) keys += RecordType(k) == "key";
    EXPECT_EQ(keys, 2001u);
    EXPECT_EQ(ReadStore(path), expected);
    EXPECT_EQ(ReadStore(backup), before) << "the damaged file is kept as it was";
}

TEST_F(SalvageTest, AHealthyGrownWalletKeepsEveryKeyRecord)
{
    // Wallets of about 1, 3, 6 and 20 MB, with plain and with encrypted
    // keys: the fresh file holds exactly the kept records of the original,
    // and the salvage succeeds without a word.
    struct Case {
        uint32_t keys;
        bool encrypted;
    };
    // (Encrypted keys take less room: more of them make the same size.)
    for (const Case c : {Case{1300, false}, Case{2100, true}, Case{4000, false}, Case{6300, true}, Case{8000, false},
                         Case{12500, true}, Case{26000, false}, Case{41000, true}}) {
        const std::string name = tinyformat::format("grown_%d_%s", c.keys, c.encrypted ? "encrypted" : "plain");
        SCOPED_TRACE(name);
        const fs::path path = MakeGrownWallet(name, c.keys, c.encrypted);
        const RawRecords before = ReadStore(path);
        const RawRecords expected = KeptOf(before);
        ASSERT_EQ(CountOfType(expected, c.encrypted ? "ckey" : "key"), c.keys + 1);
        ASSERT_EQ(CountOfType(expected, "hdchain"), 1u);
        SCOPED_TRACE(tinyformat::format("%d bytes", fs::file_size(path / "wallet.dat")));

        bilingual_str error;
        std::vector<bilingual_str> warnings;
        const bool ok = SalvageWalletFile(m_args, path, error, warnings);
        std::string said = error.untranslated;
        for (const bilingual_str& warning : warnings) said += "\n" + warning.untranslated;
        EXPECT_TRUE(ok) << said;
        EXPECT_TRUE(warnings.empty()) << said;
        const RawRecords after = ReadStore(path);
        EXPECT_EQ(CountOfType(after, c.encrypted ? "ckey" : "key"), c.keys + 1);
        EXPECT_TRUE(after == expected) << "the fresh file's kept records differ from the original's";
        fs::remove_all(path);
    }
}

TEST_F(SalvageTest, ADamagedWalletKeepsEveryRecordTheLibraryGives)
{
    // A grown wallet cut short, or with pages in its middle overwritten:
    // every kept record of the original that the library's plain or
    // aggressive salvage gives (its key line followed by its value line
    // anywhere in the output) is in the fresh file, and nothing else is.
    struct Case {
        const char* what;
        bool encrypted;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Case> cases{
        {"cut short", false, [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 40 * 4096); }},
        {"pages overwritten", false, [](const fs::path& file) { OverwritePages(file, fs::file_size(file) / 4096 / 2, 3); }},
        {"encrypted, pages overwritten", true, [](const fs::path& file) { OverwritePages(file, fs::file_size(file) / 4096 / 2, 3); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path path = MakeGrownWallet("damaged_" + std::to_string(i), 4000, c.encrypted);
        const RawRecords original = KeptOf(ReadStore(path));
        const fs::path data_file = path / "wallet.dat";
        c.damage(data_file);
        auto given = LibraryNeighbours(data_file, DB_SALVAGE);
        given.merge(LibraryNeighbours(data_file, DB_SALVAGE | DB_AGGRESSIVE));
        RawRecords expected;
        for (const auto& [k, v] : original) {
            if (given.count({k, v}) != 0) expected[k] = v;
        }
        ASSERT_LT(expected.size(), original.size()) << "the damage took no record";
        ASSERT_GT(expected.size(), original.size() / 2);

        bilingual_str error;
        std::vector<bilingual_str> warnings;
        EXPECT_FALSE(SalvageWalletFile(m_args, path, error, warnings));
        EXPECT_TRUE(error.empty()) << error.untranslated;
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0].untranslated, "Salvage: Database salvage found errors, all data may not be recoverable.");
        const RawRecords after = ReadStore(path);
        size_t missing = 0;
        for (const auto& [k, v] : expected) missing += after.count(k) == 0 || after.at(k) != v;
        EXPECT_EQ(missing, 0u) << "of the " << expected.size() << " records the library gave";
        for (const auto& [k, v] : after) {
            ASSERT_EQ(original.count(k), 1u) << "a record the wallet never held: " << ToHexString(k) << " " << ToHexString(v);
            EXPECT_EQ(original.at(k), v) << "a record with another value";
        }
        fs::remove_all(path);
    }
}

TEST_F(SalvageTest, AKilledSalvageLeavesTheFileOrTheWholeFreshOne)
{
    // Killed with the fresh file's records written but not committed, and
    // with the fresh file whole but not yet renamed in: the name keeps the
    // damaged file as it was (nothing half-written takes it), and the
    // salvage run again gives the whole fresh file.
    for (const char* point : {SALVAGE_POINT_RECORDS_WRITTEN, SALVAGE_POINT_FRESH_WRITTEN}) {
        SCOPED_TRACE(point);
        const fs::path path = MakeLegacyWallet(std::string("killed_") + (point == SALVAGE_POINT_RECORDS_WRITTEN ? "records" : "fresh"));
        const RawRecords before = ReadStore(path);
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
            testutil::KillAtNthCrashPoint(point, 1);
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            (void)SalvageWalletFile(m_args, path, error, warnings);
            std::_Exit(3);
        });
        ASSERT_EQ(end.signal, SIGKILL) << "the point was not reached; status " << end.status;
        EXPECT_TRUE(ReadStore(path) == before) << "the name holds a half-written salvage";

        bilingual_str error;
        std::vector<bilingual_str> warnings;
        ASSERT_TRUE(SalvageWalletFile(m_args, path, error, warnings)) << error.untranslated;
        RawRecords expected;
        for (const auto& [k, v] : before) {
            if (IsSalvagedRecordType(RecordType(k))) expected[k] = v;
        }
        EXPECT_TRUE(ReadStore(path) == expected);
        EXPECT_FALSE(fs::exists(path / "wallet.dat.salvaging"));
    }
}

TEST_F(SalvageTest, TheStartRemovesWhatACutSalvageLeft)
{
    // Killed at each point after the fresh file's mark is written: what a
    // node's start does first removes the fresh file and its mark, and
    // never the data file (the damaged one before the swap, the fresh one
    // after) or the backup.
    struct Case {
        const char* point;
        bool swapped;
    };
    const std::vector<Case> cases{{SALVAGE_POINT_RECORDS_WRITTEN, false}, {SALVAGE_POINT_FRESH_WRITTEN, false}, {SALVAGE_POINT_SWAPPED, true}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.point);
        const fs::path path = MakeLegacyWallet("cut_" + std::to_string(i));
        const RawRecords before = ReadStore(path);
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
            testutil::KillAtNthCrashPoint(c.point, 1);
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            (void)SalvageWalletFile(m_args, path, error, warnings);
            std::_Exit(3);
        });
        ASSERT_EQ(end.signal, SIGKILL) << "the point was not reached; status " << end.status;
        const fs::path fresh = path / "wallet.dat.salvaging";
        const fs::path mark = path / "wallet.dat.salvaging.unfinished";
        EXPECT_TRUE(fs::exists(mark));

        // The wallet directory is the test's own.
        EXPECT_EQ(RemoveUnfinishedSalvages(m_dir.path()), 1);
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_FALSE(fs::exists(mark));
        EXPECT_TRUE(ReadStore(path) == (c.swapped ? KeptOf(before) : before)) << "the data file was touched";
        size_t backups = 0;
        for (const auto& entry : fs::directory_iterator(path)) {
            const std::string name = PathToUtf8String(entry.path().filename());
            if (name.size() > 4 && name.ends_with(".bak")) {
                ++backups;
                EXPECT_TRUE(ReadStore(entry.path()) == before) << "the backup was touched";
            }
        }
        EXPECT_EQ(backups, c.swapped ? 1u : 0u);
        EXPECT_EQ(RemoveUnfinishedSalvages(m_dir.path()), 0);
    }
}

TEST_F(SalvageTest, AFileOfTheFreshFilesNameWithoutTheMarkIsNeverRemoved)
{
    // A wallet file the user keeps beside the data file under the name a
    // salvage builds its fresh file in, a link there, and a mark that is not
    // a file: neither the start nor a salvage removes any of them, and the
    // salvage refuses rather than build over the wallet file.
    const fs::path path = MakeLegacyWallet("w");
    const RawRecords before = ReadStore(path);
    fs::copy_file(path / "wallet.dat", path / "wallet.dat.salvaging");
    const fs::path linked = MakeLegacyWallet("l");
    fs::create_symlink(linked / "wallet.dat", linked / "wallet.dat.salvaging");
    fs::create_directory(linked / "wallet.dat.salvaging.unfinished");

    EXPECT_EQ(RemoveUnfinishedSalvages(m_dir.path()), 0);
    EXPECT_TRUE(fs::exists(path / "wallet.dat.salvaging"));
    EXPECT_TRUE(fs::is_symlink(linked / "wallet.dat.salvaging"));
    for (const fs::path& wallet : {path, linked}) {
        SCOPED_TRACE(PathToUtf8String(wallet));
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        EXPECT_FALSE(SalvageWalletFile(m_args, wallet, error, warnings));
        EXPECT_EQ(error.untranslated, "Cannot create database file " + PathToUtf8String(wallet / "wallet.dat.salvaging"));
        EXPECT_TRUE(ReadStore(wallet) == before);
    }
    EXPECT_TRUE(ReadStore(path / "wallet.dat.salvaging") == before) << "the user's wallet file was touched";
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(path)) entries.insert(PathToUtf8String(e.path().filename()));
    EXPECT_EQ(entries.count("wallet.dat.salvaging.unfinished"), 0u);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const std::string& e) { return e.ends_with(".bak"); }), 0);
}

TEST_F(SalvageTest, LongRecordsOfOtherTypesArePassedOverUnheld)
{
    // A transaction record far longer than any kept record's line, and a key
    // record with an overlong value: the first is dropped without a word as
    // every other type is, the second is reported; the rest is kept.
    std::vector<unsigned char> tx_key = Bytes("027478");
    tx_key.resize(tx_key.size() + 32, 0x07);
    std::vector<unsigned char> long_key = Bytes("036b657921");
    const std::vector<unsigned char> pub = Bytes("03" + std::string(64, '2'));
    long_key.insert(long_key.end(), pub.begin(), pub.end());
    const fs::path path = MakeLegacyWallet("w", {{tx_key, std::vector<unsigned char>(100 * 1024, 0x5a)},
                                                 {long_key, std::vector<unsigned char>(MAX_SALVAGE_LINE_CHARS, 0x01)}});
    const RawRecords before = ReadStore(path);
    ASSERT_EQ(before.count(tx_key) + before.count(long_key), 2u);

    bilingual_str error;
    std::vector<bilingual_str> warnings;
    const bool ok = SalvageWalletFile(m_args, path, error, warnings);
    std::string said = error.untranslated;
    for (const bilingual_str& warning : warnings) said += "\n" + warning.untranslated;
    ASSERT_TRUE(ok) << said;
    ASSERT_EQ(warnings.size(), 1u) << said;
    EXPECT_EQ(warnings[0].untranslated, "WARNING: WalletBatch::Recover skipping key: record too long");
    RawRecords expected;
    for (const auto& [k, v] : before) {
        if (IsSalvagedRecordType(RecordType(k)) && k != long_key) expected[k] = v;
    }
    EXPECT_EQ(ReadStore(path), expected);
}

TEST_F(SalvageTest, DamagedFileWarnsAndFails)
{
    const fs::path path = MakeLegacyWallet("w");
    const RawRecords before = ReadStore(path);
    const fs::path data_file = path / "wallet.dat";
    fs::resize_file(data_file, fs::file_size(data_file) - 4096);

    bilingual_str error;
    std::vector<bilingual_str> warnings;
    EXPECT_FALSE(SalvageWalletFile(m_args, path, error, warnings));
    EXPECT_TRUE(error.empty()) << error.untranslated;
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].untranslated, "Salvage: Database salvage found errors, all data may not be recoverable.");
    // What was saved is the original bytes of key records only.
    const RawRecords after = ReadStore(path);
    EXPECT_GT(after.size(), 1000u);
    for (const auto& [k, v] : after) {
        EXPECT_TRUE(IsSalvagedRecordType(RecordType(k))) << RecordType(k);
        ASSERT_EQ(before.count(k), 1u);
        EXPECT_EQ(before.at(k), v);
    }
}

TEST_F(SalvageTest, RefusesWhatIsNotABerkeleyDbWallet)
{
    const fs::path sqlite = m_dir.path() / "s";
    DatabaseOptions options;
    options.must_create = true;
    options.required_format = DatabaseFormat::SQLITE;
    options.new_wallet_flags = WALLET_FLAG_DESCRIPTORS;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(OpenToolWallet(m_args, "s", sqlite, options));
    ::testing::internal::GetCapturedStdout();

    bilingual_str error;
    std::vector<bilingual_str> warnings;
    EXPECT_FALSE(SalvageWalletFile(m_args, sqlite, error, warnings));
    EXPECT_EQ(error.untranslated, "Failed to load database path '" + PathToUtf8String(sqlite) + "'. Data is not in required format.");
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(sqlite)) entries.insert(PathToUtf8String(e.path().filename()));
    EXPECT_EQ(entries, (std::set<std::string>{"wallet.dat", "wallet.dat-journal"})) << "nothing renamed";

    const fs::path missing = m_dir.path() / "missing";
    EXPECT_FALSE(SalvageWalletFile(m_args, missing, error, warnings));
    EXPECT_EQ(error.untranslated, "Failed to load database path '" + PathToUtf8String(missing) + "'. Path does not exist.");
    EXPECT_TRUE(warnings.empty());
}

/** The run the hook below fails, and with what; the library's own result
 *  of its full check (a test's own state). */
std::optional<SalvageRun> g_failed_run;
int g_failed_result = ENOMEM;
std::optional<int> g_check_result;
int FailTheRun(SalvageRun run, int result)
{
    if (run == SalvageRun::CHECK) g_check_result = result;
    return g_failed_run == run ? g_failed_result : result;
}

TEST_F(SalvageTest, APlainSalvageThatFailsLeavesTheFileToTheAggressiveOne)
{
    // A damaged file whose plain salvage fails otherwise than by finding
    // damage: the aggressive one still gives its records. Only the
    // aggressive one's failure ends the salvage, before anything is made.
    for (const SalvageRun failed : {SalvageRun::PLAIN, SalvageRun::AGGRESSIVE}) {
        const bool plain = failed == SalvageRun::PLAIN;
        SCOPED_TRACE(plain ? "the plain salvage fails" : "the aggressive salvage fails");
        const fs::path path = MakeLegacyWallet(plain ? "plain_fails" : "aggressive_fails");
        const RawRecords original = KeptOf(ReadStore(path));
        const fs::path data_file = path / "wallet.dat";
        OverwritePages(data_file, fs::file_size(data_file) / 4096 / 2, 3);

        g_failed_run = failed;
        SetSalvageRunHookForTesting(FailTheRun);
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        const bool ok = SalvageWalletFile(m_args, path, error, warnings);
        SetSalvageRunHookForTesting(nullptr);
        g_failed_run.reset();
        EXPECT_FALSE(ok);
        if (!plain) {
            EXPECT_EQ(error.untranslated, tinyformat::format("Salvage: Database salvage failed with result %d.", ENOMEM));
            EXPECT_FALSE(fs::exists(path / "wallet.dat.salvaging"));
            size_t backups = 0;
            for (const auto& e : fs::directory_iterator(path)) backups += PathToUtf8String(e.path().filename()).ends_with(".bak");
            EXPECT_EQ(backups, 0u) << "the damaged file was moved";
            continue;
        }
        EXPECT_TRUE(error.empty()) << error.untranslated;
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0].untranslated, "Salvage: Database salvage found errors, all data may not be recoverable.");
        const RawRecords after = ReadStore(path);
        EXPECT_GT(after.size(), original.size() / 2) << "the aggressive salvage's records were not kept";
        for (const auto& [k, v] : after) {
            ASSERT_EQ(original.count(k), 1u) << "a record the wallet never held: " << ToHexString(k);
            EXPECT_EQ(original.at(k), v);
        }
    }
}

TEST_F(SalvageTest, AWholeFileWhosePlainSalvageFailsIsSalvagedAsDamaged)
{
    // The library's full check finds the file whole, yet its plain salvage
    // fails (with damage it finds only then, or otherwise): the file counts
    // as damaged. The aggressive salvage runs as well, the fresh file holds
    // every kept record, and the result is false with the warning, so the
    // caller prints what the salvage said.
    for (const int failure : {ENOMEM, DB_VERIFY_BAD}) {
        SCOPED_TRACE(failure);
        const fs::path path = MakeLegacyWallet(std::string("whole_plain_fails_") + (failure == ENOMEM ? "enomem" : "verify_bad"));
        const RawRecords original = KeptOf(ReadStore(path));

        g_failed_run = SalvageRun::PLAIN;
        g_failed_result = failure;
        g_check_result.reset();
        SetSalvageRunHookForTesting(FailTheRun);
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        const bool ok = SalvageWalletFile(m_args, path, error, warnings);
        SetSalvageRunHookForTesting(nullptr);
        g_failed_run.reset();
        g_failed_result = ENOMEM;
        ASSERT_EQ(g_check_result, 0) << "the library did not find the file whole";

        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.empty()) << error.untranslated;
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0].untranslated, "Salvage: Database salvage found errors, all data may not be recoverable.");
        EXPECT_TRUE(ReadStore(path) == original) << "the fresh file's kept records differ from the original's";
        size_t backups = 0;
        for (const auto& e : fs::directory_iterator(path)) backups += PathToUtf8String(e.path().filename()).ends_with(".bak");
        EXPECT_EQ(backups, 1u);
    }
}

TEST_F(SalvageTest, AnUnfinishedFreshFileGoesWhateverItHolds)
{
    // A fresh file beside its mark that is empty, or bytes that are no
    // database (a salvage stopped before the library wrote its first
    // page): the start removes both, and so does the next salvage before it
    // builds its own.
    const std::vector<std::pair<const char*, std::string>> contents{{"empty", ""}, {"no database", std::string(5000, '\x5c')}};
    for (const bool by_the_start : {true, false}) {
        for (const auto& [what, bytes] : contents) {
            SCOPED_TRACE(std::string(what) + (by_the_start ? ", the start" : ", the next salvage"));
            const fs::path path = MakeLegacyWallet(std::string("cut_") + (bytes.empty() ? "empty" : "junk") + (by_the_start ? "_start" : "_salvage"));
            const RawRecords before = ReadStore(path);
            const fs::path fresh = path / "wallet.dat.salvaging";
            const fs::path mark = path / "wallet.dat.salvaging.unfinished";
            {
                std::ofstream(fresh, std::ios::binary) << bytes;
                std::ofstream{mark};
            }
            if (by_the_start) {
                EXPECT_EQ(RemoveUnfinishedSalvages(m_dir.path()), 1);
                EXPECT_TRUE(ReadStore(path) == before) << "the data file was touched";
            } else {
                bilingual_str error;
                std::vector<bilingual_str> warnings;
                EXPECT_TRUE(SalvageWalletFile(m_args, path, error, warnings)) << error.untranslated;
                EXPECT_TRUE(ReadStore(path) == KeptOf(before));
            }
            EXPECT_FALSE(fs::exists(fresh));
            EXPECT_FALSE(fs::exists(mark));
            EXPECT_EQ(RemoveUnfinishedSalvages(m_dir.path()), 0);
        }
    }
}

TEST_F(SalvageTest, ADataFilesOwnUnfinishedNameIsNoSalvageMark)
{
    // "<data file>.unfinished" beside a Berkeley DB data file (a wallet's
    // wallet.dat, or a data file of another name at the top of the wallet
    // directory) marks no fresh file of a salvage: the start removes
    // nothing, the data file least.
    const fs::path path = MakeLegacyWallet("w");
    const RawRecords before = ReadStore(path);
    const fs::path top_file = m_dir.path() / "older_wallet.dat";
    fs::copy_file(path / "wallet.dat", top_file);
    for (const fs::path& data_file : {path / "wallet.dat", top_file}) {
        std::ofstream(fs::path(data_file).concat(".unfinished")) << "a user's file";
    }
    EXPECT_EQ(RemoveUnfinishedSalvages(m_dir.path()), 0);
    for (const fs::path& data_file : {path / "wallet.dat", top_file}) {
        SCOPED_TRACE(PathToUtf8String(data_file));
        EXPECT_TRUE(fs::exists(data_file)) << "the data file was removed";
        EXPECT_TRUE(fs::exists(fs::path(data_file).concat(".unfinished")));
    }
    EXPECT_TRUE(ReadStore(path) == before);
    EXPECT_TRUE(ReadStore(top_file) == before);
}

/** The serialized bytes of values, one after the other. */
template <typename... T>
std::vector<unsigned char> Serialized(const T&... values)
{
    CDataStream stream(SER_STORAGE, DISK_CLIENT_VERSION);
    (stream << ... << values);
    const auto* begin = reinterpret_cast<const unsigned char*>(stream.data());
    return std::vector<unsigned char>(begin, begin + stream.size());
}

/** A compressed-form public key whose point is not on the curve. */
CPubKey OffCurvePubKey()
{
    std::vector<unsigned char> bytes(33, 0x00);
    bytes[0] = 0x02;
    for (unsigned char x = 1;; ++x) {
        bytes[32] = x;
        const CPubKey pubkey(bytes);
        if (pubkey.IsValid() && !pubkey.IsFullyValid()) return pubkey;
    }
}

TEST_F(SalvageTest, StaleNeighboursThatAreNoRecordStayOut)
{
    // Two records of another type stand one after the other where the
    // aggressive salvage reads them (the damage is elsewhere): the value of
    // the first is the key of a key record, the key of the second the value
    // it needs to load. Such neighbours stay out of the fresh file when the
    // public key is not on the curve (a plain key with its check value, an
    // encrypted one), or when the encrypted key's value is another record's.
    struct Case {
        const char* what;
        bool encrypted;
        std::vector<unsigned char> neighbour_key;
        // The second line; empty: the value of the wallet's last "ckey".
        std::vector<unsigned char> neighbour_value;
    };
    const CPubKey off_curve = OffCurvePubKey();
    const CKey secret = TestKey(90001);
    const uint256 check = Hash256(std::span<const unsigned char>(off_curve.data(), off_curve.size()),
                                  std::span<const unsigned char>(secret.GetPrivKey().data(), secret.GetPrivKey().size()));
    std::vector<unsigned char> encrypted_secret(48, 0x00);
    encrypted_secret.back() = 0x01;
    const std::vector<Case> cases{
        {"a key off the curve", false, Serialized(std::string(DBKeys::KEY), off_curve), Serialized(secret.GetPrivKey(), check)},
        {"an encrypted key off the curve", true, Serialized(std::string(DBKeys::CRYPTED_KEY), off_curve), Serialized(encrypted_secret)},
        {"an encrypted key with another record's value", true, Serialized(std::string(DBKeys::CRYPTED_KEY), TestPubKey(90002)), {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string name = "neighbours_" + std::to_string(i);
        const fs::path path = c.encrypted ? MakeGrownWallet(name, 2100, /*encrypted=*/true) : MakeLegacyWallet(name);
        RawRecords original = ReadStore(path);
        std::vector<unsigned char> value = c.neighbour_value;
        // The record whose value is taken, when one is.
        std::vector<unsigned char> owner;
        if (value.empty()) {
            for (const auto& [k, v] : original) {
                if (RecordType(k) == DBKeys::CRYPTED_KEY) owner = k, value = v;
            }
        }
        // Keys of no kept type that sort after every record of the wallet:
        // the second is the neighbour's value, the first a prefix of it.
        ASSERT_GT(value.size(), 1u);
        const std::vector<unsigned char> first(value.begin(), value.end() - 1);
        {
            DatabaseOptions options;
            options.must_exist = true;
            DatabaseStatus status;
            bilingual_str error;
            std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
            ASSERT_TRUE(db) << error.untranslated;
            {
                std::unique_ptr<DatabaseBatch> batch = db->MakeBatch();
                for (const auto& [k, v] : {std::pair{first, c.neighbour_key}, std::pair{value, Bytes("00")}}) {
                    ASSERT_TRUE(batch->WriteRaw(CDataStream(std::span<const uint8_t>(k), SER_STORAGE, DISK_CLIENT_VERSION),
                                                CDataStream(std::span<const uint8_t>(v), SER_STORAGE, DISK_CLIENT_VERSION)));
                }
            }
            db->Close();
        }
        original = KeptOf(ReadStore(path));
        const fs::path data_file = path / "wallet.dat";
        OverwritePages(data_file, fs::file_size(data_file) / 4096 / 3, 2);
        ASSERT_EQ(LibraryNeighbours(data_file, DB_SALVAGE | DB_AGGRESSIVE).count({c.neighbour_key, value}), 1u)
            << "the aggressive salvage does not read the neighbours";
        if (!owner.empty()) {
            ASSERT_EQ(LibraryNeighbours(data_file, DB_SALVAGE).count({owner, value}), 1u) << "the plain salvage does not give the value's record";
        }

        bilingual_str error;
        std::vector<bilingual_str> warnings;
        EXPECT_FALSE(SalvageWalletFile(m_args, path, error, warnings));
        EXPECT_TRUE(error.empty()) << error.untranslated;
        const RawRecords after = ReadStore(path);
        EXPECT_EQ(after.count(c.neighbour_key), 0u) << "the neighbours were taken for a record";
        EXPECT_GT(after.size(), original.size() / 2);
        for (const auto& [k, v] : after) {
            const auto held = original.find(k);
            EXPECT_TRUE(held != original.end() && held->second == v) << "a record the wallet never held: " << ToHexString(k);
        }
        fs::remove_all(path);
    }
}

TEST(SalvageRecordTypes, OnlyKeyRecordsAndTheChain)
{
    for (const char* kept : {"key", "mkey", "ckey", "hdchain"}) EXPECT_TRUE(IsSalvagedRecordType(kept)) << kept;
    for (const char* dropped : {"tx", "name", "keymeta", "pool", "walletdescriptorkey", "settings", "", "keys"}) {
        EXPECT_FALSE(IsSalvagedRecordType(dropped)) << dropped;
    }
}

struct OutputCase {
    const char* what;
    std::string text;
    bool ok;
    size_t pairs;
    std::vector<std::string> warnings;
    SalvageOutputReader::Pairing pairing{SalvageOutputReader::Pairing::PAIRS};
};

TEST(SalvageOutput, ReaderForms)
{
    const std::string unexpected_end = "Salvage: WARNING: Unexpected end of file while reading salvage output.";
    const std::string unmatched = "Salvage: WARNING: Number of keys in data does not match number of values.";
    const auto neighbours = SalvageOutputReader::Pairing::NEIGHBOURS;
    const std::vector<OutputCase> cases{
        {"complete", "VERSION=3\nformat=bytevalue\nHEADER=END\n 0361\n 00ff\n 0462\n 01\nDATA=END\n", true, 2, {}},
        {"no records", "HEADER=END\nDATA=END\n", true, 0, {}},
        {"no DATA=END", "HEADER=END\n 0361\n 00ff\n", false, 1, {unexpected_end}},
        {"no HEADER=END", "VERSION=3\n 0361\n", false, 0, {unexpected_end}},
        {"empty", "", false, 0, {unexpected_end}},
        {"key without value", "HEADER=END\n 0361\n 00ff\n 0462\nDATA=END\n", false, 1, {unmatched, unexpected_end}},
        {"key at the end", "HEADER=END\n 0361\n 00ff\n 0462", false, 1, {unexpected_end}},
        {"two sections", "HEADER=END\n 0361\n 00\nDATA=END\nVERSION=3\nHEADER=END\n 0462\n 01\nDATA=END\n", true, 2, {}},
        {"no line end after DATA=END", "HEADER=END\n 0361\n 00\nDATA=END", true, 1, {}},
        {"text after the last section", "HEADER=END\n 0361\n 00\nDATA=END\nVERSION=3\n", false, 1, {unexpected_end}},
        {"a second section cut", "HEADER=END\nDATA=END\nHEADER=END\n 0361\n 00\n", false, 1, {unexpected_end}},
        {"pairs after a mismatch are not read", "HEADER=END\n 0361\nDATA=END\nHEADER=END\n 0462\n 01\nDATA=END\n", false, 0,
         {unmatched, unexpected_end}},
        // Neighbouring lines: every two of a section, whatever their count.
        {"neighbours", "VERSION=3\nHEADER=END\n 0361\n 00ff\n 0462\nDATA=END\n", true, 2, {}, neighbours},
        {"neighbours of two sections", "HEADER=END\n 01\n 02\nDATA=END\nHEADER=END\n 03\n 04\n 05\nDATA=END\n", true, 3, {}, neighbours},
        {"one line", "HEADER=END\n 0361\nDATA=END\n", true, 0, {}, neighbours},
        {"neighbours without DATA=END", "HEADER=END\n 0361\n 00ff\n 0462\n", false, 2, {unexpected_end}, neighbours},
        {"neighbours, empty", "", false, 0, {unexpected_end}, neighbours},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        std::vector<SalvagedPair> pairs;
        std::vector<bilingual_str> warnings;
        EXPECT_EQ(ParseSalvageOutput(in, pairs, warnings, c.pairing), c.ok);
        EXPECT_EQ(pairs.size(), c.pairs);
        std::vector<std::string> texts;
        for (const auto& w : warnings) texts.push_back(w.untranslated);
        EXPECT_EQ(texts, c.warnings);
    }
    std::istringstream in("HEADER=END\n 0361\n 00ff\nDATA=END\n");
    std::vector<SalvagedPair> pairs;
    std::vector<bilingual_str> warnings;
    ASSERT_TRUE(ParseSalvageOutput(in, pairs, warnings));
    EXPECT_EQ(pairs[0], (SalvagedPair{{0x03, 0x61}, {0x00, 0xff}})) << "the leading blank is skipped";

    // Each line of the middle is the second of one pair and the first of
    // the next.
    std::istringstream lines("HEADER=END\n 01\n 02\n 03\nDATA=END\n");
    pairs.clear();
    ASSERT_TRUE(ParseSalvageOutput(lines, pairs, warnings, neighbours));
    EXPECT_EQ(pairs, (std::vector<SalvagedPair>{{{0x01}, {0x02}}, {{0x02}, {0x03}}}));
}

TEST(SalvageOutput, RandomAndTruncatedText)
{
    const std::string sample = "VERSION=3\nformat=bytevalue\ntype=btree\nHEADER=END\n 036b6579\n 00ff00\n 04686463\n 01\nDATA=END\n";
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        for (const auto pairing : {SalvageOutputReader::Pairing::PAIRS, SalvageOutputReader::Pairing::NEIGHBOURS}) {
            std::istringstream in(std::string(bytes.begin(), bytes.end()));
            std::vector<SalvagedPair> pairs;
            std::vector<bilingual_str> warnings;
            const bool ok = ParseSalvageOutput(in, pairs, warnings, pairing);
            EXPECT_EQ(ok, warnings.empty());
            EXPECT_LE(pairs.size(), bytes.size());
        }
    });
}

TEST(SalvageOutput, OverlongLinesArePassedOverUnheld)
{
    // A line longer than any kept record's is not held: its pair is given
    // without that line's bytes and marked, and the lines around it read as
    // usual.
    const std::string over(MAX_SALVAGE_LINE_CHARS + 1, 'a');
    struct Case {
        const char* what;
        std::string text;
        std::vector<bool> whole;
        bool ok;
    };
    const std::vector<Case> cases{
        {"an overlong value", "HEADER=END\n 0361\n " + over + "\n 0462\n 01\nDATA=END\n", {false, true}, true},
        {"an overlong key", "HEADER=END\n" + over + "\n 00\n 0462\n 01\nDATA=END\n", {false, true}, true},
        {"an overlong header line", "VERSION=3\n" + over + "\nHEADER=END\n 0462\n 01\nDATA=END\n", {true}, true},
        {"an overlong last line", "HEADER=END\n 0361\n" + over, {false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<bilingual_str> warnings;
        std::vector<bool> whole;
        std::vector<SalvagedPair> pairs;
        SalvageOutputReader reader(
            [&](SalvagedPair&& pair, bool is_whole) {
                whole.push_back(is_whole);
                pairs.push_back(std::move(pair));
            },
            warnings);
        std::ostream out(&reader);
        out << c.text;
        EXPECT_EQ(reader.Finish(), c.ok);
        EXPECT_EQ(whole, c.whole);
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (!whole[i]) {
                EXPECT_TRUE(pairs[i].first.empty() || pairs[i].second.empty()) << i;
            }
        }
        if (!pairs.empty() && whole.back()) {
            EXPECT_EQ(pairs.back(), (SalvagedPair{{0x04, 0x62}, {0x01}}));
        }
    }
}

TEST(SalvageOutput, WrittenInPiecesReadsAsAWhole)
{
    // The library writes its output in pieces of any size: a line split
    // anywhere reads as the same line.
    const std::string text = "VERSION=3\nHEADER=END\n 036b6579\n 00ff00\n 04686463\n 01\nDATA=END\n";
    for (size_t piece = 1; piece <= text.size(); ++piece) {
        std::vector<bilingual_str> warnings;
        std::vector<SalvagedPair> pairs;
        SalvageOutputReader reader([&](SalvagedPair&& pair, bool) { pairs.push_back(std::move(pair)); }, warnings);
        std::ostream out(&reader);
        for (size_t at = 0; at < text.size(); at += piece) out.write(text.data() + at, std::streamsize(std::min(piece, text.size() - at)));
        ASSERT_TRUE(reader.Finish()) << piece;
        ASSERT_EQ(pairs.size(), 2u) << piece;
        EXPECT_EQ(pairs[1], (SalvagedPair{{0x04, 0x68, 0x64, 0x63}, {0x01}})) << piece;
    }
}

} // namespace
