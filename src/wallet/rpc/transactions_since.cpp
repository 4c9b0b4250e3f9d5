// listsinceblock: the wallet's entries of transactions unconfirmed or
// confirmed above a given block, the entries of transactions in blocks a
// reorganisation took off the main chain since that block, and the block
// to ask from next time.
#include <wallet/rpc/transactions.h>

#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <interfaces/chain.h>
#include <primitives/block.h>
#include <rpc/blockchain_commands.h>
#include <util/check.h>
#include <wallet/wallet.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace wallet {

// Builds the help schema and the handler of one RPC call. The handler turns the given block into
// two heights, its own and that of its fork point with the wallet's chain. The fork height becomes
// a depth limit for one pass over the wallet's transactions; the gap between the two heights sets
// how many stale blocks are read back for "removed". "lastblock" depends only on the wallet's last
// block and target_confirmations. All of it runs under one hold of the wallet lock, so the parts
// describe the same tip.
RPCHelpMan listsinceblock()
{
    std::vector<RPCResult> members = HistoryEntryResults(HistoryListing::SINCE_BLOCK);
    // The shared schema ends at "abandoned", so this push must come after it to keep the label
    // last.
    members.push_back({RPCResult::Type::STR, "label", /*optional=*/true, "A comment for the address/transaction, if any"});
    const std::string example_block = "\"000000000000000bacf66f7497b7dc45ef753ee9a7d38571037cdb1a57f663ad\"";
    return RPCHelpMan{
        "listsinceblock",
        "\nGet all transactions in blocks since block [blockhash], or all transactions if omitted.\n"
        "If \"blockhash\" is no longer a part of the main chain, transactions from the fork point onward are included.\n"
        "Additionally, if include_removed is set, transactions affecting the wallet which were removed are returned in the "
        "\"removed\" array.\n",
        {
            {"blockhash", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "If set, the block hash to list transactions since, otherwise list all transactions."},
            {"target_confirmations", RPCArg::Type::NUM, RPCArg::DefaultValue{1},
             "Return the nth block hash from the main chain. e.g. 1 would mean the best block hash. Note: this is not used "
             "as a filter, but only affects [lastblock] in the return value"},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultText{"true for watch-only wallets, otherwise false"},
             "Include transactions to watch-only addresses (see 'importaddress')"},
            {"include_removed", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Show transactions that were removed due to a reorg in the \"removed\" array\n(not guaranteed to work on pruned "
             "nodes)"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::ARR, "transactions", "", {{RPCResult::Type::OBJ, "", "", std::move(members)}}},
                      {RPCResult::Type::ARR, "removed", /*optional=*/true,
                       "<structure is the same as \"transactions\" above, only present if include_removed=true>\n"
                       "Note: transactions that were re-added in the active chain will appear as-is in this array, and may "
                       "thus have a positive confirmation count.",
                       {{RPCResult::Type::ELLIPSIS, "", ""}}},
                      {RPCResult::Type::STR_HEX, "lastblock",
                       "The hash of the block (target_confirmations-1) from the best block on the main chain, or the genesis "
                       "hash if the referenced block does not exist yet. This is typically used to feed back into "
                       "listsinceblock the next time you call it. So you would generally use a target_confirmations of say "
                       "6, so you will be continually re-notified of transactions until they've reached 6 confirmations "
                       "plus any new ones"},
                  }},
        RPCExampleText{FormatCliExample("listsinceblock", "") + FormatCliExample("listsinceblock", example_block + " 6") +
                       FormatCurlExample("listsinceblock", example_block + ", 6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Waiting first and locking afterwards keeps this call from holding the wallet mutex
            // while the wallet catches up.
            wallet->WaitUntilSyncedWithChain();
            std::lock_guard lock(wallet->m_wallet_mutex);
            const CWallet& w = *wallet;

            // The fork point's height and the given block's own height. They are set together or
            // not at all, and they are equal when the block is on the main chain.
            std::optional<int> height;
            std::optional<int> altheight;
            int target_confirms = 1;
            isminefilter filter = ISMINE_SPENDABLE;

            uint256 block_id;
            // An empty hash counts as an omitted one: both heights stay unset and the whole wallet
            // is listed.
            if (!request.m_params[0].isNull() && !request.m_params[0].get_str().empty()) {
                block_id = ParseHashValue(request.m_params[0], "blockhash");
                int ancestor_height = 0;
                int block_height = 0;
                // Measured against the last block the wallet has processed, not the node's tip, so
                // the heights fit the depths used below. For a block at 105 on a branch that left
                // the main chain at 100, ancestor_height is 100 and block_height 105.
                if (!w.chain().findCommonAncestor(block_id, w.GetLastBlockHash(),
                                                  interfaces::FoundBlock().height(ancestor_height),
                                                  interfaces::FoundBlock().height(block_height))) {
                    throw MakeRPCError(-5, "Block not found");
                }
                height = ancestor_height;
                altheight = block_height;
            }
            if (!request.m_params[1].isNull()) {
                target_confirms = request.m_params[1].getInt<int>();
                // Values below 1 would ask for a block above the tip in the lookup of lastblock.
                if (target_confirms < 1) throw MakeRPCError(-8, "Invalid parameter");
            }
            if (ParseIncludeWatchonly(request.m_params[2], w)) filter |= ISMINE_WATCH_ONLY;
            const bool include_removed = request.m_params[3].isNull() || request.m_params[3].get_bool();
            // The depth of the fork block itself: with the tip at 110 and the fork at 100 it is
            // 11. The fork block is an ancestor of the tip or the tip itself, so a real limit is
            // at least 1 and cannot be mistaken for -1, which means no limit.
            const int depth = height ? w.GetLastBlockHeight() + 1 - *height : -1;

            UniValue transactions(UniValue::VARR);
            for (const auto& [txid, wtx] : w.mapWallet) {
                // Strictly less, so the fork block's own transactions are left out: with a limit
                // of 11, block 101 has depth 10 and is listed, block 100 has depth 11 and is not.
                // Unconfirmed transactions have depth 0 and pass. A conflicted one has a negative
                // depth, and abs places it by the block that conflicts with it: -6 is listed, -11
                // is not.
                if (depth == -1 || std::abs(w.GetTxDepthInMainChain(wtx)) < depth) {
                    // The minimum depth of 0 drops the receive entries of conflicted transactions,
                    // while their send entries still appear.
                    ListTransactions(w, wtx, 0, /*long_form=*/true, transactions, filter, std::nullopt);
                }
            }

            // The blocks above the fork point on the given block's branch,
            // newest first.
            UniValue removed(UniValue::VARR);
            // Runs once per stale block: from 105 down to a fork at 100 it reads 105 to 101 and
            // stops before the shared block. On the main chain the heights are equal and nothing
            // is read. Testing altheight first also guards height, since both are set together.
            while (include_removed && altheight && *altheight > *height) {
                CBlock block;
                // A block whose data is gone, as on a pruned node, comes back null. The whole call
                // then fails instead of returning a partial list; with include_removed false no
                // block is read.
                if (!w.chain().findBlock(block_id, interfaces::FoundBlock().data(block)) || block.IsNull()) {
                    throw MakeRPCError(-32603, "Can't read block from disk");
                }
                for (const auto& tx : block.vtx) {
                    // Looks up the wallet's own record, so the entries show the transaction's
                    // present state. One that was mined again on the main chain can therefore
                    // appear here with a positive depth, and in "transactions" as well.
                    const auto it = w.mapWallet.find(tx->GetHash());
                    if (it != w.mapWallet.end()) {
                        // The very low minimum depth lets receive entries through even when the
                        // transaction is now conflicted and its depth negative; the 0 used above
                        // would hide them.
                        ListTransactions(w, it->second, -100000000, /*long_form=*/true, removed, filter, std::nullopt);
                    }
                }
                // The hash and the height step down together; the loop ends at the fork point only
                // because they stay in line. From here on block_id is no longer the caller's
                // block.
                block_id = block.hashPrevBlock;
                --*altheight;
            }

            // Caps the count at the number of blocks in the chain, so the height asked for below
            // cannot go under 0. With the tip at 110, a target of 500 becomes 111 and gives height
            // 0, the genesis block.
            target_confirms = std::min(target_confirms, w.GetLastBlockHeight() + 1);
            uint256 lastblock;
            // With the tip at 110, a target of 1 gives height 110 and a target of 6 gives 105. The
            // lookup that fills lastblock is itself the checked expression, so it must stay inside
            // a check that is always evaluated.
            CHECK_NONFATAL(w.chain().findAncestorByHeight(w.GetLastBlockHash(), w.GetLastBlockHeight() + 1 - target_confirms,
                                                          interfaces::FoundBlock().hash(lastblock)));

            UniValue out(UniValue::VOBJ);
            out.pushKV("transactions", std::move(transactions));
            // Present whenever it was asked for, so an empty array means that no wallet
            // transaction was found in stale blocks, and a missing key that include_removed was
            // false.
            if (include_removed) out.pushKV("removed", std::move(removed));
            out.pushKV("lastblock", lastblock.GetHex());
            return out;
        }};
}

} // namespace wallet
