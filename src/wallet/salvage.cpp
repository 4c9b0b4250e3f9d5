#include <wallet/salvage.h>

#include <common/args.h>
#include <compat/private_file.h>
#include <streams.h>
#include <tinyformat.h>
#include <util/crash_points.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/bdb.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>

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

SalvageOutputReader::SalvageOutputReader(PairFn on_pair, std::vector<bilingual_str>& warnings)
    : m_on_pair(std::move(on_pair)), m_warnings(warnings)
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
    while (s != end && m_state != State::STOPPED && m_state != State::DONE) {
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
    if (m_state == State::STOPPED || m_state == State::DONE) return;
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
    switch (m_state) {
    case State::HEADER:
        if (!overlong && m_line == "HEADER=END") m_state = State::KEY;
        break;
    case State::KEY:
        if (data_end) {
            m_state = State::DONE;
        } else if (at_end) {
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
        } else {
            SalvagedPair pair{std::move(m_key), overlong ? SalvagedBytes() : DecodeHexLine(m_line)};
            m_key = SalvagedBytes();
            m_on_pair(std::move(pair), !overlong && !m_key_overlong);
            m_state = State::KEY;
        }
        break;
    case State::STOPPED:
    case State::DONE:
        break;
    }
    m_line.clear();
    m_line_overlong = false;
}

bool SalvageOutputReader::Finish()
{
    if (!m_line.empty() || m_line_overlong) EndLine(/*at_end=*/true);
    // A key line that ended the output with its line end: its value reads
    // as an empty line.
    if (m_state == State::VALUE) EndLine(/*at_end=*/true);
    if (m_state == State::DONE) return true;
    m_state = State::STOPPED;
    m_warnings.push_back(Untranslated("Salvage: WARNING: Unexpected end of file while reading salvage output."));
    return false;
}

bool ParseSalvageOutput(std::istream& in, std::vector<SalvagedPair>& pairs, std::vector<bilingual_str>& warnings)
{
    SalvageOutputReader reader([&](SalvagedPair&& pair, bool) { pairs.push_back(std::move(pair)); }, warnings);
    std::ostream out(&reader);
    out << in.rdbuf();
    return reader.Finish();
}

