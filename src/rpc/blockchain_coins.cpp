// The unspent-output set commands: one output (gettxout), the set's
// statistics (gettxoutsetinfo), the descriptor scan (scantxoutset) and the
// snapshot dump (dumptxoutset). The long walks run over a coin-database
// cursor made under g_chain_lock right after a flush, with the lock
// released: the cursor keeps the database snapshot of that moment.
#include <rpc/blockchain.h>

#include <chain.h>
#include <chainparams.h>
#include <clientversion.h>
#include <coins.h>
#include <common/args.h>
#include <core_io.h>
#include <index/base.h>
#include <index/coinstatsindex.h>
#include <logging.h>
#include <logging/timer.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <primitives/chainmode.h>
#include <rpc/blockchain_commands.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <streams.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

using namespace rpc_blockchain;

namespace {

// ---- gettxout -----------------------------------------------------------------

void WriteOutputCommitments(const CTxOut& out, UniValue& ret, bool value_key_plain = true)
{
    if (out.nValue.IsExplicit()) {
        ret.pushKV(value_key_plain ? "value" : "amount", AmountToJson(out.nValue.GetAmount()));
    } else {
        ret.pushKV(value_key_plain ? "valuecommitment" : "amountcommitment", ToHex(out.nValue.vchCommitment));
    }
    if (!g_con_quillonmode) return;
    if (out.nAsset.IsExplicit()) {
        ret.pushKV("asset", out.nAsset.GetAsset().GetHex());
    } else {
        ret.pushKV("assetcommitment", ToHex(out.nAsset.vchCommitment));
    }
}

// ---- scantxoutset state -------------------------------------------------------

/** Set by "abort", read by the running scan; cleared by each "start". */
std::atomic<bool> g_should_abort_scan{false};

/** The process-wide right to run one scan (g_scan_progress is 0 while it
 *  is free); given back, progress reset, however its holder ends. */
using ScanReservation = CoinScanGuard;

/** Positions all the scan objects of one start may expand to together. */
constexpr int64_t MAX_SCAN_POSITIONS = 1000000;

/** Walks the cursor to its end or an abort; false when stopped early. */
bool FindScriptPubKey(std::atomic<int>& progress, const std::atomic<bool>& should_abort, int64_t& count,
                      CCoinsViewCursor& cursor, const std::set<CScript>& needles, std::map<COutPoint, Coin>& out,
                      const std::function<void()>& interruption_point)
{
    progress = 0;
    count = 0;
    while (cursor.Valid()) {
        COutPoint key;
        Coin coin;
        if (!cursor.GetKey(key) || !cursor.GetValue(coin)) return false;
        if (++count % 8192 == 0) {
            interruption_point();
            if (should_abort) return false;
        }
        if (count % 256 == 0) {
            // The database is ordered by outpoint: the first two bytes of
            // the txid tell how much of the key space lies behind.
            const uint32_t high = 0x100 * *key.hash.begin() + *(key.hash.begin() + 1);
            progress = int(high * 100.0 / 65536.0 + 0.5);
        }
        if (needles.count(coin.out.scriptPubKey)) out.emplace(key, coin);
        cursor.Next();
    }
    progress = 100;
    return true;
}

// ---- dumptxoutset -------------------------------------------------------------

/** A coin view whose cursor is made in advance (under the lock, after the
 *  flush) and copies every record it hands out into the snapshot file. */
class SnapshotWritingView : public CCoinsView
{
public:
    SnapshotWritingView(const CCoinsView& db, std::unique_ptr<CCoinsViewCursor> cursor, CAutoFile& file)
        : m_db(db), m_cursor(std::move(cursor)), m_file(file) {}

