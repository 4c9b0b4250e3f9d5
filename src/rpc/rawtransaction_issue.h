// Raw asset issuance and reissuance: the builders that write one new
// issuance (optionally supervised) or one reissuance into an input of a
// transaction being built and insert the explicit outputs that receive what
// it creates, at random positions before the fee output, which stays last.
// Pure functions of their arguments and the selected chain's parameters; no
// lock, no node state. A broken precondition is an internal check failure
// (NonFatalCheckError), never a write out of bounds.
#ifndef KORVANE_RPC_RAWTRANSACTION_ISSUE_H
#define KORVANE_RPC_RAWTRANSACTION_ISSUE_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <supervision.h>
#include <uint256.h>

#include <cstdint>
#include <optional>

/** What issueasset_base did for one issuance. */
struct IssuanceSummary {
    int input_index{-1}; //!< the input that carries it; -1 when no blank input was left
    uint256 entropy;     //!< the issuance entropy (what a reissuance names)
    CAsset asset;        //!< the new asset id
    CAsset token;        //!< its reissuance-token id
    uint8_t denomination{8};
};

/** Writes a new issuance into the first input of mtx without issuance data
 *  (null amount and null token amount) and inserts its outputs: with a
 *  policy, the zero-value declaration output first at position 0; then,
 *  for a positive amount each, the asset output and the token output at
 *  uniformly drawn positions below the current output count. Outputs pay
 *  the destinations' scripts with explicit asset and value; a confidential
 *  destination's blinding key goes into the nonce. The input's asset
 *  entropy field receives contract_hash (not the entropy), its amount the
 *  asset amount (an explicit zero when blind and only tokens are made),
 *  its token amount the token amount. With no blank input, summary's input
 *  index is -1 and mtx is unchanged. Requires asset_amount > 0 or
 *  token_amount > 0 and at least one output. */
void issueasset_base(CMutableTransaction& mtx, IssuanceSummary& summary, CAmount asset_amount, CAmount token_amount,
                     const CTxDestination& asset_dest, const CTxDestination& token_dest, bool blind,
                     const uint256& contract_hash, uint8_t denomination, const std::optional<SupervisionPolicy>& policy);

/** Writes a reissuance of the asset of entropy into input
 *  issuance_input_index (which must carry no issuance data) and inserts
 *  the output of asset_amount paying dest at a uniformly drawn position
 *  below the current output count. The input's blinding nonce is
 *  asset_blinder, or the value one for an all-zero blinder (a zero nonce
 *  would read as a new issuance). Requires at least one output, a positive
 *  amount and an index within the inputs. */
void reissueasset_base(CMutableTransaction& mtx, int issuance_input_index, CAmount asset_amount, const CTxDestination& dest,
                       const uint256& asset_blinder, const uint256& entropy);

#endif // KORVANE_RPC_RAWTRANSACTION_ISSUE_H
