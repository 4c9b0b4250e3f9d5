// The wallet controller and wallet models on a running in-process regtest
// node with real wallets made through its loader: one model per loaded
// wallet whoever loaded it, the directory listing, the close questions, the
// load notification racing close-all and close-one (a watchdog fails the
// run on a deadlock), and the model's encryption calls, balance polling and
// send preparation and commit. The small fake wallet wraps a real one only
// for a busy wallet and a commit the wallet could not store.
#include <test/qt/boxsequence.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/screenshot.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/suite_node.h>

#include <qt/askpassphrasedialog.h>
#include <qt/childpaysdialog.h>
#include <qt/clientmodel.h>
#include <qt/createwalletdialog.h>
#include <qt/walletcontrolleractivity.h>
#include <qt/preparedtransaction.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>

#include <chainparams.h>
#include <common/args.h>
#include <consensus/tx_inputs.h>
#include <interfaces/init.h>
#include <interfaces/node.h>
#include <node/interfaces.h>
#include <key.h>
#include <primitives/chainmode.h>
#include <script/destination_io.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/context.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>

#include <initializer_list>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

namespace {

constexpr uint64_t DESCRIPTOR_FLAGS = wallet::WALLET_FLAG_DESCRIPTORS;

/** The graphical program's init object as far as wallets go: the real
 *  loader over the node's chain. */
class WalletInit : public interfaces::Init
{
public:
    node::NodeContext* node{nullptr};
    std::unique_ptr<interfaces::Chain> makeChain() override { return node::CreateChainInterface(*node); }
    std::unique_ptr<interfaces::WalletLoader> makeWalletLoader(interfaces::Chain& chain) override
    {
        return interfaces::MakeWalletLoader(chain, g_args);
    }
};

class GuiWalletsOnRegtestNode : public ::testing::Test
{
protected:
    static std::unique_ptr<ECCVerifyHandle> s_verify;
    static std::unique_ptr<RegtestNode> s_node;
    static WalletInit s_init;

    static void SetUpTestSuite()
    {
        if (RegtestNodeRanBefore()) return;
        s_verify = std::make_unique<ECCVerifyHandle>();
        s_node = std::make_unique<RegtestNode>(std::vector<std::string>{"-server=0", "-debug=all"});
        s_init.node = &s_node->Context();
        s_node->UseInit(s_init);
        StartSuiteNode(s_node);
    }
    static void TearDownTestSuite()
    {
        StopSuiteNode(s_node);
        s_verify.reset();
    }
    void SetUp() override
    {
        if (!s_node) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
        m_client = std::make_unique<ClientModel>(s_node->Node(), nullptr);
    }
    /** Every test starts without loaded wallets: the suite shares one node
     *  when the binary runs whole. */
    void TearDown() override
    {
        if (s_node) {
            // Detached only: a handle a test left to the event loop keeps its
            // wallet until it goes; the next test sees none of them loaded.
            wallet::WalletContext& context = *Loader().context();
            for (const auto& wallet : wallet::GetWallets(context)) wallet::RemoveWallet(context, wallet, std::nullopt);
        }
        m_client.reset();
    }

    interfaces::WalletLoader& Loader() { return s_node->Node().walletLoader(); }

    std::unique_ptr<interfaces::Wallet> Create(const std::string& name, uint64_t flags = DESCRIPTOR_FLAGS,
                                               const SecureString& passphrase = SecureString())
    {
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        auto wallet = Loader().createWallet(name, passphrase, flags, error, warnings);
        EXPECT_TRUE(wallet) << error.translated;
        return wallet;
    }

    /** RemoveWallet and UnloadWallet as the unload command runs them, on a
     *  thread of its own: the unload waits until the GUI let go. */
    void UnloadElsewhere(const std::string& name)
    {
        std::atomic<bool> done{false};
        std::thread unloader([&] {
            wallet::WalletContext& context = *Loader().context();
            if (auto wallet = wallet::GetWalletByName(context, name)) {
                wallet::RemoveWallet(context, wallet, std::nullopt);
                wallet::UnloadWallet(std::move(wallet));
            }
            done = true;
        });
        EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
        unloader.join();
    }

    bool IsLoaded(const std::string& name)
    {
        for (const auto& wallet : Loader().getWallets()) {
            if (wallet->getWalletName() == name) return true;
        }
        return false;
    }

    std::string NewAddress(interfaces::Wallet& wallet)
    {
        CTxDestination dest;
        EXPECT_TRUE(wallet.getNewDestination(OutputType::BECH32, "", dest, /*add_blinding_key=*/false));
        return EncodeDestination(dest);
    }

    /** Mines to the wallet and waits until the wallet has seen the tip. */
    void Mine(interfaces::Wallet& wallet, int blocks)
    {
        UniValue params(UniValue::VARR);
        params.push_back(blocks);
        params.push_back(NewAddress(wallet));
        const UniValue hashes = s_node->Rpc("generatetoaddress", params);
        const uint256 tip = uint256S(hashes[hashes.size() - 1].get_str());
        ASSERT_TRUE(ProcessEventsUntil([&] { return wallet.wallet()->GetLastBlockHash() == tip; }));
    }

    std::unique_ptr<ClientModel> m_client;
};

/** What the application registers for queued and spied signals. */
void RegisterMetaTypes()
{
    qRegisterMetaType<interfaces::WalletBalances>();
    qRegisterMetaType<SendAssetsRecipient>();
    qRegisterMetaType<WalletModel*>();
}

std::unique_ptr<ECCVerifyHandle> GuiWalletsOnRegtestNode::s_verify;
std::unique_ptr<RegtestNode> GuiWalletsOnRegtestNode::s_node;
WalletInit GuiWalletsOnRegtestNode::s_init;

} // namespace

