/*
 * Answers HTTP requests that read chain, block, transaction, mempool, coin and filter data.
 * StartREST registers a handler for each row of g_rest_uri_prefixes, and the handler receives the
 * text that follows its prefix. A typical handler refuses work during warm-up, splits off the
 * format suffix, checks its arguments, collects data under g_chain_lock, and then encodes it as
 * binary, hex or JSON. Error replies return false and successful ones true, so a handler can end
 * with the reply call itself. Exceptions that leave a handler are turned into a 500 answer by the
 * wrapper in StartREST.
 */
#include <rest.h>

#include <blockfilter.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <core_io.h>
#include <httpserver.h>
#include <index/blockfilterindex.h>
#include <index/txindex.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/transaction.h>
#include <primitives/block.h>
#include <primitives/coin.h>
#include <rpc/blockchain.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <streams.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <validation.h>

#include <mutex>
#include <optional>

namespace {

// Undefined stands for both a missing and an unknown suffix; handlers that offer several formats
// answer it with FormatNotFound.
enum class RestFormat { Undefined, Binary, Hex, Json };

struct RestFormatSuffix {
    RestFormat format;
    const char* suffix;
};
// The row with the empty suffix matches a path that ends in a dot, so "abc." yields the parameter
// "abc" and Undefined.
constexpr RestFormatSuffix g_rest_format_suffixes[] = {
    {RestFormat::Undefined, ""}, {RestFormat::Binary, "bin"}, {RestFormat::Hex, "hex"}, {RestFormat::Json, "json"},
};

// Bounds the count in both header endpoints, and with it the memory ActiveChainFrom reserves for
// one request.
constexpr unsigned int REST_MAX_HEADERS = 2000;
// Applies to outpoints from the URI and from the body alike. At the limit the bitmap takes (15 +
// 7) / 8 = 2 bytes.
constexpr size_t REST_MAX_OUTPOINTS = 15;

using RestHandler = bool (*)(const std::any& context, HTTPRequest* req, const std::string& remainder);

// The constant false lets a caller write "return RestReplyError(...)" and so reply and leave in
// one step. The caller must not write another reply afterwards.
bool RestReplyError(HTTPRequest* req, int status, const std::string& message)
{
    req->AddReplyHeader("Content-Type", "text/plain");
    req->WriteReply(status, message + "\r\n");
    return false;
}

// True means the request may go on. On false the 503 reply has already been written, so the
// handler has to return at once.
bool RejectDuringWarmup(HTTPRequest* req)
{
    std::string status;
    if (IsRPCInWarmup(&status)) return RestReplyError(req, 503, "Service temporarily unavailable: " + status);
    return true;
}

// Splits at the last dot: "abc.json" gives "abc" and Json. With an unknown suffix the text stays
// whole, so "abc.xyz" gives "abc.xyz" and Undefined, and the handler's own argument check then
// sees the dot as well.
RestFormat ParseRestFormat(std::string& param, const std::string& remainder)
{
    const size_t dot = remainder.rfind('.');
    if (dot == std::string::npos) {
        param = remainder;
        return RestFormat::Undefined;
    }
    const std::string suffix = remainder.substr(dot + 1);
    for (const auto& row : g_rest_format_suffixes) {
        if (suffix == row.suffix) {
            param = remainder.substr(0, dot);
            return row.format;
        }
    }
    param = remainder;
    return RestFormat::Undefined;
}

std::string RestFormatList()
{
    std::string out;
    for (const auto& row : g_rest_format_suffixes) {
        // The empty suffix is left out, since it is no format a client could ask for.
        if (*row.suffix) out += std::string(".") + row.suffix + ", ";
    }
    // Cuts the last comma and space, leaving ".bin, .hex, .json". This needs at least one row with
    // a suffix, or the size minus 2 would wrap around.
    return out.substr(0, out.size() - 2);
}

bool FormatNotFound(HTTPRequest* req) { return RestReplyError(req, 404, "output format not found (available: " + RestFormatList() + ")"); }
bool JsonOnly(HTTPRequest* req) { return RestReplyError(req, 404, "output format not found (available: json)"); }

/** Digits only, fitting 64 unsigned bits. */
std::optional<uint64_t> ParseUnsignedDecimal(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    // Checking each character first turns away signs and spaces, so "+5" and "-1" give no value.
    for (char c : text) {
        if (!IsDecimalDigit(c)) return std::nullopt;
    }
    return StrictDecimal<uint64_t>(text);
}

// The line number is passed in by the caller, because __LINE__ used here would name this function
// instead of the place that found the problem.
std::string InternalBug(const char* what, const char* func, int line)
{
    return tinyformat::format("%s:%d (%s)\nInternal bug detected: %s\nYou may report this issue here: %s\n", "rest",
                              line, func, what, BugReportAddress());
}

node::NodeContext* GetNodeContext(const std::any& context, HTTPRequest* req)
{
    // The pointer form of any_cast gives null when the context holds another type, where the
    // reference form would throw. The context stores a pointer, so both the cast result and the
    // stored pointer are tested.
    auto* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node) {
        RestReplyError(req, 500, InternalBug("Node context not found!", "GetNodeContext", __LINE__));
        return nullptr;
    }
    return *node;
}

