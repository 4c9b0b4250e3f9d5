// Covenant offers: an output holding the offered asset under a taproot leaf
// that lets anyone take part or all of it when the same transaction pays the
// maker in the wanted asset at the offer's price and returns any remainder
// to the same covenant. For spending input i, output 2i pays the maker and
// output 2i+1, when present, carries the remainder back.
//
// Everything here is pure: results depend on the arguments only, and bad
// terms give a result with ok false (the caller reports), never a throw.
#ifndef KORVANE_WALLET_RPC_COVENANT_H
#define KORVANE_WALLET_RPC_COVENANT_H

#include <primitives/asset.h>
#include <script/script.h>

#include <array>
#include <cstdint>
#include <vector>

namespace wallet {

/** The leaf version of covenant scripts, also the base of the control
 *  block's first byte. */
constexpr uint8_t COVENANT_LEAF_VERSION = 0xc4;

/** The terms of an offer's covenant. */
struct CovenantTerms {
    CAsset offered_asset;  //!< asset held by the covenant
    CAsset wanted_asset;   //!< asset the maker is paid in
    int64_t rate_num{0};   //!< wanted units per rate_den offered units
    int64_t rate_den{0};
    int64_t min_lot{0};    //!< smallest fill and smallest remainder
    std::vector<unsigned char> maker_program; //!< 32-byte v1 witness program
    std::vector<unsigned char> internal_key;  //!< 32-byte x-only key
    std::vector<std::vector<unsigned char>> merkle_path; //!< 32 bytes each, control-block order
};

struct CovenantFill {
    int64_t taken{0};
    int64_t price{0};     //!< owed to the maker, in the wanted asset
    int64_t remainder{0}; //!< left in the covenant
    bool remainder_needed{false};
    bool ok{false};
};

struct CovenantOutput {
    CScript script_pubkey; //!< OP_1 <32-byte output key>
    CScript leaf_script;
    std::vector<unsigned char> control_block;
    bool ok{false};
};

/** 8 bytes, least significant first. */
std::array<unsigned char, 8> LE64Bytes(int64_t value);

/** Checks and prices taking `requested` from a covenant output worth
 *  `available`: both positive, requested at most available and at least the
 *  minimum, a remainder of 0 or at least the minimum, positive rate terms and
 *  a positive price. */
CovenantFill PlanCovenantFill(const CovenantTerms& terms, int64_t available, int64_t requested);

/** The leaf script enforcing the terms on the spending input's outputs. */
CScript BuildCovenantScript(const CAsset& offered_asset, const CAsset& wanted_asset, int64_t rate_num, int64_t rate_den,
                            int64_t min_lot, const std::vector<unsigned char>& maker_program);

/** 0xc4 + parity, the internal key, then the path entries in order. */
std::vector<unsigned char> BuildControlBlock(const std::vector<unsigned char>& internal_key,
                                             const std::vector<std::vector<unsigned char>>& merkle_path, int parity);

/** The covenant's output script, leaf script and control block; ok false for
 *  malformed keys, programs, path entries or rate terms below 1, or a failed
 *  tweak. */
CovenantOutput BuildCovenantOutput(const CovenantTerms& terms);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_COVENANT_H
