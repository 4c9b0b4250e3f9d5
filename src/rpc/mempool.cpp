// The mempool queries and savemempool: the JSON of pool entries, of the
// pool and of its summary. Handlers take only the pool's recursive lock.
#include <rpc/blockchain.h>

#include <chainparams_globals.h>
#include <common/args.h>
#include <core_io.h>
#include <node/context.h>
#include <node/mempool_persist.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <policy/rbf.h>
#include <rpc/blockchain_commands.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <txmempool.h>

#include <mutex>
#include <set>
#include <string>

using namespace rpc_blockchain;

namespace {

/** -maxmempool in bytes, read on each call; saturates instead of wrapping. */
int64_t MaxMempoolBytes()
{
    // The option counts in decimal megabytes: the default of 300 becomes 300000000 bytes, not 300
    // times 1048576.
    const int64_t megabytes = g_args.GetIntArg("-maxmempool", 300);
    // The largest megabyte count whose product still fits, 9223372036854. Both bounds are tested
    // before the multiplication, because signed overflow is undefined behaviour and could not be
    // detected reliably afterwards.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000000;
    if (megabytes > limit) return std::numeric_limits<int64_t>::max();
    // Only the overflow is handled here. A small negative setting passes through, so -5 returns
    // -5000000, and a caller that needs an unsigned size has to clamp it first.
    if (megabytes < -limit) return std::numeric_limits<int64_t>::min();
    return megabytes * 1000000;
}

// Reads an optional flag whose default is false: a missing or null argument gives false, while a
// value of another type makes get_bool throw. The order of the tests matters, as the size check
// guards both index uses. A flag with a default of true cannot be read through this helper.
bool BoolArg(const JSONRPCRequest& request, size_t pos)
{
    return request.m_params.size() > pos && !request.m_params[pos].isNull() && request.m_params[pos].get_bool();
}

// Documents a verbose entry with the same field list that getmempoolentry uses, so the help of the
// commands that return entries keyed by txid cannot drift apart from it.
RPCResult EntryObject(const std::string& key, const std::string& description)
{
    return RPCResult{RPCResult::Type::OBJ, key, description, MempoolEntryDescription()};
}

/** The ancestors or descendants of a pool transaction (not itself). */
UniValue RelativesToJson(const JSONRPCRequest& request, bool ancestors)
{
    // Both arguments are read before the pool is looked up or locked, so a malformed call fails
    // without holding up the pool.
    const bool verbose = BoolArg(request, 1);
    const uint256 txid = ParseHashValue(request.m_params[0], "parameter 1");
    const CTxMemPool& pool = GetMempoolOrThrow(request.m_context);
    // Held until the reply is built. The set below stores iterators into the pool, and an entry
    // removed by another thread between the walk and the conversion would leave one of them
    // dangling.
    std::lock_guard lock(pool.m_pool_lock);
    const auto it = pool.FindEntry(txid);
    // After this check *it is the pool iterator and **it the entry itself; the two walks below
    // take different forms of it.
    if (!it) throw MakeRPCError(-5, "Transaction not in mempool");
    EntrySet relatives;
    if (ancestors) {
        // Each of the four limits is NO_LIMIT, so the walk is not meant to stop at a policy bound.
        // That is why both the returned status and the error text are dropped.
        std::string discarded;
        (void)pool.CollectAncestors(**it, relatives, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT,
                                    CTxMemPool::NO_LIMIT, discarded, /*search_parents=*/false);
    } else {
        pool.CollectDescendants(*it, relatives);
        // The starting transaction must not appear in its own list. With this erase, a transaction
        // that nothing in the pool spends yields an empty reply.
        relatives.erase(*it);
    }
    // The short form lists bare ids in the order of the set, which is not promised to be the order
    // of the spending chain.
    if (!verbose) {
        UniValue out(UniValue::VARR);
        for (const txiter& entry : relatives) out.push_back(entry->GetTxid().GetHex());
        return out;
    }
    // The verbose form is an object keyed by txid, each value built by the same converter as
    // getmempoolentry. The key is read from the entry, so moving info away in the same call does
    // not affect it.
    UniValue out(UniValue::VOBJ);
    for (const txiter& entry : relatives) {
        UniValue info(UniValue::VOBJ);
        MempoolEntryToJson(pool, info, *entry);
        out.pushKV(entry->GetTxid().GetHex(), std::move(info));
    }
    return out;
}

} // namespace

