// The blinding plan of a transaction the wallet creates: the unblinded data
// of its chosen inputs, the amounts, assets and blinding keys of its
// outputs, how many outputs are to be blinded, and which of them is the
// change or the recipient to blind. Fill settles the case of a lone output
// to blind with nothing to balance it: a zero-value OP_RETURN output is
// added to blind alongside, the output is left explicit with a warning, or
// the transaction is refused. Owned by the caller of transaction creation;
// used under the wallet lock by one creation at a time. Never logs a
// blinding factor or key.
#ifndef KORVANE_WALLET_BLIND_PLAN_H
#define KORVANE_WALLET_BLIND_PLAN_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <uint256.h>
#include <util/translation.h>
#include <wallet/spend_request.h>

#include <cstdint>
#include <vector>

namespace wallet {

class CWallet;
class InputCoin;

struct BlindDetails {
    /** A lone output that cannot be blinded goes explicit with a warning. */
    bool ignore_blind_fail{true};
    /** Blinded change was asked for: a lone blinded change gets a dummy. */
    bool change_blind_requested{false};
    /** A lone blinded recipient may get a dummy output to balance it. */
    bool recipient_dummy_allowed{false};
    /** Index of the dummy added for requested blinded change; -1 none. */
    int32_t dummy_output_index{-1};
    std::vector<bilingual_str> warnings;

    std::vector<uint256> i_amount_blinds;
    std::vector<uint256> i_asset_blinds;
    std::vector<CAsset> i_assets;
    std::vector<CAmount> i_amounts;
    std::vector<CAmount> o_amounts;
    /** An invalid key (first byte 0xFF): the output is not blinded. */
    std::vector<CPubKey> o_pubkeys;
    std::vector<uint256> o_amount_blinds;
    std::vector<CAsset> o_assets;
    std::vector<uint256> o_asset_blinds;

    /** Outputs and blinded issuance amounts to blind. */
    int32_t num_to_blind{0};
    int32_t num_change_to_blind{0};
    /** The recipient output to blind; -1 none (a lone item is an issuance). */
    int32_t recipient_blind_index{0};
    int32_t change_blind_index{0};

    /** Empties the input and output data; without preserve_output_data also
     *  the keys, warnings, counters and indices (the two policy flags
     *  ignore_blind_fail and recipient_dummy_allowed always stay). */
    void Reset(bool preserve_output_data);
    /** Records the chosen inputs and tx's (explicit) outputs and settles a
     *  lone output to blind; adds at most one output to tx. False with
     *  error when the transaction cannot be blinded. tx must have outputs. */
    bool Fill(const CWallet& wallet, CMutableTransaction& tx, const std::vector<InputCoin>& chosen, bilingual_str& error);
    /** Adds a zero-value OP_RETURN output of asset keyed to the wallet's
     *  blinding key for that script: just before a trailing fee output when
     *  the plan covers every output, else at the end. Counts it to blind;
     *  returns its index. */
    int32_t AddOpReturnOutput(const CWallet& wallet, CMutableTransaction& tx, const CAsset& asset);
};

/** Whether the issuance's amounts will be confidential: a new issuance as
 *  asked; a reissuance when its token is the confidential-form token. */
bool IsIssuanceBlinded(const IssuanceRequest& issuance);

/** The nonce bytes carrying key: 33 or 65 bytes by its first byte, else empty. */
CConfidentialNonce NonceForKey(const CPubKey& key);
/** Whether the key's first byte announces a valid length (33 or 65). */
inline bool HasKeyLength(const CPubKey& key) { return key.size() > 0; }
/** Whether the output's value or asset is a commitment (0x08/0x09 value,
 *  0x0a/0x0b asset). */
bool IsBlindedOutput(const CTxOut& out);
/** Whether the value and the asset are both explicit. */
bool IsExplicitOutput(const CTxOut& out);

} // namespace wallet

#endif // KORVANE_WALLET_BLIND_PLAN_H
