// What the listing of spendable coins keeps of each wallet output: the
// descriptor manager the wallet's script index names first for the output's
// script, the index at which that manager produces it and, once asked, the
// manager's solvability and signed input sizes of it. A wallet transaction
// holds one entry per output; an entry is stamped with the index's counters
// (see wallet/script_owners.h) and is used only while they are unchanged,
// so it always gives what asking the index and the manager would. The
// caller holds the wallet lock, which guards the entries.
#ifndef KORVANE_WALLET_OUTPUT_OWNER_H
#define KORVANE_WALLET_OUTPUT_OWNER_H

#include <cstdint>

namespace wallet {

class CWalletTx;
class DescriptorScriptPubKeyMan;
class ScriptOwnerIndex;

struct OutputOwnerEntry {
    /** The index's Changes() and Additions() when filled; 0: never. */
    uint64_t changes{0};
    uint64_t additions{0};
    /** The index's bucket of the script (set when it has no owner). */
    uint32_t bucket{0};
    /** The first holder of the script; null when it has none. */
    const DescriptorScriptPubKeyMan* owner{nullptr};
    int32_t index{-1};
    /** The owner's SolveAt answers: -1 not yet asked, else 0 or 1; the
     *  input sizes without and with maximum signatures, -2 not yet asked. */
    int8_t solvable{-1};
    int input_bytes[2]{-2, -2};
};

/** Output n's entry of wtx, current against index (looked up again when
 *  not); its owner is null when no manager holds the script. */
const OutputOwnerEntry& CurrentOutputOwner(const ScriptOwnerIndex& index, const CWalletTx& wtx, unsigned int n);

/** The owner's solvability of output n (an entry with an owner, just made
 *  current) and its signed input size in input_bytes, kept in the entry. */
bool SolveOwnedOutput(const CWalletTx& wtx, unsigned int n, bool use_max_sig, int& input_bytes);

} // namespace wallet

#endif // KORVANE_WALLET_OUTPUT_OWNER_H
