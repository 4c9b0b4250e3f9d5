// Signet block solutions (BIP 325 on this chain's transaction form): every
// block of a signet-style chain carries, inside its coinbase's witness
// commitment, a solution to the chain's signet challenge. The solution is
// checked by building two virtual transactions, one paying to the challenge
// and one spending that payment with the solution, and running the script
// engine on the spend. The spend signs a digest of the block's version,
// parent, time and a merkle root over the transactions with the solution
// cut out of the coinbase, so the solution cannot cover itself.
//
// Blocks come from peers: malformed commitments and solutions yield no
// result or false, never an exception. Pure functions; any thread.
#ifndef KORVANE_SIGNET_H
#define KORVANE_SIGNET_H

#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/verify_flags.h>

#include <array>
#include <cstdint>
#include <optional>

namespace Consensus {
struct Params;
}

/** The four bytes that open the signet section of a witness commitment. */
static constexpr std::array<unsigned char, 4> SIGNET_HEADER{0xec, 0xc7, 0xda, 0xa2};

/** Script-verification flags of a signet solution: script hash, strict
 *  DER, empty multisignature dummy and witness. */
static constexpr uint32_t SIGNET_SOLUTION_VERIFY_FLAGS =
    SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY | SCRIPT_VERIFY_WITNESS;

/** The pair of virtual transactions of one block's signet check. */
class SignetTxs
{
    SignetTxs(const CTransaction& to_spend, const CTransaction& to_sign) : m_to_spend(to_spend), m_to_sign(to_sign) {}

public:
    /** Pays to the challenge; its input script pushes the 72-byte block data. */
    const CTransaction m_to_spend;
    /** Spends m_to_spend's output 0 with the block's solution. */
    const CTransaction m_to_sign;

    /** None for a block without transactions or without a witness
     *  commitment, or with a solution that does not read as exactly one
     *  script and one witness stack. A commitment without a signet section
     *  gives a spend with empty input script and witness. */
    [[nodiscard]] static std::optional<SignetTxs> Create(const CBlock& block, const CScript& challenge);
};

/** Whether block solves the chain's signet challenge; the genesis block
 *  always does. Failures are logged to the validation debug category. */
[[nodiscard]] bool CheckSignetBlockSolution(const CBlock& block, const Consensus::Params& consensusParams);

#endif // KORVANE_SIGNET_H