TEST_F(GuiWalletsOnRegtestNode, ControllerKeepsOneModelPerLoadedWallet)
{
    WalletController controller(*m_client, nullptr, nullptr);
    int added = 0;
    int removed = 0;
    QObject::connect(&controller, &WalletController::walletAdded, [&] { ++added; });
    QObject::connect(&controller, &WalletController::walletRemoved, [&] { ++removed; });

    // Created on a worker thread as an activity does: the loader announces
    // it, and the activity asks for its model with the handle it got.
    WalletModel* from_activity = nullptr;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        from_activity = controller.findOrCreateWalletModel(Create("first"));
        done = true;
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    worker.join();
    ASSERT_NE(from_activity, nullptr);
    EXPECT_EQ(from_activity->thread(), QApplication::instance()->thread());
    EXPECT_EQ(from_activity->parent(), &controller);
    EXPECT_EQ(added, 1);

    // The same wallet through another handle (as at start-up): the same model.
    for (auto& handle : Loader().getWallets()) {
        if (handle->getWalletName() == "first") {
            EXPECT_EQ(controller.findOrCreateWalletModel(std::move(handle)), from_activity);
        }
    }
    // Loaded elsewhere (the GUI thread's own call to the loader, as the
    // console does): the announcement alone brings the model.
    auto second_handle = Create("second");
    second_handle.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == 2; }));
    EXPECT_EQ(added, 2);

    // Unloaded elsewhere: the model goes, with walletRemoved.
    UnloadElsewhere("second");
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == 1; }));
    EXPECT_EQ(removed, 1);
    const std::map<std::string, bool> listed = controller.listWalletDirectory();
    ASSERT_EQ(listed.count("first"), 1u);
    ASSERT_EQ(listed.count("second"), 1u);
    EXPECT_TRUE(listed.at("first"));
    EXPECT_FALSE(listed.at("second"));

    // Loaded and at once unloaded, before the GUI thread saw the
    // announcement: no model is left for it.
    {
        std::atomic<bool> gone{false};
        std::thread loader([&] {
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            Loader().loadWallet("second", error, warnings).reset();
            wallet::WalletContext& context = *Loader().context();
            if (auto wallet = wallet::GetWalletByName(context, "second")) {
                wallet::RemoveWallet(context, wallet, std::nullopt);
                wallet::UnloadWallet(std::move(wallet));
            }
            gone = true;
        });
        ASSERT_TRUE(ProcessEventsUntil([&] { return gone.load(); }));
        loader.join();
        QCoreApplication::processEvents();
        EXPECT_EQ(controller.walletModels().size(), 1u);
        EXPECT_FALSE(IsLoaded("second"));
    }

    // The close question: Cancel changes nothing, Yes detaches the wallet.
    {
        ModalBoxAnswerer answer("Cancel");
        controller.closeWallet(from_activity, nullptr);
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(answer.Box().title, "Close wallet");
        EXPECT_EQ(answer.Box().text, "Are you sure you wish to close the wallet <i>first</i>?");
        EXPECT_EQ(answer.Box().informative_text,
                  "Closing the wallet for too long can result in having to resync the entire chain if pruning is enabled.");
        EXPECT_TRUE(IsLoaded("first"));
        EXPECT_EQ(controller.walletModels().size(), 1u);
    }
    {
        ModalBoxAnswerer answer("Yes");
        controller.closeWallet(from_activity, nullptr);
        ASSERT_TRUE(answer.Answered());
        EXPECT_FALSE(IsLoaded("first"));
        EXPECT_TRUE(controller.walletModels().empty());
        EXPECT_EQ(removed, 2);
    }
}

TEST_F(GuiWalletsOnRegtestNode, AnnouncementSeenBeforeTheWalletIsListedKeepsItsModel)
{
    // The loader announces a wallet just before it lists it; the GUI thread
    // can take the announcement in between (a busy machine preempts the
    // loading thread there). The wallet is loaded, not gone: it keeps its model.
    Create("listed_late").reset();
    wallet::WalletContext& context = *Loader().context();
    std::shared_ptr<wallet::CWallet> wallet = wallet::GetWalletByName(context, "listed_late");
    ASSERT_TRUE(wallet);
    {
        std::lock_guard lock(context.wallets_lock);
        auto& list = context.loaded_wallets;
        list.erase(std::find(list.begin(), list.end(), wallet));
    }
    WalletController controller(*m_client, nullptr, nullptr);
    wallet::AnnounceLoadedWallet(context, wallet);
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
    ASSERT_EQ(controller.walletModels().size(), 1u);
    EXPECT_EQ(controller.walletModels()[0]->wallet().getWalletName(), "listed_late");
    ASSERT_TRUE(wallet::AddWallet(context, wallet));
    wallet.reset();

    // Unloaded later: the model goes with it.
    UnloadElsewhere("listed_late");
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().empty(); }));
}

TEST_F(GuiWalletsOnRegtestNode, UnloadDuringAModalDialogWaitsForTheFocusToChange)
{
    WalletController controller(*m_client, nullptr, nullptr);
    Create("modal").reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == 1; }));

    // A modal box stays open while the wallet is unloaded on another thread;
    // the model survives until the box is gone.
    bool model_while_modal = false;
    {
        ModalBoxAnswerer answer("Cancel");
        QTimer::singleShot(0, [&] {
            // Inside the box's own event loop.
            std::thread unloader([&] {
                wallet::WalletContext& context = *Loader().context();
                auto wallet = wallet::GetWalletByName(context, "modal");
                wallet::RemoveWallet(context, wallet, std::nullopt);
                wallet::UnloadWallet(std::move(wallet));
            });
            unloader.detach();
        });
        QMessageBox::question(nullptr, "Question", "Is it?", QMessageBox::Yes | QMessageBox::Cancel);
        model_while_modal = controller.walletModels().size() == 1;
    }
    EXPECT_TRUE(model_while_modal);
    // The focus moves to another window, no modal widget active: it goes.
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().empty(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !IsLoaded("modal"); }));
}

TEST_F(GuiWalletsOnRegtestNode, CloseAllAndCloseOneWhileOtherThreadsLoadAndUnload)
{
    constexpr int THREADS = 3;
    constexpr int ROUNDS = 12;
    WalletController controller(*m_client, nullptr, nullptr);
    for (int t = 0; t < THREADS; ++t) Create("busy" + std::to_string(t)).reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == THREADS; }));

    // A deadlock hangs the GUI thread or the loaders: the watchdog ends the
    // run once the close rounds, or the load rounds while loaders still run,
    // have not moved for 60 s (a loaded machine under a sanitizer makes the
    // rounds slow, never stop).
    std::mutex watch_mutex;
    std::condition_variable watch_cv;
    bool finished = false;
    std::atomic<uint64_t> load_rounds{0};
    std::atomic<uint64_t> close_rounds{0};
    std::atomic<int> running{THREADS};
    std::thread watchdog([&] {
        std::unique_lock lock(watch_mutex);
        uint64_t loads = load_rounds, closings = close_rounds;
        while (!watch_cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
            const bool loaders_stuck = running > 0 && load_rounds == loads;
            if (loaders_stuck || close_rounds == closings) {
                std::fprintf(stderr, "deadlock: %s made no progress in 60 s\n", loaders_stuck ? "load and unload" : "close-all/close-one");
                std::abort();
            }
            loads = load_rounds;
            closings = close_rounds;
        }
    });
    const auto started = std::chrono::steady_clock::now();

    std::vector<std::thread> loaders;
    for (int t = 0; t < THREADS; ++t) {
        loaders.emplace_back([&, t] {
            const std::string name = "busy" + std::to_string(t);
            wallet::WalletContext& context = *Loader().context();
            for (int round = 0; round < ROUNDS; ++round) {
                bilingual_str error;
                std::vector<bilingual_str> warnings;
                Loader().loadWallet(name, error, warnings).reset();
                if (auto wallet = wallet::GetWalletByName(context, name)) {
                    wallet::RemoveWallet(context, wallet, std::nullopt);
                    wallet::UnloadWallet(std::move(wallet));
                }
                ++load_rounds;
            }
            // Ends loaded, so that the last state has a model to check.
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            Loader().loadWallet(name, error, warnings).reset();
            --running;
        });
    }
    int closes = 0;
    while (running > 0) {
        {
            ModalBoxAnswerer answer("Yes");
            controller.closeAllWallets(nullptr);
        }
        const auto models = controller.walletModels();
        if (!models.empty()) {
            ModalBoxAnswerer answer("Yes");
            controller.closeWallet(models.front(), nullptr);
        }
        QCoreApplication::processEvents();
        ++closes;
        ++close_rounds;
    }
    for (auto& loader : loaders) loader.join();
    {
        std::lock_guard lock(watch_mutex);
        finished = true;
    }
    watch_cv.notify_all();
    watchdog.join();
    std::printf("deadlock test: %d close rounds in %.1f s\n", closes,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    // Afterwards every loaded wallet has exactly one model and every model
    // a loaded wallet.
    std::string last_seen;
    auto consistent = [&] {
        std::set<std::string> loaded;
        for (const auto& wallet : Loader().getWallets()) loaded.insert(wallet->getWalletName());
        std::multiset<std::string> modelled;
        for (WalletModel* model : controller.walletModels()) modelled.insert(model->wallet().getWalletName());
        last_seen = "loaded:";
        for (const auto& name : loaded) last_seen += " " + name;
        last_seen += "; modelled:";
        for (const auto& name : modelled) last_seen += " " + name;
        return std::multiset<std::string>(loaded.begin(), loaded.end()) == modelled;
    };
    EXPECT_TRUE(ProcessEventsUntil(consistent)) << last_seen;
}

