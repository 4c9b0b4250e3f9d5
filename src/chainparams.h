// The chain parameters: one object per chain the programs can run on, with
// the consensus rules, the network identity (magic, port, seeds, address
// prefixes), the genesis block and the sidechain, peg, asset and
// proof-of-stake settings.
//
// Exactly one object is selected per process, by chain name, on the
// start-up thread before any other thread exists; all code reaches it
// through Params(). Building a chain object also writes the process-wide
// chain values (MAX_MONEY, g_con_quillonmode, g_signed_blocks, the g_pos_*
// settings, ...): the last object built determines them, so a throw-away
// object built after selection must be followed by a new selection.
//
// A malformed chain option makes construction throw std::runtime_error with
// the option's message; selection passes it on and start-up must stop.
#ifndef KORVANE_CHAINPARAMS_H
#define KORVANE_CHAINPARAMS_H

#include <consensus/amount.h>
#include <consensus/params.h>
#include <primitives/block.h>
#include <script/script.h>
#include <uint256.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ArgsManager;

/** A coin-set snapshot that may be loaded: the hash of the serialized coin set and the transaction count. */
struct AssumeutxoData {
    uint256 hash_serialized;
    uint64_t chain_tx_count{0};
};

/** Reference point for the verification-progress estimate. */
struct ChainTxData {
    int64_t time{0};
    int64_t tx_count{0};
    double tx_rate{0};
};

using MessageStartChars = std::array<unsigned char, 4>;

/** The definition of one chain. Only construction varies between chains:
 *  each chain is a subclass whose constructor fills the fields. */
class CChainParameters
{
public:
    enum Base58Type {
        PUBKEY_ADDRESS,
        SCRIPT_ADDRESS,
        SECRET_KEY,
        EXT_PUBLIC_KEY,
        EXT_SECRET_KEY,
        BLINDED_ADDRESS,
        PARENT_PUBKEY_ADDRESS,
        PARENT_SCRIPT_ADDRESS,
        MAX_BASE58_TYPES
    };

    virtual ~CChainParameters() = default;

    const Consensus::Params& GetConsensus() const { return consensus; }
    bool AnyoneCanSpendAreMine() const { return anyonecanspend_aremine; }
    const MessageStartChars& MessageStart() const { return message_start; }
    uint16_t GetDefaultPort() const { return default_port; }
    uint64_t PruneAfterHeight() const { return prune_after_height; }
    uint64_t AssumedBlockchainSize() const { return assumed_blockchain_size; }
    uint64_t AssumedChainStateSize() const { return assumed_chain_state_size; }
    const std::vector<std::string>& DNSSeeds() const { return seeds; }
    const std::vector<unsigned char>& Base58Prefix(Base58Type type) const { return base58Prefixes[type]; }
    const std::string& Bech32HRP() const { return bech32_hrp; }
    const std::string& Blech32HRP() const { return blech32_hrp; }
    const std::string& NetworkIDString() const { return network_id; }
    const CBlock& GenesisBlock() const { return genesis; }
    CAmount InitialFreeCoins() const { return initial_free_coins; }
    CAmount InitialReissuanceTokens() const { return initial_reissuance_tokens; }
    bool DefaultBlindedAddresses() const { return default_blinded_addresses; }
    bool SeedFeeWhitelist() const { return seed_fee_whitelist; }
    const std::vector<uint8_t>& FixedSeeds() const { return fixed_seeds; }
    bool DefaultConsistencyChecks() const { return default_consistency_checks; }
    bool RequireStandard() const { return require_standard; }
    bool IsTestChain() const { return is_test_chain; }
    bool IsMockableChain() const { return is_mockable_chain; }
    const std::map<int, uint256>& Checkpoints() const { return checkpoints; }
    const std::map<int, AssumeutxoData>& Assumeutxo() const { return assumeutxo_data; }
    const ChainTxData& TxData() const { return chain_tx_data; }
    const uint256& ParentGenesisBlockHash() const { return parent_genesis_hash; }
    const std::string& ParentBech32HRP() const { return parent_bech32_hrp; }
    const std::string& ParentBlech32HRP() const { return parent_blech32_hrp; }
    bool GetEnforcePak() const { return enforce_pak; }
    bool GetAcceptUnlimitedIssuances() const { return accept_unlimited_issuances; }
    bool GetMultiDataPermitted() const { return multi_data_permitted; }
    bool GetAcceptDiscountCT() const { return accept_discount_ct; }
    bool GetCreateDiscountCT() const { return create_discount_ct; }

protected:
    CChainParameters() = default;

