// What the encryption tests share: wallets of both kinds on real stores in
// a fresh directory (descriptor wallets on SQLite, legacy HD wallets on
// Berkeley DB), always behind the failing batch wrapper (which here can
// also refuse the nth transaction begin), a store's "mkey" records and
// plain secrets read back, reloading a store into a fresh wallet object,
// and signing a spend of a wallet script to show the keys are usable.
#ifndef KORVANE_TEST_WALLET_ENCRYPTION_FIXTURE_H
#define KORVANE_TEST_WALLET_ENCRYPTION_FIXTURE_H

#include <chainparams.h>
#include <common/args.h>
#include <script/standard.h>
#include <logging.h>
#include <primitives/coin.h>
#include <random.h>
#include <test/util/wallet/failing_batch.h>
#include <test/wallet/load_fixture.h>
#include <test/wallet/reload.h>
#include <wallet/legacy_spkm.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wallet_test {

/** A failing batch that also refuses the nth transaction begin (0: never). */
class BeginRefusingBatch : public FailingBatch
{
    std::atomic<int>& m_begins;
    int m_fail_at;

public:
    BeginRefusingBatch(std::unique_ptr<wallet::DatabaseBatch> inner, FailurePlan& plan, std::atomic<int>& begins, int fail_at)
        : FailingBatch(std::move(inner), plan), m_begins(begins), m_fail_at(fail_at)
    {
    }
    bool TxnBegin() override { return ++m_begins == m_fail_at ? false : FailingBatch::TxnBegin(); }
};

/** The store of the encryption tests: the failing wrapper, also refusing
 *  the nth begin, counting rewrites and environment reloads and running a
 *  hook as a rewrite starts. */
class EncryptionTestDatabase : public FailingDatabase
{
public:
    std::atomic<int> begins{0};
    int fail_begin_at{0};
    int rewrites{0};
    int reloads{0};
    std::function<void()> on_rewrite;

    using FailingDatabase::FailingDatabase;
    bool Rewrite(const char* skip = nullptr) override
    {
        ++rewrites;
        if (on_rewrite) on_rewrite();
        return FailingDatabase::Rewrite(skip);
    }
    void ReloadDbEnv() override
    {
        ++reloads;
        FailingDatabase::ReloadDbEnv();
    }
    std::unique_ptr<wallet::DatabaseBatch> MakeBatch(bool flush_on_close = true) override
    {
        return std::make_unique<BeginRefusingBatch>(Inner().MakeBatch(flush_on_close), plan, begins, fail_begin_at);
    }
};

/** Which wallet on which store. */
struct WalletKind {
    const char* name;
    bool descriptors;
    wallet::DatabaseFormat format;
};

inline const WalletKind KINDS[] = {
    {"descriptor_sqlite", true, wallet::DatabaseFormat::SQLITE},
    {"legacy_bdb", false, wallet::DatabaseFormat::BERKELEY},
};

inline std::string KindName(const ::testing::TestParamInfo<WalletKind>& info) { return info.param.name; }

