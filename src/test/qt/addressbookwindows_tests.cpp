// The main window's address-book and sign/verify actions over a wallet the
// window loaded on the in-process regtest node: each action opens its
// window for the shown wallet, and the open book follows the wallet's
// changes made by commands.
#include <qt/addressbookpage.h>
#include <qt/clientmodel.h>
#include <qt/korvanegui.h>
#include <qt/networkstyle.h>
#include <qt/platformstyle.h>
#include <qt/signverifymessagedialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/address_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_window.h>

#include <QAction>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

using namespace addresstest;

namespace {

// Reads column 1 through the view's own model, so the list holds what the page shows, in its shown
// order. It takes a fresh snapshot on each call, which lets a wait loop poll it.
QStringList Addresses(AddressBookPage& page)
{
    QStringList addresses;
    auto* view = page.findChild<QTableView*>("tableView");
    for (int row = 0; row < view->model()->rowCount(); ++row) addresses << view->model()->index(row, 1).data().toString();
    return addresses;
}

} // namespace

TEST(AddressBookWindowsOnRegtestNode, MainWindowActionsOpenTheBooksAndTheSigningDialog)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletWindow window;
    std::string error;
    ASSERT_TRUE(window.Start(error)) << error;
    WalletRegtestNode& node = window.node;
    // A reference to the window's own pointer, not a second owner: resetting it at the end
    // destroys the main window while the node is still alive.
    std::unique_ptr<RudezuGUI>& gui = window.gui;

    CreateWallet(node, "main");
    // The view for the new wallet appears only as events are processed. Without this wait, the
    // pointer fetched below could be null.
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui->wallets()->currentWalletView() != nullptr; }));
    const QString own = NewAddress(node, "main", "mine", "legacy");
    const QString payee = OutsideAddress(0x51);
    Command(node, "main", "setlabel", Args({payee.toStdString(), "payee"}));
    WalletView* view = gui->wallets()->currentWalletView();
    // The label set by command must reach the address table before the book opens, because the
    // sending list is compared right after opening, with no further wait.
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->walletModel()->addressTableModel()->rowOfAddress(payee) >= 0; }));

    gui->sendingAddressesAction->trigger();
    AddressBookPage* sending = VisibleTopLevel<AddressBookPage>();
    ASSERT_TRUE(sending);
    EXPECT_EQ(sending->windowTitle(), "Sending addresses");
    EXPECT_EQ(sending->objectName(), "sendingAddressesPage");
    // An exact match: the wallet's own address, labelled "mine", must not appear among the sending
    // rows.
    EXPECT_EQ(Addresses(*sending), QStringList{payee});
    // The open book follows the wallet.
    const QString later = OutsideAddress(0x52);
    Command(node, "main", "setlabel", Args({later.toStdString(), "later"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Addresses(*sending).contains(later); }));
    // Both books are of the same type and are looked up by type alone, so this one has to be gone
    // from the screen before the next lookup.
    sending->close();

    gui->receivingAddressesAction->trigger();
    AddressBookPage* receiving = VisibleTopLevel<AddressBookPage>();
    ASSERT_TRUE(receiving);
    EXPECT_EQ(receiving->windowTitle(), "Receiving addresses");
    EXPECT_EQ(receiving->objectName(), "receivingAddressesPage");
    EXPECT_TRUE(Addresses(*receiving).contains(own));
    receiving->close();

    gui->signMessageAction->trigger();
    auto* sign = VisibleTopLevel<SignVerifyMessageDialog>();
    ASSERT_TRUE(sign);
    // Both actions open the same dialog type; the tab tells them apart, 0 for signing and 1 for
    // verifying.
    EXPECT_EQ(sign->findChild<QTabWidget*>("tabWidget")->currentIndex(), 0);
    sign->close();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        // Deletions requested with deleteLater() are posted events that ordinary event processing
        // may leave queued when no event loop is running, so they are delivered explicitly, for
        // all objects. Waiting until no dialog is found keeps the verify lookup from returning the
        // signing one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return VisibleTopLevel<SignVerifyMessageDialog>() == nullptr;
    }));
    gui->verifyMessageAction->trigger();
    auto* verify = VisibleTopLevel<SignVerifyMessageDialog>();
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->findChild<QTabWidget*>("tabWidget")->currentIndex(), 1);
    verify->close();

    // The controller releases the wallet before the node shuts down (in
    // reverse order of declaration).
    gui.reset();
}
