// rescanblockchain, abortrescan, abandontransaction: scanning the chain
// again for the wallet's transactions (one scan per wallet at a time, held
// by a reservation), stopping a running scan, and giving up an unconfirmed
// transaction that is not in the mempool, with its in-wallet descendants.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <interfaces/chain.h>
#include <rpc/util.h>
#include <util/check.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <mutex>
#include <optional>

namespace wallet {

// Reserves the wallet's single scan slot, checks the range under the wallet lock, scans after
// releasing that lock, and maps the scan's status to a result or an error.
RPCHelpMan rescanblockchain()
{
    return RPCHelpMan{
        "rescanblockchain",
        "\nRescan the local blockchain for wallet related transactions.\nNote: Use \"getwalletinfo\" to query the scanning "
        "progress.\n",
        {
            {"start_height", RPCArg::Type::NUM, RPCArg::DefaultValue{0}, "block height where the rescan should start"},
            {"stop_height", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL,
             "the last block height that should be scanned. If none is provided it will rescan up to the tip at return "
             "time of this call."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "start_height", "The block height where the rescan started (the requested height or 0)"},
                      {RPCResult::Type::NUM, "stop_height",
                       "The height of the last rescanned block. May be null in rare cases if there was a reorg and the call "
                       "didn't scan any blocks because they were already scanned in the background."},
                  }},
        RPCExampleText{FormatCliExample("rescanblockchain", "100000 120000") +
                       FormatCurlExample("rescanblockchain", "100000, 120000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            // Done before the tip height is read, so that the limits below are checked against a
            // wallet that has caught up, and before the mutex is taken, so that the wait does not
            // hold it.
            pwallet->WaitUntilSyncedWithChain();

            // The reservation is a local of the handler and is passed on to the scan, so it must
            // live until the scan returns. It is taken before the arguments are looked at: during
            // another scan even a call with bad heights gets -4.
            RescanReservation reserver(*pwallet);
            if (!reserver.reserve()) {
                throw MakeRPCError(-4, "Wallet is currently rescanning. Abort existing rescan or wait.");
            }

            // These defaults stand when the arguments are left out or null: start at block 0, with
            // no stop height, meaning up to the tip.
            int start_height = 0;
            std::optional<int> stop_height;
            uint256 start_block;
            {
                // One lock spans the height checks, the block availability check and the lookup of
                // the start block, so all of them refer to the same last block. The scope closes
                // before the scan starts.
                std::lock_guard lock(pwallet->m_wallet_mutex);
                const int tip_height = pwallet->GetLastBlockHeight();
                if (!request.m_params[0].isNull()) {
                    start_height = request.m_params[0].getInt<int>();
                    // The tip itself is allowed: with a tip of 1000, heights 0 to 1000 pass and
                    // 1001 is refused.
                    if (start_height < 0 || start_height > tip_height) throw MakeRPCError(-8, "Invalid start_height");
                }
                if (!request.m_params[1].isNull()) {
                    stop_height = request.m_params[1].getInt<int>();
                    if (*stop_height < 0 || *stop_height > tip_height) throw MakeRPCError(-8, "Invalid stop_height");
                    // Equal heights pass, so 500 and 500 asks for a single block. With only a stop
                    // height given, start is 0 and this test cannot fail.
                    if (*stop_height < start_height) {
                        throw MakeRPCError(-8, "stop_height must be greater than start_height");
                    }
                }
                // Asked along the chain that ends at the wallet's last block. A pruned node is
                // refused here, before any scanning, instead of failing part of the way through.
                if (!pwallet->chain().hasBlocks(pwallet->GetLastBlockHash(), start_height, stop_height)) {
                    throw MakeRPCError(-1, "Can't rescan beyond pruned data. Use RPC call getblockchaininfo to determine "
                                           "your pruned height.");
                }
                // The lookup fills start_block through FoundBlock, so the call is needed for its
                // effect and not just for the check. CHECK_NONFATAL evaluates it in every build
                // and turns a failed lookup into an exception rather than ending the process.
                CHECK_NONFATAL(pwallet->chain().findAncestorByHeight(pwallet->GetLastBlockHash(), start_height,
                                                                     interfaces::FoundBlock().hash(start_block)));
            }

            // The scan takes the wallet lock as it needs it: the wallet serves
            // other commands meanwhile.
            const ScanResult result =
                pwallet->ScanBlocksForWallet(start_block, start_height, stop_height, reserver, /*update=*/true);
            // Only SUCCESS goes on to build a result. A failed or aborted scan is reported as an
            // error, without saying how far it got.
            switch (result.status) {
            case ScanResult::SUCCESS: break;
            case ScanResult::FAILURE: throw MakeRPCError(-1, "Rescan failed. Potentially corrupted data files.");
            case ScanResult::USER_ABORT: throw MakeRPCError(-1, "Rescan aborted.");
            }
            UniValue out(UniValue::VOBJ);
            out.pushKV("start_height", start_height);
            // The key is present in either case. A scan that covered no block leaves
            // last_scanned_height empty and gives null; a full scan of 100000 to 120000 gives
            // 120000.
            out.pushKV("stop_height", result.last_scanned_height ? UniValue(*result.last_scanned_height) : UniValue());
            return out;
        }};
}

// Raises a flag on the wallet and returns at once. True means that this call placed the request,
// not that the scan has already ended. False means that no scan counts as running or that an abort
// is already pending.
RPCHelpMan abortrescan()
{
    return RPCHelpMan{
        "abortrescan",
        "\nStops current wallet rescan triggered by an RPC call, e.g. by an importprivkey call.\nNote: Use \"getwalletinfo\" "
        "to query the scanning progress.\n",
        {},
        RPCResult{RPCResult::Type::BOOL, "", "Whether the abort was successful"},
        RPCExampleText{"\nImport a private key\n" + FormatCliExample("importprivkey", "\"mykey\"") +
                       "\nAbort the running wallet rescan\n" + FormatCliExample("abortrescan", "") + "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("abortrescan", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // No lock and no wait: it must answer while a scan runs.
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // A scan counts as running once its reservation has cleared the
            // abort request of the scan before it (m_scanning_start set).
            if (!wallet->m_scanning_wallet || wallet->m_scanning_start == 0 || wallet->m_abort_rescan) return false;
            // Setting the flag stops nothing by itself; the scan has to notice it. Until it is
            // cleared, a second abortrescan returns false.
            wallet->m_abort_rescan = true;
            return true;
        }};
}

// Looks the transaction up in the wallet and leaves the decision on eligibility to
// AbandonWalletTx.
RPCHelpMan abandontransaction()
{
    const std::string example = "\"1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d4\"";
    return RPCHelpMan{
        "abandontransaction",
        "\nMark in-wallet transaction <txid> as abandoned\n"
        "This will mark this transaction and all its in-wallet descendants as abandoned which will allow\n"
        "for their inputs to be respent.  It can be used to replace \"stuck\" or evicted transactions.\n"
        "It only works on transactions which are not included in a block and are not currently in the mempool.\n"
        "It has no effect on transactions which are already abandoned.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("abandontransaction", example) + FormatCurlExample("abandontransaction", example)},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Lets the wallet take in blocks it has not processed yet, so that a transaction which
            // has just confirmed is not judged on an old state. It comes before the lock so that
            // the wait does not hold it.
            wallet->WaitUntilSyncedWithChain();
            // Held across the lookup and the abandoning, so the transaction cannot leave the
            // wallet between the two.
            std::lock_guard lock(wallet->m_wallet_mutex);
            const uint256 hash = ParseHashValue(request.m_params[0], "txid");
            // Both refusals use -5, and only the text tells an unknown transaction from one that
            // is in the wallet but cannot be abandoned.
            if (!wallet->mapWallet.count(hash)) throw MakeRPCError(-5, "Invalid or non-wallet transaction id");
            if (!wallet->AbandonWalletTx(hash)) throw MakeRPCError(-5, "Transaction not eligible for abandonment");
            return UniValue::VNULL;
        }};
}

} // namespace wallet
