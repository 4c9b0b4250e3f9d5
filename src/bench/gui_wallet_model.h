// The GUI side of a benchmark wallet: the wallet in a context of its own,
// the node interface, options, client and wallet models over it, as the
// program builds them for a loaded wallet. Destroyed in reverse order,
// the wallet last.
#ifndef KORVANE_BENCH_GUI_WALLET_MODEL_H
#define KORVANE_BENCH_GUI_WALLET_MODEL_H

// Before any Qt header: the node's headers use the word Qt defines as a macro.
#include <test/util/wallet/node_fixture.h>

#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

#include <common/args.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <node/interfaces.h>
#include <wallet/context.h>
#include <wallet/wallet.h>

#include <QString>

#include <memory>

namespace benchqt {

struct GuiWalletModel {
    wallet_test::InProcessNode& node;
    std::shared_ptr<wallet::CWallet> wallet;
    wallet::WalletContext context;
    std::unique_ptr<interfaces::WalletLoader> loader;
    std::unique_ptr<interfaces::Node> node_interface;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<const PlatformStyle> style;
    std::unique_ptr<WalletModel> model;

    /** with_loader: the node also gets a wallet loader of its own (pages
     *  that ask how many wallets the program holds need one). */
    GuiWalletModel(wallet_test::InProcessNode& in_node, std::shared_ptr<wallet::CWallet> in_wallet, bool with_loader)
        : node(in_node), wallet(std::move(in_wallet))
    {
        context.chain = &node.Chain();
        context.args = &g_args;
        {
            std::lock_guard wallets(context.wallets_lock);
            context.loaded_wallets.push_back(wallet);
        }
        if (with_loader) {
            loader = interfaces::MakeWalletLoader(node.Chain(), g_args);
            node.Context().wallet_loader = loader.get();
        }
        node_interface = node::CreateNodeInterface(&node.Context());
        options = std::make_unique<OptionsModel>();
        client = std::make_unique<ClientModel>(*node_interface, options.get());
        style.reset(PlatformStyle::Instantiate(QStringLiteral("other")));
        model = std::make_unique<WalletModel>(interfaces::MakeWallet(context, wallet), *client, style.get());
    }
    ~GuiWalletModel()
    {
        model.reset();
        client.reset();
        options.reset();
        if (loader) {
            node.Context().wallet_loader = nullptr;
            loader.reset();
        }
        {
            std::lock_guard wallets(context.wallets_lock);
            context.loaded_wallets.clear();
        }
        wallet.reset();
    }
    GuiWalletModel(const GuiWalletModel&) = delete;
    GuiWalletModel& operator=(const GuiWalletModel&) = delete;
};

} // namespace benchqt

#endif // KORVANE_BENCH_GUI_WALLET_MODEL_H
