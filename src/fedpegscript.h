// Federation peg scripts: the contract tweak that commits a deposit address
// to a claim script (every public key of the federation script moved by
// HMAC-SHA256(key, claim script)·G), the recognition of the timelocked
// two-branch federation script whose emergency branch is never tweaked, and
// the list of (output program, federation script) pairs in force for
// peg-ins at a block, newest first.
//
// CalculateContract reads scripts from peers, RPC and federation
// parameters: a script it cannot tweak gives no contract (never an empty or
// untweaked script, whose address would be payable by anyone). The list
// walks the block tree: callers hold the chain-state lock.
#ifndef KORVANE_FEDPEGSCRIPT_H
#define KORVANE_FEDPEGSCRIPT_H

#include <pegins.h>
#include <script/script.h>

#include <optional>
#include <utility>
#include <vector>

class CBlockIndex;
namespace Consensus {
struct Params;
}

/** (fedpeg_program, fedpegscript) pairs, newest first. */
using FedpegScriptList = std::vector<std::pair<CScript, CScript>>;

/** The federation script with each 33-byte push (while keys are tweaked)
 *  replaced by the key tweaked with the claim script, other pushes
 *  re-encoded with the shortest length prefix, other operations copied as
 *  their opcode byte; reading stops at the first unreadable operation.
 *  Nothing when a 33-byte push that must be tweaked is no valid key. */
[[nodiscard]] std::optional<CScript> CalculateContract(const CScript& federation_script, const CScript& claim_script);

/** Whether script has the timelocked two-branch form (OP_DEPTH x OP_EQUAL
 *  OP_IF T1 ... OP_ELSE delay OP_CHECKSEQUENCEVERIFY OP_DROP T2 ... OP_ENDIF
 *  OP_CHECKMULTISIG), whose keys after OP_ELSE stay untweaked. */
[[nodiscard]] bool IsTimelockedFederationScript(const CScript& script);

/** The pairs valid for peg-ins in the block after pblockindex (next_block)
 *  or in pblockindex itself, at most total_valid_epochs of them. Entries
 *  walked must carry their dynamic-federation parameters (not trimmed). */
FedpegScriptList GetValidFedpegScripts(const CBlockIndex* pblockindex, const Consensus::Params& consensus, bool next_block);

/** FindPeginOutputIndex with the contract tweak. */
template <typename Tx>
uint32_t FindPeginOutputIndex(const Tx& tx, const CScript& claim_script, const FedpegScriptList& fedpegscripts)
{
    return FindPeginOutputIndex(tx, claim_script, fedpegscripts, &CalculateContract);
}

#endif // KORVANE_FEDPEGSCRIPT_H
