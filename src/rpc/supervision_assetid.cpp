// getsupervisedassetid: the asset a supervised issuance would create, its
// token and entropy, and the declaration output the issuance must carry.
// The supervision terms are committed in the entropy, so they can never be
// added to an asset later, removed or changed.
#include <rpc/supervision.h>

#include <issuance.h>
#include <primitives/transaction.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/strencodings.h>

// A pure derivation: the handler reads its arguments and the chain settings, builds a supervision
// policy, and hashes outward from it. It neither looks up the outpoint nor records anything, so
// the same arguments give the same four values each time.
RPCHelpMan getsupervisedassetid()
{
    return RPCHelpMan{
        "getsupervisedassetid",
        "\nDerive the asset id a supervised issuance would create, and the declaration output it must carry.\n"
        "The supervision descriptor is committed in the asset id, which is what makes supervision impossible to add\n"
        "later, remove or alter: changing any field describes a different asset. Derive the id before issuing so the\n"
        "issuance transaction can name it in its declaration output.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The txid of the outpoint the issuance spends"},
            {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The index of that outpoint"},
            {"operationalkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The x-only key that will sign freezes and unfreezes"},
            {"recoverykey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The x-only key that will sign key rotations and nothing else; keep it cold"},
            {"contracthash", RPCArg::Type::STR_HEX, RPCArg::DefaultText{"0000000000000000000000000000000000000000000000000000000000000000"},
             "The contract hash committing to the asset's terms"},
            {"pause", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Whether the issuer may pause the asset, stopping every single-owner holding at once; permanent either way, "
             "since it is committed in the asset id"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "asset", "The supervised asset id"},
                      {RPCResult::Type::STR_HEX, "token", "Its reissuance token (a supervised issuance must create reissuance tokens)"},
                      {RPCResult::Type::STR_HEX, "entropy", "The issuance entropy, which a later reissuance must quote"},
                      {RPCResult::Type::STR_HEX, "declarationscript", "The declaration output's script; the output holds zero of the asset"},
                  }},
        RPCExampleText{FormatCliExample("getsupervisedassetid", "\"<txid>\" 0 \"<operationalkey>\" \"<recoverykey>\"") +
                       FormatCurlExample("getsupervisedassetid", "\"<txid>\", 0, \"<operationalkey>\", \"<recoverykey>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Runs before any argument is parsed, so a chain without supervised assets gives the
            // same -1 error whatever was passed.
            RequireSupervisedAssetsScheduled();
            const UniValue& params = request.m_params;
            const uint32_t n = static_cast<uint32_t>(params[1].getInt<int64_t>());
            const COutPoint outpoint(ParseHashValue(params[0], "txid"), n);
            SupervisionPolicy policy;
            // Version and feature bits are set by hand because both are part of what the entropy
            // commits to; the only feature a caller can turn on here is the pause.
            policy.version = 1;
            policy.feature_bits = 0;
            policy.operational_key = ParseXOnlyKeyArg(params[2].get_str(), "operationalkey");
            policy.recovery_key = ParseXOnlyKeyArg(params[3].get_str(), "recoverykey");
            std::string error;
            // Checks the keys before the optional arguments are read, so a refused key pair is
            // reported ahead of a malformed contract hash. The text that Validate leaves in error
            // becomes the message of the -8 reply.
            if (!policy.Validate(error)) throw MakeRPCError(-8, error);
            uint256 contract_hash;
            // An absent argument and an explicit null are treated alike, which lets a caller skip
            // contracthash and still pass pause.
            if (params.size() > 4 && !params[4].isNull()) contract_hash = ParseHashValue(params[4], "contracthash");
            // The bit is added to the existing zero, so with pause true the field holds just the
            // pause flag; false, null or absent leaves it at 0.
            if (params.size() > 5 && !params[5].isNull() && params[5].get_bool()) policy.feature_bits |= SUPERVISION_FEATURE_PAUSE;
            // The descriptor has changed since the first check, so it is validated again in its
            // final form, the one that is hashed next.
            if (!policy.Validate(error)) throw MakeRPCError(-8, error);

            // The order from here on is forced by the data: the entropy needs the finished policy,
            // the asset and token need the entropy, and the declaration script needs the asset.
            // Changing the policy after this line would give a script that does not match the
            // asset id.
            const uint256 entropy = ComputeSupervisedAssetEntropy(outpoint, contract_hash, policy);
            CAsset asset, token;
            CalculateAsset(asset, entropy);
            // The token id depends on whether the issuance amount is blinded. With false, the
            // token returned is that of an issuance with an explicit amount; a blinded one has a
            // different token for the same entropy.
            CalculateReissuanceToken(token, entropy, /*confidential=*/false);
            const CScript script = MakeSupervisionPolicyScript(asset, policy);
            UniValue result(UniValue::VOBJ);
            result.pushKV("asset", asset.GetHex());
            result.pushKV("token", token.GetHex());
            result.pushKV("entropy", entropy.GetHex());
            result.pushKV("declarationscript", ScriptHex(script));
            return result;
        }};
}