// The declared result shape of one entry, in the order in which MempoolEntryToJson pushes the
// keys. The two must be changed together: a key that the converter pushes only under a condition
// has to be marked optional here, as the four deprecated fee fields and the "asset" and "value"
// pair are.
std::vector<RPCResult> MempoolEntryDescription()
{
    const std::string deprecated = " (DEPRECATED, returned only if config option -deprecatedrpc=fees is passed)";
    // The two top-level totals that use this unit are pushed as raw atom counts, unlike the
    // amounts described with CURRENCY_UNIT.
    const std::string atoms = std::string(REFERENCE_FEE_ATOM) + "s";
    return {
        RPCResult{RPCResult::Type::NUM, "vsize", "virtual transaction size as defined in BIP 141. This is different from actual serialized size for witness transactions as witness data is discounted."},
        RPCResult{RPCResult::Type::NUM, "weight", "transaction weight as defined in BIP 141."},
        RPCResult{RPCResult::Type::AMOUNT, "fee", /*optional=*/true, "transaction fee, denominated in " + CURRENCY_UNIT + deprecated},
        RPCResult{RPCResult::Type::AMOUNT, "modifiedfee", /*optional=*/true, "transaction fee with fee deltas used for mining priority, denominated in " + CURRENCY_UNIT + deprecated},
        RPCResult{RPCResult::Type::TIMESTAMP, "time", "local time transaction entered pool in seconds since 1 Jan 1970 GMT"},
        RPCResult{RPCResult::Type::NUM, "height", "block height when transaction entered pool"},
        RPCResult{RPCResult::Type::NUM, "descendantcount", "number of in-mempool descendant transactions (including this one)"},
        RPCResult{RPCResult::Type::NUM, "descendantsize", "virtual transaction size of in-mempool descendants (including this one)"},
        RPCResult{RPCResult::Type::AMOUNT, "descendantfees", /*optional=*/true, "transaction fees of in-mempool descendants (including this one) with fee deltas used for mining priority, denominated in " + atoms + deprecated},
        RPCResult{RPCResult::Type::NUM, "ancestorcount", "number of in-mempool ancestor transactions (including this one)"},
        RPCResult{RPCResult::Type::NUM, "ancestorsize", "virtual transaction size of in-mempool ancestors (including this one)"},
        RPCResult{RPCResult::Type::AMOUNT, "ancestorfees", /*optional=*/true, "transaction fees of in-mempool ancestors (including this one) with fee deltas used for mining priority, denominated in " + atoms + deprecated},
        RPCResult{RPCResult::Type::STR_HEX, "wtxid", "hash of serialized transaction, including witness data"},
        RPCResult{RPCResult::Type::OBJ, "fees", "",
            {
                RPCResult{RPCResult::Type::AMOUNT, "base", "transaction fee, denominated in " + CURRENCY_UNIT},
                RPCResult{RPCResult::Type::AMOUNT, "modified", "transaction fee with fee deltas used for mining priority, denominated in " + CURRENCY_UNIT},
                RPCResult{RPCResult::Type::AMOUNT, "ancestor", "transaction fees of in-mempool ancestors (including this one) with fee deltas used for mining priority, denominated in " + CURRENCY_UNIT},
                RPCResult{RPCResult::Type::AMOUNT, "descendant", "transaction fees of in-mempool descendants (including this one) with fee deltas used for mining priority, denominated in " + CURRENCY_UNIT},
                RPCResult{RPCResult::Type::STR_HEX, "asset", /*optional=*/true, "asset used to pay transaction fee"},
                RPCResult{RPCResult::Type::AMOUNT, "value", /*optional=*/true, "value of transaction fee according to current exchange rates, denominated in reference fee unit"},
            }},
        RPCResult{RPCResult::Type::ARR, "depends", "unconfirmed transactions used as inputs for this transaction",
            {RPCResult{RPCResult::Type::STR_HEX, "transactionid", "parent transaction id"}}},
        RPCResult{RPCResult::Type::ARR, "spentby", "unconfirmed transactions spending outputs from this transaction",
            {RPCResult{RPCResult::Type::STR_HEX, "transactionid", "child transaction id"}}},
        RPCResult{RPCResult::Type::BOOL, "bip125-replaceable", "Whether this transaction could be replaced due to BIP125 (replace-by-fee)"},
        RPCResult{RPCResult::Type::BOOL, "unbroadcast", "Whether this transaction is currently unbroadcast (initial broadcast not yet acknowledged by any peers)"},
    };
}

