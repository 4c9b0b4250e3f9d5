// Block proofs: the check that a header's solution satisfies its challenge
// (CheckProof, context-free), the check that the header names the challenge
// or target its parent requires (CheckChallenge), the check of a signed
// parent-chain header (CheckProofSignedParent), and the script evaluation
// the signed forms share (CheckProofGeneric, with SimpleSignatureChecker).
//
// Which proof applies follows the chain's mode flags: proof of work
// (g_signed_blocks false), signed blocks with the consensus signblockscript,
// signed blocks with dynamic-federation parameters (the header's current
// entry and its block-signing witness), or proof of stake (g_con_pos; the
// header's own challenge, checked by script or by the aggregated-committee
// and committee-certificate rules under -posaggcommittee / -posbls).
//
// Signatures cover the header hash, which leaves out the solution and the
// block-signing witness. Size limits are checked before any signature work.
// All checks are pure functions of their arguments and the settings fixed at
// start-up; they take no lock and may run on any thread. Headers come from
// peers: every malformed proof yields false, never a crash.
#ifndef KORVANE_BLOCK_PROOF_H
#define KORVANE_BLOCK_PROOF_H

#include <primitives/block.h>
#include <script/script.h>
#include <script/signature_checker.h>
#include <uint256.h>

#include <cstdint>
#include <vector>

class CBlockIndex;
namespace Consensus {
struct Params;
}

/** Script-verification flags of a block proof: script hash, strict
 *  encoding, low S, empty multisignature dummy, push-only solution, minimal
 *  pushes, clean stack and witness. */
static constexpr uint32_t BLOCK_PROOF_VERIFY_FLAGS = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_STRICT_ENCODING | SCRIPT_VERIFY_LOW_S_SIGNATURES |
                                                     SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY | SCRIPT_VERIFY_PUSH_ONLY_SCRIPTSIG |
                                                     SCRIPT_VERIFY_MINIMAL_PUSHES | SCRIPT_VERIFY_CLEAN_STACK | SCRIPT_VERIFY_WITNESS;
/** The flags of an evaluation without witness items: signatures in the
 *  solution carry no sighash byte. */
static constexpr uint32_t BLOCK_PROOF_SOLUTION_VERIFY_FLAGS = BLOCK_PROOF_VERIFY_FLAGS | SCRIPT_VERIFY_NO_HASHTYPE_BYTE;

/** Checks ECDSA signatures against one fixed hash, whatever script code or
 *  signature version the engine passes. With sighash_byte, a signature must
 *  end with the byte 1 (sign all); the bytes are verified as received (the
 *  lax DER reader ignores what follows the two integers). Every
 *  other check (Schnorr, lock times, Simplicity) fails. */
class SimpleSignatureChecker : public BaseSignatureChecker
{
public:
    const uint256 hash;
    const bool sighash_byte;

    SimpleSignatureChecker(const uint256& hash_in, bool sighash_byte_in) : hash(hash_in), sighash_byte(sighash_byte_in) {}

    bool CheckEcdsaSignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey, const CScript& script_code,
                             SigVersion sigversion, uint32_t flags) const override;
};

/** Evaluates solution (signature script) and witness against challenge
 *  over the header hash. A witness makes it a dynamic-federation proof:
 *  signatures then carry a sighash byte. False for an empty challenge, and
 *  when the solution, or the witness in its serialized form, is longer than
 *  limit bytes. */
[[nodiscard]] bool CheckProofGeneric(const CBlockHeader& block, uint32_t limit, const CScript& challenge, const CScript& solution,
                                     const CWitnessStack& witness);

/** The context-free proof check of a header (not the genesis block's). */
[[nodiscard]] bool CheckProof(const CBlockHeader& block, const Consensus::Params& params);

/** Whether block names the challenge (or, with proof of work, the target)
 *  that the block after prev must carry. The caller holds the chain-state
 *  lock. A trimmed prev must be restored by the caller first (chain storage
 *  reloads it); a trimmed prev fails, as its challenge is not at hand. */
[[nodiscard]] bool CheckChallenge(const CBlockHeader& block, const CBlockIndex& prev, const Consensus::Params& params);

/** The proof check of a signed parent-chain header against the consensus
 *  parent_chain_signblockscript; a header with dynamic-federation
 *  parameters fails. */
[[nodiscard]] bool CheckProofSignedParent(const CBlockHeader& block, const Consensus::Params& params);

#endif // KORVANE_BLOCK_PROOF_H
