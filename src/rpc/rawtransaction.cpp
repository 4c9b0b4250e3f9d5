/*
 * Decodes, builds, signs, combines, looks up and tests raw transactions for RPC clients, and makes
 * and checks merkle proofs that a block holds given transactions. A handler reads JSON parameters,
 * turns bad input into a numbered RPC error, works on decoded transactions and node state, and
 * returns hex or JSON. The functions after the unnamed namespace join a handler to its help text,
 * and RegisterRawTransactionCommands enters them in the command table. Chain state is read under
 * g_chain_lock, while waits for the transaction index happen outside it. LoadNodeCoins copies
 * coins into a cache that outlives its locks.
 */
#include <rpc/rawtransaction.h>

#include <core_io.h>
#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <chain.h>
#include <chainparams.h>
#include <index/txindex.h>
#include <coins.h>
#include <issuance.h>
#include <script/sign.h>
#include <merkleblock.h>
#include <serialize.h>
#include <streams.h>
#include <key_io.h>
#include <node/coin.h>
#include <primitives/coin.h>
#include <script/signingprovider.h>
#include <txmempool.h>
#include <policy/packages.h>
#include <validation_mempool_accept.h>
#include <node/context.h>
#include <node/transaction.h>
#include <policy/policy.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <rpc/rawtransaction_util.h>
#include <script/destination_io.h>
#include <script/script.h>
#include <script/standard.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <string>
#include <vector>

namespace {

// Clients match on these numbers, so changing one changes the interface. Here -22 marks hex that
// does not decode, -8 a list that is empty, too long or holds a duplicate, -5 an unknown hash or
// an invalid key, and -25 a transaction that decodes but cannot be used as it stands.
constexpr int RPC_DESERIALIZATION_ERROR = -22;
constexpr int RPC_VERIFY_ERROR = -25;
constexpr int RPC_INVALID_PARAMETER = -8;
constexpr int RPC_INVALID_ADDRESS_OR_KEY = -5;
constexpr int RPC_MISC_ERROR = -1;

// Decodes the transaction, refuses outputs that were meant to be blinded, turns the fee rate limit
// into an absolute fee for this transaction's size, and hands both to the node for mempool entry
// and relay. The checks before the broadcast touch no node state, so a refusal there leaves
// nothing behind.
UniValue SendRawTransactionHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // The second slot names no JSON type, which leaves judging the fee rate to AmountFromJson
    // further down instead of fixing it here to a number or a string.
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR, ExpectedJsonType{}});

    CMutableTransaction mtx;
    if (!DecodeHexTransaction(mtx, request.m_params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed. Make sure the tx has at least one input.");
    }
    // The decoded transaction is moved from at this point, so the code below has to read tx and
    // not mtx.
    const SharedTransaction tx = MakeTransactionRef(std::move(mtx));

    const UniValue& rate_param = request.m_params.size() > 1 ? request.m_params[1] : NullUniValue;
    // A missing or null rate takes the default limit, but an explicit 0 does not: it becomes a
    // zero rate and so a max_fee of 0, which the help text documents as accepting any fee rate.
    const CFeeRate max_rate = rate_param.isNull() ? DEFAULT_MAX_RAW_TX_FEE_RATE : CFeeRate(AmountFromJson(rate_param, true, 8));

    // A nonce beside an explicit amount is a blinding step that never ran:
    // broadcasting it would publish the amount the sender meant to hide.
    for (const CTxOut& out : tx->vout) {
        if (!out.nNonce.IsNull() && out.nValue.IsExplicit()) {
            throw MakeRPCError(RPC_VERIFY_ERROR, "Transaction output has nonce, but is not blinded. Did you forget to call blindrawtransaction, or rawblindrawtransaction?");
        }
    }

    // The two zeros leave signature operation cost out, so the size follows from the weight alone.
    // The limit scales with it: a rate of 0.10 per 1000 virtual bytes and a size of 250 give a
    // max_fee of 0.025.
    const int64_t vsize = GetVirtualTransactionSize(*tx, 0, 0);
    const CAmount max_fee = max_rate.GetFee(static_cast<uint32_t>(vsize));

    node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
    std::string err_string;
    // No lock is held by this handler here. With wait_callback set the call may block, and
    // blocking inside a g_chain_lock scope would stall the other users of that lock.
    const TransactionError err = node::BroadcastTransaction(node, tx, err_string, max_fee, /*relay=*/true, /*wait_callback=*/true);
    // A result other than OK leaves as an RPC error carrying err_string, so a returned hash tells
    // the client that the node took the transaction. The hash is the txid, which does not cover
    // witness data.
    if (err != TransactionError::OK) throw TransactionErrorToRPCError(err, err_string);
    return tx->GetHash().GetHex();
}

// ---- getrawtransaction -------------------------------------------------------

UniValue GetRawTransactionHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Works in four steps: read the arguments, resolve the optional block, look the transaction
    // up, then format it. The block argument steers the later steps: it decides whether the index
    // is waited for, which error is given on a miss, and whether in_active_chain appears in the
    // output.
    node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
    ChainstateManager& chainman = GetChainmanFromContext(node);
    const UniValue& params = request.m_params;
    const uint256 txid = ParseHashValue(params[0], "parameter 1");

    const Consensus::Params& consensus = Params().GetConsensus();
    // A merkle root over a single transaction is that transaction's own id, so comparing txid with
    // the genesis block's root recognizes its coinbase without reading the block. On chains that
    // connect the genesis outputs the check is skipped and the lookup proceeds as for other
    // transactions.
    if (!consensus.connect_genesis_outputs && txid == Params().GenesisBlock().hashMerkleRoot) {
        throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "The genesis block coinbase is not considered an ordinary transaction and cannot be retrieved");
    }

    bool verbose = false;
    if (params.size() > 1 && !params[1].isNull()) {
        // Numbers are accepted beside booleans: 0 gives hex, and 1 or 2 both give the JSON object.
        // A value that is neither a number nor a boolean makes get_bool throw.
        verbose = params[1].isNum() ? params[1].getInt<int>() != 0 : params[1].get_bool();
    }

    const CBlockIndex* block_index = nullptr;
    bool in_active_chain = true;
    if (params.size() > 2 && !params[2].isNull()) {
        // The lock covers the index lookup and the chain membership test together, so both
        // describe the same moment. The pointer is used after the lock is released, which relies
        // on block index entries outliving the call; in_active_chain is a snapshot and is not
        // refreshed later.
        ChainLock lock(g_chain_lock);
        const uint256 block_hash = ParseHashValue(params[2], "parameter 3");
        block_index = chainman.m_blockman.LookupBlockIndex(block_hash);
        if (!block_index) throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block hash not found");
        in_active_chain = chainman.ActiveChain().Contains(block_index);
    }

    bool index_ready = false;
    // With a named block the index is not needed, so the wait is skipped. The wait stands outside
    // the lock scope above, because holding the chain lock here could keep the index from catching
    // up. The result does not stop the lookup; it serves to pick the error message below.
    if (!block_index && g_txindex) index_ready = g_txindex->BlockUntilSyncedToCurrentChain();

    uint256 hash_block;
    // The raw mempool pointer is null on a node without one. The block a transaction was found in
    // comes back through hash_block, which stays null for one found in the mempool; the formatting
    // below depends on that.
    const SharedTransaction tx = node::LookupTransaction(chainman.m_blockman, block_index, node.mempool.get(), txid, consensus, hash_block);
    if (!tx) {
        std::string message;
        // The messages go from the most specific cause to the least: a named block that lacks data
        // or lacks the transaction, no index at all, an index still catching up, and last a
        // transaction unknown to both mempool and index.
        if (block_index) {
            bool have_data;
            {
                ChainLock lock(g_chain_lock);
                // A block can be known by its header while its data is not stored, either not yet
                // received or pruned. That case gets -1 instead of -5, since the miss then says
                // nothing about whether the block contains the transaction. The status flags can
                // change, so they are read under the lock.
                have_data = (block_index->nStatus & BLOCK_HAVE_DATA) != 0;
            }
            if (!have_data) throw MakeRPCError(RPC_MISC_ERROR, "Block not available");
            message = "No such transaction found in the provided block";
        } else if (!g_txindex) {
            message = "No such mempool transaction. Use -txindex or provide a block hash to enable blockchain transaction queries";
        } else if (!index_ready) {
            message = "No such mempool transaction. Blockchain transactions are still in the process of being indexed";
        } else {
            message = "No such mempool or blockchain transaction";
        }
        throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, message + ". Use gettransaction for wallet transactions.");
    }

    // Both output forms take the same serialization flags, so the hex returned here equals the hex
    // field of the verbose object.
    if (!verbose) return TransactionToHex(*tx, GetRpcSerializationFlags());

    UniValue result(UniValue::VOBJ);
    if (block_index) result.pushKV("in_active_chain", in_active_chain);
    // The block hash argument is left null because the block fields are added below, where the
    // position in the chain is looked up. Passing hash_block here as well would leave two places
    // in charge of the same field.
    TransactionToJson(*tx, uint256(), result, /*include_hex=*/true, GetRpcSerializationFlags(), nullptr,
                      TransactionJsonDetail::DETAILS);
    if (!hash_block.IsNull()) {
        // The lock is taken again because the lookup ran without it. The chain may have moved
        // meanwhile, so membership and height are read now, in one scope, and agree with one
        // another even if in_active_chain was determined against an earlier tip.
        ChainLock lock(g_chain_lock);
        result.pushKV("blockhash", hash_block.GetHex());
        const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash_block);
        if (entry) {
            if (chainman.ActiveChain().Contains(entry)) {
                // The tip itself counts as one confirmation: with the tip at height 105, a block
                // at height 100 gives 1 + 105 - 100 = 6, and the block at 105 gives 1.
                result.pushKV("confirmations", 1 + chainman.ActiveChain().Height() - entry->nHeight);
                result.pushKV("time", int64_t{entry->nTime});
                result.pushKV("blocktime", int64_t{entry->nTime});
            } else {
                // A block outside the active chain is reported with 0 confirmations and without
                // the time fields. If the index has no entry for the hash, the blockhash stands
                // alone.
                result.pushKV("confirmations", 0);
            }
        }
    }
    return result;
}

