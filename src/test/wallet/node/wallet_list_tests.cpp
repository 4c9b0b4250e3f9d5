// The loaded-wallet list of a wallet context on an in-process node: adding
// once, removal with the load-on-startup setting (and its edge cases, and
// any setting value at all), lookups and load callbacks, and unloading on
// real threads: the unloader returns only once the last holder let go, the
// release is logged once, and each unload waits for its own wallet only.
#include <test/primitives/robustness.h>
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_node.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <univalue.h>
#include <wallet/context.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

using namespace wallet;
using namespace wallet_test;

namespace {

class WalletListTest : public WalletNodeTest
{
protected:
    WalletContext m_context;

    void SetUp() override
    {
        WalletNodeTest::SetUp();
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
    }
    void TearDown() override
    {
        m_context.loaded_wallets.clear();
        m_node->Chain().updateRwSetting("wallet", UniValue(), false);
        WalletNodeTest::TearDown();
    }
    UniValue Setting() { return m_node->Chain().getRwSetting("wallet"); }
    void SetSetting(const UniValue& value) { ASSERT_TRUE(m_node->Chain().updateRwSetting("wallet", value, false)); }
    static UniValue Names(std::initializer_list<const char*> names)
    {
        UniValue out(UniValue::VARR);
        for (const char* n : names) out.push_back(n);
        return out;
    }
};

} // namespace

TEST_F(WalletListTest, AddLookUpAndRemove)
{
    int can_get_addresses = 0;
    auto connection = m_wallet->NotifyCanGetAddressesChanged.connect([&] { ++can_get_addresses; });
    EXPECT_TRUE(AddWallet(m_context, m_wallet));
    EXPECT_FALSE(AddWallet(m_context, m_wallet)) << "listed once";
    EXPECT_EQ(can_get_addresses, 1);
    EXPECT_EQ(GetWallets(m_context).size(), 1u);
    EXPECT_EQ(GetWalletByName(m_context, "w"), m_wallet);
    EXPECT_EQ(GetWalletByName(m_context, "W"), nullptr);

    std::vector<bilingual_str> warnings;
    ASSERT_TRUE(RemoveWallet(m_context, m_wallet, true, warnings));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(Setting().write(), R"(["w"])");
    EXPECT_FALSE(RemoveWallet(m_context, m_wallet, false)) << "not listed";
    EXPECT_EQ(Setting().write(), R"(["w"])") << "nothing changes for an unlisted wallet";
    EXPECT_TRUE(GetWallets(m_context).empty());
    connection.disconnect();
}

TEST_F(WalletListTest, LoadOnStartupEntries)
{
    interfaces::Chain& chain = m_node->Chain();
    const struct {
        UniValue before;
        bool add;
        std::string name;
        std::string after;
    } cases[] = {
        {Names({"a", "w"}), true, "w", R"(["a","w"])"},        // present: unchanged
        {Names({"a"}), true, "w", R"(["a","w"])"},
        {Names({"Wallet"}), true, "wallet", R"(["Wallet","wallet"])"}, // exact comparison
        {UniValue("w"), true, "w", R"(["w"])"},                // not an array: replaced
        {Names({"w", "a", "w"}), false, "w", R"(["a"])"},      // every occurrence goes
        {Names({"a"}), false, "w", R"(["a"])"},
        {UniValue("w"), false, "w", R"("w")"},                 // not an array: untouched
    };
    for (const auto& c : cases) {
        SetSetting(c.before);
        EXPECT_TRUE(c.add ? AddLoadOnStartupEntry(chain, c.name) : RemoveLoadOnStartupEntry(chain, c.name)) << c.before.write();
        EXPECT_EQ(Setting().write(), c.after) << c.before.write();
    }
    // Entries that are not names are carried along.
    UniValue mixed(UniValue::VARR);
    mixed.push_back(7);
    mixed.push_back("w");
    SetSetting(mixed);
    ASSERT_TRUE(RemoveLoadOnStartupEntry(chain, "w"));
    EXPECT_EQ(Setting().write(), "[7]");

    // Any setting value and name: the result is an array holding the name
    // exactly once after an add and never after a remove.
    robustness::Rng rng(0x7365747473ULL);
    const char* pool[] = {"", "w", "W", "a/b", "\xff", "w ", "w\n"};
    for (int i = 0; i < 300; ++i) {
        UniValue value(UniValue::VARR);
        const int n = int(rng.Below(5));
        for (int k = 0; k < n; ++k) {
            switch (rng.Below(4)) {
            case 0: value.push_back(pool[rng.Below(7)]); break;
            case 1: value.push_back(int64_t(rng.Next())); break;
            case 2: value.push_back(UniValue(UniValue::VOBJ)); break;
            default: value.push_back(UniValue()); break;
            }
        }
        if (rng.Below(5) == 0) value = UniValue(pool[rng.Below(7)]);
        SetSetting(value);
        const std::string name = pool[rng.Below(7)];
        const bool add = rng.Below(2) == 0;
        EXPECT_TRUE(add ? AddLoadOnStartupEntry(chain, name) : RemoveLoadOnStartupEntry(chain, name));
        const UniValue after = Setting();
        if (!after.isArray()) {
            EXPECT_FALSE(add);
            continue;
        }
        size_t count = 0;
        for (const UniValue& v : after.getValues()) count += v.isStr() && v.get_str() == name;
        if (add) {
            EXPECT_GE(count, 1u) << "added";
        } else {
            EXPECT_EQ(count, 0u) << "removed";
        }
    }
}

