// Cell layouts shared by the introspection jets (internal to them).
//
//   hash                 256 cells, word 0 first, each word most significant bit first
//   confidential value   258: tag 1, one padding cell, 256 explicit cells; or
//                        tag 0, parity, 256-cell x coordinate
//   confidential amount  258: tag 1, 193 padding cells, 64-cell amount; or
//                        tag 0, parity, 256-cell x coordinate
//   Maybe X              tag 0 and X's cells of padding, or tag 1 then X
#ifndef KORVANE_SIMPLICITY_QUILLON_JETS_INTRO_CELLS_H
#define KORVANE_SIMPLICITY_QUILLON_JETS_INTRO_CELLS_H

#include <simplicity/frame.h>
#include <simplicity/quillon/env.h>
#include <simplicity/quillon/exec.h>
#include <simplicity/quillon/ops.h>
#include <simplicity/sha256.h>

#include <cstddef>
#include <cstdint>

namespace quillon_jets {

inline constexpr size_t HASH_CELLS = 256;
inline constexpr size_t VALUE_CELLS = 258;
inline constexpr size_t AMOUNT_CELLS = 258;
inline constexpr size_t OUTPOINT_CELLS = 288;
/** The padding between an explicit amount's tag and its 64 cells. */
inline constexpr size_t AMOUNT_PADDING = 193;

inline void WriteHash(Frame* dst, const Sha256Midstate& h)
{
    for (uint32_t w : h.s) write32(dst, w);
}

inline Sha256Midstate ReadHash(Frame* src)
{
    Sha256Midstate h;
    for (uint32_t& w : h.s) w = read32(src);
    return h;
}

/** The nothing of a Maybe whose value takes `cells` cells. */
inline void WriteNothing(Frame* dst, size_t cells)
{
    writeBit(dst, false);
    skipBits(dst, cells);
}

/** An asset or a nonce. An absent one (which a valid transaction does not
 *  have for an asset) is written as an even commitment of its zero words. */
inline void WriteValue(Frame* dst, const ConfidentialValue& v)
{
    if (v.prefix == CONFIDENTIAL_EXPLICIT) {
        writeBit(dst, true);
        skipBits(dst, 1);
    } else {
        writeBit(dst, false);
        writeBit(dst, v.prefix == CONFIDENTIAL_ODD);
    }
    WriteHash(dst, v.x);
}

/** An amount; one no field set (prefix 0) is the explicit 0. */
inline void WriteAmount(Frame* dst, const ConfidentialAmount& a)
{
    if (a.prefix == CONFIDENTIAL_EVEN || a.prefix == CONFIDENTIAL_ODD) {
        writeBit(dst, false);
        writeBit(dst, a.prefix == CONFIDENTIAL_ODD);
        WriteHash(dst, a.commitment);
    } else {
        writeBit(dst, true);
        skipBits(dst, AMOUNT_PADDING);
        write64(dst, a.prefix == CONFIDENTIAL_EXPLICIT ? a.explicitValue : 0);
    }
}

/** The explicit amount 0, as a reissuance's token amount is read and hashed. */
inline ConfidentialAmount ExplicitZero()
{
    ConfidentialAmount a{};
    a.explicitValue = 0;
    a.prefix = CONFIDENTIAL_EXPLICIT;
    return a;
}

/** The token amount of an input with an issuance: a new issuance's own, a
 *  reissuance's explicit 0. */
inline ConfidentialAmount TokenAmount(const SimplicityTxInput& in)
{
    return in.issuanceType == NEW_ISSUANCE ? in.issuanceTokenAmount : ExplicitZero();
}

} // namespace quillon_jets

#endif // KORVANE_SIMPLICITY_QUILLON_JETS_INTRO_CELLS_H
