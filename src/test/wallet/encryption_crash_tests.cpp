// Encryption killed: a forked child makes a wallet (noting one of its
// scripts, its plain key bytes and the seed or descriptors it derives
// from), encrypts it and sends itself SIGKILL at the nth arrival at a named
// point: while the keys are encrypted in the transaction, while the new key
// material is stored in it, once it is committed but the file not yet
// rewritten, inside the file's rewrite, or once the encryption returned.
// Reloaded, the wallet is whole either way: unencrypted with its keys (and
// encrypts again), or encrypted, locked and opened by the passphrase,
// signing for the noted script, with no plain key byte left anywhere in its
// file and new addresses no longer coming from the old seed.
#include <test/wallet/encryption_fixture.h>

#include <test/util/forked_child.h>
#include <util/strencodings.h>
#include <wallet/store_points.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <vector>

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
    // The new key material is made inside the encryption's transaction.
    {SPKM_POINT_POOL_KEY_WRITTEN, 2, false, true, false},
    {WALLET_POINT_ENCRYPTION_NEW_KEYS, 1, false, false, false},
    {WALLET_POINT_ENCRYPTION_COMMITTED, 1, false, false, true},
    {STORE_POINT_REWRITE_COPIED, 1, true, false, true},
    {STORE_POINT_REWRITE_REPLACED, 1, true, false, true},
    {nullptr, 0, false, false, true},
};

/** What the child notes before it encrypts: the plain secrets of its
 *  store, and what its addresses derive from (the active descriptors' ids,
 *  or the HD seed id). */
struct Noted {
    std::vector<Bytes> secrets;
    std::set<std::string> sources;
};

void WriteNoted(const fs::path& file, CWallet& wallet, WalletDatabase& inner)
{
    std::ofstream out(file);
    for (const Bytes& secret : StoredPlainSecrets(inner)) out << "s " << ToHexString(std::span<const uint8_t>(secret.data(), secret.size())) << "\n";
    std::lock_guard lock(wallet.m_wallet_mutex);
    if (wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        for (ScriptPubKeyMan* active : wallet.GetActiveScriptPubKeyMans()) out << "d " << active->GetID().ToString() << "\n";
    } else {
        out << "d " << wallet.GetLegacyScriptPubKeyMan()->GetHDChain().seed_id.ToString() << "\n";
    }
}

Noted ReadNoted(const fs::path& file)
{
    Noted noted;
    std::ifstream in(file);
    std::string kind, hex;
    while (in >> kind >> hex) {
        if (kind == "s") noted.secrets.push_back(ParseHexBytes(hex));
        if (kind == "d") noted.sources.insert(hex);
    }
    return noted;
}

/** What the wallet's new addresses derive from now (as WriteNoted notes it). */
std::set<std::string> Sources(CWallet& wallet)
{
    std::set<std::string> sources;
    std::lock_guard lock(wallet.m_wallet_mutex);
    if (wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        for (ScriptPubKeyMan* active : wallet.GetActiveScriptPubKeyMans()) sources.insert(active->GetID().ToString());
    } else {
        sources.insert(wallet.GetLegacyScriptPubKeyMan()->GetHDChain().seed_id.ToString());
    }
    return sources;
}

/** Every file of the store's directory (data file, journal, environment
 *  logs) that holds one of the secrets, by name. */
std::vector<std::string> FilesHoldingSecrets(const fs::path& dir, const std::vector<Bytes>& secrets)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const Bytes content = FileBytes(entry.path());
        for (const Bytes& secret : secrets) {
            if (Contains(content, secret)) {
                found.push_back(PathToUtf8String(entry.path().lexically_relative(dir)));
                break;
            }
        }
    }
    return found;
}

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
        const fs::path before = dir / "before.txt";
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
            EncryptionTestDatabase* db = nullptr;
            auto wallet = Make(path, &db);
            const CScript script = NewWalletScript(*wallet);
            wallet->Flush();
            WriteNoted(before, *wallet, db->Inner());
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
            // The owed rewrite is done: no byte of a plain key is left in
            // the file, and the mark is gone.
            const Noted noted_before = ReadNoted(before);
            ASSERT_FALSE(noted_before.secrets.empty()) << label;
            EXPECT_EQ(RecordCount(reloaded->GetDatabase(), "encryptionrewriteowed"), 0u) << label;
            const Bytes file = FileBytes(PathFromUtf8String(reloaded->GetDatabase().Filename()));
            ASSERT_FALSE(file.empty()) << label;
            for (const Bytes& secret : noted_before.secrets) EXPECT_FALSE(Contains(file, secret)) << label << ": a plain key is in the file";
            EXPECT_EQ(FilesHoldingSecrets(path, noted_before.secrets), std::vector<std::string>{}) << label;
            // New addresses come from the new seed or descriptors.
            for (const std::string& source : Sources(*reloaded)) EXPECT_EQ(noted_before.sources.count(source), 0u) << label << ": " << source;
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
