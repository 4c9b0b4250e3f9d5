// A spendable output of a wallet transaction as the spending code lists it,
// and the grouping of listed outputs into the groups that coin selection
// picks whole: one group per output, or, when partial spends are avoided,
// outputs to one script together in groups of at most 100.
//
// A COutput refers to its wallet transaction and is valid only while that
// transaction stays in the wallet unchanged: callers hold the wallet lock
// from listing the outputs until the groups are no longer needed. What a
// record carries of its output (the opened amount and asset, the selection
// facts) is read when it is listed or prepared and is as valid as the
// record itself; a record without them reads the wallet when asked.
#ifndef KORVANE_WALLET_COUTPUT_H
#define KORVANE_WALLET_COUTPUT_H

#include <wallet/coinselection.h>

#include <optional>
#include <string>
#include <vector>

namespace wallet {

class CWallet;
class CWalletTx;

/** The most coins one group of the same script receives. */
static constexpr size_t MAX_OUTPUTS_PER_GROUP{100};

/** An output's opened data: the amount (-1 when the wallet cannot open
 *  it), the asset and both blinders (zero then). */
struct OpenedOutput {
    CAmount value{-1};
    CAsset asset;
    uint256 value_blinder;
    uint256 asset_blinder;
};

/** What grouping counts of an output's transaction. */
struct SelectionFacts {
    /** Whether the transaction spends the wallet's coins. */
    bool from_me{false};
    /** Its unconfirmed ancestors and descendants in the mempool. */
    size_t ancestors{0};
    size_t descendants{0};
};

class COutput
{
public:
    const CWalletTx* wtx;
    int n;
    /** The transaction's id and output n of it, kept when listed so that
     *  grouping and selection do not go back through the transaction. */
    uint256 txid;
    const CTxOut* txout{nullptr};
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
    /** The output opened when listed; unset in a record made without the
     *  wallet. */
    std::optional<OpenedOutput> opened;
    /** Set by PrepareSelectionFacts. */
    std::optional<SelectionFacts> facts;

    /** Opens the output (one read of the transaction's blinding data). */
    COutput(const CWallet& wallet, const CWalletTx& wtx_in, int n_in, int depth_in, bool spendable_in, bool solvable_in, bool safe_in,
            bool use_max_sig_in = false);
    COutput(const CWalletTx* wtx_in, int n_in, int depth_in, int input_bytes_in, bool spendable_in, bool solvable_in, bool safe_in,
            bool use_max_sig_in = false)
        : wtx(wtx_in), n(n_in), depth(depth_in), input_bytes(input_bytes_in), spendable(spendable_in), solvable(solvable_in),
          assume_max_sig(use_max_sig_in), safe(safe_in)
    {
        Locate();
    }

    /** "COutput(<txid>, <n>, <depth>) [<amount>] [<asset>]"; the wallet
     *  unblinds the output. */
    std::string ToString(const CWallet& wallet) const;

    /** Sets txid and txout from wtx and n. */
    void Locate();
    /** Sets opened from the wallet's blinding data of the output. */
    void Open(const CWallet& wallet);
    /** The opened amount and asset, from opened when set. */
    CAmount Value(const CWallet& wallet) const;
    CAsset Asset(const CWallet& wallet) const;
    /** The coin selection record of the output: its opened data and its
     *  input size. */
    InputCoin SelectionCoin(const CWallet& wallet) const;
    /** facts when set, else read from the wallet and the chain. */
    SelectionFacts Facts(const CWallet& wallet) const;
};

/** Sets the facts of every spendable output, so that the selection passes
 *  of one creation ask the wallet and the mempool once per output. */
void PrepareSelectionFacts(const CWallet& wallet, std::vector<COutput>& outputs);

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
/** Grouping by script (coin_sel_params avoids partial spends) both ways at
 *  once, ordering the outputs by script once: all as without positive_only;
 *  positive refers to the groups grouping with positive_only gives, in its
 *  order, each either in all (the same group) or in positive_own. */
void GroupSpendableOutputsBoth(const CWallet& wallet, const std::vector<COutput>& outputs, const CoinSelectionParams& coin_sel_params,
                               const CoinEligibilityFilter& filter, std::vector<OutputGroup>& all, std::vector<OutputGroup>& positive_own,
                               std::vector<const OutputGroup*>& positive);

} // namespace wallet

#endif // KORVANE_WALLET_COUTPUT_H