// Fills the caller's object with one entry's fields. The caller must hold the pool lock for the
// whole call, as the callers here do: parents, children and replaceability are looked up in the
// pool while e refers to an entry inside it. It can throw near the end, leaving info partly
// filled, so info should be discarded in that case.
void MempoolEntryToJson(const CTxMemPool& pool, UniValue& info, const CTxMemPoolEntry& e)
{
    info.pushKV("vsize", int(e.GetTxSize()));
    info.pushKV("weight", int(e.GetTxWeight()));
    // Read once per entry, so the deprecated keys of one object are either all present or all
    // absent.
    const bool deprecated_fees = IsDeprecatedRpcEnabled("fees");
    if (deprecated_fees) {
        info.pushKV("fee", AmountToJson(e.GetFeeAmount()));
        info.pushKV("modifiedfee", AmountToJson(e.GetModifiedFee()));
    }
    info.pushKV("time", e.GetTime());
    info.pushKV("height", int(e.GetHeight()));
    info.pushKV("descendantcount", e.GetCountWithDescendants());
    info.pushKV("descendantsize", e.GetSizeWithDescendants());
    // Pushed as a plain integer of atoms, whereas the same total under "fees" goes through
    // AmountToJson. A client moving from the deprecated key to the nested one has to allow for the
    // change of unit.
    if (deprecated_fees) info.pushKV("descendantfees", e.GetModFeesWithDescendants());
    info.pushKV("ancestorcount", e.GetCountWithAncestors());
    info.pushKV("ancestorsize", e.GetSizeWithAncestors());
    if (deprecated_fees) info.pushKV("ancestorfees", e.GetModFeesWithAncestors());
    info.pushKV("wtxid", e.GetWtxid().GetHex());

    UniValue fees(UniValue::VOBJ);
    fees.pushKV("base", AmountToJson(e.GetFeeAmount()));
    fees.pushKV("modified", AmountToJson(e.GetModifiedFee()));
    fees.pushKV("ancestor", AmountToJson(e.GetModFeesWithAncestors()));
    fees.pushKV("descendant", AmountToJson(e.GetModFeesWithDescendants()));
    // When fees may be paid in different assets, the amounts alone cannot be compared between
    // transactions. The asset id says what was paid, and the value gives the fee in the common
    // reference unit. With the setting off both keys are absent.
    if (g_con_any_asset_fees) {
        fees.pushKV("asset", e.GetFeeAsset().GetHex());
        fees.pushKV("value", AmountToJson(e.GetFeeValue()));
    }
    info.pushKV("fees", std::move(fees));

    const CTransaction& tx = e.GetTx();
    // A set, because a transaction can spend several outputs of one parent: inputs A:0, A:1 and
    // B:0 give just A and B. It also puts the ids in the order of their hex text, independent of
    // the order of the inputs.
    std::set<std::string> depends;
    for (const CTxIn& txin : tx.vin) {
        // Only parents still in the pool count; an input that spends a confirmed output adds
        // nothing.
        if (pool.exists(GenTxid::Txid(txin.prevout.hash))) depends.insert(txin.prevout.hash.GetHex());
    }
    UniValue depends_json(UniValue::VARR);
    for (const std::string& dep : depends) depends_json.push_back(dep);
    info.pushKV("depends", std::move(depends_json));

    UniValue spent(UniValue::VARR);
    // Children are read from the pool's own entry, found by txid. If the lookup fails the array
    // stays empty and the missing entry is reported by the replaceability check below.
    if (const auto it = pool.FindEntry(tx.GetHash())) {
        // These are the direct spenders only; getmempooldescendants follows the chain further.
        for (const CTxMemPoolEntry& child : (*it)->GetMemPoolChildrenConst()) spent.push_back(child.GetTxid().GetHex());
    }
    info.pushKV("spentby", std::move(spent));

    const Replaceability rbf = GetReplaceability(tx, pool);
    // Undecided means that no yes or no can be given for this transaction, so the call fails
    // instead of reporting false. The callers here take the entry from the pool under the lock.
    if (rbf == Replaceability::Undecided) throw MakeRPCError(-1, "Transaction is not in mempool");
    info.pushKV("bip125-replaceable", rbf == Replaceability::Replaceable);
    info.pushKV("unbroadcast", pool.IsUnbroadcastTx(tx.GetHash()));
}

