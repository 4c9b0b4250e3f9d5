// Asking the asset registry this node reads to vouch for an asset: the
// contract (the caller's, or the one the wallet kept at issuance) is checked
// with the node's rules and submitted once. The wallet lock covers only the
// contract search; the HTTP exchange runs without it, so other wallet work
// does not wait on the registry.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assetregistry.h>
#include <assets/contract.h>
#include <issuance.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <supervision.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <wallet/wallet.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace wallet {
namespace {

/** The contract the wallet kept for asset's new issuance, if any. */
std::optional<UniValue> StoredContract(const CWallet& wallet, const CAsset& asset)
{
    // mapWallet is walked by reference, so the mutex stays held until the return. The result is
    // handed back by value, and nothing in it points into the map once the lock is gone.
    std::lock_guard lock(wallet.m_wallet_mutex);
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        const auto it = wtx.mapValue.find("assetcontract");
        // Transactions without contract text drop out here, which spares them the entropy
        // calculation below.
        if (it == wtx.mapValue.end() || it->second.empty()) continue;
        for (size_t i = 0; i < wtx.tx->vin.size(); ++i) {
            const CAssetIssuance& issuance = wtx.tx->vin[i].assetIssuance;
            // In the Elements issuance format a non-null assetBlindingNonce marks a reissuance,
            // which creates no new asset id, so only inputs with a null nonce can match.
            if (issuance.IsNull() || !issuance.assetBlindingNonce.IsNull()) continue;
            CAsset issued;
            // An input does not carry the id of the asset it issues. It is derived again from the
            // transaction and the input's index, so the match rests on the issuance itself and not
            // on a note kept beside it.
            CalculateAsset(issued, GetSupervisedIssuanceEntropy(*wtx.tx, i));
            if (issued != asset) continue;
            UniValue contract;
            // Text that does not parse as JSON ends only the loop over this transaction's inputs;
            // the search goes on with the next wallet transaction, and nullopt is returned if none
            // yields a contract.
            if (contract.read(it->second)) return contract;
            break;
        }
    }
    return std::nullopt;
}

/** The registry's reason in a reply body (see the refusal message). */
std::string ReplyReason(const std::string& body, const UniValue& reply, bool parsed)
{
    // A body that is not JSON, such as a proxy's HTML page, is quoted as it came but cut to 500
    // bytes to keep the RPC error readable.
    if (!parsed) return body.substr(0, 500);
    // An empty string means that no reason was found; the caller then falls back to the HTTP
    // status.
    if (!reply.isObject() || !reply.exists("error")) return "";
    const UniValue& error = reply["error"];
    // getValStr also works for numbers, where get_str would throw: an error of 42 becomes the text
    // 42.
    if (error.isStr() || error.isNum()) return error.getValStr();
    if (error.isBool()) return error.get_bool() ? "1" : "";
    return "";
}

} // namespace

