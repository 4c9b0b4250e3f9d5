/*
 * Asks the parent daemon for its height, a fee rate and single transaction outputs, and reduces
 * the replies to plain values. The calls share CheckParentReply, which turns an error reply into
 * an exception. The three readers catch exceptions and return a fallback: no height, the fee
 * ceiling or an output with found unset. CallParentRpc lets them through, so its callers must be
 * ready for a throw.
 */
#include <wallet/rewardconv/parent_reads.h>

#include <logging.h>
#include <mainchainrpc.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <algorithm>
#include <stdexcept>

namespace wallet {

UniValue CheckParentReply(const std::string& method, const UniValue& reply)
{
    // The error is looked at before the result, so a reply carrying both counts as failed. A
    // result that is present but null is returned as null, which is why callers test its type.
    const UniValue& error = reply.isObject() ? reply["error"] : NullUniValue;
    if (!error.isNull()) throw std::runtime_error(tinyformat::format("%s: %s", method, error.write()));
    if (reply.isObject() && reply.exists("result")) return reply["result"];
    throw std::runtime_error(tinyformat::format("%s: reply carried no result", method));
}

UniValue CallParentRpc(const std::string& method, const UniValue& params)
{
    return CheckParentReply(method, CallMainchainRpcChecked(method, params));
}

std::optional<int32_t> ParentChainTip()
{
    try {
        const UniValue result = CheckParentReply("getblockcount", CallMainchainRpcChecked("getblockcount", UniValue(UniValue::VARR)));
        if (!result.isNum()) return std::nullopt;
        return result.getInt<int32_t>();
    } catch (const std::exception& e) {
        LogPrintf("[rewards] could not read the parent-chain height: %s\n", e.what());
    }
    return std::nullopt;
}

int64_t ParentFeeratePerVb()
{
    try {
        UniValue params(UniValue::VARR);
        // The argument of estimatesmartfee is the confirmation target in blocks.
        params.push_back(6);
        const UniValue result = CheckParentReply("estimatesmartfee", CallMainchainRpcChecked("estimatesmartfee", params));
        if (result.isObject() && result["feerate"].isNum()) {
            const CAmount per_kvb = AmountFromJson(result["feerate"]);
            // The estimate is per 1000 virtual bytes, and the division rounds down: 12,999 gives
            // 12, and 80,000 gives 80, cut to 50. Below 1000 the quotient would be 0, so such an
            // estimate falls through to the ceiling.
            if (per_kvb >= 1000) return std::min<int64_t>(PARENT_FEERATE_CEILING, per_kvb / 1000);
        }
        LogPrintf("[rewards] the parent chain gave no usable fee estimate; assuming the ceiling of %d ven/vB\n", PARENT_FEERATE_CEILING);
    } catch (const std::exception& e) {
        LogPrintf("[rewards] could not read the parent-chain fee rate (%s); assuming the ceiling of %d ven/vB\n", e.what(),
                  PARENT_FEERATE_CEILING);
    }
    return PARENT_FEERATE_CEILING;
}

ParentOutput ReadParentOutput(const std::string& txid, int32_t n)
{
    ParentOutput output;
    try {
        UniValue params(UniValue::VARR);
        params.push_back(txid);
        // Asks for the decoded object; without it the daemon returns only the transaction's hex.
        params.push_back(true);
        const UniValue result = CheckParentReply("getrawtransaction", CallMainchainRpcChecked("getrawtransaction", params));
        if (!result.isObject()) return ParentOutput{};
        const UniValue& vout = result["vout"];
        // The cast also handles a negative n: -1 becomes 4294967295, which lies past the end of
        // the array.
        if (!vout.isArray() || vout.size() <= static_cast<uint32_t>(n)) return ParentOutput{};
        const UniValue& entry = vout[static_cast<uint32_t>(n)];
        if (!entry.isObject()) return ParentOutput{};
        const UniValue& spk = entry["scriptPubKey"];
        if (!spk.isObject() || !spk["hex"].isStr()) return ParentOutput{};
        const std::vector<unsigned char> script = ParseHexBytes(spk["hex"].get_str());
        output.script = CScript(script.begin(), script.end());
        output.value = AmountFromJson(entry["value"]);
        // The field is absent for a transaction not yet in a block, and the count then stays 0.
        if (result.exists("confirmations")) output.confirmations = static_cast<int32_t>(result["confirmations"].getInt<int64_t>());
        if (result["blockhash"].isStr() && output.confirmations >= 1) {
            UniValue header_params(UniValue::VARR);
            header_params.push_back(result["blockhash"].get_str());
            // The transaction reply names only the block's hash, so the height takes a second
            // call. If that call fails, the whole read counts as not found.
            const UniValue header = CallParentRpc("getblockheader", header_params);
            if (header.isObject() && header.exists("height")) output.height = static_cast<int32_t>(header["height"].getInt<int64_t>());
        }
        // Set last, so a caller that sees found has a script and value that were both read without
        // error.
        output.found = true;
    } catch (const std::exception& e) {
        LogPrintf("[rewards] could not read %s:%d on the parent chain: %s\n", txid, n, e.what());
        return ParentOutput{};
    }
    return output;
}

} // namespace wallet
