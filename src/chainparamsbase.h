// Base chain parameters: what every program must know of a chain before any
// consensus rule is known — its name, its sub-directory of the data
// directory and its default local ports — and the chain options.
//
// Reserved names are matched exactly (case-sensitive); any other name is a
// custom chain, with the name itself as its sub-directory. The selected set
// is process-wide: SelectBaseParams runs on the start-up thread before
// other threads exist; later readers only read it.
#ifndef KORVANE_CHAINPARAMSBASE_H
#define KORVANE_CHAINPARAMSBASE_H

#include <cstdint>
#include <memory>
#include <string>

class ArgsManager;

class CBaseChainParams
{
public:
    static const std::string MAIN;
    static const std::string KORVANE;
    static const std::string TESTNET;
    static const std::string SIGNET;
    static const std::string REGTEST;
    static const std::string ZIZOVOVA1;
    static const std::string RERAREVI1VIDE;
    static const std::string REDOREDAREVUZA;
    //! The default chain: a copy of TESTNET ("test").
    static const std::string DEFAULT;

    CBaseChainParams(std::string data_dir, uint16_t rpc_port, uint16_t parent_rpc_port, uint16_t onion_target_port)
        : m_data_dir(std::move(data_dir)), m_rpc_port(rpc_port), m_parent_rpc_port(parent_rpc_port),
          m_onion_target_port(onion_target_port)
    {
    }

    //! Sub-directory of the data directory ("" for the directory itself).
    const std::string& DataDir() const { return m_data_dir; }
    //! Default port of this node's JSON-RPC server.
    uint16_t RPCPort() const { return m_rpc_port; }
    //! Default port of the parent chain daemon's JSON-RPC server.
    uint16_t ParentRPCPort() const { return m_parent_rpc_port; }
    //! Port on 127.0.0.1 that an onion service forwards to.
    uint16_t OnionServiceTargetPort() const { return m_onion_target_port; }

private:
    std::string m_data_dir;
    uint16_t m_rpc_port;
    uint16_t m_parent_rpc_port;
    uint16_t m_onion_target_port;
};

//! The base parameters of chain (a reserved name, or a custom chain for any
//! other text, the empty one included). Never fails.
std::unique_ptr<CBaseChainParams> CreateBaseChainParams(const std::string& chain);

//! Installs the base parameters of chain as the selected set, then selects
//! the configuration section of that name on g_args.
void SelectBaseParams(const std::string& chain);

//! The selected set. Calling it before SelectBaseParams is a programming
//! error that stops the program.
const CBaseChainParams& BaseParams();

//! Registers the chain selection and chain definition options.
void SetupChainParamsBaseOptions(ArgsManager& args);

#endif // KORVANE_CHAINPARAMSBASE_H
