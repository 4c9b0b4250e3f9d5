// Wallets on a running node: loading attaches a wallet and rescans what it
// missed (once; a reload with nothing new rescans nothing, a wallet whose
// transactions were unreadable rescans from the genesis block), a second
// load of a name still loading is refused, and the start-up and shutdown
// steps with their messages: -walletdir checks, duplicates (by name and by
// path), missing wallets, the announcement of each start-up wallet to the
// load callbacks, the unnamed wallet, the periodic tasks, and the unload
// order.
#include <test/util/log_capture.h>
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>

#include <scheduler.h>
#include <uint256.h>
#include <util/time.h>
#include <util/ui_signals.h>
#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <wallet/load.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>
#include <wallet/walletutil.h>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <fstream>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

/** The init warnings and errors the node shows while the object lives. */
class InitMessages
{
public:
    InitMessages()
        : m_box(g_ui_signals.ConnectThreadSafeMessageBox([this](const bilingual_str& message, const std::string&, unsigned int style) {
              std::lock_guard lock(m_mutex);
              ((style & STYLE_ERROR) == STYLE_ERROR ? m_errors : m_warnings).push_back(message.untranslated);
              return false;
          }))
    {
    }
    std::vector<std::string> Warnings() const
    {
        std::lock_guard lock(m_mutex);
        return m_warnings;
    }
    std::vector<std::string> Errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_warnings, m_errors;
    boost::signals2::scoped_connection m_box;
};

CKey ForeignKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

class StartupTest : public ::testing::Test
{
protected:
    std::unique_ptr<InProcessNode> m_node;
    std::unique_ptr<LifeEnv> m_env;

    void SetUp() override
    {
        m_node = std::make_unique<InProcessNode>(NodeChain::GENERATED);
        ASSERT_TRUE(m_node->Ok());
        m_env = std::make_unique<LifeEnv>(&m_node->Chain());
    }
    void TearDown() override
    {
        m_env.reset();
        m_node.reset();
    }
    int Tip() const { return int(m_node->Generated()->blocks.size()) - 1; }

    /** A legacy wallet on Berkeley DB made offline and given the generated
     *  chain's keys (born at time 1): it has seen no block. */
    void MakeOfflineKeyWallet(const std::string& name)
    {
        m_env->Context().chain = nullptr;
        LifeResult made = m_env->Create(name, LifeEnv::NewWalletOptions(/*descriptors=*/false));
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        ASSERT_TRUE(ImportGeneratedKeys(*made.wallet, *m_node->Generated()));
        m_env->Unload(made.wallet);
        m_env->Context().chain = &m_node->Chain();
    }
    size_t TxCount(const CWallet& wallet)
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        return wallet.mapWallet.size();
    }
    size_t ChainTxCount()
    {
        size_t n = 0;
        for (const CBlock& block : m_node->Generated()->blocks) n += block.vtx.size();
        return n;
    }
};

} // namespace

TEST_F(StartupTest, LoadRescansWhatTheWalletMissedOnce)
{
    ASSERT_NO_FATAL_FAILURE(MakeOfflineKeyWallet("keys"));
    LogCapture log;
    LifeResult loaded = m_env->Load("keys");
    ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated << log.Tail(30);
    EXPECT_TRUE(log.Has(tinyformat::format("[keys] Rescanning last %i blocks (from block 0)...", Tip()))) << log.Tail(20);
    {
        std::lock_guard lock(loaded.wallet->m_wallet_mutex);
        EXPECT_EQ(loaded.wallet->GetLastBlockHeight(), Tip());
        EXPECT_EQ(loaded.wallet->GetLastBlockHash(), m_node->TipHash());
    }
    // Every transaction of the chain pays the imported keys (the genesis
    // block's outputs are nobody's).
    const size_t found = TxCount(*loaded.wallet);
    EXPECT_GE(found, ChainTxCount() - m_node->Generated()->blocks[0].vtx.size());
    EXPECT_EQ(GetWallets(m_env->Context()).size(), 1u);
    m_env->Unload(loaded.wallet);

    log.Restart();
    LifeResult again = m_env->Load("keys");
    ASSERT_TRUE(again.wallet) << again.error.untranslated;
    EXPECT_FALSE(log.Has("Rescanning last")) << log.Tail(20);
    EXPECT_EQ(TxCount(*again.wallet), found);
    m_env->Unload(again.wallet);
}

