// The issuances and reissuances the wallet's own transactions carry, with
// the amounts and blinding factors the wallet can recover. Reads only.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assets/asset_directory.h>
#include <core_io.h>
#include <issuance.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <supervision.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <memory>
#include <mutex>
#include <string>

namespace wallet {
namespace {

/** -1 stays the integer -1 (unknown to the wallet); else an amount. */
UniValue IssuedAmountJson(CAmount amount) { return amount == -1 ? UniValue(-1) : AmountToJson(amount); }

} // namespace

// Walks every input of every transaction in the wallet and reports those that carry an asset
// issuance, optionally narrowed to one asset. For each, the asset id is recomputed from its
// entropy, which a reissuance stores directly and a first issuance has to derive from the
// transaction. Amounts and blinding factors come from the wallet transaction, asked once for the
// asset and, on a first issuance, once more for the reissuance token. The wallet mutex is held for
// the whole walk, as mapWallet and the transactions in it are read throughout.
RPCHelpMan listissuances()
{
    return RPCHelpMan{
        "listissuances",
        "\nList all issuances known to the wallet for the given asset, or for all issued assets if none provided.\n",
        {
            {"asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "The asset whose issaunces you wish to list. Accepts either the asset hex or the locally assigned asset label."},
        },
        RPCResult{RPCResult::Type::ARR, "", "List of transaction issuances and information in wallet",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "txid", "Transaction id for issuance"},
                           {RPCResult::Type::STR_HEX, "entropy", "Entropy of the asset type"},
                           {RPCResult::Type::STR_HEX, "asset", "Asset type for issuance if known"},
                           {RPCResult::Type::STR, "assetlabel", "Asset label for issuance if set"},
                           {RPCResult::Type::STR_HEX, "token", "Token type for issuancen"},
                           {RPCResult::Type::NUM, "vin", "The input position of the issuance in the transaction"},
                           {RPCResult::Type::AMOUNT, "assetamount", "The amount of asset issued. Is -1 if blinded and unknown to wallet"},
                           {RPCResult::Type::NUM, "denomination", "Asset decimal denomination"},
                           {RPCResult::Type::AMOUNT, "tokenamount",
                            "The reissuance token amount issued. Is -1 if blinded and unknown to wallet"},
                           {RPCResult::Type::BOOL, "isreissuance", "Whether this is a reissuance"},
                           {RPCResult::Type::STR_HEX, "assetblinds", "Blinding factor for asset amounts"},
                           {RPCResult::Type::STR_HEX, "tokenblinds", "Blinding factor for token amounts"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("listissuances", "<asset>") + FormatCurlExample("listissuances", "<asset>")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);
            CAsset filter;
            // Without an argument the filter stays the null asset, which the test at the end of
            // the loop takes to mean every asset. Parsing happens before the walk, so a bad
            // argument fails before any entry is built.
            if (!request.m_params.empty()) filter = ParseAssetLabelOrId(request.m_params[0].get_str());

            UniValue result(UniValue::VARR);
            for (const auto& [txid, wtx] : wallet.mapWallet) {
                for (unsigned int i = 0; i < wtx.tx->vin.size(); ++i) {
                    const CAssetIssuance& issuance = wtx.tx->vin[i].assetIssuance;
                    // Most inputs merely spend coins and have a null issuance. They are skipped,
                    // and since i still advances, "vin" remains the real input position.
                    if (issuance.IsNull()) continue;
                    UniValue item(UniValue::VOBJ);
                    CAsset asset;
                    // A non-null blinding nonce is what marks a reissuance. Its assetEntropy field
                    // already holds the entropy of the original issuance, so the asset id follows
                    // from it directly and comes out the same as that of the first issuance.
                    if (!issuance.assetBlindingNonce.IsNull()) {
                        CalculateAsset(asset, issuance.assetEntropy);
                        item.pushKV("isreissuance", true);
                        item.pushKV("entropy", issuance.assetEntropy.GetHex());
                    } else {
                        // For a first issuance the entropy is not read from the input's field but
                        // computed from the transaction and the input index. Using
                        // issuance.assetEntropy here would lead to a different asset id.
                        const uint256 entropy = GetSupervisedIssuanceEntropy(*wtx.tx, i);
                        CalculateAsset(asset, entropy);
                        CAsset token;
                        // The token id depends on whether the issued amount is a commitment as
                        // well as on the entropy, so a blinded and an unblinded issuance with
                        // equal entropy have different tokens. The flag must therefore come from
                        // this very issuance.
                        CalculateReissuanceToken(token, entropy, issuance.nAmount.IsCommitment());
                        item.pushKV("isreissuance", false);
                        item.pushKV("token", token.GetHex());
                        // The last argument picks the side of the issuance: true for the
                        // reissuance token, false for the asset, as in the calls further down.
                        // Amount and blinding factor must use the same value, or the factor would
                        // not belong to the amount reported.
                        item.pushKV("tokenamount", IssuedAmountJson(wtx.GetIssuanceAmount(wallet, i, true)));
                        item.pushKV("tokenblinds", wtx.GetIssuanceBlindingFactor(wallet, i, true).GetHex());
                        item.pushKV("entropy", entropy.GetHex());
                    }
                    item.pushKV("txid", wtx.tx->GetHash().GetHex());
                    item.pushKV("vin", int(i));
                    item.pushKV("asset", asset.GetHex());
                    // The key is left out when the directory has no label for the asset, so
                    // callers never see an empty label.
                    if (const std::string label = g_asset_directory.GetLabel(asset); !label.empty()) item.pushKV("assetlabel", label);
                    // The contract is text kept in the transaction's mapValue under
                    // "assetcontract". It is added as parsed JSON, and text that is empty or does
                    // not parse simply leaves the key out without failing the listing.
                    if (const auto it = wtx.mapValue.find("assetcontract"); it != wtx.mapValue.end() && !it->second.empty()) {
                        UniValue contract;
                        if (contract.read(it->second)) item.pushKV("contract", contract);
                    }
                    item.pushKV("assetamount", IssuedAmountJson(wtx.GetIssuanceAmount(wallet, i, false)));
                    item.pushKV("denomination", int(issuance.denomination));
                    item.pushKV("assetblinds", wtx.GetIssuanceBlindingFactor(wallet, i, false).GetHex());
                    // The filter is compared with the recomputed id, which is known only by now.
                    // Because first issuances and reissuances of an asset share that id, asking
                    // for one asset returns both kinds.
                    if (filter.IsNull() || filter == asset) result.push_back(item);
                }
            }
            return result;
        }};
}

} // namespace wallet