// A null result means the 500 reply has been written. The returned pointer is borrowed; the node
// context keeps ownership.
ChainstateManager* GetChainman(const std::any& context, HTTPRequest* req)
{
    auto* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node || !(*node)->chainman) {
        RestReplyError(req, 500, InternalBug("Chainman disabled or instance not found!", "GetChainman", __LINE__));
        return nullptr;
    }
    return (*node)->chainman.get();
}

// Works like GetChainman but answers 404, so a node without a mempool is reported as a missing
// resource and not as an internal bug.
CTxMemPool* RestMempool(const std::any& context, HTTPRequest* req)
{
    auto* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node || !(*node)->mempool) {
        RestReplyError(req, 404, "Mempool disabled or instance not found");
        return nullptr;
    }
    return (*node)->mempool.get();
}

// Every format other than Binary is written as hex text with a closing newline, so callers must
// sort out Json and Undefined before they come here.
bool ReplyStream(HTTPRequest* req, RestFormat format, const CDataStream& stream)
{
    const std::span<const std::byte> bytes(stream.data(), stream.size());
    if (format == RestFormat::Binary) {
        req->AddReplyHeader("Content-Type", "application/octet-stream");
        req->WriteReply(200, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
        req->AddReplyHeader("Content-Type", "text/plain");
        req->WriteReply(200, ToHexString(bytes) + "\n");
    }
    return true;
}

bool ReplyJson(HTTPRequest* req, const UniValue& value)
{
    req->AddReplyHeader("Content-Type", "application/json");
    req->WriteReply(200, value.write() + "\n");
    return true;
}

// Runs the getblockchaininfo command in-process with an empty parameter array, so the reply has
// the same content as the RPC command.
bool RestChainInfo(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    if (ParseRestFormat(param, remainder) != RestFormat::Json) return JsonOnly(req);
    JSONRPCRequest request;
    request.m_context = context;
    request.m_params = UniValue(UniValue::VARR);
    try {
        // Commands throw their errors as UniValue objects. The "message" text becomes the reply
        // when there is one, otherwise the whole object is written out.
        return ReplyJson(req, rpc_blockchain::getblockchaininfo().HandleRequest(request));
    } catch (const UniValue& error) {
        return RestReplyError(req, 500, error["message"].isStr() ? error["message"].get_str() : error.write());
    }
}

/** The JSON-only mempool endpoints: the mempool is checked before the
 *  format. */
bool RestMempoolJson(const std::any& context, HTTPRequest* req, const std::string& remainder,
                     UniValue (*to_json)(const CTxMemPool&))
{
    if (!RejectDuringWarmup(req)) return false;
    CTxMemPool* mempool = RestMempool(context, req);
    if (!mempool) return false;
    std::string param;
    if (ParseRestFormat(param, remainder) != RestFormat::Json) return JsonOnly(req);
    return ReplyJson(req, to_json(*mempool));
}

bool RestMempoolInfo(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // RestMempoolJson takes.
    return RestMempoolJson(context, req, remainder, [](const CTxMemPool& pool) { return MempoolInfoToJson(pool); });
}

bool RestMempoolContents(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    return RestMempoolJson(context, req, remainder, [](const CTxMemPool& pool) { return MempoolToJson(pool, /*verbose=*/true); });
}

bool RestBlockHashByHeight(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseRestFormat(param, remainder);
    int32_t height;
    // The height is checked before the format, so a bad height with an unknown suffix gets the 400
    // reply and not the 404.
    if (!ParseDecimalInt32(param, &height) || height < 0) return RestReplyError(req, 400, "Invalid height: " + FilterSafeChars(param));
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;
    uint256 hash;
    {
        // The range check and the lookup share one lock, so the chain cannot become shorter
        // between them and leave chain[height] null.
        std::lock_guard lock(g_chain_lock);
        const CChain& chain = chainman->ActiveChain();
        if (height > chain.Height()) return RestReplyError(req, 404, "Block height out of range");
        hash = chain[height]->GetBlockHash();
    }
    switch (format) {
    case RestFormat::Binary:
    case RestFormat::Hex: {
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        stream << hash;
        // Binary sends the 32 bytes in stored order. The hex reply skips ReplyStream because
        // GetHex prints a hash in reversed byte order, the form used for block hashes in text,
        // while ReplyStream would print the stored order.
        if (format == RestFormat::Binary) return ReplyStream(req, format, stream);
        req->AddReplyHeader("Content-Type", "text/plain");
        req->WriteReply(200, hash.GetHex() + "\n");
        return true;
    }
    case RestFormat::Json: {
        UniValue out(UniValue::VOBJ);
        out.pushKV("blockhash", hash.GetHex());
        return ReplyJson(req, out);
    }
    case RestFormat::Undefined: break;
    }
    return FormatNotFound(req);
}

/** Up to count entries of the active chain from hash onwards. */
std::vector<const CBlockIndex*> ActiveChainFrom(ChainstateManager& chainman, const uint256& hash, size_t count)
{
    std::vector<const CBlockIndex*> entries;
    entries.reserve(count);
    std::lock_guard lock(g_chain_lock);
    const CChain& chain = chainman.ActiveChain();
    const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
    // Ends at an unknown hash, at a block off the active chain, or past the tip, where the chain
    // lookup gives null. With the tip at height 100, a start at 99 and a count of 5, the result
    // holds blocks 99 and 100. An unknown start gives an empty list, which is not an error.
    while (entry && chain.Contains(entry)) {
        entries.push_back(entry);
        // The test follows the push, so count must be at least 1; both callers check that.
        if (entries.size() == count) break;
        entry = chain[entry->nHeight + 1];
    }
    return entries;
}

// Expects "<count>/<hash>" before the suffix. A hash that is well formed but not on the active
// chain gives a 200 reply with no headers, because ActiveChainFrom then returns nothing.
bool RestHeaders(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseRestFormat(param, remainder);
    const auto parts = SplitAtAny(param, "/");
    if (parts.size() != 2) return RestReplyError(req, 400, "No header count specified. Use /rest/headers/<count>/<hash>.<ext>.");
    const auto count = ParseUnsignedDecimal(parts[0]);
    // The upper limit is tested on the 64-bit value, before the conversion to size_t further down.
    if (!count || *count < 1 || *count > REST_MAX_HEADERS) {
        return RestReplyError(req, 400, tinyformat::format("Header count is invalid or out of acceptable range (1-%u): %s",
                                                           REST_MAX_HEADERS, parts[0]));
    }
    uint256 hash;
    if (!ParseHashText(parts[1], hash)) return RestReplyError(req, 400, "Invalid hash: " + parts[1]);
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;
    const auto entries = ActiveChainFrom(*chainman, hash, size_t(*count));
    switch (format) {
    case RestFormat::Binary:
    case RestFormat::Hex: {
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        for (const CBlockIndex* entry : entries) {
            // The lock is taken anew for each header, so a request for 2000 headers does not hold
            // it for the whole loop.
            std::lock_guard lock(g_chain_lock);
            // Declared inside the loop so that it outlives the full expression that reads the
            // header through the pointer untrim_to returns.
            CBlockIndex scratch;
            stream << entry->untrim_to(chainman->m_blockman, scratch)->GetBlockHeader();
        }
        return ReplyStream(req, format, stream);
    }
    case RestFormat::Json: {
        const CBlockIndex* tip;
        {
            std::lock_guard lock(g_chain_lock);
            // The tip is read separately from the walk in ActiveChainFrom, so it may be newer than
            // the tip that walk saw.
            tip = chainman->ActiveTip();
        }
        UniValue headers(UniValue::VARR);
        for (const CBlockIndex* entry : entries) headers.push_back(BlockHeaderToJson(chainman->m_blockman, tip, *entry));
        return ReplyJson(req, headers);
    }
    case RestFormat::Undefined: break;
    }
    return FormatNotFound(req);
}

bool RestTx(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseRestFormat(param, remainder);
    uint256 hash;
    if (!ParseHashText(param, hash)) return RestReplyError(req, 400, "Invalid hash: " + param);
    // Gives the transaction index a chance to catch up with the chain before the lookup. The
    // result is dropped on purpose: if the index is not ready, the lookup still runs with what it
    // can reach.
    if (g_txindex) (void)g_txindex->BlockUntilSyncedToCurrentChain();
    node::NodeContext* node = GetNodeContext(context, req);
    if (!node) return false;
    if (!node->chainman) return RestReplyError(req, 404, param + " not found");
    uint256 block_hash;
    // No block is named, hence the null argument. The mempool pointer may be null as well, and
    // block_hash is filled by the call for use in the JSON reply.
    const SharedTransaction tx = node::LookupTransaction(node->chainman->m_blockman, nullptr, node->mempool.get(), hash,
                                                         Params().GetConsensus(), block_hash);
    if (!tx) return RestReplyError(req, 404, param + " not found");
    switch (format) {
    case RestFormat::Binary:
    case RestFormat::Hex: {
        // The RPC serialization flags are added to the version so that raw transactions here
        // follow the same encoding setting as the RPC commands.
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | GetRpcSerializationFlags());
        stream << *tx;
        return ReplyStream(req, format, stream);
    }
    case RestFormat::Json: {
        UniValue out(UniValue::VOBJ);
        TransactionToJson(*tx, block_hash, out);
        return ReplyJson(req, out);
    }
    case RestFormat::Undefined: break;
    }
    return FormatNotFound(req);
}

