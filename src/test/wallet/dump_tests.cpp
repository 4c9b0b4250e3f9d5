// The wallet dump file: the writer's lines, checksum, refusals and file
// mode; the reader's checks in their order, its line forms (CR LF, empty
// fields, duplicates, text after the checksum) and that a failed restore
// leaves no store and removes nothing it did not create; random and
// truncated dump files, and records without an end (/dev/zero).
#include <common/args.h>
#include <crypto/sha256.h>
#include <test/primitives/robustness.h>
#include <test/util/forked_child.h>
#include <test/util/temp_dir.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <wallet/dump.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace wallet;

namespace {

using RawRecords = std::map<std::string, std::string>; // key hex -> value hex

// Hashes the text twice with SHA-256 and gives the 32-byte result as 64 hex digits. It stands
// apart from the dump writer, so the tests compare the writer's checksum with a second computation
// of it.
std::string ChecksumHex(const std::string& text)
{
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(digest);
    // The digest is both input and output here. That works because Write has taken in the first
    // hash before Finalize stores the second one over it.
    CSHA256().Write(digest, sizeof(digest)).Finalize(digest);
    return ToHexString(std::span<const uint8_t>(digest, sizeof(digest)));
}

/** A dump text: header lines, the given lines, and a correct checksum line. */
std::string DumpText(const std::vector<std::string>& lines, const std::string& format = "sqlite",
                     const std::string& version = "1")
{
    // The version, format and lines go in as given, unchecked, so a case can have a faulty header
    // or record under a checksum that still matches. The checksum covers every byte before its own
    // line, the last line feed included.
    std::string body = "RUDEZU_CORE_WALLET_DUMP," + version + "\nformat," + format + "\n";
    for (const std::string& line : lines) body += line + "\n";
    return body + "checksum," + ChecksumHex(body) + "\n";
}

// Binary mode brings CR LF and control bytes to the disk unchanged. An earlier file is cut to
// nothing first, and the stream closes on return, so a reader opened afterwards sees the whole
// text.
void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives the permission bits only. A failed stat gives 0, which can't be mistaken for the 0600 the
// tests expect.
unsigned ModeOf(const fs::path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

// Opens an existing store, walks it with a cursor and returns each record as hex, the records a
// store adds for itself included. An open that fails is noted as a test failure and gives an empty
// map, so callers need no null check.
RawRecords ReadStore(const fs::path& path)
{
    DatabaseOptions options;
    // With must_exist a missing store is an error; the helper must not make the very store whose
    // presence a test is asking about.
    options.must_exist = true;
    options.verify = false;
    DatabaseStatus status;
    bilingual_str error;
    std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
    EXPECT_TRUE(db) << error.untranslated;
    RawRecords records;
    if (!db) return records;
    std::unique_ptr<DatabaseBatch> batch = db->MakeBatch(false);
    EXPECT_TRUE(batch->StartCursor());
    while (true) {
        CDataStream key = MakeWalletStream(), value = MakeWalletStream();
        bool complete = false;
        const bool ok = batch->ReadAtCursor(key, value, complete);
        // The end of the records is looked at before ok, so reaching it is not reported as a
        // failed read. A real failure is noted and also leaves the loop, which otherwise might not
        // end.
        if (complete) break;
        EXPECT_TRUE(ok);
        if (!ok) break;
        records[ToHexString(std::span<const std::byte>(key.data(), key.size()))] = ToHexString(std::span<const std::byte>(value.data(), value.size()));
    }
    // The cursor, then the batch, then the database: each is let go before the thing it works on.
    batch->CloseCursor();
    batch.reset();
    db->Close();
    return records;
}

/** A store at path of the format holding records (raw), wrapped in an
 *  unloaded wallet: all the writer needs. */
std::unique_ptr<CWallet> WalletWithRecords(ArgsManager& args, const fs::path& path, DatabaseFormat format, const RawRecords& records)
{
    DatabaseOptions options;
    // The path must not hold a store yet, so the records written below are not mixed with those of
    // an earlier one.
    options.must_create = true;
    options.required_format = format;
    DatabaseStatus status;
    bilingual_str error;
    std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
    if (!db) ADD_FAILURE() << error.untranslated;
    {
        // The inner scope ends the batch before the store is moved into the wallet.
        std::unique_ptr<DatabaseBatch> batch = db->MakeBatch();
        for (const auto& [k, v] : records) {
            // The bytes go in through WriteRaw just as the hex gives them, so the map's text is
            // also what the dump should show. The vectors have names because the spans below only
            // view their memory.
            const std::vector<unsigned char> kb = ParseHexBytes(k), vb = ParseHexBytes(v);
            EXPECT_TRUE(batch->WriteRaw(CDataStream(std::span<const uint8_t>(kb), SER_STORAGE, DISK_CLIENT_VERSION),
                                        CDataStream(std::span<const uint8_t>(vb), SER_STORAGE, DISK_CLIENT_VERSION)));
        }
    }
    return std::make_unique<CWallet>(nullptr, "w", args, std::move(db));
}

// Lower-case hex of whole bytes sorts as text just as the bytes do, so the map's order is also the
// byte order of the keys. No value is empty, since a restore would leave such a record out and the
// round trip would lose it.
const RawRecords SAMPLE_RECORDS{{"0361626301", "00ff"}, {"0378797a", "0102030405"}, {"0a6d696e76657273696f6e", "ec980200"}};

// Gives each test its own directory, with the dump file beside the wallet directory and not in it.
// A listing of the wallet directory therefore shows only what a restore left there.
class DumpTest : public ::testing::Test
{
protected:
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared.
    testutil::TempDir m_dir{"korvane_dump"};
    fs::path m_wallets = m_dir.path() / "wallets";
    fs::path m_dump = m_dir.path() / "w.dump";

    // Only the wallet directory is made. The dump file is absent at the start, which the writer
    // needs, as it refuses a path that is taken.
    void SetUp() override { fs::create_directories(m_wallets); }

    /** A fresh argument set naming the dump file (and -format when given). */
    std::unique_ptr<ArgsManager> Args(const std::optional<std::string>& format = std::nullopt)
    {
        auto args = std::make_unique<ArgsManager>();
        args->ForceSetArg("-dumpfile", PathToUtf8String(m_dump));
        // An empty string still counts as given: Args("") sets -format to nothing, while Args()
        // leaves it unset and lets the dump's own format line decide.
        if (format) args->ForceSetArg("-format", *format);
        return args;
    }

    // The name serves both as the wallet's name and as its directory. An empty name makes the path
    // the wallet directory itself, which is how the default wallet is tested.
    bool Restore(ArgsManager& args, const std::string& name, bilingual_str& error, std::vector<bilingual_str>& warnings)
    {
        return RestoreWalletFromDump(args, name, m_wallets / PathFromUtf8String(name), error, warnings);
    }
};

TEST_F(DumpTest, WriterListsEveryRecordInCursorOrderUnderItsChecksum)
{
    for (const DatabaseFormat format : {DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY}) {
        SCOPED_TRACE(int(format));
        // The dump of the first format is still there on the second pass, and the writer would
        // refuse to replace it.
        fs::remove(m_dump);
        const fs::path path = m_wallets / (format == DatabaseFormat::SQLITE ? "s" : "b");
        auto args = Args();
        std::unique_ptr<CWallet> wallet = WalletWithRecords(*args, path, format, SAMPLE_RECORDS);
        // Under this umask a file created with mode 0666 would come out as 0644, so a result of
        // 0600 must come from the writer's own choice of mode.
        const mode_t old_umask = ::umask(022);
        bilingual_str error;
        // The result is kept and asserted only after the umask is put back. The umask belongs to
        // the whole process, and a failed ASSERT returns from the test at once.
        const bool ok = WriteWalletDump(*args, *wallet, error);
        ::umask(old_umask);
        ASSERT_TRUE(ok) << error.untranslated;
        wallet.reset();
        EXPECT_EQ(ModeOf(m_dump), 0600u) << "owner-only whatever the umask";

        // Berkeley DB's first batch adds its "version" record.
        RawRecords expected = SAMPLE_RECORDS;
        // The map puts the added key in its sorted place, between "0378797a" and "0a6d...", which
        // is where the cursor is expected to meet it.
        if (format == DatabaseFormat::BERKELEY) expected["0776657273696f6e"] = "5fd10300";
        std::vector<std::string> lines;
        for (const auto& [k, v] : expected) lines.push_back(k + "," + v);
        // The whole text is compared, so a wrong order, a missing line end or a stray byte fails
        // as surely as a wrong record.
        EXPECT_EQ(ReadFile(m_dump), DumpText(lines, format == DatabaseFormat::SQLITE ? "sqlite" : "bdb"));
    }
}

TEST_F(DumpTest, EmptyStoreGivesThreeLines)
{
    auto args = Args();
    CWallet wallet(nullptr, "", *args, MakeDummyStore());
    bilingual_str error;
    ASSERT_TRUE(WriteWalletDump(*args, wallet, error)) << error.untranslated;
    // The checksum is written out here and not taken from ChecksumHex, so a mistake shared by the
    // helper and the writer would still show. It covers the two header lines alone.
    EXPECT_EQ(ReadFile(m_dump), "RUDEZU_CORE_WALLET_DUMP,1\nformat,dummy\n"
                                "checksum,2a0d62ac25135a46ea9eb3396af9aab9c3ebb3cb71c8014179c07edb5aa0c8fe\n");
}

TEST_F(DumpTest, WriterNeverReplacesAnEntryAtThePath)
{
    auto args = Args();
    CWallet wallet(nullptr, "", *args, MakeDummyStore());
    const std::string exists = "File " + PathToUtf8String(m_dump) +
                               " already exists. If you are sure this is what you want, move it out of the way first.";
    bilingual_str error;

    WriteFile(m_dump, "mine");
    EXPECT_FALSE(WriteWalletDump(*args, wallet, error));
    EXPECT_EQ(error.untranslated, exists);
    EXPECT_EQ(ReadFile(m_dump), "mine");

    // A link at the path, also a dangling one, is not followed.
    fs::remove(m_dump);
    // Nothing is ever made at the target. A writer that opened the path through the link would
    // create it, which the last check of this step would catch.
    const fs::path target = m_dir.path() / "target";
    fs::create_symlink(target, m_dump);
    EXPECT_FALSE(WriteWalletDump(*args, wallet, error));
    EXPECT_EQ(error.untranslated, exists);
    EXPECT_FALSE(fs::exists(target));

    // A parent directory that is missing gives a different message from an entry that is in the
    // way, and the writer does not make the directory.
    args->ForceSetArg("-dumpfile", PathToUtf8String(m_dir.path() / "no_dir" / "x.dump"));
    EXPECT_FALSE(WriteWalletDump(*args, wallet, error));
    EXPECT_EQ(error.untranslated, "Unable to open " + PathToUtf8String(m_dir.path() / "no_dir" / "x.dump") + " for writing");

    ArgsManager none;
    EXPECT_FALSE(WriteWalletDump(none, wallet, error));
    EXPECT_EQ(error.untranslated, "No dump file provided. To use dump, -dumpfile=<filename> must be provided.");
}

TEST_F(DumpTest, RoundTripIntoEitherFormat)
{
    // Each store is dumped in one format and restored in the other. The -format argument is
    // already set while the dump is written, yet the dump names the store's real format, as the
    // warning checked below shows.
    for (const auto& [from, to, to_name] : {std::tuple{DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY, "bdb"},
                                            std::tuple{DatabaseFormat::BERKELEY, DatabaseFormat::SQLITE, "sqlite"}}) {
        SCOPED_TRACE(to_name);
        fs::remove(m_dump);
        auto args = Args(std::string(to_name));
        std::unique_ptr<CWallet> wallet = WalletWithRecords(*args, m_wallets / ("from_" + std::string(to_name)), from, SAMPLE_RECORDS);
        bilingual_str error;
        ASSERT_TRUE(WriteWalletDump(*args, *wallet, error)) << error.untranslated;
        wallet.reset();

        std::vector<bilingual_str> warnings;
        const std::string name = std::string("to_") + to_name;
        // The argument overrides the format line of the dump. The mismatch is no error: the
        // restore succeeds with exactly one warning.
        ASSERT_TRUE(Restore(*args, name, error, warnings)) << error.untranslated;
        ASSERT_EQ(warnings.size(), 1u);
        const std::string from_name = to == DatabaseFormat::SQLITE ? "bdb" : "sqlite";
        EXPECT_EQ(warnings[0].untranslated, "Warning: Dumpfile wallet format \"" + from_name +
                                                "\" does not match command line specified format \"" + to_name + "\".");
        // Not const, because the lookup below uses operator[]: a record that is missing reads as
        // an empty value and fails the comparison.
        RawRecords stored = ReadStore(m_wallets / name);
        // What a new store gets on its first load stays beside the records,
        // which come back byte for byte.
        for (const auto& [k, v] : SAMPLE_RECORDS) EXPECT_EQ(stored[k], v) << k;
        EXPECT_EQ(fs::exists(m_wallets / name / "wallet.dat"), true);
        EXPECT_EQ(ModeOf(m_wallets / name / "wallet.dat"), 0600u);
    }
}

// One dump file as text with the outcome it must have. A format_option left as {} means that
// -format is not set at all.
struct ReaderCase {
    const char* what;
    std::string text;
    std::optional<std::string> format_option;
    std::string error; // empty: the restore succeeds
};

TEST_F(DumpTest, ReaderChecksInOrder)
{
    const std::string zeros(64, '0');
    const std::string good = DumpText({"0361626301,00ff"});
    // Turns the value 00ff into 10ff and leaves the checksum line as it was. The body below spells
    // out the same changed text, so its hash is the "computed" sum of the message, and the 64
    // digits after the nine characters of "checksum," are the "expected" one.
    std::string changed = good;
    changed[changed.find("00ff")] = '1';
    std::string body = "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\n0361626301,10ff\n";
    const std::string computed = ChecksumHex(body);
    const std::string expected_sum = good.substr(good.find("checksum,") + 9, 64);

    // Many texts stop at the faulty line and have no checksum, so their message proves that the
    // fault is found before the missing checksum is. With no comma the version is empty, hence the
    // two spaces in that message. 4294967296 is 2^32, one more than a uint32_t holds. Lines with
    // an empty key or value count towards the checksum although they are not stored.
    const std::vector<ReaderCase> cases{
        {"wrong identifier", "OTHER_CORE_WALLET_DUMP,1\n", {}, "Error: Dumpfile identifier record is incorrect. Got \"OTHER_CORE_WALLET_DUMP\", expected \"RUDEZU_CORE_WALLET_DUMP\"."},
        {"no comma, no line end", "RUDEZU_CORE_WALLET_DUMP", {}, "Error: Unable to parse version  as a uint32_t"},
        {"letters for the version", "RUDEZU_CORE_WALLET_DUMP,one\n", {}, "Error: Unable to parse version one as a uint32_t"},
        {"version overflow", "RUDEZU_CORE_WALLET_DUMP,4294967296\n", {}, "Error: Unable to parse version 4294967296 as a uint32_t"},
        {"version 2", "RUDEZU_CORE_WALLET_DUMP,2\n", {}, "Error: Dumpfile version is not supported. This version of rudezu-wallet only supports version 1 dumpfiles. Got dumpfile with version 2"},
        {"wrong format key", "RUDEZU_CORE_WALLET_DUMP,1\nformats,sqlite\n", {}, "Error: Dumpfile format record is incorrect. Got \"formats\", expected \"format\"."},
        {"no format", DumpText({}, ""), {}, "No wallet file format provided. To use createfromdump, -format=<format> must be provided."},
        {"empty -format wins", good, std::string(""), "No wallet file format provided. To use createfromdump, -format=<format> must be provided."},
        {"unknown format", DumpText({}, "leveldb"), {}, "Unknown wallet file format \"leveldb\" provided. Please provide one of \"bdb\" or \"sqlite\"."},
        {"no checksum line", "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\n0361626301,00ff\n", {}, "Error: Missing checksum"},
        {"zero checksum", "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\nchecksum," + zeros + "\n", {}, "Error: Missing checksum"},
        {"short checksum", "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\nchecksum," + zeros.substr(2) + "\n", {}, "Error: Checksum is not the correct size"},
        {"key not hex", "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\nxy,00\n", {}, "Error: Got key that was not hex: xy"},
        {"odd key", "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\n036,00\n", {}, "Error: Got key that was not hex: 036"},
        {"value not hex", "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\n03616263,0g\n", {}, "Error: Got value that was not hex: 0g"},
        {"changed digit", changed, {}, "Error: Dumpfile checksum does not match. Computed " + computed + ", expected " + expected_sum},
        {"valid", good, {}, ""},
        {"plus sign version", DumpText({"0361626301,00ff"}, "sqlite", "+1"), {}, ""},
        {"text after the checksum", good + "garbage,zz\n\x01\x02", {}, ""},
        {"empty fields hashed, not written", DumpText({"0361626301,00ff", "03616263,", ",00", ","}), {}, ""},
    };
    // Numbers the stores r0, r1 and so on, because a restore is refused where an earlier case has
    // left a wallet.
    int n = 0;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(m_dump, c.text);
        auto args = Args(c.format_option);
        const std::string name = "r" + std::to_string(n++);
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        const bool ok = Restore(*args, name, error, warnings);
        // Checked for the successful cases too, where the message must have stayed empty.
        EXPECT_EQ(error.untranslated, c.error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(fs::exists(m_wallets / name), ok) << "a failed restore leaves no wallet";
        if (ok) {
            RawRecords stored = ReadStore(m_wallets / name);
            EXPECT_EQ(stored.count("03616263"), 0u) << "an empty value is not written";
            // Holds for each case that succeeds, as all of them carry this one record.
            EXPECT_EQ(stored["0361626301"], "00ff");
        }
    }
}

TEST_F(DumpTest, CrLfLinesAndDuplicates)
{
    // CR LF line ends read as line feeds; the checksum covers the LF form.
    const std::string lf = DumpText({"0361626301,00ff", "0361626301,01ee", "0378797a,0102"});
    std::string crlf;
    // Each line feed becomes CR LF after the checksum was computed, so the restore can succeed
    // only if the CR is dropped before the line is hashed.
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteFile(m_dump, crlf);
    auto args = Args();
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    ASSERT_TRUE(Restore(*args, "crlf", error, warnings)) << error.untranslated;
    // Without -format there is nothing for the dump's format line to disagree with.
    EXPECT_TRUE(warnings.empty());
    RawRecords stored = ReadStore(m_wallets / "crlf");
    EXPECT_EQ(stored["0361626301"], "01ee") << "a later line replaces an earlier one";
    EXPECT_EQ(stored["0378797a"], "0102");
}

TEST_F(DumpTest, FailedRestoreRemovesOnlyWhatItCreated)
{
    // The default wallet lives in the wallet directory itself, which holds
    // other wallets and files: a failure removes only the new store's files.
    fs::create_directories(m_wallets / "other");
    WriteFile(m_wallets / "other" / "wallet.dat", "keep");
    WriteFile(m_wallets / "notes.txt", "keep");
    // Both formats are tried, as each leaves its own kinds of file behind. The second pass also
    // depends on the first having cleaned up, since both use the same directory.
    for (const char* format : {"sqlite", "bdb"}) {
        SCOPED_TRACE(format);
        // The record is valid and only the checksum is lacking, which can't be known until the
        // text has been read to its end.
        WriteFile(m_dump, "RUDEZU_CORE_WALLET_DUMP,1\nformat," + std::string(format) + "\n0361626301,00ff\n");
        auto args = Args();
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        // The empty name makes the wallet directory itself the store's directory, so removing that
        // directory whole would take the other wallet and the notes with it.
        EXPECT_FALSE(Restore(*args, "", error, warnings));
        EXPECT_EQ(error.untranslated, "Error: Missing checksum");
        // A set, because a directory listing has no fixed order. A leftover data file, journal or
        // log of the new store would appear in it as an extra name.
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_wallets)) left.insert(PathToUtf8String(entry.path().filename()));
        EXPECT_EQ(left, (std::set<std::string>{"notes.txt", "other"}));
        EXPECT_EQ(ReadFile(m_wallets / "other" / "wallet.dat"), "keep");
    }

