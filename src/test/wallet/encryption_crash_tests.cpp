// Encryption killed: a forked child makes a wallet (noting one of its
// scripts in a file), encrypts it and sends itself SIGKILL at the nth
// arrival at a named point: while the keys are encrypted in the
// transaction, while new key material is stored after the commit, inside
// the file's rewrite, or once the encryption returned. Reloaded, the
// wallet is whole either way: unencrypted with its keys (and encrypts
// again), or encrypted, locked and opened by the passphrase, signing for
// the noted script.
#include <test/wallet/encryption_fixture.h>

#include <test/util/forked_child.h>
#include <util/strencodings.h>
#include <wallet/store_points.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

using namespace wallet;
using namespace wallet_test;

namespace {

/** Where the child is killed; null point: after the encryption returned. */
struct KillCase {
    const char* point;
    int nth;
    bool bdb_only;
    bool legacy_only;
    bool encrypted_after; // which state the reload finds
};

const KillCase KILL_CASES[] = {
    {SPKM_POINT_KEY_ENCRYPTED, 1, false, false, false},
    {SPKM_POINT_KEY_ENCRYPTED, 3, false, false, false},
    {SPKM_POINT_POOL_KEY_WRITTEN, 2, false, true, true},
    {STORE_POINT_REWRITE_COPIED, 1, true, false, true},
    {STORE_POINT_REWRITE_REPLACED, 1, true, false, true},
    {nullptr, 0, false, false, true},
};

class EncryptionCrashTest : public EncryptionTest
{
};

SecureString Pass() { return SecureString("crash pass"); }

} // namespace

TEST_P(EncryptionCrashTest, KilledEncryptionReloadsWholeOldOrNew)
{
    for (const KillCase& c : KILL_CASES) {
        if ((c.bdb_only && GetParam().format != DatabaseFormat::BERKELEY) || (c.legacy_only && GetParam().descriptors)) continue;
        const std::string label = std::string(c.point ? c.point : "after return") + " #" + std::to_string(c.nth);
        const fs::path dir = testutil::FreshChildDirectory("korvane_encryption_crash_");
        const fs::path path = dir / "w";
        const fs::path noted = dir / "script.hex";
        const testutil::ChildEnd end = testutil::RunForkedChild(120, [&] {
            auto wallet = Make(path);
            const CScript script = NewWalletScript(*wallet);
            {
                std::ofstream out(noted);
                out << ToHexString(std::span<const uint8_t>(script.data(), script.size()));
            }
            if (c.point) testutil::KillAtNthCrashPoint(c.point, c.nth);
            const bool encrypted = wallet->EncryptWallet(Pass());
            if (!c.point && encrypted) ::raise(SIGKILL);
            std::_Exit(encrypted ? 0 : 3);
        });
        ASSERT_EQ(end.signal, SIGKILL) << label << " status " << end.status;
        std::string hex;
        std::ifstream(noted) >> hex;
        const std::vector<unsigned char> bytes = ParseHexBytes(hex);
        ASSERT_FALSE(bytes.empty()) << label;
        const CScript script(bytes.begin(), bytes.end());

        auto reloaded = Reload(path);
        {
            std::lock_guard lock(reloaded->m_wallet_mutex);
            EXPECT_EQ(reloaded->IsMine(script), ISMINE_SPENDABLE) << label;
        }
        const size_t mkeys = RecordCount(reloaded->GetDatabase(), "mkey");
        const size_t crypted = RecordCount(reloaded->GetDatabase(), GetParam().descriptors ? "walletdescriptorckey" : "ckey");
        EXPECT_EQ(reloaded->HasEncryptionKeys(), c.encrypted_after) << label;
        if (reloaded->HasEncryptionKeys()) {
            EXPECT_EQ(mkeys, 1u) << label;
            EXPECT_GT(crypted, 0u) << label;
            EXPECT_TRUE(StoredPlainSecrets(reloaded->GetDatabase()).empty()) << label;
            EXPECT_TRUE(reloaded->IsLocked());
            EXPECT_FALSE(SignsSpendOf(*reloaded, script)) << label;
            ASSERT_TRUE(reloaded->Unlock(Pass())) << label;
            EXPECT_TRUE(SignsSpendOf(*reloaded, script)) << label;
        } else {
            EXPECT_EQ(mkeys, 0u) << label;
            EXPECT_EQ(crypted, 0u) << label;
            EXPECT_TRUE(SignsSpendOf(*reloaded, script)) << label;
            ASSERT_TRUE(reloaded->EncryptWallet(Pass())) << label;
            ASSERT_TRUE(reloaded->Unlock(Pass())) << label;
            EXPECT_TRUE(SignsSpendOf(*reloaded, script)) << label;
        }
        reloaded.reset();
        fs::remove_all(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, EncryptionCrashTest, ::testing::ValuesIn(KINDS), KindName);
