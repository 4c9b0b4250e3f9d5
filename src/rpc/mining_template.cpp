// The block-template command (BIP 22, 23, 9 and 145): templates built by the
// node's block assembly and cached between calls, long polls on the
// best-block notice, and proposals checked without being stored.
#include <rpc/mining.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/params.h>
#include <consensus/tx_check.h>
#include <deploymentinfo.h>
#include <net.h>
#include <node/context.h>
#include <node/miner.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <rpc/mining_common.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <versionbits.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>

namespace {

/** Mempool changes younger than this keep the cached template. */
constexpr int64_t TEMPLATE_REFRESH_SECONDS = 5;
/** A long poll answers a changed pool after this, then at each step. */
constexpr auto LONGPOLL_FIRST_WAIT = std::chrono::seconds{60};
constexpr auto LONGPOLL_STEP = std::chrono::seconds{10};
/** The longest single wait, so that a stopping server is seen promptly. */
constexpr auto LONGPOLL_SLICE = std::chrono::milliseconds{250};

/** The cached template, shared by every caller; guarded by g_chain_lock. */
struct TemplateCache {
    std::unique_ptr<node::BlockTemplate> block_template;
    const CBlockIndex* prev{nullptr}; //!< null: nothing valid cached
    unsigned int update_count{0};
    int64_t built_at{0};
    /** The template's transaction entries, built on first use after a
     *  rebuild: they depend only on the template and its parent. */
    UniValue transactions;
};

TemplateCache& Cache()
{
    static TemplateCache cache;
    return cache;
}

std::string RuleName(int pos)
{
    const VBDeploymentInfo& info = VersionBitsDeploymentInfo[pos];
    std::string name = info.name;
    if (!info.gbt_force) name.insert(name.begin(), '!');
    return name;
}

const CBlockIndex* BlockByHash(ChainstateManager& chainman, const uint256& hash)
{
    return chainman.m_blockman.LookupBlockIndex(hash);
}

UniValue ProposalVerdict(ChainstateManager& chainman, CChainState& chainstate, const UniValue& request_object)
{
    const UniValue& data = request_object["data"];
    if (!data.isStr()) throw MakeRPCError(-3, "Missing data String key for proposal");
    CBlock block;
    if (!mining::DecodeBlockExact(block, data.get_str())) throw MakeRPCError(-22, "Block decode failed");
    const uint256 hash = block.GetHash();
    if (const CBlockIndex* pindex = BlockByHash(chainman, hash)) {
        if (pindex->nStatus & BLOCK_FAILED_MASK) return "duplicate-invalid";
        if (pindex->IsValid(BLOCK_VALID_SCRIPTS)) return "duplicate";
        return "duplicate-inconclusive";
    }
    CBlockIndex* const tip = chainstate.m_chain.Tip();
    if (tip == nullptr || block.hashPrevBlock != tip->GetBlockHash()) return "inconclusive-not-best-prevblk";
    BlockValidationState state;
    (void)TestBlockValidity(state, Params(), chainstate, block, tip, /*fCheckPOW=*/false, /*fCheckMerkleRoot=*/true);
    return Bip22ResultFromState(state);
}

/** Waits, without g_chain_lock, until the tip is no longer watched_hash, the
 *  server stops, or (from 60 s on, then every 10 s) the pool changed from
 *  watched_count. */
void WaitForLongPoll(const uint256& watched_hash, unsigned int watched_count, const CTxMemPool& mempool)
{
    auto deadline = std::chrono::steady_clock::now() + LONGPOLL_FIRST_WAIT;
    std::unique_lock<std::mutex> lock(g_best_block_mutex);
    while (g_best_block == watched_hash && IsRPCRunning()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (mempool.GetUpdateCount() != watched_count) break;
            deadline += LONGPOLL_STEP;
            continue;
        }
        g_best_block_cv.wait_until(lock, std::min(deadline, now + LONGPOLL_SLICE));
    }
}

/** The template's transactions after the coinbase, as the answer lists
 *  them: hex, ids, 1-based dependencies, fee and its asset, sigops, weight. */