    // A name that holds a wallet already: refused before anything is made,
    // and nothing is removed.
    WriteFile(m_dump, DumpText({"0361626301,00ff"}));
    auto args = Args();
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    ASSERT_TRUE(Restore(*args, "taken", error, warnings));
    // A copy of every record, those a new store gets by itself included, to hold against the store
    // after the refusal.
    const RawRecords before = ReadStore(m_wallets / "taken");
    // This dump is faulty as well. That the message speaks of the existing database and not of the
    // checksum shows which refusal comes first.
    WriteFile(m_dump, "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\n0361626301,00ff\n");
    EXPECT_FALSE(Restore(*args, "taken", error, warnings));
    EXPECT_EQ(error.untranslated, "Failed to create database path '" + PathToUtf8String(m_wallets / "taken") + "'. Database already exists.");
    EXPECT_EQ(ReadStore(m_wallets / "taken"), before);

    ArgsManager none;
    EXPECT_FALSE(RestoreWalletFromDump(none, "x", m_wallets / "x", error, warnings));
    EXPECT_EQ(error.untranslated, "No dump file provided. To use createfromdump, -dumpfile=<filename> must be provided.");
    // A dump file that isn't there is refused before anything is made under the wallet's name, as
    // the last check confirms.
    args->ForceSetArg("-dumpfile", PathToUtf8String(m_dir.path() / "missing.dump"));
    EXPECT_FALSE(Restore(*args, "x", error, warnings));
    EXPECT_EQ(error.untranslated, "Dump file " + PathToUtf8String(m_dir.path() / "missing.dump") + " does not exist.");
    EXPECT_FALSE(fs::exists(m_wallets / "x"));
}

