// Names of the chain's deployments: buried ones (activated at a fixed
// height) and version-bits ones (signalled in the block version). Options,
// RPC output and log lines use these names.
//
// The identifier types belong to the consensus parameters; they are declared
// here opaquely with their fixed underlying types, so this unit needs
// nothing of them but their values: buried identifiers count up from -32768
// (block height in coinbase, CHECKLOCKTIMEVERIFY, strict DER, relative lock
// time, segregated witness), version-bits positions are 0 to 3.
#ifndef KORVANE_DEPLOYMENTINFO_H
#define KORVANE_DEPLOYMENTINFO_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Consensus {
enum BuriedDeployment : int16_t;
enum DeploymentPos : uint16_t;
} // namespace Consensus

struct VBDeploymentInfo {
    //! Name of the rule in RPC output and options.
    const char* name;
    //! Whether a block-template client may not ignore the rule.
    bool gbt_force;
};

//! Number of version-bits positions.
inline constexpr size_t VERSION_BITS_DEPLOYMENT_COUNT = 4;

//! The version-bits deployments by position: testdummy, taproot, dynafed, simplicity.
extern const VBDeploymentInfo VersionBitsDeploymentInfo[VERSION_BITS_DEPLOYMENT_COUNT];

//! "bip34", "bip65", "bip66", "csv" or "segwit". An identifier outside the
//! table is a programming error that stops the program.
std::string DeploymentName(Consensus::BuriedDeployment dep);
//! The name of a version-bits position (0 to 3 only; any other position is
//! a programming error that stops the program).
std::string DeploymentName(Consensus::DeploymentPos pos);

//! The buried deployment named "segwit", "bip34", "dersig", "cltv" or "csv"
//! (exact, case-sensitive); none for any other text.
std::optional<Consensus::BuriedDeployment> GetBuriedDeployment(const std::string& name);

#endif // KORVANE_DEPLOYMENTINFO_H