TEST_F(StartupTest, UnreadableTransactionsRescanFromGenesis)
{
    LifeResult made = m_env->Create("d", LifeEnv::NewWalletOptions(/*descriptors=*/true));
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    // A new wallet on a chain has seen its tip already.
    EXPECT_EQ(made.wallet->GetLastBlockHeight(), Tip());
    const std::string file = made.wallet->GetDatabase().Filename();
    {
        auto batch = made.wallet->GetDatabase().MakeBatch(false);
        CDataStream key = MakeWalletStream();
        key << std::make_pair(DBKeys::TX, uint256(uint8_t{9}));
        CDataStream value = MakeWalletStream();
        value << uint8_t{0xfd} << uint8_t{0x01};
        ASSERT_TRUE(batch->WriteRaw(std::move(key), std::move(value), true));
    }
    m_env->Unload(made.wallet);

    LogCapture log;
    LifeResult r = m_env->Load("d");
    ASSERT_TRUE(r.wallet) << r.error.untranslated;
    EXPECT_TRUE(r.HasWarning("Transaction data may be missing or incorrect. Rescanning wallet."));
    EXPECT_TRUE(log.Has(tinyformat::format("[d] Rescanning last %i blocks (from block 0)...", Tip()))) << log.Tail(20);
    m_env->Unload(r.wallet);
}

TEST_F(StartupTest, ASecondLoadOfANameStillLoadingIsRefused)
{
    LifeResult made = m_env->Create("busy", LifeEnv::NewWalletOptions(true));
    ASSERT_TRUE(made.wallet);
    m_env->Unload(made.wallet);

    // While the first load announces itself, a second one of the same name
    // (and one of another name) is tried.
    std::optional<LifeResult> inner_same, inner_other;
    LifeResult other = m_env->Create("other", LifeEnv::NewWalletOptions(true));
    ASSERT_TRUE(other.wallet);
    m_env->Unload(other.wallet);
    boost::signals2::scoped_connection hook = g_ui_signals.ConnectInitMessage([&](const std::string& message) {
        if (message != "Loading wallet…" || inner_same) return;
        inner_same = m_env->Load("busy");
        inner_other = m_env->Load("other");
    });
    LifeResult outer = m_env->Load("busy");
    hook.disconnect();
    ASSERT_TRUE(inner_same && inner_other);
    EXPECT_FALSE(inner_same->wallet);
    EXPECT_EQ(inner_same->status, DatabaseStatus::FAILED_LOAD);
    EXPECT_EQ(inner_same->error.untranslated, "Wallet already loading.");
    EXPECT_TRUE(inner_other->wallet) << inner_other->error.untranslated;
    ASSERT_TRUE(outer.wallet) << outer.error.untranslated;
    inner_other.reset();
    m_env->Unload(outer.wallet);
    // Once done, the name loads again.
    LifeResult later = m_env->Load("busy");
    EXPECT_TRUE(later.wallet) << later.error.untranslated;
}