    std::unique_ptr<CCoinsViewCursor> Cursor() const override
    {
        BLOCKCHAIN_CHECK(m_cursor);
        return std::make_unique<Tee>(std::move(m_cursor), m_file, m_written);
    }
    size_t EstimateSize() const override { return m_db.EstimateSize(); }
    uint64_t Written() const { return m_written; }

private:
    class Tee : public CCoinsViewCursor
    {
    public:
        Tee(std::unique_ptr<CCoinsViewCursor> inner, CAutoFile& file, uint64_t& written)
            : CCoinsViewCursor(inner->GetBestBlock()), m_inner(std::move(inner)), m_file(file), m_written(written) {}
        bool GetKey(COutPoint& key) const override
        {
            m_have_key = m_inner->GetKey(key);
            if (m_have_key) m_key = key;
            return m_have_key;
        }
        bool GetValue(Coin& coin) const override
        {
            if (!m_inner->GetValue(coin)) return false;
            // Only a record whose key and value both read goes out.
            if (m_have_key) {
                m_file << m_key << coin;
                ++m_written;
                m_have_key = false;
            }
            return true;
        }
        unsigned int GetValueSize() const override { return m_inner->GetValueSize(); }
        bool Valid() const override { return m_inner->Valid(); }
        void Next() override
        {
            m_have_key = false;
            m_inner->Next();
        }

    private:
        std::unique_ptr<CCoinsViewCursor> m_inner;
        CAutoFile& m_file;
        uint64_t& m_written;
        mutable COutPoint m_key;
        mutable bool m_have_key{false};
    };

    const CCoinsView& m_db;
    mutable std::unique_ptr<CCoinsViewCursor> m_cursor;
    CAutoFile& m_file;
    mutable uint64_t m_written{0};
};

/** Final paths of the dumps running now: one dump per path at a time. */
std::mutex g_dump_paths_mutex;
std::set<fs::path> g_dump_paths;

std::string AlreadyExists(const fs::path& path)
{
    return PathToUtf8String(path) + " already exists. If you are sure this is what you want, move it out of the way first";
}

} // namespace

UniValue CreateUTXOSnapshot(node::NodeContext& node, CChainState& chainstate, FILE* file_handle, const fs::path& final_path,
                            const fs::path& temp_path)
{
    CAutoFile file(file_handle, SER_STORAGE, DISK_CLIENT_VERSION);
    std::unique_ptr<CCoinsViewCursor> cursor;
    const CBlockIndex* tip;
    {
        ChainLock lock(g_chain_lock);
        chainstate.ForceFlushStateToDisk();
        cursor = chainstate.CoinsDB().Cursor();
        BLOCKCHAIN_CHECK(cursor);
        tip = chainstate.m_blockman.LookupBlockIndex(cursor->GetBestBlock());
        BLOCKCHAIN_CHECK(tip);
    }

    LOG_TIME_SECONDS(tinyformat::format("writing UTXO snapshot at height %s (%s) to file %s (via %s)", tip->nHeight,
                                        tip->GetBlockHash().ToString(), PathToUtf8String(final_path),
                                        PathToUtf8String(temp_path)));

    // The count goes in once the records are out: the header always
    // states exactly the records that follow it.
    node::SnapshotMetadata metadata{tip->GetBlockHash(), 0};
    file << metadata;
    SnapshotWritingView view(chainstate.CoinsDB(), std::move(cursor), file);
    node::UtxoSetStats stats(node::UtxoHashType::HASH_SERIALIZED);
    uint64_t visited = 0;
    const auto interruption = [&] {
        if (visited++ % 5000 == 0) node.rpc_interruption_point();
    };
    if (!node::GetUTXOStats(&view, chainstate.m_blockman, stats, interruption, tip)) {
        throw MakeRPCError(-32603, "Unable to read UTXO set");
    }
    BLOCKCHAIN_CHECK(view.Written() == stats.coins_count);
    metadata.m_coins_count = view.Written();
    if (std::fseek(file.Get(), long(sizeof(uint256)), SEEK_SET) != 0) {
        throw MakeRPCError(-1, "Unable to write " + PathToUtf8String(temp_path));
    }
    file << metadata.m_coins_count;
    if (!FileCommit(file.Get()) || file.fclose() != 0) throw MakeRPCError(-1, "Unable to write " + PathToUtf8String(temp_path));

    UniValue result(UniValue::VOBJ);
    result.pushKV("coins_written", metadata.m_coins_count);
    result.pushKV("base_hash", tip->GetBlockHash().ToString());
    result.pushKV("base_height", tip->nHeight);
    result.pushKV("path", PathToUtf8String(final_path));
    result.pushKV("txoutset_hash", stats.hash_serialized.ToString());
    result.pushKV("nchaintx", uint64_t(tip->nChainTx));
    return result;
}

