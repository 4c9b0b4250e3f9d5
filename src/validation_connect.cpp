#include <validation_connect.h>

#include <chain.h>
#include <chainparams.h>
#include <checkqueue.h>
#include <coins.h>
#include <confidential_validation.h>
#include <consensus/amount.h>
#include <consensus/tx_inputs.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <fedpegscript.h>
#include <logging.h>
#include <pak.h>
#include <pos/block_challenge.h>
#include <pos/payout.h>
#include <pos/stake_registry.h>
#include <pos/unbonding.h>
#include <primitives/chainmode.h>
#include <script/script.h>
#include <script/sighash.h>
#include <undo.h>
#include <validation.h>
#include <validation_checks.h>
#include <validation_pos.h>
#include <validation_records.h>
#include <validation_recovery.h>
#include <validation_scripts.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

uint256 hashAssumeValid;
ConnectBlockTimings g_connect_timings;

namespace {

/** Blocks from this height on are below the point where the BIP34 rule
 *  stops implying unique coinbases (their height pushes could repeat). */
constexpr int BIP34_IMPLIES_BIP30_LIMIT = 1'983'702;

int64_t NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Ms(int64_t us) { return double(us) * 0.001; }

/** Whether scripts and confidential amounts of the block at pindex must be
 *  checked: everything is, unless the block lies on the best header's chain
 *  below the assumed-valid block and that header chain has enough work and
 *  is more than two weeks of proof ahead of the block. */
bool ScriptChecksRequired(const node::BlockManager& blockman, const CBlockIndex& entry, const Consensus::Params& consensus)
{
    if (hashAssumeValid.IsNull()) return true;
    const CBlockIndex* assumed = blockman.LookupBlockIndex(hashAssumeValid);
    if (assumed == nullptr) return true;
    if (assumed->GetAncestor(entry.nHeight) != &entry) return true;
    const CBlockIndex* best = blockman.pindexBestHeader;
    if (best == nullptr || best->GetAncestor(entry.nHeight) != &entry) return true;
    if (best->nChainWork < nMinimumChainWork) return true;
    return GetBlockProofEquivalentTime(*best, entry, *best, consensus) <= ASSUMED_VALID_MIN_PROOF_SECONDS;
}

/** The coinbase of a block with a mandatory destination: every output that
 *  carries value pays the policy asset only to that script. The rule reads
 *  the asset, so an output whose asset is committed cannot be judged and is
 *  refused: a block built by a peer must never reach the explicit-asset
 *  accessor. */
bool CheckMandatoryCoinbase(const CTransaction& coinbase, BlockValidationState& state, const Consensus::Params& consensus)
{
    const CScript& destination = consensus.mandatory_coinbase_destination;
    if (destination.empty()) return true;
    for (const CTxOut& out : coinbase.vout) {
        if (out.nValue.IsExplicit() && out.nValue.GetAmount() == 0) continue;
        if (!out.nAsset.IsExplicit()) {
            LogPrintf("ERROR: ConnectBlock(): Coinbase output carries a committed asset\n");
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-coinbase-txos",
                                 "coinbase output with a committed asset");
        }
        if (out.nAsset.GetAsset() == consensus.pegged_asset && out.scriptPubKey != destination) {
            LogPrintf("ERROR: ConnectBlock(): Coinbase outputs didn't match required scriptPubKey\n");
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-coinbase-txos");
        }
    }
    return true;
}

} // namespace

CScript LeaderPayee(const CPubKey& leader, const CBlockIndex* parent, const Consensus::Params& consensus)
{
    const int height = parent == nullptr ? 0 : parent->nHeight + 1;
    const StakeRegistry& registry = GetStakeRegistry();
    const std::optional<PayoutPolicy> policy = registry.GetPayoutPolicyAt(leader, height);
    std::map<CPubKey, int64_t> participants;
    for (const auto& [staker, weight] : registry.GetDelegatorsOf(leader)) {
        participants.emplace(staker, weight > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                           : int64_t(weight));
    }
    return DrawPayoutRecipient(leader, policy ? &*policy : nullptr, participants, ComputePayoutSeed(parent, consensus));
}

