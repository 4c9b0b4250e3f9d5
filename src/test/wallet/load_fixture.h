// What the wallet-loading tests share: wallets on real stores in a fresh
// directory (either format), records written raw or through the batch's
// writers, a store's records read back as (type, key rest, value), and
// loading a store into a fresh wallet object. Wallet log lines are not rate
// limited here, so that a test reads every line it caused.
#ifndef KORVANE_TEST_WALLET_LOAD_FIXTURE_H
#define KORVANE_TEST_WALLET_LOAD_FIXTURE_H

#include <common/args.h>
#include <logging.h>
#include <primitives/transaction.h>
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace wallet_test {

/** A wallet object over db, not attached to a chain. */
inline std::unique_ptr<wallet::CWallet> NewWallet(std::unique_ptr<wallet::WalletDatabase> db, const std::string& name = "loadtest")
{
    return std::make_unique<wallet::CWallet>(nullptr, name, g_args, std::move(db));
}

/** Writes one record of any serializable key and value, overwriting. */
template <typename K, typename V>
void PutRecord(wallet::WalletDatabase& db, const K& key, const V& value)
{
    auto batch = db.MakeBatch(false);
    ASSERT_TRUE(batch->Write(key, value, true));
}

/** Writes one record from raw key and value bytes. */
inline void PutRawRecord(wallet::WalletDatabase& db, const Bytes& key, const Bytes& value)
{
    auto batch = db.MakeBatch(false);
    ASSERT_TRUE(batch->WriteRaw(StreamOf(key), StreamOf(value), true));
}

/** The value bytes of the record whose key serializes from key; empty
 *  optional when absent. */
template <typename K>
std::optional<Bytes> GetRecord(wallet::WalletDatabase& db, const K& key)
{
    auto batch = db.MakeBatch(false);
    CDataStream value = wallet::MakeWalletStream();
    CDataStream ks = wallet::MakeWalletStream();
    ks << key;
    if (!batch->ReadRaw(std::move(ks), value)) return std::nullopt;
    return ToBytes(value);
}

/** A plain transaction with one input and one output, distinct per seed. */
inline SharedTransaction SampleTx(uint32_t seed)
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256(uint8_t(seed % 250 + 1)), seed));
    mtx.vout.emplace_back(CBlindableAsset(), CBlindableValue(CAmount(1000 + seed)), CScript() << OP_TRUE);
    mtx.nLockTime = seed;
    return MakeTransactionRef(std::move(mtx));
}

/** The fixture of the loading tests, parameterised by store format. */
class LoadTest : public ::testing::TestWithParam<wallet::DatabaseFormat>
{
protected:
    TempDir m_dir{"korvane_load"};
    int m_count{0};

    void SetUp() override
    {
        GetLogger().m_ratelimit = false;
        g_args.ForceSetArg("-keypool", "3");
    }

    /** A new store path in the test's directory. */
    fs::path NewPath() { return m_dir.path() / ("w" + std::to_string(m_count++)); }

    std::unique_ptr<wallet::WalletDatabase> Open(const fs::path& path) { return OpenStore(path, GetParam()); }

    /** Loads the store at path into a fresh wallet; status out. */
    std::unique_ptr<wallet::CWallet> Load(const fs::path& path, wallet::WalletLoadStatus& status)
    {
        auto wallet = NewWallet(Open(path));
        wallet::WalletBatch batch(wallet->GetDatabase());
        status = batch.LoadWallet(wallet.get());
        return wallet;
    }
};

inline std::string FormatParamName(const ::testing::TestParamInfo<wallet::DatabaseFormat>& info) { return FormatName(info.param); }

/** The resident memory of this process, in kB: now (VmRSS) or at its peak
 *  since the peak was last reset (VmHWM). 0: not known. */
inline long ResidentKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

} // namespace wallet_test

#endif // KORVANE_TEST_WALLET_LOAD_FIXTURE_H