// ---- signrawtransactionwithkey ----------------------------------------------

UniValue SignRawTransactionWithKeyHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Gathers three things before signing: the decoded transaction, a key store built from the
    // given keys, and the coins its inputs spend. The order matters, since ParsePrevTxs works on
    // both the key store and the coin map that the earlier steps have filled.
    ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR, UniValue::VARR, UniValue::VARR, UniValue::VSTR}, /*allow_null=*/true);
    const UniValue& params = request.m_params;
    // A trailing argument that was left out reads the same as an explicit null. The declared
    // reference return type is needed: with plain auto the lambda would return a copy, and the
    // loop over the private keys below would walk an array inside a temporary that had already
    // been destroyed.
    auto param = [&](size_t i) -> const UniValue& { return params.size() > i ? params[i] : NullUniValue; };

    CMutableTransaction mtx;
    if (!DecodeHexTransaction(mtx, params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed. Make sure the tx has at least one input.");
    }

    // The keys live in the key store only (secure memory, wiped when the
    // call ends); no message names a key's text.
    FillableSigningProvider keystore;
    // One key that does not decode ends the whole call before an input is signed. The error gives
    // no position, and leaves the key's text out so that it cannot end up in a log or a client's
    // output.
    for (const UniValue& item : param(1).get_array().getValues()) {
        const CKey key = DecodeSecret(item.get_str());
        if (!key.IsValid()) throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
        keystore.AddKeyPubKey(key, key.GetPubKey());
    }

    std::map<COutPoint, Coin> coins;
    // Indexing the map creates an empty coin, which counts as spent, for the outpoint of each
    // input. FindCoins uses these keys as its list of wanted coins, and one it cannot find stays
    // empty. Two inputs naming the same outpoint share one entry.
    for (const CTxIn& in : mtx.vin) coins[in.prevout];
    node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
    if (node.mempool) {
        node::FindCoins(chainman, *node.mempool, coins);
    } else {
        // A node running without a mempool still signs: an empty pool stands in for it, so the
        // same FindCoins call serves both cases and the coins then come from the chain alone.
        CTxMemPool empty_pool(nullptr, 0);
        node::FindCoins(chainman, empty_pool, coins);
    }
    // This has to follow the chain lookup, so that outputs described by the caller meet the coins
    // the node already knows. The key store goes along because a redeem script or witness script
    // given with an output belongs beside the keys that sign for it.
    ParsePrevTxs(param(2), &keystore, coins);

    UniValue result(UniValue::VOBJ);
    const CBlockIndex* tip;
    {
        // The scope ends as soon as the tip is read, so this handler does not keep the chain lock
        // while signatures are made. The tip may be out of date by the time it is used.
        ChainLock lock(g_chain_lock);
        tip = chainman.ActiveTip();
    }
    SignTransactionToJson(mtx, keystore, coins, param(3), result, tip);
    return result;
}

// ---- gettxoutproof, verifytxoutproof ----------------------------------------

constexpr int PROOF_STREAM_VERSION = NET_PROTOCOL_VERSION | VERSION_NO_WITNESS;
constexpr int RPC_INTERNAL_ERROR = -32603;

UniValue GetTxOutProofHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Finds the block first and builds the proof second. The block comes from the caller's hash,
    // from the height of an unspent output, or from the transaction index, in that order. The last
    // two look at one transaction only, so the count after the block is read is what proves that
    // the others are in it too.
    const UniValue& params = request.m_params;
    const UniValue& txids = params[0].get_array();
    if (txids.empty()) throw MakeRPCError(RPC_INVALID_PARAMETER, "Parameter 'txids' cannot be empty");
    std::set<uint256> set_txids;
    for (const UniValue& item : txids.getValues()) {
        const uint256 txid = ParseHashValue(item, "txid");
        // The set would swallow a repeated id without a trace, so insert's result is used to
        // refuse it. The error repeats the text as the client wrote it.
        if (!set_txids.insert(txid).second) {
            throw MakeRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated txid: " + item.get_str());
        }
    }

    ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
    const CBlockIndex* pblockindex = nullptr;
    {
        ChainLock lock(g_chain_lock);
        if (params.size() > 1 && !params[1].isNull()) {
            const uint256 hash = ParseHashValue(params[1], "blockhash");
            // A named block has to exist in the block index but need not be in the active chain;
            // membership is not tested here. VerifyTxOutProofHandler does test it, so a proof for
            // a block off the active chain can be made here and then be refused there.
            pblockindex = chainman.m_blockman.LookupBlockIndex(hash);
            if (!pblockindex) throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
        } else {
            CChainState& chainstate = chainman.GetActiveChainstate();
            // The ids must share one block, so the first with an unspent output settles the
            // height. If the first id's outputs are all spent and the second has one created at
            // height 120, block 120 is chosen. The ids are visited in the set's sorted order, not
            // in the order given.
            for (const uint256& txid : set_txids) {
                const Coin& coin = FindUnspentOutputOfTx(chainstate.CoinsTip(), txid);
                if (coin.IsSpent()) continue;
                // The comparison keeps the index into the chain at or below the tip. A coin with a
                // greater height leaves pblockindex null, and the search goes on in the
                // transaction index; the loop stops either way.
                if (coin.nHeight <= uint32_t(chainstate.m_chain.Height())) pblockindex = chainstate.m_chain[int(coin.nHeight)];
                break;
            }
        }
    }

    // This sits between two lock scopes on purpose, so that the index can be waited for without
    // the chain lock. The result is dropped because the lookup below reports a missing transaction
    // by itself.
    if (!pblockindex && g_txindex) (void)g_txindex->BlockUntilSyncedToCurrentChain();

    ChainLock lock(g_chain_lock);
    if (!pblockindex) {
        uint256 hash_block;
        // The null mempool argument keeps unconfirmed transactions out, since no merkle proof
        // exists for them. Looking up the first id is enough to choose a block, as the remaining
        // ids are checked against its contents further down.
        const SharedTransaction tx = node::LookupTransaction(chainman.m_blockman, nullptr, nullptr, *set_txids.begin(),
                                                             Params().GetConsensus(), hash_block);
        if (!tx || hash_block.IsNull()) throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Transaction not yet in block");
        pblockindex = chainman.m_blockman.LookupBlockIndex(hash_block);
        // The index named a block that the block index does not know, so the two disagree. That is
        // a fault in the node's data and not in the request, hence the internal error code.
        if (!pblockindex) throw MakeRPCError(RPC_INTERNAL_ERROR, "Transaction index corrupt");
    }

    CBlock block;
    // The chain lock taken above is still held during the read and until the call returns, so this
    // handler can hold up other users of the lock for as long as the disk takes.
    if (!chainman.m_blockman.ReadBlockFromDisk(block, *pblockindex)) throw MakeRPCError(RPC_INTERNAL_ERROR, "Can't read block from disk");
    size_t found = 0;
    // A block transaction adds 1 when its id was asked for and 0 otherwise. With three ids asked
    // for and two of them in the block, found is 2 and the call fails, so no proof is returned
    // that covers only part of the request.
    for (const auto& tx : block.vtx) found += set_txids.count(tx->GetHash());
    if (found != set_txids.size()) {
        throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Not all transactions found in specified or retrieved block");
    }
    // The stream version carries the no-witness flag, because txids and the merkle root over them
    // leave witnesses out. VerifyTxOutProofHandler reads with the same version; changing it on one
    // side alone would break the round trip.
    CDataStream stream(SER_NETWORK, PROOF_STREAM_VERSION);
    stream << MerkleBlock(block, set_txids);
    return ToHexString(stream.unread());
}

