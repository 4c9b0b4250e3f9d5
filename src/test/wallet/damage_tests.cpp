// Damaged and erased data: opening and verifying damaged files of both
// formats fails cleanly or reads what is there, never crashes; erased
// secrets leave no copy in any file under the wallet directory once the
// store is rewritten (and, for Berkeley DB, its environment reloaded).
#include <test/util/wallet/wallet_test_util.h>

#include <random.h>
#include <test/primitives/robustness.h>
#include <wallet/records.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace wallet;
using namespace wallet_test;

namespace {

Bytes ReadFileBytes(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class DamagedStore : public ::testing::TestWithParam<DatabaseFormat>
{
};

} // namespace

TEST_P(DamagedStore, OpenAndVerifyFailCleanlyOrRead)
{
    TempDir dir;
    const fs::path original = dir.path() / "original";
    {
        auto db = OpenStore(original, GetParam());
        ASSERT_TRUE(db);
        {
            WalletBatch batch(*db);
            ASSERT_TRUE(batch.TxnBegin());
            for (int i = 0; i < 200; ++i) ASSERT_TRUE(batch.WriteName("addr" + std::to_string(i), std::string(60, char('a' + i % 26))));
            ASSERT_TRUE(batch.TxnCommit());
        }
        db->Close();
    }
    const Bytes sample = ReadFileBytes(original / "wallet.dat");
    ASSERT_GT(sample.size(), 4096u);

    robustness::Rng rng(GetParam() == DatabaseFormat::SQLITE ? 11 : 12);
    int opened = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
        Bytes bytes = sample;
        switch (i % 4) {
        case 0: bytes.resize(size_t(rng.Below(bytes.size()))); break; // truncated
        case 1:                                                        // bytes flipped
            for (int k = 0; k < 1 + int(rng.Below(20)); ++k) bytes[size_t(rng.Below(bytes.size()))] ^= uint8_t(1 + rng.Below(255));
            break;
        case 2: { // a page overwritten with noise, the header kept
            const size_t page = 4096;
            const size_t start = page * (1 + rng.Below(bytes.size() / page - 1));
            for (size_t k = start; k < std::min(bytes.size(), start + page); ++k) bytes[k] = uint8_t(rng.Next());
            break;
        }
        default: // header fields changed
            for (int k = 0; k < 4; ++k) bytes[size_t(rng.Below(100))] = uint8_t(rng.Next());
            break;
        }
        const fs::path path = dir.path() / ("damaged" + std::to_string(i));
        fs::create_directories(path);
        WriteFileBytes(path / "wallet.dat", bytes);
        DatabaseOptions options;
        options.must_exist = true;
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeDatabase(path, options, status, error);
        if (!db) {
            ++refused;
            EXPECT_NE(status, DatabaseStatus::SUCCESS);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++opened;
        // What opened reads through without a crash; records may be lost.
        auto batch = db->MakeBatch();
        if (batch->StartCursor()) {
            for (int n = 0; n < 10000; ++n) {
                CDataStream key = MakeWalletStream(), value = MakeWalletStream();
                bool complete = false;
                if (!batch->ReadAtCursor(key, value, complete) || complete) break;
            }
            batch->CloseCursor();
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(opened + refused, 60);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, DamagedStore, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(FormatName(info.param)); });

namespace {
class NoCopyLeft : public ::testing::TestWithParam<DatabaseFormat>
{
};

/** The files under root that hold needle. */
std::vector<std::string> FilesHolding(const fs::path& root, const Bytes& needle)
{
    std::vector<std::string> holders;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const Bytes content = ReadFileBytes(entry.path());
        if (std::search(content.begin(), content.end(), needle.begin(), needle.end()) != content.end()) {
            holders.push_back(PathToUtf8String(entry.path().lexically_relative(root)));
        }
    }
    return holders;
}
} // namespace

// Erased key records leave no copy behind: not in free pages of the data
// file, not in a journal kept for the next transaction, not in logs or in
// the file a rewrite replaced. (Before, the SQLite store kept erased values
// in free pages and, in its exclusive locking mode, kept the old pages in
// its journal after each commit; Berkeley DB wrote pages of the rewritten
// file from heap memory that still held erased records.)
TEST_P(NoCopyLeft, ErasedSecretsAreGoneAfterARewrite)
{
    TempDir dir;
    const fs::path path = dir.path() / "w";
    auto db = OpenStore(path, GetParam());
    ASSERT_TRUE(db);
    std::vector<Bytes> secrets;
    {
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.TxnBegin());
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(batch.WriteName("keep" + std::to_string(i), std::string(80, 'k')));
        ASSERT_TRUE(batch.TxnCommit());
        for (int i = 0; i < 30; ++i) {
            const uint256 secret = GetRandHash();
            secrets.emplace_back(secret.begin(), secret.end());
            ASSERT_TRUE(batch.WriteBlindingDerivationKey(secret)); // overwritten each time
            ASSERT_TRUE(batch.WriteSpecificBlindingKey(Blob160(std::vector<unsigned char>(20, uint8_t(i))), secret));
        }
        ASSERT_TRUE(batch.TxnBegin());
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(batch.GetBatch().Erase(std::make_pair(DBKeys::SPECIFICBLINDINGKEY, Blob160(std::vector<unsigned char>(20, uint8_t(i))))));
        ASSERT_TRUE(batch.GetBatch().Erase(DBKeys::BLINDINGDERIVATIONKEY));
        ASSERT_TRUE(batch.TxnCommit());
    }
    if (GetParam() == DatabaseFormat::SQLITE) {
        // Erased content is overwritten at once, and the journal is emptied
        // at the commit.
        for (size_t i = 0; i < secrets.size(); ++i) EXPECT_EQ(FilesHolding(path, secrets[i]), std::vector<std::string>{}) << "secret " << i;
    }
    ASSERT_TRUE(db->Rewrite());
    db->ReloadDbEnv();
    // One more change after the rewrite, as a running wallet makes.
    { ASSERT_TRUE(WalletBatch(*db).WriteName("after", "x")); }
    for (size_t i = 0; i < secrets.size(); ++i) {
        EXPECT_EQ(FilesHolding(path, secrets[i]), std::vector<std::string>{}) << "secret " << i;
    }
    EXPECT_EQ(ReadAllRecords(*db).count(Serialized(std::make_pair(DBKeys::NAME, std::string("keep299")))), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, NoCopyLeft, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(FormatName(info.param)); });
