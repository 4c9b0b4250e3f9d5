// The spend of the wallet's delegation records (re-pointing one into a new
// record, or reclaiming them to a destination) and undelegatestake. The
// spend is stored in the wallet before it is broadcast, so the records show
// as changing at once; a spend the node refuses is abandoned again, so the
// records do not stay "changing" and block both delegation commands.
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <policy/policy.h>
#include <pos/stake_registry.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/moneystr.h>
#include <util/time.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>

#include <mutex>

namespace wallet {

// Builds one transaction that spends the given records into a single payment output and lets them
// pay its fee, so no other wallet coin is used. With new_record_script that output is the next
// record; without it the coins go to reclaim_script. Amounts are fixed first, then the inputs are
// signed and checked, and only then is the transaction stored and broadcast, so an earlier failure
// leaves no stored transaction to abandon. record_amount_out and returned_out may be null, and the
// one that does not fit the form used is set to 0.
SharedTransaction SpendDelegationRecords(CWallet& wallet, const std::vector<DelegationEntry>& records, const CScript& reclaim_script,
                                         const std::optional<CScript>& new_record_script, CAmount* record_amount_out,
                                         CAmount& fee_paid_out, CAmount* returned_out)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CAmount total = 0;
    for (const DelegationEntry& entry : records) total += entry.amount;
    CMutableTransaction spend;
    spend.nVersion = 2;
    // The lock time keeps the spend out of blocks at or below the current height. It counts only
    // if an input has a non-final sequence, which 0xFFFFFFFD provides; that value also signals
    // replaceability and sets no relative lock.
    spend.nLockTime = static_cast<uint32_t>(wallet.GetLastBlockHeight());
    for (const DelegationEntry& entry : records) spend.vin.emplace_back(entry.outpoint, CScript(), 0xFFFFFFFD);
    const CScript& chosen = new_record_script ? *new_record_script : reclaim_script;
    spend.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(total), chosen);
    // The output with an empty script carries the network fee. Both amounts are provisional until
    // the fee is known.
    spend.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(0), CScript());

    CMutableTransaction sized = spend;
    // The fee is measured on a copy, so the dummy signatures never reach the real transaction. 73
    // bytes is the length of the largest DER signature with its hash-type byte, so the estimate
    // does not fall short on signature length.
    for (CTxIn& in : sized.vin) in.scriptSig = CScript() << std::vector<unsigned char>(73, 0);
    const CCoinControl control;
    const CFeeRate rate = GetMinimumFeeRate(wallet, control, nullptr);
    const CAmount fee = rate.GetFee(static_cast<uint32_t>(GetVirtualTransactionSize(CTransaction(sized), 0, 0)));
    // Equality is refused too, since it would leave nothing for the payment output. An empty
    // record list also fails here, as its total is 0.
    if (fee >= total) {
        throw MakeRPCError(-4, "the delegation record holds " + FormatMoney(total) + " KRV, which does not cover the network fee (" +
                                   FormatMoney(fee) + " KRV) to spend it");
    }
    const CAmount remaining = total - fee;
    // Measured for the script that will be paid, which is a record in one form and an ordinary
    // destination in the other. An amount equal to the threshold passes.
    const CAmount dust = GetDustThreshold(CTxOut(CBlindableAsset(pegged), CBlindableValue(remaining), chosen), wallet.chain().relayDustFee());
    if (remaining < dust) {
        if (new_record_script) {
            throw MakeRPCError(-4, "re-pointing this delegation would leave " + FormatMoney(remaining) + " KRV in the record, below the " +
                                       FormatMoney(dust) +
                                       " KRV the network requires; reclaim it with undelegatestake and delegate again with a larger amount");
        }
        throw MakeRPCError(-4, "reclaiming this delegation would return " + FormatMoney(remaining) + " KRV, below the " + FormatMoney(dust) +
                                   " KRV the network will relay; the record cannot pay its own fee and leave a spendable amount. The "
                                   "delegation itself is unaffected, and the stake was never at risk");
    }
    // The two outputs together must equal the inputs: a total of 50000 with a fee of 3000 becomes
    // 47000 and 3000. This has to come before signing, because the signatures commit to the
    // outputs.
    spend.vout[0].nValue = CBlindableValue(remaining);
    spend.vout[1].nValue = CBlindableValue(fee);

    const StakingSpendTexts texts{"the private key for controller %s is not available in this wallet", "failed to sign the delegation-record spend",
                                  "constructed an invalid delegation-record spend (%s); nothing was sent",
                                  "failed to broadcast the delegation change: %s"};
    // Read once, so that signing and checking work from the same answer even if a block arrives in
    // between.
    const bool v2 = StakeRecordsV2ForNextBlock(wallet.chain());
    std::vector<CTxOut> spent;
    for (size_t i = 0; i < records.size(); ++i) {
        SignStakingInput(wallet, spend, i, records[i].txout, records[i].controller_key, v2, texts);
        // Kept in input order, so that spent[i] describes the output that vin[i] spends.
        spent.push_back(records[i].txout);
    }
    CheckStakingInputs(spend, spent, v2, texts);

    const SharedTransaction tx = MakeTransactionRef(spend);
    wallet.AddToWallet(tx, TxStateInactive{}, [](CWalletTx& wtx, bool) {
        wtx.fFromMe = true;
        wtx.fTimeReceivedIsTxTime = true;
        return true;
    });
    std::string error;
    if (!wallet.chain().broadcastTransaction(tx, wallet.m_default_max_tx_fee, true, error)) {
        // Stored but never sent: give it up, so that the records it spends
        // are not reported as changing.
        wallet.AbandonWalletTx(tx->GetHash());
        throw MakeRPCError(-4, "failed to broadcast the delegation change: " + error);
    }
    if (record_amount_out) *record_amount_out = new_record_script ? remaining : 0;
    fee_paid_out = fee;
    if (returned_out) *returned_out = new_record_script ? 0 : remaining;
    return tx;
}

