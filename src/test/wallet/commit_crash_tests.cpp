// A wallet killed while committing transactions loads whole: a forked child
// commits spends one after another (broadcasting off, no node), reporting
// each commit over a pipe once it returned, and is SIGKILLed at a random
// moment. The store then loads with no error and holds every reported
// transaction with its values, order form and blinding results; whatever else
// it holds of the child's commits is whole too.
#include <test/primitives/robustness.h>
#include <test/util/forked_child.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <wallet/blind_plan.h>
#include <wallet/wallet.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;
using namespace wallet_test;

namespace {

constexpr int SPENDS = 30;

/** The child: a wallet funded by one stored transaction with SPENDS
 *  outputs ("ready" written to fd), then one commit per output; each txid
 *  written to fd after its commit returned. Never returns. */
[[noreturn]] void CommitSpends(const fs::path& dir, int fd)
{
    const auto wallet = MakeDescriptorWallet(nullptr, dir);
    if (!wallet) std::_Exit(3);
    const CAsset asset = Params().GetConsensus().pegged_asset;
    std::vector<TestOutput> outs;
    for (int i = 0; i < SPENDS; ++i) outs.push_back({NewScript(*wallet), COIN, asset});
    const SharedTransaction funding = MakeTransactionRef(MakeTx({OutsideOutpoint()}, outs));
    if (!wallet->AddToWallet(funding, TxStateInactive{})) std::_Exit(3);
    // The wallet exists and is funded: the commits begin.
    if (::write(fd, "ready\n", 6) != 6) std::_Exit(3);
    for (int i = 0; i < SPENDS; ++i) {
        const SharedTransaction spend =
            MakeTransactionRef(MakeTx({COutPoint(funding->GetHash(), uint32_t(i))}, {{ForeignScript(), COIN - 1000, asset}}, 1000));
        BlindDetails details;
        details.o_pubkeys.assign(2, CPubKey());
        details.o_amounts = {COIN - 1000, 1000};
        details.o_amount_blinds.assign(2, uint256());
        details.o_assets.assign(2, asset);
        details.o_asset_blinds.assign(2, uint256());
        wallet->CommitTransaction(spend, {{"comment", std::to_string(i)}}, {{"Message", "m"}}, &details);
        const std::string line = spend->GetHash().ToString() + "\n";
        if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) std::_Exit(3);
    }
    // All done before the kill came: wait for it.
    while (true) ::pause();
}

/** Lines (txids) read from fd until it has `want` or the writer is gone. */
std::vector<std::string> ReadLines(int fd, size_t want, std::string& pending)
{
    std::vector<std::string> lines;
    char buf[512];
    while (lines.size() < want) {
        size_t nl;
        while (lines.size() < want && (nl = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        if (lines.size() >= want) break;
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n <= 0) break;
        pending.append(buf, size_t(n));
    }
    return lines;
}

} // namespace

TEST(CommitCrashTest, AWalletKilledWhileCommittingLoadsWhole)
{
    robustness::Rng rng(0x636f6d6d6974);
    for (int run = 0; run < 6; ++run) {
        const fs::path dir = testutil::FreshChildDirectory("korvane_commit_crash_");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // A guard against a child that hangs, not a bound on its work: a
            // sanitizer build on a busy machine takes minutes here.
            ::alarm(600);
            CommitSpends(dir, fds[1]);
        }
        ::close(fds[1]);
        // Killed after a chosen number of commits returned, at whatever point
        // of the next one the child has reached by then.
        std::string pending;
        ASSERT_EQ(ReadLines(fds[0], 1, pending), std::vector<std::string>{"ready"});
        const size_t before_kill = size_t(rng.Below(SPENDS / 2));
        std::vector<std::string> reported = ReadLines(fds[0], before_kill, pending);
        for (uint64_t spin = rng.Below(200000); spin > 0; --spin) asm volatile("");
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended otherwise: " << status;
        for (const std::string& line : ReadLines(fds[0], SPENDS, pending)) reported.push_back(line);
        ::close(fds[0]);

        {
            DatabaseOptions options;
            options.must_exist = true;
            options.required_format = DatabaseFormat::SQLITE;
            DatabaseStatus db_status;
            bilingual_str error;
            auto db = MakeDatabase(dir / "w", options, db_status, error);
            ASSERT_TRUE(db) << error.untranslated;
            CWallet wallet(nullptr, "w", g_args, std::move(db));
            ASSERT_EQ(wallet.LoadFromDatabase(), WalletLoadStatus::Loaded) << "run " << run;
            std::lock_guard lock(wallet.m_wallet_mutex);
            for (const std::string& txid : reported) {
                EXPECT_TRUE(wallet.mapWallet.count(uint256S(txid))) << "a reported commit is lost: " << txid;
            }
            size_t commits = 0;
            for (const auto& [txid, wtx] : wallet.mapWallet) {
                if (!wtx.fFromMe) continue;
                ++commits;
                EXPECT_TRUE(wtx.mapValue.count("comment")) << txid.ToString();
                EXPECT_EQ(wtx.vOrderForm.size(), 1u);
                EXPECT_EQ(wtx.mapValue.at("blindingdata").size(), 2 * CWalletTx::BLINDING_DATA_ENTRY_SIZE);
                EXPECT_EQ(wtx.GetOutputValueOut(wallet, 0), COIN - 1000);
            }
            EXPECT_GE(commits, reported.size());
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}
