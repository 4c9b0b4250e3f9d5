// What the staking page's tests on the regtest node share: typing into a
// field as a user does, and mining by work while the wallets' staking
// commands see a proof-of-stake chain.
#ifndef KORVANE_TEST_QT_STAKING_REGTEST_H
#define KORVANE_TEST_QT_STAKING_REGTEST_H

#include <primitives/chainmode.h>
#include <test/qt/rpc_args.h>
#include <test/qt/wallet_node.h>

#include <QLineEdit>
#include <QString>
#include <QTest>

#include <string>

/** Clears the field, focuses it and types text; what the field then holds. */
inline QString Typed(QLineEdit* edit, const QString& text)
{
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, text);
    return edit->text();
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

#endif // KORVANE_TEST_QT_STAKING_REGTEST_H
