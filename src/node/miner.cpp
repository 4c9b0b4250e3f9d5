// Block template creation: the builder's options and running totals, the
// header (version, time, proof challenge, slot time, anchor), the coinbase
// with its fee outputs and commitments, and the consensus test with its
// retry as a coinbase-only block on proof-of-stake chains.
#include <node/miner.h>

#include <anchor_choice.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <logging.h>
#include <musig.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/policy_asset.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pow.h>
#include <primitives/chainmode.h>
#include <serialize.h>
#include <timedata.h>
#include <txmempool_fee_state.h>
#include <util/moneystr.h>
#include <util/time.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <versionbits.h>
#include <vrf.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace node {

std::optional<int64_t> g_last_template_weight;
std::optional<int64_t> g_last_template_tx_count;

namespace {

/** "asset: amount, " for each fee asset, as the template log line shows fees. */
std::string FeesText(const AssetAmountMap& fees)
{
    std::string out;
    for (const auto& [asset, amount] : fees) out += asset.GetHex() + ": " + std::to_string(amount) + ", ";
    return out;
}

/** Clears a flag when it leaves scope, also on an exception. */
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

} // namespace

int64_t UpdateBlockTime(CBlockHeader& block, const Consensus::Params& consensus, const CBlockIndex* prev)
{
    const int64_t old_time = int64_t{block.nTime};
    int64_t time = std::max<int64_t>(prev->GetMedianTimePast() + 1, GetAdjustedTime());
    if (consensus.pos_block_spacing > 0) time = std::max<int64_t>(time, int64_t{prev->nTime} + consensus.pos_block_spacing);
    if (time > old_time) block.nTime = uint32_t(time);
    if (consensus.pow_allow_min_difficulty_blocks && !g_signed_blocks) block.nBits = GetNextWorkRequired(prev, block, consensus);
    return int64_t{block.nTime} - old_time;
}

BlockTemplateBuilder::BlockTemplateBuilder(CChainState& chainstate, const CTxMemPool& mempool, const CChainParameters& params)
    : m_max_weight(BlockAssemblyMaxWeight()), m_min_fee_rate(CFeeRate(DEFAULT_BLOCK_MIN_TX_FEE)), chainparams(params), m_mempool(mempool),
      m_chainstate(chainstate)
{
    if (g_args.IsArgSet("-blockmintxfee")) {
        if (const std::optional<CAmount> rate = ParseMoneyAmount(g_args.GetArg("-blockmintxfee", ""))) {
            m_min_fee_rate = CFeeRate(*rate);
        }
    }
    m_record_state = std::make_shared<RecordCheckContext>();
}

BlockTemplateBuilder::~BlockTemplateBuilder() = default;

void BlockTemplateBuilder::ResetTemplateState()
{
    inBlock.clear();
    fIncludeWitness = false;
    nBlockWeight = COINBASE_WEIGHT_RESERVE;
    nBlockSigOpsCost = COINBASE_SIGOPS_RESERVE;
    nBlockTx = 0;
    m_block_fees = AssetAmountMap();
    m_record_state = std::make_shared<RecordCheckContext>();
    m_submission_spent.clear();
}

bool BlockTemplateBuilder::FitsBlockLimits(uint64_t size, int64_t sigops) const
{
    if (nBlockWeight + 4 * size >= m_max_weight) return false;
    if (nBlockSigOpsCost + sigops >= MAX_BLOCK_SIGOPS_COST) return false;
    return true;
}