// Treats the proof as untested input and checks it in stages: it must parse, its partial tree must
// hash to the root in its own header, and that header must belong to the active chain. The first
// and last stages throw, while a tree that does not fit its root gives an empty array.
UniValue VerifyTxOutProofHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    const std::vector<unsigned char> bytes = ParseHexValue(request.m_params[0], "proof");
    CDataStream stream(bytes, SER_NETWORK, PROOF_STREAM_VERSION);
    MerkleBlock merkle_block;
    // The readers grow vectors one bounded piece at a time, so a huge
    // declared count behind few bytes fails at the end of the data.
    try {
        stream >> merkle_block;
    } catch (const std::ios_base::failure& failure) {
        // A proof cut short leaves as a plain runtime_error with readable text and not as one of
        // the numbered errors above.
        throw std::runtime_error(StreamFailureText(failure));
    }

    UniValue result(UniValue::VARR);
    std::vector<uint256> matches;
    std::vector<uint32_t> positions;
    // The extraction recomputes the root from the partial tree and fills matches on the way. At
    // this point the proof has been compared with nothing but itself, so the matches mean nothing
    // until the header is found in the chain below.
    if (merkle_block.txn.ExtractMatchedTxids(matches, positions) != merkle_block.header.hashMerkleRoot) return result;

    ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
    ChainLock lock(g_chain_lock);
    // The header came with the proof, so its hash is what ties it to a real block; the merkle root
    // is part of the hashed header and is fixed along with it. An nTx of 0 means the block's
    // transactions have not been received, so there is no count to compare with.
    const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(merkle_block.header.GetHash());
    if (!entry || !chainman.ActiveChain().Contains(entry) || entry->nTx == 0) {
        throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found in chain");
    }
    // The transaction count sets the depth of the tree. For a block of four, a proof claiming two
    // would treat the two inner hashes as txids and still reach the right root. A count that
    // differs from the stored one therefore gives the empty array.
    if (entry->nTx == merkle_block.txn.nTransactions) {
        for (const uint256& hash : matches) result.push_back(hash.GetHex());
    }
    return result;
}

// ---- combinerawtransaction --------------------------------------------------

UniValue CombineRawTransactionHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Takes several copies of one transaction and joins their signatures. The first copy is the
    // base: its inputs, outputs, version and lock time are kept, and the other copies contribute
    // signature data only. That they describe the same transaction is not compared here.
    const UniValue& txs = request.m_params[0].get_array();
    std::vector<CMutableTransaction> variants;
    variants.reserve(txs.size());
    for (size_t i = 0; i < txs.size(); ++i) {
        CMutableTransaction mtx;
        if (!DecodeHexTransaction(mtx, txs[i].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
            // The position in the message counts from 0, so the second hex string of the array is
            // reported as tx 1.
            throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed for tx " + std::to_string(i) + ". Make sure the tx has at least one input.");
        }
        variants.push_back(std::move(mtx));
    }
    if (variants.empty()) throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "Missing transactions");

    // The merged transaction is a separate copy, so the variants, the first included, still hold
    // their own signatures while the inputs of merged are rewritten one by one.
    CMutableTransaction merged(variants[0]);
    // The cache starts over a view that holds nothing. LoadNodeCoins puts the node's coins beneath
    // it for a moment and then restores the empty view, so the loop below works from the cached
    // coins and needs no lock.
    CCoinsView empty_view;
    CCoinsViewCache view(&empty_view);
    std::vector<COutPoint> spent;
    for (const CTxIn& in : merged.vin) spent.push_back(in.prevout);
    LoadNodeCoins(request.m_context, view, empty_view, spent);

    // With no keys the signer can only put together what the copies carry.
    const FlatSigningProvider no_keys;
    for (size_t j = 0; j < merged.vin.size(); ++j) {
        const Coin& coin = view.GetCoinOrEmpty(merged.vin[j].prevout);
        // Without the spent output there is no script to sort signatures by and no amount to check
        // them against. One such input fails the whole call, and nothing of the merge done so far
        // is returned.
        if (coin.IsSpent()) throw MakeRPCError(RPC_VERIFY_ERROR, "Input not found or already spent");
        SignatureData sigdata;
        for (const CMutableTransaction& variant : variants) {
            // Signature data starts fresh for an input, so nothing leaks in from the one before
            // it. A copy with fewer inputs than the base is passed over for the positions it lacks
            // instead of being read out of range.
            if (variant.vin.size() > j) sigdata.Merge(SignatureDataFromTransaction(variant, uint32_t(j), coin.out));
        }
        (void)ProduceScriptSignature(no_keys, MutableTransactionSignatureCreator(merged, uint32_t(j), coin.out.nValue, SIGHASH_ALL),
                                     coin.out.scriptPubKey, sigdata);
        // The signer's verdict is ignored above because an incomplete result is allowed. For a
        // 2-of-3 script, two copies with one signature from different keys give a finished input,
        // while two copies signed by the same key leave it partly signed, ready for another round
        // of combining.
        ApplySignatureDataToInput(merged, uint32_t(j), sigdata);
    }
    // Flags of 0 keep witness data in the hex, whatever the server's own serialization setting is.
    // The merged signatures may sit in the witness, so dropping it would lose them.
    return TransactionToHex(CTransaction(merged), 0);
}

// ---- createrawtransaction ----------------------------------------------------

UniValue CreateRawTransactionHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Reads the chain tip and passes the JSON arguments on to BuildTransactionFromJson, which does
    // the work of checking and assembling them. The wallet, keys and mempool play no part, and the
    // result comes back unsigned.
    ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
    CheckArrayParamTypes(request.m_params, {UniValue::VARR, UniValue::VARR, UniValue::VNUM, UniValue::VBOOL}, /*allow_null=*/true);
    const UniValue& params = request.m_params;
    auto param = [&](size_t i) -> const UniValue& { return params.size() > i ? params[i] : NullUniValue; };
    // Testing the type first makes a missing or null argument mean false; calling get_bool on a
    // null value would throw instead.
    const bool replaceable = param(3).isBool() && param(3).get_bool();
    const CBlockIndex* tip;
    {
        // The lock guards the tip read alone and is released before the transaction is built.
        ChainLock lock(g_chain_lock);
        tip = chainman.ActiveTip();
    }
    const CMutableTransaction mtx = BuildTransactionFromJson(param(0), param(1), param(2), replaceable, tip,
                                                             /*psbt_outputs=*/nullptr, /*allow_pegin=*/true, /*allow_issuance=*/true);
    return TransactionToHex(CTransaction(mtx), 0);
}

// ---- decoderawtransaction ----------------------------------------------------

UniValue DecodeRawTransactionHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR, UniValue::VBOOL});
    // The number of arguments decides whether the flag was given. An explicit null is therefore
    // not the same as leaving it out: it counts as given and does not pass as a boolean.
    const bool given = request.m_params.size() > 1;
    const bool try_witness = given ? request.m_params[1].get_bool() : true;
    // Leaving the flag out allows both readings of the bytes. A value of true allows the witness
    // form alone and false the other form alone, so with a flag given exactly one of the two
    // variables is true.
    const bool try_no_witness = given ? !request.m_params[1].get_bool() : true;
    CMutableTransaction mtx;
    if (!DecodeHexTransaction(mtx, request.m_params[0].get_str(), try_no_witness, try_witness)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
    }
    UniValue result(UniValue::VOBJ);
    // The hex is left out of the object because the caller has just supplied it, and there is no
    // block to name, so the block hash is null.
    TransactionToJson(CTransaction(std::move(mtx)), uint256(), result, /*include_hex=*/false, 0, nullptr,
                      TransactionJsonDetail::DETAILS);
    return result;
}

// ---- decodescript ------------------------------------------------------------

/** Whether the script may sit behind a script hash: no tapscript-only
 *  opcode, nothing unspendable, every opcode defined. */
bool MayWrapInScriptHash(const CScript& script, TxoutType type)
{
    // Some kinds are settled by the type alone. A script hash or a taproot or unknown witness
    // output gains nothing from being wrapped again, and a data output cannot be spent. The kinds
    // that reach default are judged by their opcodes below.
    switch (type) {
    case TxoutType::SCRIPTHASH:
    case TxoutType::NULL_DATA:
    case TxoutType::WITNESS_V1_TAPROOT:
    case TxoutType::WITNESS_UNKNOWN:
        return false;
    case TxoutType::OP_TRUE:
    case TxoutType::FEE:
        return true;
    default:
        break;
    }
    // This test has to precede the loop. Once the script is known to consist of valid opcodes,
    // GetOp below cannot fail on a truncated push, which is what lets the loop treat a failure
    // there as an internal error and not as bad input.
    if (!script.HasValidOps() || IsUnspendableScript(script)) return false;
    CScript::const_iterator it = script.begin();
    ScriptOpcode op;
    while (it != script.end()) {
        CHECK_NONFATAL(script.GetOp(it, op));
        // These opcodes have their meaning in tapscript only, so a script that uses them does not
        // belong behind a script hash. One occurrence is enough to refuse the whole script.
        if (op == OP_CHECKSIGADD || IsOpSuccess(op)) return false;
    }
    return true;
}

