// Compact sketches of signed-block proposals, passed by hand between the
// signers as peers pass compact blocks: getcompactsketch (proposer),
// consumecompactsketch (receiver fills from its pool), consumegetblocktxn
// (proposer answers the missing positions), finalizecompactblock (receiver
// rebuilds the block). Every call stands alone; inputs are read with
// ParseHexBytes and a bad one fails with the stream's error text.
#include <rpc/mining_common.h>

#include <blockencodings.h>
#include <node/context.h>
#include <protocol.h>
#include <rpc/server_util.h>
#include <txmempool.h>

#include <mutex>

namespace {

using TransactionList = std::vector<SharedTransaction>;

} // namespace

// Works from the given hex alone, without the pool or the chain, so a proposer can sketch a block
// its own node has not accepted.
RPCHelpMan getcompactsketch()
{
    return RPCHelpMan{
        "getcompactsketch",
        "\nGets hex representation of a proposed compact block sketch.\n"
        "It is consumed by `consumecompactsketch.`\n",
        {
            {"block_hex", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex serialized block proposal from `getnewblockhex`."},
        },
        RPCResult{RPCResult::Type::STR_HEX, "sketch", "serialized block sketch"},
        RPCExampleText{FormatCliExample("getcompactsketch", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CBlock block;
            // Unlike DecodeBlockExact, this reader ignores bytes after the block and stops at the
            // first non-hex character, so a cut-off text surfaces as the stream's exception.
            mining::ReadFromHexBytes(block, request.m_params[0].get_str());
            // A block without transactions can decode without error, but a compact block carries
            // its coinbase in full, so there would be nothing to build the sketch from.
            if (block.vtx.empty()) throw MakeRPCError(-22, "Cannot obtain sketch of empty block.");
            // Short ids are taken over the witness hash, so a receiver whose copy of a transaction
            // has a different witness does not match it and has to ask for it.
            const CBlockHeaderAndShortTxIDs sketch(block, /*use_wtxid=*/true);
            return mining::WriteToHex(sketch);
        },
    };
}

// Answers in one of two shapes: the finished block when the pool covers each position, or a
// request plus the transactions already found. The second shape hands the partial result back to
// the caller because the node keeps nothing between the calls.
RPCHelpMan consumecompactsketch()
{
    return RPCHelpMan{
        "consumecompactsketch",
        "\nTakes hex representation of a proposed compact block sketch and fills it in\n"
        "using mempool. Returns the block if complete, and a list\n"
        "of missing transaction indices serialized as a native structure.\n",
        {
            {"sketch", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex string of compact block sketch."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "blockhex", /*optional=*/true, "The filled block hex. Only returns when block is final"},
                      {RPCResult::Type::STR_HEX, "block_tx_req", /*optional=*/true, "The serialized structure of missing transaction indices, given to serving node"},
                      {RPCResult::Type::STR_HEX, "found_transactions", /*optional=*/true, "The serialized list of found transactions to be used in finalizecompactblock"},
                  }},
        RPCExampleText{FormatCliExample("consumecompactsketch", "<sketch>")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CBlockHeaderAndShortTxIDs sketch;
            mining::ReadFromHexBytes(sketch, request.m_params[0].get_str());
            // The short-id keys are derived from the header and nonce, so this has to follow the
            // read and precede the matching in InitData.
            sketch.FillShortTxIDSelector();
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CTxMemPool& mempool = GetMempoolFromContext(node);
            // Held until the handler returns, so the pool cannot change between matching, listing
            // the gaps and filling the block. The mutex is recursive, so pool code that locks it
            // again on this thread does not deadlock.
            std::lock_guard<std::recursive_mutex> pool_lock(mempool.m_pool_lock);

            PartiallyDownloadedBlock partial(&mempool);
            // The empty second argument means that no extra transactions are offered besides the
            // pool's; finalizecompactblock uses the same argument to pass its lists.
            if (partial.InitData(sketch, {}) != RECONSTRUCT_OK) throw MakeRPCError(-22, "Compact block decode failed");
            const TransactionList found = partial.CollectAvailableTransactions();
            BlockTransactionsRequest missing;
            // Walks the positions of the whole block, not just those of the short ids, so the
            // indexes are absolute and ascending. In a block of four transactions with only
            // position 2 unfilled, the request holds the single index 2.
            for (size_t i = 0; i < sketch.BlockTxCount(); ++i) {
                if (!partial.HasTransactionAt(i)) missing.indexes.push_back(uint16_t(i));
            }
            UniValue result(UniValue::VOBJ);
            if (missing.indexes.empty()) {
                CBlock block;
                // No position is missing, so the list of replacements is empty. The proof check is
                // off because a proposal still passing between signers need not carry its final
                // proof.
                switch (partial.FillBlock(block, {}, /*check_proof=*/false)) {
                case RECONSTRUCT_OK: break;
                case RECONSTRUCT_INVALID: throw MakeRPCError(-22, "Bogus crap sketch.");
                case RECONSTRUCT_FAILED:
                    // Two transactions can share a short id, so a position may count as found
                    // while holding the wrong transaction; this shows only once the block is put
                    // together.
                    throw MakeRPCError(-22, "Failed to complete block though all transactions were apparently found. Could be random short ID collision; requires full block instead.");
                case RECONSTRUCT_CHECK_FAILED: throw MakeRPCError(-22, "Checkblock failed.");
                }
                result.pushKV("blockhex", mining::BlockToHex(block));
            } else {
                // The two fields part ways: block_tx_req goes to the proposer's
                // consumegetblocktxn, while found_transactions stays with the receiver until
                // finalizecompactblock.
                result.pushKV("block_tx_req", mining::WriteToHex(missing));
                result.pushKV("found_transactions", mining::WriteToHex(found));
            }
            return result;
        },
    };
}

RPCHelpMan consumegetblocktxn()
{
    return RPCHelpMan{
        "consumegetblocktxn",
        "Consumes a transaction request for a compact block sketch.",
        {
            {"full_block", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex serialied block that corresponds to the block request `block_tx_req`."},
            {"block_tx_req", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex serialied BlockTransactionsRequest, aka getblocktxn network message."},
        },
        RPCResult{RPCResult::Type::STR_HEX, "block_transactions", "The serialized list of found transactions aka BlockTransactions"},
        RPCExampleText{FormatCliExample("consumegetblocktxn", "<block_tx_req>")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CBlock block;
            mining::ReadFromHexBytes(block, request.m_params[0].get_str());
            BlockTransactionsRequest tx_req;
            mining::ReadFromHexBytes(tx_req, request.m_params[1].get_str());
            // The response takes its shape from the request, with one slot in txn for each index;
            // the loop below relies on that when it writes txn[i].
            BlockTransactions response(tx_req);
            for (size_t i = 0; i < tx_req.indexes.size(); ++i) {
                // Indexes count from zero, so one equal to the transaction count is already out of
                // range: a block of three accepts 0 to 2 and refuses 3. One bad index fails the
                // whole call.
                if (tx_req.indexes[i] >= block.vtx.size()) {
                    throw MakeRPCError(-22, "Peer sent us a getblocktxn with out-of-bounds tx indices");
                }
                // Slot i answers index i, so the reply keeps the order of the request even if an
                // index repeats.
                response.txn[i] = block.vtx[tx_req.indexes[i]];
            }
            return mining::WriteToHex(response);
        },
    };
}

RPCHelpMan finalizecompactblock()
{
    return RPCHelpMan{
        "finalizecompactblock",
        "Takes the two transaction lists, fills out the compact block and attempts to finalize it.",
        {
            {"compact_hex", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex serialized compact block."},
            {"block_transactions", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex serialized BlockTransactions, the response to getblocktxn."},
            {"found_transactions", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "Hex serialized list of transactions that were found in response to receiving a compact sketch in `consumecompactsketch`."},
        },
        RPCResult{RPCResult::Type::STR_HEX, "block", "The serialized final block"},
        RPCExampleText{FormatCliExample("finalizecompactblock", "<compact_hex> <block_transactions> <found_transactions>")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CBlockHeaderAndShortTxIDs sketch;
            mining::ReadFromHexBytes(sketch, request.m_params[0].get_str());
            sketch.FillShortTxIDSelector();
            BlockTransactions transactions;
            mining::ReadFromHexBytes(transactions, request.m_params[1].get_str());
            TransactionList found;
            mining::ReadFromHexBytes(found, request.m_params[2].get_str());
            // Joins the proposer's answer to the receiver's own finds. Their order does not have
            // to follow the block, since InitData matches them to positions by short id.
            found.insert(found.end(), transactions.txn.begin(), transactions.txn.end());

            // An empty pool keeps this node's own transactions out of the match, so the outcome
            // depends on the three arguments alone and no lock on the node's pool is needed.
            CTxMemPool empty_pool(nullptr, 0);
            PartiallyDownloadedBlock partial(&empty_pool);
            ExtraTransactions extra;
            extra.reserve(found.size());
            for (const SharedTransaction& tx : found) {
                // A null entry is skipped because taking its hash would dereference it. The full
                // hash goes along with the transaction because the sketch's short ids are built
                // over the witness hash.
                if (tx) extra.emplace_back(tx->GetFullHash(), tx);
            }
            if (partial.InitData(sketch, extra) != RECONSTRUCT_OK) throw MakeRPCError(-22, "compact_hex appears malformed.");
            CBlock block;
            // No replacements are passed, since both lists already went in through InitData. There
            // is no separate search for gaps here, so the status is what tells whether the block
            // is complete.
            const ReconstructResult status = partial.FillBlock(block, {}, /*check_proof=*/false);
            if (status == RECONSTRUCT_FAILED) {
                throw MakeRPCError(-22, "Failed to complete block though all transactions were apparently found. Could be random short ID collision; requires full block instead.");
            }
            // RECONSTRUCT_FAILED was handled above with its advice to fetch the full block; the
            // other failures share this shorter message.
            if (status != RECONSTRUCT_OK) throw MakeRPCError(-22, "Failed to complete block though all transactions were apparently found.");
            return mining::BlockToHex(block);
        },
    };
}