std::unique_ptr<BlockTemplate> BlockTemplateBuilder::CreateNewBlock(const CScript& payout_script, std::chrono::seconds min_tx_age,
                                                                    const std::optional<ConsensusParamEntry>& proposed_entry,
                                                                    const std::optional<std::vector<CScript>>& commitments,
                                                                    const std::optional<CPubKey>& proposer,
                                                                    const std::optional<std::vector<unsigned char>>& vrf_proof,
                                                                    const std::optional<std::vector<CPubKey>>& committee)
{
    if (min_tx_age < std::chrono::seconds(0)) throw std::logic_error("CreateNewBlock: min_tx_age >= std::chrono::seconds(0)");
    ChainLock chain_lock(g_chain_lock);
    std::lock_guard<std::recursive_mutex> pool_lock(m_mempool.m_pool_lock);
    return CreateNewBlockInner(payout_script, min_tx_age, proposed_entry, commitments, proposer, vrf_proof, committee);
}

int BlockTemplateBuilder::SelectForTemplate(std::chrono::seconds min_tx_age)
{
    ChainLock chain_lock(g_chain_lock);
    std::lock_guard<std::recursive_mutex> pool_lock(m_mempool.m_pool_lock);
    StartTemplate(m_chainstate.m_chain.Tip());
    int packages = 0, descendants = 0;
    SelectTransactions(min_tx_age, packages, descendants);
    return packages;
}

void BlockTemplateBuilder::StartTemplate(const CBlockIndex* tip)
{
    ResetTemplateState();
    pblocktemplate = std::make_unique<BlockTemplate>();
    pblocktemplate->block.vtx.emplace_back();
    pblocktemplate->vTxFees.push_back(-1);
    pblocktemplate->vTxSigOpsCost.push_back(-1);
    nHeight = tip->nHeight + 1;
    m_lock_time_cutoff = tip->GetMedianTimePast();
    fIncludeWitness = nHeight >= chainparams.GetConsensus().segwit_height;
}

void BlockTemplateBuilder::SelectTransactions(std::chrono::seconds min_tx_age, int& packages_selected, int& descendants_updated)
{
    const Consensus::Params& consensus = chainparams.GetConsensus();
    if (consensus.supervised_assets_height > 0 && nHeight >= consensus.supervised_assets_height) addSupervisionSubmissions();
    SelectPackages(min_tx_age, packages_selected, descendants_updated);
}