TEST_F(GuiWalletsOnRegtestNode, ModelFollowsEncryptionAndUnlocks)
{
    WalletModel model(Create("crypt"), *m_client, nullptr);
    RegisterMetaTypes();
    EXPECT_EQ(model.encryptionState(), WalletModel::Unencrypted);
    EXPECT_EQ(model.displayName(), "crypt");
    QSignalSpy status(&model, &WalletModel::encryptionStatusChanged);

    const SecureString passphrase("correct horse");
    ASSERT_TRUE(model.setEncrypted(passphrase));
    EXPECT_EQ(model.encryptionState(), WalletModel::Locked);
    // The stored state stays Unencrypted: each status notification repeats.
    ASSERT_TRUE(ProcessEventsUntil([&] { return status.count() >= 1; }));

    EXPECT_FALSE(model.setLocked(false, SecureString("wrong")));
    EXPECT_EQ(model.encryptionState(), WalletModel::Locked);

    // Cancelled: nobody unlocks, the scope is invalid and relocks nothing.
    {
        QSignalSpy asked(&model, &WalletModel::requireUnlock);
        WalletModel::UnlockScope scope = model.requestUnlock();
        EXPECT_EQ(asked.count(), 1);
        EXPECT_FALSE(scope.isValid());
    }
    // Answered: valid, and of the scope and its copies exactly one relocks.
    auto connection = QObject::connect(&model, &WalletModel::requireUnlock, [&] { model.setLocked(false, passphrase); });
    {
        WalletModel::UnlockScope scope = model.requestUnlock();
        EXPECT_TRUE(scope.isValid());
        EXPECT_EQ(model.encryptionState(), WalletModel::Unlocked);
        {
            WalletModel::UnlockScope copy(scope);
            WalletModel::UnlockScope moved(std::move(copy));
            EXPECT_TRUE(moved.isValid());
        }
        EXPECT_EQ(model.encryptionState(), WalletModel::Locked);
        model.setLocked(false, passphrase);
    }
    EXPECT_EQ(model.encryptionState(), WalletModel::Unlocked) << "the scope that gave its duty away relocked";
    QObject::disconnect(connection);
    // Already unlocked: nothing asked, a valid scope that never relocks.
    {
        QSignalSpy asked(&model, &WalletModel::requireUnlock);
        EXPECT_TRUE(model.requestUnlock().isValid());
        EXPECT_EQ(asked.count(), 0);
    }
    EXPECT_EQ(model.encryptionState(), WalletModel::Unlocked);

    const SecureString changed("battery staple");
    EXPECT_TRUE(model.changePassphrase(passphrase, changed));
    EXPECT_EQ(model.encryptionState(), WalletModel::Locked);
    EXPECT_FALSE(model.setLocked(false, passphrase));
    EXPECT_TRUE(model.setLocked(false, changed));

    // A wallet without private keys and without encryption.
    WalletModel watch_only(Create("watching", DESCRIPTOR_FLAGS | wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS | wallet::WALLET_FLAG_BLANK_WALLET),
                           *m_client, nullptr);
    EXPECT_EQ(watch_only.encryptionState(), WalletModel::NoPrivateKeys);
    EXPECT_TRUE(watch_only.multipleWalletsLoaded());
}

TEST_F(GuiWalletsOnRegtestNode, BalancesArePolledWithoutWaitingAndComparedPerAsset)
{
    auto switches = std::make_shared<interfaces::fake::FakeWalletSwitches>();
    WalletModel model(std::make_unique<interfaces::fake::FakeWallet>(Create("polled"), switches), *m_client, nullptr);
    RegisterMetaTypes();
    QSignalSpy balances(&model, &WalletModel::balanceChanged);
    QSignalSpy types(&model, &WalletModel::assetTypesChanged);
    model.startPollBalance();

    const CAsset pegged = Params().GetConsensus().pegged_asset;
    Mine(model.wallet(), COINBASE_MATURITY + 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.assetTypes().count(pegged) == 1; }));
    EXPECT_GE(balances.count(), 1);
    EXPECT_EQ(types.count(), 1);

    // A report that differs only by an asset listed at 0: no change.
    const int before = balances.count();
    interfaces::WalletBalances same = model.getCachedBalances();
    const CAsset other(uint256::ONE);
    same.balance[other] = 0;
    same.watch_only_balance[other] = 0;
    model.checkBalances(same);
    EXPECT_EQ(balances.count(), before);
    // Immature or watch-only amounts of an asset do not make it held.
    interfaces::WalletBalances immature = model.getCachedBalances();
    immature.immature_balance[other] = 5;
    immature.watch_only_balance[other] = 5;
    model.checkBalances(immature);
    EXPECT_EQ(balances.count(), before + 1);
    EXPECT_EQ(model.assetTypes().count(other), 0u);
    EXPECT_EQ(types.count(), 1);

    // A busy wallet: the new tip is not lost, the poll asks again until the
    // wallet answers.
    switches->busy = true;
    const int queries = switches->balance_queries;
    const interfaces::WalletBalances old_balances = model.getCachedBalances();
    Mine(model.wallet(), 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return switches->balance_queries >= queries + 3; }));
    EXPECT_EQ(model.getCachedBalances().balance, old_balances.balance);
    switches->busy = false;
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.getCachedBalances().balance != old_balances.balance; }));

    // Idle (same tip, no notification): the poll does not ask the wallet.
    const int idle_queries = switches->balance_queries;
    bool ticks_seen = false;
    int ticks = 0;
    auto tick_connection = QObject::connect(&model, &WalletModel::timerTimeout, [&] { ticks_seen = ++ticks >= 4; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return ticks_seen; }));
    EXPECT_EQ(switches->balance_queries, idle_queries);
    QObject::disconnect(tick_connection);

    // Without a client model: no tip, the timer stops, no wallet call.
    model.setClientModel(nullptr);
    EXPECT_TRUE(model.currentTipHash().IsNull());
    const int stopped_queries = switches->balance_queries;
    ticks = 0;
    ticks_seen = false;
    tick_connection = QObject::connect(&model, &WalletModel::timerTimeout, [&] { ticks_seen = true; });
    bool waited = false;
    QTimer::singleShot(1000, [&] { waited = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return waited; }));
    EXPECT_FALSE(ticks_seen);
    EXPECT_EQ(switches->balance_queries, stopped_queries);
}

