// The main window over a real regtest node with wallets, built as the
// program builds it: the client model, a wallet controller attached, the
// window shown at 1000 × 650 and exposed. Torn down window first, node last.
#ifndef KORVANE_TEST_QT_WALLET_WINDOW_H
#define KORVANE_TEST_QT_WALLET_WINDOW_H

#include <qt/clientmodel.h>
#include <qt/korvanegui.h>
#include <qt/networkstyle.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <test/qt/wallet_node.h>

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

struct WalletWindow {
    WalletRegtestNode node;
    std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
    std::unique_ptr<const NetworkStyle> network{NetworkStyle::forNetwork("regtest")};
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<WalletController> controller;
    std::unique_ptr<RudezuGUI> gui;

    /** The node alone; false with the reason when it does not start. */
    bool StartNode(std::string& error) { return node.Start(error); }
    /** The models and the window over the started node. */
    void ShowWindow()
    {
        ASSERT_TRUE(network);
        client = std::make_unique<ClientModel>(node.Node(), nullptr);
        controller = std::make_unique<WalletController>(*client, style.get(), nullptr);
        gui = std::make_unique<RudezuGUI>(node.Node(), style.get(), network.get());
        gui->setClientModel(client.get(), nullptr);
        gui->attachWalletController(controller.get());
        gui->resize(1000, 650);
        gui->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.get()));
    }
    bool Start(std::string& error)
    {
        if (!StartNode(error)) return false;
        ShowWindow();
        return gui != nullptr && !::testing::Test::HasFatalFailure();
    }
    ~WalletWindow()
    {
        gui.reset();
        controller.reset();
        client.reset();
    }
};

#endif // KORVANE_TEST_QT_WALLET_WINDOW_H
