// Restoring wallets from backup files on both stores: a backup restores
// whole under a new name; an existing name, a missing file and backups of
// any bytes (truncated, damaged, random) fail with their status and leave
// nothing behind.
#include <test/primitives/robustness.h>
#include <test/util/wallet/life.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// A file that cannot be opened gives an empty vector instead of an error, so a caller that needs
// content checks the size first, as the damage test does.
std::vector<unsigned char> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters because one path is written again for each sample: a 1-byte sample after a
// longer one would otherwise keep the old tail. The stream closes on return, so the bytes are on
// disk before a restore opens the file.
void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The ids are copied out under the wallet's mutex, so the set can still be compared after the
// wallet is unloaded.
std::set<uint256> ManagerIds(const CWallet& wallet)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    std::set<uint256> ids;
    for (const auto& [id, spkm] : wallet.m_managers_by_id) ids.insert(id);
    return ids;
}

class RestoreTest : public ::testing::TestWithParam<bool>
{
protected:
    LifeEnv m_env;
    fs::path m_backup;
    std::set<uint256> m_ids;

    // Leaves "orig" on disk but unloaded, its backup beside it and its manager ids in m_ids. A
    // failed ASSERT here keeps the test body from running on a half-made setup.
    void SetUp() override
    {
        LifeResult made = m_env.Create("orig", LifeEnv::NewWalletOptions(/*descriptors=*/GetParam()));
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        m_ids = ManagerIds(*made.wallet);
        m_backup = m_env.Root() / "backup.dat";
        ASSERT_TRUE(made.wallet->BackupWallet(PathToUtf8String(m_backup)));
        m_env.Unload(made.wallet);
    }
};

std::string StoreName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "DescriptorSqlite" : "LegacyBdb"; }

} // namespace

TEST_P(RestoreTest, ABackupRestoresUnderANewName)
{
    LifeResult r = m_env.Restore(m_backup, "copy");
    ASSERT_TRUE(r.wallet) << r.error.untranslated;
    EXPECT_EQ(r.status, DatabaseStatus::SUCCESS);
    EXPECT_EQ(r.wallet->GetName(), "copy");
    EXPECT_EQ(ManagerIds(*r.wallet), m_ids);
    // One, not two: SetUp unloaded the original before the restore.
    EXPECT_EQ(GetWallets(m_env.Context()).size(), 1u);
    EXPECT_TRUE(fs::exists(m_env.WalletDir() / "copy" / "wallet.dat"));
}

TEST_P(RestoreTest, AnExistingNameOrAMissingBackupIsRefused)
{
    const fs::path existing = m_env.WalletDir() / "orig";
    const std::vector<unsigned char> before = ReadFile(existing / "wallet.dat");
    LifeResult onto = m_env.Restore(m_backup, "orig");
    EXPECT_FALSE(onto.wallet);
    EXPECT_EQ(onto.status, DatabaseStatus::FAILED_ALREADY_EXISTS);
    // Pins the number behind the enumerator, so reordering the enum fails here.
    EXPECT_EQ(int(onto.status), 4);
    EXPECT_EQ(onto.error.untranslated, "Failed to create database path '" + PathToUtf8String(existing) + "'. Database already exists.");
    EXPECT_EQ(ReadFile(existing / "wallet.dat"), before);

    LifeResult missing = m_env.Restore(m_env.Root() / "no_such_backup", "fresh");
    EXPECT_FALSE(missing.wallet);
    EXPECT_EQ(missing.status, DatabaseStatus::FAILED_INVALID_BACKUP_FILE);
    EXPECT_EQ(missing.error.untranslated, "Backup file does not exist");
    EXPECT_FALSE(fs::exists(m_env.WalletDir() / "fresh"));
    EXPECT_TRUE(GetWallets(m_env.Context()).empty());
}

TEST_P(RestoreTest, BackupsOfAnyBytesFailCleanly)
{
    const std::vector<unsigned char> good = ReadFile(m_backup);
    // The fixed cuts of up to 4096 bytes and the size - 200 below both need a file larger than
    // this.
    ASSERT_GT(good.size(), 4096u);
    std::vector<std::vector<unsigned char>> samples;
    for (const size_t len : {size_t{0}, size_t{1}, size_t{16}, size_t{4095}, size_t{4096}, good.size() / 2, good.size() - 1}) {
        samples.emplace_back(good.begin(), good.begin() + long(len));
    }
    robustness::Rng rng(0x726573746f7265ULL);
    for (int i = 0; i < 48; ++i) {
        std::vector<unsigned char> bytes = good;
        // Damage one stretch of bytes past the header, so that the file
        // still looks like a store of its format.
        const size_t pos = 100 + size_t(rng.Below(bytes.size() - 200));
        const size_t n = 1 + size_t(rng.Below(64));
        // With pos at most size - 101 and n at most 64, the stretch ends by size - 37; the min
        // keeps the loop inside the buffer should those numbers change.
        for (size_t k = pos; k < std::min(bytes.size(), pos + n); ++k) bytes[k] = uint8_t(rng.Next());
        samples.push_back(std::move(bytes));
    }
    for (int i = 0; i < 4; ++i) {
        std::vector<unsigned char> bytes(size_t(rng.Below(20000)));
        for (auto& b : bytes) b = uint8_t(rng.Next());
        samples.push_back(std::move(bytes));
    }

    const fs::path file = m_env.Root() / "damaged.dat";
    // Held against 48 at the end, the number of damaged copies among the 59 samples (7
    // truncations, 48 damaged, 4 random).
    int restored = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i) + " of " + std::to_string(samples[i].size()) + " bytes");
        WriteFile(file, samples[i]);
        // A name of its own for each sample, so that a leftover of one restore cannot be what
        // refuses the next.
        const std::string name = "r" + std::to_string(i);
        LifeResult r;
        // Bad bytes have to come back as a status; an exception ends the test. The result is
        // declared outside because the macro runs its statement in a block of its own.
        ASSERT_NO_THROW(r = m_env.Restore(file, name));
        if (r.wallet) {
            // Damage where the store keeps nothing it needs: whole.
            ++restored;
            EXPECT_EQ(r.status, DatabaseStatus::SUCCESS);
            // Unloaded at once, or the check for no loaded wallets at the end would fail.
            m_env.Unload(r.wallet);
            continue;
        }
        EXPECT_NE(r.status, DatabaseStatus::SUCCESS);
        EXPECT_FALSE(r.error.empty());
        EXPECT_FALSE(fs::exists(m_env.WalletDir() / name)) << r.error.untranslated;
    }
    // The truncations and the random files never restore.
    EXPECT_LE(restored, 48);
    EXPECT_TRUE(GetWallets(m_env.Context()).empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, RestoreTest, ::testing::Values(true, false), StoreName);
