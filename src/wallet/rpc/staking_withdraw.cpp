// withdrawstake: spends the wallet's withdrawable staking outputs, largest
// first, to an explicit output (or, under two-step unbonding, to unbonding
// outputs of the staker keys), re-staking a remainder for the same key. The
// spend is signed with the staker keys, checked, broadcast and committed to
// the wallet: staking scripts are not the wallet's own scripts, so without
// the commit the wallet would never learn that the stake was spent.
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/rpc/parent_destination.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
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

#include <algorithm>
#include <map>
#include <mutex>

namespace wallet {

namespace {

// Turns a request for an amount of stake into one signed transaction. The handler sorts the
// wallet's staking entries into pending, withdrawable and locked, picks withdrawable ones until
// the target is covered, and builds inputs and outputs from that choice. The fee step then works
// on the built transaction, and signing, checking, broadcast and wallet commit follow in that
// order, since each relies on the result of the one before. The small helpers rank locked entries
// for an error text, read the tip's time and add up the wallet's registered weight for the before
// and after figures in the reply.
constexpr int64_t LOCKTIME_THRESHOLD_VALUE = 500000000;

std::string KRV(CAmount amount) { return FormatMoney(amount); }

/** An entry that is not withdrawable yet and unbonds sooner than best. */
bool Sooner(const StakeEntry& a, const StakeEntry* best)
{
    // With nothing chosen yet the first candidate wins, so a caller can start from a null best and
    // keep replacing it.
    if (!best) return true;
    // A confirmed entry ranks ahead of an unconfirmed one. Between two unconfirmed entries the
    // next line keeps the one already held.
    if (a.unconfirmed != best->unconfirmed) return !a.unconfirmed;
    if (a.unconfirmed) return false;
    // A negative spendable_height means that the entry has no height to compare, and its
    // spendable_time is used instead. A height and a time cannot be ordered against each other, so
    // an entry with a height ranks ahead of one without. The comparisons are strict, so the
    // earlier entry in the list is kept on a tie.
    const bool a_height = a.spendable_height >= 0;
    const bool b_height = best->spendable_height >= 0;
    if (a_height != b_height) return a_height;
    if (a_height) return a.spendable_height < best->spendable_height;
    return a.spendable_time < best->spendable_time;
}

// Time of the last block the wallet has processed, which may differ from the node's own tip. The
// result stays 0 if the lookup does not fill in a time.
int64_t WalletTipTime(const CWallet& wallet)
{
    int64_t time = 0;
    wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(time));
    return time;
}

} // namespace

/** This wallet's registered stake weight: the registry's weights of the
 *  staker keys the wallet can spend for (delegated or not). */
uint64_t WalletStakeWeight(const CWallet& wallet)
{
    uint64_t total = 0;
    for (const auto& [key, weight] : GetStakeRegistry().GetAllStakers()) {
        if (!IsStakerKeySpendable(wallet, key)) continue;
        // The test is made before adding, because unsigned addition would wrap round to a small
        // number. A sum that does not fit stays at UINT64_MAX: with total at UINT64_MAX - 5, a
        // weight of 5 still adds exactly, and a weight of 6 gives the maximum.
        total = weight > UINT64_MAX - total ? UINT64_MAX : total + weight;
    }
    return total;
}

