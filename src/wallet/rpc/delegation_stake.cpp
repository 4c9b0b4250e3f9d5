// delegatestake: lends a controller key's stake weight to a signer by
// funding a delegation record (with the authorising payment the chain asks
// for from its hardening height), re-points an existing record in one
// spend of the record itself, or bonds new stake and delegates it in one
// transaction.
#include <wallet/rpc/funding.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <policy/policy.h>
#include <pos/params.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/standard.h>
#include <util/moneystr.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>

#include <mutex>

namespace wallet {

/** The amount a new delegation record holds: its dust floor plus eleven
 *  fees of a 250-virtual-byte spend at the wallet's minimum fee rate, so
 *  that it can pay for re-pointing several times. */
CAmount DelegationRecordAmount(const CWallet& wallet, const CScript& record_script)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // The floor is measured on the record's own script, since that is the output that must stay
    // above it after each re-pointing.
    const CAmount dust = GetDustThreshold(CTxOut(CBlindableAsset(pegged), CBlindableValue(1), record_script), wallet.chain().relayDustFee());
    const CCoinControl control;
    const CAmount fee = GetMinimumFeeRate(wallet, control, nullptr).GetFee(250);
    // With a floor of 300 and a fee of 250 the record starts at 300 + 250 + 2500 = 3050.
    // Re-pointing takes its fee out of the record, so this one could pay eleven such fees and
    // still meet the floor. The sum rests on the current rates: SpendDelegationRecords works out
    // the actual fee and floor again at each spend.
    return dust + fee + 10 * fee;
}

