// What the GUI does through the wallet loader on a running node: create,
// load and restore wallets (each announced to the load callbacks registered
// at that time, each marked to load on start), list the loaded wallets and
// the wallet directory, and destroy the loader while interfaces over its
// wallets are still held by owners that let go when told of the unload.
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <univalue.h>
#include <util/time.h>
#include <wallet/context.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace wallet_test;

namespace {

/** The loaded wallet named name, as a weak reference. */
std::weak_ptr<wallet::CWallet> Held(interfaces::WalletLoader& loader, const std::string& name)
{
    // Returning a weak reference lets a test ask later whether the wallet was destroyed without
    // keeping it alive itself. If no loaded wallet has this name, the result is an empty
    // reference, for which expired() is already true.
    for (const auto& w : wallet::GetWallets(*loader.context())) {
        if (w->GetName() == name) return w;
    }
    return {};
}

// Keeps the order of the given list, so comparing the result checks the order of the wallets as
// well as their names.
std::vector<std::string> Names(const std::vector<std::unique_ptr<interfaces::Wallet>>& wallets)
{
    std::vector<std::string> names;
    for (const auto& w : wallets) names.push_back(w->getWalletName());
    return names;
}

TEST(WalletLoaderInterfaceTest, CreateLoadRestoreAndAnnounce)
{
    // Locals are destroyed in reverse order, so the loader goes before the environment and the
    // node whose chain it works on.
    InProcessNode node(NodeChain::GENERATED);
    ASSERT_TRUE(node.Ok());
    LifeEnv env(&node.Chain());
    std::unique_ptr<interfaces::WalletLoader> loader = interfaces::MakeWalletLoader(node.Chain(), g_args);
    EXPECT_TRUE(loader->listWalletDir().empty());
    EXPECT_TRUE(loader->getWallets().empty());

    // Declared before the handler because the callback writes to it by reference, also when a
    // failed ASSERT leaves the test early.
    std::vector<std::string> announced;
    std::unique_ptr<interfaces::Handler> announcements =
        loader->handleLoadWallet([&](std::unique_ptr<interfaces::Wallet> wallet) { announced.push_back(wallet->getWalletName()); });

    bilingual_str error;
    std::vector<bilingual_str> warnings;
    std::unique_ptr<interfaces::Wallet> a = loader->createWallet("a", SecureString(), wallet::WALLET_FLAG_DESCRIPTORS, error, warnings);
    ASSERT_TRUE(a) << error.untranslated;
    EXPECT_FALSE(a->isCrypted());
    EXPECT_EQ(announced, (std::vector<std::string>{"a"}));

    // Cleared so that a non-empty error after the next call can only come from that call.
    error = {};
    EXPECT_FALSE(loader->createWallet("a", SecureString("pw"), wallet::WALLET_FLAG_DESCRIPTORS, error, warnings));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(announced.size(), 1u) << "a failed creation is not announced";

    error = {};
    EXPECT_FALSE(loader->loadWallet("missing", error, warnings));
    EXPECT_FALSE(error.empty());

    const fs::path backup = env.Root() / "a.bak";
    ASSERT_TRUE(a->backupWallet(PathToUtf8String(backup)));
    std::unique_ptr<interfaces::Wallet> r = loader->restoreWallet(backup, "r", error, warnings);
    ASSERT_TRUE(r) << error.untranslated;
    EXPECT_EQ(announced, (std::vector<std::string>{"a", "r"}));

    // Every created, loaded or restored wallet is loaded on the next start.
    const UniValue setting = node.Chain().getRwSetting("wallet");
    // Entries follow the order of creation. The failed second "a" and the failed load of "missing"
    // left nothing behind.
    EXPECT_EQ(setting.write(), R"(["a","r"])");

    announcements.reset();
    std::unique_ptr<interfaces::Wallet> b = loader->createWallet("b", SecureString("pw"), wallet::WALLET_FLAG_DESCRIPTORS, error, warnings);
    ASSERT_TRUE(b) << error.untranslated;
    EXPECT_TRUE(b->isCrypted());
    EXPECT_EQ(announced.size(), 2u) << "never after the handler went";
    EXPECT_EQ(Names(loader->getWallets()), (std::vector<std::string>{"a", "r", "b"}));

    // Taken out of the list, then loaded again once released.
    std::weak_ptr<wallet::CWallet> b_held = Held(*loader, "b");
    // An empty reference would make the expired check further down pass without the wallet ever
    // having been found.
    ASSERT_FALSE(b_held.expired());
    // Removal takes the wallet off the list, but the interface in b is still there, so b is
    // dropped as well before the wallet is expected to be gone.
    EXPECT_TRUE(b->remove());
    b.reset();
    EXPECT_TRUE(b_held.expired());
    EXPECT_EQ(Names(loader->getWallets()), (std::vector<std::string>{"a", "r"}));
    std::vector<std::string> announced_again;
    auto again = loader->handleLoadWallet([&](std::unique_ptr<interfaces::Wallet> wallet) {
        // The wallet was encrypted with "pw" on creation and loadWallet takes no passphrase, so it
        // is already locked when listeners hear of it.
        EXPECT_TRUE(wallet->isLocked());
        announced_again.push_back(wallet->getWalletName());
    });
    b = loader->loadWallet("b", error, warnings);
    ASSERT_TRUE(b) << error.untranslated;
    EXPECT_TRUE(b->isLocked());
    EXPECT_EQ(announced_again, (std::vector<std::string>{"b"})) << "a load is announced too";
    again.reset();
    // Reloading appends: "b" comes after "r" again.
    EXPECT_EQ(Names(loader->getWallets()), (std::vector<std::string>{"a", "r", "b"}));

    // Sorted first, so the check doesn't depend on the order in which the directory is read.
    std::vector<std::string> listed = loader->listWalletDir();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "b", "r"}));
    a.reset();
    r.reset();
    b.reset();
}

