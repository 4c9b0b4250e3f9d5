/*
 * Spreads a sale greedily over the matching covenant offers. PlanCovenantFills filters the book,
 * sorts it by OfferRate and walks it once, using MulDivFloor128 to turn each give into a receive
 * at that offer's own ratio. A skipped offer leaves the remainder untouched for the next, so a
 * plan may place less than asked; total_give tells how much.
 */
#include <wallet/rewardconv/fill_plan.h>

#include <algorithm>
#include <limits>

namespace krvdex {

int64_t MulDivFloor128(int64_t a, int64_t b, int64_t c)
{
    if (c == 0) return 0;
    // The cast comes before the product, so the multiplication itself is done in 128 bits.
    // Division truncates toward zero: 7 * 1 / 2 gives 3.
    const __int128 quotient = static_cast<__int128>(a) * b / c;
    if (quotient > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (quotient < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(quotient);
}

std::optional<CovenantFillPlan> PlanCovenantFills(const std::vector<DexOffer>& offers, const CAsset& have, const CAsset& want,
                                                  CAmount amount)
{
    if (amount < 1) return std::nullopt;
    std::vector<DexOffer> candidates;
    for (const DexOffer& offer : offers) {
        if (offer.offer_asset != want || offer.want_asset != have || offer.offer_is_parent || offer.want_is_parent) continue;
        if (!offer.covenant || offer.covenant->asset_a != want || offer.covenant->asset_b != have) continue;
        candidates.push_back(offer);
    }
    if (candidates.empty()) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DexOffer& a, const DexOffer& b) { return OfferRate(a) > OfferRate(b); });
    const DexOffer& best = candidates.front();
    // The negated comparison also refuses a NaN rate. A want_amount of at least 1 keeps the
    // divisor of reference_receive from being zero.
    if (best.want_amount < 1 || !(OfferRate(best) > 0.0)) return std::nullopt;

    CovenantFillPlan plan;
    CAmount remaining = amount;
    for (const DexOffer& offer : candidates) {
        if (remaining < 1) break;
        CAmount give;
        if (offer.want_amount >= remaining) {
            give = remaining;
        } else if (offer.want_amount >= 1) {
            give = offer.want_amount;
        } else {
            continue;
        }
        const CAmount receive = MulDivFloor128(give, offer.offer_amount, offer.want_amount);
        if (receive <= 0) continue;
        const CAmount min_lot = offer.covenant->min_lot;
        if (min_lot >= 1) {
            if (receive < min_lot) continue;
            // A partial take must leave a full lot behind. With offer_amount 1000 and min_lot 100,
            // receiving 950 would leave 50 and is skipped, while 900 leaves 100 and passes.
            if (receive < offer.offer_amount && offer.offer_amount - receive < min_lot) continue;
        }
        plan.steps.push_back(CovenantFillStep{offer, give, receive});
        // Saturating: a book of many huge offers cannot wrap the total.
        plan.total_receive = plan.total_receive > std::numeric_limits<CAmount>::max() - receive
                                 ? std::numeric_limits<CAmount>::max()
                                 : plan.total_receive + receive;
        remaining -= give;
    }
    if (plan.steps.empty()) return std::nullopt;
    plan.total_give = amount - remaining;
    plan.reference_receive = MulDivFloor128(plan.total_give, best.offer_amount, best.want_amount);
    return plan;
}

} // namespace krvdex
