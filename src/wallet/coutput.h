// A spendable output of a wallet transaction as the spending code lists it,
// and the grouping of listed outputs into the groups that coin selection
// picks whole: one group per output, or, when partial spends are avoided,
// outputs to one script together in groups of at most 100.
//
// A COutput refers to its wallet transaction and is valid only while that
// transaction stays in the wallet unchanged: callers hold the wallet lock
// from listing the outputs until the groups are no longer needed.
#ifndef KORVANE_WALLET_COUTPUT_H
#define KORVANE_WALLET_COUTPUT_H

#include <wallet/coinselection.h>

#include <string>
#include <vector>

namespace wallet {

class CWallet;
class CWalletTx;

/** The most coins one group of the same script receives. */
static constexpr size_t MAX_OUTPUTS_PER_GROUP{100};

class COutput
{
public:
    const CWalletTx* wtx;
    int n;
    /** Confirmation depth when listed (0 = unconfirmed). */
    int depth;
    /** Estimated virtual size of a signed input spending it; -1 unknown. */
    int input_bytes;
    /** The wallet can sign for it (or a solvable watch-only output the coin
     *  control allows). */
    bool spendable;
    /** The wallet knows the scripts needed to sign it. */
    bool solvable;
    /** Size estimates assume maximum-size signatures. */
    bool assume_max_sig;
    bool safe;

    COutput(const CWallet& wallet, const CWalletTx& wtx_in, int n_in, int depth_in, bool spendable_in, bool solvable_in, bool safe_in,
            bool use_max_sig_in = false);
    COutput(const CWalletTx* wtx_in, int n_in, int depth_in, int input_bytes_in, bool spendable_in, bool solvable_in, bool safe_in,
            bool use_max_sig_in = false)
        : wtx(wtx_in), n(n_in), depth(depth_in), input_bytes(input_bytes_in), spendable(spendable_in), solvable(solvable_in),
          assume_max_sig(use_max_sig_in), safe(safe_in) {}

    /** "COutput(<txid>, <n>, <depth>) [<amount>] [<asset>]"; the wallet
     *  unblinds the output. */
    std::string ToString(const CWallet& wallet) const;
};

/** Whether output n has anything but an explicit 9-byte value and an
 *  explicit 33-byte asset. */
bool IsOutputConfidential(const CWalletTx& wtx, int n);

/** Stable compaction keeping the records whose output is explicit; returns
 *  the new end (the caller erases the rest). */
std::vector<COutput>::iterator KeepExplicitOutputs(std::vector<COutput>::iterator first, std::vector<COutput>::iterator last);

/** The non-change output a change output came from, following first inputs
 *  back through the wallet's own transactions; never fails. */
const CTxOut& FindOriginOfChange(const CWallet& wallet, const CTransaction& tx, int n);

/** The spendable outputs as groups under filter (see the file comment); the
 *  wallet must be attached to a chain (ancestry counts). */
std::vector<OutputGroup> GroupSpendableOutputs(const CWallet& wallet, const std::vector<COutput>& outputs,
                                               const CoinSelectionParams& coin_sel_params, const CoinEligibilityFilter& filter,
                                               bool positive_only);

} // namespace wallet

#endif // KORVANE_WALLET_COUTPUT_H
