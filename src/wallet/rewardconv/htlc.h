// The hashed-timelock script of both legs of a cross-chain swap: claimable
// with a 32-byte preimage of the hash and the claim key, or by the refund
// key after the lock time (OP_CHECKLOCKTIMEVERIFY); its two output forms
// (pay-to-script-hash on the sidechain, version-0 witness script hash on the
// parent chain); the check of the maker's parent-chain lock against the
// agreed terms; and the per-swap key pairs.
#ifndef KORVANE_WALLET_REWARDCONV_HTLC_H
#define KORVANE_WALLET_REWARDCONV_HTLC_H

#include <key.h>
#include <script/script.h>
#include <wallet/rewardconv/parent_reads.h>
#include <wallet/rewardconv/swaps.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wallet {

struct HtlcTerms {
    std::vector<unsigned char> hash;          //!< 32 bytes
    std::vector<unsigned char> claim_pubkey;  //!< 33 bytes
    std::vector<unsigned char> refund_pubkey; //!< 33 bytes
    int32_t locktime{0};
};

/** None unless the hash is 32 bytes and both keys valid compressed points. */
std::optional<CScript> BuildHtlcScript(const std::vector<unsigned char>& hash, const std::vector<unsigned char>& claim_pubkey,
                                       const std::vector<unsigned char>& refund_pubkey, uint32_t locktime);
/** The four parts of a script of exactly the HTLC form; never throws. */
std::optional<HtlcTerms> ParseHtlcScript(const CScript& script);
CScript HtlcScriptHashOutput(const CScript& script);
CScript HtlcWitnessOutput(const CScript& script);

/** Empty when the maker's parent-chain lock is what was agreed, else why not. */
std::string CheckMakerLock(const XchainSwap& swap, const ParentOutput& output);

/** A fresh secret (32 bytes) and its compressed public key (33 bytes). */
void MakeSwapKey(std::vector<unsigned char>& secret, std::vector<unsigned char>& pubkey);
/** The compressed key of 32 stored bytes; invalid for anything else. */
CKey SwapKeyFromBytes(const std::vector<unsigned char>& secret);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_HTLC_H