namespace rpc_blockchain {

RPCHelpMan gettxout()
{
    return RPCHelpMan{"gettxout",
        "\nReturns details about an unspent transaction output.\n",
        {
            {"txid", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The transaction id"},
            {"n", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "vout number"},
            {"include_mempool", RPCArg::Type::BOOL, RPCArg::DefaultValue{UniValue(true)}, "Whether to include the mempool. Note that an unspent output that is spent in the mempool won't appear."},
        },
        {
            RPCResult{"If the UTXO was not found", RPCResult::Type::JSON_NULL, "", ""},
            RPCResult{"Otherwise", RPCResult::Type::OBJ, "", "",
                {
                    {RPCResult::Type::STR_HEX, "bestblock", "The hash of the block at the tip of the chain"},
                    {RPCResult::Type::NUM, "confirmations", "The number of confirmations"},
                    {RPCResult::Type::AMOUNT, "value", "The transaction value in " + CURRENCY_UNIT},
                    {RPCResult::Type::OBJ, "scriptPubKey", "",
                        {
                            {RPCResult::Type::STR, "asm", ""},
                            {RPCResult::Type::STR, "desc", "Inferred descriptor for the output"},
                            {RPCResult::Type::STR_HEX, "hex", ""},
                            {RPCResult::Type::STR, "type", "The type, eg pubkeyhash"},
                            {RPCResult::Type::STR, "address", /*optional=*/true, "The Rudezu address (only if a well-defined address exists)"},
                        }},
                    {RPCResult::Type::BOOL, "coinbase", "Coinbase or not"},
                }},
        },
        RPCExampleText{"\nGet unspent transactions\n" + FormatCliExample("listunspent", "") + "\nView the details\n" +
                       FormatCliExample("gettxout", "\"txid\" 1") + "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("gettxout", "\"txid\", 1")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            ChainLock lock(g_chain_lock);
            const uint256 hash = ParseHashValue(request.m_params[0], "txid");
            const COutPoint out(hash, uint32_t(request.m_params[1].getInt<int>()));
            const bool include_mempool = request.m_params.size() < 3 || request.m_params[2].isNull() || request.m_params[2].get_bool();

            Coin coin;
            CChainState& active = chainman.GetActiveChainstate();
            assert(active.CanFlushToDisk() && "m_coins_views->m_cacheview");
            CCoinsViewCache& coins_view = active.CoinsTip();
            if (include_mempool) {
                const CTxMemPool& mempool = GetMempoolFromContext(node);
                std::lock_guard pool_lock(mempool.m_pool_lock);
                CCoinsViewMemPool view(&coins_view, mempool);
                if (!view.GetCoin(out, coin) || mempool.IsOutpointSpent(out)) return UniValue::VNULL;
            } else if (!coins_view.GetCoin(out, coin)) {
                return UniValue::VNULL;
            }

            const CBlockIndex* pindex = chainman.m_blockman.LookupBlockIndex(coins_view.GetBestBlock());
            BLOCKCHAIN_CHECK(pindex);
            UniValue ret(UniValue::VOBJ);
            ret.pushKV("bestblock", pindex->GetBlockHash().GetHex());
            ret.pushKV("confirmations", coin.nHeight == MEMPOOL_HEIGHT ? int64_t(0) : int64_t(pindex->nHeight) - int64_t(coin.nHeight) + 1);
            WriteOutputCommitments(coin.out, ret);
            if (g_con_quillonmode) ret.pushKV("commitmentnonce", ToHex(coin.out.nNonce.vchCommitment));
            UniValue script(UniValue::VOBJ);
            ScriptPubKeyToJson(coin.out.scriptPubKey, script, true, true);
            ret.pushKV("scriptPubKey", std::move(script));
            ret.pushKV("coinbase", bool(coin.fCoinBase));
            return ret;
        }};
}

RPCHelpMan gettxoutsetinfo()
{
    return RPCHelpMan{"gettxoutsetinfo",
        "\nReturns statistics about the unspent transaction output set.\nNote this call may take some time if you are not using coinstatsindex.\n",
        {
            {"hash_type", RPCArg::Type::STR, RPCArg::DefaultValue{UniValue("hash_serialized_2")}, "Which UTXO set hash should be calculated. Options: 'hash_serialized_2' (the legacy algorithm), 'muhash', 'none'."},
            {"hash_or_height", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL, "The block hash or height of the target height (only available with coinstatsindex).", "", {"", "string or numeric"}},
            {"use_index", RPCArg::Type::BOOL, RPCArg::DefaultValue{UniValue(true)}, "Use coinstatsindex, if available."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::NUM, "height", "The block height (index) of the returned statistics"},
                {RPCResult::Type::STR_HEX, "bestblock", "The hash of the block at which these statistics are calculated"},
                {RPCResult::Type::NUM, "txouts", "The number of unspent transaction outputs"},
                {RPCResult::Type::NUM, "bogosize", "Database-independent, meaningless metric indicating the UTXO set size"},
                {RPCResult::Type::STR_HEX, "hash_serialized_2", /*optional=*/true, "The serialized hash (only present if 'hash_serialized_2' hash_type is chosen)"},
                {RPCResult::Type::STR_HEX, "muhash", /*optional=*/true, "The serialized hash (only present if 'muhash' hash_type is chosen)"},
                {RPCResult::Type::NUM, "transactions", /*optional=*/true, "The number of transactions with unspent outputs (not available when coinstatsindex is used)"},
                {RPCResult::Type::NUM, "disk_size", /*optional=*/true, "The estimated size of the chainstate on disk (not available when coinstatsindex is used)"},
                {RPCResult::Type::AMOUNT, "total_amount", "The total amount of coins in the UTXO set"},
                {RPCResult::Type::AMOUNT, "total_unspendable_amount", /*optional=*/true, "The total amount of coins permanently excluded from the UTXO set (only available if coinstatsindex is used)"},
                {RPCResult::Type::OBJ, "block_info", /*optional=*/true, "Info on amounts in the block at this block height (only available if coinstatsindex is used)",
                    {
                        {RPCResult::Type::AMOUNT, "prevout_spent", "Total amount of all prevouts spent in this block"},
                        {RPCResult::Type::AMOUNT, "coinbase", "Coinbase subsidy amount of this block"},
                        {RPCResult::Type::AMOUNT, "new_outputs_ex_coinbase", "Total amount of new outputs created by this block"},
                        {RPCResult::Type::AMOUNT, "unspendable", "Total amount of unspendable outputs created in this block"},
                        {RPCResult::Type::OBJ, "unspendables", "Detailed view of the unspendable categories",
                            {
                                {RPCResult::Type::AMOUNT, "genesis_block", "The unspendable amount of the Genesis block subsidy"},
                                {RPCResult::Type::AMOUNT, "bip30", "Transactions overridden by duplicates (no longer possible with BIP30)"},
                                {RPCResult::Type::AMOUNT, "scripts", "Amounts sent to scripts that are unspendable (for example OP_RETURN outputs)"},
                                {RPCResult::Type::AMOUNT, "unclaimed_rewards", "Fee rewards that miners did not claim in their coinbase transaction"},
                            }},
                    }},
            }},
        RPCExampleText{FormatCliExample("gettxoutsetinfo", "") + FormatCliExample("gettxoutsetinfo", "\"none\"") +
                       FormatCliExample("gettxoutsetinfo", "\"none\" 1000") +
                       FormatCliExample("gettxoutsetinfo", "\"none\" '\"" + EXAMPLE_BLOCK_HASH + "\"'") +
                       FormatCurlExample("gettxoutsetinfo", "") + FormatCurlExample("gettxoutsetinfo", "\"none\"") +
                       FormatCurlExample("gettxoutsetinfo", "\"none\", 1000") +
                       FormatCurlExample("gettxoutsetinfo", "\"none\", \"" + EXAMPLE_BLOCK_HASH + "\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::UtxoHashType hash_type = request.m_params.size() > 0 && !request.m_params[0].isNull()
                                                     ? ParseCoinsHashKind(request.m_params[0].get_str())
                                                     : node::UtxoHashType::HASH_SERIALIZED;
            node::UtxoSetStats stats(hash_type);
            stats.index_requested = request.m_params.size() < 3 || request.m_params[2].isNull() || request.m_params[2].get_bool();

            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            CChainState& active = chainman.GetActiveChainstate();
            active.ForceFlushStateToDisk();

            CCoinsView* coins_view;
            node::BlockManager* blockman;
            const CBlockIndex* pindex;
            {
                ChainLock lock(g_chain_lock);
                coins_view = &active.CoinsDB();
                blockman = &active.m_blockman;
                pindex = blockman->LookupBlockIndex(coins_view->GetBestBlock());
            }

            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                if (!g_coin_stats_index) throw MakeRPCError(-8, "Querying specific block heights requires coinstatsindex");
                if (hash_type == node::UtxoHashType::HASH_SERIALIZED) {
                    throw MakeRPCError(-8, "hash_serialized_2 hash type cannot be queried for a specific block");
                }
                pindex = ResolveHashOrHeight(request.m_params[1], chainman);
            }
            BLOCKCHAIN_CHECK(pindex);

            if (stats.index_requested && g_coin_stats_index) {
                if (!g_coin_stats_index->BlockUntilSyncedToCurrentChain()) {
                    const IndexSummary summary = g_coin_stats_index->GetSummary();
                    if (pindex->nHeight > summary.best_block_height) {
                        throw MakeRPCError(-32603, tinyformat::format("Unable to get data because coinstatsindex is still syncing. Current height: %d",
                                                                      summary.best_block_height));
                    }
                }
            }

            if (!node::GetUTXOStats(coins_view, *blockman, stats, node.rpc_interruption_point, pindex)) {
                throw MakeRPCError(-32603, "Unable to read UTXO set");
            }

            UniValue ret(UniValue::VOBJ);
            ret.pushKV("height", int64_t(stats.height));
            ret.pushKV("bestblock", stats.block_hash.GetHex());
            ret.pushKV("txouts", stats.transaction_output_count);
            ret.pushKV("bogosize", stats.bogo_size);
            if (hash_type == node::UtxoHashType::HASH_SERIALIZED) ret.pushKV("hash_serialized_2", stats.hash_serialized.GetHex());
            if (hash_type == node::UtxoHashType::MUHASH) ret.pushKV("muhash", stats.hash_serialized.GetHex());
            BLOCKCHAIN_CHECK(stats.total_amount.has_value());
            ret.pushKV("total_amount", AmountToJson(*stats.total_amount));
            if (!stats.index_used) {
                ret.pushKV("transactions", stats.transaction_count);
                ret.pushKV("disk_size", stats.disk_size);
            } else {
                ret.pushKV("total_unspendable_amount", AmountToJson(stats.total_unspendable_amount));
                node::UtxoSetStats prev(hash_type);
                if (pindex->nHeight > 0) {
                    // The block's own figures are the difference of two
                    // running totals: without its predecessor's record they
                    // would be the totals themselves.
                    if (!node::GetUTXOStats(coins_view, *blockman, prev, node.rpc_interruption_point, pindex->pprev)) {
                        throw MakeRPCError(-32603, "Unable to read UTXO set");
                    }
                }
                UniValue block_info(UniValue::VOBJ);
                block_info.pushKV("prevout_spent", AmountToJson(stats.total_prevout_spent_amount - prev.total_prevout_spent_amount));
                block_info.pushKV("coinbase", AmountToJson(stats.total_coinbase_amount - prev.total_coinbase_amount));
                block_info.pushKV("new_outputs_ex_coinbase", AmountToJson(stats.total_new_outputs_ex_coinbase_amount - prev.total_new_outputs_ex_coinbase_amount));
                block_info.pushKV("unspendable", AmountToJson(stats.total_unspendable_amount - prev.total_unspendable_amount));
                UniValue unspendables(UniValue::VOBJ);
                unspendables.pushKV("genesis_block", AmountToJson(stats.total_unspendables_genesis_block - prev.total_unspendables_genesis_block));
                unspendables.pushKV("bip30", AmountToJson(stats.total_unspendables_bip30 - prev.total_unspendables_bip30));
                unspendables.pushKV("scripts", AmountToJson(stats.total_unspendables_scripts - prev.total_unspendables_scripts));
                unspendables.pushKV("unclaimed_rewards", AmountToJson(stats.total_unspendables_unclaimed_rewards - prev.total_unspendables_unclaimed_rewards));
                block_info.pushKV("unspendables", std::move(unspendables));
                ret.pushKV("block_info", std::move(block_info));
            }
            return ret;
        }};
}

