/*
 * Turns chain flags, parameters and wallet records into the texts and amounts that the pages show.
 * The functions inside GUIUtil map an enum value, a reject code or a setting to a text or a
 * number, while the three below the namespace look into one transaction. Those three branch on
 * g_con_quillonmode: with it set, fees are outputs of their own; without it, the fee has to be
 * worked out from the wallet's debit. A caller can take the asset from FeeAssetOfTransaction and
 * hand it to FeePaidByTransaction.
 */
#include <qt/chaintexts.h>

#include <qt/guiassert.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <confidential_validation.h>
#include <interfaces/wallet.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>

#include <QObject>

namespace GUIUtil {

QString NetworkToQString(NetworkKind net)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a value added later. NET_MAX and values outside the enum end at the assertion.
    switch (net) {
    case NETWORK_UNROUTABLE: return QObject::tr("Unroutable");
    case NETWORK_IPV4: return QStringLiteral("IPv4");
    case NETWORK_IPV6: return QStringLiteral("IPv6");
    case NETWORK_ONION: return QStringLiteral("Onion");
    case NETWORK_I2P: return QStringLiteral("I2P");
    case NETWORK_CJDNS: return QStringLiteral("CJDNS");
    case NETWORK_INTERNAL: return QObject::tr("Internal");
    case NET_MAX: break;
    }
    GUI_ASSERT(false, "qt/guiutil");
}

QString ConnectionTypeToQString(ConnectionType type, bool prepend_direction)
{
    QString prefix;
    if (prepend_direction) {
        // The conditional binds more loosely than +, so the space belongs to "Outbound" alone: a
        // feeler gives "Outbound Feeler", an inbound connection gives "Inbound" with no trailing
        // space.
        prefix = type == ConnectionType::INBOUND ? QObject::tr("Inbound") : QObject::tr("Outbound") + QStringLiteral(" ");
    }
    switch (type) {
    case ConnectionType::INBOUND: return prefix;
    case ConnectionType::OUTBOUND_FULL: return prefix + QObject::tr("Full Relay");
    case ConnectionType::OUTBOUND_MANUAL: return prefix + QObject::tr("Manual");
    case ConnectionType::OUTBOUND_FEELER: return prefix + QObject::tr("Feeler");
    case ConnectionType::OUTBOUND_BLOCKS_ONLY: return prefix + QObject::tr("Block Relay");
    case ConnectionType::OUTBOUND_ADDR_FETCH: return prefix + QObject::tr("Address Fetch");
    }
    GUI_ASSERT(false, "qt/guiutil");
}

QString RejectReasonText(const QString& reason)
{
    // A freeze or pause code added here also has to go into IsFreezeOrPauseReason, which keeps its
    // own list.
    if (reason == QLatin1String("bad-txns-asset-frozen")) return QObject::tr("the asset being spent is frozen at that address");
    if (reason == QLatin1String("bad-txns-asset-paused")) return QObject::tr("the whole asset is paused by its issuer, not just this address");
    if (reason == QLatin1String("bad-txns-supervision-unfreeze")) return QObject::tr("the unfreeze is not signed by the asset's current supervision key");
    if (reason == QLatin1String("bad-txns-supervision-record")) return QObject::tr("the supervision record in this transaction is not valid");
    if (reason == QLatin1String("bad-txns-supervised-blinded")) return QObject::tr("a supervised asset cannot be sent to a confidential address");
    return reason;
}

bool IsFreezeOrPauseReason(const QString& reason)
{
    return reason == QLatin1String("bad-txns-asset-frozen") || reason == QLatin1String("bad-txns-asset-paused");
}

QString ParentCoinTicker()
{
    const std::string chain = g_args.GetChainName();
    return chain == "test" || chain == "signet" ? QStringLiteral("tDRX") : QStringLiteral("DRX");
}

const CAsset& NullAsset()
{
    static const CAsset null_asset;
    return null_asset;
}

bool IsParentCoinAsset(const CAsset& asset)
{
    // Where the policy asset is itself all zero, this is false for every asset, the null one
    // included.
    return asset.IsNull() && !g_policy_asset.IsNull();
}

