// GuiCoinControlRebuild10k: the coin selection dialog's rebuild in tree
// mode over a regtest wallet's 10,000 coins (500 labelled addresses, the
// coins confirmed in the in-process node's blocks) against the listCoins
// call the rebuild makes, timed interleaved; "ratio" = rebuild ÷ listCoins.
// The dialog, the wallet model and its tables are the program's own, on
// the offscreen platform.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/wallet_receipts.h>
// Before any Qt header: the node's headers use the word Qt defines as a macro.
#include <test/util/wallet/node_fixture.h>

#include <qt/clientmodel.h>
#include <qt/coincontroldialog.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

#include <common/args.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <node/interfaces.h>
#include <wallet/coincontrol.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/records.h>
#include <wallet/wallet.h>

#include <QApplication>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int COINS = 10'000;

void Require(bool ok)
{
    if (!ok) std::abort();
}

void EnsureApplication()
{
    if (QCoreApplication::instance()) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The dialog and the options keep settings: none reach the user's own.
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "bench_korvane";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

struct CoinControlEnv {
    wallet_test::InProcessNode node{wallet_test::NodeChain::GENERATED};
    std::shared_ptr<wallet::CWallet> wallet;
    wallet::WalletContext context;
    std::unique_ptr<interfaces::Node> node_interface;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<const PlatformStyle> style;
    std::unique_ptr<WalletModel> model;

    CoinControlEnv()
    {
        Require(node.Ok());
        const std::vector<uint256> blocks = node.Mine(walletbench::ForeignScript(), 20);
        Require(blocks.size() == 20);
        wallet = std::shared_ptr<wallet::CWallet>(
            new wallet::CWallet(&node.Chain(), "bench", g_args, std::make_unique<wallet::DummyDatabase>()));
        {
            std::lock_guard lock(wallet->m_wallet_mutex);
            Require(wallet->LoadWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS));
            wallet->SetupDescriptorScriptPubKeyMans();
            Require(wallet->SetMasterBlindingKey(GetRandHash()));
            wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
            wallet::ScriptPubKeyMan* spkm = wallet->GetScriptPubKeyMan(OutputType::BECH32, false);
            Require(spkm != nullptr);
            std::vector<CScript> scripts;
            for (int i = 0; i < 500; ++i) {
                CTxDestination dest;
                bilingual_str error;
                Require(spkm->GetNewDestination(OutputType::BECH32, dest, error));
                scripts.push_back(GetScriptForDestination(dest));
                Require(wallet->SetAddressBook(dest, "label " + std::to_string(i), "receive"));
            }
            const int first_height = node.Height() - int(blocks.size()) + 1;
            for (int i = 0; i < COINS; ++i) {
                const SharedTransaction tx =
                    MakeTransactionRef(walletbench::Receipt(scripts[size_t(i) % scripts.size()], (i + 1) * 1000, CPubKey()));
                const size_t block = size_t(i) % blocks.size();
                Require(wallet->LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
                    wtx.tx = tx;
                    wtx.m_state = wallet::TxStateConfirmed(blocks[block], first_height + int(block), 1);
                    wtx.nTimeReceived = 1'700'000'000 + unsigned(i);
                    wtx.nOrderPos = wallet->IncOrderPosNext();
                    return true;
                }));
            }
        }
        context.chain = &node.Chain();
        context.args = &g_args;
        {
            std::lock_guard wallets(context.wallets_lock);
            context.loaded_wallets.push_back(wallet);
        }
        node_interface = node::CreateNodeInterface(&node.Context());
        options = std::make_unique<OptionsModel>();
        client = std::make_unique<ClientModel>(*node_interface, options.get());
        style.reset(PlatformStyle::Instantiate(QStringLiteral("other")));
        model = std::make_unique<WalletModel>(interfaces::MakeWallet(context, wallet), *client, style.get());
    }
    ~CoinControlEnv()
    {
        model.reset();
        client.reset();
        options.reset();
        {
            std::lock_guard wallets(context.wallets_lock);
            context.loaded_wallets.clear();
        }
        wallet.reset();
    }
};

void GuiCoinControlRebuild10k(benchmark::State& state)
{
    EnsureEcc();
    EnsureApplication();
    CoinControlEnv env;
    wallet::CCoinControl selection;
    CoinControlDialog dialog(selection, env.model.get(), env.style.get());
    dialog.findChild<QRadioButton*>("radioTreeMode")->click();
    auto* tree = dialog.findChild<QTreeWidget*>("treeWidget");
    Require(tree->topLevelItemCount() == 500);
    size_t coins = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) coins += size_t(tree->topLevelItem(i)->childCount());
    Require(coins == size_t(COINS));

    size_t listed = 0;
    const auto times = bench_pair::Interleaved(
        state, [&] { dialog.rebuildView(); },
        [&] {
            for (const auto& [dest, list] : env.model->wallet().listCoins()) listed += list.size();
        });
    benchmark::DoNotOptimize(listed);
    state.counters["rebuild_us"] = times.first_us;
    state.counters["listcoins_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(GuiCoinControlRebuild10k)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