TEST_F(DumpTest, RandomAndTruncatedDumpFilesFailCleanly)
{
    // Hundreds of stores are made and dropped: without waiting for the disk.
    struct NoSync {
        // The setting is global to the process, so it is tied to this object's lifetime: the
        // destructor sets it to 0 however the test is left, and later tests sync again.
        NoSync() { g_args.ForceSetArg("-unsafesqlitesync", "1"); }
        ~NoSync() { g_args.ForceSetArg("-unsafesqlitesync", "0"); }
    } no_sync;
    const std::string sample = DumpText({"0361626301,00ff"});
    int n = 0;
    // Success is allowed for a changed input, since some changes do no harm, such as bytes after
    // the checksum line. The callback therefore checks only what must hold in both cases: the
    // store exists exactly when the restore succeeded, and an error is given exactly when it
    // failed.
    robustness::ExerciseWith(
        std::vector<unsigned char>(sample.begin(), sample.end()),
        [&](const std::vector<unsigned char>& bytes) {
            WriteFile(m_dump, std::string(bytes.begin(), bytes.end()));
            auto args = Args();
            const std::string name = "f" + std::to_string(n++);
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            const bool ok = Restore(*args, name, error, warnings);
            EXPECT_EQ(fs::exists(m_wallets / name), ok) << "a failed restore leaves no wallet";
            EXPECT_NE(ok, !error.empty());
            // Dropped at once, so the stores of the successful inputs do not pile up in the
            // temporary directory.
            if (ok) fs::remove_all(m_wallets / name);
        },
        /*mutations=*/120);
}