namespace {
SendAssetsRecipient Recipient(const std::string& address, CAmount amount, const CAsset& asset = Params().GetConsensus().pegged_asset)
{
    SendAssetsRecipient recipient;
    recipient.address = QString::fromStdString(address);
    recipient.amount = amount;
    recipient.asset = asset;
    return recipient;
}
} // namespace

TEST_F(GuiWalletsOnRegtestNode, PrepareAndSendReportEachStatus)
{
    RegisterMetaTypes();
    auto switches = std::make_shared<interfaces::fake::FakeWalletSwitches>();
    WalletModel model(std::make_unique<interfaces::fake::FakeWallet>(Create("payer"), switches), *m_client, nullptr);
    auto payee = Create("payee");
    Mine(model.wallet(), COINBASE_MATURITY + 1);
    const std::string to = NewAddress(*payee);
    const std::string to2 = NewAddress(*payee);
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const CAsset foreign(uint256S("ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12"));
    constexpr CAmount MAX = std::numeric_limits<CAmount>::max();
    wallet::CCoinControl coin_control;

    struct Case {
        const char* what;
        QList<SendAssetsRecipient> recipients;
        WalletModel::SendStatus status;
    };
    const std::vector<Case> cases{
        {"empty list", {}, WalletModel::Ok},
        {"invalid address before a zero amount", {Recipient("nonsense", COIN), Recipient(to, 0)}, WalletModel::AddressInvalid},
        {"zero amount", {Recipient(to, 0)}, WalletModel::AmountNotPositive},
        {"negative amount", {Recipient(to, -COIN)}, WalletModel::AmountNotPositive},
        {"same text twice, other assets", {Recipient(to, COIN), Recipient(to, 2 * COIN, foreign)}, WalletModel::AddressRepeated},
        {"more than the balance", {Recipient(to, 100000 * COIN)}, WalletModel::BalanceTooLow},
        {"a sum that would wrap", {Recipient(to, MAX / 2 + 1), Recipient(to2, MAX / 2 + 1)}, WalletModel::BalanceTooLow},
        {"an asset the wallet lacks", {Recipient(to, 10 * COIN, foreign)}, WalletModel::BalanceTooLow},
        {"a dust amount the wallet refuses", {Recipient(to, 1)}, WalletModel::CreationFailed},
    };
    for (const Case& c : cases) {
        QSignalSpy messages(&model, &WalletModel::message);
        PreparedTransaction prepared(c.recipients);
        wallet::BlindDetails blind;
        const auto result = model.prepareSend(prepared, g_con_quillonmode ? &blind : nullptr, coin_control);
        EXPECT_EQ(result.status, c.status) << c.what;
        // Only a failed creation carries a text: the wallet's reason, as
        // its message says it.
        EXPECT_EQ(result.text.isEmpty(), c.status != WalletModel::CreationFailed) << c.what;
        EXPECT_EQ(messages.count(), c.status == WalletModel::CreationFailed ? 1 : 0) << c.what;
        if (c.status == WalletModel::CreationFailed && messages.count() == 1) {
            EXPECT_EQ(messages.at(0).at(0).toString(), "Send Coins");
            EXPECT_FALSE(messages.at(0).at(1).toString().isEmpty());
            EXPECT_EQ(result.text, messages.at(0).at(1).toString()) << c.what;
            EXPECT_EQ(messages.at(0).at(2).toUInt(), 0x10000402u);
        }
        if (c.status != WalletModel::CreationFailed) {
            EXPECT_FALSE(prepared.transaction()) << c.what;
        }
        if (c.recipients.empty() || c.status == WalletModel::BalanceTooLow) {
            EXPECT_EQ(prepared.fee(), 0) << c.what;
        }
    }

    // Chosen inputs: the balance is theirs alone, so a payment within the
    // wallet's balance but above the chosen coin's is too much, and nothing
    // is created.
    {
        Mine(model.wallet(), 1);
        std::optional<COutPoint> outpoint;
        CAmount coin_value = 0;
        for (const auto& [dest, outs] : model.wallet().listCoins()) {
            for (const auto& [point, out] : outs) {
                if (outpoint || !out.txout.nValue.IsExplicit() || !out.txout.nAsset.IsExplicit()) continue;
                if (out.txout.nAsset.GetAsset() != pegged) continue;
                outpoint = point;
                coin_value = out.txout.nValue.GetAmount();
            }
        }
        ASSERT_TRUE(outpoint);
        ASSERT_GT(AmountOf(model.wallet().getBalances().balance, pegged), coin_value + COIN);
        wallet::CCoinControl chosen;
        chosen.SelectOutpoint(*outpoint);
        PreparedTransaction prepared({Recipient(to, coin_value + COIN / 2)});
        wallet::BlindDetails blind;
        QSignalSpy messages(&model, &WalletModel::message);
        EXPECT_EQ(model.prepareSend(prepared, g_con_quillonmode ? &blind : nullptr, chosen).status, WalletModel::BalanceTooLow);
        EXPECT_FALSE(prepared.transaction());
        EXPECT_EQ(prepared.fee(), 0);
        EXPECT_EQ(messages.count(), 0);
    }

    // A commit the wallet could not store: its text in an error box,
    // CreationFailed, no payee recorded, nothing announced.
    {
        PreparedTransaction prepared({Recipient(to, COIN)});
        wallet::BlindDetails blind;
        wallet::BlindDetails* details = g_con_quillonmode ? &blind : nullptr;
        ASSERT_EQ(model.prepareSend(prepared, details, coin_control).status, WalletModel::Ok);
        switches->commit_error = "CommitTransaction: the transaction could not be stored in the wallet";
        QSignalSpy messages(&model, &WalletModel::message);
        QSignalSpy sent(&model, &WalletModel::coinsSent);
        EXPECT_EQ(model.sendPrepared(prepared, details).status, WalletModel::CreationFailed);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.at(0).at(1).toString(), "CommitTransaction: the transaction could not be stored in the wallet");
        EXPECT_EQ(sent.count(), 0);
        std::string name;
        EXPECT_FALSE(model.wallet().getAddress(DecodeDestination(to), &name, nullptr, nullptr));
        switches->commit_error.reset();
    }

    // Sent and mined; the new payee is stored with purpose "send".
    {
        SendAssetsRecipient recipient = Recipient(to, COIN);
        recipient.label = "shop";
        recipient.message = "for the lamp";
        PreparedTransaction prepared({recipient});
        wallet::BlindDetails blind;
        wallet::BlindDetails* details = g_con_quillonmode ? &blind : nullptr;
        ASSERT_EQ(model.prepareSend(prepared, details, coin_control).status, WalletModel::Ok);
        EXPECT_GT(prepared.fee(), 0);
        EXPECT_GT(prepared.virtualSize(), 0);
        QSignalSpy sent(&model, &WalletModel::coinsSent);
        EXPECT_EQ(model.sendPrepared(prepared, details).status, WalletModel::Ok);
        ASSERT_EQ(sent.count(), 1);
        EXPECT_FALSE(sent.at(0).at(2).toByteArray().isEmpty());
        std::string name;
        std::string purpose;
        ASSERT_TRUE(model.wallet().getAddress(DecodeDestination(to), &name, nullptr, &purpose));
        EXPECT_EQ(name, "shop");
        EXPECT_EQ(purpose, "send");
        Mine(model.wallet(), 1);
        ASSERT_TRUE(ProcessEventsUntil([&] { return AmountOf(payee->getBalances().balance, pegged) == COIN; }));
    }

    // The fee taken from the amount: the recipient's amount becomes its
    // output's value, the change output skipped.
    {
        SendAssetsRecipient recipient = Recipient(to2, COIN);
        recipient.subtract_fee = true;
        PreparedTransaction prepared({recipient});
        wallet::BlindDetails blind;
        wallet::BlindDetails* details = g_con_quillonmode ? &blind : nullptr;
        ASSERT_EQ(model.prepareSend(prepared, details, coin_control).status, WalletModel::Ok);
        const CAmount paid = prepared.recipients().at(0).amount;
        EXPECT_EQ(paid, COIN - prepared.fee());
    }
}