UniValue TransactionEntries(const node::BlockTemplate& tmpl, bool pre_segwit)
{
    UniValue transactions(UniValue::VARR);
    std::map<uint256, int64_t> positions;
    for (size_t i = 0; i < tmpl.block.vtx.size(); ++i) {
        const CTransaction& tx = *tmpl.block.vtx[i];
        positions[tx.GetHash()] = int64_t(i);
        if (tx.IsCoinBase()) continue;
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("data", mining::WriteToHex(tx));
        entry.pushKV("txid", tx.GetHash().GetHex());
        entry.pushKV("hash", tx.GetFullHash().GetHex());
        UniValue deps(UniValue::VARR);
        for (const CTxIn& in : tx.vin) {
            const auto it = positions.find(in.prevout.hash);
            if (it != positions.end()) deps.push_back(it->second);
        }
        entry.pushKV("depends", std::move(deps));
        entry.pushKV("fee", tmpl.vTxFees[i]);
        CAsset fee_asset = g_policy_asset;
        if (g_con_quillonmode) {
            for (const CTxOut& out : tx.vout) {
                if (out.IsFee()) fee_asset = out.nAsset.GetAsset();
            }
        }
        entry.pushKV("fee_asset", fee_asset.GetHex());
        int64_t sigops = tmpl.vTxSigOpsCost[i];
        if (pre_segwit) {
            CHECK_NONFATAL(sigops % WITNESS_SCALE_FACTOR == 0);
            sigops /= WITNESS_SCALE_FACTOR;
        }
        entry.pushKV("sigops", sigops);
        entry.pushKV("weight", int64_t(GetTransactionWeight(tx)));
        transactions.push_back(std::move(entry));
    }
    return transactions;
}

} // namespace

void ResetBlockTemplateCache()
{
    ChainLock lock(g_chain_lock);
    TemplateCache& cache = Cache();
    cache.block_template.reset();
    cache.prev = nullptr;
    cache.update_count = 0;
    cache.built_at = 0;
    cache.transactions = UniValue();
}

