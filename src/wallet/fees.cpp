/*
 * Picks one candidate rate for a spend, then raises it to floors that depend on its source. An
 * explicit or configured rate meets at most the required floor, while an estimated or fallback
 * rate is first lifted to the mempool minimum. The discard rate is worked out separately, from an
 * estimate of its own.
 */
#include <wallet/fees.h>

#include <interfaces/chain.h>
#include <policy/fees.h>
#include <pos/policy_asset.h>
#include <util/fees.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

CFeeRate GetRequiredFeeRate(const CWallet& wallet)
{
    return std::max(wallet.chain().relayMinFee(), wallet.m_min_fee);
}

CAmount GetRequiredFee(const CWallet& wallet, unsigned int size)
{
    return GetRequiredFeeRate(wallet).GetFee(size);
}

CFeeRate GetMinimumFeeRate(const CWallet& wallet, const CCoinControl& coin_control, SmartFeeDetail* details)
{
    CFeeRate rate;
    if (coin_control.m_feerate) {
        rate = *coin_control.m_feerate;
        if (details) details->reason = FEE_REASON_USER_FEE;
        // An override is the caller's final word: no floor at all.
        if (coin_control.m_override_fee_rate) return rate;
    } else if (!coin_control.m_confirm_target && wallet.m_pay_tx_fee != CFeeRate(0)) {
        rate = wallet.m_pay_tx_fee;
        if (details) details->reason = FEE_REASON_USER_FEE;
    } else {
        // A confirm target in the coin control leads here even when the wallet has a configured
        // pay rate.
        const unsigned int target = coin_control.m_confirm_target.value_or(wallet.m_confirm_target);
        bool conservative;
        if (coin_control.m_fee_mode == FEE_MODE_CONSERVATIVE) {
            conservative = true;
        } else if (coin_control.m_fee_mode == FEE_MODE_ECONOMICAL) {
            conservative = false;
        } else {
            // With no mode chosen, a replaceable spend takes the economical estimate, since its
            // fee can still be raised later.
            conservative = !coin_control.m_signal_rbf.value_or(wallet.m_signal_rbf);
        }
        rate = wallet.chain().estimateSmartFee(int(target), conservative, details);
        if (rate == CFeeRate(0)) {
            rate = wallet.m_fallback_fee;
            if (details) details->reason = FEE_REASON_FALLBACK_FEE;
            // Zero leaves before both floors, so having neither estimate nor fallback stays
            // distinguishable from a floored rate.
            if (wallet.m_fallback_fee == CFeeRate(0)) return rate;
        }
        const CFeeRate mempool_min = wallet.chain().mempoolMinFee();
        if (rate < mempool_min) {
            rate = mempool_min;
            if (details) details->reason = FEE_REASON_MEMPOOL_FLOOR;
        }
    }
    const CFeeRate required = GetRequiredFeeRate(wallet);
    // An estimate of 1500 under a mempool minimum of 2000 is 2000 by now; a required rate of 2500
    // makes it 2500 and replaces the reason too.
    if (rate < required) {
        rate = required;
        if (details) details->reason = FEE_REASON_MIN_REQUIRED;
    }
    return rate;
}

CAmount GetMinimumFee(const CWallet& wallet, unsigned int size, const CCoinControl& coin_control, SmartFeeDetail* details)
{
    const CAsset asset = coin_control.m_fee_asset.value_or(g_policy_asset);
    return GetMinimumFeeRate(wallet, coin_control, details).GetFeeInAsset(size, asset);
}

CFeeRate GetDiscardRate(const CWallet& wallet)
{
    const unsigned int longest = wallet.chain().estimateMaxBlocks();
    CFeeRate rate = wallet.chain().estimateSmartFee(int(longest), false, nullptr);
    // A zero estimate must not enter the minimum, where it would always win over the configured
    // rate.
    rate = rate == CFeeRate(0) ? wallet.m_discard_rate : std::min(rate, wallet.m_discard_rate);
    return std::max(rate, wallet.chain().relayDustFee());
}

} // namespace wallet
