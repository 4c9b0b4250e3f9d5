// Peg-in witnesses: the six-item proof a peg-in input carries (claimed
// amount, asset, parent genesis hash, claim script, parent transaction,
// merkle proof of it), its creation, its splitting into parts, the output it
// claims, and its full validation against the chain parameters and the
// federation peg scripts in force.
//
// Every reader here takes outside bytes. IsValidPeginWitness answers true or
// false with a message and never throws for bad input; nothing is asserted
// about a witness. The parent chain is a proof-of-work chain (its headers
// must meet the chain's parent target) or, when parent_chain_signblockscript
// is set, a signed-block chain of this chain's own kind.
#ifndef KORVANE_PEGIN_WITNESS_H
#define KORVANE_PEGIN_WITNESS_H

#include <consensus/amount.h>
#include <fedpegscript.h>
#include <merkleblock.h>
#include <pegins.h>
#include <primitives/asset.h>
#include <primitives/rudezu/transaction.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace Consensus {
struct Params;
}

/** Asks the parent daemon whether the parent block has at least depth
 *  confirmations and (tx_count non-zero) that many transactions. False also
 *  when the daemon cannot be reached. */
using ParentBlockConfirmation = std::function<bool(const uint256& block_hash, int depth, uint32_t tx_count)>;

/** Installs the parent daemon call (an empty function: no daemon, every
 *  question answered no). Returns the previous one. */
ParentBlockConfirmation SetParentBlockConfirmation(ParentBlockConfirmation confirm);

/** The installed parent daemon call (start-up installs the parent-daemon
 *  client's IsConfirmedRudezuBlock); false when none is installed. */
[[nodiscard]] bool AskParentBlockConfirmed(const uint256& block_hash, int depth, uint32_t tx_count);

/** nBits decodes to a positive target without overflow, not above the
 *  chain's parent target, and hash (as a number) is not above it. */
[[nodiscard]] bool CheckParentProofOfWork(const uint256& hash, uint32_t nBits, const Consensus::Params& params);

/** Output n's value (the caller checked n). */
[[nodiscard]] bool GetAmountFromParentChainPegin(CAmount& amount, const Sidechain::Rudezu::CTransaction& tx, uint32_t n);
/** Output n's value when it and its asset are explicit and the asset is the
 *  parent's pegged asset (the caller checked n). */
[[nodiscard]] bool GetAmountFromParentChainPegin(CAmount& amount, const CTransaction& tx, uint32_t n, const Consensus::Params& params);

/** Full validation of a peg-in input's witness spending prevout. On failure
 *  err receives the reason, except for a wrong pegged asset (err untouched).
 *  too_shallow, when given, is false unless the depth check failed. With
 *  ask_parent and -validatepegin the parent daemon is asked last. */
[[nodiscard]] bool IsValidPeginWitness(const CWitnessStack& pegin_witness, const FedpegScriptList& fedpegscripts, const COutPoint& prevout,
                                       std::string& err, bool ask_parent, bool* too_shallow = nullptr);

/** The six items; the transaction is written without witness data. Throws
 *  std::ios_base::failure "Amount serialization is invalid." should the
 *  amount not give 8 bytes. */
CWitnessStack CreatePeginWitness(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                 const Sidechain::Rudezu::SharedTransaction& tx, const ParentMerkleBlock& merkle_block);
CWitnessStack CreatePeginWitness(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                 const SharedTransaction& tx, const MerkleBlock& merkle_block);

using PeginParentTransaction = std::variant<std::monostate, Sidechain::Rudezu::SharedTransaction, SharedTransaction>;
using PeginTransactionProof = std::variant<std::monostate, ParentMerkleBlock, MerkleBlock>;

/** The six items parsed without checks, the transaction and proof of the
 *  kind the selected chain's parent has. False for another item count or
 *  an asset or genesis hash that is not 32 bytes; read errors throw
 *  std::ios_base::failure. */
[[nodiscard]] bool SplitPeginWitness(const CWitnessStack& pegin_witness, CAmount& value, CAsset& asset, uint256& genesis_hash, CScript& claim_script,
                                     PeginParentTransaction& tx, PeginTransactionProof& proof);

/** The output a peg-in claims: explicit asset (item 1), explicit amount
 *  (item 0), item 3 as script. The default output for fewer than 4 items
 *  or an asset item that is not 32 bytes; a short item 0 throws
 *  std::ios_base::failure. Validity is IsValidPeginWitness's concern. */
CTxOut ClaimedOutputFromPeginWitness(const CWitnessStack& pegin_witness);

#endif // KORVANE_PEGIN_WITNESS_H
