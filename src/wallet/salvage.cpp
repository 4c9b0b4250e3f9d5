#include <wallet/salvage.h>

#include <common/args.h>
#include <compat/private_file.h>
#include <streams.h>
#include <support/cleanse.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/bdb.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <memory>
#include <mutex>
#include <sstream>

namespace wallet {

bool IsSalvagedRecordType(const std::string& type)
{
    return type == DBKeys::KEY || type == DBKeys::MASTER_KEY || type == DBKeys::CRYPTED_KEY || type == DBKeys::HDCHAIN;
}

bool ParseSalvageOutput(std::istream& in, std::vector<SalvagedPair>& pairs, std::vector<bilingual_str>& warnings)
{
    std::string line;
    while (!in.eof()) {
        std::getline(in, line);
        if (line == "HEADER=END") break;
    }
    std::string key_line, value_line;
    while (!in.eof() && key_line != "DATA=END") {
        std::getline(in, key_line);
        if (key_line == "DATA=END") break;
        if (in.eof()) break;
        std::getline(in, value_line);
        if (value_line == "DATA=END") {
            warnings.push_back(Untranslated("Salvage: WARNING: Number of keys in data does not match number of values."));
            break;
        }
        pairs.emplace_back(ParseHexBytes(key_line), ParseHexBytes(value_line));
    }
    if (key_line != "DATA=END") {
        warnings.push_back(Untranslated("Salvage: WARNING: Unexpected end of file while reading salvage output."));
        return false;
    }
    return true;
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

    const std::string backup = tinyformat::format("%s.%d.bak", filename, GetTimeSecondsMockable());
    if (env->m_dbenv->dbrename(nullptr, filename.c_str(), nullptr, backup.c_str(), DB_AUTO_COMMIT) != 0) {
        error = Untranslated(tinyformat::format("Failed to rename %s to %s", filename, backup));
        return false;
    }

    std::stringstream dump;
    int verify_result;
    {
        // The handle is spent by verify, whatever its result.
        Db db(env->m_dbenv.get(), 0);
        verify_result = db.verify(backup.c_str(), nullptr, &dump, DB_SALVAGE | DB_AGGRESSIVE);
    }
    if (verify_result == DB_VERIFY_BAD) {
        warnings.push_back(Untranslated("Salvage: Database salvage found errors, all data may not be recoverable."));
    } else if (verify_result != 0) {
        error = Untranslated(tinyformat::format("Salvage: Database salvage failed with result %d.", verify_result));
        return false;
    }

    std::vector<SalvagedPair> pairs;
    bool success = ParseSalvageOutput(dump, pairs, warnings) && verify_result == 0;
    if (pairs.empty()) {
        error = Untranslated(tinyformat::format("Salvage(aggressive) found no records in %s.", backup));
        return false;
    }

    auto fresh = std::make_unique<Db>(env->m_dbenv.get(), 0);
    const int open_result = fresh->open(nullptr, filename.c_str(), "main", DB_BTREE, DB_CREATE | DB_EXCL, compat::PRIVATE_FILE_MODE);
    if (open_result != 0) {
        fresh->close(0);
        error = Untranslated(tinyformat::format("Cannot create database file %s", filename));
        return false;
    }

    // One transaction when the environment gives one; else single puts.
    DbTxn* txn = env->TxnBegin(DB_TXN_WRITE_NOSYNC);
    {
        CWallet dummy(/*chain=*/nullptr, "", args, std::make_unique<DummyDatabase>());
        for (SalvagedPair& pair : pairs) {
            CDataStream key(std::span<const uint8_t>(pair.first), SER_STORAGE, DISK_CLIENT_VERSION);
            CDataStream value(std::span<const uint8_t>(pair.second), SER_STORAGE, DISK_CLIENT_VERSION);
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
    for (SalvagedPair& pair : pairs) {
        CleanseMemory(pair.first.data(), pair.first.size());
        CleanseMemory(pair.second.data(), pair.second.size());
    }
    if (txn != nullptr && txn->commit(0) != 0) success = false;
    if (fresh->close(0) != 0) success = false;
    fresh.reset();
    // Checkpoint the fresh file, detach it from the logs and close the
    // environment.
    database->Close();
    return success;
}

} // namespace wallet