TEST(PreparedTransaction, TotalsSaturateAndAmountsFollowTheOutputs)
{
    const CAsset a(uint256::ONE);
    const CAsset b(uint256::ZERO);
    constexpr CAmount MAX = std::numeric_limits<CAmount>::max();
    SendAssetsRecipient big;
    big.asset = a;
    big.amount = MAX - 1;
    SendAssetsRecipient small = big;
    small.amount = 5;
    SendAssetsRecipient other = big;
    other.asset = b;
    other.amount = 7;
    PreparedTransaction prepared({big, small, other});
    const AssetAmountMap totals = prepared.totalAmounts();
    EXPECT_EQ(AmountOf(totals, a), MAX);
    EXPECT_EQ(AmountOf(totals, b), 7);
    EXPECT_EQ(SaturatingAdd(std::numeric_limits<CAmount>::min(), -1), std::numeric_limits<CAmount>::min());

    // With a plan's amounts: change at 0, the first recipient reads output 1.
    prepared.redistributeAmounts({100, 11, 22, 33, 44}, 0);
    EXPECT_EQ(prepared.recipients().at(0).amount, 11);
    EXPECT_EQ(prepared.recipients().at(1).amount, 22);
    EXPECT_EQ(prepared.recipients().at(2).amount, 33);
    // From the outputs' explicit values, change in the middle; a null value is -1.
    CMutableTransaction mtx;
    for (CAmount value : {1, 2, 3}) mtx.vout.emplace_back(CBlindableAsset{a}, CBlindableValue{value}, CScript{});
    mtx.vout.emplace_back();
    prepared.setTransaction(MakeTransactionRef(std::move(mtx)));
    prepared.redistributeAmounts({}, 1);
    EXPECT_EQ(prepared.recipients().at(0).amount, 1);
    EXPECT_EQ(prepared.recipients().at(1).amount, 3);
    EXPECT_EQ(prepared.recipients().at(2).amount, -1);
}

namespace {
template <typename T>
T* VisibleTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    }
    return nullptr;
}
QPushButton* OkOf(QWidget* dialog)
{
    return dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}
void ClickIndicator(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}
} // namespace