bool SalvageWalletFile(ArgsManager& args, const fs::path& path, bilingual_str& error, std::vector<bilingual_str>& warnings)
{
    DatabaseOptions options;
    options.must_exist = true;
    options.required_format = DatabaseFormat::BERKELEY;
    options.verify = false;
    DatabaseStatus status;
    std::unique_ptr<WalletDatabase> database = MakeDatabase(path, options, status, error);
    if (!database) return false;
    auto* berkeley = dynamic_cast<BerkeleyDatabase*>(database.get());
    if (berkeley == nullptr) {
        error = Untranslated(tinyformat::format("Failed to load database path '%s'. Data is not in required format.", PathToUtf8String(path)));
        return false;
    }

    std::lock_guard<std::recursive_mutex> bdb_lock(g_bdb_mutex);
    const std::string filename = berkeley->Filename();
    std::shared_ptr<BerkeleyEnvironment> env = berkeley->m_env;
    if (!env->Open(error)) return false;

    // The damaged file stays under its name until the fresh one is whole:
    // the fresh file is built under a name of its own and the two are
    // renamed in one transaction, so that a stop at any point leaves either
    // the damaged file in place or the fresh one with the damaged one as
    // the backup, never a half-written wallet under the name. A fresh file
    // an earlier salvage left unfinished goes first.
    const std::string backup = tinyformat::format("%s.%d.bak", filename, GetTimeSecondsMockable());
    const std::string building = filename + ".salvaging";
    {
        std::error_code ec;
        if (fs::symlink_status(env->Directory() / building, ec).type() != fs::file_type::not_found &&
            env->m_dbenv->dbremove(nullptr, building.c_str(), nullptr, DB_AUTO_COMMIT) != 0) {
            error = Untranslated(tinyformat::format("Cannot create database file %s", building));
            return false;
        }
    }

    // The output is read as the library writes it: only the records of the
    // kept types are held (every other one is dropped below anyway), in
    // locked memory wiped on release. A kept type's record whose line was
    // too long to hold keeps its place, to be reported in order below.
    struct Found {
        SalvagedPair pair;
        std::string type;
        bool whole;
    };
    size_t found = 0;
    std::vector<Found> kept;
    std::vector<bilingual_str> read_warnings;
    SalvageOutputReader reader(
        [&](SalvagedPair&& pair, bool whole) {
            ++found;
            std::string type = RecordTypeOf(pair.first);
            if (!IsSalvagedRecordType(type)) return;
            kept.push_back({whole ? std::move(pair) : SalvagedPair(), std::move(type), whole});
        },
        read_warnings);
    int verify_result;
    {
        std::ostream dump(&reader);
        // The handle is spent by verify, whatever its result.
        Db db(env->m_dbenv.get(), 0);
        verify_result = db.verify(filename.c_str(), nullptr, &dump, DB_SALVAGE | DB_AGGRESSIVE);
    }
    if (verify_result == DB_VERIFY_BAD) {
        warnings.push_back(Untranslated("Salvage: Database salvage found errors, all data may not be recoverable."));
    } else if (verify_result != 0) {
        error = Untranslated(tinyformat::format("Salvage: Database salvage failed with result %d.", verify_result));
        return false;
    }

    bool success = reader.Finish() && verify_result == 0;
    warnings.insert(warnings.end(), read_warnings.begin(), read_warnings.end());
    if (found == 0) {
        error = Untranslated(tinyformat::format("Salvage(aggressive) found no records in %s.", filename));
        return false;
    }

    // One transaction when the environment gives one (the fresh file's
    // creation in it too: a stop before its commit leaves no file after the
    // environment's recovery); else single puts.
    DbTxn* txn = env->TxnBegin(DB_TXN_WRITE_NOSYNC);
    auto fresh = std::make_unique<Db>(env->m_dbenv.get(), 0);
    const int open_result = fresh->open(txn, building.c_str(), "main", DB_BTREE, DB_CREATE | DB_EXCL, compat::PRIVATE_FILE_MODE);
    if (open_result != 0) {
        fresh->close(0);
        if (txn != nullptr) txn->abort();
        error = Untranslated(tinyformat::format("Cannot create database file %s", building));
        return false;
    }
    {
        CWallet dummy(/*chain=*/nullptr, "", args, std::make_unique<DummyDatabase>());
        for (Found& record : kept) {
            if (!record.whole) {
                warnings.push_back(Untranslated(tinyformat::format("WARNING: WalletBatch::Recover skipping %s: %s", record.type, "record too long")));
                continue;
            }
            SalvagedPair& pair = record.pair;
            CDataStream key(std::span<const uint8_t>(pair.first.data(), pair.first.size()), SER_STORAGE, DISK_CLIENT_VERSION);
            CDataStream value(std::span<const uint8_t>(pair.second.data(), pair.second.size()), SER_STORAGE, DISK_CLIENT_VERSION);
            std::string type, read_error;
            const bool loaded = ReadKeyValue(&dummy, key, value, type, read_error, IsSalvagedRecordType);
            if (!IsSalvagedRecordType(type)) continue;
            if (!loaded) {
                warnings.push_back(Untranslated(tinyformat::format("WARNING: WalletBatch::Recover skipping %s: %s", type, read_error)));
                continue;
            }
            Dbt dat_key(pair.first.data(), pair.first.size());
            Dbt dat_value(pair.second.data(), pair.second.size());
            // A key that is already there keeps its first record; any other
            // refusal loses a record and fails the salvage.
            const int put_result = fresh->put(txn, &dat_key, &dat_value, DB_NOOVERWRITE);
            if (put_result != 0 && put_result != DB_KEYEXIST) success = false;
        }
    }
    util::ReachCrashPoint(SALVAGE_POINT_RECORDS_WRITTEN);
    bool written = true;
    if (txn != nullptr && txn->commit(0) != 0) written = false;
    if (fresh->close(0) != 0) written = false;
    fresh.reset();
    if (!written) {
        env->m_dbenv->dbremove(nullptr, building.c_str(), nullptr, DB_AUTO_COMMIT);
        error = Untranslated(tinyformat::format("Cannot create database file %s", building));
        return false;
    }
    util::ReachCrashPoint(SALVAGE_POINT_FRESH_WRITTEN);

    // The swap: the damaged file to its backup name, the fresh one to the
    // data file's name, both or neither.
    DbTxn* swap = env->TxnBegin(0);
    const bool moved_aside = env->m_dbenv->dbrename(swap, filename.c_str(), nullptr, backup.c_str(), swap ? 0 : DB_AUTO_COMMIT) == 0;
    const bool moved_in = moved_aside && env->m_dbenv->dbrename(swap, building.c_str(), nullptr, filename.c_str(), swap ? 0 : DB_AUTO_COMMIT) == 0;
    if (!moved_in || (swap != nullptr && swap->commit(0) != 0)) {
        if (swap != nullptr && !moved_in) swap->abort();
        error = Untranslated(tinyformat::format("Failed to rename %s to %s", filename, backup));
        return false;
    }
    // Checkpoint the fresh file, detach it from the logs and close the
    // environment.
    database->Close();
    return success;
}

} // namespace wallet