// Builds one of three shapes: an object of full entries, a bare array of txids, or an object
// holding that array with the pool's sequence number. Asking for full entries together with the
// sequence is refused before the lock is taken.
UniValue MempoolToJson(const CTxMemPool& pool, bool verbose, bool include_mempool_sequence)
{
    if (verbose) {
        if (include_mempool_sequence) throw MakeRPCError(-8, "Verbose results cannot contain mempool sequence values.");
        // The lock covers the conversion of the whole pool, since each entry is read in place and
        // its relatives are looked up. On a large pool this holds up other users of the pool far
        // longer than the plain list does.
        std::lock_guard lock(pool.m_pool_lock);
        UniValue o(UniValue::VOBJ);
        for (const CTxMemPoolEntry& e : pool.mapTx) {
            UniValue info(UniValue::VOBJ);
            MempoolEntryToJson(pool, info, e);
            // The txid index never holds a txid twice: pushKVEnd skips the
            // lookup pushKV would make per key.
            o.pushKVEnd(e.GetTxid().GetHex(), std::move(info));
        }
        return o;
    }
    std::vector<uint256> txids;
    uint64_t sequence;
    {
        // The ids and the sequence number are taken under one lock, so the number belongs to
        // exactly this list. Read under two locks, a transaction arriving in between could be
        // counted in the number yet be absent from the list. The ids are copies, so the hex
        // conversion below runs after the lock is released.
        std::lock_guard lock(pool.m_pool_lock);
        pool.ListTxids(txids);
        sequence = pool.GetSequence();
    }
    UniValue a(UniValue::VARR);
    for (const uint256& txid : txids) a.push_back(txid.GetHex());
    if (!include_mempool_sequence) return a;
    UniValue o(UniValue::VOBJ);
    o.pushKV("txids", std::move(a));
    o.pushKV("mempool_sequence", sequence);
    return o;
}

// One lock spans all the reads, so the count, sizes and fee total describe the same moment of the
// pool. The size limit and the relay minimum are settings read from outside the pool.
UniValue MempoolInfoToJson(const CTxMemPool& pool)
{
    std::lock_guard lock(pool.m_pool_lock);
    UniValue ret(UniValue::VOBJ);
    ret.pushKV("loaded", pool.HasFinishedLoading());
    ret.pushKV("size", uint64_t(pool.size()));
    ret.pushKV("bytes", pool.GetTotalTxSize());
    ret.pushKV("usage", pool.MemoryUsage());
    ret.pushKV("total_fee", AmountToJson(pool.GetTotalFee()));
    const int64_t maxmempool = MaxMempoolBytes();
    ret.pushKV("maxmempool", maxmempool);
    // A negative limit is reported as it is but counts as 0 here. Without the clamp, -5000000
    // would turn into 18446744073704551616 when cast to unsigned, and the pool would seem to have
    // almost endless room.
    const CFeeRate rolling = pool.GetRollingMinFeeRate(uint64_t(std::max<int64_t>(0, maxmempool)));
    // The higher of the two floors is what a transaction has to meet. If the rolling rate is 0,
    // the relay minimum is reported.
    const CFeeRate minfee = rolling.GetFeePerK() >= g_min_relay_fee.GetFeePerK() ? rolling : g_min_relay_fee;
    // A rate is shown as the fee for 1000 virtual bytes, which matches the per-kvB unit in the
    // help text.
    ret.pushKV("mempoolminfee", AmountToJson(minfee.GetFee(1000)));
    ret.pushKV("minrelaytxfee", AmountToJson(g_min_relay_fee.GetFee(1000)));
    ret.pushKV("unbroadcastcount", uint64_t(pool.GetUnbroadcastTxs().size()));
    return ret;
}