std::unique_ptr<BlockTemplate> BlockTemplateBuilder::CreateNewBlockInner(const CScript& payout_script, std::chrono::seconds min_tx_age,
                                                                         const std::optional<ConsensusParamEntry>& proposed_entry,
                                                                         const std::optional<std::vector<CScript>>& commitments,
                                                                         const std::optional<CPubKey>& proposer,
                                                                         const std::optional<std::vector<unsigned char>>& vrf_proof,
                                                                         const std::optional<std::vector<CPubKey>>& committee)
{
    const int64_t time_start = GetTimeMicros();
    CBlockIndex* const pindexPrev = m_chainstate.m_chain.Tip();
    if (pindexPrev == nullptr) throw std::logic_error("CreateNewBlock: pindexPrev != nullptr");
    StartTemplate(pindexPrev);
    CBlock* const pblock = &pblocktemplate->block;
    const Consensus::Params& consensus = chainparams.GetConsensus();

    pblock->nVersion = g_versionbitscache.ComputeBlockVersion(pindexPrev, consensus);
    if (consensus.pow_no_retargeting && g_args.IsArgSet("-blockversion")) {
        pblock->nVersion = int32_t(g_args.GetIntArg("-blockversion", pblock->nVersion));
    }
    int64_t time = GetAdjustedTime();
    if (consensus.pos_block_spacing > 0) time = std::max<int64_t>(time, int64_t{pindexPrev->nTime} + consensus.pos_block_spacing);
    pblock->nTime = uint32_t(time);

    const bool proof_of_stake = g_con_pos;
    if (g_versionbitscache.State(pindexPrev, consensus, Consensus::DEPLOYMENT_DYNA_FED) == ThresholdState::ACTIVE) {
        const ConsensusParamEntry current = ComputeNextBlockCurrentParameters(pindexPrev, consensus);
        const ConsensusParamEntry proposed = proposed_entry.value_or(ConsensusParamEntry());
        pblock->m_dynafed_params = DynamicFederationParams(current, proposed);
        nBlockWeight += 4 * (GetSerializeSize(current, NET_PROTOCOL_VERSION) + GetSerializeSize(proposed, NET_PROTOCOL_VERSION)) +
                        current.m_max_block_witness;
        if (!pblock->proof.challenge.empty() || !pblock->proof.solution.empty()) {
            throw std::logic_error("CreateNewBlock: pblock->proof.IsNull()");
        }
    } else if (g_signed_blocks) {
        nBlockWeight += 4 * consensus.signblockscript.size() + uint64_t(consensus.max_block_signature_size) * (proof_of_stake ? 1 : 4);
        pblock->proof.solution.clear();
        if (!(proof_of_stake && proposer)) {
            if (pindexPrev->m_trimmed) throw std::logic_error("CreateNewBlock: !m_trimmed");
            if (!pindexPrev->proof) throw std::runtime_error("CreateNewBlock: the parent block carries no block proof");
            pblock->proof.challenge = pindexPrev->proof->challenge;
        }
    }

    if (g_signed_blocks && proof_of_stake && proposer) {
        std::vector<CPubKey> members;
        uint32_t quorum = 0;
        if (g_pos_vrf) {
            members = committee.value_or(std::vector<CPubKey>());
            quorum = CommitteeQuorum(uint64_t(std::max(g_pos_committee_size, 0)));
        } else {
            members = SelectCommittee(StakeRegistry::Instance(), NextHeightSeed(pindexPrev));
        }
        if (g_pos_bls && g_pos_committee_size > 1) {
            pblock->proof.challenge = MakeBlsChallenge(*proposer);
        } else if (g_pos_agg_committee && g_pos_committee_size > 1) {
            const std::vector<unsigned char> aggregate = MusigAggregatePubKey(members);
            if (aggregate.empty()) return nullptr;
            pblock->proof.challenge = MakeMusigChallenge(*proposer, aggregate);
        } else {
            pblock->proof.challenge = MakePosChallengeScript(*proposer, members, quorum);
        }
    }

    int packages_selected = 0;
    int descendants_updated = 0;
    if (!m_without_transactions) SelectTransactions(min_tx_age, packages_selected, descendants_updated);
    const int64_t time_selected = GetTimeMicros();
    g_last_template_weight = int64_t(nBlockWeight);
    g_last_template_tx_count = int64_t(nBlockTx);

    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vin[0].scriptSig = CScript() << int64_t(nHeight) << OP_0;

    if (m_block_fees.empty()) m_block_fees[g_policy_asset] = 0;
    const CAmount subsidy = BlockSubsidyAtHeight(nHeight, consensus);
    bool first_fee_output = true;
    for (const auto& [asset, amount] : m_block_fees) {
        if (asset != g_policy_asset && !g_con_any_asset_fees) continue;
        CAmount value = amount;
        if (asset == consensus.subsidy_asset) value += subsidy;
        CScript script = payout_script;
        if (g_con_quillonmode) {
            if (consensus.subsidy_asset != g_policy_asset) value = amount;
            if (value == 0) script = CScript() << OP_RETURN;
        }
        coinbase.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value), script);
        if (first_fee_output) {
            pblocktemplate->vTxFees[0] = -amount;
            first_fee_output = false;
        }
    }
    if (commitments) {
        for (const CScript& script : *commitments) {
            CTxOut out(CBlindableAsset(g_policy_asset), CBlindableValue(0), script);
            if (coinbase.vout.empty()) {
                coinbase.vout.push_back(out);
            } else {
                coinbase.vout.insert(coinbase.vout.end() - 1, out);
            }
        }
    }
    pblock->vtx[0] = MakeTransactionRef(std::move(coinbase));
    pblocktemplate->vchCoinbaseCommitment = AppendWitnessCommitment(*pblock, pindexPrev, consensus);

    LogPrintf("CreateNewBlock(): block weight: %u txs: %u fees: %s sigops %d\n", TemplateBlockWeight(*pblock), nBlockTx,
              FeesText(m_block_fees), nBlockSigOpsCost);

    pblock->hashPrevBlock = pindexPrev->GetBlockHash();
    UpdateBlockTime(*pblock, consensus, pindexPrev);
    if (proof_of_stake && proposer) {
        const StakeRegistry& registry = StakeRegistry::Instance();
        int64_t delay = 0;
        if (g_pos_vrf) {
            if (!vrf_proof) throw std::runtime_error("CreateNewBlock: VRF sortition requires the proposer's VRF proof");
            const std::vector<unsigned char> output = VrfProofToHash(*vrf_proof);
            if (output.size() != 32) throw std::runtime_error("CreateNewBlock: malformed VRF proof");
            const uint256 draw(output);
            const uint64_t weight = registry.GetSignerWeight(*proposer);
            const uint64_t total = registry.TotalEligibleStake();
            const uint64_t score =
                IsExpRaceActive(consensus, nHeight) ? ExpRaceDrawValue(draw, weight, total) : SortitionDrawValue(draw, weight, total);
            delay = PosSlotDelay(consensus, nHeight, score);
        } else {
            const std::optional<uint64_t> slot = ComputeLeaderSlot(registry, NextHeightSeed(pindexPrev), *proposer);
            if (!slot) throw std::runtime_error("CreateNewBlock: proposer is not a registered staker for this slot");
            delay = int64_t(*slot) * PosSlotSeconds();
        }
        pblock->nTime = uint32_t(std::max<int64_t>(pblock->nTime, int64_t{pindexPrev->nTime} + delay));
    }
    pblock->nBits = g_signed_blocks ? 0 : GetNextWorkRequired(pindexPrev, *pblock, consensus);
    if (g_con_blockheightinheader) pblock->nHeight = uint32_t(nHeight);
    if (g_con_rudezu_anchor) {
        int32_t anchor_height = 0;
        uint256 anchor_hash;
        if (!GetAnchorForNewBlock(int32_t(pindexPrev->m_anchor_height), pindexPrev->m_anchor_hash, anchor_height, anchor_hash)) {
            throw std::runtime_error(
                "CreateNewBlock: unable to determine a parent chain anchor: either the mainchain daemon is unreachable (see "
                "-mainchainrpc* options) or no parent-chain block can follow the parent block's anchor (see debug.log)");
        }
        pblock->nAnchorHeight = uint32_t(anchor_height);
        pblock->hashAnchorBlock = anchor_hash;
    }
    pblock->nNonce = 0;
    pblocktemplate->vTxSigOpsCost[0] = 4 * int64_t(GetLegacySigOpCount(*pblock->vtx[0]));

    BlockValidationState state;
    if (!TestBlockValidity(state, chainparams, m_chainstate, *pblock, pindexPrev, false, false)) {
        if (!proof_of_stake || m_without_transactions || nBlockTx == 0) {
            throw std::runtime_error("CreateNewBlock: TestBlockValidity failed: " + state.ToString());
        }
        LogPrintf("CreateNewBlock: the template with %u transactions failed validation (%s); producing a block without transactions instead\n",
                  nBlockTx, state.ToString());
        FlagGuard retry(m_without_transactions);
        return CreateNewBlockInner(payout_script, min_tx_age, proposed_entry, commitments, proposer, vrf_proof, committee);
    }
    const int64_t time_end = GetTimeMicros();
    LogPrint(BCLog::BENCH, "CreateNewBlock() packages: %.2fms (%d packages, %d updated descendants), validity: %.2fms (total %.2fms)\n",
             0.001 * double(time_selected - time_start), packages_selected, descendants_updated, 0.001 * double(time_end - time_selected),
             0.001 * double(time_end - time_start));
    return std::move(pblocktemplate);
}

} // namespace node
