// The in-process regtest node with the real wallet loader: an init object
// that makes the node's chain interface and the wallet loader with the
// wallet command table, so wallets are created, loaded, encrypted and
// unloaded through the node's commands in the node's own wallet directory.
// Wallet calls address a wallet by its request URI ("/wallet/<name>").
#ifndef KORVANE_TEST_QT_WALLET_NODE_H
#define KORVANE_TEST_QT_WALLET_NODE_H

#include <interfaces/init.h>
#include <test/qt/regtest_node.h>

#include <univalue.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class WalletNodeInit final : public interfaces::Init
{
public:
    explicit WalletNodeInit(node::NodeContext& node) : m_node(node) {}
    std::unique_ptr<interfaces::Chain> makeChain() override;
    std::unique_ptr<interfaces::WalletLoader> makeWalletLoader(interfaces::Chain& chain) override;

private:
    node::NodeContext& m_node;
};

class WalletRegtestNode
{
public:
    explicit WalletRegtestNode(std::vector<std::string> extra_options = {});
    /** The options of a confidential custom chain (blinded addresses, every
     *  asset its own) that takes fees in any asset this node's fee policy
     *  accepts, pays a block subsidy so that a wallet can issue assets, and
     *  has no parent-chain anchor; more follow them. Only the policy asset
     *  is rated at the start: RateFeeAssets rates others. */
    static std::vector<std::string> AnyAssetFeeChain(std::vector<std::string> more = {});
    ~WalletRegtestNode() { m_node.Shutdown(); }
    WalletRegtestNode(const WalletRegtestNode&) = delete;
    WalletRegtestNode& operator=(const WalletRegtestNode&) = delete;
    bool Start(std::string& error) { return m_node.Start(error); }
    void Shutdown() { m_node.Shutdown(); }
    interfaces::Node& Node() { return m_node.Node(); }
    RegtestNode& Base() { return m_node; }
    /** A command addressed to wallet (none: the node's own endpoint). */
    UniValue WalletRpc(const std::string& wallet, const std::string& command, const UniValue& params = UniValue(UniValue::VARR));
    UniValue Rpc(const std::string& command, const UniValue& params = UniValue(UniValue::VARR)) { return m_node.Rpc(command, params); }
    /** setfeeexchangerates with the rates given: asset (hex id or label) →
     *  reference fee atoms per 10^8 atoms; 0 lists an asset and refuses it.
     *  The set replaces the whole table: name the policy asset too. */
    void RateFeeAssets(const std::map<std::string, int64_t>& rates);

private:
    RegtestNode m_node;
    WalletNodeInit m_init;
};

/** The request URI of a wallet: "/wallet/" and the percent-encoded name. */
std::string WalletUri(const std::string& wallet);

#endif // KORVANE_TEST_QT_WALLET_NODE_H
