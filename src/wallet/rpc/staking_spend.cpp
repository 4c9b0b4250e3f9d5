// The steps every staking-record spend shares: the fee from transparent
// coins, the signature with the staker's or controller's own key, the
// script check before anything is sent, the broadcast and the commit.
#include <wallet/rpc/staking.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <interfaces/chain.h>
#include <key.h>
#include <policy/policy.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <script/destination_io.h>
#include <script/interpreter.h>
#include <script/script_error.h>
#include <script/sign.h>
#include <script/signature_checker.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <script/verify_flags.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <wallet/coincontrol.h>
#include <wallet/coutput.h>
#include <wallet/fees.h>
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/walletkeys.h>
#include <wallet/spend.h>
#include <wallet/spend_size.h>
#include <consensus/tx_check.h>
#include <serialize.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <set>

namespace wallet {

namespace {

// Puts value in place of the first "%s" and skips those two characters: "no key for %s" with
// "02ab" gives "no key for 02ab". Later placeholders stay as they are, a format without one is
// returned unchanged, and value itself is not searched, so a "%s" inside an error text does no
// harm.
std::string Fill(const std::string& format, const std::string& value)
{
    const size_t at = format.find("%s");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + value + format.substr(at + 2);
}

// The two lock-time flags matter for the check before sending: without them the interpreter treats
// those opcodes as no-ops, and a spend made before its lock has run out would pass here.
constexpr uint32_t STAKING_VERIFY_FLAGS =
    SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY;
// Kept apart from the flags above because it applies only to version 2 records; CheckStakingInputs
// adds it when records_v2 is set.
constexpr uint32_t STAKE_RECORD_VERIFY_FLAG = SCRIPT_VERIFY_BARE_WITNESS_V0;

} // namespace

// Adds coins one at a time, preferred ones first, until their sum covers the fee for the size
// reached so far. The caller passes used empty, since its size tells which coin is the first, and
// has all stake inputs and payout outputs in place, since they are part of the estimate. On
// failure it throws with spend and used already extended, so both are to be discarded.
CAmount PayFeeFromTransparentCoins(CWallet& wallet, CMutableTransaction& spend, size_t n_stake, const CAsset& fee_asset,
                                   const CFeeRate& fee_rate, const MinFeeFn& min_fee, const std::vector<FeeCoin>& preferred,
                                   std::vector<FeeCoin>& used)
{
    std::vector<FeeCoin> pool = preferred;
    std::set<COutPoint> preferred_points;
    for (const FeeCoin& coin : preferred) preferred_points.insert(coin.outpoint);

    std::vector<COutput> available;
    const CCoinControl control;
    AvailableCoins(wallet, available, &control, 1, MAX_MONEY, MAX_MONEY, 0, &fee_asset);
    std::vector<FeeCoin> candidates;
    for (const COutput& output : available) {
        if (!output.spendable || !output.safe) continue;
        const CTxOut& txout = output.wtx->tx->vout[output.n];
        // Only coins with a visible amount and asset qualify: the sum below reads the amount
        // straight from the output, and blinded inputs would need blinding work this spend does
        // not do.
        if (!txout.nValue.IsExplicit() || !txout.nAsset.IsExplicit() || txout.nAsset.GetAsset() != fee_asset) continue;
        const COutPoint point(output.wtx->GetHash(), static_cast<uint32_t>(output.n));
        // The preferred coins already stand at the head of the pool. Adding one again would spend
        // the same outpoint twice and make the transaction invalid.
        if (preferred_points.count(point)) continue;
        candidates.push_back({point, txout});
    }
    // Largest first, so few inputs pay the fee.
    std::stable_sort(candidates.begin(), candidates.end(), [](const FeeCoin& a, const FeeCoin& b) {
        return a.txout.nValue.GetAmount() > b.txout.nValue.GetAmount();
    });
    pool.insert(pool.end(), candidates.begin(), candidates.end());

    CTxDestination change_dest;
    bilingual_str error;
    const OutputType change_type = wallet.TransactionChangeType(wallet.m_default_change_type, {});
    if (!wallet.GetNewChangeDestination(change_type, change_dest, error, false)) throw MakeRPCError(-12, error.untranslated);
    // Without its blinding key the change address is a plain one, in keeping with the explicit
    // change output written below.
    ClearDestinationBlindingKey(change_dest);
    const CScript change_script = GetScriptForDestination(change_dest);

    const size_t k = spend.vout.size();
    // Change goes in at index k and the fee output, marked by its empty script, after it. Both
    // start at 0 so that the size estimate already counts them; an explicit amount takes the same
    // number of bytes whatever its value, so filling them in later does not alter the size.
    spend.vout.emplace_back(CBlindableAsset(fee_asset), CBlindableValue(0), change_script);
    spend.vout.emplace_back(CBlindableAsset(fee_asset), CBlindableValue(0), CScript());

    // The signed size is tracked coin by coin: the spend with its first fee
    // coin is sized once, and every later coin adds what its own signed input
    // adds to that spend, so that trying n coins costs n small estimates
    // rather than n estimates of a growing spend.
    const size_t n_before = spend.vin.size();
    CMutableTransaction probe = spend;
    // Stands in for the stake inputs' signatures, which are made only after the fee is known. 73
    // bytes is the longest a DER signature with its hash type byte gets, and the push makes it 74
    // bytes of script, so the estimate is not too low.
    for (size_t i = 0; i < n_stake && i < probe.vin.size(); ++i) probe.vin[i].scriptSig = CScript() << std::vector<unsigned char>(73, 0);
    const auto sign_dummy = [&](CMutableTransaction& tx, const FeeCoin& coin) {
        tx.vin.emplace_back(coin.outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
        const auto provider = wallet.GetSolvingProvider(coin.txout.scriptPubKey);
        if (!provider || !SignInputWithDummySignature(*provider, tx, static_cast<unsigned>(tx.vin.size() - 1), coin.txout, false)) {
            throw MakeRPCError(-4, "could not estimate the size of the coins paying the fee");
        }
    };
    const auto count_bytes = [](uint64_t n) { return int64_t{CompactSizeLength(n)}; };
    CMutableTransaction first_probe;
    int64_t first_weight = 0;
    int64_t added_weight = 0;
    CAmount total = 0;
    CAmount fee = 0;
    for (const FeeCoin& coin : pool) {
        spend.vin.emplace_back(coin.outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
        used.push_back(coin);
        total += coin.txout.nValue.GetAmount();
        const size_t coins_in = used.size();
        if (coins_in == 1) {
            first_probe = probe;
            sign_dummy(first_probe, coin);
            first_weight = GetTransactionWeight(CTransaction(first_probe));
        } else {
            // Each later coin is measured next to the first coin alone. The growth of the input
            // count's own encoding is taken out here and added back once below for the real count,
            // so it is not counted again with every coin.
            CMutableTransaction with = first_probe;
            sign_dummy(with, coin);
            const int64_t count_growth = (count_bytes(n_before + 2) - count_bytes(n_before + 1)) * WITNESS_SCALE_FACTOR;
            added_weight += GetTransactionWeight(CTransaction(with)) - first_weight - count_growth;
        }
        // The input count takes 1 byte up to 252 inputs and 3 bytes from 253. With one stake input
        // and 252 fee coins the count is 253, so 2 bytes, or 8 weight units, are added to the sum
        // of the single inputs.
        const int64_t weight =
            first_weight + added_weight + (count_bytes(n_before + coins_in) - count_bytes(n_before + 1)) * WITNESS_SCALE_FACTOR;
        const int64_t size = GetVirtualTransactionSize(weight, 0, 0);
        // The higher of the caller's minimum and the rate applies, and it is worked out anew for
        // each coin, because every added input raises the fee it has to help pay.
        fee = std::max(min_fee ? min_fee(size) : CAmount{0}, fee_rate.GetFeeInAsset(static_cast<uint32_t>(size), fee_asset));
        if (total < fee) continue;
        const CAmount change = total - fee;
        const CTxOut change_out(CBlindableAsset(fee_asset), CBlindableValue(change), change_script);
        // Change that is zero or too small to relay is given up to the fee, and its output is
        // removed. With 1000 in coins and a fee of 990, a remainder of 10 below the dust limit
        // makes the fee 1000, so inputs and outputs still balance.
        if (change == 0 || IsDust(change_out, wallet.chain().relayDustFee())) {
            spend.vout.erase(spend.vout.begin() + static_cast<std::ptrdiff_t>(k));
            fee = total;
        } else {
            spend.vout[k].nValue = CBlindableValue(change);
        }
        // The fee output is last in both cases, so back() finds it whether or not the change
        // output was erased.
        spend.vout.back().nValue = CBlindableValue(fee);
        return fee;
    }
    throw MakeRPCError(-6, "this wallet does not hold enough " + AssetDisplayName(fee_asset) + " in transparent coins to pay the fee (" +
                               FormatMoney(fee) + " needed, " + FormatMoney(total) + " available)");
}

// With a fee asset named, separate coins pay and the payout keeps its full value. Otherwise the
// fee is cut from output 0, which must therefore exist, be explicit and be in the pegged asset;
// used then stays untouched.
CAmount PayStakingSpendFee(CWallet& wallet, CMutableTransaction& spend, size_t n_stake, const FeeAssetChoice& choice,
                           std::vector<FeeCoin>& used, const std::function<std::string(CAmount value, CAmount fee)>& uncovered_text,
                           const std::function<void(CAmount fee)>& check_fee)
{
    const CCoinControl control;
    const CFeeRate rate = GetMinimumFeeRate(wallet, control, nullptr);
    if (choice.named) {
        return PayFeeFromTransparentCoins(wallet, spend, n_stake, choice.asset, rate, [](int64_t) { return CAmount{0}; }, {}, used);
    }
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // The fee output is added before the size is estimated so that its bytes are paid for as well.
    spend.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(0), CScript());
    const int64_t size = EstimateStakingSpendVsize(wallet, spend, n_stake, {});
    const CAmount fee = rate.GetFeeInAsset(static_cast<uint32_t>(size), pegged);
    const CAmount value = spend.vout[0].nValue.GetAmount();
    // Refusing a fee equal to the value keeps output 0 above zero. A value of 100000 and a fee of
    // 300 leave 99700; check_fee can still object by throwing, before either amount is written.
    if (fee >= value) throw MakeRPCError(-8, uncovered_text(value, fee));
    if (check_fee) check_fee(fee);
    spend.vout[0].nValue = CBlindableValue(value - fee);
    spend.vout.back().nValue = CBlindableValue(fee);
    return fee;
}

// Asks about the block after the tip, as that is the earliest one a new spend can enter. With
// activation at 500, a tip of 499 gives true and 498 gives false; a setting of 0 or below means
// the rule is not active at any height, and an unknown tip counts as height 0.
bool StakeRecordsV2ForNextBlock(interfaces::Chain& chain)
{
    const std::optional<int> height = chain.getHeight();
    const int next = height ? *height + 1 : 1;
    return g_pos_records_v2_height > 0 && next >= g_pos_records_v2_height;
}

bool GetStakingPrivKey(const CWallet& wallet, const CPubKey& pubkey, CKey& key) { return FindWalletPrivKey(wallet, pubkey, key); }

CTxDestination StakingPayoutDestination(CWallet& wallet, const UniValue& address)
{
    CTxDestination dest;
    if (!address.isNull()) {
        dest = DecodeDestination(address.get_str());
        if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid address");
    } else {
        bilingual_str error;
        if (!wallet.GetNewDestination(wallet.m_default_address_type, "", dest, error)) throw MakeRPCError(-12, error.untranslated);
    }
    // Applies to a given address too: a confidential address is reduced to its plain form, so the
    // payout is made with a visible amount.
    ClearDestinationBlindingKey(dest);
    return dest;
}

// Call this once all inputs, outputs and the fee are final: SIGHASH_ALL commits to them, and a
// later change would void the signature. The scripts of other inputs are not covered, so inputs
// can be signed in any order.
void SignStakingInput(const CWallet& wallet, CMutableTransaction& spend, size_t i, const CTxOut& spent, const CPubKey& pubkey,
                      bool records_v2, const StakingSpendTexts& texts)
{
    std::vector<unsigned char> sig;
    {
        // The provider's map holds the only other copy of the secret; both
        // live in locked memory and are wiped when this scope ends.
        FlatSigningProvider provider;
        {
            CKey key;
            if (!GetStakingPrivKey(wallet, pubkey, key)) throw MakeRPCError(-4, Fill(texts.missing_key, PubKeyHex(pubkey)));
            provider.keys.emplace(pubkey.GetID(), std::move(key));
        }
        const MutableTransactionSignatureCreator creator(spend, static_cast<uint32_t>(i), spent.nValue, SIGHASH_ALL);
        // The version selects the digest that is signed. The witness form also commits to the
        // amount being spent, so records_v2 must match the value given to CheckStakingInputs, or
        // the signature fails there.
        const SigVersion version = records_v2 ? SigVersion::WITNESS_V0 : SigVersion::BASE;
        if (!creator.CreateSig(provider, sig, pubkey.GetID(), spent.scriptPubKey, version, 0)) {
            throw MakeRPCError(-4, texts.sign_failed);
        }
    }
    spend.vin[i].scriptSig = CScript() << sig;
}

void CheckStakingInputs(const CMutableTransaction& spend, const std::vector<CTxOut>& stake_outputs, bool records_v2,
                        const StakingSpendTexts& texts)
{
    const uint32_t flags = STAKING_VERIFY_FLAGS | (records_v2 ? STAKE_RECORD_VERIFY_FLAG : 0);
    // Input i is checked against stake_outputs[i], so the stake inputs must come first and in the
    // same order. Fee coins placed after them are outside this loop.
    for (size_t i = 0; i < stake_outputs.size() && i < spend.vin.size(); ++i) {
        const MutableTransactionSignatureChecker checker(&spend, static_cast<uint32_t>(i), stake_outputs[i].nValue,
                                                         MissingDataBehavior::FAIL);
        ScriptError error = SCRIPT_ERR_NO_ERROR;
        if (!VerifyScript(spend.vin[i].scriptSig, stake_outputs[i].scriptPubKey, nullptr, flags, checker, &error)) {
            throw MakeRPCError(-4, Fill(texts.invalid_spend, ScriptErrorString(error)));
        }
    }
}

SharedTransaction BroadcastStakingSpend(CWallet& wallet, const CMutableTransaction& spend, const StakingSpendTexts& texts)
{
    SharedTransaction tx = MakeTransactionRef(spend);
    std::string error;
    // A refused transaction ends in an exception here, so a caller that commits only the returned
    // transaction never records a spend the node turned down.
    if (!wallet.chain().broadcastTransaction(tx, wallet.m_default_max_tx_fee, true, error)) {
        throw MakeRPCError(-4, Fill(texts.broadcast_failed, error));
    }
    return tx;
}

// Takes the transaction returned by BroadcastStakingSpend. When it replaces an earlier spend, that
// one's id is stored with the new entry, which keeps the link between the two in the wallet.
void CommitStakingSpend(CWallet& wallet, const SharedTransaction& tx, const std::optional<uint256>& replaces)
{
    CWalletTx::mapValue_t values;
    if (replaces) values["replaces_txid"] = replaces->GetHex();
    wallet.CommitTransaction(tx, std::move(values), {});
}

} // namespace wallet
