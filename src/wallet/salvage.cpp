#include <wallet/salvage.h>

#include <common/args.h>
#include <compat/private_file.h>
#include <logging.h>
#include <pubkey.h>
#include <streams.h>
#include <tinyformat.h>
#include <util/crash_points.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/bdb.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>
#include <wallet/walletutil.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>

namespace wallet {
namespace {

/** The bytes of a salvage output line's hex digits, after leading blanks,
 *  up to the first character that is not one. */
SalvagedBytes DecodeHexLine(const SecureString& line)
{
    SalvagedBytes bytes;
    bytes.reserve(line.size() / 2);
    size_t i = 0;
    while (i < line.size() && IsAsciiSpace(line[i])) ++i;
    for (; i + 1 < line.size(); i += 2) {
        const signed char hi = HexDigitValue(line[i]);
        const signed char lo = HexDigitValue(line[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<unsigned char>((hi << 4) | lo));
    }
    return bytes;
}

/** The record type a record's key starts with; empty when unreadable. */
std::string RecordTypeOf(const SalvagedBytes& key)
{
    try {
        CDataStream stream(std::span<const uint8_t>(key.data(), key.size()), SER_STORAGE, DISK_CLIENT_VERSION);
        std::string type;
        stream >> type;
        return type;
    } catch (const std::exception&) {
        return "";
    }
}

} // namespace

bool IsSalvagedRecordType(const std::string& type)
{
    return type == DBKeys::KEY || type == DBKeys::MASTER_KEY || type == DBKeys::CRYPTED_KEY || type == DBKeys::HDCHAIN;
}

SalvageOutputReader::SalvageOutputReader(PairFn on_pair, std::vector<bilingual_str>& warnings, Pairing pairing)
    : m_on_pair(std::move(on_pair)), m_warnings(warnings), m_pairing(pairing)
{
    // Held at its full size from the start: a line never moves.
    m_line.reserve(MAX_SALVAGE_LINE_CHARS);
}

SalvageOutputReader::int_type SalvageOutputReader::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) Put(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize SalvageOutputReader::xsputn(const char* s, std::streamsize n)
{
    const char* const end = s + n;
    while (s != end && m_state != State::STOPPED) {
        const char* const line_end = std::find(s, end, '\n');
        Append(s, size_t(line_end - s));
        if (line_end == end) break;
        EndLine(/*at_end=*/false);
        s = line_end + 1;
    }
    return n;
}

void SalvageOutputReader::Put(char c)
{
    if (m_state == State::STOPPED) return;
    if (c == '\n') return EndLine(/*at_end=*/false);
    Append(&c, 1);
}

void SalvageOutputReader::Append(const char* s, size_t n)
{
    const size_t room = MAX_SALVAGE_LINE_CHARS - m_line.size();
    if (n > room) m_line_overlong = true;
    m_line.append(s, std::min(n, room));
}

void SalvageOutputReader::EndLine(bool at_end)
{
    const bool overlong = m_line_overlong;
    const bool data_end = !overlong && m_line == "DATA=END";
    if (data_end && (m_state == State::KEY || (m_state == State::VALUE && m_pairing == Pairing::NEIGHBOURS))) {
        // A section ends; another database's may follow.
        ++m_sections;
        m_after_section = false;
        m_key = SalvagedBytes();
        m_state = State::HEADER;
    } else {
        switch (m_state) {
        case State::HEADER:
            if (!overlong && m_line == "HEADER=END") {
                m_state = State::KEY;
            } else if (m_sections > 0) {
                m_after_section = true;
            }
            break;
        case State::KEY:
            if (at_end && m_pairing == Pairing::PAIRS) {
                // A key line the output ends in has no value to come.
                m_state = State::STOPPED;
            } else {
                m_key = overlong ? SalvagedBytes() : DecodeHexLine(m_line);
                m_key_overlong = overlong;
                m_state = State::VALUE;
            }
            break;
        case State::VALUE:
            if (data_end) {
                m_warnings.push_back(Untranslated("Salvage: WARNING: Number of keys in data does not match number of values."));
                m_state = State::STOPPED;
            } else if (m_pairing == Pairing::PAIRS) {
                SalvagedPair pair{std::move(m_key), overlong ? SalvagedBytes() : DecodeHexLine(m_line)};
                m_key = SalvagedBytes();
                m_on_pair(std::move(pair), !overlong && !m_key_overlong);
                m_state = State::KEY;
            } else {
                // This line is the next pair's first: the key is given a copy.
                SalvagedBytes line = overlong ? SalvagedBytes() : DecodeHexLine(m_line);
                m_on_pair(SalvagedPair{m_key, line}, !overlong && !m_key_overlong);
                m_key = std::move(line);
                m_key_overlong = overlong;
            }
            break;
        case State::STOPPED:
            break;
        }
    }
    m_line.clear();
    m_line_overlong = false;
}

bool SalvageOutputReader::Finish()
{
    if (m_state == State::STOPPED) return Failed();
    if (!m_line.empty() || m_line_overlong) EndLine(/*at_end=*/true);
    // A key line that ended the output with its line end: its value reads
    // as an empty line.
    if (m_pairing == Pairing::PAIRS && m_state == State::VALUE) EndLine(/*at_end=*/true);
    if (m_state == State::HEADER && m_sections > 0 && !m_after_section) return true;
    return Failed();
}

bool SalvageOutputReader::Failed()
{
    m_state = State::STOPPED;
    m_key = SalvagedBytes();
    m_warnings.push_back(Untranslated("Salvage: WARNING: Unexpected end of file while reading salvage output."));
    return false;
}

bool ParseSalvageOutput(std::istream& in, std::vector<SalvagedPair>& pairs, std::vector<bilingual_str>& warnings,
                        SalvageOutputReader::Pairing pairing)
{
    SalvageOutputReader reader([&](SalvagedPair&& pair, bool) { pairs.push_back(std::move(pair)); }, warnings, pairing);
    std::ostream out(&reader);
    out << in.rdbuf();
    return reader.Finish();
}

namespace {

/** The mark a salvage writes beside its fresh file before that file is
 *  made, and removes once the fresh file has the data file's name (or is
 *  gone): a fresh file is the salvage's own to remove only with its mark. */
fs::path SalvageMarkOf(const fs::path& building) { return fs::path(PathToUtf8String(building) + SALVAGE_MARK_SUFFIX); }

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

/** Removes the fresh file (a regular file, through the directory's open
 *  environment) and then the mark of a salvage that did not finish.
 *  Nothing is removed without its mark; false when something could not go. */
bool RemoveCutSalvage(BerkeleyEnvironment& env, const std::string& building_name)
{
    const fs::path building = env.Directory() / building_name;
    const fs::path mark = SalvageMarkOf(building);
    std::error_code ec;
    if (fs::symlink_status(mark, ec).type() != fs::file_type::regular) return !Exists(building);
    const fs::file_type type = fs::symlink_status(building, ec).type();
    if (type != fs::file_type::not_found) {
        if (type != fs::file_type::regular) return false;
        // Through the environment, which forgets the file as it goes. One
        // the library does not take as a database (empty, or cut before its
        // first page was whole) is removed as the plain file it is: the
        // mark beside it makes it the salvage's own, whatever it holds.
        if (env.m_dbenv->dbremove(nullptr, building_name.c_str(), nullptr, DB_AUTO_COMMIT) != 0 && !fs::remove(building, ec)) return false;
    }
    fs::remove(mark, ec);
    DirectoryCommit(env.Directory());
    return !ec;
}

std::atomic<SalvageRunHook> g_salvage_run_hook{nullptr};

/** One run of the library's check (flags 0, no reader) or salvage over
 *  the environment's file, its output read by reader as it is written. */
int RunLibrarySalvage(BerkeleyEnvironment& env, const std::string& filename, SalvageRun run, SalvageOutputReader* reader)
{
    const u_int32_t flags = run == SalvageRun::CHECK ? 0 : run == SalvageRun::PLAIN ? DB_SALVAGE : DB_SALVAGE | DB_AGGRESSIVE;
    std::optional<std::ostream> dump;
    if (reader != nullptr) dump.emplace(reader);
    // The handle is spent by verify, whatever its result.
    Db db(env.m_dbenv.get(), 0);
    const int result = db.verify(filename.c_str(), nullptr, dump ? &*dump : nullptr, flags);
    const SalvageRunHook hook = g_salvage_run_hook.load();
    return hook != nullptr ? hook(run, result) : result;
}

/** A record found by a salvage: its bytes, its type, whether its lines
 *  were held whole, and whether it came from neighbouring lines of the
 *  aggressive output (then it is a record only when it loads to its last
 *  byte, and is passed over without a word otherwise). */
struct Found {
    SalvagedPair pair;
    std::string type;
    bool whole;
    bool from_neighbours;
};

/** Whether two neighbouring lines of the aggressive salvage output may be a
 *  record (the load then decides): not over a record already written, and
 *  for a key record a public key on the curve. An encrypted key's value
 *  does not tie it to its public key (a damaged key line before a whole
 *  value would load): a value another record already has is that one's. */
bool NeighboursMayBeARecord(const SalvagedPair& pair, const std::string& type, const std::set<SalvagedBytes>& written_keys,
                            const std::set<SalvagedBytes>& written_values)
{
    if (written_keys.count(pair.first) != 0) return false;
    if (type != DBKeys::KEY && type != DBKeys::CRYPTED_KEY) return true;
    if (type == DBKeys::CRYPTED_KEY && written_values.count(pair.second) != 0) return false;
    try {
        CDataStream key(std::span<const uint8_t>(pair.first.data(), pair.first.size()), SER_STORAGE, DISK_CLIENT_VERSION);
        std::string read_type;
        CPubKey pubkey;
        key >> read_type >> pubkey;
        return pubkey.IsFullyValid();
    } catch (const std::exception&) {
        return false;
    }
}

/** The records the library's runs over a file give. */
struct Findings {
    /** The records of the kept types, in the order found. */
    std::vector<Found> kept;
    /** The records found of any type (neighbouring lines only when they
     *  may be a kept record). */
    size_t found{0};
    /** Whether the library found the file damaged, or a plain pass failed. */
    bool damaged{false};
};

/** The Berkeley DB store of the wallet at path; null with error when there
 *  is none or the wallet is in another form. */
std::unique_ptr<WalletDatabase> OpenBerkeleyStore(const fs::path& path, bilingual_str& error)
{
    DatabaseOptions options;
    options.must_exist = true;
    options.required_format = DatabaseFormat::BERKELEY;
    options.verify = false;
    DatabaseStatus status;
    std::unique_ptr<WalletDatabase> database = MakeDatabase(path, options, status, error);
    if (database && dynamic_cast<BerkeleyDatabase*>(database.get()) == nullptr) {
        error = Untranslated(tinyformat::format("Failed to load database path '%s'. Data is not in required format.", PathToUtf8String(path)));
        return nullptr;
    }
    return database;
}

/** Runs the library's check and salvages over filename and collects the
 *  records of the kept types they give; warnings get what the salvages
 *  reported. False with error when the salvage cannot go on: the
 *  aggressive pass failed, a whole file did not read in full, or no
 *  record was found. */
bool FindRecords(BerkeleyEnvironment& env, const std::string& filename, Findings& findings, bilingual_str& error,
                 std::vector<bilingual_str>& warnings)
{
    // The output is read as the library writes it: only the records of the
    // kept types are held (every other one is dropped anyway), in locked
    // memory wiped on release. A kept type's record whose line was too long
    // to hold keeps its place, to be reported in order when written.
    const auto keep = [&findings](bool from_neighbours) {
        return [&findings, from_neighbours](SalvagedPair&& pair, bool whole) {
            std::string type = RecordTypeOf(pair.first);
            // Neighbouring lines are a record only when both are whole and
            // the first is a kept type's key.
            if (from_neighbours && (!whole || !IsSalvagedRecordType(type))) return;
            ++findings.found;
            if (!IsSalvagedRecordType(type)) return;
            findings.kept.push_back({whole ? std::move(pair) : SalvagedPair(), std::move(type), whole, from_neighbours});
        };
    };

    // Whether the file is whole is the library's full check: its salvages
    // pass over pages they cannot read without saying so. The plain
    // salvage gives the records the file's pages hold, in pairs; in a
    // whole file they are all its records. Only in a damaged one does the
    // aggressive salvage run too, for the kept records the plain one did
    // not give: in a whole file what it finds beyond the pages' records
    // are copies that were deleted or replaced.
    const int check_result = RunLibrarySalvage(env, filename, SalvageRun::CHECK, nullptr);
    std::vector<bilingual_str> plain_warnings;
    SalvageOutputReader plain(keep(/*from_neighbours=*/false), plain_warnings);
    const int plain_result = RunLibrarySalvage(env, filename, SalvageRun::PLAIN, &plain);
    const bool plain_read = plain.Finish();
    // A plain salvage that failed in any way leaves the file to the
    // aggressive one, which may still find records; only its failure ends
    // the salvage.
    findings.damaged = check_result != 0 || plain_result != 0;
    if (!findings.damaged && !plain_read) {
        // The library found the file whole and gave its records, yet they
        // were not all read: a fresh file would lose some. Nothing is
        // written; the file stays as it is.
        warnings.insert(warnings.end(), plain_warnings.begin(), plain_warnings.end());
        error = Untranslated(tinyformat::format("Salvage: not every record the library found in %s could be read; the file was left as it is.", filename));
        return false;
    }
    if (findings.damaged) {
        std::vector<bilingual_str> aggressive_warnings;
        SalvageOutputReader aggressive(keep(/*from_neighbours=*/true), aggressive_warnings, SalvageOutputReader::Pairing::NEIGHBOURS);
        const int aggressive_result = RunLibrarySalvage(env, filename, SalvageRun::AGGRESSIVE, &aggressive);
        const bool aggressive_read = aggressive.Finish();
        if (aggressive_result != 0 && aggressive_result != DB_VERIFY_BAD) {
            error = Untranslated(tinyformat::format("Salvage: Database salvage failed with result %d.", aggressive_result));
            return false;
        }
        warnings.push_back(Untranslated("Salvage: Database salvage found errors, all data may not be recoverable."));
        warnings.insert(warnings.end(), plain_warnings.begin(), plain_warnings.end());
        if (!aggressive_read) warnings.insert(warnings.end(), aggressive_warnings.begin(), aggressive_warnings.end());
    }
    if (findings.found == 0) {
        error = Untranslated(tinyformat::format("Salvage(aggressive) found no records in %s.", filename));
        return false;
    }
    return true;
}

/** Loads each kept record into a throw-away wallet and puts those that
 *  load, as their raw bytes, into fresh (in txn, when there is one); the
 *  records that do not load are reported in warnings, neighbouring lines
 *  that are no record are passed over without a word. False when a put
 *  failed otherwise than for a key already there: a record was lost. */
bool PutRecordsThatLoad(ArgsManager& args, std::vector<Found>& kept, Db& fresh, DbTxn* txn, std::vector<bilingual_str>& warnings)
{
    bool all_put = true;
    CWallet dummy(/*chain=*/nullptr, "", args, std::make_unique<DummyDatabase>());
    std::set<SalvagedBytes> written_keys, written_values;
    for (Found& record : kept) {
        if (!record.whole) {
            warnings.push_back(Untranslated(tinyformat::format("WARNING: WalletBatch::Recover skipping %s: %s", record.type, "record too long")));
            continue;
        }
        SalvagedPair& pair = record.pair;
        // Neighbouring lines are never read over a record already
        // written.
        if (record.from_neighbours && !NeighboursMayBeARecord(pair, record.type, written_keys, written_values)) continue;
        CDataStream key(std::span<const uint8_t>(pair.first.data(), pair.first.size()), SER_STORAGE, DISK_CLIENT_VERSION);
        CDataStream value(std::span<const uint8_t>(pair.second.data(), pair.second.size()), SER_STORAGE, DISK_CLIENT_VERSION);
        std::string type, read_error;
        const bool loaded = ReadKeyValue(&dummy, key, value, type, read_error, IsSalvagedRecordType);
        if (!IsSalvagedRecordType(type)) continue;
        if (record.from_neighbours && (!loaded || !key.empty() || !value.empty())) continue;
        if (!loaded) {
            warnings.push_back(Untranslated(tinyformat::format("WARNING: WalletBatch::Recover skipping %s: %s", type, read_error)));
            continue;
        }
        Dbt dat_key(pair.first.data(), pair.first.size());
        Dbt dat_value(pair.second.data(), pair.second.size());
        // A key that is already there keeps its first record; any other
        // refusal loses a record and fails the salvage.
        const int put_result = fresh.put(txn, &dat_key, &dat_value, DB_NOOVERWRITE);
        if (put_result != 0 && put_result != DB_KEYEXIST) {
            all_put = false;
        } else {
            written_keys.insert(pair.first);
            written_values.insert(pair.second);
        }
    }
    return all_put;
}

/** Writes the fresh file building (a name in env's directory) with the
 *  kept records that load, its mark written first so that the file is
 *  never without it. False with error when the file could not be made
 *  whole (what was made of it is removed); all_put false when a record
 *  could not be put. */
bool WriteFreshFile(ArgsManager& args, BerkeleyEnvironment& env, const std::string& building, std::vector<Found>& kept, bool& all_put,
                    bilingual_str& error, std::vector<bilingual_str>& warnings)
{
    const fs::path building_path = env.Directory() / building;
    if (compat::CreatePrivateFile(SalvageMarkOf(building_path)) != 0) {
        error = Untranslated(tinyformat::format("Cannot create database file %s", building));
        return false;
    }
    DirectoryCommit(env.Directory());
    const auto give_up = [&] {
        if (!RemoveCutSalvage(env, building)) LogPrintf("Salvage: the unfinished file %s could not be removed\n", building);
        error = Untranslated(tinyformat::format("Cannot create database file %s", building));
        return false;
    };

    // One transaction when the environment gives one (the fresh file's
    // creation in it too: a stop before its commit leaves no file after the
    // environment's recovery); else single puts.
    DbTxn* txn = env.TxnBegin(DB_TXN_WRITE_NOSYNC);
    auto fresh = std::make_unique<Db>(env.m_dbenv.get(), 0);
    const int open_result = fresh->open(txn, building.c_str(), "main", DB_BTREE, DB_CREATE | DB_EXCL, compat::PRIVATE_FILE_MODE);
    if (open_result != 0) {
        fresh->close(0);
        if (txn != nullptr) txn->abort();
        return give_up();
    }
    all_put = PutRecordsThatLoad(args, kept, *fresh, txn, warnings);
    util::ReachCrashPoint(SALVAGE_POINT_RECORDS_WRITTEN);
    bool written = true;
    if (txn != nullptr && txn->commit(0) != 0) written = false;
    if (fresh->close(0) != 0) written = false;
    fresh.reset();
    if (!written) return give_up();
    return true;
}

/** Moves the damaged file filename aside to backup and the fresh file
 *  building to filename, both or neither; false with error otherwise. */
bool SwapInFreshFile(BerkeleyEnvironment& env, const std::string& filename, const std::string& building, const std::string& backup,
                     bilingual_str& error)
{
    DbTxn* swap = env.TxnBegin(0);
    const bool moved_aside = env.m_dbenv->dbrename(swap, filename.c_str(), nullptr, backup.c_str(), swap ? 0 : DB_AUTO_COMMIT) == 0;
    const bool moved_in = moved_aside && env.m_dbenv->dbrename(swap, building.c_str(), nullptr, filename.c_str(), swap ? 0 : DB_AUTO_COMMIT) == 0;
    if (!moved_in || (swap != nullptr && swap->commit(0) != 0)) {
        if (swap != nullptr && !moved_in) swap->abort();
        error = Untranslated(tinyformat::format("Failed to rename %s to %s", filename, backup));
        return false;
    }
    return true;
}

} // namespace

bool SalvageWalletFile(ArgsManager& args, const fs::path& path, bilingual_str& error, std::vector<bilingual_str>& warnings)
{
    std::unique_ptr<WalletDatabase> database = OpenBerkeleyStore(path, error);
    if (!database) return false;
    auto& berkeley = dynamic_cast<BerkeleyDatabase&>(*database);

    std::lock_guard<std::recursive_mutex> bdb_lock(g_bdb_mutex);
    const std::string filename = berkeley.Filename();
    std::shared_ptr<BerkeleyEnvironment> env = berkeley.m_env;
    if (!env->Open(error)) return false;

    // The damaged file stays under its name until the fresh one is whole:
    // the fresh file is built under a name of its own and the two are
    // renamed in one transaction, so that a stop at any point leaves either
    // the damaged file in place or the fresh one with the damaged one as
    // the backup, never a half-written wallet under the name. A fresh file
    // an earlier salvage left unfinished goes first; a file of that name
    // without the salvage's mark is not the salvage's, and stays.
    const std::string backup = tinyformat::format("%s.%d.bak", filename, GetTimeSecondsMockable());
    const std::string building = filename + SALVAGE_BUILD_SUFFIX;
    if (!RemoveCutSalvage(*env, building)) {
        error = Untranslated(tinyformat::format("Cannot create database file %s", building));
        return false;
    }

    Findings findings;
    if (!FindRecords(*env, filename, findings, error, warnings)) return false;
    bool all_put = true;
    if (!WriteFreshFile(args, *env, building, findings.kept, all_put, error, warnings)) return false;
    util::ReachCrashPoint(SALVAGE_POINT_FRESH_WRITTEN);
    if (!SwapInFreshFile(*env, filename, building, backup, error)) return false;
    util::ReachCrashPoint(SALVAGE_POINT_SWAPPED);
    // The fresh file has its final name: its mark goes.
    (void)RemoveCutSalvage(*env, building);
    // Checkpoint the fresh file, detach it from the logs and close the
    // environment.
    database->Close();
    return !findings.damaged && all_put;
}

void SetSalvageRunHookForTesting(SalvageRunHook hook) { g_salvage_run_hook.store(hook); }

int RemoveUnfinishedSalvages(const fs::path& wallet_dir)
{
    const std::vector<fs::path> marks = FindInWalletDir(wallet_dir, [](const fs::path& path) {
        const std::string name = PathToUtf8String(path.filename());
        const std::string_view view{name};
        const std::string_view mark_suffix{SALVAGE_MARK_SUFFIX};
        std::error_code ec;
        return view.ends_with(mark_suffix) && view.substr(0, view.size() - mark_suffix.size()).ends_with(SALVAGE_BUILD_SUFFIX) &&
               view.size() > mark_suffix.size() + std::string_view{SALVAGE_BUILD_SUFFIX}.size() &&
               fs::symlink_status(path, ec).type() == fs::file_type::regular;
    });
    int removed = 0;
    for (const fs::path& mark : marks) {
        const std::string mark_name = PathToUtf8String(mark.filename());
        const std::string building = mark_name.substr(0, mark_name.size() - std::string_view{SALVAGE_MARK_SUFFIX}.size());
        const fs::path directory = mark.parent_path();
        std::lock_guard<std::recursive_mutex> bdb_lock(g_bdb_mutex);
        std::shared_ptr<BerkeleyEnvironment> env = GetBerkeleyEnvironment(directory);
        const bool was_open = env->IsInitialized();
        bilingual_str error;
        // The directory's lock: a salvage still running holds it, and its
        // file is left to it.
        if (!env->Open(error)) {
            LogPrintf("Could not remove the unfinished salvage %s: %s\n", PathToUtf8String(directory / building), error.untranslated);
            continue;
        }
        const bool gone = RemoveCutSalvage(*env, building);
        if (!was_open && env->m_databases.empty()) env->Close();
        if (!gone) {
            LogPrintf("Could not remove the unfinished salvage %s\n", PathToUtf8String(directory / building));
            continue;
        }
        LogPrintf("Removed the unfinished salvage %s, left by a salvage that did not complete\n", PathToUtf8String(directory / building));
        ++removed;
    }
    return removed;
}

} // namespace wallet
