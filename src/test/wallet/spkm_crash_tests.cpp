// Managers killed mid-write: a forked child tops up, hands out addresses
// (reporting each over a pipe once it is handed out) or encrypts in one
// transaction, and sends itself SIGKILL at the nth arrival at a named
// write point. Reopened: the chain record covers every stored derived key,
// no reported address is handed out again, and encryption is all or
// nothing.
#include <test/util/forked_child.h>
#include <test/wallet/reload.h>
#include <test/wallet/test_storage.h>
#include <wallet/store_points.h>

#include <common/args.h>
#include <util/bip32.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>

#include <unistd.h>

using namespace wallet;

namespace {

std::string Hex(const CScript& s) { return ToHexString(std::span<const uint8_t>(s.data(), s.size())); }

class SpkmCrashTest : public ::testing::TestWithParam<DatabaseFormat>
{
protected:
    fs::path m_dir;
    void SetUp() override
    {
        m_dir = testutil::FreshChildDirectory("korvane_spkm_crash_");
        // A small pool makes the child pass through several top-ups within few keys. The argument
        // is global to the process and set before the fork, so the child and the reopening parent
        // use the same size.
        g_args.ForceSetArg("-keypool", "10");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::unique_ptr<wallet_test::TestWalletStorage> Open(uint64_t flags = 0)
    {
        // Child and parent open the same path in turn: the parent reads what the killed child left
        // on disk. The managers are built on the storage, so callers declare it first and it
        // outlives them.
        auto storage = std::make_unique<wallet_test::TestWalletStorage>(wallet_test::OpenStore(m_dir / "w", GetParam()), "crash");
        storage->SetFlags(flags);
        return storage;
    }
};

} // namespace

TEST_P(SpkmCrashTest, TopUpKilledLeavesTheChainRecordAheadOfEveryKey)
{
    for (int nth : {5, 17, 33}) {
        fs::remove_all(m_dir / "w");
        const auto end = testutil::RunForkedChild(300, [&] {
            auto storage = Open();
            LegacyScriptPubKeyMan spkm(*storage);
            // Armed before the generation is set up, so keys written by the first fill count as
            // well. The loop's 100 rounds give the count room to reach 33.
            testutil::KillAtNthCrashPoint(SPKM_POINT_POOL_KEY_WRITTEN, nth);
            spkm.SetupGeneration(true);
            for (int i = 0; i < 100; ++i) {
                CTxDestination dest;
                bilingual_str error;
                spkm.GetNewDestination(OutputType::BECH32, dest, error);
                spkm.TopUp();
            }
            // Reached when the kill never came. The child then ends without a signal, and the
            // check for SIGKILL fails instead of the test passing on an undisturbed store.
            std::_Exit(0);
        });
        ASSERT_EQ(end.signal, SIGKILL) << nth;
        auto storage = Open();
        LegacyScriptPubKeyMan spkm(*storage);
        wallet_test::ReloadLegacy(storage->GetDatabase(), spkm);
        const HDChainState chain = spkm.GetHDChain();
        for (const auto& [id, meta] : spkm.KeyMetadata()) {
            // Keys without a derivation path and the seed itself, stored as "s", have no index to
            // compare with a counter.
            if (meta.hdKeypath.empty() || meta.hdKeypath == "s") continue;
            std::vector<uint32_t> path;
            ASSERT_TRUE(ParseHDKeypath(meta.hdKeypath, path));
            ASSERT_EQ(path.size(), 3u);
            // The top bit marks hardened derivation and isn't part of the number: 0x80000005 is
            // index 5.
            const uint32_t n = path[2] & 0x7fffffffu;
            // A counter holds the next index to derive. With key 5 stored it must be at least 6,
            // or the reopened wallet would derive key 5 again as if it were new. The middle
            // element of the path picks the chain: 0 external, anything else internal.
            EXPECT_LT(n, (path[1] & 0x7fffffffu) ? chain.nInternalChainCounter : chain.nExternalChainCounter) << meta.hdKeypath;
        }
        // Every pooled entry's key is stored.
        for (int64_t i : spkm.ExternalPool()) {
            int64_t index;
            KeyPoolEntry entry;
            ASSERT_TRUE(spkm.ReserveKeyFromKeyPool(index, entry, false)) << i;
        }
    }
}

TEST_P(SpkmCrashTest, NoHandedOutAddressIsHandedOutAgain)
{
    for (bool descriptor : {false, true}) {
        fs::remove_all(m_dir / "w");
        testutil::ChildLines pipe;
        const uint64_t flags = descriptor ? uint64_t(WALLET_FLAG_DESCRIPTORS) : uint64_t(0);
        const auto end = testutil::RunForkedChild(300, [&] {
            auto storage = Open(flags);
            std::unique_ptr<ScriptPubKeyMan> spkm;
            if (descriptor) {
                auto desc = std::make_unique<DescriptorScriptPubKeyMan>(*storage);
                CExtendedKey master;
                const std::vector<std::byte> seed(32, std::byte{4});
                master.SetSeed(seed);
                desc->SetupDescriptorGeneration(master, OutputType::BECH32, false);
                spkm = std::move(desc);
            } else {
                auto legacy = std::make_unique<LegacyScriptPubKeyMan>(*storage);
                legacy->SetupGeneration(true);
                spkm = std::move(legacy);
            }
            // Armed after the setup, so the arrivals counted are addresses being handed out. The
            // 23rd call is killed before it returns, which leaves 22 addresses reported.
            testutil::KillAtNthCrashPoint(SPKM_POINT_ADDRESS_WRITTEN, 23);
            for (int i = 0; i < 100; ++i) {
                CTxDestination dest;
                bilingual_str error;
                // Sent once the call has returned true, the moment from which a caller could show
                // the address. One that was written but not yet returned at the kill is not
                // reported.
                if (spkm->GetNewDestination(OutputType::BECH32, dest, error)) pipe.Send(Hex(GetScriptForDestination(dest)));
            }
            std::_Exit(0);
        });
        ASSERT_EQ(end.signal, SIGKILL);
        const std::set<std::string> handed = pipe.ReadAll();
        // The lines come back as a set, so 22 also means that the child handed out no address
        // twice.
        EXPECT_EQ(handed.size(), 22u);
        auto storage = Open(flags);
        std::unique_ptr<ScriptPubKeyMan> spkm;
        if (descriptor) {
            auto spkms = wallet_test::ReloadDescriptors(storage->GetDatabase(), *storage);
            ASSERT_EQ(spkms.size(), 1u);
            spkm = std::move(spkms[0]);
        } else {
            auto legacy = std::make_unique<LegacyScriptPubKeyMan>(*storage);
            wallet_test::ReloadLegacy(storage->GetDatabase(), *legacy);
            spkm = std::move(legacy);
        }
        // More than the 22 reported, so a manager that had lost its position and started over
        // would run into them again.
        for (int i = 0; i < 40; ++i) {
            CTxDestination dest;
            bilingual_str error;
            ASSERT_TRUE(spkm->GetNewDestination(OutputType::BECH32, dest, error)) << error.untranslated;
            EXPECT_EQ(handed.count(Hex(GetScriptForDestination(dest))), 0u) << "reissued, descriptor=" << descriptor;
        }
    }
}

TEST_P(SpkmCrashTest, EncryptionInATransactionIsAllOrNothing)
{
    for (bool descriptor : {false, true}) {
        fs::remove_all(m_dir / "w");
        const uint64_t flags = descriptor ? uint64_t(WALLET_FLAG_DESCRIPTORS) : uint64_t(0);
        const auto end = testutil::RunForkedChild(300, [&] {
            auto storage = Open(flags);
            std::vector<std::unique_ptr<ScriptPubKeyMan>> spkms;
            if (descriptor) {
                CExtendedKey master;
                const std::vector<std::byte> seed(32, std::byte{5});
                master.SetSeed(seed);
                for (OutputType t : {OutputType::LEGACY, OutputType::BECH32, OutputType::BECH32M}) {
                    auto desc = std::make_unique<DescriptorScriptPubKeyMan>(*storage);
                    desc->SetupDescriptorGeneration(master, t, false);
                    spkms.push_back(std::move(desc));
                }
            } else {
                auto legacy = std::make_unique<LegacyScriptPubKeyMan>(*storage);
                legacy->SetupGeneration(true);
                spkms.push_back(std::move(legacy));
            }
            testutil::KillAtNthCrashPoint(SPKM_POINT_KEY_ENCRYPTED, 2);
            WalletBatch batch(storage->GetDatabase());
            batch.TxnBegin();
            // Each manager writes through the one batch, so the kill at the second encrypted key
            // finds work already done inside the open transaction. Reopening must roll that back
            // for the whole wallet, not manager by manager.
            for (auto& spkm : spkms) spkm->Encrypt(KeyingMaterial(32, 0x77), &batch);
            batch.TxnCommit();
            std::_Exit(0);
        });
        ASSERT_EQ(end.signal, SIGKILL);
        auto storage = Open(flags);
        const auto records = wallet_test::RecordsByType(storage->GetDatabase());
        const char* plain = descriptor ? "walletdescriptorkey" : "key";
        const char* crypted = descriptor ? "walletdescriptorckey" : "ckey";
        // Needed beside the next check, since a store that lost its keys altogether would also
        // have no encrypted ones.
        EXPECT_GT(records.count(plain), 0u);
        EXPECT_EQ(records.count(crypted), 0u) << "half-encrypted store, descriptor=" << descriptor;
    }
}

INSTANTIATE_TEST_SUITE_P(BothStores, SpkmCrashTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(wallet_test::FormatName(info.param)); });
