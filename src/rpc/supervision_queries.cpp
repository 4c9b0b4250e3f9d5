// What the supervision registry holds now: every supervised asset with its
// issued terms and current keys, one asset's frozen scripts, and whether a
// script is frozen for an asset and whether a freeze could bind it at all.
// Each registry read takes the registry's mutex by itself; a block
// connected between reads can make one answer mix two registry states.
#include <rpc/supervision.h>

#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/standard.h>
#include <supervision_registry.h>
#include <univalue.h>
#include <util/strencodings.h>

namespace {

// Writes the 32 bytes in stored order, the order ParseXOnlyKeyArg reads, and not the reversed
// order GetHex uses for asset ids and target hashes.
std::string KeyHex(const CSchnorrPubKey& key) { return BytesHex(std::span<const unsigned char>(key.begin(), 32)); }

} // namespace

// One snapshot of the policies decides which assets are listed; the current keys and freezes are
// then looked up asset by asset. The issued keys come from the snapshot and the current ones from
// a separate read, so the two pairs differ once a rotation has taken effect.
RPCHelpMan getsupervisedassets()
{
    return RPCHelpMan{
        "getsupervisedassets",
        "\nEvery supervised asset this chain knows, with the terms it was issued under and its keys as they\n"
        "stand now.\n"
        "The descriptor is what the asset id commits to and can never change; the current keys start there and move\n"
        "only by rotation records.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "asset", "The asset id"},
                           {RPCResult::Type::NUM, "version", "The declaration's version"},
                           {RPCResult::Type::NUM, "featurebits", "The declaration's feature bits (2: pause capability)"},
                           {RPCResult::Type::STR_HEX, "issuedoperationalkey", "The operational key committed at issuance"},
                           {RPCResult::Type::STR_HEX, "issuedrecoverykey", "The recovery key committed at issuance"},
                           {RPCResult::Type::STR_HEX, "operationalkey", "The operational key now in force"},
                           {RPCResult::Type::STR_HEX, "recoverykey", "The recovery key now in force"},
                           {RPCResult::Type::NUM, "frozen", "How many distinct targets are frozen (a pause counts as one)"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getsupervisedassets", "") + FormatCurlExample("getsupervisedassets", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            const SupervisionRegistry& registry = GetSupervisionRegistry();
            UniValue result(UniValue::VARR);
            // The list is fixed by this single call. An asset declared while the loop runs is
            // missing from this answer, and one removed meanwhile is still listed.
            for (const auto& [asset, policy] : registry.SnapshotPolicies()) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("asset", asset.GetHex());
                // Braces rather than a cast: they reject a narrowing conversion, so widening the
                // field beyond what an int can hold stops the build instead of cutting the value.
                entry.pushKV("version", int{policy.version});
                entry.pushKV("featurebits", int{policy.feature_bits});
                entry.pushKV("issuedoperationalkey", KeyHex(policy.operational_key));
                entry.pushKV("issuedrecoverykey", KeyHex(policy.recovery_key));
                const auto keys = registry.GetCurrentKeys(asset);
                // The lookup can come back empty, for instance when the asset left the registry
                // after the snapshot. The entry is then kept without its two current keys;
                // dereferencing keys without this test would be undefined behaviour.
                if (keys) {
                    entry.pushKV("operationalkey", KeyHex(keys->first));
                    entry.pushKV("recoverykey", KeyHex(keys->second));
                }
                const auto current = registry.GetPolicy(asset);
                entry.pushKV("pauseallowed", current && (current->feature_bits & SUPERVISION_FEATURE_PAUSE) != 0);
                entry.pushKV("paused", registry.IsPaused(asset));
                // Counts targets, not records. With two records naming script A, one naming script
                // B and one pause, this gives 3, while getassetfreezes lists A with records 2 and
                // the other two with records 1.
                entry.pushKV("frozen", uint64_t{registry.GetFrozen(asset).size()});
                result.push_back(entry);
            }
            return result;
        }};
}