/** The bytes of a file (empty when it cannot be read). */
inline Bytes FileBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool Contains(const Bytes& hay, std::span<const unsigned char> needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

/** Every "mkey" record of the store, by id. */
inline std::map<unsigned int, wallet::CMasterKey> StoredMasterKeys(wallet::WalletDatabase& db)
{
    std::map<unsigned int, wallet::CMasterKey> out;
    const auto records = RecordsByType(db);
    for (auto [it, end] = records.equal_range("mkey"); it != end; ++it) {
        CDataStream ks = StreamOf(it->second.first);
        CDataStream vs = StreamOf(it->second.second);
        unsigned int id;
        wallet::CMasterKey mkey;
        ks >> id;
        vs >> mkey;
        out[id] = mkey;
    }
    return out;
}

/** The 32-byte secrets of every plain private-key record of the store
 *  ("key" and "walletdescriptorkey"). */
inline std::vector<Bytes> StoredPlainSecrets(wallet::WalletDatabase& db)
{
    std::vector<Bytes> out;
    for (const auto& [type, kv] : RecordsByType(db)) {
        if (type != "key" && type != "walletdescriptorkey") continue;
        CDataStream ks = StreamOf(kv.first);
        CDataStream vs = StreamOf(kv.second);
        if (type == "walletdescriptorkey") {
            uint256 id;
            ks >> id;
        }
        CPubKey pub;
        CPrivKey priv;
        ks >> pub;
        vs >> priv;
        CKey key;
        EXPECT_TRUE(key.Load(priv, pub, true)) << type;
        out.emplace_back(key.begin(), key.end());
    }
    return out;
}

inline size_t RecordCount(wallet::WalletDatabase& db, const std::string& type) { return RecordsByType(db).count(type); }

class EncryptionTest : public ::testing::TestWithParam<WalletKind>
{
protected:
    TempDir m_dir{"korvane_encryption"};
    int m_count{0};

    void SetUp() override
    {
        GetLogger().m_ratelimit = false;
        g_args.ForceSetArg("-keypool", "3");
    }

    fs::path NewPath() { return m_dir.path() / ("w" + std::to_string(m_count++)); }

    /** A new wallet of the test's kind at path; its store is `db`. */
    std::shared_ptr<wallet::CWallet> Make(const fs::path& path, EncryptionTestDatabase** db = nullptr)
    {
        return MakeWalletOfKind(GetParam(), path, db);
    }

    static std::shared_ptr<wallet::CWallet> MakeWalletOfKind(const WalletKind& kind, const fs::path& path, EncryptionTestDatabase** db = nullptr)
    {
        auto store = std::make_unique<EncryptionTestDatabase>(OpenStore(path, kind.format));
        if (db) *db = store.get();
        std::shared_ptr<wallet::CWallet> wallet(new wallet::CWallet(nullptr, "enc", g_args, std::move(store)), wallet::ReleaseWallet);
        std::lock_guard lock(wallet->m_wallet_mutex);
        if (kind.descriptors) {
            EXPECT_TRUE(wallet->AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS));
            wallet->SetupDescriptorScriptPubKeyMans();
        } else {
            wallet->RaiseWalletVersion(wallet::FEATURE_NEWEST);
            wallet->SetupLegacyScriptPubKeyMan();
            EXPECT_TRUE(wallet->GetLegacyScriptPubKeyMan()->SetupGeneration(true));
        }
        EXPECT_TRUE(wallet->SetMasterBlindingKey(GetRandHash()));
        // The one-time upgrades an unlock runs are done here, so that an
        // unlock writes nothing of its own.
        wallet->UpgradeKeyMetadata();
        wallet->UpgradeDescriptorCache();
        return wallet;
    }

    /** The store at path loaded into a fresh wallet as the wallet loads
     *  itself (an owed rewrite first); the load must succeed. */
    std::unique_ptr<wallet::CWallet> Reload(const fs::path& path)
    {
        auto wallet = NewWallet(OpenStore(path, GetParam().format), "enc");
        EXPECT_EQ(wallet->LoadFromDatabase(), wallet::WalletLoadStatus::Loaded);
        return wallet;
    }
};

/** A new receiving script of the wallet; empty when none can be had. */
inline CScript NewWalletScript(wallet::CWallet& wallet)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    CTxDestination dest;
    bilingual_str error;
    if (!wallet.GetNewDestination(OutputType::BECH32, "", dest, error)) return CScript();
    return GetScriptForDestination(dest);
}

/** A script paying a key no wallet has. */
inline CScript UnownedScript()
{
    CKey key;
    key.MakeNewKey(true);
    return GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
}

/** Whether the wallet completes a signature spending an explicit output
 *  paying script. */
inline bool SignsSpendOf(wallet::CWallet& wallet, const CScript& script)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const COutPoint prevout(GetRandHash(), 0);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(prevout);
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(COIN - 1000), UnownedScript());
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(1000), CScript());
    std::map<COutPoint, Coin> coins;
    coins.emplace(prevout, Coin(CTxOut(CBlindableAsset(pegged), CBlindableValue(COIN), script), 1, false));
    std::lock_guard lock(wallet.m_wallet_mutex);
    std::map<int, bilingual_str> errors;
    return wallet.SignTransaction(mtx, coins, 1 /* SIGHASH_ALL */, errors);
}

} // namespace wallet_test

#endif // KORVANE_TEST_WALLET_ENCRYPTION_FIXTURE_H