namespace {

/** A proof-of-stake coinbase pays its fees where the leader's payout
 *  policy sends them: every output that carries value pays the drawn payee.
 *  A challenge that does not parse is left to the stake rules. */
bool CheckCoinbasePayee(const CBlock& block, const CBlockIndex* parent, BlockValidationState& state, const Consensus::Params& consensus)
{
    const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
    if (!challenge || !challenge->leader_key.IsValid()) return true;
    const CScript payee = LeaderPayee(challenge->leader_key, parent, consensus);
    for (const CTxOut& out : block.vtx[0]->vout) {
        if (out.nValue.IsExplicit() && out.nValue.GetAmount() == 0) continue;
        if (out.scriptPubKey != payee) {
            LogPrintf("ERROR: ConnectBlock(): coinbase fee output does not pay the required payee\n");
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-coinbase-not-leader");
        }
    }
    return true;
}

bool IsCoinbaseShaped(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

/** The unbonding rules for tx in the block at entry: points in time are
 *  block heights, or the anchor heights of the entry's ancestors on anchored
 *  chains; a coin above the block or off its chain has no point. */
bool CheckBlockUnbonding(const CTransaction& tx, const CCoinsViewCache& view, const CBlockIndex& entry, const Consensus::Params& consensus,
                         std::string& reason)
{
    const bool anchored = g_con_rudezu_anchor;
    const uint32_t spend_point = anchored ? entry.m_anchor_height : uint32_t(entry.nHeight);
    const auto point_of_height = [&entry, anchored](int64_t height) -> int64_t {
        if (height < 0 || height > entry.nHeight) return -1;
        const CBlockIndex* ancestor = entry.GetAncestor(int(height));
        if (ancestor == nullptr) return -1;
        return anchored ? int64_t{ancestor->m_anchor_height} : height;
    };
    const auto coins = [&view](const COutPoint& outpoint) { return view.GetCoinOrEmpty(outpoint); };
    return CheckPosUnbonding(tx, coins, spend_point, point_of_height, uint32_t(std::max(0, consensus.pos_unbond_depth)), reason);
}

/** Hands the checks a transaction deferred to the block's batch, which
 *  takes them out of deferred. Without a batch, checks are left only when
 *  the queue stopped being used after the list was chosen (its workers
 *  stopped): they run here, in order, until one fails, which marks state
 *  invalid, and deferred is emptied. Returns whether state is still valid. */
[[nodiscard]] bool QueueOrRunDeferred(std::optional<ScriptCheckBatchControl>& batch, CCheckList& deferred, BlockValidationState& state)
{
    if (batch) {
        batch->Add(deferred);
        return true;
    }
    if (deferred.empty()) return true;
    for (auto& check : deferred) {
        if (state.IsValid() && !(*check)()) {
            LogPrintf("ERROR: %s: CheckQueue failed\n", "ConnectBlock");
            state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "block-validation-failed");
        }
    }
    deferred.clear();
    return state.IsValid();
}

} // namespace

/** A refusal found while connecting a block to the chain is logged as an
 *  error of that block. While a candidate is only checked (fJustCheck: a
 *  block template, a proposal), the verdict belongs to the caller, which
 *  reports it in its own terms: the line goes to the validation category,
 *  and a node's own template refused is no "ERROR" of a block it was given. */
#define LOG_BLOCK_REFUSAL(just_check, fmt, ...)                               \
    do {                                                                      \
        if (just_check) {                                                     \
            LogPrint(BCLog::VALIDATION, fmt __VA_OPT__(, ) __VA_ARGS__);      \
        } else {                                                              \
            LogPrintf("ERROR: " fmt __VA_OPT__(, ) __VA_ARGS__);              \
        }                                                                     \
    } while (0)

