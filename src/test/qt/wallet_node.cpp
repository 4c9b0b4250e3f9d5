/*
 * Equips a regtest node with wallet support and sends it wallet commands. The constructor hangs
 * the init object on the node's context, through which the chain interface and then the wallet
 * loader are made; later calls go in as RPC commands, with the wallet chosen by the request URI.
 */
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
    // Throws when the context has no arguments yet, before the next line dereferences them.
    CHECK_NONFATAL(m_node.args);
    return interfaces::MakeWalletLoader(chain, *m_node.args, wallet::GetWalletCommandTable());
}

// `m_init` keeps a reference to the context inside `m_node`, so `m_node` must stay declared first.
WalletRegtestNode::WalletRegtestNode(std::vector<std::string> extra_options)
    : m_node(std::move(extra_options)), m_init(m_node.Context())
{
    m_node.Context().init_interface = &m_init;
}

std::vector<std::string> WalletRegtestNode::AnyAssetFeeChain(std::vector<std::string> more)
{
    std::vector<std::string> options{"-chain=anyfeechain", "-con_quillonmode=1", "-con_default_blinded_addresses=1",
                                     "-con_any_asset_fees=1", "-con_blocksubsidy=5000000000", "-con_rudezu_anchor=0",
                                     "-validateanchor=0", "-anyonecanspendaremine=0"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The command takes one object inside the parameter array: {"ab", 5} is sent as [{"ab": 5}].
void WalletRegtestNode::RateFeeAssets(const std::map<std::string, int64_t>& rates)
{
    UniValue table(UniValue::VOBJ);
    for (const auto& [asset, rate] : rates) table.pushKV(asset, rate);
    UniValue params(UniValue::VARR);
    params.push_back(table);
    Rpc("setfeeexchangerates", params);
}

std::string WalletUri(const std::string& wallet)
{
    std::string uri = "/wallet/";
    // Unsigned, so that a byte such as 0xC3 prints as C3 and not as a sign-extended negative. "a
    // b" gives "/wallet/a%20b".
    for (const unsigned char c : wallet) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            // Holds the percent sign, two hex digits and the terminating NUL.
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