// Takes the contract from the second argument or from StoredContract, validates it locally, posts
// it, and turns the reply into the result. Bad input and a missing or invalid contract give -8; an
// unreachable registry or a reply other than HTTP 200 gives -1.
RPCHelpMan registerasset()
{
    return RPCHelpMan{
        "registerasset",
        "\nAsk an asset registry to vouch for one of your assets, so wallets show its name\n"
        "instead of its hex id.\n"
        "\n"
        "The registry submitted to is the one this node reads (-assetregistryurl): you register where you have chosen to\n"
        "trust, and no registry is privileged by this software.\n"
        "\n"
        "Publish the proof file on the issuer domain first. The registry does not take this node's word for anything: it\n"
        "re-checks the contract against the chain and fetches that file itself, so calling this before the file is up simply\n"
        "fails, harmlessly. Once it accepts, wallets pick the name up within one registry poll.\n",
        {
            {"asset", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The asset id to register."},
            {"contract",
             RPCArg::Type::OBJ,
             RPCArg::Presence::OPTIONAL_UNMARKED,
             "The contract the asset was issued with. Omit it when this wallet issued the asset: it kept the contract and will "
             "use that. Supply it (the JSON `issueasset` returned) when registering from another wallet.",
             {
                 {"entity",
                  RPCArg::Type::OBJ,
                  RPCArg::Presence::REQUIRED,
                  "Who issued the asset",
                  {
                      {"domain", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The issuer's domain, which must serve the proof line"},
                  }},
                 {"issuer_pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The issuer's public key"},
                 {"name", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Display name"},
                 {"precision", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Decimal places"},
                 {"ticker", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Short symbol"},
                 {"version", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Contract format version, always 0"},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "verified", "Whether the registry now vouches for this asset"},
                      {RPCResult::Type::STR, "registry", "The registry submitted to"},
                      {RPCResult::Type::STR, "proof_url", /*optional=*/true, "The proof the registry read"},
                      {RPCResult::Type::STR, "detail", /*optional=*/true, "The registry's own words, verbatim"},
                  }},
        RPCExampleText{FormatCliExample("registerasset", "\"3a0f9192...\"") + FormatCurlExample("registerasset", "\"3a0f9192...\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const CWallet& wallet = *pwallet;
            const std::string asset_text = request.m_params[0].get_str();
            // Checked before uint256S, which does not report malformed text. An id is 32 bytes,
            // hence exactly 64 hex digits.
            if (asset_text.size() != 64 || !IsHex(asset_text)) throw MakeRPCError(-8, "asset must be a 64-character hex asset id");

            UniValue contract;
            // An explicit null counts as omitted and leads to the wallet search. A contract that
            // is given wins, and the wallet's own copy is then not consulted.
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                contract = request.m_params[1];
            } else {
                const std::optional<UniValue> stored = StoredContract(wallet, CAsset(uint256S(asset_text)));
                if (!stored) {
                    throw MakeRPCError(-8, "This wallet has no contract for that asset. Assets issued without one cannot be registered "
                                           "at all -- their id commits to nothing, and that cannot be repaired. If the asset was issued "
                                           "elsewhere with a contract, pass it as the second argument.");
                }
                contract = *stored;
            }
            // Stored and supplied contracts both pass through this check, so one with findings
            // causes no network traffic.
            const std::vector<std::string> findings = ValidateAssetContract(contract);
            if (!findings.empty()) {
                std::string joined;
                // The findings go into one message: two findings a and b are shown as "a; b", with
                // no separator before the first.
                for (const std::string& finding : findings) joined += (joined.empty() ? "" : "; ") + finding;
                throw MakeRPCError(-8, "That contract would be refused: " + joined);
            }
            // Read here only to name the registry in messages and in the result;
            // PostToAssetRegistry is not given an address.
            const std::string registry = GetAssetRegistryBaseUrl();
            UniValue body(UniValue::VOBJ);
            body.pushKV("asset_id", asset_text);
            body.pushKV("contract", contract);

            // No wallet lock is held here: the exchange may take the whole
            // registry timeout.
            int32_t status = 0;
            std::string reply_text, error;
            if (!PostToAssetRegistry(body.write(), status, reply_text, error)) {
                // With no registry configured there is no place to name;
                // the words callers match come first all the same.
                if (registry.empty()) throw MakeRPCError(-1, "Could not reach the asset registry: " + error);
                // This branch covers a failed exchange only. A registry that answers with a
                // refusal is handled below by its status.
                throw MakeRPCError(-1, tinyformat::format("Could not reach the asset registry at %s: %s", registry, error));
            }
            UniValue reply;
            // A parse failure is not an error in itself. With status 200 and a body that is not
            // JSON, the call still returns, with verified false and only the registry named.
            const bool parsed = reply.read(reply_text);
            if (status != 200) {
                std::string reason = ReplyReason(reply_text, reply, parsed);
                // An empty body with status 502, for instance, leaves no reason and is reported as
                // "HTTP 502".
                if (reason.empty()) reason = tinyformat::format("HTTP %d", status);
                throw MakeRPCError(-1, tinyformat::format("The registry at %s refused this asset: %s", registry, reason));
            }
            const bool is_object = parsed && reply.isObject();
            // Looking up a missing key yields a null value, so isBool guards get_bool, which would
            // throw on another type. Only a JSON true counts: the string "true" leaves verified
            // false.
            const bool verified = is_object && reply["verified"].isBool() && reply["verified"].get_bool();
            UniValue result(UniValue::VOBJ);
            result.pushKV("verified", verified);
            result.pushKV("registry", registry);
            if (is_object) {
                // Copied only when it is a string, so a null or missing proof_url leaves the
                // optional key out.
                if (reply["proof_url"].isStr()) result.pushKV("proof_url", reply["proof_url"].get_str());
                if (!verified) result.pushKV("detail", "The registry accepted the submission but does not vouch for the asset yet.");
            }
            return result;
        }};
}

} // namespace wallet