TEST(WalletLoaderInterfaceTest, DestroyedWhileOwnersHoldInterfaces)
{
    InProcessNode node(NodeChain::GENERATED);
    ASSERT_TRUE(node.Ok());
    LifeEnv env(&node.Chain());
    auto loader = interfaces::MakeWalletLoader(node.Chain(), g_args);
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    for (const char* name : {"x", "y"}) {
        // The returned interface is a temporary that dies with this statement, so it is no extra
        // holder during the unload.
        ASSERT_TRUE(loader->createWallet(name, SecureString(), wallet::WALLET_FLAG_DESCRIPTORS, error, warnings)) << error.untranslated;
    }

    // An owner like the GUI's wallet model: it lets go when told of the unload.
    struct Owner {
        std::unique_ptr<interfaces::Wallet> wallet;
        std::unique_ptr<interfaces::Handler> unload;
        bool told{false};
    };
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<std::weak_ptr<wallet::CWallet>> held;
    for (auto& w : loader->getWallets()) {
        auto owner = std::make_unique<Owner>();
        // The callback captures the raw pointer because the unique_ptr is moved into owners below.
        // The Owner itself stays at the same heap address, so the pointer remains valid as long as
        // owners keeps it.
        Owner* o = owner.get();
        held.push_back(Held(*loader, w->getWalletName()));
        // Registered, like the name lookup above, while w still holds the interface; the move
        // below leaves w null.
        owner->unload = w->handleUnload([o] {
            o->told = true;
            o->unload->disconnect();
            // An unload returns only once the last holder has let go, so the interface must be
            // released inside the callback.
            o->wallet.reset();
        });
        owner->wallet = std::move(w);
        owners.push_back(std::move(owner));
    }
    // Makes sure the loops below really check two wallets rather than pass on empty lists.
    ASSERT_EQ(owners.size(), 2u);
    loader->flush();
    loader->stop();
    // The flags are read right afterwards without waiting, so the owners must have been told by
    // the time the destruction returns.
    loader.reset();
    for (const auto& owner : owners) {
        EXPECT_TRUE(owner->told);
        EXPECT_FALSE(owner->wallet);
    }
    for (const auto& w : held) EXPECT_TRUE(w.expired());
}

TEST(WalletLoaderInterfaceTest, MockTimeGoesThroughAndZeroSwitchesItOff)
{
    InProcessNode node(NodeChain::GENERATED);
    ASSERT_TRUE(node.Ok());
    LifeEnv env(&node.Chain());
    auto loader = interfaces::MakeWalletLoader(node.Chain(), g_args);
    // The mock time is shared by the whole process, so it is put back at the end. The checks in
    // between are EXPECTs, which let the test reach that line even when one fails.
    const auto saved = GetMockTime();
    loader->setMockTime(1'700'000'000);
    EXPECT_EQ(GetMockTime(), 1'700'000'000);
    loader->setMockTime(0);
    EXPECT_EQ(GetMockTime(), 0);
    SetMockTime(saved);
}

} // namespace
