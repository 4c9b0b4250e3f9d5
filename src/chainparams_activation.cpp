// The activation overrides of test and custom chains: -testactivationheight,
// -vbparams and -evbparams.
#include <chainparams.h>

#include <common/args.h>
#include <deploymentinfo.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <limits>
#include <set>
#include <stdexcept>

namespace {

// The loop index is both the table position and the returned enum value, so
// VersionBitsDeploymentInfo must stay in DeploymentPos order. The match is exact and
// case-sensitive; an unknown name gives nullopt, which the callers turn into an error.
std::optional<Consensus::DeploymentPos> FindDeployment(const std::string& name)
{
    for (int i = 0; i < int(Consensus::MAX_VERSION_BITS_DEPLOYMENTS); ++i) {
        if (name == VersionBitsDeploymentInfo[i].name) return static_cast<Consensus::DeploymentPos>(i);
    }
    return std::nullopt;
}

// Returns a pointer into the caller's consensus, so a write through it changes the chain directly.
// A buried deployment without a case here yields nullptr and is reported as an invalid name.
int* BuriedHeightField(Consensus::Params& consensus, Consensus::BuriedDeployment dep)
{
    switch (dep) {
    case Consensus::DEPLOYMENT_HEIGHTINCB: return &consensus.bip34_height;
    case Consensus::DEPLOYMENT_CLTV: return &consensus.bip65_height;
    case Consensus::DEPLOYMENT_DERSIG: return &consensus.bip66_height;
    case Consensus::DEPLOYMENT_CSV: return &consensus.csv_height;
    case Consensus::DEPLOYMENT_SEGWIT: return &consensus.segwit_height;
    }
    return nullptr;
}

} // namespace

// Each value is applied as soon as it has been checked, so an exception leaves the earlier ones in
// place and params should then be discarded. A name given twice keeps its last setting, unlike
// -evbparams, where the first one wins.
void UpdateActivationParametersFromArgs(CChainParameters& params, const ArgsManager& args)
{
    Consensus::Params& consensus = params.consensus;
    for (const std::string& value : args.GetArgs("-testactivationheight")) {
        const size_t at = value.find('@');
        if (at == std::string::npos) {
            throw std::runtime_error(tinyformat::format("Invalid format (%s) for -testactivationheight=name@height.", value));
        }
        const std::string name = value.substr(0, at);
        int32_t height;
        // The checks run left to right, so height is read only after a successful parse. Heights 0
        // to 2147483646 pass; 2147483647 is refused.
        if (!ParseDecimalInt32(value.substr(at + 1), &height) || height < 0 ||
            height >= std::numeric_limits<int32_t>::max()) {
            throw std::runtime_error(tinyformat::format("Invalid height value (%s) for -testactivationheight=name@height.", value));
        }
        const std::optional<Consensus::BuriedDeployment> dep = GetBuriedDeployment(name);
        int* field = dep ? BuriedHeightField(consensus, *dep) : nullptr;
        if (!field) {
            throw std::runtime_error(tinyformat::format("Invalid name (%s) for -testactivationheight=name@height.", value));
        }
        *field = height;
    }

    if (!args.IsArgSet("-vbparams")) return;
    for (const std::string& value : args.GetArgs("-vbparams")) {
        const std::vector<std::string> pieces = SplitByChar(value, ':');
        // With three pieces min_activation_height is written as 0, replacing whatever the chain
        // had set: "name:10:20" sets start 10, timeout 20 and height 0.
        if (pieces.size() < 3 || pieces.size() > 4) {
            throw std::runtime_error("Version bits parameters malformed, expecting deployment:start:end[:min_activation_height]");
        }
        int64_t start_time, timeout;
        int32_t min_activation_height = 0;
        if (!ParseDecimalInt64(pieces[1], &start_time)) {
            throw std::runtime_error(tinyformat::format("Invalid nStartTime (%s)", pieces[1]));
        }
        if (!ParseDecimalInt64(pieces[2], &timeout)) {
            throw std::runtime_error(tinyformat::format("Invalid nTimeout (%s)", pieces[2]));
        }
        if (pieces.size() == 4 && !ParseDecimalInt32(pieces[3], &min_activation_height)) {
            throw std::runtime_error(tinyformat::format("Invalid min_activation_height (%s)", pieces[3]));
        }
        const std::optional<Consensus::DeploymentPos> pos = FindDeployment(pieces[0]);
        if (!pos) throw std::runtime_error(tinyformat::format("Invalid deployment (%s)", pieces[0]));
        // Written only after every piece has parsed and the name is known, so a bad value never
        // leaves this deployment half changed.
        Consensus::VersionBitsDeployment& dep = consensus.deployments[*pos];
        dep.start_time = start_time;
        dep.timeout = timeout;
        dep.min_activation_height = min_activation_height;
        LogPrintf("Setting version bits activation parameters for %s to start=%ld, timeout=%ld, min_activation_height=%d\n",
                  pieces[0], start_time, timeout, min_activation_height);
    }
}