RPCHelpMan getblocktemplate()
{
    return RPCHelpMan{
        "getblocktemplate",
        "\nIf the request parameters include a 'mode' key, that is used to explicitly select between the default 'template' request or a 'proposal'.\n"
        "It returns data needed to construct a block to work on.\n"
        "For full specification, see BIPs 22, 23, 9 (its getblocktemplate changes), and 145.\n",
        {
            {"template_request", RPCArg::Type::OBJ, RPCArg::DefaultText{"{}"}, "Format of the template",
             {
                 {"mode", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "This must be set to \"template\", \"proposal\" (see BIP 23), or omitted"},
                 {"capabilities", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL, "A list of strings",
                  {
                      {"str", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "client side supported feature, 'longpoll', 'coinbasevalue', 'proposal', 'serverlist', 'workid'"},
                  }},
                 {"rules", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "A list of strings",
                  {
                      {"segwit", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "(literal) indicates client side segwit support"},
                      {"str", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "other client side supported softfork deployment"},
                  }},
             }},
        },
        {
            RPCResult{"If the proposal was accepted with mode=='proposal'", RPCResult::Type::JSON_NULL, "", ""},
            RPCResult{"If the proposal was not accepted with mode=='proposal'", RPCResult::Type::STR, "", "According to BIP22"},
            RPCResult{"Otherwise", RPCResult::Type::OBJ, "", "",
                      {
                          {RPCResult::Type::ARR, "capabilities", "specific client side supported features", {{RPCResult::Type::STR, "", "capability"}}},
                          {RPCResult::Type::NUM, "version", "The preferred block version"},
                          {RPCResult::Type::ARR, "rules", "specific block rules that are to be enforced", {{RPCResult::Type::STR, "", "name of a rule the client must understand to some extent; see BIP 9 for format"}}},
                          {RPCResult::Type::OBJ_USER_KEYS, "vbavailable", "set of pending, supported versionbit (BIP 9) softfork deployments",
                           {{RPCResult::Type::NUM, "rulename", "identifies the bit number as indicating acceptance and readiness for the named softfork rule"}}},
                          {RPCResult::Type::NUM, "vbrequired", "bit mask of versionbits the server requires set in submissions"},
                          {RPCResult::Type::STR, "previousblockhash", "The hash of current highest block"},
                          {RPCResult::Type::ARR, "transactions", "contents of non-coinbase transactions that should be included in the next block",
                           {{RPCResult::Type::OBJ, "", "",
                             {
                                 {RPCResult::Type::STR_HEX, "data", "transaction data encoded in hexadecimal (byte-for-byte)"},
                                 {RPCResult::Type::STR_HEX, "txid", "transaction id encoded in little-endian hexadecimal"},
                                 {RPCResult::Type::STR_HEX, "hash", "hash encoded in little-endian hexadecimal (including witness data)"},
                                 {RPCResult::Type::ARR, "depends", "array of numbers",
                                  {{RPCResult::Type::NUM, "", "transactions before this one (by 1-based index in 'transactions' list) that must be present in the final block if this one is"}}},
                                 {RPCResult::Type::NUM, "fee", "difference in value between transaction inputs and outputs (in rfa); for coinbase transactions, this is a negative Number of the total collected block fees (ie, not including the block subsidy); if key is not present, fee is unknown and clients MUST NOT assume there isn't one"},
                                 {RPCResult::Type::STR_HEX, "fee_asset", "KORVANE: the asset the fee is paid in"},
                                 {RPCResult::Type::NUM, "sigops", "total SigOps cost, as counted for purposes of block limits; if key is not present, sigop cost is unknown and clients MUST NOT assume it is zero"},
                                 {RPCResult::Type::NUM, "weight", "total transaction weight, as counted for purposes of block limits"},
                             }}}},
                          {RPCResult::Type::OBJ_USER_KEYS, "coinbaseaux", "data that should be included in the coinbase's scriptSig content",
                           {{RPCResult::Type::STR_HEX, "key", "values must be in the coinbase (keys may be ignored)"}}},
                          {RPCResult::Type::NUM, "coinbasevalue", "maximum allowable input to coinbase transaction, including the generation award and transaction fees (in rfa)"},
                          {RPCResult::Type::STR, "longpollid", "an id to include with a request to longpoll on an update to this template"},
                          {RPCResult::Type::STR, "target", "The hash target"},
                          {RPCResult::Type::TIMESTAMP, "mintime", "The minimum timestamp appropriate for the next block time, expressed in UNIX epoch time"},
                          {RPCResult::Type::ARR, "mutable", "list of ways the block template may be changed", {{RPCResult::Type::STR, "value", "A way the block template may be changed, e.g. 'time', 'transactions', 'prevblock'"}}},
                          {RPCResult::Type::STR_HEX, "noncerange", "A range of valid nonces"},
                          {RPCResult::Type::NUM, "sigoplimit", "limit of sigops in blocks"},
                          {RPCResult::Type::NUM, "sizelimit", "limit of block size"},
                          {RPCResult::Type::NUM, "weightlimit", /*optional=*/true, "limit of block weight"},
                          {RPCResult::Type::TIMESTAMP, "curtime", "current timestamp in UNIX epoch time"},
                          {RPCResult::Type::STR, "bits", "compressed target of next block"},
                          {RPCResult::Type::NUM, "height", "The height of the next block"},
                          {RPCResult::Type::STR_HEX, "signet_challenge", /*optional=*/true, "Only on signet"},
                          {RPCResult::Type::STR_HEX, "default_witness_commitment", /*optional=*/true, "a valid witness commitment for the unmodified block template"},
                      }},
        },
        RPCExampleText{FormatCliExample("getblocktemplate", "'{\"rules\": [\"segwit\"]}'") +
                       FormatCurlExample("getblocktemplate", "{\"rules\": [\"segwit\"]}")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            std::unique_lock<std::recursive_mutex> chain_lock(g_chain_lock);
            CChainState& chainstate = chainman.GetActiveChainstate();
            const CChainParameters& chainparams = Params();
            const Consensus::Params& consensus = chainparams.GetConsensus();

            std::string mode = "template";
            UniValue lpval = NullUniValue;
            std::set<std::string> client_rules;
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                const UniValue& oparam = request.m_params[0].get_obj();
                const UniValue& modeval = oparam["mode"];
                if (modeval.isStr()) {
                    mode = modeval.get_str();
                } else if (!modeval.isNull()) {
                    throw MakeRPCError(-8, "Invalid mode");
                }
                lpval = oparam["longpollid"];
                if (mode == "proposal") return ProposalVerdict(chainman, chainstate, oparam);
                const UniValue& rules = oparam["rules"];
                if (rules.isArray()) {
                    for (const UniValue& rule : rules.getValues()) client_rules.insert(rule.get_str());
                }
            }
            if (mode != "template") throw MakeRPCError(-8, "Invalid mode");

            if (!chainparams.IsTestChain()) {
                CConnman& connman = mining::GetConnmanFromContext(node);
                if (connman.GetNodeCountByDirection(NodeDirection::DIRECTION_BOTH) == 0) {
                    throw MakeRPCError(-9, "Korvane Raze is not connected!");
                }
                if (chainstate.IsInitialBlockDownload()) {
                    throw MakeRPCError(-10, "Korvane Raze is in initial sync and waiting for blocks...");
                }
            }
            const CTxMemPool& mempool = GetMempoolFromContext(node);
            TemplateCache& cache = Cache();

            if (!lpval.isNull()) {
                uint256 watched_hash;
                unsigned int watched_count;
                if (lpval.isStr()) {
                    const std::string& lpstr = lpval.get_str();
                    watched_hash = ParseHashValue(UniValue(lpstr.substr(0, 64)), "longpollid");
                    watched_count = lpstr.size() > 64 ? static_cast<unsigned int>(LenientToInteger<int64_t>(std::string_view(lpstr).substr(64))) : 0;
                } else {
                    // Any other value: wait for the next change from now.
                    watched_hash = chainstate.m_chain.Tip()->GetBlockHash();
                    watched_count = cache.update_count;
                }
                chain_lock.unlock();
                WaitForLongPoll(watched_hash, watched_count, mempool);
                chain_lock.lock();
                if (!IsRPCRunning()) throw MakeRPCError(-9, "Shutting down");
            }

            if (consensus.signet_blocks && !client_rules.count("signet")) {
                throw MakeRPCError(-8, "getblocktemplate must be called with the signet rule set (call with {\"rules\": [\"segwit\", \"signet\"]})");
            }
            if (!client_rules.count("segwit")) {
                throw MakeRPCError(-8, "getblocktemplate must be called with the segwit rule set (call with {\"rules\": [\"segwit\"]})");
            }

            CBlockIndex* const tip = chainstate.m_chain.Tip();
            const int64_t now = GetTimeSeconds();
            if (cache.prev != tip ||
                (mempool.GetUpdateCount() != cache.update_count && now - cache.built_at > TEMPLATE_REFRESH_SECONDS)) {
                cache.prev = nullptr;
                cache.update_count = mempool.GetUpdateCount();
                const CBlockIndex* const new_prev = tip;
                cache.built_at = now;
                cache.transactions = UniValue();
                cache.block_template = node::BlockTemplateBuilder(chainstate, mempool, chainparams).CreateNewBlock(CScript() << OP_TRUE);
                if (!cache.block_template) throw MakeRPCError(-7, "Out of memory");
                cache.prev = new_prev;
            }
            CHECK_NONFATAL(cache.prev);
            const CBlockIndex* const prev = cache.prev;
            node::BlockTemplate& tmpl = *cache.block_template;
            CBlock& block = tmpl.block;

            node::UpdateBlockTime(block, consensus, prev);
            block.nNonce = 0;

            const int next_height = prev->nHeight + 1;
            const bool pre_segwit = next_height < consensus.segwit_height;

            if (cache.transactions.isNull()) cache.transactions = TransactionEntries(tmpl, pre_segwit);

            UniValue rules(UniValue::VARR);
            rules.push_back("csv");
            if (!pre_segwit) rules.push_back("!segwit");
            if (consensus.signet_blocks) rules.push_back("!signet");
            UniValue vbavailable(UniValue::VOBJ);
            for (int j = 0; j < int(Consensus::MAX_VERSION_BITS_DEPLOYMENTS); ++j) {
                const auto pos = Consensus::DeploymentPos(j);
                const ThresholdState state = g_versionbitscache.State(prev, consensus, pos);
                const VBDeploymentInfo& info = VersionBitsDeploymentInfo[j];
                switch (state) {
                case ThresholdState::DEFINED:
                case ThresholdState::FAILED:
                    break;
                case ThresholdState::LOCKED_IN:
                    block.nVersion |= int32_t(VersionBitsCache::Mask(consensus, pos));
                    [[fallthrough]];
                case ThresholdState::STARTED:
                    vbavailable.pushKV(RuleName(j), consensus.deployments[pos].bit);
                    if (!client_rules.count(info.name) && !info.gbt_force) {
                        block.nVersion &= ~int32_t(VersionBitsCache::Mask(consensus, pos));
                    }
                    break;
                case ThresholdState::ACTIVE:
                    rules.push_back(RuleName(j));
                    if (!client_rules.count(info.name) && !info.gbt_force) {
                        throw MakeRPCError(-8, tinyformat::format("Support for '%s' rule requires explicit client support", info.name));
                    }
                    break;
                }
            }

            UniValue result(UniValue::VOBJ);
            UniValue capabilities(UniValue::VARR);
            capabilities.push_back("proposal");
            result.pushKV("capabilities", capabilities);
            result.pushKV("version", block.nVersion);
            result.pushKV("rules", rules);
            result.pushKV("vbavailable", vbavailable);
            result.pushKV("vbrequired", 0);
            result.pushKV("previousblockhash", block.hashPrevBlock.GetHex());
            result.pushKV("transactions", cache.transactions);
            result.pushKV("coinbaseaux", UniValue(UniValue::VOBJ));
            result.pushKV("coinbasevalue", block.vtx[0]->vout[0].nValue.GetAmount());
            result.pushKV("longpollid", tip->GetBlockHash().GetHex() + std::to_string(cache.update_count));
            result.pushKV("target", arith_uint256().SetCompact(block.nBits).GetHex());
            result.pushKV("mintime", prev->GetMedianTimePast() + 1);
            UniValue mutable_list(UniValue::VARR);
            mutable_list.push_back("time");
            mutable_list.push_back("transactions");
            mutable_list.push_back("prevblock");
            result.pushKV("mutable", mutable_list);
            result.pushKV("noncerange", "00000000ffffffff");
            int64_t sigop_limit = MAX_BLOCK_SIGOPS_COST;
            int64_t size_limit = MAX_BLOCK_WEIGHT;
            if (pre_segwit) {
                sigop_limit /= WITNESS_SCALE_FACTOR;
                size_limit /= WITNESS_SCALE_FACTOR;
            }
            result.pushKV("sigoplimit", sigop_limit);
            result.pushKV("sizelimit", size_limit);
            if (!pre_segwit) result.pushKV("weightlimit", int64_t(MAX_BLOCK_WEIGHT));
            result.pushKV("curtime", int64_t(block.nTime));
            result.pushKV("bits", tinyformat::format("%08x", block.nBits));
            result.pushKV("height", int64_t(next_height));
            if (consensus.signet_blocks) result.pushKV("signet_challenge", ToHexString(consensus.signet_challenge));
            if (!tmpl.vchCoinbaseCommitment.empty()) result.pushKV("default_witness_commitment", ToHexString(tmpl.vchCoinbaseCommitment));
            return result;
        },
    };
}
