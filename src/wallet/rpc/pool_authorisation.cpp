// The payment that authorises a staking-pool record: from the hardening
// height on, consensus accepts a transaction creating a delegation or payout
// record only when it also spends a payment to the authorising key's
// witness key-hash output. The payment stays committed when the record's
// own send fails afterwards (a later attempt makes a new one).
#include <wallet/rpc/staking.h>

#include <chainparams.h>
#include <interfaces/chain.h>
#include <policy/policy.h>
#include <primitives/chainmode.h>
#include <rpc/request.h>
#include <script/standard.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <optional>

namespace wallet {

uint256 FundRecordAuthorisation(CWallet& wallet, const CPubKey& key, CCoinControl& control)
{
    const std::optional<int> height = wallet.chain().getHeight();
    const int next = height ? *height + 1 : 1;
    const Consensus::Params& consensus = Params().GetConsensus();
    const int hardening = consensus.pos_hardening_height;
    if (hardening <= 0 || next < hardening) return uint256();

    const CScript script = GetScriptForDestination(WitnessV0KeyHash(PKHash(key)));
    const CAsset pegged = consensus.pegged_asset;
    const CAmount dust = GetDustThreshold(CTxOut(CBlindableAsset(pegged), CBlindableValue(1), script), wallet.chain().relayDustFee());
    const std::vector<WalletRecipient> recipients{{script, 2 * dust, pegged, CPubKey(), false}};
    const CCoinControl own;
    std::optional<BlindDetails> blinding;
    if (g_con_quillonmode) {
        blinding.emplace();
        blinding->ignore_blind_fail = true;
    }
    SharedTransaction tx;
    CAmount fee = 0;
    int change_position = -1;
    bilingual_str error;
    SmartFeeDetail fee_info;
    if (!CreateTransaction(wallet, recipients, tx, fee, change_position, error, own, fee_info, true, blinding ? &*blinding : nullptr)) {
        throw MakeRPCError(-6, "cannot fund the payment to the record's key that authorises it: " + error.untranslated);
    }
    wallet.CommitTransaction(tx, {}, {}, blinding ? &*blinding : nullptr);
    for (uint32_t n = 0; n < tx->vout.size(); ++n) {
        if (tx->vout[n].scriptPubKey != script) continue;
        control.SelectOutpoint(COutPoint(tx->GetHash(), n));
        control.m_allow_other_inputs = true;
        return tx->GetHash();
    }
    throw MakeRPCError(-4, "the authorising payment has no output to the record's key");
}

} // namespace wallet
