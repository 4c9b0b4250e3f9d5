// korvane-qt's init object. It is part of the program, not of the start-up
// library: it reaches the wallet command table, which sits above start-up.
#include <init/gui_init.h>

#include <common/args.h>
#include <init/node_interface.h>
#include <interfaces/chain.h>
#include <interfaces/echo.h>
#include <node/context.h>
#include <node/interfaces.h>
#include <util/check.h>
#include <wallet/rpc/wallet.h>

namespace {

class RudezuQtInit : public interfaces::Init
{
public:
    RudezuQtInit()
    {
        m_node.init_interface = this;
        m_node.args = &g_args;
    }
    std::unique_ptr<interfaces::Node> makeNode() override { return MakeNodeInterface(m_node); }
    std::unique_ptr<interfaces::Chain> makeChain() override { return node::CreateChainInterface(m_node); }
    std::unique_ptr<interfaces::WalletLoader> makeWalletLoader(interfaces::Chain& chain) override
    {
        CHECK_NONFATAL(m_node.args);
        return interfaces::MakeWalletLoader(chain, *m_node.args, wallet::GetWalletCommandTable());
    }
    std::unique_ptr<interfaces::Echo> makeEcho() override { return interfaces::MakeEcho(); }

private:
    node::NodeContext m_node;
};

} // namespace

namespace interfaces {
std::unique_ptr<Init> MakeGuiInit(int, char*[])
{
    return std::make_unique<RudezuQtInit>();
}
} // namespace interfaces