bool CChainState::ConnectBlock(const CBlock& block, BlockValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view,
                               std::set<std::pair<uint256, COutPoint>>* pegins_spent, bool fJustCheck, bool check_pos_rules)
{
    KORVANE_CRYPTO_ASSERT(pindex && "pindex");
    const uint256 block_hash = block.GetHash();
    KORVANE_CRYPTO_ASSERT(*pindex->phashBlock == block_hash && "*pindex->phashBlock == block_hash");
    const int64_t time_start = NowMicros();
    const uint256 hashPrevBlock = pindex->pprev == nullptr ? uint256() : pindex->pprev->GetBlockHash();
    KORVANE_CRYPTO_ASSERT(hashPrevBlock == view.GetBestBlock() && "hashPrevBlock == view.GetBestBlock()");

    const Consensus::Params& consensus = m_params.GetConsensus();
    ConnectBlockTimings& timings = g_connect_timings;

    // The genesis block is connected without checks; its outputs exist only
    // on chains that say so.
    if (block_hash == consensus.hashGenesisBlock) {
        if (!fJustCheck) {
            if (consensus.connect_genesis_outputs) {
                for (const auto& tx : block.vtx) AddTxOutputsToCache(view, *tx, 0, false);
            }
            view.SetBestBlock(pindex->GetBlockHash());
        }
        ++timings.blocks_total;
        return true;
    }

    if (!CheckBlock(block, state, consensus, !fJustCheck, !fJustCheck)) {
        if (state.GetResult() == BlockValidationResult::BLOCK_MUTATED) {
            // The header was checked when the block was stored: a body that
            // no longer matches it was damaged on this machine.
            return AbortNode(state, "Corrupt block found indicating potential hardware failure; shutting down");
        }
        LOG_BLOCK_REFUSAL(fJustCheck, "%s: Consensus::CheckBlock: %s\n", "ConnectBlock", state.ToString());
        return false;
    }
    ++timings.blocks_total;

    if (check_pos_rules && !CheckPosStakeRules(block, state, pindex->pprev, fJustCheck)) {
        LOG_BLOCK_REFUSAL(fJustCheck, "%s: CheckPosStakeRules: %s\n", "ConnectBlock", state.ToString());
        return false;
    }

    if (!CheckMandatoryCoinbase(*block.vtx[0], state, consensus)) return false;
    if (g_con_pos && check_pos_rules && pindex->nHeight >= consensus.coinbase_payee_height &&
        !CheckCoinbasePayee(block, pindex->pprev, state, consensus)) {
        return false;
    }

    const bool script_checks = ScriptChecksRequired(m_blockman, *pindex, consensus);

    const int64_t time_checked = NowMicros();
    timings.check_us += time_checked - time_start;
    KORVANE_CRYPTO_ASSERT(timings.blocks_total > 0 && "nBlocksTotal > 0");
    LogPrint(BCLog::BENCH, "    - Sanity checks: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_checked - time_start),
             timings.check_us * 0.000001, Ms(timings.check_us) / double(timings.blocks_total));

    // Two transactions with one id must never both have unspent outputs.
    // Once the BIP34 block is on this chain, coinbases carry their height and
    // ids cannot repeat until heights reach the limit.
    KORVANE_CRYPTO_ASSERT(pindex->pprev && "pindex->pprev");
    const CBlockIndex* bip34_entry = pindex->pprev->GetAncestor(consensus.bip34_height);
    const bool bip30_implied = bip34_entry != nullptr && bip34_entry->GetBlockHash() == consensus.bip34_hash &&
                               pindex->nHeight < BIP34_IMPLIES_BIP30_LIMIT;
    if (!bip30_implied) {
        for (const auto& tx : block.vtx) {
            for (uint32_t o = 0; o < tx->vout.size(); ++o) {
                if (view.HaveCoin(COutPoint(tx->GetHash(), o))) {
                    LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): tried to overwrite transaction\n");
                    return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-BIP30");
                }
            }
        }
    }

    const int lock_time_flags = pindex->nHeight >= consensus.csv_height ? LOCKTIME_VERIFY_SEQUENCE : 0;
    const uint32_t flags = ScriptFlagsForBlock(*pindex, consensus);

    const int64_t time_forks = NowMicros();
    timings.fork_us += time_forks - time_checked;
    LogPrint(BCLog::BENCH, "    - Fork checks: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_forks - time_checked),
             timings.fork_us * 0.000001, Ms(timings.fork_us) / double(timings.blocks_total));

    // One record per transaction, made before any check is queued: the
    // queued checks hold pointers into this vector, so it is declared before
    // the batch, whose end waits for the checks still running.
    std::vector<PrecomputedSighashData> txsdata;
    txsdata.reserve(block.vtx.size());
    for (size_t i = 0; i < block.vtx.size(); ++i) txsdata.emplace_back(consensus.hashGenesisBlock);

    const bool use_queue = script_checks && g_use_script_check_threads.load();
    std::optional<ScriptCheckBatchControl> batch;
    if (use_queue) batch.emplace(&g_script_check_queue);

    CBlockUndo blockundo;
    blockundo.vtxundo.reserve(block.vtx.size() - 1);

    if (m_params.GetEnforcePak() && !block.m_dynafed_params.IsNull()) {
        const CPAKList paklist = GetActivePAKList(pindex->pprev, consensus);
        for (const auto& tx : block.vtx) {
            if (!IsPAKValidTx(*tx, paklist, m_params.ParentGenesisBlockHash(), consensus.pegged_asset)) {
                LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): Bad PAK transaction\n");
                return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-pak-tx");
            }
        }
    }

    const FedpegScriptList fedpeg_scripts = GetValidFedpegScripts(pindex, consensus, false);

    AssetAmountMap fee_map;
    std::set<PeginKey> local_pegins;
    std::set<PeginKey>& claimed_pegins = pegins_spent ? *pegins_spent : local_pegins;
    int64_t sigops_cost = 0;
    uint32_t input_count = 0;
    std::vector<int> prev_heights;
    CCheckList deferred;

    for (size_t i = 0; i < block.vtx.size() && state.IsValid(); ++i) {
        const CTransaction& tx = *block.vtx[i];
        const bool is_coinbase = IsCoinbaseShaped(tx);
        input_count += uint32_t(tx.vin.size());

        if (!is_coinbase) {
            TxValidationState tx_state;
            if (!Consensus::CheckTxInputs(tx, tx_state, view, pindex->nHeight, fee_map, claimed_pegins,
                                          g_use_script_check_threads ? &deferred : nullptr, fJustCheck, script_checks,
                                          fedpeg_scripts)) {
                state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, tx_state.GetRejectReason(), tx_state.GetDebugMessage());
                LOG_BLOCK_REFUSAL(fJustCheck, "%s: Consensus::CheckTxInputs: %s, %s\n", "ConnectBlock", tx.GetHash().ToString(), state.ToString());
                break;
            }
            if (!QueueOrRunDeferred(batch, deferred, state)) break;

            if (g_con_pos && consensus.pos_unbond_height > 0 && pindex->nHeight >= consensus.pos_unbond_height) {
                std::string reason;
                if (!CheckBlockUnbonding(tx, view, *pindex, consensus, reason)) {
                    LOG_BLOCK_REFUSAL(fJustCheck, "%s: %s in tx %s\n", "ConnectBlock", reason, tx.GetHash().ToString());
                    state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, reason);
                    break;
                }
            }

            for (const auto& [asset, amount] : fee_map) {
                (void)asset;
                if (!MoneyRange(amount)) {
                    LOG_BLOCK_REFUSAL(fJustCheck, "%s: accumulated fee in the block out of range.\n", "ConnectBlock");
                    state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-accumulated-fee-outofrange");
                    break;
                }
            }
            if (!state.IsValid()) break;

            prev_heights.assign(tx.vin.size(), -1);
            for (size_t j = 0; j < tx.vin.size(); ++j) {
                if (!tx.vin[j].m_is_pegin) prev_heights[j] = int(view.GetCoinOrEmpty(tx.vin[j].prevout).nHeight);
            }
            if (!SequenceLocks(tx, lock_time_flags, prev_heights, *pindex)) {
                LOG_BLOCK_REFUSAL(fJustCheck, "%s: contains a non-BIP68-final transaction\n", "ConnectBlock");
                state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-nonfinal");
                break;
            }
        }

        sigops_cost += GetTransactionSigOpCost(tx, view, flags);
        if (sigops_cost > MAX_BLOCK_SIGOPS_COST) {
            LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): too many sigops\n");
            state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-sigops");
            break;
        }

        if (!is_coinbase) {
            if (script_checks) {
                TxValidationState tx_state;
                if (!CheckInputScripts(tx, tx_state, view, flags, fJustCheck, fJustCheck, txsdata[i],
                                       g_use_script_check_threads ? &deferred : nullptr)) {
                    state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, tx_state.GetRejectReason(), tx_state.GetDebugMessage());
                    LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): CheckInputScripts on %s failed with %s\n", tx.GetHash().ToString(),
                              state.ToString());
                    break;
                }
            }
            if (!QueueOrRunDeferred(batch, deferred, state)) break;
        }

        CTxUndo coinbase_undo;
        if (!is_coinbase) blockundo.vtxundo.emplace_back();
        ApplyTxToCoins(tx, view, is_coinbase ? coinbase_undo : blockundo.vtxundo.back(), pindex->nHeight);
    }

    const int64_t time_connected = NowMicros();
    timings.connect_us += time_connected - time_forks;
    const double spent_inputs = input_count <= 1 ? 0.0 : double(input_count - 1);
    LogPrint(BCLog::BENCH, "      - Connect %u transactions: %.2fms (%.3fms/tx, %.3fms/txin) [%.2fs (%.2fms/blk)]\n",
             (unsigned)block.vtx.size(), Ms(time_connected - time_forks), Ms(time_connected - time_forks) / double(block.vtx.size()),
             spent_inputs == 0 ? 0.0 : Ms(time_connected - time_forks) / spent_inputs, timings.connect_us * 0.000001,
             Ms(timings.connect_us) / double(timings.blocks_total));

    const int height = pindex->nHeight;
    if (g_con_pos && check_pos_rules && state.IsValid() && !CheckBlockRecordRules(block, blockundo, height, consensus, state)) {
        LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): %s\n", state.ToString());
    }
    if (state.IsValid() && consensus.pos_hardening_height > 0 && height >= consensus.pos_hardening_height &&
        !CheckBlockSupervisionRules(block, blockundo, state)) {
        LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): %s\n", state.ToString());
    }
    if (g_con_pos && check_pos_rules && state.IsValid()) {
        // Logs its own line with the claim's explanation.
        (void)CheckBlockPotClaims(block, blockundo, height, consensus, state);
    }
    const Consensus::UtxoRecovery& recovery = consensus.utxo_recovery;
    if (!fJustCheck && state.IsValid() && recovery.height > 0 && !recovery.retire.empty() && height == recovery.height &&
        recovery.bound_genesis == consensus.hashGenesisBlock) {
        // One record more than the block has transactions to undo: the
        // retired coins, in retire-list order (empty when skipped).
        blockundo.vtxundo.emplace_back();
        ApplyUtxoRecovery(recovery, view, height, blockundo.vtxundo.back());
    }

    if (state.IsValid()) {
        AssetAmountMap reward = fee_map;
        const CAmount subsidy = BlockSubsidyAtHeight(pindex->nHeight, consensus);
        CAmount& subsidy_entry = reward[consensus.subsidy_asset];
        // Both sides are within range here (fees checked, subsidy at most the
        // initial one), but a custom chain may set any subsidy: add without
        // wrapping and let the range check refuse the result.
        if (subsidy > 0 && subsidy_entry > MAX_MONEY - subsidy) {
            subsidy_entry = MAX_MONEY + 1;
        } else {
            subsidy_entry += subsidy;
        }
        if (!MoneyRange(reward)) {
            LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): total block reward overflowed\n");
            state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blockreward-outofrange");
        } else if (!CheckCoinbaseAmounts(*block.vtx[0], reward)) {
            LOG_BLOCK_REFUSAL(fJustCheck, "ConnectBlock(): coinbase pays too much\n");
            state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-amount");
        }
    }

    if (batch) {
        const bool all_passed = batch->Wait();
        if (!all_passed && state.IsValid()) {
            LOG_BLOCK_REFUSAL(fJustCheck, "%s: CheckQueue failed\n", "ConnectBlock");
            state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "block-validation-failed");
        }
    }
    if (!state.IsValid()) return false;

    const int64_t time_verified = NowMicros();
    timings.verify_us += time_verified - time_forks;
    LogPrint(BCLog::BENCH, "    - Verify %u txins: %.2fms (%.3fms/txin) [%.2fs (%.2fms/blk)]\n", (unsigned)spent_inputs,
             Ms(time_verified - time_forks), spent_inputs == 0 ? 0.0 : Ms(time_verified - time_forks) / spent_inputs,
             timings.verify_us * 0.000001, Ms(timings.verify_us) / double(timings.blocks_total));

    if (fJustCheck) return true;

    if (!m_blockman.WriteUndoDataForBlock(blockundo, *pindex)) {
        // The writer took the fatal-error path; the caller must not read
        // this as a rejection of the block.
        if (state.IsValid()) state.Error("Failed to write undo data");
        return false;
    }

    if (!pindex->IsValid(BLOCK_VALID_SCRIPTS)) {
        if (pindex->RaiseValidity(BLOCK_VALID_SCRIPTS)) pindex->nStatus &= ~uint32_t{BLOCK_ASSUMED_VALID};
        m_blockman.m_dirty_blockindex.insert(pindex);
    }

    KORVANE_CRYPTO_ASSERT(pindex->phashBlock && "pindex->phashBlock");
    view.SetBestBlock(pindex->GetBlockHash());

    const int64_t time_indexed = NowMicros();
    timings.index_us += time_indexed - time_verified;
    LogPrint(BCLog::BENCH, "    - Index writing: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_indexed - time_verified),
             timings.index_us * 0.000001, Ms(timings.index_us) / double(timings.blocks_total));
    return true;
}