/** Whether a version 0 witness program may carry the script: witness key
 *  hashes need compressed keys. */
bool MayCarryInWitnessV0(TxoutType type, const std::vector<std::vector<unsigned char>>& solutions)
{
    // The first group consists of data outputs and existing witness programs, which are not nested
    // inside another program. Scripts in the second group can be hashed as they are. The third
    // needs its keys examined first.
    switch (type) {
    case TxoutType::NULL_DATA:
    case TxoutType::WITNESS_V0_SCRIPTHASH:
    case TxoutType::WITNESS_V0_KEYHASH:
    case TxoutType::WITNESS_V1_TAPROOT:
    case TxoutType::WITNESS_UNKNOWN:
        return false;
    case TxoutType::NONSTANDARD:
    case TxoutType::PUBKEYHASH:
    case TxoutType::OP_TRUE:
    case TxoutType::FEE:
        return true;
    case TxoutType::PUBKEY:
    case TxoutType::MULTISIG:
        // For a multisig script the solver returns the two counts as single bytes around the keys,
        // so one-byte entries are skipped. A 2-of-3 script with compressed keys has sizes 1, 33,
        // 33, 33, 1 and passes; one 65-byte key among them makes the answer false.
        for (const auto& solution : solutions) {
            if (solution.size() == 1) continue;
            if (solution.size() != 33 || (solution[0] != 0x02 && solution[0] != 0x03)) return false;
        }
        return true;
    default:
        break;
    }
    // A script hash would land here, but MayWrapInScriptHash has already refused it, so the caller
    // must run that check first. A newly added output kind has to be placed in both switches, or
    // decoding such a script ends in this internal error.
    CHECK_NONFATAL(false);
    return false;
}

// Builds the answer in layers: the fields of the script itself, then the address that wraps it in
// a script hash, then the witness form. The two helper checks end the call early, and what has
// been collected so far is still returned as a valid result.
UniValue DecodeScriptHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR});
    UniValue result(UniValue::VOBJ);
    CScript script;
    // An empty argument is accepted and stands for the empty script. It goes around ParseHexValue,
    // so the hex check applies to non-empty text alone.
    if (!request.m_params[0].get_str().empty()) {
        const std::vector<unsigned char> bytes = ParseHexValue(request.m_params[0], "argument");
        script = CScript(bytes.begin(), bytes.end());
    }
    ScriptPubKeyToJson(script, result, /*include_hex=*/false, /*include_address=*/true);

    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType type = Solver(script, solutions);
    if (!MayWrapInScriptHash(script, type)) return result;
    result.pushKV("p2sh", EncodeDestination(ScriptHash(script)));
    if (!MayCarryInWitnessV0(type, solutions)) return result;

    CScript witness_script;
    if (type == TxoutType::PUBKEY) {
        // A bare public key is shortened to a witness key hash, so the key from the solver is
        // hashed here. MayCarryInWitnessV0 has let only compressed keys through for this kind.
        witness_script = GetScriptForDestination(WitnessV0KeyHash(PKHash(CPubKey(solutions[0]))));
    } else if (type == TxoutType::PUBKEYHASH) {
        // The solver's entry is already the 20-byte hash of the key, so it is used directly;
        // hashing it again would name a different program. The key itself is not visible at this
        // stage, so its form cannot be checked.
        witness_script = GetScriptForDestination(WitnessV0KeyHash(Blob160(solutions[0])));
    } else {
        // The remaining kinds, such as multisig and nonstandard scripts, are committed to as a
        // whole by the hash of the script.
        witness_script = GetScriptForDestination(WitnessV0ScriptHash(script));
    }
    UniValue segwit(UniValue::VOBJ);
    ScriptToJson(witness_script, segwit, /*include_hex=*/true, /*include_address=*/true);
    // This address wraps the witness script, not the original one, and so differs from the p2sh
    // field of the outer object. A coin sent to it is spent through the witness program.
    segwit.pushKV("p2sh-segwit", EncodeDestination(ScriptHash(witness_script)));
    result.pushKV("segwit", std::move(segwit));
    return result;
}

// ---- testmempoolaccept -------------------------------------------------------

UniValue TestMempoolAcceptHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Runs the mempool checks without adding a transaction, then reports one entry per input in
    // the order given. Validation finishes inside one lock scope, and the fee rate limit is
    // applied afterwards while the answer is written, so a transaction can pass validation and
    // still be reported as not allowed.
    CheckArrayParamTypes(request.m_params, {UniValue::VARR, ExpectedJsonType{}});
    const UniValue& rawtxs = request.m_params[0].get_array();
    // Besides limiting the work, the lower bound matters further down: the single-transaction
    // branch reads txns[0] without another test.
    if (rawtxs.size() < 1 || rawtxs.size() > MAX_PACKAGE_COUNT) {
        throw MakeRPCError(RPC_INVALID_PARAMETER, "Array must contain between 1 and " + std::to_string(MAX_PACKAGE_COUNT) + " transactions.");
    }
    const UniValue& rate_param = request.m_params.size() > 1 ? request.m_params[1] : NullUniValue;
    const CFeeRate max_rate = rate_param.isNull() ? DEFAULT_MAX_RAW_TX_FEE_RATE : CFeeRate(AmountFromJson(rate_param, true, 8));

    Package txns;
    txns.reserve(rawtxs.size());
    // Decoding ends before the chain lock is taken, so malformed hex is refused without holding up
    // the node. One bad string rejects the whole request, and no partial result is returned.
    for (const UniValue& entry : rawtxs.getValues()) {
        CMutableTransaction mtx;
        if (!DecodeHexTransaction(mtx, entry.get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
            throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed: " + entry.get_str() + " Make sure the tx has at least one input.");
        }
        txns.push_back(MakeTransactionRef(std::move(mtx)));
    }

    node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
    CTxMemPool& mempool = GetMempoolFromContext(node);
    ChainstateManager& chainman = GetChainmanFromContext(node);
    PackageAcceptResult outcome;
    {
        ChainLock lock(g_chain_lock);
        CChainState& chainstate = chainman.GetActiveChainstate();
        // A lone transaction takes the ordinary acceptance path and not the package path. Its
        // result is stored in the same map under the same kind of key, so the reporting loop below
        // need not know which branch ran.
        if (txns.size() > 1) {
            outcome = ProcessPackage(chainstate, mempool, txns, /*test_accept=*/true);
        } else {
            outcome.m_tx_results.emplace(txns[0]->GetFullHash(), chainman.ProcessMempoolTransaction(txns[0], /*test_accept=*/true));
        }
    }

    UniValue results(UniValue::VARR);
    bool exit_early = false;
    for (const SharedTransaction& tx : txns) {
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", tx->GetHash().GetHex());
        entry.pushKV("wtxid", tx->GetFullHash().GetHex());
        // A package policy failure belongs to the list as a whole, so the same reason is repeated
        // in the entry of each transaction.
        if (outcome.m_state.GetResult() == PackageValidationResult::PCKG_POLICY) {
            entry.pushKV("package-error", outcome.m_state.GetRejectReason());
        }
        const auto found = outcome.m_tx_results.find(tx->GetFullHash());
        // An entry without the allowed field means that the transaction was not judged. That
        // happens when validation stopped before reaching it, or when an earlier one broke the fee
        // limit; the ids are still reported, so the output keeps one entry per input.
        if (exit_early || found == outcome.m_tx_results.end()) {
            results.push_back(std::move(entry));
            continue;
        }
        const MempoolAcceptResult& result = found->second;
        // A dry run is expected to end in acceptance or refusal. A result that points at an
        // existing mempool entry would not fit the code below, so it is raised as an internal
        // error instead of being reported as a refusal.
        CHECK_NONFATAL(result.m_result_type != MempoolAcceptResult::ResultType::MEMPOOL_ENTRY);
        if (result.m_result_type != MempoolAcceptResult::ResultType::ACCEPTED) {
            entry.pushKV("allowed", false);
            // Missing inputs get one fixed text in place of the validator's own reason, so clients
            // have a stable string to match on. Other refusals pass the validator's reason
            // through.
            entry.pushKV("reject-reason", result.m_state.GetResult() == TxValidationResult::TX_MISSING_INPUTS
                                              ? std::string("missing-inputs")
                                              : result.m_state.GetRejectReason());
            results.push_back(std::move(entry));
            continue;
        }
        const CAmount base = result.m_base_fees.value_or(0);
        const int64_t vsize = result.m_vsize.value_or(0);
        const CAsset fee_asset = node::FeeAsset(*tx);
        // When fees may be paid in other assets, the amount is converted before it is compared,
        // because the limit is expressed in the reference unit. Comparing base directly would set
        // units of one asset against units of another.
        const CAmount value = g_con_any_asset_fees ? ExchangeRateMap::GetInstance().ValueInPolicyAsset(base, fee_asset) : base;
        const CAmount limit = max_rate.GetFee(static_cast<uint32_t>(vsize));
        // A limit of 0 switches the test off, and a fee equal to the limit passes. At 0.10 per
        // 1000 virtual bytes, a size of 200 gives a limit of 0.02: a fee worth 0.02 is allowed and
        // one worth 0.03 is refused.
        if (limit != 0 && limit < value) {
            entry.pushKV("allowed", false);
            entry.pushKV("reject-reason", "max-fee-exceeded");
            // Later transactions in the list may spend outputs of this one, so once it is refused
            // they are listed by their ids alone, even though validation has results for them.
            exit_early = true;
        } else {
            entry.pushKV("allowed", true);
            entry.pushKV("vsize", vsize);
            UniValue fees(UniValue::VOBJ);
            // The base amount stays in the asset the fee was paid in. The converted value stands
            // beside it together with the asset's id, and both appear only where such fees are
            // enabled, since otherwise they would repeat the base.
            fees.pushKV("base", AmountToJson(base));
            if (g_con_any_asset_fees) {
                fees.pushKV("asset", fee_asset.GetHex());
                fees.pushKV("value", AmountToJson(value));
            }
            entry.pushKV("fees", std::move(fees));
        }
        results.push_back(std::move(entry));
    }
    return results;
}