TEST_F(DumpTest, RecordsWithoutAnEndFailAtTheBound)
{
    // A key or value one character over the bound, on each line a record
    // can start; no store is left behind.
    const std::string over(MAX_DUMP_FIELD_CHARS + 1, 'a');
    const std::string header = "RUDEZU_CORE_WALLET_DUMP,1\nformat,sqlite\n";
    struct Case {
        const char* what;
        std::string text;
        unsigned line;
    };
    const std::vector<Case> cases{
        {"identifier without comma", over, 1},
        {"version without line end", "RUDEZU_CORE_WALLET_DUMP," + over, 1},
        {"format value", "RUDEZU_CORE_WALLET_DUMP,1\nformat," + over + "\n", 2},
        {"record key", header + "0361626301,00ff\n" + over + ",00\n", 4},
        {"record value", header + "0361626301," + over + "\n", 3},
        {"record value before CR LF", header + "0361626301," + over + "\r\n", 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(m_dump, c.text);
        auto args = Args();
        const std::string name = "long" + std::to_string(n++);
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        EXPECT_FALSE(Restore(*args, name, error, warnings));
        // Cut: a wrong message may quote the whole overlong text.
        EXPECT_EQ(error.untranslated.substr(0, 100), tinyformat::format("Error: Dumpfile record on line %u is longer than %u characters",
                                                                        c.line, MAX_DUMP_FIELD_CHARS));
        EXPECT_FALSE(fs::exists(m_wallets / name));
    }

    // A device that never ends: the restore stops at the bound, in a child
    // whose memory is capped (an unbounded read would exhaust the cap and
    // kill the child instead of growing on the machine).
    const fs::path wallets = m_wallets;
    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
#if !defined(__SANITIZE_ADDRESS__)
        // The address sanitizer maps far more than the cap for its own
        // bookkeeping; under it the child runs uncapped.
        struct rlimit cap {1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_DATA, &cap);
#endif
        ArgsManager zero_args;
        zero_args.ForceSetArg("-dumpfile", "/dev/zero");
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        const bool ok = RestoreWalletFromDump(zero_args, "zero", wallets / "zero", error, warnings);
        const std::string expected = tinyformat::format("Error: Dumpfile record on line 1 is longer than %u characters", MAX_DUMP_FIELD_CHARS);
        // The child reports through its exit status, since a test failure noted in it would not
        // reach the parent. _Exit ends it on the spot, without running exit handlers or returning
        // into the test runner it was forked from.
        std::_Exit(!ok && error.untranslated == expected ? 0 : 1);
    });
    // Looked at apart from the status: a child that ran out of memory and was aborted or killed
    // shows up here.
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 0);
}

