// backupwallet onto the files of a loaded wallet, on both stores: its own
// database file, another wallet's, the other wallet's directory, a file
// inside it, and the same files reached through a link, a hard link and
// "..": each refused with -4 and nothing written; a write made afterwards
// (an imported key) and the wallet's own keys are there after a reload. A
// destination beside the wallets is still taken; in the wallet directory,
// which the unnamed wallet shares, only that store's own files are refused.
#include <test/walletrpc/legacy_wallet_rpc.h>

#include <key_io.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace walletrpc_test;
using wallet_test::Params;

namespace {

class BackupTarget : public LegacyWalletRpc, public ::testing::WithParamInterface<wallet::DatabaseFormat>
{
protected:
    /** The wallet at dir / name opened again from its file: whether it holds
     *  every key of ids. */
    bool ReloadHoldsKeys(const std::string& name, const std::vector<CKeyHash>& ids)
    {
        wallet::DatabaseOptions options;
        options.must_exist = true;
        options.verify = true;
        wallet::DatabaseStatus status;
        bilingual_str error;
        std::unique_ptr<wallet::WalletDatabase> db = wallet::MakeDatabase(m_wallet_dir / name, options, status, error);
        EXPECT_TRUE(db) << error.untranslated;
        if (!db) return false;
        auto reloaded = std::make_unique<wallet::CWallet>(nullptr, name, g_args, std::move(db));
        bool holds = true;
        {
            std::lock_guard lock(reloaded->m_wallet_mutex);
            EXPECT_EQ(reloaded->LoadFromDatabase(), wallet::WalletLoadStatus::Loaded);
            const wallet::LegacyScriptPubKeyMan* legacy = reloaded->GetLegacyScriptPubKeyMan();
            for (const CKeyHash& id : ids) holds = holds && legacy && legacy->HaveKey(id);
        }
        reloaded->Close();
        return holds;
    }
    CKeyHash NewKeyId(const std::string& wallet)
    {
        const std::string address = OkOn(wallet, "getnewaddress", Params("", "legacy")).get_str();
        const CTxDestination dest = DecodeDestination(address);
        EXPECT_TRUE(std::holds_alternative<PKHash>(dest)) << address;
        return CKeyHash(std::get<PKHash>(dest));
    }
};

TEST_P(BackupTarget, AFileOfALoadedWalletIsRefusedAndTheWalletKeepsItsData)
{
    std::shared_ptr<wallet::CWallet> a = AddLegacy("a", GetParam());
    std::shared_ptr<wallet::CWallet> v = AddLegacy("v", GetParam());
    ASSERT_TRUE(a && v);
    const CKeyHash own_key = NewKeyId("v");
    const fs::path v_file = m_wallet_dir / "v" / "wallet.dat";
    ASSERT_TRUE(fs::exists(v_file));
    const fs::path link = m_wallet_dir / "link.dat";
    fs::create_symlink(v_file, link);
    const fs::path hard = m_dir->path() / "hard.dat";
    fs::create_hard_link(v_file, hard);

    struct Case {
        const char* what;
        std::string from;
        fs::path destination;
    };
    const std::vector<Case> refused{
        {"its own file", "v", v_file},
        {"another wallet's file", "a", v_file},
        {"another wallet's directory", "a", m_wallet_dir / "v"},
        {"a new file in another wallet's directory", "a", m_wallet_dir / "v" / "copy.dat"},
        {"another wallet's file by a link", "a", link},
        {"another wallet's file by a hard link", "a", hard},
        {"another wallet's file through ..", "a", m_wallet_dir / "a" / ".." / "v" / "wallet.dat"},
    };
    for (const Case& c : refused) {
        const RpcOutcome outcome = On(c.from, "backupwallet", Params(PathToUtf8String(c.destination)));
        EXPECT_EQ(outcome.code(), -4) << c.what;
        EXPECT_EQ(outcome.message(), "Error: Wallet backup failed! The destination is a file of the loaded wallet \"v\".") << c.what;
    }
    EXPECT_FALSE(fs::exists(m_wallet_dir / "v" / "copy.dat"));
    EXPECT_TRUE(fs::is_symlink(link)) << "the link itself is left as it was";

    // Written after the refusals: it must be in v's file, not in a file the
    // store no longer reads.
    CKey imported;
    imported.MakeNewKey(true);
    OkOn("v", "importprivkey", Params(EncodeSecret(imported), "", false));
    // A destination beside the wallets is free.
    OkOn("a", "backupwallet", Params(PathToUtf8String(m_wallet_dir / "beside.dat")));
    EXPECT_TRUE(fs::exists(m_wallet_dir / "beside.dat"));

    // Unloaded: the last holder closes the store.
    wallet::RemoveWallet(m_context, v, std::nullopt);
    ASSERT_EQ(v.use_count(), 1);
    v.reset();
    EXPECT_TRUE(ReloadHoldsKeys("v", {own_key, imported.GetPubKey().GetID()}));
}

TEST_P(BackupTarget, InTheWalletDirectoryOnlyTheUnnamedWalletsOwnFilesAreRefused)
{
    // The unnamed wallet keeps its store in the wallet directory itself,
    // beside the other wallets: only its store's files there are its own.
    std::shared_ptr<wallet::CWallet> unnamed = AddLegacy("", GetParam());
    std::shared_ptr<wallet::CWallet> a = AddLegacy("a", GetParam());
    ASSERT_TRUE(unnamed && a);
    const fs::path data_file = m_wallet_dir / "wallet.dat";
    ASSERT_TRUE(fs::exists(data_file));
    for (const fs::path& refused : {data_file, fs::path(data_file).concat("-journal"), m_wallet_dir / "db.log", m_wallet_dir / "database" / "log.1"}) {
        const RpcOutcome outcome = On("a", "backupwallet", Params(PathToUtf8String(refused)));
        EXPECT_EQ(outcome.code(), -4) << PathToUtf8String(refused);
        EXPECT_EQ(outcome.message(), "Error: Wallet backup failed! The destination is a file of the loaded wallet \"\".") << PathToUtf8String(refused);
    }
    OkOn("a", "backupwallet", Params(PathToUtf8String(m_wallet_dir / "a-backup.dat")));
    OkOn("", "backupwallet", Params(PathToUtf8String(m_wallet_dir / "unnamed-backup.dat")));
    EXPECT_TRUE(fs::exists(m_wallet_dir / "a-backup.dat") && fs::exists(m_wallet_dir / "unnamed-backup.dat"));
}

INSTANTIATE_TEST_SUITE_P(Formats, BackupTarget, ::testing::Values(wallet::DatabaseFormat::BERKELEY, wallet::DatabaseFormat::SQLITE),
                         [](const auto& info) { return info.param == wallet::DatabaseFormat::BERKELEY ? "BerkeleyDB" : "SQLite"; });

} // namespace
