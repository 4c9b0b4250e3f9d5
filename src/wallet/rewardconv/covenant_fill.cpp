/*
 * Takes an amount of one asset out of a covenant output and pays the maker in another, in a single
 * transaction. The offer's terms are first rebuilt into a script and checked against the coin on
 * chain, then the fill is priced, funded from the wallet's unblinded coins, laid out, signed and
 * broadcast. The layout runs twice, because the fee depends on the size. The wallet mutex is held
 * only for listing coins, drawing an address and signing, not across the calls to the chain. Coins
 * used by a successful broadcast go into the caller's set, which keeps later fills off them.
 */
#include <wallet/rewardconv/conversions.h>

#include <chainparams.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <outputtype.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <primitives/coin.h>
#include <script/sighash.h>
#include <script/standard.h>
#include <wallet/coincontrol.h>
#include <wallet/coutput.h>
#include <wallet/fees.h>
#include <wallet/rpc/covenant.h>
#include <wallet/spend.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace wallet {

namespace {

// Stands in for the fee in the first layout, which is built to be measured. The second layout uses
// the computed fee, which is at least MIN_FILL_FEE.
constexpr CAmount FIRST_FILL_FEE{2000};
constexpr CAmount MIN_FILL_FEE{1000};
constexpr const char* FILL_LABEL = "reward conversion";

struct FundingCoin {
    COutPoint outpoint;
    CAmount value{0};
};

bool ExplicitOutput(const CTxOut& out) { return out.nValue.IsExplicit() && out.nAsset.IsExplicit(); }

/** The wallet's explicit coins of asset, largest first, leaving out the
 *  covenant outpoint and the coins of fills already broadcast. */
std::vector<FundingCoin> ConversionFundingCandidates(const CWallet& wallet, const COutPoint& excluded, const CAsset& asset,
                                                     const std::set<COutPoint>& spent_in_pass)
{
    std::vector<FundingCoin> candidates;
    std::lock_guard lock(wallet.m_wallet_mutex);
    std::vector<COutput> coins;
    AvailableCoins(wallet, coins, nullptr, 1, MAX_MONEY, MAX_MONEY, 0, &asset);
    for (const COutput& coin : coins) {
        if (!coin.spendable) continue;
        const COutPoint outpoint(coin.wtx->GetHash(), uint32_t(coin.n));
        // The covenant is already the first input and must not appear twice; the coins in
        // spent_in_pass belong to transactions that were broadcast earlier.
        if (outpoint == excluded || spent_in_pass.count(outpoint)) continue;
        if (coin.wtx->GetOutputAsset(wallet, coin.n) != asset) continue;
        // The wallet can know the asset and value of its own blinded coins as well, so matching
        // the asset does not show that a coin is explicit.
        if (!ExplicitOutput(coin.wtx->tx->vout[coin.n])) continue;
        const CAmount value = coin.wtx->GetOutputValueOut(wallet, coin.n);
        if (value < 1) continue;
        candidates.push_back(FundingCoin{outpoint, value});
    }
    // Largest first keeps the inputs few when coins are gathered in order: for a need of 4000 from
    // 500, 3000 and 1200, it takes 3000 and 1200 and leaves 500.
    std::stable_sort(candidates.begin(), candidates.end(), [](const FundingCoin& a, const FundingCoin& b) { return a.value > b.value; });
    return candidates;
}

void AddFillInput(CMutableTransaction& tx, const COutPoint& outpoint) { tx.vin.emplace_back(outpoint, CScript(), CTxIn::SEQUENCE_FINAL); }

void AddExplicitOutput(CMutableTransaction& tx, const CAsset& asset, CAmount value, const CScript& script)
{
    tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value), script);
}

CovenantFillResult Refuse(std::string text)
{
    CovenantFillResult result;
    result.error = std::move(text);
    return result;
}