RPCHelpMan scantxoutset()
{
    return RPCHelpMan{"scantxoutset",
        "\nScans the unspent transaction output set for entries that match certain output descriptors.\n"
        "Examples of output descriptors are:\n"
        "    addr(<address>)                      Outputs whose scriptPubKey corresponds to the specified address (does not include P2PK)\n"
        "    raw(<hex script>)                    Outputs whose scriptPubKey equals the specified hex scripts\n"
        "    combo(<pubkey>)                      P2PK, P2PKH, P2WPKH, and P2SH-P2WPKH outputs for the given pubkey\n"
        "    pkh(<pubkey>)                        P2PKH outputs for the given pubkey\n"
        "    sh(multi(<n>,<pubkey>,<pubkey>,...)) P2SH-multisig outputs for the given threshold and pubkeys\n"
        "\nIn the above, <pubkey> either refers to a fixed public key in hexadecimal notation, or to an xpub/xprv optionally followed by one\n"
        "or more path elements separated by \"/\", and optionally ending in \"/*\" (unhardened), or \"/*'\" or \"/*h\" (hardened) to specify all\n"
        "unhardened or hardened child keys.\n"
        "In the latter case, a range needs to be specified by below if different from 1000.\n"
        "For more information on output descriptors, see the documentation in the doc/descriptors.md file.\n",
        {
            {"action", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The action to execute\n"
                "\"start\" for starting a scan\n"
                "\"abort\" for aborting the current scan (returns true when abort was successful)\n"
                "\"status\" for progress report (in %) of the current scan"},
            {"scanobjects", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL_UNMARKED, "Array of scan objects. Required for \"start\" action\n"
                "Every scan object is either a string descriptor or an object:",
                {
                    {"descriptor", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "An output descriptor"},
                    {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "An object with output descriptor and metadata",
                        {
                            {"desc", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "An output descriptor"},
                            {"range", RPCArg::Type::RANGE, RPCArg::DefaultValue{UniValue(1000)}, "The range of HD chain indexes to explore (either end or [begin,end])"},
                        }},
                },
                "[scanobjects,...]"},
        },
        {
            RPCResult{"When action=='abort'", RPCResult::Type::BOOL, "", ""},
            RPCResult{"When action=='status' and no scan is in progress", RPCResult::Type::JSON_NULL, "", ""},
            RPCResult{"When action=='status' and scan is in progress", RPCResult::Type::OBJ, "", "",
                {{RPCResult::Type::NUM, "progress", "The scan progress"}}},
            RPCResult{"When action=='start'", RPCResult::Type::OBJ, "", "",
                {
                    {RPCResult::Type::BOOL, "success", "Whether the scan was completed"},
                    {RPCResult::Type::NUM, "txouts", "The number of unspent transaction outputs scanned"},
                    {RPCResult::Type::NUM, "height", "The current block height (index)"},
                    {RPCResult::Type::STR_HEX, "bestblock", "The hash of the block at the tip of the chain"},
                    {RPCResult::Type::ARR, "unspents", "",
                        {{RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR_HEX, "txid", "The transaction id"},
                                {RPCResult::Type::NUM, "vout", "The vout value"},
                                {RPCResult::Type::STR_HEX, "scriptPubKey", "The script key"},
                                {RPCResult::Type::STR, "desc", "A specialized descriptor for the matched scriptPubKey"},
                                {RPCResult::Type::AMOUNT, "amount", "The total amount in " + CURRENCY_UNIT + " of the unspent output"},
                                {RPCResult::Type::STR_HEX, "asset", "The asset ID"},
                                {RPCResult::Type::NUM, "height", "Height of the unspent transaction output"},
                            }}}},
                    {RPCResult::Type::AMOUNT, "total_unblinded_rudezu_amount", "The total amount of all found unspent unblinded outputs in " + CURRENCY_UNIT},
                    {RPCResult::Type::AMOUNT, "total_amount", "The total amount of all found unspent outputs in " + CURRENCY_UNIT},
                }},
        },
        RPCExampleText{FormatCliExample("scantxoutset", "start '[\"raw(76a91411b366edfc0a8b66feebae5c2e25a7b6a5d1cf3188ac)#fm24fxxy\"]'") +
                       FormatCliExample("scantxoutset", "status") + FormatCliExample("scantxoutset", "abort") +
                       FormatCurlExample("scantxoutset", "\"start\", [\"raw(76a91411b366edfc0a8b66feebae5c2e25a7b6a5d1cf3188ac)#fm24fxxy\"]") +
                       FormatCurlExample("scantxoutset", "\"status\"") + FormatCurlExample("scantxoutset", "\"abort\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CheckArrayParamTypes(request.m_params, {UniValue::VSTR, UniValue::VARR});
            const std::string& action = request.m_params[0].get_str();
            if (action == "status") {
                ScanReservation reserver;
                if (reserver.reserve()) return UniValue::VNULL;
                UniValue ret(UniValue::VOBJ);
                ret.pushKV("progress", g_scan_progress.load());
                return ret;
            }
            if (action == "abort") {
                ScanReservation reserver;
                if (reserver.reserve()) return false;
                g_should_abort_scan = true;
                return true;
            }
            if (action != "start") throw MakeRPCError(-8, "Invalid command");

            ScanReservation reserver;
            if (!reserver.reserve()) {
                throw MakeRPCError(-8, "Scan already in progress, use action \"abort\" or \"status\"");
            }
            if (request.m_params.size() < 2) throw MakeRPCError(-1, "scanobjects argument is required for the start action");

            std::set<CScript> needles;
            std::map<CScript, std::string> descriptors;
            int64_t positions_left = MAX_SCAN_POSITIONS;
            for (const UniValue& scan_object : request.m_params[1].getValues()) {
                FlatSigningProvider provider;
                for (CScript& script : ExpandScanObject(scan_object, provider, &positions_left)) {
                    if (!descriptors.count(script)) descriptors.emplace(script, InferDescriptorFromScript(script, provider)->ToString());
                    needles.emplace(std::move(script));
                }
            }
            g_should_abort_scan = false;

            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            std::unique_ptr<CCoinsViewCursor> pcursor;
            const CBlockIndex* tip;
            {
                ChainLock lock(g_chain_lock);
                CChainState& active = chainman.GetActiveChainstate();
                active.ForceFlushStateToDisk();
                pcursor = active.CoinsDB().Cursor();
                BLOCKCHAIN_CHECK(pcursor);
                tip = active.m_chain.Tip();
                BLOCKCHAIN_CHECK(tip);
            }
            int64_t count = 0;
            std::map<COutPoint, Coin> coins;
            const bool success = FindScriptPubKey(g_scan_progress, g_should_abort_scan, count, *pcursor, needles, coins,
                                                  node.rpc_interruption_point);

            UniValue result(UniValue::VOBJ);
            result.pushKV("success", success);
            result.pushKV("txouts", count);
            result.pushKV("height", tip->nHeight);
            result.pushKV("bestblock", tip->GetBlockHash().GetHex());
            CAmount total_in = 0;
            UniValue unspents(UniValue::VARR);
            const CAsset pegged = Params().GetConsensus().pegged_asset;
            for (const auto& [outpoint, coin] : coins) {
                const CTxOut& txo = coin.out;
                UniValue unspent(UniValue::VOBJ);
                unspent.pushKV("txid", outpoint.hash.GetHex());
                unspent.pushKV("vout", int64_t(outpoint.n));
                unspent.pushKV("scriptPubKey", ToHex(txo.scriptPubKey));
                unspent.pushKV("desc", descriptors[txo.scriptPubKey]);
                if (g_con_quillonmode) {
                    WriteOutputCommitments(txo, unspent, /*value_key_plain=*/false);
                    if (txo.nValue.IsExplicit() && txo.nAsset.IsExplicit() && txo.nAsset.GetAsset() == pegged) {
                        total_in = SaturatingAdd(total_in, txo.nValue.GetAmount());
                    }
                } else {
                    unspent.pushKV("amount", AmountToJson(txo.nValue.GetAmount()));
                    total_in = SaturatingAdd(total_in, txo.nValue.GetAmount());
                }
                unspent.pushKV("height", int64_t(coin.nHeight));
                unspents.push_back(std::move(unspent));
            }
            result.pushKV("unspents", std::move(unspents));
            result.pushKV(g_con_quillonmode ? "total_unblinded_rudezu_amount" : "total_amount", AmountToJson(total_in));
            return result;
        }};
}

