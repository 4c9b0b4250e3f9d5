// A legacy key manager over a real store for the legacy tests: a test
// wallet (flags, version, master key) on an SQLite file in a fresh
// directory, optionally behind the batch wrapper that refuses the nth
// write; -keypool set by each test.
#ifndef KORVANE_TEST_WALLET_LEGACY_FIXTURE_H
#define KORVANE_TEST_WALLET_LEGACY_FIXTURE_H

#include <common/args.h>
#include <test/util/wallet/failing_batch.h>
#include <test/util/wallet/wallet_test_util.h>
#include <test/wallet/test_storage.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace wallet_test {

class LegacyFixture : public ::testing::Test
{
protected:
    TempDir m_dir{"korvane_legacy"};
    FailingDatabase* m_failing{nullptr};
    std::unique_ptr<TestWalletStorage> m_storage;
    std::unique_ptr<wallet::LegacyScriptPubKeyMan> m_spkm;

    void SetUp() override
    {
        g_args.ForceSetArg("-keypool", "3");
        Reset();
    }

    /** A new wallet (and manager) on a new file. */
    void Reset(int version = wallet::FEATURE_NEWEST)
    {
        m_spkm.reset();
        m_storage.reset();
        static int n = 0;
        auto failing = std::make_unique<FailingDatabase>(OpenStore(m_dir.path() / ("w" + std::to_string(n++)), wallet::DatabaseFormat::SQLITE));
        m_failing = failing.get();
        m_storage = std::make_unique<TestWalletStorage>(std::move(failing), "legacytest");
        m_storage->SetVersion(version);
        m_spkm = std::make_unique<wallet::LegacyScriptPubKeyMan>(*m_storage);
    }

    /** An HD manager with a seed and -keypool keys per branch. */
    void SetupHD()
    {
        ASSERT_TRUE(m_spkm->SetupGeneration(true));
    }

    wallet::WalletDatabase& Db() { return m_failing->Inner(); }
};

} // namespace wallet_test

#endif // KORVANE_TEST_WALLET_LEGACY_FIXTURE_H
