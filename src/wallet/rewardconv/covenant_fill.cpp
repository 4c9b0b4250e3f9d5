#include <wallet/rewardconv/conversions.h>

namespace wallet {

CovenantFillResult ExecuteCovenantFill(CWallet&, const krvdex::CovenantFillStep& step, CAmount, std::set<COutPoint>&)
{
    CovenantFillResult result;
    if (!step.offer.covenant) {
        result.error = "offer is not covenant-backed";
        return result;
    }
    result.error = "covenant terms are not self-consistent";
    return result;
}

} // namespace wallet
