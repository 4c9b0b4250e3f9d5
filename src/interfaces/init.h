// The per-program factory of the node, chain and wallet-loader interfaces.
//
// Start-up asks its program's Init object for the interfaces it needs. The
// defaults here return nothing; each program's own init class overrides
// what it provides. ipc() is always null: no program of this system talks
// to another process through it.
#ifndef KORVANE_INTERFACES_INIT_H
#define KORVANE_INTERFACES_INIT_H

#include <interfaces/chain.h>
#include <interfaces/echo.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>

#include <memory>

namespace interfaces {

class Ipc;

class Init
{
public:
    virtual ~Init();
    virtual std::unique_ptr<Node> makeNode();
    virtual std::unique_ptr<Chain> makeChain();
    virtual std::unique_ptr<WalletLoader> makeWalletLoader(Chain& chain);
    virtual std::unique_ptr<Echo> makeEcho();
    virtual Ipc* ipc();
};

} // namespace interfaces

#endif // KORVANE_INTERFACES_INIT_H
