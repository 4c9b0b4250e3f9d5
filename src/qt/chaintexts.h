// Chain- and network-dependent texts and values for the pages: names of
// peer networks and connection kinds, plain texts of supervised assets'
// reject reasons, the parent coin's ticker, the block interval for time
// estimates, the price-feed setting, the warning about a fee asset other
// block producers may not value, the fee asset of a transaction and the
// asset of a wallet output. The
// chain flags and parameters read here are fixed after start-up; texts are
// translated in the context "QObject" except the network names.
#ifndef KORVANE_QT_CHAINTEXTS_H
#define KORVANE_QT_CHAINTEXTS_H

#include <net_node.h>
#include <netaddress.h>
#include <consensus/amount.h>
#include <primitives/asset.h>

#include <QString>

#include <cstdint>
#include <optional>

class CTransaction;
namespace interfaces {
struct WalletTxSummary;
}

namespace GUIUtil {

/** A network outside the table (the count marker included) is an internal
 *  error. */
QString NetworkToQString(NetworkKind net);
/** The kind's name, prefixed by "Inbound" or "Outbound " with the
 *  direction; an inbound connection without it is the empty text. */
QString ConnectionTypeToQString(ConnectionType type, bool prepend_direction);
/** The plain text of a supervised asset's reject code (exact match), else
 *  the code unchanged. */
QString RejectReasonText(const QString& reason);
/** "bad-txns-asset-frozen" and "bad-txns-asset-paused". */
bool IsFreezeOrPauseReason(const QString& reason);

/** "tDRX" on "test" and "signet", else "DRX"; read at every call. */
QString ParentCoinTicker();
/** The process-wide all-zero asset id. */
const CAsset& NullAsset();
/** The all-zero id while a policy asset is set. */
bool IsParentCoinAsset(const CAsset& asset);
/** Seconds per block for time estimates: the proof-of-stake block spacing
 *  (or slot interval) on a proof-of-stake chain, else the proof-of-work
 *  target spacing. */
int64_t TargetSpacing();
/** Proof of stake, or blocks that are not signed. */
bool BlockTimesPredictable();
/** -referencepricesurl, empty when unset. */
QString ReferencePricesUrl();
/** The note about a fee asset this node accepts: empty when it is
 *  published and priced. */
QString FeeAssetPublicationWarning(const QString& asset_name, bool registry_read, bool published, bool priced);

} // namespace GUIUtil

/** In the confidential layout the asset of the last output with an empty
 *  script, an explicit value and an explicit asset (the fee output);
 *  otherwise, or without one, default_asset. */
CAsset FeeAssetOfTransaction(const CTransaction& tx, const CAsset& default_asset);

/** The asset of output index of the wallet's transaction, as its record
 *  lists it; none past the record's outputs, or where the wallet could not
 *  open it (the all-zero id in the confidential layout). Outside that
 *  layout outputs carry no asset: every one is the pegged asset, whatever
 *  its id (all zero on a chain without assets). */
std::optional<CAsset> AssetOfWalletOutput(const interfaces::WalletTxSummary& wtx, size_t index);

/** The fee the wallet's transaction paid in fee_asset, as the wallet's
 *  transaction listing reports it: in the confidential layout the fee
 *  outputs of that asset; otherwise (no fee outputs) what the wallet's own
 *  inputs brought in the policy asset less every explicit output, when the
 *  wallet paid into it. 0 when the wallet paid nothing, or for any other
 *  asset outside the confidential layout. */
CAmount FeePaidByTransaction(const CTransaction& tx, const interfaces::WalletTxSummary& wtx, const CAsset& fee_asset);

#endif // KORVANE_QT_CHAINTEXTS_H