    friend void UpdateActivationParametersFromArgs(CChainParameters& params, const ArgsManager& args);

    bool anyonecanspend_aremine{false};
    Consensus::Params consensus;
    MessageStartChars message_start{};
    uint16_t default_port{0};
    uint64_t prune_after_height{0};
    uint64_t assumed_blockchain_size{0};
    uint64_t assumed_chain_state_size{0};
    std::vector<std::string> seeds;
    std::vector<unsigned char> base58Prefixes[MAX_BASE58_TYPES];
    std::string bech32_hrp;
    std::string blech32_hrp;
    std::string network_id;
    CBlock genesis;
    CAmount initial_free_coins{0};
    CAmount initial_reissuance_tokens{0};
    bool default_blinded_addresses{true};
    bool seed_fee_whitelist{true};
    std::vector<uint8_t> fixed_seeds;
    bool default_consistency_checks{false};
    bool require_standard{false};
    bool is_test_chain{false};
    bool is_mockable_chain{false};
    std::map<int, uint256> checkpoints;
    std::map<int, AssumeutxoData> assumeutxo_data;
    ChainTxData chain_tx_data;
    uint256 parent_genesis_hash;
    std::string parent_bech32_hrp;
    std::string parent_blech32_hrp;
    bool enforce_pak{false};
    bool accept_unlimited_issuances{false};
    bool multi_data_permitted{false};
    bool accept_discount_ct{false};
    bool create_discount_ct{false};
};

/** A new object for chain (a reserved name, or a custom chain named by any
 *  other text; names are case-sensitive), reading its options from args.
 *  Writes the process-wide chain values. Throws std::runtime_error with the
 *  option's message on a malformed option. */
std::unique_ptr<const CChainParameters> CreateChainParameters(const ArgsManager& args, const std::string& chain);

/** The selected chain. Calling it before SelectParams stops the program. */
const CChainParameters& Params();

/** Selects chain for the process: its base parameters and configuration
 *  section, then a new object built from g_args, which replaces the
 *  selected one; then the prefixes of the key and address text forms,
 *  g_con_any_asset_fees, g_supervised_assets_height and
 *  g_anyonecanspend_aremine (read by the output classifier). Start-up thread
 *  only. On an exception the previous object stays selected, but base
 *  parameters and process-wide values may already have changed: the
 *  caller must treat it as fatal. */
void SelectParams(const std::string& chain);

/** The bytes of hex up to its first character that is not part of a hex
 *  pair; a copy of default_script when hex is empty. */
CScript ScriptFromHexOrDefault(const std::string& hex, const CScript& default_script);

/** text split at every sep: adjacent separators give an empty piece, the
 *  empty text gives one empty piece. */
std::vector<std::string> SplitByChar(const std::string& text, char sep);

/** Applies every -testactivationheight and then every -vbparams value to
 *  params. Throws std::runtime_error on the first malformed value. */
void UpdateActivationParametersFromArgs(CChainParameters& params, const ArgsManager& args);

/** Applies every -evbparams value to consensus; the first value for a
 *  deployment wins. Throws std::runtime_error on the first malformed value. */
void UpdateQuillonActivationParametersFromArgs(Consensus::Params& consensus, const ArgsManager& args);

/** A genesis block: version 1, one coinbase of version 1 with one input
 *  (input_script) and one output (explicit zero asset, reward,
 *  output_script). With g_signed_blocks the header proof's challenge is
 *  consensus.signblockscript. Reads g_signed_blocks and g_con_quillonmode. */
CBlock CreateGenesisBlock(const Consensus::Params& consensus, const CScript& input_script, const CScript& output_script,
                          uint32_t time, uint32_t nonce, uint32_t bits, CAmount reward);

/** A genesis block with the parent chain's genesis coinbase. */
CBlock CreateParentStyleGenesisBlock(uint32_t time, uint32_t nonce, uint32_t bits, CAmount reward,
                                     const Consensus::Params& consensus);

/** SHA-256 over chain_name, then the lowercase hex of fedpeg_script, then
 *  that of signblockscript: the commitment of a sidechain-style genesis. */
uint256 CommitToArguments(const Consensus::Params& consensus, const std::string& chain_name);

#endif // KORVANE_CHAINPARAMS_H