// Builds the command's description together with the handler that runs on each call. The handler
// reads its arguments by position (0 pubkey, 1 amount, 2 address, 3 fee_asset), so the argument
// list and these indexes must be changed together.
RPCHelpMan withdrawstake()
{
    return RPCHelpMan{
        "withdrawstake",
        "\nWithdraw (unstake) Korvite (KRV) this wallet registered with registerstake, by spending the\n"
        "staking output(s) back to a fresh receiving address of this wallet. A staking output can be\n"
        "withdrawn once its unbonding lock has been served, counted from the block that FUNDED it; the\n"
        "withdrawal itself needs no further delay \xe2\x80\x94 the coins are spendable as soon as the withdrawal\n"
        "confirms, and the key's registered stake weight drops at that same confirmation. See\n"
        "liststakeutxos for what is withdrawable and when.\n\n"
        "Staking outputs are whole coins. To withdraw part of one, the remainder is re-staked into a\n"
        "fresh staking output for the same key \xe2\x80\x94 which restarts the remainder's unbonding clock.\n\n"
        "Under two-step unbonding the stake goes to an unbonding output of its own key instead, and\n"
        "claimunbonded sends it to an address once the unbonding depth has passed.\n\n"
        "The network fee is the node's fee rate over the transaction's size, converted into the fee\n"
        "asset at the node's exchange rate. By default it is paid in KRV out of the amount withdrawn; under two-step unbonding a stake\n"
        "may pay at most 1% of the staking outputs it spends that way. Name fee_asset to pay it instead\n"
        "from this wallet's other coins, in any asset this node accepts for fees.\n",
        {
            {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Withdraw only stake registered to this staker public key (hex). Required for a partial withdrawal when the wallet stakes with more than one key."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Amount of KRV to remove from the stake (default: all withdrawable stake). Unless fee_asset is named, the network fee is paid out of this amount."},
            {"address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Destination address (default: a fresh address of this wallet). The withdrawal output is explicit (not confidential). Refused under two-step unbonding, where the coins go to an unbonding output: pass it to claimunbonded."},
            {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Label or hex id of the asset to pay the network fee in, from this wallet's own transparent coins of it, any asset this node accepts for fees (getfeeexchangerates), the Korvite token included. Then the whole amount withdrawn arrives. Default: the fee is paid in KRV out of the amount withdrawn."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the withdrawal transaction id"},
                      {RPCResult::Type::AMOUNT, "amount", "KRV arriving at the destination (the withdrawn amount, minus the fee unless fee_asset was named)"},
                      {RPCResult::Type::AMOUNT, "fee", "the network fee, in fee_asset"},
                      {RPCResult::Type::STR_HEX, "fee_asset", "the asset the fee is paid in"},
                      {RPCResult::Type::STR, "destination", "the receiving address, or \"unbonding\" when the coins go to an unbonding output first"},
                      {RPCResult::Type::BOOL, "unbonding", true,
                       "two-step unbonding is in force: the coins wait in an unbonding output; claim them with claimunbonded once unbond_depth parent-chain blocks have passed"},
                      {RPCResult::Type::NUM, "unbond_depth", true, "parent-chain (Rudezu) blocks the unbonding output must wait"},
                      {RPCResult::Type::AMOUNT, "unstaked", "stake weight removed from the staker key (amount + fee)"},
                      {RPCResult::Type::AMOUNT, "restaked", true, "remainder re-staked into a fresh output (its unbonding clock restarts)"},
                      {RPCResult::Type::ARR, "withdrawn_outputs", "the staking outputs this withdrawal spends",
                       {{RPCResult::Type::OBJ, "", "",
                         {
                             {RPCResult::Type::STR_HEX, "txid", "funding transaction id"},
                             {RPCResult::Type::NUM, "vout", "funding output index"},
                             {RPCResult::Type::AMOUNT, "amount", "staked amount"},
                             {RPCResult::Type::STR_HEX, "pubkey", "staker public key"},
                         }}}},
                      {RPCResult::Type::NUM, "stake_before", "this wallet's registered stake weight before the withdrawal (atoms)"},
                      {RPCResult::Type::NUM, "stake_after", "this wallet's stake weight once the withdrawal confirms (atoms)"},
                      {RPCResult::Type::NUM, "network_stake_before", "total registered stake on the network (atoms)"},
                      {RPCResult::Type::NUM, "network_stake_after", "total stake once the withdrawal confirms (atoms)"},
                      {RPCResult::Type::NUM, "share_before", true, "this wallet's share of the network stake now (0..1)"},
                      {RPCResult::Type::NUM, "share_after", true, "this wallet's share once the withdrawal confirms (0..1)"},
                  }},
        RPCExampleText{FormatCliExample("withdrawstake", "") + FormatCliExample("withdrawstake", "\"02abc...\" 10000") +
                       FormatCliExample("-named withdrawstake", "fee_asset=\"USDZ\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer keeps the wallet alive for the whole call, since the code below
            // works through a plain reference. This step comes before the wallet mutex is taken.
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const std::optional<CPubKey> filter = ReadOptionalKeyArg(request.m_params[0], "pubkey", "Invalid public key");
            std::optional<CAmount> requested;
            if (!request.m_params[1].isNull()) {
                requested = AmountFromJson(request.m_params[1], true, 8);
                // A target of zero would end the selection loop before it picked an entry, and the
                // later chosen.back() needs at least one.
                if (*requested < 1) throw MakeRPCError(-8, "amount must be positive");
            }
            const FeeAssetChoice choice = ParseFeeAssetChoice(request.m_params[3]);

            // Held until the reply is built, so the entries listed, the outputs chosen and the
            // final commit all see the same wallet state. Released earlier, another call could
            // pick the same staking outputs before this spend is recorded.
            std::lock_guard lock(wallet.m_wallet_mutex);
            EnsureWalletIsUnlocked(wallet);
            const int h = wallet.GetLastBlockHeight();
            const int64_t t = WalletTipTime(wallet);
            const Consensus::Params& consensus = Params().GetConsensus();
            const CAsset pegged = consensus.pegged_asset;
            // The rule is tested for the next block, the earliest one that can include this spend.
            // With pos_unbond_height at 1000, two-step unbonding applies from a tip of 999. A
            // value of zero or less leaves it off.
            const bool two_step = consensus.pos_unbond_height > 0 && h + 1 >= consensus.pos_unbond_height;
            if (two_step && !request.m_params[2].isNull()) {
                throw MakeRPCError(-8, "address cannot be used here: under two-step unbonding the stake first moves to an unbonding output "
                                       "of its own key, and claimunbonded sends the coins to an address once the unbonding depth has "
                                       "passed. Withdraw without an address, then pass it to claimunbonded.");
            }
            RequireFeeAssetAccepted(choice);

            const std::vector<StakeEntry> entries = ListStakeEntries(wallet, filter);
            if (entries.empty()) {
                if (filter) throw MakeRPCError(-4, "this wallet has no staking outputs for key " + PubKeyHex(*filter));
                throw MakeRPCError(-4, "this wallet has no staking outputs (see registerstake)");
            }
            CAmount pending = 0, available = 0, locked = 0;
            // These pointers, like soonest and chosen, point into entries, which is const and must
            // outlive them all.
            std::vector<const StakeEntry*> withdrawable;
            const StakeEntry* soonest = nullptr;
            for (const StakeEntry& entry : entries) {
                // Tested first, so an output that an earlier withdrawal already spends is not
                // picked again, even if its locks have been served. Each entry adds to exactly one
                // of the three sums.
                if (entry.withdrawing) {
                    pending += entry.amount;
                } else if (entry.unbonded && entry.vesting_satisfied) {
                    available += entry.amount;
                    withdrawable.push_back(&entry);
                } else {
                    locked += entry.amount;
                    if (Sooner(entry, soonest)) soonest = &entry;
                }
            }
            // soonest is set whenever an entry was locked, so the locked message takes precedence
            // when there are both locked and pending entries. If soonest is null here, every entry
            // is being withdrawn already, because the list is known not to be empty.
            if (withdrawable.empty()) {
                if (soonest) {
                    throw MakeRPCError(-4, "none of the " + KRV(locked) + " KRV this wallet has staked is withdrawable yet; the soonest is " +
                                               StakeMaturityText(*soonest, h, t));
                }
                throw MakeRPCError(-4, "a withdrawal of " + KRV(pending) +
                                           " KRV has already been sent and is waiting to confirm; there is nothing left to withdraw");
            }
            // Without an amount the target is everything available, so all withdrawable entries
            // are chosen and nothing is left to re-stake.
            const CAmount target = requested.value_or(available);
            if (target > available) {
                // Stake in a pending withdrawal is counted in neither figure, so the total in the
                // second message is locked plus available.
                if (locked == 0) throw MakeRPCError(-4, "only " + KRV(available) + " KRV is withdrawable");
                throw MakeRPCError(-4, "only " + KRV(available) + " of the staked " + KRV(locked + available) +
                                           " KRV is withdrawable right now \xe2\x80\x94 the rest is still unbonding (see liststakeutxos)");
            }
            // Taking the largest first reaches the target with the fewest inputs. The sort is
            // stable, so entries of equal amount keep their listed order.
            std::stable_sort(withdrawable.begin(), withdrawable.end(),
                             [](const StakeEntry* a, const StakeEntry* b) { return a->amount > b->amount; });
            std::vector<const StakeEntry*> chosen;
            CAmount sum = 0;
            for (const StakeEntry* entry : withdrawable) {
                // Stops as soon as the target is covered. For entries of 50, 30 and 20 and a
                // target of 70, it takes 50 and 30, making sum 80 and the remainder r 10. The last
                // entry was added while sum was still below the target, so r is always smaller
                // than that entry's amount.
                if (sum >= target) break;
                chosen.push_back(entry);
                sum += entry->amount;
            }
            const CAmount r = sum - target;
            const CAmount min_stake = g_pos_min_stake > 0 ? g_pos_min_stake : 1;
            // A remainder of exactly zero is fine, as no output is made for it. With a minimum of
            // 10 and 80 chosen, withdrawing 75 would leave 5 and is refused, while withdrawing 70
            // leaves 10 and passes.
            if (r > 0 && r < min_stake) {
                throw MakeRPCError(-8, "withdrawing " + KRV(target) + " KRV would leave " + KRV(r) +
                                           " KRV re-staked, below the chain's minimum stake of " + KRV(min_stake) + " KRV; withdraw the whole " +
                                           KRV(sum) + " KRV, or a smaller amount that leaves at least the minimum staked");
            }

            CScript dest_script;
            std::string dest_text = "unbonding";
            // Resolved after the amount checks, so a request they refuse never gets as far as
            // asking for a payout address. Under two-step unbonding dest_script stays empty and is
            // not used.
            if (!two_step) {
                const CTxDestination dest = StakingPayoutDestination(wallet, request.m_params[2]);
                dest_script = GetScriptForDestination(dest);
                dest_text = EncodeDestination(dest);
            }

            // A transaction has a single nLockTime, read as a block height below 500000000 and as
            // a Unix time from there up. The highest lock of each kind is collected, and a mix is
            // refused because one field cannot satisfy both. A vesting lock below 1 counts as
            // neither.
            int64_t vest_height = 0, vest_time = 0;
            for (const StakeEntry* entry : chosen) {
                if (entry->vesting_lock >= 1 && entry->vesting_lock < LOCKTIME_THRESHOLD_VALUE) vest_height = std::max(vest_height, entry->vesting_lock);
                if (entry->vesting_lock >= LOCKTIME_THRESHOLD_VALUE) vest_time = std::max(vest_time, entry->vesting_lock);
            }
            if (vest_height > 0 && vest_time > 0) {
                throw MakeRPCError(-8, "cannot mix height-vested and time-vested stakes in one withdrawal; withdraw them separately (pass pubkey and amount)");
            }

            CMutableTransaction spend;
            // Version 2 is the lowest at which the sequence numbers set below are enforced as
            // relative locks (BIP68).
            spend.nVersion = 2;
            // A time lock must be matched by a time, so the latest one is used. Otherwise the
            // wallet's tip height is set, which allows the spend into the next block at the
            // earliest.
            spend.nLockTime = static_cast<uint32_t>(vest_time > 0 ? vest_time : h);
            std::vector<CTxOut> stake_outputs;
            for (const StakeEntry* entry : chosen) {
                // The unbonding lock goes into the input's sequence number, where a relative lock
                // is expressed. Inputs are added in the order of chosen, and the signing loop
                // below relies on input i being chosen[i]; stake_outputs follows the same order.
                spend.vin.emplace_back(entry->outpoint, CScript(), entry->unbonding_lock);
                stake_outputs.push_back(entry->txout);
            }
            const StakeEntry& last = *chosen.back();
            if (two_step) {
                // One unbonding output is made for each staker key, however many of its entries
                // are spent.
                std::map<CPubKey, CAmount> per_key;
                for (const StakeEntry* entry : chosen) per_key[entry->staker_key] += entry->amount;
                // The remainder goes back to staking under the last entry's key, so it is taken
                // off that key's share. If 50 belongs to one key and the last 30 to another, with
                // r at 10, the outputs unbond 50 and 20 and re-stake 10. The share stays above
                // zero, as r is less than the last entry's amount.
                per_key[last.staker_key] -= r;
                std::vector<std::pair<std::vector<unsigned char>, CPubKey>> ordered;
                for (const auto& [key, total] : per_key) ordered.emplace_back(std::vector<unsigned char>(key.begin(), key.end()), key);
                // Sorting by the raw key bytes makes the output order depend on the keys alone,
                // not on the order in which entries were chosen.
                std::sort(ordered.begin(), ordered.end());
                for (const auto& [bytes, key] : ordered) {
                    if (per_key[key] > 0) spend.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(per_key[key]), MakeUnbondingScript(key));
                }
            } else {
                spend.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(target), dest_script);
            }
            // The remainder keeps the last entry's key, unbonding lock and BLS values. It follows
            // the withdrawal outputs, and inputs and outputs balance at this point: target plus r
            // equals sum.
            if (r > 0) {
                spend.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(r),
                                        MakeStakingScript(last.staker_key, last.unbonding_lock, last.bls_pubkey, last.bls_pop, 0));
            }

            std::vector<FeeCoin> fee_coins;
            // Runs once all staking inputs and withdrawal outputs are in place, because the fee
            // depends on the transaction's size. The first callback words the error for an amount
            // too small to pay its fee, and the second can refuse a fee by throwing.
            const CAmount fee = PayStakingSpendFee(
                wallet, spend, chosen.size(), choice, fee_coins,
                [](CAmount v, CAmount network_fee) {
                    return "the withdrawal (" + KRV(v) + " KRV) would not cover its own network fee (" + KRV(network_fee) +
                           " KRV); pass fee_asset to pay the fee from this wallet's other coins";
                },
                [&](CAmount network_fee) {
                    if (!two_step) return;
                    // Dividing first rounds the cap down to a multiple of 10 atoms: a sum of
                    // 123456 atoms gives 123 * 10 = 1230, where an exact 1% would be 1234. The
                    // base is the whole sum spent, including a remainder that is re-staked.
                    const CAmount cap = (sum / 1000) * 10;
                    if (network_fee > cap) {
                        throw MakeRPCError(-8, "at this node's fee rate the unbonding pays " + KRV(network_fee) +
                                                   " KRV in fees, more than a stake may pay out of itself on its way out: " + KRV(cap) +
                                                   " KRV, 1% of the " + KRV(sum) +
                                                   " KRV in the staking outputs it spends. Pass fee_asset to pay the fee from this wallet's "
                                                   "other coins instead (any asset this node accepts for fees, the Korvite token included); "
                                                   "the whole stake then goes to the unbonding output.");
                    }
                });
            // With fee_asset named, the fee comes from other coins and the full target arrives,
            // even if the named asset is KRV.
            const CAmount arriving = choice.named ? target : target - fee;

            // Signing waits until the fee is settled, because signatures normally cover the inputs
            // and outputs. A change to either after this point would make them invalid.
            SignFeeCoins(wallet, spend, chosen.size(), stake_outputs, fee_coins);
            const StakingSpendTexts texts{"the private key for staker %s is not available in this wallet", "failed to sign the staking spend",
                                          "constructed an invalid staking spend (%s); nothing was sent", "failed to broadcast the withdrawal: %s"};
            // Read once and passed to both signing and checking, so the two cannot disagree if the
            // chain advances in between.
            const bool v2 = StakeRecordsV2ForNextBlock(wallet.chain());
            for (size_t i = 0; i < chosen.size(); ++i) SignStakingInput(wallet, spend, i, chosen[i]->txout, chosen[i]->staker_key, v2, texts);
            CheckStakingInputs(spend, stake_outputs, v2, texts);

            // Both totals are read before the broadcast, so they cannot already include this
            // withdrawal. The figures after it are worked out rather than read again, by taking
            // off target and not sum, since r stays staked. They stop at zero instead of wrapping
            // round.
            const uint64_t network_before = GetStakeRegistry().TotalEligibleStake();
            const uint64_t stake_before = WalletStakeWeight(wallet);
            const uint64_t utarget = static_cast<uint64_t>(target);
            const uint64_t stake_after = stake_before > utarget ? stake_before - utarget : 0;
            const uint64_t network_after = network_before > utarget ? network_before - utarget : 0;

            // If the broadcast throws, the commit is not reached, and the wallet does not record a
            // spend that was never sent.
            const SharedTransaction tx = BroadcastStakingSpend(wallet, spend, texts);
            CommitStakingSpend(wallet, tx);

            UniValue out(UniValue::VOBJ);
            out.pushKV("txid", tx->GetHash().GetHex());
            out.pushKV("amount", AmountToJson(arriving));
            out.pushKV("fee", AmountToJson(fee));
            out.pushKV("fee_asset", choice.asset.GetHex());
            out.pushKV("destination", dest_text);
            if (two_step) {
                out.pushKV("unbonding", true);
                out.pushKV("unbond_depth", consensus.pos_unbond_depth);
            }
            out.pushKV("unstaked", AmountToJson(target));
            if (r > 0) out.pushKV("restaked", AmountToJson(r));
            UniValue withdrawn(UniValue::VARR);
            // Lists the full amount of each output spent, so the rows add up to unstaked plus
            // restaked: 50 and 30 for 70 withdrawn and 10 re-staked.
            for (const StakeEntry* entry : chosen) {
                UniValue row(UniValue::VOBJ);
                row.pushKV("txid", entry->outpoint.hash.GetHex());
                row.pushKV("vout", static_cast<uint64_t>(entry->outpoint.n));
                row.pushKV("amount", AmountToJson(entry->amount));
                row.pushKV("pubkey", PubKeyHex(entry->staker_key));
                withdrawn.push_back(std::move(row));
            }
            out.pushKV("withdrawn_outputs", std::move(withdrawn));
            out.pushKV("stake_before", stake_before);
            out.pushKV("stake_after", stake_after);
            out.pushKV("network_stake_before", network_before);
            out.pushKV("network_stake_after", network_after);
            // A share is left out when its network total is zero, which avoids a division by zero.
            // Withdrawing 100 from a stake of 200 in a network of 1000 moves the share from 0.2 to
            // 100/900, about 0.111, because the network total shrinks as well.
            if (network_before != 0) out.pushKV("share_before", static_cast<double>(stake_before) / static_cast<double>(network_before));
            if (network_after != 0) out.pushKV("share_after", static_cast<double>(stake_after) / static_cast<double>(network_after));
            return out;
        },
    };
}

} // namespace wallet