int64_t TargetSpacing()
{
    const Consensus::Params& consensus = Params().GetConsensus();
    // A configured spacing of zero or less counts as unset and gives way to the slot interval.
    if (g_con_pos) return consensus.pos_block_spacing > 0 ? consensus.pos_block_spacing : g_pos_slot_interval;
    return consensus.pow_target_spacing;
}

bool BlockTimesPredictable()
{
    return g_con_pos || !g_signed_blocks;
}

QString ReferencePricesUrl()
{
    return QString::fromStdString(g_args.GetArg("-referencepricesurl", ""));
}

QString FeeAssetPublicationWarning(const QString& asset_name, bool registry_read, bool published, bool priced)
{
    // A published asset needs no look at registry_read; for an unpublished one it separates "known
    // to be missing" from "cannot tell".
    if (published) {
        if (priced) return QString();
        return QObject::tr("No published market price for %1, so other block producers' price servers cannot value it.").arg(asset_name);
    }
    if (registry_read) {
        return QObject::tr("%1 is not published on the Asset Registry, so the price servers other block producers run will not discover it: "
                           "this node would take the fee, and they may not.")
            .arg(asset_name);
    }
    return QObject::tr("This node reads no Asset Registry, so it cannot tell whether %1 is published on one. "
                       "If it is not, the price servers other block producers run will not discover it.")
        .arg(asset_name);
}

} // namespace GUIUtil

CAsset FeeAssetOfTransaction(const CTransaction& tx, const CAsset& default_asset)
{
    if (!g_con_quillonmode) return default_asset;
    // The search runs from the end, so with a payment, a fee in A and then a fee in B, the answer
    // is B.
    for (auto it = tx.vout.rbegin(); it != tx.vout.rend(); ++it) {
        if (it->scriptPubKey.empty() && it->nValue.IsExplicit() && it->nAsset.IsExplicit()) return it->nAsset.GetAsset();
    }
    return default_asset;
}

std::optional<CAsset> AssetOfWalletOutput(const interfaces::WalletTxSummary& wtx, size_t index)
{
    // The bound is checked before the layout, so an index past the record gives none even where
    // each output would be the pegged asset.
    if (index >= wtx.txout_assets.size()) return std::nullopt;
    if (!g_con_quillonmode) return Params().GetConsensus().pegged_asset;
    if (wtx.txout_assets[index].IsNull()) return std::nullopt;
    return wtx.txout_assets[index];
}

CAmount FeePaidByTransaction(const CTransaction& tx, const interfaces::WalletTxSummary& wtx, const CAsset& fee_asset)
{
    if (g_con_quillonmode) {
        const AssetAmountMap fees = GetFeeMap(tx);
        const auto it = fees.find(fee_asset);
        return it == fees.end() ? 0 : it->second;
    }
    // No fee outputs here: the fee is the part of the inputs no output takes.
    // The wallet knows the amounts of its own inputs only, so it can tell the
    // fee of what it paid into (as the transaction listing does), in the one
    // asset the fee is paid in.
    if (fee_asset != g_policy_asset) return 0;
    const auto debit = wtx.debit.find(g_policy_asset);
    if (debit == wtx.debit.end() || debit->second <= 0) return 0;
    CAmount out_total = 0;
    for (const CTxOut& out : tx.vout) {
        if (!out.nValue.IsExplicit()) continue;
        // Amounts of a valid transaction stay in range, each and summed.
        if (!MoneyRange(out.nValue.GetAmount())) return 0;
        out_total += out.nValue.GetAmount();
        // Testing the sum after each addition keeps it within the money range before the next one,
        // so it cannot overflow.
        if (!MoneyRange(out_total)) return 0;
    }
    // A debit of 5000 against outputs of 3000 and 1900 gives a fee of 100. If others funded part
    // of the inputs, the outputs can exceed the debit; the negative result is then reported as 0.
    const CAmount fee = debit->second - out_total;
    return fee > 0 ? fee : 0;
}