// Settles signer, amount and controller first, then takes one of two routes. If the wallet already
// has a record for the controller, SpendDelegationRecords moves it to the new signer and the
// record pays the fee. Otherwise SendMoney funds a new record, together with a staking output when
// an amount was given. The search for an existing record comes before both, because a block with a
// second record for one controller is invalid. The wallet mutex is held from the first wallet
// lookup to the end.
RPCHelpMan delegatestake()
{
    return RPCHelpMan{
        "delegatestake",
        "\nKORVANE staking pools: lend this wallet's stake weight to a signer -- a pool operator, or\n"
        "this staker's own online key -- WITHOUT moving the staked coins. This funds a delegation record\n"
        "(see getdelegationscript) naming the controller and the signer. While it is unspent the\n"
        "controller's whole stake weight counts for the signer, who must produce and sign the blocks.\n\n"
        "The signer can NEVER spend the staked coins: only the controller's key appears in the record's\n"
        "signature check, and the staking outputs are not touched at all. Because the record is a separate\n"
        "output, this works even while the stake itself is frozen by a vesting lock, and it lets the key\n"
        "that can move the coins stay offline while a hot key produces blocks.\n\n"
        "Calling this again with a different signer RE-POINTS the delegation: the old record is spent and\n"
        "the new one created in the SAME transaction, which is what stops a block from ever holding two\n"
        "records for one controller. The re-pointing fee comes out of the record. Reclaim the rights (and\n"
        "the record's coins) at any time, unilaterally, with undelegatestake.\n\n"
        "YOU DO NOT NEED ENOUGH TO STAKE ALONE. Pass `amount` and this bonds that much KRV and lends it\n"
        "in one transaction, with NO minimum: the chain applies its minimum-stake floor to what a SIGNER\n"
        "commands in total, after delegation is resolved, not to each delegator separately. Pooling small\n"
        "holdings is precisely what that arithmetic is for, and it is why delegation exists. Omit `amount`\n"
        "to lend stake this wallet has already bonded instead.\n\n"
        "Staking alone is the other path, and the one with a floor: registerstake refuses an amount that\n"
        "could never win a block by itself. Delegating has no such limit.\n\n"
        "Check what a pool has committed to before delegating, and watch it afterwards: see listpools\n"
        "and listdelegations. A pool's payout policy cannot change without a notice period.\n",
        {
            {"signer", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The public key that will produce blocks with this stake's weight (hex). Pool operators publish theirs; the pool board lists them."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL_UNMARKED,
             "KRV to bond and lend, in one transaction. No minimum: delegated weight counts toward the pool's total, not your own. Omit to lend stake this wallet has already bonded."},
            {"controller", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "The staker public key to bond to, or whose already-bonded weight to lend (hex). Defaults to a fresh key when `amount` is given, and to this wallet's staker key when it has exactly one."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the transaction that funded (or re-pointed) the record"},
                      {RPCResult::Type::STR_HEX, "authorization_txid", true,
                       "a small payment to the controller key's P2WPKH that the record's transaction spends, proving the controller authorised it (required by consensus from the audit hardening height)"},
                      {RPCResult::Type::STR_HEX, "controller", "the staker key whose weight is now lent"},
                      {RPCResult::Type::STR_HEX, "signer", "the key that now produces blocks with it"},
                      {RPCResult::Type::STR_HEX, "previous_signer", true, "the signer this replaced, when re-pointing"},
                      {RPCResult::Type::AMOUNT, "staked", true, "KRV bonded by this call, when `amount` was given"},
                      {RPCResult::Type::AMOUNT, "record_amount", "KRV held in the delegation record"},
                      {RPCResult::Type::AMOUNT, "fee", true, "the network fee taken out of the record, when re-pointing"},
                      {RPCResult::Type::NUM, "delegated_weight", "stake weight this lends to the signer, once the record confirms (atoms)"},
                      {RPCResult::Type::STR, "note", true, "anything worth knowing about what was just done"},
                  }},
        RPCExampleText{FormatCliExample("delegatestake", "\"02bb...\" 1000") + FormatCliExample("delegatestake", "\"02bb...\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const CPubKey signer(ParseHexValue(request.m_params[0], "signer"));
            // The signer is checked only for being a valid public key. Its private key is not
            // asked for, as the signer may be someone else's pool.
            if (!signer.IsFullyValid()) throw MakeRPCError(-5, "Invalid signer public key");
            std::lock_guard lock(wallet.m_wallet_mutex);
            // Both routes end in signing with the wallet's keys, so a locked wallet is refused
            // before any work is done.
            EnsureWalletIsUnlocked(wallet);
            std::optional<CAmount> amount;
            // A missing amount stays empty instead of becoming 0, since its presence selects the
            // bonding form further down; an explicit 0 is refused.
            if (!request.m_params[1].isNull()) {
                amount = AmountFromJson(request.m_params[1], true, 8);
                if (*amount < 1) throw MakeRPCError(-8, "amount must be positive");
            }
            // The controller comes from the argument, else from a fresh wallet key when an amount
            // is to be bonded, else from the single key that already has live stake. Each branch
            // either sets a key or throws, so the code after them can rely on having one.
            CPubKey controller;
            if (!request.m_params[2].isNull()) {
                controller = CPubKey(ParseHexValue(request.m_params[2], "controller"));
                if (!controller.IsFullyValid()) throw MakeRPCError(-5, "Invalid controller public key");
                if (!IsStakerKeySpendable(wallet, controller)) {
                    throw MakeRPCError(-4, "this wallet does not hold the private key for controller " + PubKeyHex(controller) +
                                               "; only the controller can reclaim a delegation, so delegating on its behalf would give the "
                                               "rights away for good");
                }
            } else if (amount) {
                // A new address is drawn only to obtain a key: the scripts built below need the
                // full public key, while the address types handled here carry just its hash.
                CTxDestination dest;
                bilingual_str error;
                if (!wallet.GetNewDestination(wallet.m_default_address_type, "", dest, error)) throw MakeRPCError(-12, error.untranslated);
                std::optional<CKeyHash> id;
                // Only P2PKH and P2WPKH destinations are read for a key hash. Another default
                // address type leaves id empty, which leads to the error that asks for an explicit
                // controller.
                if (const auto* pkh = std::get_if<PKHash>(&dest)) id = CKeyHash(static_cast<const Blob160&>(*pkh));
                if (const auto* wpkh = std::get_if<WitnessV0KeyHash>(&dest)) id = CKeyHash(static_cast<const Blob160&>(*wpkh));
                const auto provider = id ? wallet.GetSolvingProvider(GetScriptForDestination(dest)) : nullptr;
                // GetPubKey writes the key into controller. The provider is null whenever id is
                // empty, and it is tested first, so *id is not read without a value.
                if (!provider || !provider->GetPubKey(*id, controller)) {
                    throw MakeRPCError(-4, "could not derive a staking key from this wallet; pass `controller` with a key it holds");
                }
            } else {
                const std::vector<CPubKey> keys = ListLiveStakerKeys(wallet);
                if (keys.empty()) {
                    throw MakeRPCError(-4, "this wallet has nothing staked to lend. Pass `amount` to bond some KRV and delegate it in one step "
                                           "-- there is no minimum for that, because a pool's eligibility is judged on what it commands in "
                                           "total, not on what each delegator brings.");
                }
                // With several live keys the choice is left to the caller, and the error lists the
                // values that can be passed.
                if (keys.size() > 1) {
                    std::string list;
                    for (const CPubKey& key : keys) list += (list.empty() ? "" : ", ") + PubKeyHex(key);
                    throw MakeRPCError(-8, "this wallet stakes with more than one key, so `controller` is required. Its staker keys are: " + list);
                }
                controller = keys.front();
            }
            // Compared once the controller is settled, so it also catches a signer equal to the
            // key the wallet picked by default.
            if (signer == controller) {
                throw MakeRPCError(-8, "delegating to the controller itself is what already happens with no record at all; to stop delegating, "
                                       "reclaim the record with undelegatestake");
            }
            // The wallet's own list decides the route: an empty one leads to a new record,
            // anything else to re-pointing.
            const std::vector<DelegationEntry> existing = ListDelegationEntries(wallet, controller);
            StakeRegistry& registry = GetStakeRegistry();
            if (existing.empty()) {
                // The wallet's list can lack a record that was funded elsewhere, so the registry
                // is asked as well before a new one is created.
                if (registry.HasDelegation(controller)) {
                    throw MakeRPCError(-4, "controller " + PubKeyHex(controller) + " already has a delegation record (to signer " +
                                               PubKeyHex(registry.GetEffectiveSigner(controller)) +
                                               ") that this wallet did not fund and cannot find, so it cannot be re-pointed from here. Spend "
                                               "that record first; a second record for the same controller would make any block containing "
                                               "it invalid.");
                }
            } else {
                // One pending change is enough to stop, because its transaction already spends a
                // record and a second spend of it would conflict.
                for (const DelegationEntry& entry : existing) {
                    if (entry.changing) {
                        throw MakeRPCError(-4, "a change to this delegation has already been sent and is waiting to confirm; wait for it before "
                                               "re-pointing " + PubKeyHex(controller) + " again");
                    }
                }
                // The last entry is the one compared here and, if the signer differs, the one
                // spent below. Re-pointing to the same signer would cost a fee and change nothing.
                if (existing.back().signer_key == signer) {
                    throw MakeRPCError(-8, "controller " + PubKeyHex(controller) + " already delegates to signer " + PubKeyHex(signer));
                }
            }
            const CScript record_script = MakeDelegationScript(controller, signer);
            // Copied before anything is sent, so registered is the weight without this call's
            // amount, which is added separately at the end. A controller that the registry does
            // not list counts as 0.
            const StakeRegistry::KeyWeights stakers = registry.GetAllStakers();
            const auto weight_it = stakers.find(controller);
            const uint64_t registered = weight_it == stakers.end() ? 0 : weight_it->second;

            UniValue out(UniValue::VOBJ);
            std::string note;
            const CAsset pegged = Params().GetConsensus().pegged_asset;
            if (!existing.empty()) {
                if (amount) {
                    throw MakeRPCError(-8, "amount cannot be set when moving an existing delegation to another pool: the new record is funded by "
                                           "the old one, and the stake itself is not touched. Controller " + PubKeyHex(controller) +
                                           " already lends its weight. To bond MORE and lend that too, delegate again with a different "
                                           "controller key.");
                }
                CAmount record_amount = 0, fee = 0;
                // The empty script fills the reclaim parameter, which is not used when a new
                // record script is given. The old record is the only funding, so record_amount is
                // its value less the fee: 3050 with a fee of 250 leaves 2800. The null pointer
                // skips the returned amount, which is 0 in this form.
                const SharedTransaction tx = SpendDelegationRecords(wallet, {existing.back()}, CScript(), record_script, &record_amount, fee, nullptr);
                out.pushKV("txid", tx->GetHash().GetHex());
                out.pushKV("previous_signer", PubKeyHex(existing.back().signer_key));
                out.pushKV("record_amount", AmountToJson(record_amount));
                out.pushKV("fee", AmountToJson(fee));
                note = "the delegation moves the moment this transaction confirms; the old signer stops commanding this weight at that same "
                       "confirmation";
            } else {
                const CAmount record_amount = DelegationRecordAmount(wallet, record_script);
                // The new stake, if there is one, and the record are outputs of one payment, so
                // they confirm together or not at all.
                std::vector<WalletRecipient> recipients;
                if (amount) {
                    const uint32_t lock = static_cast<uint32_t>(g_pos_unbonding);
                    const std::optional<int64_t> seconds = DecodeRelativeLockDuration(lock);
                    // A lock value that has no duration is refused just like one that is too
                    // short. Testing for it first keeps the empty optional from being read.
                    if (!seconds || *seconds < MinUnbondingDelaySeconds()) {
                        throw MakeRPCError(-1, "this chain's default unbonding delay (" + std::to_string(g_pos_unbonding) +
                                                   " blocks) does not meet its own minimum (" + std::to_string(MinUnbondingDelaySeconds()) +
                                                   " s); bond with registerstake and pass csv_seconds, then delegate without an amount");
                    }
                    const CScript stake_script = MakeStakingScript(controller, lock);
                    const CAmount floor = GetDustThreshold(CTxOut(CBlindableAsset(pegged), CBlindableValue(*amount), stake_script),
                                                           wallet.chain().relayDustFee());
                    // An amount equal to the floor is accepted. This is the relay limit for the
                    // staking output, not a minimum stake.
                    if (*amount < floor) {
                        throw MakeRPCError(-8, "amount is below the " + FormatMoney(floor) + " KRV dust floor; the network would not relay it");
                    }
                    recipients.push_back({stake_script, *amount, pegged, CPubKey(), false});
                }
                recipients.push_back({record_script, record_amount, pegged, CPubKey(), false});
                CCoinControl control;
                // Has to run before SendMoney: both get the same control object, and the record's
                // transaction must spend the authorising payment made here. A null hash means
                // there is no such payment to report, so its key is left out of the result.
                const uint256 authorisation = FundRecordAuthorisation(wallet, controller, control);
                const UniValue txid = SendMoney(wallet, control, recipients, {}, false, true);
                out.pushKV("txid", txid);
                if (!authorisation.IsNull()) out.pushKV("authorization_txid", authorisation.GetHex());
                if (amount) out.pushKV("staked", AmountToJson(*amount));
                out.pushKV("record_amount", AmountToJson(record_amount));
            }
            // Joins the notes so that a second one reads on from the first: re-pointing the record
            // of a controller without stake gives the re-pointing text, the joining words and then
            // the no-stake text. The notes end without a full stop for this reason.
            const auto append = [&](const std::string& text) { note += (note.empty() ? "" : ". Also: ") + text; };
            // With an amount the no-stake note is skipped even when registered is 0, because this
            // transaction brings the stake itself.
            if (amount) {
                append("the stake and the delegation are in one transaction, so this weight counts for the pool from the block that confirms it. "
                       "Your coins do not move again: leaving spends only the record");
            } else if (registered == 0) {
                append("this controller has no registered stake, so the record lends nothing yet; it will lend whatever is staked to this key "
                       "from the moment it is registered");
            }
            // A lottery pool's draw pays the controller's P2PKH script. Tracked
            // only once the record is sent: a refused call leaves the wallet as
            // it was.
            TrackStakerPayoutScript(wallet, controller);
            // The common keys follow the form's own.
            out.pushKV("controller", PubKeyHex(controller));
            out.pushKV("signer", PubKeyHex(signer));
            // Weight already registered plus what this call bonds, in atoms: 500 registered and
            // 200 bonded gives 700. On the re-pointing route amount is always empty, so the figure
            // is the registered weight alone.
            out.pushKV("delegated_weight", registered + (amount ? static_cast<uint64_t>(*amount) : 0));
            if (!note.empty()) out.pushKV("note", note);
            return out;
        },
    };
}

} // namespace wallet