// Shared by both block endpoints; tx_details affects the JSON form only, while binary and hex
// carry the full block in either case.
bool RestBlockWithDetail(const std::any& context, HTTPRequest* req, const std::string& remainder, bool tx_details)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseRestFormat(param, remainder);
    uint256 hash;
    if (!ParseHashText(param, hash)) return RestReplyError(req, 400, "Invalid hash: " + param);
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;
    CBlock block;
    const CBlockIndex* entry;
    const CBlockIndex* tip;
    {
        // Lookup, pruning check and disk read stay under one lock, so the answer about pruning
        // still holds when the file is read. Encoding the block happens after the lock is
        // released.
        std::lock_guard lock(g_chain_lock);
        entry = chainman->m_blockman.LookupBlockIndex(hash);
        tip = chainman->ActiveTip();
        if (!entry) return RestReplyError(req, 404, param + " not found");
        if (BlockDataWasPruned(chainman->m_blockman, *entry)) return RestReplyError(req, 404, param + " not available (pruned data)");
        if (!chainman->m_blockman.ReadBlockFromDisk(block, *entry)) return RestReplyError(req, 404, param + " not found");
    }
    switch (format) {
    case RestFormat::Binary:
    case RestFormat::Hex: {
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | GetRpcSerializationFlags());
        stream << block;
        return ReplyStream(req, format, stream);
    }
    case RestFormat::Json:
        // With details, the JSON holds full transactions including the outputs they spend; without
        // them it lists transaction ids.
        return ReplyJson(req, BlockToJson(chainman->m_blockman, block, tip, *entry,
                                          tx_details ? BlockTxDetail::FULL_WITH_PREVOUT : BlockTxDetail::IDS));
    case RestFormat::Undefined: break;
    }
    return FormatNotFound(req);
}

