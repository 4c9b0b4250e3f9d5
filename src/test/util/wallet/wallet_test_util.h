// What the wallet storage tests share: a fresh directory per test (removed
// afterwards), stores of either format made through the store maker, and
// reading every record of a store back as bytes.
#ifndef KORVANE_TEST_UTIL_WALLET_WALLET_TEST_UTIL_H
#define KORVANE_TEST_UTIL_WALLET_WALLET_TEST_UTIL_H

#include <chainparams.h>
#include <fs.h>
#include <random.h>
#include <test/util/temp_dir.h>
#include <util/strencodings.h>
#include <wallet/bdb.h>
#include <wallet/db.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>


namespace wallet_test {

using Bytes = std::vector<uint8_t>;
using RecordMap = std::map<Bytes, Bytes>;

/** A new empty directory of the test's own, removed when the object goes.
 *  The regtest chain is selected (its message start is the SQLite
 *  application id). */
class TempDir : public testutil::TempDir
{
public:
    explicit TempDir(const std::string& prefix = "korvane_wallet") : testutil::TempDir(prefix) { SelectParams("regtest"); }
};

inline const char* FormatName(wallet::DatabaseFormat format) { return format == wallet::DatabaseFormat::SQLITE ? "sqlite" : "bdb"; }

/** The store at path in format (created when missing); fails the test and
 *  returns null when the maker refuses. */
inline std::unique_ptr<wallet::WalletDatabase> OpenStore(const fs::path& path, wallet::DatabaseFormat format, bool verify = true)
{
    wallet::DatabaseOptions options;
    options.required_format = format;
    options.verify = verify;
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeDatabase(path, options, status, error);
    EXPECT_TRUE(db) << error.untranslated;
    return db;
}

inline Bytes ToBytes(const CDataStream& s)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    return Bytes(p, p + s.size());
}

inline CDataStream StreamOf(const Bytes& bytes) { return CDataStream(std::span<const uint8_t>(bytes), SER_STORAGE, DISK_CLIENT_VERSION); }

/** Every record of the store, by a cursor pass. */
inline RecordMap ReadAllRecords(wallet::DatabaseBatch& batch)
{
    RecordMap records;
    EXPECT_TRUE(batch.StartCursor());
    while (true) {
        CDataStream key = wallet::MakeWalletStream();
        CDataStream value = wallet::MakeWalletStream();
        bool complete = false;
        const bool ok = batch.ReadAtCursor(key, value, complete);
        if (complete) break;
        if (!ok) {
            ADD_FAILURE() << "cursor read failed";
            break;
        }
        records[ToBytes(key)] = ToBytes(value);
    }
    batch.CloseCursor();
    return records;
}

inline RecordMap ReadAllRecords(wallet::WalletDatabase& db)
{
    auto batch = db.MakeBatch(false);
    return ReadAllRecords(*batch);
}

/** The serialized form of a key or value. */
template <typename T>
Bytes Serialized(const T& obj)
{
    CDataStream s = wallet::MakeWalletStream();
    s << obj;
    return ToBytes(s);
}

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_WALLET_TEST_UTIL_H
