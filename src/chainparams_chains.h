// The chain classes behind CreateChainParameters. Each constructor fills
// every field of CChainParameters, writes the process-wide chain values
// before it builds the genesis block (the builder reads them) and throws
// std::runtime_error on a malformed option. Derived chains run their base
// class's construction in full first.
//
// Only chain selection and tests name these classes; everything else reads
// the selected object through Params().
#ifndef KORVANE_CHAINPARAMS_CHAINS_H
#define KORVANE_CHAINPARAMS_CHAINS_H

#include <chainparams.h>

#include <optional>
#include <string>

class ArgsManager;

/** "main": the parent chain's main network, no sidechain feature. Reads no options. */
class MainChainParameters : public CChainParameters
{
public:
    MainChainParameters();
};

/** "signet": a signed parent-style test network defined by its challenge. */
class SigNetParams : public CChainParameters
{
public:
    explicit SigNetParams(const ArgsManager& args);
};

/** "regtest": the private parent-style chain; also the start of every custom chain. */
class RegTestChainParameters : public CChainParameters
{
public:
    explicit RegTestChainParameters(const ArgsManager& args);
};

/** "korvane": the Korvane proof-of-stake network. */
class KorvaneChainParameters : public CChainParameters
{
public:
    explicit KorvaneChainParameters(const ArgsManager& args);
};

/** "test": the Korvane test network (the default chain). */
class KorvaneTestChainParameters : public CChainParameters
{
public:
    explicit KorvaneTestChainParameters(const ArgsManager& args);
};

/** The genesis staking output of a custom chain. */
struct GenesisStake {
    CScript script;
    CAmount amount{0};
};

/** Any chain name that is not reserved: regtest plus the -con_* options. */
class CustomChainParameters : public RegTestChainParameters
{
public:
    CustomChainParameters(const std::string& chain, const ArgsManager& args);

    /** Reads every chain option into this object (it may run again on the
     *  same object: every list it fills is emptied first). */
    void ReadOptions(const ArgsManager& args);
    /** Builds genesis from genesis_style; throws on an unknown style. */
    void BuildGenesis();

    const std::optional<GenesisStake>& GetGenesisStake() const { return genesis_stake; }

protected:
    std::string default_message_start_hex;
    std::string default_signblockscript_hex;
    bool add_placeholder_seed{true};
    std::optional<GenesisStake> genesis_stake;

private:
    void ReadProofOfStakeOptions(const ArgsManager& args);
};

/** "zizovova1": the federated Marlith main network. */
class ZizovovA1ChainParameters : public CChainParameters
{
public:
    explicit ZizovovA1ChainParameters(const ArgsManager& args);
};

/** "rerarevi1vide": the local test variant of zizovova1. */
class RerarevI1VideChainParameters : public ZizovovA1ChainParameters
{
public:
    explicit RerarevI1VideChainParameters(const ArgsManager& args);

    /** The narrower override reader of this chain. */
    void ReadOptions(const ArgsManager& args);
    /** The custom genesis without a staking branch. */
    void BuildGenesis();
};

/** "redoredarevuza": the public Marlith test network, a custom chain. */
class RedoredArevuzaChainParameters : public CustomChainParameters
{
public:
    RedoredArevuzaChainParameters(const std::string& chain, const ArgsManager& args);
};

#endif // KORVANE_CHAINPARAMS_CHAINS_H