bool RestBlock(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    return RestBlockWithDetail(context, req, remainder, true);
}

bool RestBlockNoTxDetails(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    return RestBlockWithDetail(context, req, remainder, false);
}

// Takes outpoints either from the URI, as "/checkmempool/<txid>-<n>/...", or from a serialized
// body in the binary and hex formats. The reply gives one bit per outpoint in request order, plus
// the coins found, so a client needs the bitmap to match coins to its outpoints.
bool RestGetUtxos(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseRestFormat(param, remainder);
    std::vector<std::string> parts;
    // The registered prefix has no slash at its end, so the remainder starts with one, which
    // substr(1) drops. A parameter of one character or less counts as no URI input.
    if (param.size() > 1) parts = SplitAtAny(param.substr(1), "/");
    std::string body = req->TakeBody();
    if (body.empty() && parts.empty()) return RestReplyError(req, 400, "Error: empty request");

    bool check_mempool = false;
    std::vector<COutPoint> outpoints;
    if (!parts.empty()) {
        size_t i = 0;
        // The word is recognised in first position only; anywhere else it is parsed as an outpoint
        // and refused.
        if (parts[0] == "checkmempool") {
            check_mempool = true;
            i = 1;
        }
        for (; i < parts.size(); ++i) {
            // "ab12-3" splits at the first dash into the txid text "ab12" and the index 3.
            const size_t dash = parts[i].find('-');
            const std::string txid = dash == std::string::npos ? parts[i] : parts[i].substr(0, dash);
            const std::string index = dash == std::string::npos ? parts[i] : parts[i].substr(dash + 1);
            int32_t n;
            if (!ParseDecimalInt32(index, &n) || !IsHex(txid)) return RestReplyError(req, 400, "Parse error");
            COutPoint outpoint;
            outpoint.hash.SetHex(txid);
            outpoint.n = uint32_t(n);
            outpoints.push_back(outpoint);
        }
        // Reached when "checkmempool" stands alone. Refusing it here means that a body is read
        // further down only if the URI had no parts at all.
        if (outpoints.empty()) return RestReplyError(req, 400, "Error: empty request");
    }

    switch (format) {
    case RestFormat::Hex: {
        // Decodes the hex text in place and falls through, so both formats share the parsing
        // below.
        const auto bytes = ParseHexBytes(body);
        body.assign(bytes.begin(), bytes.end());
        [[fallthrough]];
    }
    case RestFormat::Binary:
        if (!body.empty()) {
            if (!outpoints.empty()) {
                return RestReplyError(req, 400, "Combination of URI scheme inputs and raw post data is not allowed");
            }
            // A body cut short makes the stream throw, which becomes a 400 reply here instead of
            // the wrapper's 500.
            try {
                CDataStream stream(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                                   SER_NETWORK, NET_PROTOCOL_VERSION);
                uint8_t flag;
                stream >> flag >> outpoints;
                // The first byte of the body plays the part that "checkmempool" plays in the URI;
                // any value but 0 turns the mempool on.
                check_mempool = flag != 0;
            } catch (const std::ios_base::failure&) {
                return RestReplyError(req, 400, "Parse error");
            }
        }
        break;
    case RestFormat::Json:
        // Json reads outpoints from the URI alone, so a request that brings only a body is
        // refused.
        if (outpoints.empty()) return RestReplyError(req, 400, "Error: empty request");
        break;
    case RestFormat::Undefined:
        return FormatNotFound(req);
    }

    if (outpoints.size() > REST_MAX_OUTPOINTS) {
        return RestReplyError(req, 400, tinyformat::format("Error: max outpoints exceeded (max: %d, tried: %d)",
                                                           REST_MAX_OUTPOINTS, outpoints.size()));
    }
    // One bit per outpoint, rounded up to whole bytes: 8 outpoints need 1 byte and 9 need 2. The
    // vector starts zeroed, so only hits have to be set later.
    std::vector<unsigned char> bitmap((outpoints.size() + 7) / 8);
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;

    struct RestCoin {
        uint32_t height;
        CTxOut out;
    };
    std::vector<bool> hits;
    std::vector<RestCoin> coins;
    int chain_height;
    uint256 tip_hash;
    // Adds one entry to hits for every outpoint but one to coins only for a hit, so the two lists
    // differ in length as soon as something is missing. The caller must hold the locks that guard
    // the view and the mempool.
    const auto lookup = [&](const CCoinsView& view, const CTxMemPool* mempool) {
        for (const COutPoint& outpoint : outpoints) {
            Coin coin;
            // The mempool is asked first, so an output already spent by a waiting transaction
            // counts as missing even though the view still has it.
            const bool hit = (!mempool || !mempool->IsOutpointSpent(outpoint)) && view.GetCoin(outpoint, coin);
            hits.push_back(hit);
            if (hit) coins.push_back({uint32_t(coin.nHeight), coin.out});
        }
    };
    if (check_mempool) {
        CTxMemPool* mempool = RestMempool(context, req);
        if (!mempool) return false;
        // The chain lock is taken before the pool lock; code that needs both must keep this order
        // to avoid a deadlock. Height and tip hash are read under the same locks, so they describe
        // the state the coins were looked up in.
        std::lock_guard chain_lock(g_chain_lock);
        std::lock_guard pool_lock(mempool->m_pool_lock);
        // Layers the mempool over the chain's coins, so outputs created by unconfirmed
        // transactions can be found too.
        CCoinsViewMemPool view(&chainman->GetActiveChainstate().CoinsTip(), *mempool);
        lookup(view, mempool);
        chain_height = chainman->ActiveHeight();
        tip_hash = chainman->ActiveTip()->GetBlockHash();
    } else {
        std::lock_guard chain_lock(g_chain_lock);
        lookup(chainman->GetActiveChainstate().CoinsTip(), nullptr);
        chain_height = chainman->ActiveHeight();
        tip_hash = chainman->ActiveTip()->GetBlockHash();
    }

    std::string bitmap_text;
    for (size_t i = 0; i < hits.size(); ++i) {
        bitmap_text += hits[i] ? '1' : '0';
        // Bits fill each byte from the lowest up. Hits at positions 0 and 2 of three give the text
        // "101" and the byte 1 + 4 = 5; position 8 would go to bit 0 of the second byte.
        if (hits[i]) bitmap[i / 8] |= uint8_t(1 << (i % 8));
    }

    if (format == RestFormat::Json) {
        UniValue out(UniValue::VOBJ);
        out.pushKV("chainHeight", chain_height);
        out.pushKV("chaintipHash", tip_hash.GetHex());
        out.pushKV("bitmap", bitmap_text);
        UniValue utxos(UniValue::VARR);
        for (const RestCoin& coin : coins) {
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("height", uint64_t(coin.height));
            // The "value" member is left out when the amount is not explicit, so clients cannot
            // count on finding it.
            if (coin.out.nValue.IsExplicit()) entry.pushKV("value", AmountToJson(coin.out.nValue.GetAmount()));
            UniValue script(UniValue::VOBJ);
            ScriptPubKeyToJson(coin.out.scriptPubKey, script, true, true);
            entry.pushKV("scriptPubKey", std::move(script));
            utxos.push_back(std::move(entry));
        }
        out.pushKV("utxos", std::move(utxos));
        return ReplyJson(req, out);
    }
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    // The order of the fields is the wire format: height, tip hash, bitmap with its length, coin
    // count, then the coins. Clients read it by position, so a change here breaks them.
    stream << int32_t(chain_height) << tip_hash << bitmap;
    WriteCompactSize(stream, coins.size());
    // Each coin is written as a 32-bit zero, its height and its output. The zero has to stay, or
    // the fields after it would shift by four bytes.
    for (const RestCoin& coin : coins) stream << uint32_t(0) << coin.height << coin.out;
    return ReplyStream(req, format, stream);
}