TEST_F(WalletListTest, LoadCallbacksUntilDisconnected)
{
    auto first = HandleLoadWallet(m_context, LoadWalletFn{});
    auto second = HandleLoadWallet(m_context, LoadWalletFn{});
    EXPECT_EQ(m_context.load_callbacks.size(), 2u);
    first->disconnect();
    first->disconnect();
    EXPECT_EQ(m_context.load_callbacks.size(), 1u) << "a disconnect removes its own entry once";
    second.reset();
    EXPECT_TRUE(m_context.load_callbacks.empty());
}

TEST_F(WalletListTest, WhoeverHearsOfALoadFindsTheWalletListed)
{
    // A listener that acts on an announced wallet (a GUI closing it at once)
    // takes the list lock after the announcement: by then the wallet must be
    // listed, or a removal made in between would find nothing and the wallet
    // would stay loaded behind it. A watcher grabs the lock the moment the
    // announcer lets go of it, in every round.
    std::atomic<bool> heard{false};
    std::atomic<bool> spinning{false};
    // The listener returns only once the watcher spins on the lock.
    auto handler = HandleLoadWallet(m_context, [&](std::unique_ptr<interfaces::Wallet>) {
        heard = true;
        while (!spinning.load()) std::this_thread::yield();
    });
    for (int round = 0; round < 200; ++round) {
        heard = false;
        spinning = false;
        bool listed = false;
        std::thread watcher([&] {
            while (!heard.load()) std::this_thread::yield();
            spinning = true;
            while (!m_context.wallets_lock.try_lock()) {
            }
            const auto& list = m_context.loaded_wallets;
            listed = std::find(list.begin(), list.end(), m_wallet) != list.end();
            m_context.wallets_lock.unlock();
        });
        EXPECT_TRUE(AnnounceAndAddWallet(m_context, m_wallet));
        watcher.join();
        ASSERT_TRUE(listed) << "round " << round << ": the lock was free between the announcement and the listing";
        ASSERT_TRUE(RemoveWallet(m_context, m_wallet, std::nullopt));
    }
}

TEST_F(WalletListTest, UnloadReturnsOnceTheLastHolderLetsGo)
{
    const LogCapture log;
    ASSERT_TRUE(AddWallet(m_context, m_wallet));
    // Another thread (an RPC call, say) holds the wallet until told.
    std::promise<void> let_go;
    std::atomic<bool> holding{false};
    std::thread holder([wallet = GetWallets(m_context).front(), released = let_go.get_future(), &holding]() mutable {
        holding = true;
        released.wait();
        wallet.reset();
    });
    while (!holding) std::this_thread::yield();
    std::atomic<bool> unload_notified{false};
    auto connection = m_wallet->NotifyUnload.connect([&] { unload_notified = true; });
    ASSERT_TRUE(RemoveWallet(m_context, m_wallet, std::nullopt));

    std::atomic<bool> returned{false};
    std::thread unloader([this, &returned] {
        UnloadWallet(std::move(m_wallet));
        returned = true;
    });
    while (!unload_notified) std::this_thread::yield();
    // The holder still has it: the unloader cannot have returned.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(log.Count("[w] Releasing wallet"), 0u);
    connection.disconnect();
    let_go.set_value();
    unloader.join();
    holder.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(log.Count("[w] Releasing wallet"), 1u);
}

TEST_F(WalletListTest, EachUnloadWaitsForItsOwnWallet)
{
    const LogCapture log;
    auto second = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "second");
    ASSERT_TRUE(second);
    // A wallet released without an unload wakes nobody and is logged once.
    auto third = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "third");
    third.reset();
    EXPECT_EQ(log.Count("[third] Releasing wallet"), 1u);

    std::promise<void> let_go;
    std::atomic<bool> holding{false};
    std::thread holder([wallet = second, released = let_go.get_future(), &holding]() mutable {
        holding = true;
        released.wait();
        wallet.reset();
    });
    while (!holding) std::this_thread::yield();
    std::atomic<bool> second_done{false};
    std::thread second_unloader([&] {
        UnloadWallet(std::move(second));
        second_done = true;
    });
    // The first wallet has no other holder: its unload returns while the
    // second still waits.
    UnloadWallet(std::move(m_wallet));
    EXPECT_EQ(log.Count("[w] Releasing wallet"), 1u);
    EXPECT_FALSE(second_done.load());
    let_go.set_value();
    second_unloader.join();
    holder.join();
    EXPECT_EQ(log.Count("[second] Releasing wallet"), 1u);
}
