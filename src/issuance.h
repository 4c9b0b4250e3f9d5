// Issuance identifiers: the entropy of an issuance, the asset id and the
// reissuance-token id derived from it, the count of issuances in a
// transaction, and the two builders that append an initial issuance to a
// genesis block. The derivations are consensus-critical: every subsystem
// that names an issued asset computes it here.
//
// The two-leaf node H2(left, right) is one SHA-256 compression of
// left||right from the standard initial state, written as its eight
// big-endian state words: no length block, no second hash.
#ifndef KORVANE_ISSUANCE_H
#define KORVANE_ISSUANCE_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <utility>
#include <vector>

class CBlock;

/** H2(double SHA-256 of the serialized prevout, contract_hash). */
void GenerateAssetEntropy(uint256& entropy, const COutPoint& prevout, const uint256& contract_hash);

/** H2(entropy, zero word). */
void CalculateAsset(CAsset& asset, const uint256& entropy);

/** H2(entropy, word two) for a confidential issuance, H2(entropy, word one)
 *  for an explicit one. */
void CalculateReissuanceToken(CAsset& token, const uint256& entropy, bool confidential);

/** One per non-null issuance amount and one per non-null token amount, over every input. */
unsigned int CountIssuances(const CTransaction& tx);

/** Appends to block one transaction issuing the asset of (prevout,
 *  contract_hash) to destinations, in order, and refreshes the merkle root.
 *  The amounts come from chain parameters and are not range-checked. */
void AddGenesisIssuance(CBlock& block, const COutPoint& prevout, const uint256& contract_hash,
                        const std::vector<std::pair<CScript, CAmount>>& destinations);

/** Appends an explicit issuance of asset_outputs outputs of asset_amount and
 *  token_outputs outputs of token_amount reissuance tokens, all paying
 *  script, and refreshes the merkle root. */
void AddGenesisIssuanceWithTokens(CBlock& block, const COutPoint& prevout, const uint256& contract_hash,
                                  int64_t asset_outputs, CAmount asset_amount, int64_t token_outputs,
                                  CAmount token_amount, const CScript& script);

#endif // KORVANE_ISSUANCE_H
