// The consensus rules of a chain: buried activation heights, version-bits
// deployments, proof-of-work and proof-of-stake settings, the peg to the
// parent chain, the dynamic-federation start values and the one-time output
// recovery. A chain's parameters fill one Params while they are built; after
// chain selection it is read-only and read by every thread without a lock.
//
// Heights bound to a genesis (utxo_recovery, simplicity_weight_height,
// split_payout_height) carry the genesis hash they were set for, so that a
// chain started from other settings does not inherit them.
#ifndef KORVANE_CONSENSUS_PARAMS_H
#define KORVANE_CONSENSUS_PARAMS_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Consensus {

/** Soft forks activated at a fixed height. The values count up from the
 *  smallest int16 so that they never collide with a DeploymentPos. */
enum BuriedDeployment : int16_t {
    DEPLOYMENT_HEIGHTINCB = std::numeric_limits<int16_t>::min(),
    DEPLOYMENT_CLTV,
    DEPLOYMENT_DERSIG,
    DEPLOYMENT_CSV,
    DEPLOYMENT_SEGWIT,
};

/** Version-bits deployments, by position in Params::deployments. */
enum DeploymentPos : uint16_t {
    DEPLOYMENT_TESTDUMMY,
    DEPLOYMENT_TAPROOT,
    DEPLOYMENT_DYNA_FED,
    DEPLOYMENT_SIMPLICITY,
    MAX_VERSION_BITS_DEPLOYMENTS
};

/** One version-bits deployment. */
struct VersionBitsDeployment {
    /** start_time: active from the genesis on. */
    static constexpr int64_t ALWAYS_ACTIVE = -1;
    /** start_time: never signalled, never active. */
    static constexpr int64_t NEVER_ACTIVE = -2;
    /** timeout: none. */
    static constexpr int64_t NO_TIMEOUT = std::numeric_limits<int64_t>::max();

    /** Bit of the block version that signals. */
    int bit{28};
    /** Median time past from which signalling counts, or ALWAYS_ACTIVE / NEVER_ACTIVE. */
    int64_t start_time{NEVER_ACTIVE};
    /** Median time past after which the deployment fails; NO_TIMEOUT for none. */
    int64_t timeout{NO_TIMEOUT};
    /** The deployment is not active below this height even once locked in. */
    int min_activation_height{0};
    /** Window length overriding Params::miner_confirmation_window; when set, at least 1. */
    std::optional<int> period;
    /** Signalling blocks per window overriding Params::rule_change_activation_threshold. */
    std::optional<int> threshold;
};

/** One output the recovery creates. */
struct UtxoRecoveryOutput {
    CAsset asset;
    CAmount amount{0};
    CScript script;
};

/** A one-time retirement and re-creation of outputs at height (0 = none),
 *  valid only on the chain whose genesis hash is bound_genesis. */
struct UtxoRecovery {
    int height{0};
    uint256 bound_genesis;
    std::vector<COutPoint> retire;
    std::vector<UtxoRecoveryOutput> create;
};

/** The consensus rules of one chain. Field defaults are the values every
 *  chain starts from before its own construction. */
struct Params {
    uint256 hashGenesisBlock;
    int subsidy_halving_interval{0};
    /** A block exempt from the script-hash and witness flags (zero = none). */
    uint256 bip16_exception;
    int bip34_height{0};
    uint256 bip34_hash;
    int bip65_height{0};
    int bip66_height{0};
    int csv_height{0};
    /** Segregated witness; block script flags add the empty-multisig-dummy rule from here. */
    int segwit_height{0};
    /** Warnings about unknown block versions only above this height. */
    int min_bip9_warning_height{0};
    /** Signalling blocks needed per window. */
    uint32_t rule_change_activation_threshold{0};
    /** Blocks per signalling window. */
    uint32_t miner_confirmation_window{0};
    VersionBitsDeployment deployments[MAX_VERSION_BITS_DEPLOYMENTS];

    uint256 pow_limit;
    bool pow_allow_min_difficulty_blocks{false};
    bool pow_no_retargeting{false};
    int64_t pow_target_spacing{0};
    int64_t pow_target_timespan{0};
    uint256 minimum_chain_work;
    uint256 default_assume_valid;

    bool signet_blocks{false};
    std::vector<unsigned char> signet_challenge;

    /** When non-empty, every non-zero coinbase output must pay this script. */
    CScript mandatory_coinbase_destination;
    /** From here a proof-of-stake block's coinbase fee outputs pay the drawn payee (0 = from the first block). */
    int coinbase_payee_height{0};
    /** Exponential-race leader election from here (0 = off). */
    int pos_exp_race_height{0};
    /** Escaping-stall parent median-time-past gap enforced from here (0 = off). */
    int pos_escape_stall_mtp_height{0};
    /** Supervised assets exist from here (0 = off). */
    int supervised_assets_height{0};
    /** Minimum seconds between a block and its parent (0 = no rule). */
    int64_t pos_block_spacing{0};
    int pos_block_spacing_height{0};
    /** Leader time gate per unit of sortition score (0 = the whole slot interval). */
    int64_t pos_slot_gate_seconds{0};
    int pos_slot_gate_height{0};
    /** Chain-specific coinbase maturity in blocks (0 = not set). */
    int coinbase_maturity{0};
    int coinbase_maturity_height{0};
    int pos_unbond_height{0};
    /** Parent-chain blocks an unbonding output waits. */
    int pos_unbond_depth{2016};
    int pos_hardening_height{0};
    int pos_records_v2_height{0};
    UtxoRecovery utxo_recovery;
    /** Simplicity spends count witness bytes at four units from here, on the bound genesis. */
    int simplicity_weight_height{0};
    uint256 simplicity_weight_genesis;
    int split_payout_height{0};
    uint256 split_payout_genesis;

    /** Initial block subsidy, halved every subsidy_halving_interval blocks. */
    CAmount block_subsidy{0};
    /** Block weight limit (0 = the global maximum). */
    uint32_t max_block_weight{0};
    CAsset subsidy_asset;
    /** Genesis outputs enter the coin set. */
    bool connect_genesis_outputs{false};

    bool has_parent_chain{false};
    uint256 parent_chain_pow_limit;
    /** Parent-chain depth a peg-in claim needs. */
    uint32_t pegin_min_depth{0};
    /** Block-signing script of a signed parent chain (empty = proof of work). */
    CScript parent_chain_signblockscript;
    CScript fedpeg_script;
    /** The asset that represents the parent coin. */
    CAsset pegged_asset;
    /** The parent chain's own pegged asset when the parent is confidential. */
    CAsset parent_pegged_asset;

    /** How a custom chain's genesis is built: "quillon" or "rudezu". */
    std::string genesis_style;
    /** Block-signing challenge of signed-block chains. */
    CScript signblockscript;
    uint32_t max_block_signature_size{0};
    /** Blocks per dynamic-federation epoch; never 0. */
    uint32_t dynamic_epoch_length{std::numeric_limits<uint32_t>::max()};
    /** The initial dynamic-federation extension space (the peg-out key list). */
    std::vector<std::vector<unsigned char>> initial_extension_space;
    /** Epochs a federation peg script stays in effect. */
    int64_t total_valid_epochs{1};
    /** Mirrors g_con_quillonmode. */
    bool quillon_mode{false};
    /** The first dynamic-federation parameters carry a P2WSH peg program and the extension space. */
    bool start_p2wsh_script{false};
};

} // namespace Consensus

#endif // KORVANE_CONSENSUS_PARAMS_H
