// The GUI side of a started regtest node as the program makes it: the
// client model and the wallet controller, with every wallet model the
// controller adds, in order. Wallets made through the node's createwallet
// arrive here once the controller has built their models. The client model
// may see the node through another node interface (one that records or
// answers some calls itself), and may go without an options model. For a
// test with a controller of its own: its model of a wallet by name, and
// wallets made until it holds their models.
#ifndef KORVANE_TEST_QT_GUI_WALLETS_H
#define KORVANE_TEST_QT_GUI_WALLETS_H

#include <interfaces/node.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/regtest_node.h>
#include <test/qt/wallet_node.h>

#include <univalue.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

/** Whether the client model has an options model (the program's own
 *  settings, which the wallet models then read) or none. */
enum class ClientOptions { Loaded, None };

struct GuiWallets {
    WalletRegtestNode& node;
    const std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
    /** Null with ClientOptions::None. */
    const std::unique_ptr<OptionsModel> options;
    ClientModel client;
    WalletController controller;
    std::vector<WalletModel*> models;

    explicit GuiWallets(WalletRegtestNode& started, ClientOptions with = ClientOptions::Loaded) : GuiWallets(started, started.Node(), with) {}
    /** The client model over seen, which stands in front of the started
     *  node's own interface; it lives longer than this. */
    GuiWallets(WalletRegtestNode& started, interfaces::Node& seen, ClientOptions with = ClientOptions::Loaded)
        : node(started), options(with == ClientOptions::Loaded ? std::make_unique<OptionsModel>() : nullptr), client(seen, options.get()),
          controller(client, style.get(), nullptr)
    {
        QObject::connect(&controller, &WalletController::walletAdded, [this](WalletModel* m) { models.push_back(m); });
    }

    /** The model the controller added last for the wallet with that name,
     *  null if none. */
    WalletModel* Named(const QString& name) const
    {
        for (auto m = models.rbegin(); m != models.rend(); ++m) {
            if ((*m)->walletName() == name) return *m;
        }
        return nullptr;
    }
    WalletModel* Named(const std::string& name) const { return Named(QString::fromStdString(name)); }
    WalletModel* Named(const char* name) const { return Named(QString::fromUtf8(name)); }

    /** Gives the model (none: nothing) the client model, so that it follows
     *  the chain and polls its balances; answers the model. */
    WalletModel* Polled(WalletModel* model)
    {
        if (model) model->setClientModel(&client);
        return model;
    }

    /** createwallet of name with its further arguments; the wallet's model
     *  once the controller has added it, null if it never does. */
    WalletModel* Create(const std::string& name, const std::vector<UniValue>& more = {})
    {
        UniValue params(UniValue::VARR);
        params.push_back(name);
        for (const UniValue& v : more) params.push_back(v);
        node.Rpc("createwallet", params);
        WalletModel* made = nullptr;
        ProcessEventsUntil([&] { return (made = Named(QString::fromStdString(name))) != nullptr; });
        return made;
    }
};

/** The model controller holds for the wallet with that name, null if
 *  none. */
inline WalletModel* ControllerModel(const WalletController& controller, const std::string& name)
{
    for (WalletModel* m : controller.walletModels()) {
        if (m->walletName().toStdString() == name) return m;
    }
    return nullptr;
}

/** createwallet of each name in turn, with no further arguments; true once
 *  controller holds a model of each, false if it never does. */
[[nodiscard]] inline bool CreateWallets(WalletRegtestNode& node, const WalletController& controller, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        UniValue params(UniValue::VARR);
        params.push_back(name);
        node.Rpc("createwallet", params);
    }
    return ProcessEventsUntil([&] {
        for (const std::string& name : names) {
            if (!ControllerModel(controller, name)) return false;
        }
        return true;
    });
}

#endif // KORVANE_TEST_QT_GUI_WALLETS_H