/** One log line per asset of the refused transaction's explicit sums. */
void LogRefusedFill(CWallet& wallet, const CMutableTransaction& tx, const COutPoint& covenant, const Coin& covenant_coin,
                    const std::string& refusal)
{
    std::map<COutPoint, Coin> coins;
    for (const CTxIn& in : tx.vin) coins.emplace(in.prevout, Coin());
    wallet.chain().findCoins(coins);
    // Uses the covenant coin as it was read before the fill was built, so its amount is in the
    // sums even if the output has been spent since. Other inputs that are spent or blinded are
    // left out of them.
    coins[covenant] = covenant_coin;
    std::map<CAsset, CAmount> in_sum, out_sum;
    for (const CTxIn& in : tx.vin) {
        const auto it = coins.find(in.prevout);
        if (it == coins.end() || it->second.IsSpent() || !ExplicitOutput(it->second.out)) continue;
        in_sum[it->second.out.nAsset.GetAsset()] += it->second.out.nValue.GetAmount();
    }
    for (const CTxOut& out : tx.vout) {
        if (ExplicitOutput(out)) out_sum[out.nAsset.GetAsset()] += out.nValue.GetAmount();
    }
    for (const auto& [asset, sum] : in_sum) {
        const auto it = out_sum.find(asset);
        LogPrintf("[rewards]   %s in=%d out=%d\n", asset.GetHex(), sum, it == out_sum.end() ? 0 : it->second);
    }
    for (const auto& [asset, sum] : out_sum) {
        if (!in_sum.count(asset)) LogPrintf("[rewards]   %s in=0 out=%d\n", asset.GetHex(), sum);
    }
    LogPrintf("[rewards] covenant fill refused (%s): %s\n", refusal, TransactionToHex(CTransaction(tx)));
}

} // namespace

