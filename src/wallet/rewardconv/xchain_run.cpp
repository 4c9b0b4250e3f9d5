#include <wallet/rewardconv/conversions.h>

namespace wallet {

XchainRunResult RunXchainConversion(CWallet&, const krvdex::DexOffer&, CAmount)
{
    // The courier and the hashed-timelock swap are not part of this node
    // yet: a parent-coin target is refused before anything is committed.
    XchainRunResult result;
    result.error = "cross-chain swaps are not available on this node; nothing was spent";
    return result;
}

void ResumeXchainSwaps(CWallet&)
{
    // No swap is ever started here (see above), so none waits to be resumed.
}

} // namespace wallet
