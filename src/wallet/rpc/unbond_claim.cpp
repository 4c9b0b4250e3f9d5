// claimunbonded: sends every matured unbonding output of the wallet to one
// explicit output in one transaction signed with the staker keys. An output
// whose value is confidential is never claimable (the claim adds explicit
// values only): when nothing else is, the refusal says so once its wait is
// over. The claim is committed to the wallet once the node
// takes it: unbonding scripts are not the wallet's own scripts, so the
// mempool notice alone would leave the outputs listed as claimable.
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams.h>
#include <core_io.h>
#include <primitives/chainmode.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/moneystr.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>

#include <mutex>

namespace wallet {

// Sorts the wallet's unbonding outputs into claimable, confidential and still waiting, and refuses
// with the most useful reason if none is claimable. Otherwise it builds one transaction in a fixed
// order: claim inputs, the payout output, the fee, the signatures, broadcast, commit. The fee step
// has to come before any signing, because it settles the final inputs and amounts that the
// signatures cover.
RPCHelpMan claimunbonded()
{
    return RPCHelpMan{
        "claimunbonded",
        "\nSend this wallet's matured unbonding outputs to an address. Under two-step unbonding,\n"
        "withdrawstake moves stake into an unbonding output that carries no weight; the coins can be\n"
        "claimed once the parent chain (Rudezu) has advanced the unbonding depth past the anchor of the\n"
        "block that created it, the same depth a checkpoint needs to consolidate.\n\n"
        "The network fee is the node's fee rate over the transaction's size, converted into the fee\n"
        "asset at the node's exchange rate. By default it is paid in KRV out of the coins claimed; name\n"
        "fee_asset to pay it instead from this wallet's other coins, in any asset this node accepts for fees.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "Destination address (default: a fresh address of this wallet)."},
            {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Label or hex id of the asset to pay the network fee in, from this wallet's own transparent coins of it, any asset this node accepts for fees (getfeeexchangerates), the Korvite token included. Then everything claimed arrives. Default: the fee is paid in KRV out of the coins claimed."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the claim transaction id"},
                      {RPCResult::Type::AMOUNT, "amount", "KRV arriving at the destination"},
                      {RPCResult::Type::AMOUNT, "fee", "the network fee, in fee_asset"},
                      {RPCResult::Type::STR_HEX, "fee_asset", "the asset the fee is paid in"},
                      {RPCResult::Type::STR, "destination", "the receiving address"},
                      {RPCResult::Type::NUM, "claimed_outputs", "how many unbonding outputs were spent"},
                  }},
        RPCExampleText{FormatCliExample("claimunbonded", "") + FormatCliExample("-named claimunbonded", "fee_asset=\"USDZ\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const FeeAssetChoice choice = ParseFeeAssetChoice(request.m_params[1]);
            // Held from here until the commit, so no other thread that takes this mutex can spend
            // or list the same outputs between the listing and the moment the claim is recorded.
            std::lock_guard lock(wallet.m_wallet_mutex);
            EnsureWalletIsUnlocked(wallet);
            RequireFeeAssetAccepted(choice);

            const int now = GetUnbondReferenceHeight(wallet);
            std::vector<UnbondingOutput> claimable;
            int others = 0;
            // -1 means no waiting output has a known unlock height yet. With unlock heights -1,
            // 120 and 100 this ends at 100; with only -1 entries it stays -1 and selects the
            // "waiting to confirm" refusal.
            int soonest = -1;
            int confidential = 0; // waited out, but not claimable for their value
            for (UnbondingOutput& entry : ListUnbondingOutputs(wallet)) {
                if (entry.claimable) {
                    claimable.push_back(std::move(entry));
                } else if (!entry.txout.nValue.IsExplicit() && entry.unlock_at >= 0 && now >= entry.unlock_at) {
                    // A confidential output is counted here only once its wait is over. With now
                    // at 500, an unlock height of 500 counts here, while 501 goes to the waiting
                    // group below and is reported like any other pending output.
                    ++confidential;
                } else {
                    ++others;
                    if (entry.unlock_at >= 0 && (soonest < 0 || entry.unlock_at < soonest)) soonest = entry.unlock_at;
                }
            }
            // The refusals run from temporary to lasting: pending outputs are reported before
            // confidential ones, so two pending and one confidential output give only the pending
            // message. When at least one output is claimable, the rest are left out without
            // notice.
            if (claimable.empty()) {
                if (others > 0 && soonest < 0) {
                    throw MakeRPCError(-4, std::to_string(others) + " unbonding output(s) not claimable yet (waiting to confirm)");
                }
                // soonest is at least 0 here, since the branch above took the case without a known
                // height. The count still includes outputs without one: three waiting outputs of
                // which one unlocks at 900 read as three, the soonest at 900.
                if (others > 0) {
                    throw MakeRPCError(-4, std::to_string(others) + " unbonding output(s) not claimable yet; the soonest unlocks at " +
                                               (g_con_rudezu_anchor ? "parent-chain" : "block") + " height " + std::to_string(soonest) +
                                               " (now " + std::to_string(now) + ")");
                }
                if (confidential > 0) {
                    throw MakeRPCError(-4, std::to_string(confidential) +
                                               " unbonding output(s) have finished their wait but hold a confidential amount, which "
                                               "claimunbonded cannot claim: it spends explicit amounts only");
                }
                throw MakeRPCError(-4, "this wallet has no unbonding outputs (see withdrawstake)");
            }

            // Resolved only after the refusals above, so a call with nothing to claim does not
            // draw a fresh address from the wallet.
            const CTxDestination dest = StakingPayoutDestination(wallet, request.m_params[0]);

            const CAsset pegged = Params().GetConsensus().pegged_asset;
            CMutableTransaction claim;
            claim.nVersion = 2;
            claim.nLockTime = static_cast<uint32_t>(wallet.GetLastBlockHeight());
            std::vector<CTxOut> spent;
            CAmount total = 0;
            for (const UnbondingOutput& entry : claimable) {
                // A final sequence switches off relative lock times for these inputs, which
                // version 2 would otherwise enable. nLockTime too is enforced only if some input
                // of the transaction is not final.
                claim.vin.emplace_back(entry.outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
                // spent runs parallel to claim.vin: entry i is the output that input i consumes.
                // Keep both pushes together, since the fee coin signing below receives this list
                // along with the transaction.
                spent.push_back(entry.txout);
                // Reading a plain amount requires an explicit value, so this sum relies on the
                // claimable flag never being set for a confidential output.
                total += entry.txout.nValue.GetAmount();
            }
            claim.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(total), GetScriptForDestination(dest));

            std::vector<FeeCoin> used;
            // claimable.size() tells the fee step how many leading inputs are unbonding outputs;
            // coins picked to pay a separately named fee asset are handed back in used. The
            // callback only words the refusal for a claim too small to carry its own fee.
            const CAmount fee = PayStakingSpendFee(wallet, claim, claimable.size(), choice, used, [](CAmount value, CAmount network_fee) {
                return "the unbonded amount (" + FormatMoney(value) + " KRV) would not cover the network fee (" + FormatMoney(network_fee) +
                       " KRV); pass fee_asset to pay the fee from this wallet's other coins";
            });
            // With total 10 and fee 0.01, an unnamed fee asset leaves 9.99 arriving. With a named
            // one the full 10 arrives, even if the named asset is KRV, because the fee then comes
            // from other coins.
            const CAmount arriving = choice.named ? total : total - fee;
            SignFeeCoins(wallet, claim, claimable.size(), spent, used);
            const StakingSpendTexts texts{"the private key for staker %s is not available in this wallet", "failed to sign the unbonding claim",
                                          "", "failed to broadcast the claim: %s"};
            // Asked once before the loop, so that all unbonding inputs of this claim are signed
            // under the same answer.
            const bool v2 = StakeRecordsV2ForNextBlock(wallet.chain());
            // Index i serves both lists because the inputs were added in the order of claimable.
            // Placing another input ahead of them would pair a staker key with the wrong output.
            for (size_t i = 0; i < claimable.size(); ++i) SignStakingInput(wallet, claim, i, claimable[i].txout, claimable[i].staker_key, v2, texts);
            const SharedTransaction tx = BroadcastStakingSpend(wallet, claim, texts);
            // Runs only after the broadcast has returned. If the broadcast throws, the wallet
            // records nothing and the outputs can be claimed by a later call.
            CommitStakingSpend(wallet, tx);

            UniValue out(UniValue::VOBJ);
            out.pushKV("txid", tx->GetHash().GetHex());
            out.pushKV("amount", AmountToJson(arriving));
            out.pushKV("fee", AmountToJson(fee));
            out.pushKV("fee_asset", choice.asset.GetHex());
            out.pushKV("destination", EncodeDestination(dest));
            // Counts the unbonding inputs only; coins added to pay the fee are not part of it.
            out.pushKV("claimed_outputs", static_cast<uint64_t>(claimable.size()));
            return out;
        },
    };
}

} // namespace wallet
