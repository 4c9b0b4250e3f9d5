/*
 * Translates deployment identifiers to names and back. A switch names the buried ones and a table
 * indexed by position the version-bits ones. Both DeploymentName overloads check their argument
 * first, while GetBuriedDeployment answers an unknown name with nullopt.
 */
#include <deploymentinfo.h>

#include <common/args_internal.h>

namespace {

// These must stay equal to the enumerators of Consensus::BuriedDeployment, with SEGWIT the
// highest.
constexpr int16_t HEIGHTINCB = -32768;
constexpr int16_t CLTV = -32767;
constexpr int16_t DERSIG = -32766;
constexpr int16_t CSV = -32765;
constexpr int16_t SEGWIT = -32764;

// One bound is enough because -32768 is the smallest int16_t; -32763 is the first value refused.
bool ValidDeployment(Consensus::BuriedDeployment dep) { return static_cast<int16_t>(dep) <= SEGWIT; }

Consensus::BuriedDeployment Buried(int16_t value) { return static_cast<Consensus::BuriedDeployment>(value); }

} // namespace

// The index is the position, so order matters: position 2 yields dynafed.
const VBDeploymentInfo VersionBitsDeploymentInfo[VERSION_BITS_DEPLOYMENT_COUNT] = {
    {"testdummy", true},
    {"taproot", true},
    {"dynafed", true},
    {"simplicity", true},
};

std::string DeploymentName(Consensus::BuriedDeployment dep)
{
    if (!ValidDeployment(dep)) common_internal::CheckFailed("ValidDeployment(dep)", __FILE__, __LINE__, __func__);
    switch (static_cast<int16_t>(dep)) {
    case HEIGHTINCB: return "bip34";
    case CLTV: return "bip65";
    case DERSIG: return "bip66";
    case CSV: return "csv";
    case SEGWIT: return "segwit";
    }
    return "";
}

std::string DeploymentName(Consensus::DeploymentPos pos)
{
    // Positions come from code; one past the table would read beyond it.
    if (static_cast<uint16_t>(pos) >= VERSION_BITS_DEPLOYMENT_COUNT) {
        common_internal::CheckFailed("pos < VERSION_BITS_DEPLOYMENT_COUNT", __FILE__, __LINE__, __func__);
    }
    return VersionBitsDeploymentInfo[static_cast<uint16_t>(pos)].name;
}

// Two names differ from DeploymentName's: "cltv" is printed as "bip65" and "dersig" as "bip66".
std::optional<Consensus::BuriedDeployment> GetBuriedDeployment(const std::string& name)
{
    if (name == "segwit") return Buried(SEGWIT);
    if (name == "bip34") return Buried(HEIGHTINCB);
    if (name == "dersig") return Buried(DERSIG);
    if (name == "cltv") return Buried(CLTV);
    if (name == "csv") return Buried(CSV);
    return std::nullopt;
}
