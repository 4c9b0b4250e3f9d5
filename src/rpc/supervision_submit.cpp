// Private submission of supervision records to this node's producer: a
// freeze that waited in the public mempool could be seen and outrun, so a
// checked record transaction is queued for this node's own next blocks,
// never entering the mempool and never relayed.
//
// Checks run under g_chain_lock and the queue is taken after releasing it;
// the two are never held together here.
#include <rpc/supervision.h>

#include <chainparams.h>
#include <coins.h>
#include <consensus/tx_check.h>
#include <consensus/tx_inputs.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <fedpegscript.h>
#include <primitives/transaction.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <supervision_submit.h>
#include <univalue.h>
#include <validation_chainstate.h>
#include <validation_scripts.h>

// Checks go from cheap to costly: decoding, the record test, context-free rules, then inputs and
// scripts against the current tip. A failure at any step throws before the queue is touched, so a
// refused transaction leaves nothing behind.
RPCHelpMan submitsupervisionrecord()
{
    return RPCHelpMan{
        "submitsupervisionrecord",
        "\nSubmit a supervision record straight to this producer, bypassing the public mempool.\n"
        "A freeze broadcast to the mempool can be seen and outrun: the holder moves the funds to a fresh script before\n"
        "the freeze binds (the race issuers on other chains answer with private relays). The transaction is validated\n"
        "as any other, then held privately and included in the next block this node produces; it is never announced\n"
        "and never relayed, so it stays invisible until it is in a block. Submit to every producer you have an\n"
        "arrangement with: the more of the stake is reached, the sooner the record lands. Unmined submissions are\n"
        "dropped after " + std::to_string(kPrivateSubmissionExpiryBlocks) + " blocks and logged.\n"
        "Only transactions that create a supervision record are accepted: a general private path into block templates\n"
        "would be a censorship and ordering lever.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The signed raw transaction"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "The transaction id"},
                      {RPCResult::Type::NUM, "queued", "How many submissions this node's producer holds after this one"},
                  }},
        RPCExampleText{FormatCliExample("submitsupervisionrecord", "\"<rawtx>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequireSupervisedAssetsScheduled();
            CMutableTransaction mtx;
            if (!DecodeHexTransaction(mtx, request.m_params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
                throw MakeRPCError(-22, "TX decode failed");
            }
            // From here on one immutable object is used by every check and then handed to the
            // queue, so the transaction queued is exactly the one that was checked.
            const SharedTransaction tx = MakeTransactionRef(CTransaction(mtx));
            // This gate comes before the chain lock is taken, so ordinary transactions are turned
            // away without holding up validation.
            if (!CreatesSupervisionRecord(*tx)) throw MakeRPCError(-8, "this channel carries supervision records only");
            // The context-free checks come first: without them a record with a
            // duplicated input would be queued, and every template this
            // producer builds would fail until the entry expired.
            {
                TxValidationState state;
                if (!CheckTransaction(*tx, state)) throw MakeRPCError(-26, state.ToString());
            }
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Declared outside the locked block because the queue needs the height after the lock
            // is released. The tip may have moved by then, so this is the height at which the
            // checks were made, not necessarily the current one.
            int32_t tip_height;
            {
                ChainLock lock(g_chain_lock);
                CChainState& chainstate = chainman.GetActiveChainstate();
                const CBlockIndex* tip = chainstate.m_chain.Tip();
                tip_height = chainstate.m_chain.Height();
                const Consensus::Params& consensus = Params().GetConsensus();
                // A temporary layer over the tip's coins: coins fetched by the checks are cached
                // here and the layer is dropped without being flushed, so the chainstate's own set
                // is not modified by a submission.
                CCoinsViewCache view(&chainstate.CoinsTip());
                // The view is built on confirmed coins only. An input that spends an output still
                // in the mempool, or one created by another queued submission, counts as missing,
                // so a parent must be mined before its child can be submitted. This also has to
                // precede CheckTxInputs, which reads the coins being spent.
                if (!view.HasAllInputs(*tx)) {
                    throw MakeRPCError(-26, "inputs are missing or already spent; the transaction cannot be mined");
                }
                // Asks for the scripts valid for the block after the tip, in step with the
                // tip_height + 1 passed below. Checking against the tip itself could give a
                // different answer where the rules change between the two blocks.
                const auto fedpegs = GetValidFedpegScripts(tip, consensus, /*next_block=*/true);
                TxValidationState state;
                AssetAmountMap fees;
                std::set<PeginKey> pegins;
                // The height is that of the earliest block that could hold the record: with the
                // tip at 100 the inputs are judged for block 101. The fees and pegins collected
                // here are needed by the call but not used afterwards.
                if (!Consensus::CheckTxInputs(*tx, state, view, tip_height + 1, fees, pegins, /*queue=*/nullptr,
                                              /*cache_result=*/false, /*script_checks=*/true, fedpegs)) {
                    throw MakeRPCError(-26, state.ToString());
                }
                // Runs after the input checks and reuses the same view and state, so a failure
                // here reports its own reason through the same -26 code.
                if (!CheckTxScriptsForNextBlock(*tx, view, tip, consensus, state)) throw MakeRPCError(-26, state.ToString());
            }
            PrivateSubmissionQueue& queue = GetPrivateSubmissionQueue();
            std::string error;
            // The queue can still refuse a transaction that passed validation. Its reason comes
            // back in error and is reported with the same code as a validation failure, so callers
            // must read the text to tell them apart.
            if (!queue.Add(tx, tip_height, error)) throw MakeRPCError(-26, error);
            UniValue result(UniValue::VOBJ);
            result.pushKV("txid", tx->GetHash().GetHex());
            // Size counts everything held, not only this caller's records. It is read in a
            // separate call after Add, so it may already reflect another change to the queue.
            result.pushKV("queued", uint64_t{queue.Size()});
            return result;
        }};
}

// Reads the queue without taking the chain lock and without checking the entries again. An entry
// listed here was valid when accepted, which does not mean its inputs are still unspent.
RPCHelpMan getsupervisionsubmissions()
{
    return RPCHelpMan{
        "getsupervisionsubmissions",
        "\nThe supervision records this producer is holding privately for inclusion.\n"
        "They are not in the mempool, have not been announced to anyone, and are invisible to the rest of the network\n"
        "until one of them is in a block.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "txid", "The transaction id"},
                           {RPCResult::Type::NUM, "height", "The chain height at which it was accepted"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getsupervisionsubmissions", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            const PrivateSubmissionQueue& queue = GetPrivateSubmissionQueue();
            UniValue result(UniValue::VARR);
            // The loop works on the list Snapshot returns, and the height of each entry is then
            // asked for by txid. An empty queue gives an empty array, which still satisfies the
            // declared ARR result.
            for (const SharedTransaction& tx : queue.Snapshot()) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("txid", tx->GetHash().GetHex());
                entry.pushKV("height", queue.HeightOf(tx->GetHash()));
                result.push_back(entry);
            }
            return result;
        }};
}