// ---- calculateasset ----------------------------------------------------------

UniValue CalculateAssetHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Computes the ids an issuance would have from its inputs alone, without asking the node
    // whether the output exists or has been spent. The same arguments therefore give the same
    // answer on a node that has never seen the transaction.
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR, UniValue::VNUM, UniValue::VSTR, UniValue::VBOOL}, /*allow_null=*/true);
    const UniValue& params = request.m_params;
    const uint256 txid = ParseHashValue(params[0], "txid");
    // A negative index names the same 32-bit word as its unsigned reading.
    const uint32_t vout = static_cast<uint32_t>(params[1].getInt<int>());
    uint256 contract;
    if (params.size() > 2 && !params[2].isNull()) contract = ParseHashValue(params[2], "asset_entropy");
    // Leaving the flag out, or passing null, means true, which matches the default shown in the
    // help text.
    const bool blind = params.size() > 3 && !params[3].isNull() ? params[3].get_bool() : true;

    uint256 entropy;
    // The entropy must come first, as both ids derive from it. The output index is part of the
    // hashed outpoint, so an argument of -1 gives the ids for index 4294967295 and is not refused.
    GenerateAssetEntropy(entropy, COutPoint(txid, vout), contract);
    CAsset asset;
    CalculateAsset(asset, entropy);
    CAsset token;
    // The blinding flag enters here and not in the asset id. Calling twice with true and false
    // gives the same asset_tag and entropy but different reissuance tags, so the flag has to match
    // how the issuance is really made.
    CalculateReissuanceToken(token, entropy, blind);
    UniValue result(UniValue::VOBJ);
    result.pushKV("asset_tag", asset.GetHex());
    result.pushKV("reissuance_asset_tag", token.GetHex());
    result.pushKV("final_asset_entropy", entropy.GetHex());
    return result;
}

} // namespace

// The default shown for maxfeerate is formatted from the same constant that the handler falls back
// to, so the help text follows when the constant changes.
RPCHelpMan sendrawtransaction()
{
    return RPCHelpMan{"sendrawtransaction",
        "\nSubmit a raw transaction (serialized, hex-encoded) to local node and network.\n"
        "\nThe transaction will be sent unconditionally to all peers, so using sendrawtransaction\n"
        "for manual rebroadcast may degrade privacy by leaking the transaction's origin, as\n"
        "nodes will normally not rebroadcast non-wallet transactions already in their mempool.\n"
        "\nA specific exception, RPC_TRANSACTION_ALREADY_IN_CHAIN, may throw if the transaction cannot be added to the mempool.\n"
        "\nRelated RPCs: createrawtransaction, signrawtransactionwithkey\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex string of the raw transaction"},
            {"maxfeerate", RPCArg::Type::AMOUNT, RPCArg::DefaultValue{UniValue(FormatMoney(DEFAULT_MAX_RAW_TX_FEE_RATE.GetFeePerK()))},
             "Reject transactions whose fee rate is higher than the specified value, expressed in " + std::string(REFERENCE_FEE_UNIT) +
                 "/kvB.\nSet to 0 to accept any fee rate.\n"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "", "The transaction hash in hex"},
        RPCExampleText{
            "\nCreate a transaction\n" +
            FormatCliExample("createrawtransaction", "\"[{\\\"txid\\\" : \\\"mytxid\\\",\\\"vout\\\":0}]\" \"{\\\"myaddress\\\":0.01}\"") +
            "Sign the transaction, and get back the hex\n" + FormatCliExample("signrawtransactionwithwallet", "\"myhex\"") +
            "\nSend the transaction (signed hex)\n" + FormatCliExample("sendrawtransaction", "\"signedhex\"") +
            "\nAs a JSON-RPC call\n" + FormatCurlExample("sendrawtransaction", "\"signedhex\"")},
        &SendRawTransactionHandler};
}


// The fields marked optional mirror the handler's branches: in_active_chain needs a blockhash
// argument, the block fields are absent for a mempool transaction, and the times are absent for a
// block outside the active chain.
RPCHelpMan getrawtransaction()
{
    using Type = RPCResult::Type;
    const std::string unit = REFERENCE_FEE_UNIT;
    return RPCHelpMan{"getrawtransaction",
        "\nReturn the raw transaction data.\n"
        "\nBy default, this call only returns a transaction if it is in the mempool. If -txindex is enabled\n"
        "and no blockhash argument is passed, it will return the transaction if it is in the mempool or any block.\n"
        "If a blockhash argument is passed, it will return the transaction if\n"
        "the specified block is available and the transaction is in that block.\n"
        "\nHint: Use gettransaction for wallet transactions.\n"
        "\nIf verbose is 'true', returns an Object with information about 'txid'.\n"
        "If verbose is 'false' or omitted, returns a string that is serialized, hex-encoded data for 'txid'.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "If false, return a string, otherwise return a json object"},
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "The block in which to look for the transaction"},
        },
        {
            RPCResult{"if verbose is not set or set to false", Type::STR, "data", "The serialized, hex-encoded data for 'txid'"},
            RPCResult{"if verbose is set to true", Type::OBJ, "", "",
                {
                    {Type::BOOL, "in_active_chain", /*optional=*/true, "Whether specified block is in the active chain or not (only present with explicit \"blockhash\" argument)"},
                    {Type::STR_HEX, "hex", "The serialized, hex-encoded data for 'txid'"},
                    {Type::STR_HEX, "txid", "The transaction id (same as provided)"},
                    {Type::STR_HEX, "hash", "The transaction hash (differs from txid for witness transactions)"},
                    {Type::NUM, "size", "The serialized transaction size"},
                    {Type::NUM, "vsize", "The virtual transaction size (differs from size for witness transactions)"},
                    {Type::NUM, "weight", "The transaction's weight (between vsize*4-3 and vsize*4)"},
                    {Type::NUM, "version", "The version"},
                    {Type::TIMESTAMP, "locktime", "The lock time"},
                    {Type::ARR, "vin", "",
                        {
                            {Type::OBJ, "", "",
                                {
                                    {Type::STR_HEX, "txid", "The transaction id"},
                                    {Type::NUM, "vout", "The output number"},
                                    {Type::OBJ, "scriptSig", "The script",
                                        {
                                            {Type::STR, "asm", "asm"},
                                            {Type::STR_HEX, "hex", "hex"},
                                        }},
                                    {Type::NUM, "sequence", "The script sequence number"},
                                    {Type::ARR, "txinwitness", /*optional=*/true, "",
                                        {
                                            {Type::STR_HEX, "hex", "hex-encoded witness data (if any)"},
                                        }},
                                }},
                        }},
                    {Type::ARR, "vout", "",
                        {
                            {Type::OBJ, "", "",
                                {
                                    {Type::NUM, "value", "The value in " + unit},
                                    {Type::NUM, "n", "index"},
                                    {Type::OBJ, "scriptPubKey", "",
                                        {
                                            {Type::STR, "asm", "the asm"},
                                            {Type::STR, "desc", "Inferred descriptor for the output"},
                                            {Type::STR, "hex", "the hex"},
                                            {Type::STR, "type", "The type, eg 'pubkeyhash'"},
                                            {Type::STR, "address", /*optional=*/true, "The Rudezu address (only if a well-defined address exists)"},
                                            {Type::STR_HEX, "pegout_chain", "(only pegout) Hash of genesis block of parent chain"},
                                            {Type::STR, "pegout_asm", "(only pegout) pegout scriptpubkey (asm)"},
                                            {Type::STR_HEX, "pegout_hex", "(only pegout) pegout scriptpubkey (hex)"},
                                            {Type::STR, "pegout_type", "(only pegout) The pegout type, eg 'pubkeyhash'"},
                                            {Type::STR, "pegout_address", "(only pegout)"},
                                            {Type::ARR, "pegout_addresses", /*optional=*/true, "(DEPRECATED, returned only if config option -deprecatedrpc=addresses is passed)",
                                                {
                                                    {Type::STR, "address", ""},
                                                }},
                                        }},
                                }},
                        }},
                    {Type::STR_HEX, "blockhash", /*optional=*/true, "the block hash"},
                    {Type::NUM, "confirmations", /*optional=*/true, "The confirmations"},
                    {Type::TIMESTAMP, "blocktime", /*optional=*/true, "The block time expressed in UNIX epoch time"},
                    {Type::NUM, "time", /*optional=*/true, "Same as \"blocktime\""},
                }},
        },
        RPCExampleText{
            FormatCliExample("getrawtransaction", "\"mytxid\"") + FormatCliExample("getrawtransaction", "\"mytxid\" true") +
            FormatCurlExample("getrawtransaction", "\"mytxid\", true") +
            FormatCliExample("getrawtransaction", "\"mytxid\" false \"myblockhash\"") +
            FormatCliExample("getrawtransaction", "\"mytxid\" true \"myblockhash\"")},
        &GetRawTransactionHandler};
}

