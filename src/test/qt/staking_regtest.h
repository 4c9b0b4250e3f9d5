// What the staking page's tests on the regtest node share: the node with
// its GUI models and two wallets, typing into a field as a user does,
// opening one of the page's folded sections, counting the entries of a
// command's list that carry a mark, mining by work while the wallets'
// staking commands see a proof-of-stake chain, and a fixture that starts
// the two-wallet node for a test.
#ifndef KORVANE_TEST_QT_STAKING_REGTEST_H
#define KORVANE_TEST_QT_STAKING_REGTEST_H

#include <chainparams.h>
#include <primitives/chainmode.h>
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/wallet_node.h>

#include <univalue.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

/** Clears the field, focuses it and types text; what the field then holds. */
inline QString Typed(QLineEdit* edit, const QString& text)
{
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, text);
    return edit->text();
}

/** Opens the folded section inside the page's group box of that object
 *  name. */
inline void ExpandGroup(QWidget& page, const char* group)
{
    page.findChild<QGroupBox*>(group)->findChild<CollapsibleSection*>()->setExpanded(true);
}

/** How many entries of a command's list have key set to true. */
inline size_t CountMarked(const UniValue& list, const std::string& key)
{
    size_t n = 0;
    for (const UniValue& e : list.getValues()) n += find_value(e, key).isTrue() ? 1 : 0;
    return n;
}

/** Where a staking page test on the node starts: regtest selected, and the
 *  page's sections folded or open as the page first shows them. */
inline void BeginStakingPageTest()
{
    SelectParams("regtest");
    QSettings().remove(QStringLiteral("CollapsibleSection"));
}

/** Regtest blocks are mined by work: proof of stake is off while they are
 *  made, on for the wallets' staking commands. */
class PosCommands
{
public:
    PosCommands() : m_saved(g_con_pos) { g_con_pos = true; }
    ~PosCommands() { g_con_pos = m_saved; }
    PosCommands(const PosCommands&) = delete;
    PosCommands& operator=(const PosCommands&) = delete;
    void Mine(WalletRegtestNode& node, int blocks, const std::string& address)
    {
        g_con_pos = false;
        node.Rpc("generatetoaddress", Args({blocks, address}));
        g_con_pos = true;
    }

private:
    const bool m_saved;
};

/** A started node with the GUI's models (GuiWallets) and two wallets made
 *  through the node whose names it would confuse without encoding: "a%41"
 *  (odd) and "aA" (plain). Neither model is given the client model: a test
 *  gives it to the ones it polls. */
struct TwoWalletStakingNode {
    WalletRegtestNode node;
    std::unique_ptr<GuiWallets> wallets;
    WalletModel* odd{nullptr};
    WalletModel* plain{nullptr};

    explicit TwoWalletStakingNode(std::vector<std::string> node_options = {}) : node(std::move(node_options)) {}

    /** Starts the node and makes both wallets with createwallet's further
     *  arguments; false with error when a step fails. */
    bool Start(std::string& error, const std::vector<UniValue>& wallet_options = {})
    {
        if (!node.Start(error)) return false;
        wallets = std::make_unique<GuiWallets>(node);
        odd = wallets->Create("a%41", wallet_options);
        plain = wallets->Create("aA", wallet_options);
        if (!odd || !plain) {
            error = "the two wallets' models did not arrive";
            return false;
        }
        return true;
    }
    /** Valid once started. */
    ClientModel& Client() { return wallets->client; }
    const PlatformStyle* Style() const { return wallets->style.get(); }
};

/** A staking page test over a started TwoWalletStakingNode: SetUp begins
 *  the test (BeginStakingPageTest) and starts the node, or skips the test
 *  when a node ran before in this process (see regtest_node.h). A suite
 *  names it: using MySuite = TwoWalletStakingTest. */
class TwoWalletStakingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
        BeginStakingPageTest();
        m_gui = std::make_unique<TwoWalletStakingNode>();
        std::string error;
        ASSERT_TRUE(m_gui->Start(error)) << error;
    }

    /** Null in a skipped test. */
    std::unique_ptr<TwoWalletStakingNode> m_gui;
};

#endif // KORVANE_TEST_QT_STAKING_REGTEST_H