TEST_F(GuiWalletsOnRegtestNode, ActivitiesCreateOpenAndRegisterWallets)
{
    RegisterMetaTypes();
    WalletController controller(*m_client, nullptr, nullptr);
    int added = 0;
    QObject::connect(&controller, &WalletController::walletAdded, [&] { ++added; });

    // Created through the dialogs, encrypted: one model, created once.
    const std::string secret = "tr0ub4dor&3 passphrase";
    {
        QPointer<CreateWalletActivity> activity = new CreateWalletActivity(&controller, nullptr);
        WalletModel* created = nullptr;
        QObject::connect(activity, &CreateWalletActivity::created, [&](WalletModel* model) { created = model; });
        activity->create();
        CreateWalletDialog* dialog = VisibleTopLevel<CreateWalletDialog>();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("wallet_name_line_edit"), "vault <&>");
        ClickIndicator(dialog->findChild<QCheckBox*>("encrypt_wallet_checkbox"));
        ClickIndicator(dialog->findChild<QCheckBox*>("descriptor_checkbox"));
        QTest::mouseClick(OkOf(dialog), Qt::LeftButton);
        AskPassphraseDialog* ask = VisibleTopLevel<AskPassphraseDialog>();
        ASSERT_NE(ask, nullptr);
        QTest::keyClicks(ask->findChild<QLineEdit*>("passEdit2"), QString::fromStdString(secret));
        QTest::keyClicks(ask->findChild<QLineEdit*>("passEdit3"), QString::fromStdString(secret));
        BoxSequence boxes({"Yes", "OK"});
        QTest::mouseClick(OkOf(ask), Qt::LeftButton);
        for (const char* name : {"passEdit1", "passEdit2", "passEdit3"}) EXPECT_TRUE(ask->findChild<QLineEdit*>(name)->text().isEmpty());
        // The busy dialog while the worker creates the wallet.
        QProgressDialog* busy = nullptr;
        ASSERT_TRUE(ProcessEventsUntil([&] { return (busy = VisibleTopLevel<QProgressDialog>()) != nullptr || !activity; }));
        if (busy) {
            EXPECT_EQ(busy->windowTitle(), "Create Wallet");
            EXPECT_EQ(busy->labelText(), QString::fromUtf8("Creating Wallet <b>vault &lt;&amp;&gt;</b>\u2026"));
            EXPECT_TRUE(SaveScreenshot(*busy, "wallet-busy-dialog"));
        }
        ASSERT_TRUE(ProcessEventsUntil([&] { return !activity; }));
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->walletName(), "vault <&>");
        EXPECT_EQ(created->encryptionState(), WalletModel::Locked);
        EXPECT_EQ(added, 1);
        EXPECT_EQ(controller.walletModels().size(), 1u);
        EXPECT_FALSE(VisibleTopLevel<QProgressDialog>());
    }

    // The same name again: the loader's message, nothing created, the
    // activity gone.
    {
        QPointer<CreateWalletActivity> activity = new CreateWalletActivity(&controller, nullptr);
        bool created = false;
        QObject::connect(activity, &CreateWalletActivity::created, [&] { created = true; });
        activity->create();
        CreateWalletDialog* dialog = VisibleTopLevel<CreateWalletDialog>();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("wallet_name_line_edit"), "vault <&>");
        BoxSequence boxes({"OK"});
        QTest::mouseClick(OkOf(dialog), Qt::LeftButton);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !activity; }));
        ASSERT_EQ(boxes.Boxes().size(), 1);
        EXPECT_EQ(boxes.Boxes()[0].title, "Create wallet failed");
        EXPECT_FALSE(boxes.Boxes()[0].text.isEmpty());
        EXPECT_FALSE(created);
        EXPECT_EQ(added, 1);
    }

    // Cancel at the create dialog and at the passphrase dialog: nothing.
    for (bool at_passphrase : {false, true}) {
        QPointer<CreateWalletActivity> activity = new CreateWalletActivity(&controller, nullptr);
        activity->create();
        CreateWalletDialog* dialog = VisibleTopLevel<CreateWalletDialog>();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("wallet_name_line_edit"), "never");
        if (at_passphrase) {
            ClickIndicator(dialog->findChild<QCheckBox*>("encrypt_wallet_checkbox"));
            QTest::mouseClick(OkOf(dialog), Qt::LeftButton);
            AskPassphraseDialog* ask = VisibleTopLevel<AskPassphraseDialog>();
            ASSERT_NE(ask, nullptr);
            // The user's click arrives through the event loop.
            QTimer::singleShot(0, ask, [ask] { QTest::mouseClick(ask->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel), Qt::LeftButton); });
        } else {
            QTimer::singleShot(0, dialog, [dialog] { QTest::mouseClick(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel), Qt::LeftButton); });
        }
        EXPECT_FALSE(VisibleTopLevel<QProgressDialog>());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !activity; })) << "cancelled at the " << (at_passphrase ? "passphrase" : "create") << " dialog";
        EXPECT_FALSE(IsLoaded("never"));
    }

    // Open: the default wallet's bracketed name in the label; none exists.
    {
        QPointer<OpenWalletActivity> activity = new OpenWalletActivity(&controller, nullptr);
        BoxSequence boxes({"OK"});
        activity->open("");
        // Made at once, shown from the next pass of the event loop.
        QProgressDialog* busy = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QProgressDialog*>(widget)) busy = found;
        }
        ASSERT_NE(busy, nullptr);
        EXPECT_EQ(busy->windowTitle(), "Open Wallet");
        EXPECT_EQ(busy->labelText(), QString::fromUtf8("Opening Wallet <b>[default wallet]</b>\u2026"));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !activity; }));
        ASSERT_EQ(boxes.Boxes().size(), 1);
        EXPECT_EQ(boxes.Boxes()[0].title, "Open wallet failed");
    }
    // Open a wallet of the directory that is not loaded.
    Create("shelf").reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == 2; }));
    UnloadElsewhere("shelf");
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == 1; }));
    {
        QPointer<OpenWalletActivity> activity = new OpenWalletActivity(&controller, nullptr);
        WalletModel* opened = nullptr;
        QObject::connect(activity, &OpenWalletActivity::opened, [&](WalletModel* model) { opened = model; });
        activity->open("shelf");
        ASSERT_TRUE(ProcessEventsUntil([&] { return !activity; }));
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->walletName(), "shelf");
        EXPECT_EQ(controller.walletModels().size(), 2u);
    }

    // A second controller registers what is loaded.
    {
        WalletController late(*m_client, nullptr, nullptr);
        QPointer<LoadWalletsActivity> activity = new LoadWalletsActivity(&late, nullptr);
        activity->load();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !activity; }));
        EXPECT_EQ(late.walletModels().size(), 2u);
    }

    // No passphrase reached the log.
    EXPECT_EQ(s_node->DebugLogText().find(secret), std::string::npos);
}

namespace {
bool InMempool(RegtestNode& node, const uint256& txid)
{
    const UniValue pool = node.Rpc("getrawmempool");
    for (size_t i = 0; i < pool.size(); ++i) {
        if (pool[i].get_str() == txid.GetHex()) return true;
    }
    return false;
}
} // namespace