// Stands outside the unnamed namespace, so the same explanation can be linked to from other
// commands that decode hex. The three cases it describes are the ones DecodeRawTransactionHandler
// derives from its optional flag.
std::string WitnessChoiceHelp()
{
    return "Whether the transaction hex is a serialized witness transaction.\n"
           "If iswitness is not present, heuristic tests will be used in decoding.\n"
           "If true, only witness deserialization will be tried.\n"
           "If false, only non-witness deserialization will be tried.\n"
           "This boolean should reflect whether the transaction has inputs\n"
           "(e.g. fully valid, or on-chain transactions), if known by the caller.";
}

std::string OutputsArgHelp()
{
    return "The outputs (key-value pairs), where none of the keys are duplicated.\n"
           "That is, each address can only appear once and there can only be one 'data' object.\n"
           "For compatibility reasons, a dictionary, which holds the key-value pairs directly, is also\n"
           "                             accepted as second parameter.";
}

// The order here is the order in which CreateRawTransactionHandler reads its parameters: inputs at
// 0, outputs at 1, locktime at 2 and replaceable at 3. Moving an entry without changing the
// handler would feed one argument into the place of another.
std::vector<RPCArg> CreateRawTransactionArgs()
{
    using Type = RPCArg::Type;
    using Presence = RPCArg::Presence;
    const std::string unit = REFERENCE_FEE_UNIT;
    return {
        {"inputs", Type::ARR, Presence::REQUIRED, "The inputs",
         {
             {"", Type::OBJ, Presence::OPTIONAL_UNMARKED, "",
              {
                  {"txid", Type::STR_HEX, Presence::REQUIRED, "The transaction id"},
                  {"vout", Type::NUM, Presence::REQUIRED, "The output number"},
                  {"sequence", Type::NUM, RPCArg::DefaultText{"depends on the value of the 'replaceable' and 'locktime' arguments"}, "The sequence number"},
                  {"pegin_rudezu_tx", Type::STR_HEX, Presence::OPTIONAL, "(only for pegin inputs) The raw rudezu transaction (in hex) depositing rudezu to the mainchain_address generated by getpeginaddress"},
                  {"pegin_txout_proof", Type::STR_HEX, Presence::OPTIONAL, "(only for pegin inputs) A rawtxoutproof (in hex) generated by the mainchain daemon's `gettxoutproof` containing a proof of only rudezu_tx"},
                  {"pegin_claim_script", Type::STR_HEX, Presence::OPTIONAL, "(only for pegin inputs) The claim script generated by getpeginaddress."},
              }},
         }},
        {"outputs", Type::ARR, Presence::REQUIRED,
         OutputsArgHelp(),
         {
             {"", Type::OBJ_USER_KEYS, Presence::OPTIONAL_UNMARKED, "",
              {
                  {"address", Type::AMOUNT, Presence::REQUIRED, "A key-value pair. The key (string) is the rudezu address, the value (float or string) is the amount in " + unit},
                  {"asset", Type::STR, Presence::OPTIONAL_UNMARKED, "The asset tag for this output if it is not the main chain asset"},
              }},
             {"", Type::OBJ, Presence::OPTIONAL_UNMARKED, "",
              {
                  {"data", Type::STR_HEX, Presence::REQUIRED, "A key-value pair. The key must be \"data\", the value is hex-encoded data"},
              }},
             {"", Type::OBJ, Presence::OPTIONAL_UNMARKED, "",
              {
                  {"vdata", Type::STR_HEX, Presence::REQUIRED, "The key is \"vdata\", the value is an array of hex encoded data"},
              }},
             {"", Type::OBJ, Presence::OPTIONAL_UNMARKED, "",
              {
                  {"burn", Type::STR_HEX, Presence::REQUIRED, "A key-value pair. The key must be \"burn\", the value is the amount that will be burned."},
              }},
             {"", Type::OBJ, Presence::OPTIONAL_UNMARKED, "",
              {
                  {"fee", Type::AMOUNT, Presence::REQUIRED, "The key is \"fee\", the value the fee output you want to add."},
                  {"fee_asset", Type::STR, Presence::OPTIONAL_UNMARKED, "The asset tag for the fee if it is not the main chain asset"},
              }},
         }},
        {"locktime", Type::NUM, RPCArg::DefaultValue{0}, "Raw locktime. Non-0 value also locktime-activates inputs"},
        {"replaceable", Type::BOOL, RPCArg::DefaultValue{false},
         "Marks this transaction as BIP125-replaceable.\n"
         "                             Allows this transaction to be replaced by a transaction with higher fees. If provided, it is an error if explicit sequence numbers are incompatible."},
    };
}

// The argument list comes from a function of its own, so the description of inputs and outputs can
// be reused without a second copy that might drift apart from this one.
RPCHelpMan createrawtransaction()
{
    return RPCHelpMan{"createrawtransaction",
        "\nCreate a transaction spending the given inputs and creating new outputs.\n"
        "Outputs can be addresses or data.\n"
        "Returns hex-encoded raw transaction.\n"
        "Note that the transaction's inputs are not signed, and\n"
        "it is not stored in the wallet or transmitted to the network.\n",
        CreateRawTransactionArgs(),
        RPCResult{RPCResult::Type::STR_HEX, "transaction", "hex string of the transaction"},
        RPCExampleText{
            FormatCliExample("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"address\\\":0.01}]\"") +
            FormatCliExample("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"data\\\":\\\"00010203\\\"}]\"") +
            FormatCurlExample("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\", \"[{\\\"address\\\":0.01}]\"") +
            FormatCurlExample("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\", \"[{\\\"data\\\":\\\"00010203\\\"}]\"")},
        &CreateRawTransactionHandler};
}

// In the result, coinbase is optional alongside txid, vout and scriptSig, because an input of a
// coinbase transaction spends no earlier output and is shown by its raw script instead.
RPCHelpMan decoderawtransaction()
{
    using Type = RPCResult::Type;
    return RPCHelpMan{"decoderawtransaction",
        "\nReturn a JSON object representing the serialized, hex-encoded transaction.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction hex string"},
            {"iswitness", RPCArg::Type::BOOL, RPCArg::DefaultText{"depends on heuristic tests"},
             WitnessChoiceHelp()},
        },
        RPCResult{Type::OBJ, "", "",
            {
                {Type::STR_HEX, "txid", "The transaction id"},
                {Type::STR_HEX, "hash", "The transaction hash (differs from txid for witness transactions)"},
                {Type::NUM, "size", "The transaction size"},
                {Type::NUM, "vsize", "The virtual transaction size (differs from size for witness transactions)"},
                {Type::NUM, "weight", "The transaction's weight (between vsize*4 - 3 and vsize*4)"},
                {Type::NUM, "version", "The version"},
                {Type::TIMESTAMP, "locktime", "The lock time"},
                {Type::ARR, "vin", "",
                    {
                        {Type::OBJ, "", "",
                            {
                                {Type::STR_HEX, "coinbase", /*optional=*/true, ""},
                                {Type::STR_HEX, "txid", /*optional=*/true, "The transaction id"},
                                {Type::NUM, "vout", /*optional=*/true, "The output number"},
                                {Type::OBJ, "scriptSig", /*optional=*/true, "The script",
                                    {
                                        {Type::STR, "asm", "asm"},
                                        {Type::STR_HEX, "hex", "hex"},
                                    }},
                                {Type::ARR, "txinwitness", /*optional=*/true, "",
                                    {
                                        {Type::STR_HEX, "hex", "hex-encoded witness data (if any)"},
                                    }},
                                {Type::NUM, "sequence", "The script sequence number"},
                            }},
                    }},
                {Type::ARR, "vout", "",
                    {
                        {Type::OBJ, "", "",
                            {
                                {Type::NUM, "value", "The value in " + std::string(REFERENCE_FEE_UNIT)},
                                {Type::NUM, "n", "index"},
                                {Type::OBJ, "scriptPubKey", "",
                                    {
                                        {Type::STR, "asm", "the asm"},
                                        {Type::STR, "desc", "Inferred descriptor for the output"},
                                        {Type::STR_HEX, "hex", "the hex"},
                                        {Type::STR, "type", "The type, eg 'pubkeyhash'"},
                                        {Type::STR, "address", /*optional=*/true, "The Rudezu address (only if a well-defined address exists)"},
                                    }},
                            }},
                    }},
            }},
        RPCExampleText{FormatCliExample("decoderawtransaction", "\"hexstring\"") + FormatCurlExample("decoderawtransaction", "\"hexstring\"")},
        &DecodeRawTransactionHandler};
}

