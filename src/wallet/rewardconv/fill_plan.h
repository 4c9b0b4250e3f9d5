// The sale of an amount of one asset across the covenant-backed offers of a
// book that give the wanted asset for it: best rate first, each offer taken
// at most once, every take either emptying the offer or leaving at least its
// covenant's minimum lot. Pure computation.
#ifndef KORVANE_WALLET_REWARDCONV_FILL_PLAN_H
#define KORVANE_WALLET_REWARDCONV_FILL_PLAN_H

#include <wallet/rewardconv/offers.h>

#include <optional>
#include <vector>

namespace krvdex {

struct CovenantFillStep {
    DexOffer offer;
    CAmount give{0};    //!< of the reward asset
    CAmount receive{0}; //!< of the target asset
};

struct CovenantFillPlan {
    CAmount total_receive{0};
    CAmount reference_receive{0}; //!< total_give at the best offer's rate
    CAmount total_give{0};
    std::vector<CovenantFillStep> steps;
};

/** a * b / c truncated, the product in 128 bits, the quotient saturated to
 *  the signed 64-bit range; 0 when c is 0. */
int64_t MulDivFloor128(int64_t a, int64_t b, int64_t c);

/** Empty when nothing can be placed. */
std::optional<CovenantFillPlan> PlanCovenantFills(const std::vector<DexOffer>& offers, const CAsset& have, const CAsset& want,
                                                  CAmount amount);

} // namespace krvdex

#endif // KORVANE_WALLET_REWARDCONV_FILL_PLAN_H