void UpdateQuillonActivationParametersFromArgs(Consensus::Params& consensus, const ArgsManager& args)
{
    if (!args.IsArgSet("-evbparams")) return;
    std::set<std::string> handled;
    for (const std::string& value : args.GetArgs("-evbparams")) {
        const std::vector<std::string> pieces = SplitByChar(value, ':');
        // Empty pieces keep the chain's setting, so one field can be addressed alone: "name::::20"
        // splits into five pieces and concerns only the threshold. The colons must all be there
        // even when nothing stands between them.
        if (pieces.size() != 5) {
            throw std::runtime_error("QuillonVersion bits parameters malformed, expecting deployment:start:end:period:threshold");
        }
        // An optional left unset means the piece was empty, which keeps that case distinct from an
        // explicit 0.
        std::optional<int64_t> start_time, timeout, period, threshold;
        int64_t parsed;
        if (!pieces[1].empty()) {
            if (!ParseDecimalInt64(pieces[1], &parsed)) throw std::runtime_error(tinyformat::format("Invalid nStartTime (%s)", pieces[1]));
            start_time = parsed;
        }
        if (!pieces[2].empty()) {
            if (!ParseDecimalInt64(pieces[2], &parsed)) throw std::runtime_error(tinyformat::format("Invalid nTimeout (%s)", pieces[2]));
            timeout = parsed;
        }
        // Period and threshold are 32-bit window counts: a value that does
        // not fit would be cut to another number, and a period of 0 would
        // make every window computation divide by zero.
        if (!pieces[3].empty()) {
            if (!ParseDecimalInt64(pieces[3], &parsed) || parsed < 1 || parsed > std::numeric_limits<int32_t>::max()) {
                throw std::runtime_error(tinyformat::format("Invalid nPeriod (%s)", pieces[3]));
            }
            period = parsed;
        }
        if (!pieces[4].empty()) {
            // A threshold of 0 is accepted, whereas a period must be at least 1.
            if (!ParseDecimalInt64(pieces[4], &parsed) || parsed < 0 || parsed > std::numeric_limits<int32_t>::max()) {
                throw std::runtime_error(tinyformat::format("Invalid nThreshold (%s)", pieces[4]));
            }
            threshold = parsed;
        }
        const std::optional<Consensus::DeploymentPos> pos = FindDeployment(pieces[0]);
        if (!pos) throw std::runtime_error(tinyformat::format("Invalid deployment (%s)", pieces[0]));
        // The insertion reports whether the name is new. The test follows the parsing, so a
        // malformed repeat still throws, while a well-formed one is logged and skipped.
        if (!handled.insert(pieces[0]).second) {
            LogPrintf("Ignoring duplicated version bits activation parameters for \"%s\"\n", value);
            continue;
        }
        Consensus::VersionBitsDeployment& dep = consensus.deployments[*pos];
        if (start_time) dep.start_time = *start_time;
        if (timeout) dep.timeout = *timeout;
        std::string suffix;
        // A period is stored only where the deployment already has one of its own; otherwise the
        // given value has no effect and the log line omits it. The threshold below follows the
        // same rule.
        if (dep.period) {
            if (period) dep.period = static_cast<int>(*period);
            suffix += tinyformat::format(", period=%ld", int64_t(*dep.period));
        }
        if (dep.threshold) {
            if (threshold) dep.threshold = static_cast<int>(*threshold);
            suffix += tinyformat::format(", threshold=%ld", int64_t(*dep.threshold));
        }
        LogPrintf("Setting version bits activation parameters for %s to start=%ld, timeout=%ld%s\n",
                  pieces[0], dep.start_time, dep.timeout, suffix);
    }
}