CovenantFillResult ExecuteCovenantFill(CWallet& wallet, const krvdex::CovenantFillStep& step, CAmount fill_amount,
                                       std::set<COutPoint>& spent_in_pass)
{
    if (!step.offer.covenant) return Refuse("offer is not covenant-backed");
    const krvdex::CovenantTerms& offered = *step.offer.covenant;
    CovenantTerms terms;
    terms.offered_asset = offered.asset_a;
    terms.wanted_asset = offered.asset_b;
    terms.rate_num = offered.rate_num;
    terms.rate_den = offered.rate_den;
    terms.min_lot = offered.min_lot;
    terms.maker_program = offered.maker_prog;
    terms.internal_key = offered.internal_key;
    terms.merkle_path = offered.merkle_path;
    const CovenantOutput covenant = BuildCovenantOutput(terms);
    if (!covenant.ok) return Refuse("covenant terms are not self-consistent");

    const COutPoint covenant_outpoint(offered.txid, offered.vout);
    std::map<COutPoint, Coin> lookup{{covenant_outpoint, Coin()}};
    wallet.chain().findCoins(lookup);
    const Coin covenant_coin = lookup[covenant_outpoint];
    // The lookup starts from an empty Coin, which counts as spent, so an output that was not found
    // ends here too.
    if (covenant_coin.IsSpent()) return Refuse("the offer's covenant output is already spent");
    // The script commits to the terms, so a match ties the rate, lot and maker program used below
    // to the coin itself. Its amount and asset are then read from the chain, not from the offer.
    if (covenant_coin.out.scriptPubKey != covenant.script_pubkey) {
        return Refuse("the offer's terms do not rebuild the covenant it claims to rest on");
    }
    if (!ExplicitOutput(covenant_coin.out)) return Refuse("the covenant output is blinded, which no covenant this node fills ever is");
    if (covenant_coin.out.nAsset.GetAsset() != offered.asset_a) return Refuse("covenant asset mismatch");
    const CovenantFill quote = PlanCovenantFill(terms, covenant_coin.out.nValue.GetAmount(), fill_amount);
    if (!quote.ok) return Refuse("that size is not a fill this covenant accepts");
    // The price comes from terms the relay handed over: never pay more for
    // this step than the plan gives for it.
    if (quote.price > step.give) {
        return Refuse(tinyformat::format("the covenant asks %d for this fill, more than the %d planned; nothing was spent", quote.price,
                                         step.give));
    }

    // One address receives the bought asset and any change. It is drawn before funding, so a later
    // refusal leaves it used up.
    CScript receive_script;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        if (!wallet.GetNewDestination(OutputType::BECH32, FILL_LABEL, dest, error)) {
            return Refuse("could not get a receiving address: " + error.untranslated);
        }
        receive_script = GetScriptForDestination(dest);
    }

    const CAsset asset_a = offered.asset_a;
    const CAsset asset_b = offered.asset_b;
    const CAsset policy = Params().GetConsensus().pegged_asset;
    const bool b_is_policy = asset_b == policy;
    const std::vector<FundingCoin> b_candidates = ConversionFundingCandidates(wallet, covenant_outpoint, asset_b, spent_in_pass);
    std::vector<FundingCoin> fee_candidates;
    if (!b_is_policy) fee_candidates = ConversionFundingCandidates(wallet, covenant_outpoint, policy, spent_in_pass);

    CMutableTransaction tx;
    CAmount fee = FIRST_FILL_FEE;
    size_t wallet_inputs = 0;
    // Pass 0 lays the transaction out with the placeholder fee and measures it; pass 1 starts
    // afresh with the computed fee and may pick other coins from the same candidate lists. The fee
    // is not measured again.
    for (int pass = 0; pass < 2; ++pass) {
        tx = CMutableTransaction();
        tx.nVersion = 2;
        tx.nLockTime = 0;
        // The covenant must stay input 0: its witness, the skipped signing error and the loop that
        // records spent coins all rely on that index.
        AddFillInput(tx, covenant_outpoint);
        wallet_inputs = 0;
        // When the wanted asset is also the fee asset, one set of coins pays for both: a price of
        // 50000 and a fee of 2000 need 52000. Otherwise the fee is gathered separately.
        const CAmount need_b = quote.price + (b_is_policy ? fee : 0);
        CAmount gathered_b = 0;
        for (const FundingCoin& coin : b_candidates) {
            if (gathered_b >= need_b) break;
            AddFillInput(tx, coin.outpoint);
            gathered_b += coin.value;
            ++wallet_inputs;
        }
        if (gathered_b < need_b) {
            LogPrintf("[rewards]   funding short: %d %s candidates, gathered %d, needed %d\n", b_candidates.size(), asset_b.GetHex(),
                      gathered_b, need_b);
            return Refuse(tinyformat::format(
                "not enough unblinded %s to pay the maker (a covenant fill cannot be funded from confidential coins)", asset_b.GetHex()));
        }
        CAmount gathered_fee = 0;
        if (!b_is_policy) {
            for (const FundingCoin& coin : fee_candidates) {
                if (gathered_fee >= fee) break;
                AddFillInput(tx, coin.outpoint);
                gathered_fee += coin.value;
                ++wallet_inputs;
            }
            if (gathered_fee < fee) {
                LogPrintf("[rewards]   fee short: %d %s candidates, gathered %d, needed %d\n", fee_candidates.size(), policy.GetHex(),
                          gathered_fee, fee);
                return Refuse(tinyformat::format("not enough unblinded %s to pay the network fee", policy.GetHex()));
            }
        }

        struct Closing {
            CAsset asset;
            CAmount value;
            CScript script;
        };
        std::vector<Closing> closing;
        // Explicit amounts must balance per asset, so change gets its own output and is not left
        // over as fee. With 60000 gathered, a price of 50000 and a fee of 2000 in the same asset,
        // 8000 comes back. The fee output, marked by its empty script, is added last, so closing
        // is never empty.
        if (!b_is_policy) {
            if (gathered_b - quote.price >= 1) closing.push_back({asset_b, gathered_b - quote.price, receive_script});
            if (gathered_fee - fee >= 1) closing.push_back({policy, gathered_fee - fee, receive_script});
        } else if (gathered_b - quote.price - fee >= 1) {
            closing.push_back({policy, gathered_b - quote.price - fee, receive_script});
        }
        closing.push_back({policy, fee, CScript()});

        const CScript maker_script = CScript() << OP_1 << offered.maker_prog;
        AddExplicitOutput(tx, asset_b, quote.price, maker_script);
        size_t next = 0;
        // The bought asset lands at output 2 either way. Taking 400 of 1000 gives price, 600 back
        // to the covenant, 400 to the wallet, then change and fee. Taking all 1000 moves the first
        // closing output up to index 1, and next = 1 keeps it from being added again.
        if (quote.remainder_needed) {
            AddExplicitOutput(tx, asset_a, quote.remainder, covenant.script_pubkey);
        } else {
            // Output 1 of a whole take is the first closing output; the
            // covenant reads output 1 as its remainder, so one carrying its
            // own asset (the policy asset sold, no asset-B change) fails
            // on-chain after everything was signed.
            if (closing[0].asset == asset_a) {
                return Refuse("a whole take of this covenant would put its own asset at output 1, which the covenant refuses; nothing was spent");
            }
            AddExplicitOutput(tx, closing[0].asset, closing[0].value, closing[0].script);
            next = 1;
        }
        AddExplicitOutput(tx, asset_a, quote.taken, receive_script);
        for (; next < closing.size(); ++next) AddExplicitOutput(tx, closing[next].asset, closing[next].value, closing[next].script);

        if (pass == 0) {
            // The transaction is still unsigned, so the witnesses are added by estimate; the
            // covenant's bytes count a quarter. With 400 measured, two wallet inputs, a 300-byte
            // leaf and a 65-byte control block: 400 + 216 + 373 / 4 = 709.
            const int64_t size = GetVirtualTransactionSize(CTransaction(tx), 0, 0) + 108 * int64_t(wallet_inputs) +
                                 int64_t(covenant.leaf_script.size() + covenant.control_block.size() + 8) / 4;
            const CFeeRate rate = GetMinimumFeeRate(wallet, CCoinControl(), nullptr);
            fee = std::max<CAmount>(rate.GetFee(static_cast<uint32_t>(std::clamp<int64_t>(size, 0, 0xffffffff))), MIN_FILL_FEE);
        }
    }

    tx.witness.vtxinwit.resize(tx.vin.size());
    // A taproot script-path spend ends its witness with the leaf script and the control block.
    // Nothing precedes them, so the leaf gets no arguments and no signature.
    tx.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(covenant.leaf_script.begin(), covenant.leaf_script.end()),
                                                  covenant.control_block};
    std::map<COutPoint, Coin> spent;
    for (const CTxIn& in : tx.vin) spent.emplace(in.prevout, Coin());
    wallet.chain().findCoins(spent);
    // Taproot signatures commit to the amounts and scripts of all inputs, so signing the wallet's
    // coins needs the covenant's coin as well.
    spent[covenant_outpoint] = covenant_coin;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        std::map<int, bilingual_str> input_errors;
        // The default hash: a taproot input's signature is then the 64 bytes
        // the fee estimate counts.
        wallet.SignTransaction(tx, spent, SIGHASH_DEFAULT, input_errors);
        for (const auto& [index, text] : input_errors) {
            // Input 0 already has its witness from above and needs no wallet signature, so an
            // error there does not count. One on another input stops the fill before broadcast.
            if (index == 0) continue;
            return Refuse("could not sign the fill: " + text.untranslated);
        }
    }

    const SharedTransaction shared = MakeTransactionRef(tx);
    std::string refusal;
    if (!wallet.chain().broadcastTransaction(shared, wallet.m_default_max_tx_fee, true, refusal)) {
        LogRefusedFill(wallet, tx, covenant_outpoint, covenant_coin, refusal);
        return Refuse("broadcast refused: " + refusal);
    }
    // Done only after a successful broadcast, so the coins of a refused fill stay available to the
    // next one. Starts at 1 because input 0 is the covenant, not a wallet coin.
    for (size_t i = 1; i < tx.vin.size(); ++i) spent_in_pass.insert(tx.vin[i].prevout);
    CovenantFillResult result;
    result.ok = true;
    result.txid = shared->GetHash().GetHex();
    result.received = quote.taken;
    return result;
}

} // namespace wallet
