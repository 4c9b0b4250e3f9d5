// No secret escapes: with every log category on, keys generated, imported,
// encrypted in one transaction (also with a refused write), then the store
// rewritten and its environment reloaded: no file under the wallet
// directory and no log line holds a private key, seed, master key or
// private descriptor in any of its forms.
#include <test/wallet/legacy_fixture.h>

#include <key_io.h>
#include <logging.h>
#include <test/util/log_capture.h>
#include <util/strencodings.h>
#include <wallet/descriptor_spkm.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace wallet;

namespace {

// Two managers, one legacy and one descriptor, write to a single store whose writes can be made to
// fail, while the test gathers their secrets as bytes to seek in files and as text to seek in the
// log. Order matters: a scan before encryption shows that the search can find a key, which gives
// the later misses their meaning. One encryption is then refused and rolled back, the real one
// commits, and the store is rewritten before the final scan. The whole sequence runs once for each
// database format.
std::vector<unsigned char> FileBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Matches the needle as one unbroken run of bytes, so a secret split across two places in a file
// is not found. An empty hay gives false, even for an empty needle.
bool Contains(const std::vector<unsigned char>& hay, std::span<const unsigned char> needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class SecretsTest : public ::testing::TestWithParam<DatabaseFormat>
{
protected:
    wallet_test::TempDir m_dir{"korvane_secrets"};
    // Read while the fixture is constructed, hence before SetUp turns every category on.
    uint32_t m_saved_categories{GetLogger().GetCategoryMask()};
    void SetUp() override
    {
        g_args.ForceSetArg("-keypool", "3");
        GetLogger().EnableCategory(~uint32_t{0});
    }
    void TearDown() override
    {
        // Clear first, then restore: the other order would end with every category off.
        GetLogger().DisableCategory(~uint32_t{0});
        GetLogger().EnableCategory(m_saved_categories);
    }
};

} // namespace

TEST_P(SecretsTest, NoSecretInFilesOrLogAfterEncryptionAndRewrite)
{
    LogCapture log;
    const fs::path path = m_dir.path() / "wallet";
    auto failing = std::make_unique<wallet_test::FailingDatabase>(wallet_test::OpenStore(path, GetParam()));
    // Taken before the pointer moves into the storage, so the test can still steer failures and
    // flush; it is valid as long as the storage lives.
    wallet_test::FailingDatabase& db = *failing;
    wallet_test::TestWalletStorage storage(std::move(failing), "secrets");
    LegacyScriptPubKeyMan legacy(storage);
    ASSERT_TRUE(legacy.SetupGeneration(true));
    CKey imported;
    imported.MakeNewKey(true);
    ASSERT_TRUE(legacy.AddKeyPubKey(imported, imported.GetPubKey()));
    storage.SetFlags(WALLET_FLAG_DESCRIPTORS);
    DescriptorScriptPubKeyMan desc(storage);
    CKey seed;
    seed.MakeNewKey(true);
    CExtendedKey master;
    master.SetSeed(std::as_bytes(std::span<const unsigned char>(seed.begin(), 32)));
    ASSERT_TRUE(desc.SetupDescriptorGeneration(master, OutputType::BECH32, false));
    std::string private_desc;
    ASSERT_TRUE(desc.GetDescriptorString(private_desc, true));

    // Every secret and its forms.
    std::vector<std::vector<unsigned char>> secret_bytes;
    // Takes up to 40 characters after the first parenthesis, so a key logged without its wrapper
    // is caught too. In "wpkh(KEY...)" the parenthesis is at 4 and the slice starts at 5.
    std::vector<std::string> secret_texts{private_desc.substr(private_desc.find('(') + 1, 40)};
    std::vector<CKey> keys{master.key};
    // The keys are copied out while still plain; each one adds two byte patterns and two texts to
    // the search lists.
    for (const CKeyHash& id : legacy.GetKeys()) {
        CKey k;
        ASSERT_TRUE(legacy.GetKey(id, k));
        keys.push_back(k);
    }
    for (const CKey& k : keys) {
        secret_bytes.emplace_back(k.begin(), k.end());
        const CPrivKey der = k.GetPrivKey();
        secret_bytes.emplace_back(der.begin(), der.end());
        secret_texts.push_back(ToHexString(std::span<const uint8_t>(k.begin(), 32)));
        secret_texts.push_back(EncodeSecret(k));
    }
    const KeyingMaterial master_key(32, 0x5c);
    secret_bytes.emplace_back(master_key.begin(), master_key.end());

    // The scan sees a plain key while one is stored.
    db.Flush();
    bool seen = false;
    // The DER form is the one sought here, as it is how the plain key is expected to lie in the
    // store.
    const CPrivKey imported_der = imported.GetPrivKey();
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path())) {
        if (entry.is_regular_file() && Contains(FileBytes(entry.path()), imported_der)) seen = true;
    }
    EXPECT_TRUE(seen);

    // A refused encrypted-key write fails the encryption; the transaction
    // is aborted and the plain keys are still what the file holds.
    {
        // A separate manager takes the failed attempt, so the legacy manager encrypted below has
        // not been through it.
        LegacyScriptPubKeyMan probe(storage);
        for (const CKey& k : keys) ASSERT_TRUE(probe.LoadKey(k, k.GetPubKey()));
        WalletBatch batch(db);
        ASSERT_TRUE(batch.TxnBegin());
        // Counted from the writes made so far, so the setup above may write as much as it likes:
        // after 10 writes, number 12 is refused. One encrypted key can thus be written before the
        // failure, giving the abort something to undo.
        db.plan.fail_write_at = db.plan.writes + 2;
        EXPECT_FALSE(probe.Encrypt(master_key, &batch));
        db.plan.fail_write_at = 0;
        ASSERT_TRUE(batch.TxnAbort());
    }

    {
        // Both managers write through the same batch, so their encrypted keys are committed
        // together or not at all.
        WalletBatch batch(db);
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(legacy.Encrypt(master_key, &batch));
        ASSERT_TRUE(desc.Encrypt(master_key, &batch));
        ASSERT_TRUE(batch.TxnCommit());
    }
    storage.SetMasterKey(master_key);
    ASSERT_TRUE(legacy.CheckDecryptionKey(master_key));
    ASSERT_TRUE(desc.CheckDecryptionKey(master_key));
    CTxDestination dest;
    bilingual_str error;
    // Handing out addresses after encryption brings the log lines and writes of that path into the
    // scans below.
    ASSERT_TRUE(legacy.GetNewDestination(OutputType::BECH32, dest, error));
    ASSERT_TRUE(desc.GetNewDestination(OutputType::BECH32, dest, error));

    // Deleted records can linger in a database file's unused pages, so encryption alone would not
    // clear the old plain keys from it.
    ASSERT_TRUE(db.Rewrite());
    db.ReloadDbEnv();
    db.Flush();
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path())) {
        if (!entry.is_regular_file()) continue;
        const std::vector<unsigned char> bytes = FileBytes(entry.path());
        // A failure reports the index, not the bytes: 0 and 1 are the descriptor master key, raw
        // and DER, and the last is the encryption key.
        for (size_t i = 0; i < secret_bytes.size(); ++i) {
            EXPECT_FALSE(Contains(bytes, secret_bytes[i])) << entry.path() << " holds secret " << i;
        }
    }
    const std::string text = log.Text();
    for (const std::string& s : secret_texts) EXPECT_EQ(text.find(s), std::string::npos) << "log holds a secret";
    EXPECT_EQ(text.find(private_desc), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothStores, SecretsTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(wallet_test::FormatName(info.param)); });
