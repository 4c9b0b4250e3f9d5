// Taking in one transaction, proven by a merkle-block proof to be in a block
// of the wallet's chain, without a rescan; and dropping one transaction.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <core_io.h>
#include <interfaces/chain.h>
#include <merkleblock.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <streams.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/walletdb_load.h>

#include <algorithm>
#include <mutex>

namespace wallet {
namespace {

/** Serialization version of merkle-block proofs: the form gettxoutproof
 *  writes, whose block header leaves out the parts written only into
 *  witness streams (the block-signing witness). Read without the flag, a
 *  header that has such parts runs past the proof's end. */
constexpr int PRUNED_PROOF_VERSION = NET_PROTOCOL_VERSION | VERSION_NO_WITNESS;

} // namespace

RPCHelpMan importprunedfunds()
{
    return RPCHelpMan{
        "importprunedfunds",
        "\nImports funds without rescan. Corresponding address or script must previously be included in wallet. Aimed towards pruned wallets. The end-user is responsible to import additional transactions that subsequently spend the imported outputs or rescan after the point in the blockchain the transaction is included.\n",
        {
            {"rawtransaction", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "A raw transaction in hex funding an already-existing address in wallet"},
            {"txoutproof", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex output from gettxoutproof that contains the transaction"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;

            CMutableTransaction mtx;
            if (!DecodeHexTransaction(mtx, request.m_params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
                throw MakeRPCError(-22, "TX decode failed. Make sure the tx has at least one input.");
            }
            const uint256 txid = mtx.GetHash();

            const std::vector<unsigned char> bytes = ParseHexValue(request.m_params[1], "proof");
            CDataStream stream(bytes, SER_NETWORK, PRUNED_PROOF_VERSION);
            // The reader grows its lists one bounded piece at a time: a huge
            // declared count behind few bytes ends at the end of the data.
            MerkleBlock proof;
            stream >> proof;

            std::vector<uint256> matches;
            std::vector<uint32_t> positions;
            if (proof.txn.ExtractMatchedTxids(matches, positions) != proof.header.hashMerkleRoot) {
                throw MakeRPCError(-5, "Something wrong with merkleblock");
            }

            std::lock_guard lock(wallet.m_wallet_mutex);
            // The last-block accessors presume a wallet on a chain that has
            // processed a block; refuse anything else before using them.
            if (!wallet.HaveChain() || wallet.m_last_block_processed_height < 0) {
                throw MakeRPCError(-4, "Wallet has not processed any block yet");
            }
            int height = 0;
            if (!wallet.chain().findAncestorByHash(wallet.GetLastBlockHash(), proof.header.GetHash(), interfaces::FoundBlock().height(height))) {
                throw MakeRPCError(-5, "Block not found in chain");
            }
            const auto found = std::find(matches.begin(), matches.end(), txid);
            if (found == matches.end()) throw MakeRPCError(-5, "Transaction given doesn't exist in proof");
            const int position = int(positions[size_t(found - matches.begin())]);

            const SharedTransaction tx = std::make_shared<const CTransaction>(std::move(mtx));
            if (!wallet.IsMine(*tx)) throw MakeRPCError(-5, "No addresses in wallet correspond to included transaction");

            wallet.AddToWallet(tx, TxStateConfirmed(proof.header.GetHash(), height, position), nullptr, /*flush_on_close=*/true,
                               /*rescanning_old_block=*/false);
            return UniValue();
        }};
}

RPCHelpMan removeprunedfunds()
{
    return RPCHelpMan{
        "removeprunedfunds",
        "\nDeletes the specified transaction from the wallet. Meant for use with pruned wallets and as a companion to importprunedfunds. This will affect wallet balances.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex-encoded id of the transaction you are deleting"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("removeprunedfunds", "\"a8d0c0184dde994a09ec054286f1ce581bebf46446a512166eae7628734ea0a5\"") +
                       "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("removeprunedfunds", "\"a8d0c0184dde994a09ec054286f1ce581bebf46446a512166eae7628734ea0a5\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);
            const uint256 txid = ParseHashValue(request.m_params[0], "txid");
            std::vector<uint256> ids{txid};
            std::vector<uint256> removed;
            if (wallet.ZapSelectTx(ids, removed) != WalletLoadStatus::Loaded) {
                throw MakeRPCError(-4, "Could not properly delete the transaction.");
            }
            if (removed.empty()) throw MakeRPCError(-8, "Transaction does not exist in wallet.");
            return UniValue();
        }};
}

} // namespace wallet
