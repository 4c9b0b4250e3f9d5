// The node's private supervision submissions in its templates: each queued
// record transaction is checked again against the confirmed coins (inputs,
// scripts under the next block's flags, fee range, record rules) and placed
// ahead of every pool transaction when it fits. A scratch coins cache over
// the tip carries the effect of the submissions already placed, so a later
// one may spend an earlier one's outputs.
#include <node/miner.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/tx_inputs.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <fedpegscript.h>
#include <logging.h>
#include <policy/policy.h>
#include <script/sighash.h>
#include <supervision_submit.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_records.h>
#include <validation_scripts.h>

#include <string>

namespace node {

namespace {

/** A refusal as the submission log lines show it. */
std::string StateText(const TxValidationState& state)
{
    if (state.IsValid()) return "Valid";
    std::string text = state.GetRejectReason();
    if (!state.GetDebugMessage().empty()) text += ", " + state.GetDebugMessage();
    return text;
}

} // namespace

void BlockTemplateBuilder::addSupervisionSubmissions()
{
    const std::vector<SharedTransaction> queued = GetPrivateSubmissionQueue().Snapshot();
    if (queued.empty()) return;
    const Consensus::Params& consensus = chainparams.GetConsensus();
    CBlockIndex* const tip = m_chainstate.m_chain.Tip();
    CCoinsViewCache cache(&m_chainstate.CoinsTip());
    const FedpegScriptList fedpeg_scripts = GetValidFedpegScripts(tip, consensus, true);

    // The flags of the block after the tip: a scratch entry at its height.
    CBlockIndex next;
    next.pprev = tip;
    next.nHeight = nHeight;
    const uint32_t next_flags = ScriptFlagsForBlock(next, consensus);

    for (const SharedTransaction& ptx : queued) {
        const CTransaction& tx = *ptx;
        if (!cache.HasAllInputs(tx)) continue;

        TxValidationState state;
        AssetAmountMap fee_map;
        std::set<PeginKey> pegins_spent;
        if (!Consensus::CheckTxInputs(tx, state, cache, nHeight, fee_map, pegins_spent, nullptr, false, true, fedpeg_scripts)) {
            LogPrintf("Supervision: private submission %s is no longer valid (%s); skipping\n", tx.GetHash().GetHex(), StateText(state));
            continue;
        }
        TxValidationState script_state;
        PrecomputedSighashData txdata;
        if (!CheckInputScripts(tx, script_state, cache, next_flags, false, false, txdata)) {
            LogPrintf("Supervision: private submission %s fails its scripts (%s); skipping\n", tx.GetHash().GetHex(),
                      StateText(script_state));
            continue;
        }

        AssetAmountMap fees = m_block_fees;
        for (const auto& [asset, amount] : fee_map) fees[asset] += amount;
        bool in_range = true;
        for (const auto& [asset, amount] : fees) in_range = in_range && MoneyRange(amount);
        if (!in_range) continue;

        std::vector<Coin> spent;
        spent.reserve(tx.vin.size());
        for (const CTxIn& in : tx.vin) spent.push_back(in.m_is_pegin ? Coin() : cache.GetCoinOrEmpty(in.prevout));

        RecordCheckContext trial = *m_record_state;
        std::string reason, debug;
        if (!CheckPosRecordRules(tx, spent, nHeight, consensus, trial, reason, debug)) {
            LogPrintf("Supervision: private submission %s is refused at this height (%s %s); skipping\n", tx.GetHash().GetHex(), reason,
                      debug);
            continue;
        }

        const uint64_t weight = uint64_t(GetTransactionWeight(tx));
        // The sigop cost counts against the block limit as a pool
        // transaction's does: otherwise submissions could carry the block
        // past it and the template would fall back to the coinbase alone.
        const int64_t sigops = GetTransactionSigOpCost(tx, cache, next_flags);
        if (nBlockWeight + weight >= m_max_weight) continue;
        if (nBlockSigOpsCost + sigops >= MAX_BLOCK_SIGOPS_COST) continue;

        *m_record_state = std::move(trial);
        pblocktemplate->block.vtx.push_back(ptx);
        pblocktemplate->vTxFees.push_back(0);
        pblocktemplate->vTxSigOpsCost.push_back(4 * int64_t(GetLegacySigOpCount(tx)));
        nBlockWeight += weight;
        ++nBlockTx;
        nBlockSigOpsCost += sigops;
        m_block_fees = std::move(fees);
        for (const CTxIn& in : tx.vin) {
            if (in.m_is_pegin) continue;
            (void)cache.MarkCoinSpent(in.prevout);
            m_submission_spent.insert(in.prevout);
        }
        AddTxOutputsToCache(cache, tx, nHeight, false);
    }
}

} // namespace node