RPCHelpMan dumptxoutset()
{
    return RPCHelpMan{"dumptxoutset",
        "Write the serialized UTXO set to disk.",
        {
            {"path", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Path to the output file. If relative, will be prefixed by datadir."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::NUM, "coins_written", "the number of coins written in the snapshot"},
                {RPCResult::Type::STR_HEX, "base_hash", "the hash of the base of the snapshot"},
                {RPCResult::Type::NUM, "base_height", "the height of the base of the snapshot"},
                {RPCResult::Type::STR, "path", "the absolute path that the snapshot was written to"},
                {RPCResult::Type::STR_HEX, "txoutset_hash", "the hash of the UTXO set contents"},
                {RPCResult::Type::NUM, "nchaintx", "the number of transactions in the chain up to and including the base block"},
            }},
        RPCExampleText{FormatCliExample("dumptxoutset", "utxo.dat")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const ArgsManager& args = GetArgsOrThrow(request.m_context);
            const std::string& text = request.m_params[0].get_str();
            const fs::path path = AbsPathJoin(args.GetDataDir(true), PathFromUtf8String(text));
            const fs::path temppath = AbsPathJoin(args.GetDataDir(true), PathFromUtf8String(text + ".incomplete"));

            // One dump per path at a time; the claim is given back however
            // the dump ends.
            {
                std::lock_guard lock(g_dump_paths_mutex);
                if (g_dump_paths.count(path) || fs::exists(fs::symlink_status(path))) throw MakeRPCError(-8, AlreadyExists(path));
                g_dump_paths.insert(path);
            }
            struct Release {
                fs::path path;
                bool keep_temp{false};
                fs::path temp;
                ~Release()
                {
                    std::lock_guard lock(g_dump_paths_mutex);
                    g_dump_paths.erase(path);
                }
            } release{path, false, temppath};

            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            CChainState& chainstate = GetChainmanFromContext(node).GetActiveChainstate();
            // A link planted at the temporary name is not followed.
            FILE* file = OpenFileNoFollow(temppath);
            if (!file) throw MakeRPCError(-1, "Unable to open " + PathToUtf8String(temppath) + " for writing: " + SystemErrorReason());
            UniValue result;
            try {
                result = CreateUTXOSnapshot(node, chainstate, file, path, temppath);
            } catch (...) {
                std::error_code ec;
                fs::remove(temppath, ec);
                throw;
            }
            // Never over a file that appeared at the path meanwhile.
            if (!RenameNoReplace(temppath, path)) {
                std::error_code ec;
                fs::remove(temppath, ec);
                throw MakeRPCError(-8, AlreadyExists(path));
            }
            DirectoryCommit(path.parent_path());
            result.pushKV("path", PathToUtf8String(path));
            return result;
        }};
}

} // namespace rpc_blockchain