// Sorts the wallet's delegation records into those that can be spent now and those still waiting,
// spends the first group with a single SpendDelegationRecords call and reports what each
// controller takes back. The wallet mutex is held from the listing to the broadcast, so another
// call that takes it cannot pick the same records in between.
RPCHelpMan undelegatestake()
{
    return RPCHelpMan{
        "undelegatestake",
        "\nKORVANE staking pools: stop delegating -- reclaim this wallet's block-signing rights from the\n"
        "signer they were lent to, and the coins held in the delegation record with them. Spending the\n"
        "record is unilateral and needs nobody's cooperation: only the controller's key can spend it, and\n"
        "there is no lock and no notice period on leaving. From that confirmation on, the controller's\n"
        "stake weight counts for the controller itself again.\n\n"
        "This does NOT unstake. The staked coins were never moved by delegating and are not moved by\n"
        "reclaiming; use withdrawstake to unstake.\n",
        {
            {"controller", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Reclaim only this staker key's delegation (hex). Default: every delegation this wallet holds."},
            {"address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Where the record's coins go (default: a fresh address of this wallet). The output is explicit, not confidential."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the reclaim transaction id"},
                      {RPCResult::Type::AMOUNT, "amount", "KRV arriving at the destination (the records' value minus the fee)"},
                      {RPCResult::Type::AMOUNT, "fee", "the network fee, paid out of the reclaimed coins"},
                      {RPCResult::Type::STR, "destination", "the receiving address"},
                      {RPCResult::Type::ARR, "reclaimed", "the delegations this ends",
                       {{RPCResult::Type::OBJ, "", "",
                         {
                             {RPCResult::Type::STR_HEX, "controller", "the staker key taking its rights back"},
                             {RPCResult::Type::STR_HEX, "signer", "the signer losing them"},
                             {RPCResult::Type::NUM, "weight", "stake weight returning to the controller (atoms)"},
                         }}}},
                  }},
        RPCExampleText{FormatCliExample("undelegatestake", "") + FormatCliExample("undelegatestake", "\"02aa...\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const std::optional<CPubKey> controller =
                ReadOptionalKeyArg(request.m_params[0], "controller", "Invalid controller public key");
            std::lock_guard lock(wallet.m_wallet_mutex);
            EnsureWalletIsUnlocked(wallet);
            bool pending = false, unconfirmed = false;
            std::vector<DelegationEntry> eligible;
            for (DelegationEntry& entry : ListDelegationEntries(wallet, controller)) {
                // A record being changed counts as pending even if it is also unconfirmed. Waiting
                // records are passed over without an error as long as another is eligible: with
                // one changing and two settled, the two are reclaimed.
                if (entry.changing) {
                    pending = true;
                } else if (entry.unconfirmed) {
                    unconfirmed = true;
                } else {
                    eligible.push_back(std::move(entry));
                }
            }
            // With nothing to spend, a change already sent is reported first, then an unconfirmed
            // record, and only then that no delegation exists.
            if (eligible.empty()) {
                if (pending) throw MakeRPCError(-4, "a change to this wallet's delegations has already been sent and is waiting to confirm");
                if (unconfirmed) {
                    throw MakeRPCError(-4, "the delegation is still waiting to confirm; it is not in force yet, and can be reclaimed once it is");
                }
                if (controller) throw MakeRPCError(-4, "this wallet holds no delegation for controller " + PubKeyHex(*controller));
                throw MakeRPCError(-4, "this wallet is not delegating any stake (see delegatestake)");
            }
            // Chosen after the checks above, so a call with nothing to reclaim does not use up a
            // fresh address.
            const CTxDestination dest = StakingPayoutDestination(wallet, request.m_params[1]);
            const CScript script = GetScriptForDestination(dest);
            // Copied before the spend and under the registry's own mutex, which the inner scope
            // releases before signing and broadcasting begin. The order here is wallet mutex
            // first, registry mutex second; code that held both the other way round could deadlock
            // with it.
            StakeRegistry::KeyWeights weights;
            {
                StakeRegistry& registry = GetStakeRegistry();
                std::lock_guard registry_lock(registry.Mutex());
                weights = registry.GetAllStakersLocked();
            }
            CAmount fee = 0, returned = 0;
            // Passing no new record script selects the reclaim form, and the null pointer skips
            // the record amount. The whole batch goes into one transaction, so returned is the sum
            // of the records less a single fee.
            const SharedTransaction tx = SpendDelegationRecords(wallet, eligible, script, std::nullopt, nullptr, fee, &returned);
            UniValue out(UniValue::VOBJ);
            out.pushKV("txid", tx->GetHash().GetHex());
            out.pushKV("amount", AmountToJson(returned));
            out.pushKV("fee", AmountToJson(fee));
            out.pushKV("destination", EncodeDestination(dest));
            UniValue reclaimed(UniValue::VARR);
            for (const DelegationEntry& entry : eligible) {
                UniValue row(UniValue::VOBJ);
                row.pushKV("controller", PubKeyHex(entry.controller_key));
                row.pushKV("signer", PubKeyHex(entry.signer_key));
                const auto it = weights.find(entry.controller_key);
                // A controller missing from the registry is listed with weight 0. The figure comes
                // from the copy taken before the spend.
                row.pushKV("weight", it == weights.end() ? uint64_t{0} : it->second);
                reclaimed.push_back(std::move(row));
            }
            out.pushKV("reclaimed", std::move(reclaimed));
            return out;
        },
    };
}

} // namespace wallet