// Needs both no failure flag and a validity level of at least BLOCK_VALID_SCRIPTS. It reads
// nStatus, so the caller holds g_chain_lock.
bool IsConnected(const CBlockIndex& entry)
{
    return !(entry.nStatus & BLOCK_FAILED_MASK) && (entry.nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_SCRIPTS;
}

// The order of the tests matters: a block that was never connected has no filter to expect,
// whatever the index state, and only a ready index makes a missing filter unexpected.
std::string FilterNotFound(bool connected, bool ready)
{
    if (!connected) return "Filter not found. Block was not connected to active chain.";
    if (ready) return "Filter not found. This error is unexpected and indicates index corruption.";
    return "Filter not found. Block filters are still in the process of being indexed.";
}

bool RestBlockFilter(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseRestFormat(param, remainder);
    const auto parts = SplitAtAny(param, "/");
    if (parts.size() != 2) return RestReplyError(req, 400, "Invalid URI format. Expected /rest/blockfilter/<filtertype>/<blockhash>");
    uint256 hash;
    if (!ParseHashText(parts[1], hash)) return RestReplyError(req, 400, "Invalid hash: " + parts[1]);
    BlockFilterType type;
    if (!BlockFilterTypeFromName(parts[0], type)) return RestReplyError(req, 400, "Unknown filtertype " + parts[0]);
    BlockFilterIndex* index = FindBlockFilterIndex(type);
    if (!index) return RestReplyError(req, 400, "Index is not enabled for filtertype " + parts[0]);
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;
    const CBlockIndex* entry;
    bool connected;
    {
        std::lock_guard lock(g_chain_lock);
        entry = chainman->m_blockman.LookupBlockIndex(hash);
        if (!entry) return RestReplyError(req, 404, parts[1] + " not found");
        // Stored now because the status is read under the lock, while the text that needs it is
        // chosen after the lock is gone.
        connected = IsConnected(*entry);
    }
    // Runs without the chain lock, so waiting for the index does not block other users of the
    // chain. It also comes before the lookup, so that a miss with ready set cannot be put down to
    // an index lagging behind.
    const bool ready = index->BlockUntilSyncedToCurrentChain();
    BlockFilter filter;
    if (!index->LookupFilter(entry, filter)) return RestReplyError(req, 404, FilterNotFound(connected, ready));
    switch (format) {
    case RestFormat::Binary:
    case RestFormat::Hex: {
        // Type byte, block hash, then the encoded filter with its length.
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        stream << uint8_t(filter.GetFilterType()) << filter.GetBlockHash() << filter.GetEncodedFilter();
        return ReplyStream(req, format, stream);
    }
    case RestFormat::Json: {
        UniValue out(UniValue::VOBJ);
        out.pushKV("filter", ToHexString(filter.GetEncodedFilter()));
        return ReplyJson(req, out);
    }
    case RestFormat::Undefined: break;
    }
    return FormatNotFound(req);
}

// Expects "<filtertype>/<count>/<blockhash>" and walks the active chain as RestHeaders does, so an
// unknown hash gives an empty list here too.
bool RestBlockFilterHeaders(const std::any& context, HTTPRequest* req, const std::string& remainder)
{
    if (!RejectDuringWarmup(req)) return false;
    std::string param;
    const RestFormat format = ParseRestFormat(param, remainder);
    const auto parts = SplitAtAny(param, "/");
    if (parts.size() != 3) {
        return RestReplyError(req, 400, "Invalid URI format. Expected /rest/blockfilterheaders/<filtertype>/<count>/<blockhash>");
    }
    uint256 hash;
    if (!ParseHashText(parts[2], hash)) return RestReplyError(req, 400, "Invalid hash: " + parts[2]);
    BlockFilterType type;
    if (!BlockFilterTypeFromName(parts[0], type)) return RestReplyError(req, 400, "Unknown filtertype " + parts[0]);
    BlockFilterIndex* index = FindBlockFilterIndex(type);
    if (!index) return RestReplyError(req, 400, "Index is not enabled for filtertype " + parts[0]);
    const auto count = ParseUnsignedDecimal(parts[1]);
    if (!count || *count < 1 || *count > REST_MAX_HEADERS) {
        return RestReplyError(req, 400, tinyformat::format("Header count is invalid or out of acceptable range (1-%u): %s",
                                                           REST_MAX_HEADERS, parts[1]));
    }
    ChainstateManager* chainman = GetChainman(context, req);
    if (!chainman) return false;
    const auto entries = ActiveChainFrom(*chainman, hash, size_t(*count));
    const bool ready = index->BlockUntilSyncedToCurrentChain();
    std::vector<uint256> headers;
    for (const CBlockIndex* entry : entries) {
        uint256 header;
        // One missing header fails the whole request, so a client does not receive a list with
        // gaps. Connected is passed as true because the entries come from the active chain.
        if (!index->LookupFilterHeader(entry, header)) return RestReplyError(req, 404, FilterNotFound(true, ready));
        headers.push_back(header);
    }
    switch (format) {
    case RestFormat::Binary:
    case RestFormat::Hex: {
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        // Headers are written back to back without a count; at 32 bytes each, the client gets the
        // number from the reply's length.
        for (const uint256& header : headers) stream << header;
        return ReplyStream(req, format, stream);
    }
    case RestFormat::Json: {
        UniValue out(UniValue::VARR);
        for (const uint256& header : headers) out.push_back(header.GetHex());
        return ReplyJson(req, out);
    }
    case RestFormat::Undefined: break;
    }
    return FormatNotFound(req);
}

struct RestRoute {
    const char* prefix;
    RestHandler handler;
};
// Matched as prefixes, and "/rest/block/" also begins "/rest/block/notxdetails/", so the longer
// one stands first. The closing slash keeps "/rest/blockfilter/" from matching
// "/rest/blockfilterheaders/".
constexpr RestRoute g_rest_uri_prefixes[] = {
    {"/rest/tx/", RestTx},
    {"/rest/block/notxdetails/", RestBlockNoTxDetails},
    {"/rest/block/", RestBlock},
    {"/rest/blockfilter/", RestBlockFilter},
    {"/rest/blockfilterheaders/", RestBlockFilterHeaders},
    {"/rest/chaininfo", RestChainInfo},
    {"/rest/mempool/info", RestMempoolInfo},
    {"/rest/mempool/contents", RestMempoolContents},
    {"/rest/headers/", RestHeaders},
    {"/rest/getutxos", RestGetUtxos},
    {"/rest/blockhashbyheight/", RestBlockHashByHeight},
};

} // namespace

