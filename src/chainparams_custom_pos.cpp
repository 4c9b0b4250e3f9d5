// The proof-of-stake block of the custom-chain option reader: -con_pos and
// the -pos* options, the configured stakers, the genesis stake and the
// static checkpoints.
#include <chainparams_chains.h>

#include <chainparams_globals.h>
#include <chainparams_internal.h>
#include <common/args.h>
#include <pos/configured.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <pubkey.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <limits>

using chainparams_internal::Require;

namespace {

// Ceiling in atoms, assigned before the early return below, so it holds with or without -con_pos.
constexpr CAmount CUSTOM_MAX_MONEY = 400000000 * COIN;

bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// Cuts the text at its first and last colon, so 02ab:500:10 is split into key 02ab, amount 500 and
// lock 10. One colon alone makes both searches land on the same place and is refused. Each field
// is checked before it is used, and the first failure throws through Require.
GenesisStake ParseGenesisStake(const std::string& text)
{
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    Require(first != std::string::npos && first != last, "-con_genesis_stake must be <pubkeyhex>:<atoms>:<csv>");
    const std::string key_hex = text.substr(0, first);
    Require(IsHex(key_hex), "-con_genesis_stake: pubkey must be hex");
    const CPubKey key(ParseHexBytes(key_hex));
    Require(key.IsValid(), "-con_genesis_stake: invalid pubkey");
    int64_t amount;
    // The length last - first - 1 leaves out both colons: in ab:500:10 they stand at 2 and 6,
    // which gives 3 characters from position 3. The && keeps amount from being read when parsing
    // fails.
    Require(ParseDecimalInt64(text.substr(first + 1, last - first - 1), &amount) && amount >= 1,
            "-con_genesis_stake: amount must be a positive integer (atoms)");
    int64_t lock;
    // Parsed as 64 bits and range-checked first, so 4294967296 is refused here instead of wrapping
    // to 0 in the cast to uint32_t below.
    Require(ParseDecimalInt64(text.substr(last + 1), &lock) && InRange(lock, 1, std::numeric_limits<uint32_t>::max()),
            "-con_genesis_stake: csv must be a positive 32-bit sequence value");
    return GenesisStake{MakeStakingScript(key, static_cast<uint32_t>(lock)), amount};
}

void AddCheckpointOption(const std::string& value)
{
    const size_t colon = value.find(':');
    int32_t height;
    Require(colon != std::string::npos && ParseDecimalInt32(value.substr(0, colon), &height),
            tinyformat::format("Invalid -poscheckpoint '%s': expected <height>:<blockhash>", value));
    const std::string hash_hex = value.substr(colon + 1);
    Require(hash_hex.size() == 64 && IsHex(hash_hex), tinyformat::format("Invalid -poscheckpoint '%s': block hash must be 64 hex chars", value));
    std::string error;
    // Kept as a statement of its own: the call has to fill error before the message is formatted,
    // and C++ leaves the evaluation order of function arguments open.
    const bool added = AddStaticCheckpoint(height, uint256S(hash_hex), error);
    Require(added, tinyformat::format("Invalid -poscheckpoint '%s': %s", value, error));
}

} // namespace