TEST_F(DumpTest, KilledRestoreLeavesAllOrNothing)
{
    // 20,000 records of random bytes; a child restores them and is killed at
    // a random moment. What is left either holds every record or none of
    // them, and opens with verification.
    robustness::Rng rng(0x64756d70);
    std::vector<std::string> lines;
    RawRecords dumped;
    for (int i = 0; i < 20000; ++i) {
        std::string key = "ff", value;
        for (int b = 0; b < 8; ++b) key += tinyformat::format("%02x", unsigned(rng.Below(256)));
        for (int b = 0; b < 40; ++b) value += tinyformat::format("%02x", unsigned(rng.Below(256)));
        lines.push_back(key + "," + value);
        // Should a key come up twice, the later value stays, just as it does in a restore. The
        // checks below therefore count against dumped.size() and not against 20,000.
        dumped[key] = value;
    }
    for (const char* format : {"sqlite", "bdb"}) {
        WriteFile(m_dump, DumpText(lines, format));
        int complete = 0, empty = 0;
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(std::string(format) + " run " + std::to_string(run));
            const std::string name = std::string(format) + std::to_string(run);
            const fs::path path = m_wallets / name;
            // The first seven runs are killed within 150 ms of the timer's start. The last waits
            // ten seconds, so that its restore can finish first.
            const auto delay = std::chrono::microseconds(run == 7 ? 10'000'000 : rng.Below(150'000));
            const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
                // The timer is started inside the child because a fork carries over only the
                // calling thread. SIGKILL ends the whole process, not just this thread, and can't
                // be caught, so no destructor or flush gets to tidy the store.
                std::thread([delay] {
                    std::this_thread::sleep_for(delay);
                    ::raise(SIGKILL);
                }).detach();
                auto args = Args();
                bilingual_str error;
                std::vector<bilingual_str> warnings;
                std::_Exit(Restore(*args, name, error, warnings) ? 0 : 1);
            });
            // No signal means that the restore won the race, and then it must have succeeded. Any
            // signal other than the timer's own is a crash.
            if (end.signal == 0) {
                EXPECT_EQ(end.status, 0);
            } else {
                EXPECT_EQ(end.signal, SIGKILL);
            }
            // Killed before the data file was made: there is nothing to open, and the run counts
            // as holding none of the records.
            if (!fs::exists(path / "wallet.dat")) {
                ++empty;
                continue;
            }
            DatabaseOptions options;
            options.must_exist = true;
            // Unlike in ReadStore, the open verifies the store, so a damaged file is noticed here
            // and not taken for a short list of records.
            options.verify = true;
            DatabaseStatus status;
            bilingual_str error;
            std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
            if (!db) {
                // Killed while the new store was being made (its file is
                // there, its header not complete): it never held a record
                // of the dump, which would take far more room.
                EXPECT_EQ(end.signal, SIGKILL);
                EXPECT_TRUE(status == DatabaseStatus::FAILED_BAD_FORMAT || status == DatabaseStatus::FAILED_VERIFY) << error.untranslated;
                // The dump's records take 9 + 40 bytes each, some 980,000 bytes for 20,000 of
                // them, so a file below 65,536 bytes can't hold them all.
                EXPECT_LT(fs::file_size(path / "wallet.dat"), 65536u);
                ++empty;
                continue;
            }
            // The verified store is closed before the same path is opened again below.
            db.reset();
            {
                // A Berkeley store killed while its first pages were being
                // written can pass the verifying open yet not be readable:
                // it holds no record either.
                DatabaseOptions plain;
                plain.must_exist = true;
                plain.verify = false;
                DatabaseStatus plain_status;
                bilingual_str plain_error;
                // The database returned here is a temporary that is gone once the condition has
                // been evaluated, so the store is closed again before ReadStore opens it.
                if (!MakeDatabase(path, plain, plain_status, plain_error)) {
                    EXPECT_EQ(end.signal, SIGKILL) << plain_error.untranslated;
                    EXPECT_EQ(plain_status, DatabaseStatus::FAILED_BAD_FORMAT) << plain_error.untranslated;
                    ++empty;
                    continue;
                }
            }
            const RawRecords stored = ReadStore(path);
            size_t present = 0;
            // Goes through the dumped records and not the stored ones, so whatever the store added
            // for itself is left out of the count.
            for (const auto& [k, v] : dumped) {
                auto it = stored.find(k);
                if (it == stored.end()) continue;
                EXPECT_EQ(it->second, v);
                ++present;
            }
            // A store with, say, 12,000 of the 20,000 records fails here: the restore has to
            // commit them as one.
            EXPECT_TRUE(present == 0 || present == dumped.size()) << present << " of " << dumped.size();
            if (end.signal == 0) {
                EXPECT_EQ(present, dumped.size());
            }
            (present == 0 ? empty : complete)++;
        }
        // Without this the test would pass even if every run was killed early and left an empty
        // store.
        EXPECT_GT(complete, 0) << "the unkilled run completes";
    }
}

} // namespace
