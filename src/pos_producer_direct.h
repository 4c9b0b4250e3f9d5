// Direct proof-of-stake block production: one block built, signed and
// handed to validation by a node that holds the leader's key and, on
// committee chains, enough committee keys itself. ProducePosBlock proves the
// leader's eligibility with its VRF, selects the committee among the given
// keys, assembles the template, signs it as leader, makes the committee's
// countersignature in the form the block's challenge asks for (a BLS
// certificate of the members' records or of the public committee's seats, a
// MuSig2 aggregate signature, ECDSA countersignatures, or none for a single
// staker key), checks the proof and submits the block.
//
// Failures are values: false with exactly one error text and a code
// (PosProduceError). Nothing is submitted on a failure before submission.
// Error texts and results never carry key bytes. Private keys, the copies
// made here included, live in locked memory and are wiped when freed.
//
// Runs on the caller's thread (the producer thread or an RPC worker).
// g_chain_lock is taken only briefly: to read the tip, around the
// extra-nonce step and to check the connected block; never during VRF work,
// assembly, signing or block processing. The caller must hold neither
// g_chain_lock nor the mempool's lock, nor the stake registry's.
#ifndef KORVANE_POS_PRODUCER_DIRECT_H
#define KORVANE_POS_PRODUCER_DIRECT_H

#include <key.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <string>
#include <vector>

class CBlockIndex;
class CChainParameters;
namespace Consensus {
struct Params;
}
class ChainstateManager;
class CTxMemPool;

/** The result codes of direct production. */
enum class PosProduceError : int {
    NONE = 0,
    NOT_ELIGIBLE = 1,      //!< the leader key is not eligible for the slot
    INVALID_KEY = 2,       //!< a leader or committee key is invalid
    INVALID_PARAMETER = 3, //!< too many committee keys
    FAILED = 4,            //!< sortition, quorum, signing or assembly failed
    INTERNAL = 5,          //!< an internal or chain failure
};

/** The most committee keys one call takes. */
inline constexpr size_t MAX_DIRECT_COMMITTEE_KEYS = 100;

/** What a produced block was; filled only on success. */
struct PosBlockResult {
    uint256 hash;                //!< the submitted and connected block
    int32_t height{0};           //!< tip height + 1
    int64_t rank{0};             //!< the leader's schedule rank (0: primary leader)
    int32_t countersignatures{0};//!< committee members or seats that signed
    bool vrf{false};             //!< the chain uses VRF sortition
    uint256 vrf_output;          //!< the leader's VRF output; zero without VRF
    int64_t vrf_slot{0};         //!< the leader's slot score; 0 without VRF
};

/** Builds, signs and submits one block led by `leader`, countersigned with
 *  `committee` keys as the chain's challenge requires. True when the block
 *  is connected on the active chain. */
[[nodiscard]] bool ProducePosBlock(ChainstateManager& chainman, CTxMemPool& mempool, const CChainParameters& chainparams,
                                   const CKey& leader, const std::vector<CKey>& committee, PosBlockResult& result,
                                   std::string& error, PosProduceError& code);

/** Logs "<who>: no block at height <height>, block assembly failed:
 *  <reason>" the first time a (height, reason) pair is met; a repeat of the
 *  last pair only under the "validation" debug category. Thread-safe. */
void LogAssemblyFailure(const std::string& who, int32_t height, const std::string& reason);

/** The script a produced block's coinbase pays: the chain's mandatory
 *  destination, else OP_TRUE without proof of stake, else the payee block
 *  connection demands of a block led by leader on top of tip. */
[[nodiscard]] CScript ProducedBlockPayout(const Consensus::Params& consensus, const CPubKey& leader, const CBlockIndex* tip);

#endif // KORVANE_POS_PRODUCER_DIRECT_H
