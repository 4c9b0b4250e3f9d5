// Re-checking the most recent blocks of a chain state at start-up against
// what is stored: read back, block rules, undo data, disconnection on a
// scratch coins view and, at the top level, connection again with the
// consensus rules. Nothing stored is changed: all coins work happens on a
// scratch cache over the given view that is thrown away.
#ifndef KORVANE_VALIDATION_VERIFY_H
#define KORVANE_VALIDATION_VERIFY_H

class CChainState;
class CCoinsView;
namespace Consensus {
struct Params;
}

/** Default -checkblocks and -checklevel. */
static constexpr int DEFAULT_CHECKBLOCKS = 6;
static constexpr unsigned int DEFAULT_CHECKLEVEL = 3;

/** One verification pass; its life frames the "Verifying blocks…" progress
 *  display. */
class ChainVerifier
{
public:
    ChainVerifier();
    ~ChainVerifier();
    ChainVerifier(const ChainVerifier&) = delete;
    ChainVerifier& operator=(const ChainVerifier&) = delete;

    /** Checks the last nCheckDepth blocks (≤ 0 or beyond the chain: all but
     *  the genesis block) at nCheckLevel (clamped to 0..4): 0 read, 1 block
     *  rules, 2 undo data, 3 disconnection while the scratch view fits the
     *  coins cache budget, 4 connection again. False after one logged error.
     *  Expects g_chain_lock held. */
    [[nodiscard]] bool VerifyDB(CChainState& chainstate, const Consensus::Params& consensus_params, CCoinsView& coinsview,
                                int nCheckLevel, int nCheckDepth);
};

#endif // KORVANE_VALIDATION_VERIFY_H