namespace rpc_blockchain {

// Only reads the two flags and hands them on. Which combinations are valid is decided in
// MempoolToJson, so other callers of that function get the same check.
RPCHelpMan getrawmempool()
{
    return RPCHelpMan{"getrawmempool",
        "\nReturns all transaction ids in memory pool as a json array of string transaction ids.\n"
        "\nHint: use getmempoolentry to fetch a specific transaction from the mempool.\n",
        {
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{UniValue(false)}, "True for a json object, false for array of transaction ids"},
            {"mempool_sequence", RPCArg::Type::BOOL, RPCArg::DefaultValue{UniValue(false)}, "If verbose=false, returns a json object with transaction list and mempool sequence number attached."},
        },
        {
            RPCResult{"for verbose = false", RPCResult::Type::ARR, "", "",
                {{RPCResult::Type::STR_HEX, "", "The transaction id"}}},
            RPCResult{"for verbose = true", RPCResult::Type::OBJ_USER_KEYS, "", "",
                {EntryObject("transactionid", "")}},
            RPCResult{"for verbose = false and mempool_sequence = true", RPCResult::Type::OBJ, "", "",
                {
                    {RPCResult::Type::ARR, "txids", "",
                        {{RPCResult::Type::STR_HEX, "", "The transaction id"}}},
                    {RPCResult::Type::NUM, "mempool_sequence", "The mempool sequence value."},
                }},
        },
        RPCExampleText{FormatCliExample("getrawmempool", "true") + FormatCurlExample("getrawmempool", "true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const bool verbose = BoolArg(request, 0);
            const bool sequence = BoolArg(request, 1);
            return MempoolToJson(GetMempoolOrThrow(request.m_context), verbose, sequence);
        }};
}

// Shares its whole handler with getmempooldescendants; the flag passed to RelativesToJson is the
// only difference, so argument handling, errors and reply shapes stay the same for both.
RPCHelpMan getmempoolancestors()
{
    return RPCHelpMan{"getmempoolancestors",
        "\nIf txid is in the mempool, returns all in-mempool ancestors.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id (must be in mempool)"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{UniValue(false)}, "True for a json object, false for array of transaction ids"},
        },
        {
            RPCResult{"for verbose = false", RPCResult::Type::ARR, "", "",
                {{RPCResult::Type::STR_HEX, "", "The transaction id of an in-mempool ancestor transaction"}}},
            RPCResult{"for verbose = true", RPCResult::Type::OBJ_USER_KEYS, "", "",
                {EntryObject("transactionid", "")}},
        },
        RPCExampleText{FormatCliExample("getmempoolancestors", "\"mytxid\"") + FormatCurlExample("getmempoolancestors", "\"mytxid\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return RelativesToJson(request, /*ancestors=*/true); }};
}

// The counterpart of getmempoolancestors: it walks towards the spenders instead of the spent
// transactions, and drops the queried transaction from the result.
RPCHelpMan getmempooldescendants()
{
    return RPCHelpMan{"getmempooldescendants",
        "\nIf txid is in the mempool, returns all in-mempool descendants.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id (must be in mempool)"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{UniValue(false)}, "True for a json object, false for array of transaction ids"},
        },
        {
            RPCResult{"for verbose = false", RPCResult::Type::ARR, "", "",
                {{RPCResult::Type::STR_HEX, "", "The transaction id of an in-mempool descendant transaction"}}},
            RPCResult{"for verbose = true", RPCResult::Type::OBJ_USER_KEYS, "", "",
                {EntryObject("transactionid", "")}},
        },
        RPCExampleText{FormatCliExample("getmempooldescendants", "\"mytxid\"") + FormatCurlExample("getmempooldescendants", "\"mytxid\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return RelativesToJson(request, /*ancestors=*/false); }};
}

// Returns the fields of a single entry directly, without the txid key that the verbose lists put
// around each entry.
RPCHelpMan getmempoolentry()
{
    return RPCHelpMan{"getmempoolentry",
        "\nReturns mempool data for given transaction\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id (must be in mempool)"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "", MempoolEntryDescription()},
        RPCExampleText{FormatCliExample("getmempoolentry", "\"mytxid\"") + FormatCurlExample("getmempoolentry", "\"mytxid\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 txid = ParseHashValue(request.m_params[0], "parameter 1");
            const CTxMemPool& pool = GetMempoolOrThrow(request.m_context);
            // Taken before the lookup and kept until the conversion is done: the found entry is
            // used by reference, and MempoolEntryToJson relies on the caller's lock.
            std::lock_guard lock(pool.m_pool_lock);
            const auto it = pool.FindEntry(txid);
            if (!it) throw MakeRPCError(-5, "Transaction not in mempool");
            UniValue info(UniValue::VOBJ);
            MempoolEntryToJson(pool, info, **it);
            return info;
        }};
}

// Takes no arguments and no lock itself; MempoolInfoToJson locks the pool for the whole summary.
RPCHelpMan getmempoolinfo()
{
    return RPCHelpMan{"getmempoolinfo",
        "\nReturns details on the active state of the TX memory pool.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::BOOL, "loaded", "True if the mempool is fully loaded"},
                {RPCResult::Type::NUM, "size", "Current tx count"},
                {RPCResult::Type::NUM, "bytes", "Sum of all virtual transaction sizes as defined in BIP 141. Differs from actual serialized size because witness data is discounted"},
                {RPCResult::Type::NUM, "usage", "Total memory usage for the mempool"},
                {RPCResult::Type::AMOUNT, "total_fee", "Total fees for the mempool in " + CURRENCY_UNIT + ", ignoring modified fees through prioritisetransaction"},
                {RPCResult::Type::NUM, "maxmempool", "Maximum memory usage for the mempool"},
                {RPCResult::Type::AMOUNT, "mempoolminfee", "Minimum fee rate in " + CURRENCY_UNIT + "/kvB for tx to be accepted. Is the maximum of minrelaytxfee and minimum mempool fee"},
                {RPCResult::Type::AMOUNT, "minrelaytxfee", "Current minimum relay fee for transactions"},
                {RPCResult::Type::NUM, "unbroadcastcount", "Current number of transactions that haven't passed initial broadcast yet"},
            }},
        RPCExampleText{FormatCliExample("getmempoolinfo", "") + FormatCurlExample("getmempoolinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            return MempoolInfoToJson(GetMempoolOrThrow(request.m_context));
        }};
}

// Writes the pool to the data directory on request and replies with the path. Each failure is
// thrown as an error, so a reply with a filename means that DumpMempool reported success.
RPCHelpMan savemempool()
{
    return RPCHelpMan{"savemempool",
        "\nDumps the mempool to disk. It will fail until the previous dump is fully loaded.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "filename", "the directory and file where the mempool was saved"},
            }},
        RPCExampleText{FormatCliExample("savemempool", "") + FormatCurlExample("savemempool", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const ArgsManager& args = GetArgsOrThrow(request.m_context);
            const CTxMemPool& pool = GetMempoolOrThrow(request.m_context);
            // While loading is under way the pool holds just part of the saved transactions. A
            // dump made now would store that partial set, so the call is refused until loading has
            // finished.
            if (!pool.HasFinishedLoading()) throw MakeRPCError(-1, "The mempool was not loaded yet");
            const fs::path dir = args.GetDataDir(true);
            // This handler holds no pool lock around the dump; it passes the pool itself, together
            // with the function used to open files.
            if (!node::DumpMempool(pool, OpenFileUtf8, dir)) throw MakeRPCError(-1, "Unable to dump mempool to disk");
            UniValue ret(UniValue::VOBJ);
            // DumpMempool is given only the directory, so the file name is spelled out again here.
            // It has to stay the same as the name used for writing, or the reply would point to
            // the wrong file.
            ret.pushKV("filename", PathToUtf8String(dir / "mempool.dat"));
            return ret;
        }};
}

} // namespace rpc_blockchain
