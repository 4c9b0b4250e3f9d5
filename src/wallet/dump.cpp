/*
 * Turns a wallet store into a text file with a trailing checksum, and such a file back into a new
 * store. Both directions feed the text of each line to a DumpHasher in file order, so the two
 * digests agree only if the same lines pass through it. The writer walks a database cursor, and
 * the reader parses lines with ReadRecordLine and puts the decoded bytes into one database
 * transaction. The checksum comes last, so the reader holds the commit back until it has compared
 * the digests. On failure the writer removes its file, and the reader uses a listing taken
 * beforehand to remove what it added.
 */
#include <wallet/dump.h>

#include <common/args.h>
#include <compat/private_file.h>
#include <crypto/sha256.h>
#include <tinyformat.h>
#include <util/bounded_line.h>
#include <util/crash_points.h>
#include <util/strencodings.h>
#include <wallet/wallet.h>
#include <wallet/wallettool.h>
#include <wallet/walletdb.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

namespace wallet {
namespace {

using Digest = std::array<unsigned char, CSHA256::OUTPUT_SIZE>;

/** The running checksum of a dump: every line in file order, each with its
 *  comma and one line feed. */
class DumpHasher
{
    CSHA256 m_sha;

public:
    // The comma and line feed are put back here because ReadRecordLine strips them. The pair
    // "format" and "sqlite" hashes the 14 bytes of "format,sqlite" and a line feed, whether the
    // file's line ended in LF or CR LF.
    void Line(const std::string& key, const std::string& value)
    {
        const std::string line = key + "," + value + "\n";
        m_sha.Write(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    }
    /** Double SHA-256 of the lines; finishes the hasher. */
    Digest Finish()
    {
        Digest digest;
        m_sha.Finalize(digest.data());
        // The second pass reads its input from the same buffer it then writes to. That works
        // because Write has consumed the 32 bytes before Finalize overwrites them.
        CSHA256().Write(digest.data(), digest.size()).Finalize(digest.data());
        return digest;
    }
};

// A relative path is resolved against the current directory. Both callers refuse an empty argument
// before they come here.
fs::path DumpFilePath(const ArgsManager& args)
{
    return fs::absolute(PathFromUtf8String(args.GetArg("-dumpfile", "")));
}

// True means only that stdio accepted the whole text, which may still sit in its buffer. A full
// disk may show up only at the flush or close, so the caller has to check those as well.
bool WriteText(FILE* file, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

/** One "key,value" line: the key up to the next comma, the value up to the
 *  next line feed (either reads to the end of the file when missing); one
 *  CR before the line feed is not part of the value. False when the key or
 *  the value is longer than MAX_DUMP_FIELD_CHARS: no record is that long,
 *  and a file without commas or line feeds (a device, a damaged file) must
 *  not grow one string without end. */
[[nodiscard]] bool ReadRecordLine(std::istream& in, std::string& key, std::string& value)
{
    // An overlong key returns before the value is read, and without this the caller would still
    // see the previous line's value.
    value.clear();
    if (ReadBoundedField(in, key, ',', MAX_DUMP_FIELD_CHARS) == BoundedRead::TOO_LONG) return false;
    // The extra character leaves room for a CR. A value of exactly 16777216 digits followed by CR
    // LF reads as 16777217 characters and fits again once the CR is dropped. Without a CR, the
    // size check at the end refuses that same length.
    if (ReadBoundedField(in, value, '\n', MAX_DUMP_FIELD_CHARS + 1) == BoundedRead::TOO_LONG) return false;
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value.size() <= MAX_DUMP_FIELD_CHARS;
}

/** The refusal of a record, starting on line, that is longer than the bound. */
bilingual_str OverlongRecordError(uint64_t line)
{
    return Untranslated(tinyformat::format("Error: Dumpfile record on line %u is longer than %u characters", line, MAX_DUMP_FIELD_CHARS));
}

// Holds bare file names of the top level only, so that listings taken at different times can be
// compared. A path that is not a directory gives an empty set.
std::set<fs::path> DirectoryEntries(const fs::path& dir)
{
    std::set<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        entries.insert(it->path().filename());
    }
    return entries;
}

/** What a failed restore leaves: the wallet path itself when the run made
 *  it, else only the entries that were not in it before (a directory that
 *  existed, such as the wallet directory for the default wallet, keeps
 *  everything else). */
void RemoveCreatedStore(const fs::path& wallet_path, bool existed, const std::set<fs::path>& entries_before)
{
    // Removal errors are dropped, since the caller already has the error that made the restore
    // fail.
    std::error_code ec;
    if (!existed) {
        fs::remove_all(wallet_path, ec);
        return;
    }
    // The listing is complete before the first removal, so deleting does not disturb the
    // iteration. With {a} before the run and {a, b} now, only b goes.
    for (const fs::path& entry : DirectoryEntries(wallet_path)) {
        if (!entries_before.count(entry)) fs::remove_all(wallet_path / entry, ec);
    }
}

} // namespace

bool WriteWalletDump(const ArgsManager& args, CWallet& wallet, bilingual_str& error)
{
    if (args.GetArg("-dumpfile", "").empty()) {
        error = Untranslated("No dump file provided. To use dump, -dumpfile=<filename> must be provided.");
        return false;
    }
    const fs::path path = DumpFilePath(args);
    // Created exclusively, owner-only, never through a link: an entry that
    // appears at the path is never overwritten.
    FILE* file = compat::CreatePrivateFileForWriting(path);
    if (file == nullptr) {
        // errno has to be read right after the failed call, before building the message can change
        // it.
        if (errno == EEXIST) {
            error = Untranslated(tinyformat::format("File %s already exists. If you are sure this is what you want, move it out of the way first.",
                                                    PathToUtf8String(path)));
        } else {
            error = Untranslated(tinyformat::format("Unable to open %s for writing", PathToUtf8String(path)));
        }
        return false;
    }

    DumpHasher hasher;
    bool ok = true;
    // Kept apart from ok so that a write failure gets its own message only when no earlier error
    // has been set.
    bool written = true;
    std::unique_ptr<DatabaseBatch> batch = wallet.GetDatabase().MakeBatch(/*flush_on_close=*/true);
    const bool cursor = batch->StartCursor();
    // There is no return here: the file is already open, and the common end of the function closes
    // and removes it.
    if (!cursor) {
        error = Untranslated("Error: Couldn't create cursor into database");
        ok = false;
    }

    const std::string version = tinyformat::format("%u", WALLET_DUMP_VERSION);
    // The &= operator does not short-circuit, so later lines are still attempted after a failed
    // write, and one failure is enough to keep written false to the end.
    written &= WriteText(file, tinyformat::format("%s,%s\n", WALLET_DUMP_IDENTIFIER, version));
    hasher.Line(WALLET_DUMP_IDENTIFIER, version);
    const std::string format = wallet.GetDatabase().Format();
    written &= WriteText(file, tinyformat::format("%s,%s\n", "format", format));
    hasher.Line("format", format);

    if (cursor) {
        while (true) {
            CDataStream key = MakeWalletStream();
            CDataStream value = MakeWalletStream();
            bool complete = false;
            const bool read = batch->ReadAtCursor(key, value, complete);
            // Tested before read, so that reaching the end is not reported as a read error
            // whatever read says.
            if (complete) break;
            if (!read) {
                error = Untranslated("Error reading next record from wallet database");
                ok = false;
                break;
            }
            // Hex holds no comma or line feed, so raw bytes of any value cannot break the line
            // format. The bytes 0x04 0x6e become "046e".
            const std::string key_hex = ToHexString(std::span<const std::byte>(key.data(), key.size()));
            const std::string value_hex = ToHexString(std::span<const std::byte>(value.data(), value.size()));
            written &= WriteText(file, tinyformat::format("%s,%s\n", key_hex, value_hex));
            hasher.Line(key_hex, value_hex);
        }
        batch->CloseCursor();
    }
    // The batch belongs to the wallet's database, so it goes before the store is closed. The close
    // happens on failure too, so the caller cannot count on an open store afterwards.
    batch.reset();
    wallet.Close();

    if (ok) {
        // The checksum line itself is not hashed, and the reader likewise stops hashing when it
        // meets that line.
        const Digest digest = hasher.Finish();
        written &= WriteText(file, tinyformat::format("checksum,%s\n", ToHexString(std::span<const uint8_t>(digest.data(), digest.size()))));
    }
    // A file that did not reach the disk whole is no dump: report it, as a
    // cursor failure is, instead of leaving a truncated copy.
    written &= std::fflush(file) == 0;
    // Runs even when the flush failed, so the handle is released in each case and the file is
    // closed before it may be removed.
    written &= std::fclose(file) == 0;
    if (ok && !written) {
        error = Untranslated(tinyformat::format("Unable to write to %s", PathToUtf8String(path)));
        ok = false;
    }
    if (!ok) {
        std::error_code ec;
        // The exclusive creation above guarantees that the file at this path was made by this
        // call.
        fs::remove(path, ec);
    }
    return ok;
}

bool RestoreWalletFromDump(ArgsManager& args, const std::string& name, const fs::path& wallet_path, bilingual_str& error,
                           std::vector<bilingual_str>& warnings)
{
    if (args.GetArg("-dumpfile", "").empty()) {
        error = Untranslated("No dump file provided. To use createfromdump, -dumpfile=<filename> must be provided.");
        return false;
    }
    const fs::path dump_path = DumpFilePath(args);
    std::error_code ec;
    if (!fs::exists(dump_path, ec)) {
        error = Untranslated(tinyformat::format("Dump file %s does not exist.", PathToUtf8String(dump_path)));
        return false;
    }
    // Byte mode: the line ends are handled by ReadRecordLine on every platform.
    std::ifstream dump_file(dump_path, std::ios::in | std::ios::binary);
    DumpHasher hasher;
    Digest expected{};

    std::string key, value;
    uint64_t line = 1;
    if (!ReadRecordLine(dump_file, key, value)) {
        error = OverlongRecordError(line);
        return false;
    }
    if (key != WALLET_DUMP_IDENTIFIER) {
        error = Untranslated(tinyformat::format("Error: Dumpfile identifier record is incorrect. Got \"%s\", expected \"%s\".", key,
                                                WALLET_DUMP_IDENTIFIER));
        return false;
    }
    uint32_t version;
    if (!ParseDecimalUInt32(value, &version)) {
        error = Untranslated(tinyformat::format("Error: Unable to parse version %s as a uint32_t", value));
        return false;
    }
    if (version != WALLET_DUMP_VERSION) {
        error = Untranslated(tinyformat::format(
            "Error: Dumpfile version is not supported. This version of rudezu-wallet only supports version 1 dumpfiles. Got dumpfile with version %s",
            value));
        return false;
    }
    hasher.Line(key, value);

    if (!ReadRecordLine(dump_file, key, value)) {
        error = OverlongRecordError(++line);
        return false;
    }
    ++line;
    if (key != "format") {
        error = Untranslated(tinyformat::format("Error: Dumpfile format record is incorrect. Got \"%s\", expected \"format\".", key));
        return false;
    }
    // Copied because value is reused for each following line, while this text is needed for the
    // warning and the hash.
    const std::string record_format = value;
    const std::string chosen = args.IsArgSet("-format") ? args.GetArg("-format", "") : record_format;
    DatabaseFormat data_format;
    if (chosen.empty()) {
        error = Untranslated("No wallet file format provided. To use createfromdump, -format=<format> must be provided.");
        return false;
    } else if (chosen == "bdb") {
        data_format = DatabaseFormat::BERKELEY;
    } else if (chosen == "sqlite") {
        data_format = DatabaseFormat::SQLITE;
    } else {
        error = Untranslated(tinyformat::format("Unknown wallet file format \"%s\" provided. Please provide one of \"bdb\" or \"sqlite\".", chosen));
        return false;
    }
    // A different format is only worth a warning, since records are plain key and value bytes that
    // either store can take. A "bdb" dump with -format=sqlite gives an SQLite store and one
    // warning.
    if (chosen != record_format) {
        warnings.push_back(Untranslated(tinyformat::format(
            "Warning: Dumpfile wallet format \"%s\" does not match command line specified format \"%s\".", record_format, chosen)));
    }
    // Hashes the format named in the file, not the chosen one; otherwise overriding the format
    // would make the checksum fail.
    hasher.Line("format", record_format);

    DatabaseOptions options;
    options.must_create = true;
    options.required_format = data_format;
    options.verify = true;
    // Has to be taken before MakeDatabase creates anything, or the new store would count as old
    // and survive a failure. symlink_status does not follow links, so a dangling link counts as
    // existing.
    const bool path_existed = fs::exists(fs::symlink_status(wallet_path, ec));
    const std::set<fs::path> entries_before = path_existed ? DirectoryEntries(wallet_path) : std::set<fs::path>{};
    DatabaseStatus status;
    std::unique_ptr<WalletDatabase> database = MakeDatabase(wallet_path, options, status, error);
    if (!database) return false;

    std::shared_ptr<CWallet> wallet(new CWallet(/*chain=*/nullptr, name, args, std::move(database)),
                                    ReleaseToolWallet);
    bool ok = true;
    {
        // The inner scope ends the lock before wallet.reset() below, because the mutex is a member
        // of the wallet being released.
        std::lock_guard lock(wallet->m_wallet_mutex);
        if (wallet->LoadFromDatabase() != WalletLoadStatus::Loaded) {
            error = Untranslated(tinyformat::format("Error creating %s", name));
            return false; // the new, empty store stays
        }

        std::unique_ptr<DatabaseBatch> batch = wallet->GetDatabase().MakeBatch(/*flush_on_close=*/true);
        batch->TxnBegin();
        // A file that ends without a checksum line leaves this loop with ok still true, and the
        // comparison after it catches that.
        while (dump_file.good()) {
            ++line;
            if (!ReadRecordLine(dump_file, key, value)) {
                error = OverlongRecordError(line);
                ok = false;
                break;
            }
            // Cannot be mistaken for a record, as "checksum" is not hex. Lines after it are not
            // read.
            if (key == "checksum") {
                const std::vector<unsigned char> parsed = ParseHexBytes(value);
                // The size must be 32 bytes, 64 hex digits, because the copy below writes into a
                // fixed array of that size.
                if (parsed.size() != expected.size()) {
                    error = Untranslated("Error: Checksum is not the correct size");
                    ok = false;
                    break;
                }
                std::copy(parsed.begin(), parsed.end(), expected.begin());
                break;
            }
            // Hashed before the checks below, so a line that is skipped still counts towards the
            // checksum.
            hasher.Line(key, value);
            if (key.empty() || value.empty()) continue;
            if (!IsHex(key)) {
                error = Untranslated(tinyformat::format("Error: Got key that was not hex: %s", key));
                ok = false;
                break;
            }
            if (!IsHex(value)) {
                error = Untranslated(tinyformat::format("Error: Got value that was not hex: %s", value));
                ok = false;
                break;
            }
            const std::vector<unsigned char> key_bytes = ParseHexBytes(key);
            const std::vector<unsigned char> value_bytes = ParseHexBytes(value);
            CDataStream key_stream(std::span<const uint8_t>(key_bytes), SER_STORAGE, DISK_CLIENT_VERSION);
            CDataStream value_stream(std::span<const uint8_t>(value_bytes), SER_STORAGE, DISK_CLIENT_VERSION);
            // The bytes go in as they were dumped, without being interpreted. With overwrite set,
            // a key that is already present does not stop the restore.
            if (!batch->WriteRaw(std::move(key_stream), std::move(value_stream), /*overwrite=*/true)) {
                error = Untranslated("Error: Unable to write record to new wallet");
                ok = false;
                break;
            }
        }

        // Skipped after an earlier failure, so the error already set is kept and a partly read
        // file is not compared.
        if (ok) {
            const Digest computed = hasher.Finish();
            const Digest zero{};
            // expected starts out as zeros and only a checksum line fills it, so zeros here mean
            // that none was found.
            if (expected == zero) {
                error = Untranslated("Error: Missing checksum");
                ok = false;
            } else if (expected != computed) {
                error = Untranslated(tinyformat::format("Error: Dumpfile checksum does not match. Computed %s, expected %s",
                                                        ToHexString(std::span<const uint8_t>(computed.data(), computed.size())),
                                                        ToHexString(std::span<const uint8_t>(expected.data(), expected.size()))));
                ok = false;
            }
        }
        if (ok) util::ReachCrashPoint(DUMP_POINT_RECORDS_WRITTEN);
        // The commit comes only after the digests matched, so records from a damaged dump are not
        // committed.
        if (ok && !batch->TxnCommit()) {
            error = Untranslated("Error: Unable to write record to new wallet");
            ok = false;
        }
        if (!ok) batch->TxnAbort();
        // Released while the wallet, which owns the database behind the batch, still exists.
        batch.reset();
    }
    dump_file.close();
    // Drops this function's hold on the wallet before any store files are deleted, since some
    // platforms refuse to remove a file that is still open.
    wallet.reset();
    if (!ok) RemoveCreatedStore(wallet_path, path_existed, entries_before);
    return ok;
}

} // namespace wallet
