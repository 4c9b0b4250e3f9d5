// Wallets killed mid-write load cleanly: a forked child hands out addresses,
// stores transactions, encrypts its keys in one transaction, rewrites and
// flushes its store, reporting each write over a pipe once it returned, and
// is SIGKILLed at a named write or maintenance step or at a random moment. The store then loads into a fresh wallet with
// no error, holding every reported address and transaction, its keys either
// all encrypted or none.
#include <test/primitives/robustness.h>
#include <test/util/forked_child.h>
#include <test/wallet/load_fixture.h>
#include <test/wallet/test_storage.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>
#include <wallet/store_points.h>

#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

using namespace wallet;
using namespace wallet_test;

namespace {

// Each run pairs one KillPlan with one wallet kind: Work builds a store in a forked child until it
// is killed or finishes, and the parent then opens the same path and checks it against the lines
// read from the pipe. A line is sent only after its write has returned, so a reported item must be
// on disk, while an item on disk may lack its line. The checks therefore run from the report to
// the wallet and never count extra records. Each run has its own path, so no store is reused.
const KeyingMaterial MASTER(32, 0x62);

// When point is null both counts are ignored and Work arms a timer instead.
struct KillPlan {
    const char* point; // null: a random moment
    int nth_legacy;    // the arrival at point that is killed
    int nth_descriptor;
};

class LoadCrashTest : public ::testing::TestWithParam<DatabaseFormat>
{
protected:
    fs::path m_dir;
    void SetUp() override
    {
        m_dir = testutil::FreshChildDirectory("korvane_load_crash_");
        // Set before the fork, so the child that writes and the parent that loads run with the
        // same pool size.
        g_args.ForceSetArg("-keypool", "5");
        GetLogger().m_ratelimit = false;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /** The child's work; never returns. */
    [[noreturn]] void Work(const fs::path& path, bool descriptor, const KillPlan& plan, uint64_t seed, const testutil::ChildLines& pipe)
    {
        const uint64_t flags = descriptor ? uint64_t(WALLET_FLAG_DESCRIPTORS) : uint64_t(0);
        TestWalletStorage storage(OpenStore(path, GetParam()), "crash");
        storage.SetFlags(flags);
        {
            // The parent sees only what is on disk, so the flags are also written as a record.
            // Setup failures leave through _Exit(3), which fails the parent's status check and
            // skips the exit handlers inherited from the test process.
            WalletBatch batch(storage.GetDatabase());
            if (!batch.WriteWalletFlags(flags)) std::_Exit(3);
        }
        std::unique_ptr<ScriptPubKeyMan> spkm;
        if (descriptor) {
            auto desc = std::make_unique<DescriptorScriptPubKeyMan>(storage);
            CExtendedKey master;
            master.SetSeed(std::vector<std::byte>(32, std::byte{5}));
            if (!desc->SetupDescriptorGeneration(master, OutputType::BECH32, false)) std::_Exit(3);
            WalletBatch batch(storage.GetDatabase());
            // The child has no CWallet, so the record naming the active manager is written
            // directly.
            if (!batch.WriteActiveScriptPubKeyMan(uint8_t(OutputType::BECH32), desc->GetID(), false)) std::_Exit(3);
            spkm = std::move(desc);
        } else {
            auto legacy = std::make_unique<LegacyScriptPubKeyMan>(storage);
            if (!legacy->SetupGeneration(true)) std::_Exit(3);
            spkm = std::move(legacy);
        }
        // Armed only after the setup, so no kill can land before the flags and the key manager are
        // stored.
        if (plan.point) {
            testutil::KillAtNthCrashPoint(plan.point, descriptor ? plan.nth_descriptor : plan.nth_legacy);
        } else {
            robustness::Rng rng(seed);
            // Below 0.15 seconds. The delay repeats for a given seed, but the write it hits
            // depends on scheduling. If the loop ends first, the child exits with 0, which the
            // parent accepts for a random plan.
            const auto delay = std::chrono::microseconds(rng.Below(150000));
            std::thread([delay] {
                std::this_thread::sleep_for(delay);
                ::raise(SIGKILL);
            }).detach();
        }
        for (int i = 0; i < 60; ++i) {
            CTxDestination dest;
            bilingual_str error;
            // A refused address is skipped and not reported, so the parent expects nothing for it.
            if (spkm->GetNewDestination(OutputType::BECH32, dest, error)) {
                const CScript script = GetScriptForDestination(dest);
                pipe.Send("a" + ToHexString(std::span<const uint8_t>(script.data(), script.size())));
            }
            CWalletTx wtx(SampleTx(uint32_t(500 + i)), TxStateInactive{});
            wtx.nOrderPos = i;
            {
                WalletBatch batch(storage.GetDatabase());
                // Both writes must succeed before the line goes out: round 7 stores position 7 and
                // next position 8, then reports. A kill in between leaves an unreported
                // transaction, which the parent tolerates.
                if (batch.WriteTx(wtx) && batch.WriteOrderPosNext(i + 1)) pipe.Send("t" + wtx.tx->GetHash().GetHex());
            }
            if (i == 30) {
                // The keys and the master key in one transaction.
                WalletBatch batch(storage.GetDatabase());
                CMasterKey mkey;
                mkey.vchCryptedKey.assign(48, 1);
                mkey.vchSalt.assign(8, 2);
                // Encrypt gets the batch so that its key writes join the open transaction; written
                // outside it, a kill could leave encrypted keys without their master key.
                if (!batch.TxnBegin() || !spkm->Encrypt(MASTER, &batch) || !batch.WriteMasterKey(1, mkey) || !batch.TxnCommit()) std::_Exit(3);
                storage.SetMasterKey(MASTER);
                pipe.Send("e");
            }
            // The store's own maintenance, killed at its named steps too.
            if (i == 40) {
                (void)storage.GetDatabase().Rewrite();
            }
            if (i == 50) {
                (void)storage.GetDatabase().PeriodicFlush();
            }
        }
        // _Exit runs no destructors, so even a child that was never killed leaves its store
        // without an orderly close.
        std::_Exit(0);
    }
};

} // namespace

TEST_P(LoadCrashTest, KilledWalletLoadsWithEveryReportedWrite)
{
    const std::vector<KillPlan> plans{
        {SPKM_POINT_ADDRESS_WRITTEN, 9, 9},
        {SPKM_POINT_ADDRESS_WRITTEN, 45, 45},
        // Inside the encryption's transaction (a descriptor has one key).
        {SPKM_POINT_KEY_ENCRYPTED, 2, 1},
        {STORE_POINT_REWRITE_COPIED, 1, 1},
        {STORE_POINT_REWRITE_REPLACED, 1, 1},
        {STORE_POINT_PERIODIC_FLUSH, 1, 1},
        {nullptr, 0, 0},
        {nullptr, 0, 0},
        {nullptr, 0, 0},
    };
    int run = 0;
    for (const bool descriptor : {false, true}) {
        for (const KillPlan& plan : plans) {
            SCOPED_TRACE(testing::Message() << (descriptor ? "descriptor " : "legacy ") << (plan.point ? plan.point : "random"));
            const fs::path path = m_dir / ("w" + std::to_string(run));
            testutil::ChildLines pipe;
            // The child works on its own copy of memory, so raising run afterwards in the parent
            // cannot change the seed. Seeds are run + 1: the random plans get 7 to 9 for legacy
            // and 16 to 18 for descriptor wallets.
            const auto end = testutil::RunForkedChild(300, [&] { Work(path, descriptor, plan, uint64_t(run) + 1, pipe); });
            ++run;
            ASSERT_TRUE(end.signal == SIGKILL || end.status == 0) << end.signal << " " << end.status;
            // The SQLite store has no named maintenance steps.
            const bool maintenance = plan.point == STORE_POINT_REWRITE_COPIED || plan.point == STORE_POINT_REWRITE_REPLACED ||
                                     plan.point == STORE_POINT_PERIODIC_FLUSH;
            if (plan.point && (!maintenance || GetParam() == DatabaseFormat::BERKELEY)) {
                EXPECT_EQ(end.signal, SIGKILL);
            }
            const std::set<std::string> reported = pipe.ReadAll();

            LogCapture log;
            auto wallet = NewWallet(OpenStore(path, GetParam()));
            WalletBatch batch(wallet->GetDatabase());
            ASSERT_EQ(batch.LoadWallet(wallet.get()), WalletLoadStatus::Loaded) << log.Tail(10);
            std::lock_guard lock(wallet->m_wallet_mutex);
            for (const std::string& line : reported) {
                if (line[0] == 't') {
                    EXPECT_EQ(wallet->mapWallet.count(uint256S(line.substr(1))), 1u) << line;
                } else if (line[0] == 'a') {
                    const std::vector<unsigned char> bytes = ParseHexBytes(line.substr(1));
                    EXPECT_NE(wallet->IsMine(CScript(bytes.begin(), bytes.end())), ISMINE_NO) << line;
                }
            }
            // Encryption is all or nothing.
            const bool encrypted = !wallet->master_keys.empty();
            // Checked one way only: a kill between the commit and the report leaves an encrypted
            // wallet with no "e" line.
            if (reported.count("e")) {
                EXPECT_TRUE(encrypted);
            }
            for (ScriptPubKeyMan* spkm : wallet->GetAllScriptPubKeyMans()) {
                if (auto* legacy = dynamic_cast<LegacyScriptPubKeyMan*>(spkm)) {
                    EXPECT_EQ(legacy->CryptedKeys().empty(), !encrypted);
                    if (encrypted) {
                        // Equal counts mean that no key was left outside the encrypted set.
                        EXPECT_EQ(legacy->GetKeys().size(), legacy->CryptedKeys().size());
                    }
                } else if (auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm)) {
                    EXPECT_EQ(desc->CryptedKeys().empty(), !encrypted);
                    EXPECT_EQ(desc->PlainKeyCount() == 0, encrypted);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadCrashTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);