TEST_F(GuiWalletsOnRegtestNode, FeeBumpReplacementAndChildPays)
{
    RegisterMetaTypes();
    WalletModel model(Create("bumper"), *m_client, nullptr);
    auto payee = Create("receiver");
    Mine(model.wallet(), COINBASE_MATURITY + 1);
    const QString to = QString::fromStdString(NewAddress(*payee));
    const CAsset pegged = Params().GetConsensus().pegged_asset;

    auto send = [&](CAmount amount) {
        PreparedTransaction prepared({Recipient(to.toStdString(), amount)});
        wallet::CCoinControl coin_control;
        coin_control.m_signal_rbf = true;
        wallet::BlindDetails blind;
        wallet::BlindDetails* details = g_con_quillonmode ? &blind : nullptr;
        EXPECT_EQ(model.prepareSend(prepared, details, coin_control).status, WalletModel::Ok);
        EXPECT_EQ(model.sendPrepared(prepared, details).status, WalletModel::Ok);
        return prepared.transaction()->GetHash();
    };
    const uint256 first = send(COIN);
    ASSERT_TRUE(InMempool(*s_node, first));
    EXPECT_TRUE(model.canSpeedUp(first));

    // Fee bump: previewed, confirmed after the count, replaces the original.
    int64_t vsize = 0;
    CAmount new_fee = 0;
    QString error;
    ASSERT_TRUE(model.previewFeeIncrease(first, CAsset(), CFeeRate(50000), vsize, new_fee, error)) << error.toStdString();
    EXPECT_GT(vsize, 0);
    EXPECT_GT(new_fee, 0);
    uint256 bumped;
    {
        EnabledButtonPress clicker(QMessageBox::Yes, "fee-increase-question");
        ASSERT_TRUE(model.increaseFee(first, FeeChoice{CAsset(), CFeeRate(50000)}, bumped));
        EXPECT_TRUE(clicker.pressed);
        EXPECT_TRUE(clicker.text.contains("Do you want to increase the fee?"));
        EXPECT_TRUE(clicker.text.contains("<tr><td>Current fee:</td>"));
        EXPECT_TRUE(clicker.text.contains("<tr><td>Increase:</td>"));
        EXPECT_TRUE(clicker.text.contains("<tr><td>New fee:</td>"));
    }
    EXPECT_FALSE(InMempool(*s_node, first));
    EXPECT_TRUE(InMempool(*s_node, bumped));

    // Replacement: one new recipient, recorded as replacing.
    ASSERT_TRUE(model.previewReplacement(bumped, to, pegged, COIN / 2, CAsset(), CFeeRate(100000), vsize, error)) << error.toStdString();
    uint256 replacement;
    {
        BoxSequence boxes({"OK"});
        const bool replaced = model.replaceTransaction(bumped, ReplacementRequest{to, pegged, COIN / 2, CAsset(), CFeeRate(100000)}, replacement);
        ASSERT_TRUE(replaced) << (boxes.Boxes().isEmpty() ? std::string() : boxes.Boxes()[0].text.toStdString());
    }
    const wallet::CWalletTx* record = model.wallet().wallet()->GetWalletTx(replacement);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->mapValue.count("replaces_txid"), 1u);
    EXPECT_EQ(record->mapValue.at("replaces_txid"), bumped.GetHex());

    // A child spending the replacement's own change.
    const SharedTransaction parent = model.wallet().getTx(replacement);
    ASSERT_TRUE(parent);
    uint32_t own = 0;
    const interfaces::WalletTxSummary summary = model.wallet().getWalletTx(replacement);
    while (own < summary.txout_is_mine.size() && !summary.txout_is_mine[own]) ++own;
    ASSERT_LT(own, summary.txout_is_mine.size());
    ASSERT_TRUE(model.canSpeedUp(replacement));
    ASSERT_TRUE(model.previewChildTransaction(replacement, own, to, COIN / 10, CAsset(), CFeeRate(200000), vsize, error)) << error.toStdString();
    uint256 child;
    ASSERT_TRUE(model.speedUpTransaction(replacement, SpeedUpRequest{own, to, COIN / 10, CAsset(), CFeeRate(200000)}, child));
    const SharedTransaction child_tx = model.wallet().getTx(child);
    ASSERT_TRUE(child_tx);
    bool spends_chosen = false;
    for (const CTxIn& in : child_tx->vin) spends_chosen |= in.prevout == COutPoint(replacement, own);
    EXPECT_TRUE(spends_chosen);

    // Refusals: each with the dialog's own title and text, nothing committed.
    struct Refusal {
        const char* what;
        std::function<bool(uint256&)> run;
        const char* title;
        const char* text;
    };
    const uint256 unknown = uint256S("77");
    const std::vector<Refusal> refusals{
        {"replace unknown", [&](uint256& out) { return model.replaceTransaction(unknown, {to, pegged, COIN, CAsset(), CFeeRate(1000)}, out); },
         "Replace transaction", "This transaction is no longer unconfirmed."},
        {"replace to a bad address", [&](uint256& out) { return model.replaceTransaction(child, {"bad", pegged, COIN, CAsset(), CFeeRate(1000)}, out); },
         "Replace transaction", "Invalid address."},
        {"replace with zero", [&](uint256& out) { return model.replaceTransaction(child, {to, pegged, 0, CAsset(), CFeeRate(1000)}, out); },
         "Replace transaction", "Invalid amount."},
        {"speed up unknown", [&](uint256& out) { return model.speedUpTransaction(unknown, {0, to, COIN, CAsset(), CFeeRate(1000)}, out); },
         "Speed up", "This transaction is no longer unconfirmed."},
        {"speed up zero before a bad address", [&](uint256& out) { return model.speedUpTransaction(child, {0, "bad", 0, CAsset(), CFeeRate(1000)}, out); },
         "Speed up", "Invalid amount."},
        {"bump unknown", [&](uint256& out) { return model.increaseFee(unknown, {CAsset(), CFeeRate(1000)}, out); },
         "Increase fee error", nullptr},
    };
    for (const Refusal& r : refusals) {
        BoxSequence boxes({"OK"});
        uint256 out;
        EXPECT_FALSE(r.run(out)) << r.what;
        ASSERT_EQ(boxes.Boxes().size(), 1) << r.what;
        EXPECT_EQ(boxes.Boxes()[0].title, r.title) << r.what;
        if (r.text) {
            EXPECT_EQ(boxes.Boxes()[0].text, r.text) << r.what;
        }
        EXPECT_TRUE(out.IsNull()) << r.what;
    }
    // Past the outputs: false without a box.
    {
        BoxSequence boxes({"OK"});
        uint256 out;
        EXPECT_FALSE(model.speedUpTransaction(child, {999, to, COIN, CAsset(), CFeeRate(1000)}, out));
        EXPECT_TRUE(boxes.Boxes().isEmpty());
        EXPECT_FALSE(model.previewChildTransaction(child, 999, to, COIN, CAsset(), CFeeRate(1000), vsize, error));
        EXPECT_EQ(error, "the transaction is gone");
    }

    // A child the node refuses (no fee at all) is still stored by the
    // wallet: the user is told, and neither it (the pool does not hold it)
    // nor its parent (whose own output it spends) can be sped up.
    ASSERT_TRUE(model.canSpeedUp(child));
    EXPECT_TRUE(model.speedUpRefusal(child).isEmpty());
    uint32_t child_change = 0;
    const interfaces::WalletTxSummary child_summary = model.wallet().getWalletTx(child);
    while (child_change < child_summary.txout_is_mine.size() && !child_summary.txout_is_mine[child_change]) ++child_change;
    ASSERT_LT(child_change, child_summary.txout_is_mine.size());
    uint256 refused;
    {
        BoxSequence boxes({"OK"});
        ASSERT_TRUE(model.speedUpTransaction(child, SpeedUpRequest{child_change, to, COIN / 100, CAsset(), CFeeRate(0)}, refused));
        ASSERT_EQ(boxes.Boxes().size(), 1) << "the refusal is said";
        EXPECT_EQ(boxes.Boxes()[0].title, "Speed up");
        EXPECT_TRUE(boxes.Boxes()[0].text.contains("this node refused it")) << boxes.Boxes()[0].text.toStdString();
    }
    EXPECT_FALSE(InMempool(*s_node, refused));
    struct NoChild {
        const char* what;
        uint256 txid;
        const char* reason;
    };
    for (const NoChild& t : std::initializer_list<NoChild>{
             {"a parent whose own outputs are all spent", child, "Every output of it this wallet holds is spent already"},
             {"a payment the pool never took in", refused, "This node's pool does not hold the transaction"},
             {"one the wallet does not hold", unknown, "This wallet does not hold the transaction."},
         }) {
        EXPECT_FALSE(model.canSpeedUp(t.txid)) << t.what;
        EXPECT_TRUE(model.speedUpRefusal(t.txid).startsWith(t.reason)) << t.what << ": " << model.speedUpRefusal(t.txid).toStdString();
    }
    // Abandoned, the refused child frees its parent's output again.
    ASSERT_TRUE(model.wallet().abandonTransaction(refused));
    EXPECT_TRUE(model.canSpeedUp(child));
    EXPECT_TRUE(model.speedUpRefusal(refused).startsWith("This transaction has been abandoned")) << model.speedUpRefusal(refused).toStdString();

    // Confirmed: nothing left to speed up.
    Mine(model.wallet(), 1);
    EXPECT_EQ(model.speedUpRefusal(child), "This transaction is no longer unconfirmed.");
    EXPECT_FALSE(model.canSpeedUp(child));
    EXPECT_FALSE(model.canSpeedUp(unknown));
}

