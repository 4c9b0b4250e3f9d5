#include <test/qt/wallet_node.h>

#include <common/args.h>
#include <interfaces/chain.h>
#include <interfaces/wallet.h>
#include <node/context.h>
#include <node/interfaces.h>
#include <util/check.h>
#include <wallet/rpc/wallet.h>

#include <cstdio>

std::unique_ptr<interfaces::Chain> WalletNodeInit::makeChain() { return node::CreateChainInterface(m_node); }

std::unique_ptr<interfaces::WalletLoader> WalletNodeInit::makeWalletLoader(interfaces::Chain& chain)
{
    CHECK_NONFATAL(m_node.args);
    return interfaces::MakeWalletLoader(chain, *m_node.args, wallet::GetWalletCommandTable());
}

WalletRegtestNode::WalletRegtestNode(std::vector<std::string> extra_options)
    : m_node(std::move(extra_options)), m_init(m_node.Context())
{
    m_node.Context().init_interface = &m_init;
}

std::string WalletUri(const std::string& wallet)
{
    std::string uri = "/wallet/";
    for (const unsigned char c : wallet) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

UniValue WalletRegtestNode::WalletRpc(const std::string& wallet, const std::string& command, const UniValue& params)
{
    return m_node.Node().executeRpc(command, params, WalletUri(wallet));
}
