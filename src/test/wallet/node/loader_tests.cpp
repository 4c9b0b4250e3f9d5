// The wallet loader on a running node: its verify and load steps load the
// listed wallets into its own context, the wallet directory lists them, and
// destroying the loader unloads every wallet it holds.
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>

#include <interfaces/wallet.h>
#include <wallet/context.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace wallet_test;

namespace {

TEST(WalletLoaderNodeTest, LoadsTheListedWalletsAndUnloadsThemWhenDestroyed)
{
    InProcessNode node(NodeChain::GENERATED);
    ASSERT_TRUE(node.Ok());
    LifeEnv env(&node.Chain());
    for (const auto& [name, descriptors] : std::vector<std::pair<std::string, bool>>{{"w1", true}, {"w2", false}}) {
        LifeResult made = env.Create(name, LifeEnv::NewWalletOptions(descriptors));
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        env.Unload(made.wallet);
    }
    env.ForceList("-wallet", {"w1", "w2"});

    std::unique_ptr<interfaces::WalletLoader> loader = interfaces::MakeWalletLoader(node.Chain(), g_args);
    std::vector<std::string> listed = loader->listWalletDir();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"w1", "w2"}));
    ASSERT_TRUE(loader->verify());
    ASSERT_TRUE(loader->load());
    std::vector<std::weak_ptr<wallet::CWallet>> held;
    {
        wallet::WalletContext& context = *loader->context();
        std::lock_guard lock(context.wallets_lock);
        ASSERT_EQ(context.loaded_wallets.size(), 2u);
        EXPECT_EQ(context.loaded_wallets[0]->GetName(), "w1");
        EXPECT_EQ(context.loaded_wallets[1]->GetName(), "w2");
        for (const auto& wallet : context.loaded_wallets) held.push_back(wallet);
    }
    loader->flush();
    loader->stop();
    loader.reset();
    for (const auto& wallet : held) EXPECT_TRUE(wallet.expired());
}

} // namespace