// A locked wallet cannot sign a draft: the child is drafted unsigned and
// sized for its signatures, as the wallet sizes what it signs later, so
// the size (and the child-pays dialog's totals, priced on it) is the one
// the signed child has once the wallet is unlocked, not a guess.
TEST_F(GuiWalletsOnRegtestNode, ALockedWalletsChildIsSizedForItsSignatures)
{
    RegisterMetaTypes();
    WalletModel model(Create("lockedchild"), *m_client, nullptr);
    Mine(model.wallet(), COINBASE_MATURITY + 1);
    const QString to = QString::fromStdString(NewAddress(model.wallet()));
    PreparedTransaction prepared({Recipient(to.toStdString(), COIN)});
    wallet::CCoinControl coin_control;
    coin_control.m_signal_rbf = true;
    wallet::BlindDetails blind;
    wallet::BlindDetails* details = g_con_quillonmode ? &blind : nullptr;
    ASSERT_EQ(model.prepareSend(prepared, details, coin_control).status, WalletModel::Ok);
    ASSERT_EQ(model.sendPrepared(prepared, details).status, WalletModel::Ok);
    const uint256 parent = prepared.transaction()->GetHash();
    ASSERT_TRUE(InMempool(*s_node, parent));

    const SecureString passphrase("locked child");
    ASSERT_TRUE(model.setEncrypted(passphrase));
    ASSERT_EQ(model.encryptionState(), WalletModel::Locked);
    const CFeeRate rate(20000);
    int64_t locked = 0;
    QString error;
    ASSERT_TRUE(model.previewChildTransaction(parent, 0, to, COIN / 2, CAsset(), rate, locked, error)) << error.toStdString();
    // The dialog's totals are the fee of that size, not of a guess.
    {
        ChildPaysDialog dialog(model, parent);
        ASSERT_TRUE(dialog.loaded());
        const QString notes = dialog.findChild<QLabel*>("notes")->text();
        EXPECT_FALSE(notes.contains("The child's size is an estimate")) << notes.toStdString();
        int64_t size = 0;
        ASSERT_TRUE(model.previewChildTransaction(parent, dialog.outputIndex(), dialog.recipient(), dialog.amount(), dialog.feeAsset(),
                                                  CFeeRate(dialog.feeRate()), size, error))
            << error.toStdString();
        const QString total = dialog.findChild<QLineEdit*>("child3")->text();
        EXPECT_EQ(std::llround(total.toDouble() * 1e8), CFeeRate(dialog.feeRate()).GetFeeInAsset(static_cast<uint32_t>(size), dialog.feeAsset()))
            << total.toStdString() << " for " << size << " bytes";
    }
    ASSERT_TRUE(model.setLocked(false, passphrase));
    int64_t unlocked = 0;
    ASSERT_TRUE(model.previewChildTransaction(parent, 0, to, COIN / 2, CAsset(), rate, unlocked, error)) << error.toStdString();
    // A real signature is at most the dummy's size (71 or 72 bytes): the
    // sizes differ by no more than a byte.
    EXPECT_GE(locked, unlocked);
    EXPECT_LE(locked - unlocked, 1) << "locked " << locked << ", signed " << unlocked;
    EXPECT_LT(locked, 1100 / 2) << "a one-input child, not the 1100-byte guess";
}

// The passphrase dialog over an encrypted wallet, typed into as a user
// does: a wrong passphrase on unlock is said and the dialog stays (the
// wallet locked); a change whose two new passphrases differ is refused
// before the wallet is asked, so a typo cannot lock the user out.
TEST_F(GuiWalletsOnRegtestNode, PassphraseDialogRefusesAWrongPassphraseAndAMismatch)
{
    WalletModel model(Create("guarded"), *m_client, nullptr);
    const SecureString passphrase("correct horse");
    ASSERT_TRUE(model.setEncrypted(passphrase));
    ASSERT_EQ(model.encryptionState(), WalletModel::Locked);
    const struct {
        AskPassphraseDialog::Mode mode;
        const char* typed[3];
        const char* title;
        const char* text;
    } cases[] = {
        {AskPassphraseDialog::UnlockWallet, {"correct hors", "", ""}, "Wallet unlock failed", "The passphrase entered for the wallet decryption was incorrect."},
        {AskPassphraseDialog::ChangePassphrase, {"correct horse", "battery staple", "battery stapler"}, "Wallet encryption failed", "The supplied passphrases do not match."},
    };
    for (const auto& c : cases) {
        AskPassphraseDialog dialog(c.mode, nullptr);
        dialog.setWalletModel(&model);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const char* fields[3] = {"passEdit1", "passEdit2", "passEdit3"};
        for (int i = 0; i < 3; ++i) {
            if (*c.typed[i]) QTest::keyClicks(dialog.findChild<QLineEdit*>(fields[i]), c.typed[i]);
        }
        BoxSequence boxes({"OK"});
        QTest::mouseClick(OkOf(&dialog), Qt::LeftButton);
        ASSERT_EQ(boxes.Boxes().size(), 1) << c.title;
        EXPECT_EQ(boxes.Boxes()[0].title, c.title);
        EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
        // Not accepted: the dialog is still open for another try.
        EXPECT_TRUE(dialog.isVisible()) << c.title;
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.title;
        EXPECT_EQ(model.encryptionState(), WalletModel::Locked) << c.title;
        if (c.mode == AskPassphraseDialog::ChangePassphrase) {
            EXPECT_TRUE(SaveScreenshot(dialog, "passphrase_change_mismatch"));
        }
    }
    // The passphrase is the one it was: neither new text took its place.
    EXPECT_FALSE(model.setLocked(false, SecureString("battery staple")));
    EXPECT_FALSE(model.setLocked(false, SecureString("battery stapler")));
    EXPECT_TRUE(model.setLocked(false, passphrase));
    EXPECT_TRUE(model.setLocked(true));
}