/** The names of the output kinds a client meets, nonstandard through
 *  witness_unknown, joined by ", ". */
std::string OutputKindNames()
{
    std::string names;
    // The loop walks the numeric values of the enum, so it depends on the enumerators being
    // contiguous between the two ends. A kind added between them shows up in the help text by
    // itself, while one placed outside the range is left out.
    for (int kind = int(TxoutType::NONSTANDARD); kind <= int(TxoutType::WITNESS_UNKNOWN); ++kind) {
        // Adding the separator before a name, and not after it, keeps the list free of a comma at
        // either end.
        if (!names.empty()) names += ", ";
        names += GetTxnOutputType(TxoutType(kind));
    }
    return names;
}

// The two optional entries match the early returns of DecodeScriptHandler: segwit can be missing
// while p2sh is present, but segwit does not appear without p2sh.
RPCHelpMan decodescript()
{
    using Type = RPCResult::Type;
    return RPCHelpMan{"decodescript",
        "\nDecode a hex-encoded script.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the hex-encoded script"},
        },
        RPCResult{Type::OBJ, "", "",
            {
                {Type::STR, "asm", "Script public key"},
                {Type::STR, "desc", "Inferred descriptor for the script"},
                {Type::STR, "type", "The output type (e.g. " + OutputKindNames() + ")"},
                {Type::STR, "address", /*optional=*/true, "The Rudezu address (only if a well-defined address exists)"},
                {Type::STR, "p2sh", /*optional=*/true, "address of P2SH script wrapping this redeem script (not returned for types that should not be wrapped)"},
                {Type::OBJ, "segwit", /*optional=*/true, "Result of a witness script public key wrapping this redeem script (not returned for types that should not be wrapped)",
                    {
                        {Type::STR, "asm", "String representation of the script public key"},
                        {Type::STR_HEX, "hex", "Hex string of the script public key"},
                        {Type::STR, "type", "The type of the script public key (e.g. witness_v0_keyhash or witness_v0_scripthash)"},
                        {Type::STR, "address", /*optional=*/true, "The Rudezu address (only if a well-defined address exists)"},
                        {Type::STR, "desc", "Inferred descriptor for the script"},
                        {Type::STR, "p2sh-segwit", "address of the P2SH script wrapping this witness redeem script"},
                    }},
            }},
        RPCExampleText{FormatCliExample("decodescript", "\"hexstring\"") + FormatCurlExample("decodescript", "\"hexstring\"")},
        &DecodeScriptHandler};
}

// An incomplete result is a normal outcome and not an error, so the output of one call can be
// passed in again together with further signed copies.
RPCHelpMan combinerawtransaction()
{
    return RPCHelpMan{"combinerawtransaction",
        "\nCombine multiple partially signed transactions into one transaction.\n"
        "The combined transaction may be another partially signed transaction or a \n"
        "fully signed transaction.",
        {
            {"txs", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "The hex strings of partially signed transactions",
             {
                 {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "A hex-encoded raw transaction"},
             }},
        },
        RPCResult{RPCResult::Type::STR, "", "The hex-encoded raw transaction with signature(s)"},
        RPCExampleText{FormatCliExample("combinerawtransaction", "'[\"myhex1\", \"myhex2\", \"myhex3\"]'")},
        &CombineRawTransactionHandler};
}

// The keys travel as plain call arguments and are not taken from a wallet. The positions must
// match the handler: the transaction at 0, keys at 1, previous outputs at 2 and the signature hash
// type at 3, where the last two may be left out.
RPCHelpMan signrawtransactionwithkey()
{
    using Type = RPCResult::Type;
    return RPCHelpMan{"signrawtransactionwithkey",
        "\nSign inputs for raw transaction (serialized, hex-encoded).\n"
        "The second argument is an array of base58-encoded private\n"
        "keys that will be the only keys used to sign the transaction.\n"
        "The third optional argument (may be null) is an array of previous transaction outputs that\n"
        "this transaction depends on but may not yet be in the block chain.\n",
        {
            {"hexstring", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The transaction hex string"},
            {"privkeys", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "The base58-encoded private keys for signing",
             {
                 {"privatekey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "private key in base58-encoding"},
             }},
            {"prevtxs", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL_UNMARKED, "The previous dependent transaction outputs",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output number"},
                      {"scriptPubKey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "script key"},
                      {"redeemScript", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "(required for P2SH) redeem script"},
                      {"witnessScript", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "(required for P2WSH or P2SH-P2WSH) witness script"},
                      {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL, "The amount spent (required if non-confidential segwit output)"},
                      {"amountcommitment", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "The amount commitment spent (required if confidential segwit output)"},
                  }},
             }},
            {"sighashtype", RPCArg::Type::STR, RPCArg::DefaultText{"DEFAULT for Taproot, ALL otherwise"},
             "The signature hash type. Must be one of:\n"
             "       \"DEFAULT\"\n"
             "       \"ALL\"\n"
             "       \"NONE\"\n"
             "       \"SINGLE\"\n"
             "       \"ALL|ANYONECANPAY\"\n"
             "       \"NONE|ANYONECANPAY\"\n"
             "       \"SINGLE|ANYONECANPAY\"\n"
             "       \"ALL|RANGEPROOF\"\n"
             "       \"NONE|RANGEPROOF\"\n"
             "       \"SINGLE|RANGEPROOF\"\n"
             "       \"ALL|ANYONECANPAY|RANGEPROOF\"\n"
             "       \"NONE|ANYONECANPAY|RANGEPROOF\"\n"
             "       \"SINGLE|ANYONECANPAY|RANGEPROOF\"\n"},
        },
        RPCResult{Type::OBJ, "", "",
            {
                {Type::STR_HEX, "hex", "The hex-encoded raw transaction with signature(s)"},
                {Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                {Type::ARR, "errors", /*optional=*/true, "Script verification errors (if there are any)",
                    {
                        {Type::OBJ, "", "",
                            {
                                {Type::STR_HEX, "txid", "The hash of the referenced, previous transaction"},
                                {Type::NUM, "vout", "The index of the output to spent and used as input"},
                                {Type::ARR, "witness", "",
                                    {
                                        {Type::STR_HEX, "witness", ""},
                                    }},
                                {Type::STR_HEX, "scriptSig", "The hex-encoded signature script"},
                                {Type::NUM, "sequence", "Script sequence number"},
                                {Type::STR, "error", "Verification or signing error related to the input"},
                            }},
                    }},
                {Type::STR, "warning", /*optional=*/true, "Warning that a peg-in input signed may be immature. This could mean lack of connectivity to or misconfiguration of the daemon"},
            }},
        RPCExampleText{
            FormatCliExample("signrawtransactionwithkey", "\"myhex\" \"[\\\"key1\\\",\\\"key2\\\"]\"") +
            FormatCurlExample("signrawtransactionwithkey", "\"myhex\", \"[\\\"key1\\\",\\\"key2\\\"]\"")},
        &SignRawTransactionWithKeyHandler};
}

// The maximum list length in the text is built from the constant that the handler tests against,
// and the default rate is the one that sendrawtransaction uses, so a dry run and a real submission
// start from the same limit.
RPCHelpMan testmempoolaccept()
{
    using Type = RPCResult::Type;
    const std::string unit = REFERENCE_FEE_UNIT;
    return RPCHelpMan{"testmempoolaccept",
        "\nReturns result of mempool acceptance tests indicating if raw transaction(s) (serialized, hex-encoded) would be accepted by mempool.\n"
        "\nIf multiple transactions are passed in, parents must come before children and package policies apply: the transactions cannot conflict with any mempool transactions or each other.\n"
        "\nIf one transaction fails, other transactions may not be fully validated (the 'allowed' key will be blank).\n"
        "\nThe maximum number of transactions allowed is " + std::to_string(MAX_PACKAGE_COUNT) + ".\n"
        "\nThis checks if transactions violate the consensus or policy rules.\n"
        "\nSee sendrawtransaction call.\n",
        {
            {"rawtxs", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "An array of hex strings of raw transactions.",
             {
                 {"rawtx", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, ""},
             }},
            {"maxfeerate", RPCArg::Type::AMOUNT, RPCArg::DefaultValue{UniValue(FormatMoney(DEFAULT_MAX_RAW_TX_FEE_RATE.GetFeePerK()))},
             "Reject transactions whose fee rate is higher than the specified value, expressed in " + unit + "/kvB\n"},
        },
        RPCResult{Type::ARR, "",
            "The result of the mempool acceptance test for each raw transaction in the input array.\n"
            "Returns results for each transaction in the same order they were passed in.\n"
            "Transactions that cannot be fully validated due to failures in other transactions will not contain an 'allowed' result.\n",
            {
                {Type::OBJ, "", "",
                    {
                        {Type::STR_HEX, "txid", "The transaction hash in hex"},
                        {Type::STR_HEX, "wtxid", "The transaction witness hash in hex"},
                        {Type::STR, "package-error", /*optional=*/true, "Package validation error, if any (only possible if rawtxs had more than 1 transaction)."},
                        {Type::BOOL, "allowed", /*optional=*/true, "Whether this tx would be accepted to the mempool and pass client-specified maxfeerate. If not present, the tx was not fully validated due to a failure in another tx in the list."},
                        {Type::NUM, "vsize", /*optional=*/true, "Virtual transaction size as defined in BIP 141. This is different from actual serialized size for witness transactions as witness data is discounted (only present when 'allowed' is true)"},
                        {Type::OBJ, "fees", /*optional=*/true, "Transaction fees (only present if 'allowed' is true)",
                            {
                                {Type::AMOUNT, "base", "transaction fee in " + unit + " unless specified otherwise in 'asset' field"},
                                {Type::STR_HEX, "asset", "asset used to pay transaction fee"},
                                {Type::AMOUNT, "value", "transaction fee denominated in node's ZOR (reference fee unit)"},
                            }},
                        {Type::STR, "reject-reason", /*optional=*/true, "Rejection string (only present when 'allowed' is false)"},
                    }},
            }},
        RPCExampleText{
            "\nCreate a transaction\n" +
            FormatCliExample("createrawtransaction", "\"[{\\\"txid\\\" : \\\"mytxid\\\",\\\"vout\\\":0}]\" \"{\\\"myaddress\\\":0.01}\"") +
            "Sign the transaction, and get back the hex\n" + FormatCliExample("signrawtransactionwithwallet", "\"myhex\"") +
            "\nTest acceptance of the transaction (signed hex)\n" + FormatCliExample("testmempoolaccept", "'[\"signedhex\"]'") +
            "\nAs a JSON-RPC call\n" + FormatCurlExample("testmempoolaccept", "[\"signedhex\"]")},
        &TestMempoolAcceptHandler};
}

// The limitation described in the text comes from the search order in the handler: without a block
// hash or an index, the height of an unspent output is the one remaining clue to the block.
RPCHelpMan gettxoutproof()
{
    return RPCHelpMan{"gettxoutproof",
        "\nReturns a hex-encoded proof that \"txid\" was included in a block.\n"
        "\nNOTE: By default this function only works sometimes. This is when there is an\n"
        "unspent output in the utxo for this transaction. To make it always work,\n"
        "you need to maintain a transaction index, using the -txindex command line option or\n"
        "specify the block in which the transaction is included manually (by blockhash).\n",
        {
            {"txids", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "The txids to filter",
             {
                 {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "A transaction hash"},
             }},
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "If specified, looks for txid in the block with this hash"},
        },
        RPCResult{RPCResult::Type::STR, "data", "A string that is a serialized, hex-encoded data for the proof."},
        RPCExampleText{""},
        &GetTxOutProofHandler};
}

