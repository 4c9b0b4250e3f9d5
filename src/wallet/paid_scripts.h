// The output scripts a wallet's transactions pay, gathered once by a load
// so that the descriptor managers keep the expansions of the indexes those
// transactions pay as they first make them, instead of making them again.
//
// It holds a 64-bit summary of each script, not the script: MayPay never
// answers no for a script added, and answers yes for another only when the
// summaries meet, which costs no more than keeping one index's expansion
// that its first use would have made anyway. Lookups search a sorted array,
// so no choice of scripts (those of others' outputs included) makes them
// slower than a binary search.
//
// Filled by one thread, then read-only: any thread may ask it after Seal().
#ifndef KORVANE_WALLET_PAID_SCRIPTS_H
#define KORVANE_WALLET_PAID_SCRIPTS_H

#include <script/script.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wallet {

class PaidScripts
{
public:
    /** Makes room for count scripts. */
    void Reserve(size_t count) { m_summaries.reserve(count); }
    /** Adds a script; only before Seal(). */
    void Add(const CScript& script);
    /** Sorts what was added; MayPay answers from then on. */
    void Seal();
    /** Whether script may be one added (never false for one that was). */
    bool MayPay(const CScript& script) const;
    bool Empty() const { return m_summaries.empty(); }

private:
    std::vector<uint64_t> m_summaries;
};

} // namespace wallet

#endif // KORVANE_WALLET_PAID_SCRIPTS_H
