// getpayoutinfo: every payout policy announced on chain, per signer, with
// the one in force at the tip marked. The audit surface a delegator reads
// before lending stake to a pool.
#include <rpc/pos.h>

#include <pos/payout.h>
#include <pos/stake_registry.h>
#include <rpc/pos_util.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

// Reads the tip height under the chain lock, then walks the registry's map of signers to announced
// policies and builds one JSON array per signer. For each signer the registry is asked which
// policy binds at that height, and each array entry is marked by comparing it with that answer.
// The height has to be read first because the marking depends on it. The call changes no state.
RPCHelpMan getpayoutinfo()
{
    return RPCHelpMan{
        "getpayoutinfo",
        "\nKORVANE: every payout policy committed on-chain, per block producer, derived from unspent payout\n"
        "records.\n"
        "This is the audit surface: before delegating to a pool, check what it has committed to, and watch it\n"
        "afterwards. A change must be announced at least the notice period in advance, and a delegator can leave a\n"
        "pool instantly and unilaterally. Producers absent here pay themselves (the default).\n",
        {
            {"signer", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "Restrict to one block-producing public key (hex)."},
        },
        RPCResult{RPCResult::Type::OBJ_USER_KEYS, "", "",
                  {
                      {RPCResult::Type::ARR, "signer", "policies announced by this signer, by activation height",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::NUM, "activation", "Height from which the policy binds"},
                                {RPCResult::Type::BOOL, "in_force", "Whether this is the policy in force at the tip"},
                                {RPCResult::Type::STR, "mode", "\"direct\", \"lottery\", \"split\" or \"leader\""},
                                {RPCResult::Type::STR_HEX, "payout_script", /*optional=*/true, "direct: the committed payee scriptPubKey"},
                                {RPCResult::Type::NUM, "commission_bp", /*optional=*/true, "other modes: the operator's commission"},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getpayoutinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            std::string filter;
            // An absent or null argument leaves the filter empty, which lets every signer through.
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) filter = request.m_params[0].get_str();
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            int tip_height;
            {
                // The chain lock covers this one read and is released before the registry is
                // queried.
                ChainLock lock(g_chain_lock);
                tip_height = chainman.ActiveHeight();
            }
            const StakeRegistry& registry = GetStakeRegistry();
            UniValue result(UniValue::VOBJ);
            // The range is bound directly to a data member, so if the call returns a temporary it
            // stays alive for the whole loop. An accessor function in between would lose that
            // guarantee.
            for (const auto& [signer, policies] : registry.GetChainState().payout_policies) {
                const std::string key = PubKeyHex(signer);
                // The filter is matched as text against the encoded key, so a signer with no
                // announced policy produces an empty object and not an error.
                if (!filter.empty() && filter != key) continue;
                const std::optional<PayoutPolicy> in_force = registry.GetPayoutPolicyAt(signer, tip_height);
                UniValue list(UniValue::VARR);
                for (const auto& [activation, policy] : policies) {
                    UniValue entry(UniValue::VOBJ);
                    entry.pushKV("activation", activation);
                    // With no policy in force the left side is false and the optional is not
                    // dereferenced, so an announcement still waiting for its height shows false.
                    entry.pushKV("in_force", in_force.has_value() && *in_force == policy);
                    entry.pushKV("mode", PayoutModeName(policy.mode));
                    // Mode 1 pays a fixed script and has no commission to report, so each entry
                    // carries exactly one of the two optional fields.
                    if (policy.mode == 1) {
                        entry.pushKV("payout_script", ScriptHex(policy.payout_script));
                    } else {
                        entry.pushKV("commission_bp", uint64_t{policy.commission});
                    }
                    list.push_back(entry);
                }
                result.pushKV(key, list);
            }
            return result;
        }};
}
