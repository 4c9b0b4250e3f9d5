// What a caller asks a new transaction to do: the payments, one per output,
// and, for an asset issuance or reissuance, the issuance itself. Plain
// values read by transaction creation and the blinding plan.
#ifndef KORVANE_WALLET_SPEND_REQUEST_H
#define KORVANE_WALLET_SPEND_REQUEST_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <pubkey.h>
#include <script/script.h>
#include <supervision.h>
#include <uint256.h>

#include <cstdint>

namespace wallet {

/** Placeholder assets of recipients paid by an issuance of the same
 *  transaction: the issued asset (1) and its reissuance token (2). */
CAsset IssuancePlaceholderAsset();
CAsset IssuancePlaceholderToken();
bool IsIssuancePlaceholder(const CAsset& asset);

/** One payment. An invalid blinding key makes an explicit output. */
struct WalletRecipient {
    CScript script;
    CAmount amount{0};
    CAsset asset;
    CPubKey blinding_pubkey;
    bool subtract_fee{false};
};

/** An issuance (reissue_asset and reissue_token zero) or a reissuance. */
struct IssuanceRequest {
    /** Read by the issuing commands only. */
    bool issuing_command_flag{false};
    bool blind_issuance{false};
    uint256 contract_hash;
    CAsset reissue_asset;
    CAsset reissue_token;
    uint256 entropy;
    uint8_t denomination{8};
    SupervisionPolicy supervision_policy;
    bool supervised{false};
};

} // namespace wallet

#endif // KORVANE_WALLET_SPEND_REQUEST_H