TEST_F(StartupTest, VerifyAndLoadTheListedWallets)
{
    for (const char* name : {"a", "b"}) {
        LifeResult made = m_env->Create(name, LifeEnv::NewWalletOptions(true));
        ASSERT_TRUE(made.wallet);
        m_env->Unload(made.wallet);
    }
    const std::string absolute_a = PathToUtf8String(m_env->WalletDir() / "a");
    m_env->ForceList("-wallet", {"a", "b", "a", "missing", absolute_a});
    InitMessages messages;
    LogCapture log;
    ASSERT_TRUE(VerifyWallets(m_env->Context()));
    EXPECT_TRUE(log.Has("Using wallet directory " + PathToUtf8String(fs::canonical(m_env->WalletDir()))));
    DatabaseStatus status;
    bilingual_str missing_error;
    DatabaseOptions probe;
    probe.must_exist = true;
    EXPECT_FALSE(MakeWalletDatabase("missing", probe, status, missing_error));
    EXPECT_EQ(messages.Warnings(), (std::vector<std::string>{"Ignoring duplicate -wallet a.",
                                                             "Skipping -wallet path that doesn't exist. " + missing_error.untranslated,
                                                             "Ignoring duplicate -wallet " + absolute_a + "."}));
    EXPECT_TRUE(messages.Errors().empty());

    // Each wallet opens once, though named by its path as well, and each is
    // announced to a load callback registered before the start-up loads
    // (the splash screen's), as a wallet loaded later would be.
    std::vector<std::string> announced;
    std::unique_ptr<interfaces::Handler> listener =
        HandleLoadWallet(m_env->Context(), [&](std::unique_ptr<interfaces::Wallet> wallet) { announced.push_back(wallet->getWalletName()); });
    ASSERT_TRUE(LoadWallets(m_env->Context()));
    listener.reset();
    {
        const auto wallets = GetWallets(m_env->Context());
        ASSERT_EQ(wallets.size(), 2u);
        EXPECT_EQ(wallets[0]->GetName(), "a");
        EXPECT_EQ(wallets[1]->GetName(), "b");
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(messages.Errors().empty());
    EXPECT_EQ(messages.Warnings().size(), 3u);

    // Shutdown: B goes before A.
    log.Restart();
    FlushWallets(m_env->Context());
    StopWallets(m_env->Context());
    EXPECT_EQ(GetWallets(m_env->Context()).size(), 2u);
    UnloadWallets(m_env->Context());
    EXPECT_TRUE(GetWallets(m_env->Context()).empty());
    const std::string text = log.Text();
    const size_t b_at = text.find("[b] Releasing wallet");
    const size_t a_at = text.find("[a] Releasing wallet");
    ASSERT_NE(a_at, std::string::npos);
    ASSERT_NE(b_at, std::string::npos);
    EXPECT_LT(b_at, a_at);
}

TEST_F(StartupTest, ListedValuesThatAreNotTextNameWalletsByTheirText)
{
    // -nowallet=0 lists the value true, read as "1" as every other reading
    // of -wallet reads it; a hand-edited settings file's number or object is
    // its text. None stops the start-up.
    LifeResult made = m_env->Create("1", LifeEnv::NewWalletOptions(true));
    ASSERT_TRUE(made.wallet);
    m_env->Unload(made.wallet);
    UniValue listed(UniValue::VARR);
    listed.push_back(true);
    listed.push_back(7);
    UniValue object(UniValue::VOBJ);
    object.pushKV("x", 1);
    listed.push_back(object);
    m_env->ForceList("-wallet", listed);
    InitMessages messages;
    ASSERT_TRUE(VerifyWallets(m_env->Context()));
    ASSERT_EQ(messages.Warnings().size(), 2u);
    EXPECT_NE(messages.Warnings()[0].find("Skipping -wallet path that doesn't exist."), std::string::npos);
    EXPECT_NE(messages.Warnings()[1].find("Skipping -wallet path that doesn't exist."), std::string::npos);
    EXPECT_TRUE(messages.Errors().empty());
    ASSERT_TRUE(LoadWallets(m_env->Context()));
    {
        const auto wallets = GetWallets(m_env->Context());
        ASSERT_EQ(wallets.size(), 1u);
        EXPECT_EQ(wallets[0]->GetName(), "1");
    }
    UnloadWallets(m_env->Context());
}

TEST_F(StartupTest, TheUnnamedWalletIsListedForThisRunOnly)
{
    // Nothing listed and nothing there: nothing to do.
    InitMessages messages;
    ASSERT_TRUE(VerifyWallets(m_env->Context()));
    ASSERT_TRUE(LoadWallets(m_env->Context()));
    EXPECT_TRUE(GetWallets(m_env->Context()).empty());

    LifeResult made = m_env->Create("", LifeEnv::NewWalletOptions(true));
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    m_env->Unload(made.wallet);
    ASSERT_TRUE(VerifyWallets(m_env->Context()));
    ASSERT_TRUE(LoadWallets(m_env->Context()));
    {
        const auto wallets = GetWallets(m_env->Context());
        ASSERT_EQ(wallets.size(), 1u);
        EXPECT_EQ(wallets[0]->GetName(), "");
    }
    EXPECT_FALSE(fs::exists(m_node->DataDir() / "regtest" / "settings.json"));
    EXPECT_TRUE(messages.Warnings().empty());
    EXPECT_TRUE(messages.Errors().empty());
}

TEST_F(StartupTest, WalletDirChecks)
{
    const fs::path file = m_env->Root() / "a_file";
    std::ofstream(file) << "x";
    fs::create_directories(m_env->Root() / "rel");
    struct Case {
        std::string value;
        std::string error; // empty: verify goes on
    };
    const std::vector<Case> cases{
        {PathToUtf8String(m_env->Root() / "nowhere"), "Specified -walletdir \"" + PathToUtf8String(m_env->Root() / "nowhere") + "\" does not exist"},
        {PathToUtf8String(file), "Specified -walletdir \"" + PathToUtf8String(file) + "\" is not a directory"},
        {PathToUtf8String(m_env->Root() / "rel" / ".." / "rel"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_env->Force("-walletdir", c.value);
        InitMessages messages;
        LogCapture log;
        const bool ok = VerifyWallets(m_env->Context());
        EXPECT_EQ(ok, c.error.empty());
        if (c.error.empty()) {
            EXPECT_TRUE(messages.Errors().empty());
            // Replaced by its canonical form before it is logged.
            const std::string canonical = PathToUtf8String(fs::canonical(m_env->Root() / "rel"));
            EXPECT_EQ(g_args.GetArg("-walletdir", ""), canonical);
            EXPECT_TRUE(log.Has("Using wallet directory " + canonical + "\n")) << log.Tail(5);
        } else {
            EXPECT_EQ(messages.Errors(), std::vector<std::string>{c.error});
        }
    }

    // A relative directory that exists (relative to the working directory).
    const fs::path cwd = fs::current_path();
    fs::current_path(m_env->Root());
    m_env->Force("-walletdir", "rel");
    InitMessages messages;
    EXPECT_FALSE(VerifyWallets(m_env->Context()));
    fs::current_path(cwd);
    EXPECT_EQ(messages.Errors(), std::vector<std::string>{"Specified -walletdir \"rel\" is a relative path"});
}

TEST_F(StartupTest, StartSchedulesTheFlushOnlyWithFlushWallet)
{
    LifeResult made = m_env->Create("s", LifeEnv::NewWalletOptions(true));
    ASSERT_TRUE(made.wallet);
    made.wallet.reset();
    for (const bool flush : {true, false}) {
        SCOPED_TRACE(flush);
        m_env->Force("-flushwallet", flush ? "1" : "0");
        // A scheduler that nobody services: its queue shows what was scheduled.
        CScheduler scheduler;
        StartWallets(m_env->Context(), scheduler);
        std::chrono::system_clock::time_point first, last;
        const size_t tasks = scheduler.getQueueInfo(first, last);
        // The resend and refused-transaction tasks are there either way.
        EXPECT_EQ(tasks, flush ? 3u : 2u);
    }
}

TEST_F(StartupTest, StartedFlushRunsOnARealScheduler)
{
    LifeResult made = m_env->Create("t", LifeEnv::NewWalletOptions(/*descriptors=*/false));
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    // A change the flush task brings to the file once it has rested a second.
    ASSERT_TRUE(made.wallet->SetAddressBook(PKHash(ForeignKey().GetPubKey()), "label", "receive"));
    const std::string file = made.wallet->GetDatabase().Filename();
    made.wallet.reset();
    m_env->Force("-flushwallet", "1");
    const bool was_logging = GetLogger().WillLogCategory(BCLog::WALLETDB);
    GetLogger().EnableCategory(BCLog::WALLETDB);
    LogCapture log;
    {
        CScheduler scheduler;
        scheduler.serviceThread = std::thread([&] { scheduler.serviceQueue(); });
        StartWallets(m_env->Context(), scheduler);
        int64_t now = GetTimeSeconds();
        EXPECT_TRUE(WaitUntil([&] {
            // The rest is counted in (mock) seconds: let them pass.
            SetMockTime(now += 2);
            return log.Has("Flushed " + PathToUtf8String(fs::path(file).filename()));
        })) << log.Tail(10);
        // The tasks hold the context: they stop before it goes.
        scheduler.stop();
    }
    if (!was_logging) GetLogger().DisableCategory(BCLog::WALLETDB);
}

TEST_F(StartupTest, FeeOptionsAreHeldAgainstTheRelayMinimum)
{
    const std::string relay = m_node->Chain().relayMinFee().ToString();
    struct Case {
        const char* option;
        const char* value;
        std::string error; // empty: the wallet loads
    };
    const std::vector<Case> cases{
        {"-paytxfee", "0.00000001", "Invalid amount for -paytxfee=<amount>: '0.00000001' (must be at least " + relay + ")"},
        {"-maxtxfee", "0.00000001",
         "Invalid amount for -maxtxfee=<amount>: '0.00000001' (must be at least the minrelay fee of " + relay + " to prevent stuck transactions)"},
        {"-maxtxfee", "2", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value);
        m_env->Force(c.option, c.value);
        LifeResult r = m_env->Create("fee" + std::to_string(n++), LifeEnv::NewWalletOptions(true));
        if (c.error.empty()) {
            ASSERT_TRUE(r.wallet) << r.error.untranslated;
            EXPECT_EQ(r.wallet->m_default_max_tx_fee, 2 * COIN);
            EXPECT_TRUE(r.HasWarning("-maxtxfee is set very high!"));
            m_env->Unload(r.wallet);
        } else {
            EXPECT_FALSE(r.wallet);
            EXPECT_EQ(r.error.untranslated, "Wallet creation failed. " + c.error);
        }
        m_env->Unforce(c.option);
    }
}