// Clients need to tell two outcomes apart: an error when the block is not in the active chain, and
// an empty array when the tree or the transaction count does not fit. An empty array therefore
// means a failed proof.
RPCHelpMan verifytxoutproof()
{
    return RPCHelpMan{"verifytxoutproof",
        "\nVerifies that a proof points to a transaction in a block, returning the transaction it commits to\n"
        "and throwing an RPC error if the block is not in our best chain\n",
        {
            {"proof", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex-encoded proof generated by gettxoutproof"},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
            {
                {RPCResult::Type::STR_HEX, "txid", "The txid(s) which the proof commits to, or empty array if the proof cannot be validated."},
            }},
        RPCExampleText{""},
        &VerifyTxOutProofHandler};
}

// The third argument is optional and may be null to reach the fourth; the handler then keeps a
// default contract hash. The returned entropy is the value from which both tags were derived.
RPCHelpMan calculateasset()
{
    using Type = RPCResult::Type;
    return RPCHelpMan{"calculateasset",
        "\nCalculate the asset tags and reissuance asset tags for a given prevout and contract hash\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Transaction id of the output that will be spent for this issuance."},
            {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Output index of the output that will be spent for this issuance."},
            {"asset_entropy", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "Additional asset entropy to be included in the asset tag. This is the contract hash."},
            {"blind_reissuance", RPCArg::Type::BOOL, RPCArg::DefaultValue{true}, "Whether the reissuance asset tag will be blinded"},
        },
        RPCResult{Type::OBJ, "", "",
            {
                {Type::STR_HEX, "asset_tag", "Calculated asset tag."},
                {Type::STR_HEX, "reissuance_asset_tag", "Asset tag for the reissuance tokens."},
                {Type::STR_HEX, "final_asset_entropy", "The calculated asset entropy that is needed for reissuance."},
            }},
        RPCExampleText{""},
        &CalculateAssetHandler};
}

// Copies the wanted coins from chain and mempool into the caller's cache, which afterwards rests
// on the view passed as rest. Reading a coin through the cache is what stores it there, so the
// results remain available once the locks are gone. An outpoint that is not found raises no error
// and later reads as a spent coin, which the caller has to test for.
void LoadNodeCoins(const std::any& context, CCoinsViewCache& view, CCoinsView& rest, const std::vector<COutPoint>& outpoints)
{
    node::NodeContext& node = GetNodeContextOrThrow(context);
    const CTxMemPool& mempool = GetMempoolFromContext(node);
    ChainstateManager& chainman = GetChainmanFromContext(node);
    // The chain lock is taken before the pool lock, and code that needs both should keep that
    // order to avoid a deadlock. Holding both during the loop means that the coins come from one
    // consistent state, with no block or transaction arriving in between.
    ChainLock lock(g_chain_lock);
    std::lock_guard<std::recursive_mutex> pool_lock(mempool.m_pool_lock);
    // The pool view lies over the chain's coins, so outputs of unconfirmed transactions are found
    // as well as confirmed ones.
    CCoinsViewMemPool pool_view(&chainman.GetActiveChainstate().CoinsTip(), mempool);
    view.ReplaceBase(&pool_view);
    for (const COutPoint& outpoint : outpoints) (void)view.GetCoinOrEmpty(outpoint);
    // The base must be switched back before the function returns. The pool view is a local object
    // and dies here along with the locks, and a cache still pointing at it would read freed memory
    // on its next miss.
    view.ReplaceBase(&rest);
}

// Adds the commands to the table the server dispatches from. A new command has to be listed here
// to be reachable; defining its help function alone is not enough.
void RegisterRawTransactionCommands(RPCCommandTable& table)
{
    // The array is static because the table is handed the address of each entry. With automatic
    // storage those addresses would be invalid as soon as this function returned.
    static const CRPCCommand commands[] = {
        {"rawtransactions", &getrawtransaction},
        {"rawtransactions", &createrawtransaction},
        {"rawtransactions", &decoderawtransaction},
        {"rawtransactions", &decodescript},
        {"rawtransactions", &sendrawtransaction},
        {"rawtransactions", &combinerawtransaction},
        {"rawtransactions", &signrawtransactionwithkey},
        {"rawtransactions", &testmempoolaccept},
        {"rawtransactions", &decodepsbt},
        {"rawtransactions", &combinepsbt},
        {"rawtransactions", &finalizepsbt},
        {"rawtransactions", &createpsbt},
        {"rawtransactions", &converttopsbt},
        {"rawtransactions", &utxoupdatepsbt},
        {"rawtransactions", &parsepsbt},
        {"rawtransactions", &analyzepsbt},
        {"blockchain", &gettxoutproof},
        {"blockchain", &verifytxoutproof},
        {"rawtransactions", &rawissueasset},
        {"rawtransactions", &rawreissueasset},
        {"rawtransactions", &rawblindrawtransaction},
        {"rawtransactions", &calculateasset},
        {"rawtransactions", &updatepsbtpegin},
    };
    for (const CRPCCommand& command : commands) table.appendCommand(command.m_name, &command);
}
