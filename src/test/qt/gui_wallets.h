// The GUI side of a started regtest node as the program makes it: the
// client model and the wallet controller, with every wallet model the
// controller adds, in order. Wallets made through the node's createwallet
// arrive here once the controller has built their models.
#ifndef KORVANE_TEST_QT_GUI_WALLETS_H
#define KORVANE_TEST_QT_GUI_WALLETS_H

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

struct GuiWallets {
    WalletRegtestNode& node;
    const std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
    OptionsModel options;
    ClientModel client;
    WalletController controller;
    std::vector<WalletModel*> models;

    explicit GuiWallets(WalletRegtestNode& started) : node(started), client(started.Node(), &options), controller(client, style.get(), nullptr)
    {
        QObject::connect(&controller, &WalletController::walletAdded, [this](WalletModel* m) { models.push_back(m); });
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
        ProcessEventsUntil([&] {
            for (WalletModel* m : models) {
                if (m->walletName() == QString::fromStdString(name)) made = m;
            }
            return made != nullptr;
        });
        return made;
    }
};

#endif // KORVANE_TEST_QT_GUI_WALLETS_H