// Resolves the asset, refuses it if the registry does not know it as supervised, then lists the
// registry's target and count pairs as they come. The scripts cannot be recovered from the hashes,
// so a caller who wants to match an address asks isassetfrozen for its targethash and compares.
RPCHelpMan getassetfreezes()
{
    return RPCHelpMan{
        "getassetfreezes",
        "\nThe scripts currently frozen for a supervised asset.\n"
        "Scripts are named by hash, because a record is fixed-width whatever it freezes; isassetfrozen answers for a\n"
        "particular address. The count is the number of unspent freeze records naming that script: two records may\n"
        "name one target, and the freeze lifts only when the last is spent.\n",
        {
            {"asset", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The supervised asset"},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "targethash", "The frozen script's target hash; a pause is 64 zeros"},
                           {RPCResult::Type::NUM, "records", "The number of unspent freeze records naming it"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getassetfreezes", "\"<asset>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CAsset asset = ParseAssetIdArg(request.m_params[0].get_str());
            const SupervisionRegistry& registry = GetSupervisionRegistry();
            // Without this test, a mistyped asset id could look just like a supervised asset that
            // has no freezes, which is answered with an empty array.
            if (!registry.IsSupervised(asset)) throw MakeRPCError(-8, "asset is not supervised");
            UniValue result(UniValue::VARR);
            for (const auto& [target, count] : registry.GetFrozen(asset)) {
                UniValue entry(UniValue::VOBJ);
                // Written with GetHex, as isassetfrozen writes its targethash, so the two strings
                // can be compared directly.
                entry.pushKV("targethash", target.GetHex());
                // Spending one of two records that name the same script brings this from 2 to 1,
                // and the script stays frozen.
                entry.pushKV("records", uint64_t{count});
                result.push_back(entry);
            }
            return result;
        }};
}

// Joins two independent answers: the registry says whether the script's hash is named for this
// asset, and the script's own form says whether a freeze could bind it. The second part uses
// neither the asset nor the registry, so it also holds for a script that no record has named.
RPCHelpMan isassetfrozen()
{
    return RPCHelpMan{
        "isassetfrozen",
        "\nWhether a given address or script is frozen for a given asset, and whether a freeze could reach it\n"
        "at all.\n"
        "The second answer is the one that surprises people: a freeze binds only single-owner scripts. A Lightning\n"
        "channel's funding output, an HTLC, a covenant or any other shared script is out of reach, because the frozen\n"
        "party is not the only party to those funds and blocking the spend would strand a counterparty who did\n"
        "nothing. Consensus cannot freeze a Lightning balance; breaking a blacklisted holder's channels is the\n"
        "Lightning implementation's job.\n",
        {
            {"asset", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The supervised asset"},
            {"target", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "An address, or a scriptPubKey in hex"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "frozen", "Whether a freeze record (or a pause) now names this script"},
                      {RPCResult::Type::BOOL, "freezable", "Whether a freeze could bind this script (single-owner scripts only)"},
                      {RPCResult::Type::BOOL, "conditional",
                       "Pay-to-script-hash and taproot: a freeze binds a P2SH output spent as wrapped P2WPKH and a taproot "
                       "output spent by its key path, not a multisig redeem script or a script-path spend, and which one a "
                       "holder will use cannot be read from the script"},
                      {RPCResult::Type::STR_HEX, "targethash", "The target hash a record would name for this script"},
                  }},
        RPCExampleText{FormatCliExample("isassetfrozen", "\"<asset>\" \"<address>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CAsset asset = ParseAssetIdArg(request.m_params[0].get_str());
            // An address and the hex of its scriptPubKey give the same script here, and so the
            // same hash and the same answer.
            const CScript script = ParseTargetScriptArg(request.m_params[1].get_str());
            // The same hash function that ParseSupervisionRecordArgs applies to a freeze target.
            // Both must stay the same, or a lookup here would miss records built there.
            const uint256 target = FreezeTargetHash(script);
            std::vector<std::vector<unsigned char>> solutions;
            bool freezable = false, conditional = false;
            // Only the returned type matters; solutions is there because Solver needs somewhere to
            // put the keys and hashes it extracts.
            switch (Solver(script, solutions)) {
            case TxoutType::PUBKEY:
            case TxoutType::PUBKEYHASH:
            case TxoutType::WITNESS_V0_KEYHASH:
                // One key controls each of these three forms, and the script alone proves it, so
                // conditional stays false.
                freezable = true;
                break;
            case TxoutType::SCRIPTHASH:
            case TxoutType::WITNESS_V1_TAPROOT:
                // Both flags are set because the output shows only a hash or an output key. A P2SH
                // address may hide a wrapped P2WPKH, which a freeze binds, or a multisig, which it
                // does not, and that shows only when it is spent.
                freezable = conditional = true;
                break;
            // Everything else, such as bare multisig, P2WSH and nonstandard scripts, is reported
            // as not freezable. A new script type also lands here until it is given a case of its
            // own, which must agree with what consensus enforces.
            default:
                break;
            }
            const SupervisionRegistry& registry = GetSupervisionRegistry();
            UniValue result(UniValue::VOBJ);
            // Taken from the registry alone and not combined with freezable, so a caller has to
            // read both: a record names only a hash, and being named does not show that the script
            // is of a kind a freeze binds.
            result.pushKV("frozen", registry.IsFrozen(asset, target));
            result.pushKV("paused", registry.IsPaused(asset));
            result.pushKV("freezable", freezable);
            result.pushKV("conditional", conditional);
            result.pushKV("targethash", target.GetHex());
            return result;
        }};
}