void StartREST(const std::any& context)
{
    // REST asks for no login and is outside the RPC whitelists: whoever
    // passes the allow list may read through it.
    LogPrintf("WARNING: the REST interface is enabled; it requires no login and ignores -rpcwhitelist\n");
    for (const RestRoute& route : g_rest_uri_prefixes) {
        const RestHandler handler = route.handler;
        // The lambda outlives this function, so it holds its own copies of the context and of the
        // handler pointer. The false asks for prefix matching instead of an exact path.
        RegisterHTTPHandler(route.prefix, false, [context, handler](HTTPRequest* req, const std::string& remainder) {
            // A damaged block or index file must not end the node: the
            // failure becomes a 500 answer with its text.
            try {
                return handler(context, req, remainder);
            } catch (const std::exception& e) {
                // A request can be answered once only, so if the handler failed after writing its
                // reply, the error text is dropped.
                if (!req->ReplySent()) return RestReplyError(req, 500, e.what());
                return false;
            } catch (const UniValue& error) {
                // The shared JSON routines report as commands do.
                if (!req->ReplySent()) {
                    // UniValue does not derive from std::exception, which is why it needs a catch
                    // clause of its own.
                    return RestReplyError(req, 500, error["message"].isStr() ? error["message"].get_str() : error.write());
                }
                return false;
            }
        });
    }
}

// Nothing to interrupt: the handlers run when the HTTP server calls them, and no thread is started
// here.
void InterruptREST() {}

void StopREST()
{
    // Uses the same prefix and match flag as the registration, walking the same table, so a new
    // row is registered and removed without further changes.
    for (const RestRoute& route : g_rest_uri_prefixes) UnregisterHTTPHandler(route.prefix, false);
}