// Works in two stages. Down to the early return it sets globals and consensus fields on a chain
// without proof of stake too; after it come the settings that need -con_pos, such as minimum
// stake, stakers, genesis stake, checkpoints and signature size. It must run before the genesis is
// built, since CreateGenesisBlock reads g_signed_blocks.
void CustomChainParameters::ReadProofOfStakeOptions(const ArgsManager& args)
{
    g_con_pos = args.GetBoolArg("-con_pos", false);
    MAX_MONEY = CUSTOM_MAX_MONEY;
    g_pos_slot_interval = args.GetIntArg("-posslotinterval", 30);
    g_pos_committee_size = static_cast<int>(args.GetIntArg("-poscommitteesize", 1));
    g_pos_vrf = args.GetBoolArg("-posvrf", false);
    g_pos_agg_committee = args.GetBoolArg("-posaggcommittee", false);
    g_pos_bls = args.GetBoolArg("-posbls", false);
    g_pos_unbonding = static_cast<int>(args.GetIntArg("-posunbonding", 10));
    g_pos_payout_notice = static_cast<int>(args.GetIntArg("-pospayoutnotice", 2880));
    // The switches form a chain of needs: a public committee needs BLS, BLS and the aggregate
    // committee need VRF, and VRF needs -con_pos. For example, -posbls=1 alone throws at the
    // second check here.
    if (!g_pos_vrf) {
        Require(!g_pos_agg_committee, "-posaggcommittee requires -posvrf");
        Require(!g_pos_bls, "-posbls requires -posvrf");
    } else {
        Require(g_con_pos, "-posvrf requires -con_pos");
    }
    g_pos_public_committee = args.GetBoolArg("-pospubliccommittee", false);
    Require(!g_pos_public_committee || g_pos_bls, "-pospubliccommittee requires -posbls");
    consensus.pos_exp_race_height = static_cast<int>(args.GetIntArg("-posexpraceheight", 0));
    consensus.pos_escape_stall_mtp_height = static_cast<int>(args.GetIntArg("-posescapestallmtpheight", 1));
    g_pos_escape_stall_mtp_height = consensus.pos_escape_stall_mtp_height;
    consensus.supervised_assets_height = static_cast<int>(args.GetIntArg("-supervisedassetsheight", 1));
    consensus.pos_block_spacing = args.GetIntArg("-posblockspacing", 0);
    consensus.pos_slot_gate_seconds = args.GetIntArg("-posslotgateseconds", 0);
    consensus.pos_slot_gate_height = static_cast<int>(args.GetIntArg("-posslotgateheight", 1));
    consensus.pos_unbond_height = static_cast<int>(args.GetIntArg("-posunbondheight", 1));
    consensus.pos_hardening_height = static_cast<int>(args.GetIntArg("-poshardeningheight", 1));
    g_pos_hardening_height = consensus.pos_hardening_height;
    consensus.pos_records_v2_height = static_cast<int>(args.GetIntArg("-posrecordsv2height", 1));
    g_pos_records_v2_height = consensus.pos_records_v2_height;
    const int64_t split_epoch = args.GetIntArg("-possplitepoch", 1440);
    // Tested while still 64 bits wide, so an oversized value throws rather than being cut down to
    // an int that looks valid.
    Require(InRange(split_epoch, 1, 1000000), "-possplitepoch must be between 1 and 1000000");
    g_pos_split_epoch = static_cast<int>(split_epoch);
    const int64_t unbond_depth = args.GetIntArg("-posunbonddepth", 2016);
    Require(InRange(unbond_depth, 1, 1000000), "-posunbonddepth must be between 1 and 1000000");
    consensus.pos_unbond_depth = static_cast<int>(unbond_depth);
    consensus.pos_block_spacing_height = static_cast<int>(args.GetIntArg("-posblockspacingheight", 1));
    Require(InRange(consensus.pos_block_spacing, 0, 86400), "-posblockspacing must be between 0 and 86400");
    if (g_pos_public_committee) {
        Require(InRange(g_pos_committee_size, 1, 1000),
                tinyformat::format("-poscommitteesize must be between 1 and %d under -pospubliccommittee", 1000));
    }
    if (!g_con_pos) return;

    const int committee_cap = (g_pos_agg_committee || g_pos_bls) ? 100 : 16;
    Require(InRange(g_pos_committee_size, 1, committee_cap), tinyformat::format("-poscommitteesize must be between 1 and %d", committee_cap));
    Require(InRange(g_pos_slot_interval, 1, 86400), "-posslotinterval must be between 1 and 86400 seconds");
    Require(InRange(args.GetIntArg("-posunbonding", 10), 1, std::numeric_limits<uint32_t>::max()),
            "-posunbonding must be a positive number of blocks");
    const int64_t min_stake = args.GetIntArg("-posminstake", 0);
    Require(min_stake >= 0, "-posminstake must be non-negative (policy-asset atoms; 0 disables the floor)");
    g_pos_min_stake = min_stake;

    // Overrides whatever start time the deployment had before. The flag after it makes
    // CreateGenesisBlock give the genesis a proof.
    consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time = Consensus::VersionBitsDeployment::NEVER_ACTIVE;
    g_signed_blocks = true;

    StakeRegistry& registry = StakeRegistry::Instance();
    // The registry is one shared instance, so stakers from an earlier construction would otherwise
    // stay beside those named now.
    registry.Clear();
    for (const std::string& spec : args.GetArgs("-staker")) {
        std::string error;
        const bool added = AddConfiguredStaker(registry, spec, error);
        Require(added, tinyformat::format("Invalid -staker: %s", error));
    }
    genesis_stake.reset();
    if (args.IsArgSet("-con_genesis_stake")) genesis_stake = ParseGenesisStake(args.GetArg("-con_genesis_stake", ""));
    ClearStaticCheckpoints();
    for (const std::string& value : args.GetArgs("-poscheckpoint")) AddCheckpointOption(value);

    // Runs after the committee size is known to be at least 1, so the unsigned cast is exact. The
    // default limit grows with the quorum: a quorum of 11 gives 160 + 80 * 11 = 1040.
    const int64_t quorum = CommitteeQuorum(static_cast<unsigned int>(g_pos_committee_size));
    consensus.max_block_signature_size = static_cast<uint32_t>(args.GetIntArg("-con_max_block_sig_size", 160 + 80 * quorum));
}
