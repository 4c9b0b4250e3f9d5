#include <wallet/rewardconv/conversions.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <crypto/sha256.h>
#include <fs.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <outputtype.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <primitives/coin.h>
#include <script/sighash.h>
#include <script/standard.h>
#include <streams.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/coutput.h>
#include <wallet/rewardconv/files.h>
#include <wallet/rewardconv/htlc.h>
#include <wallet/rewardconv/parent_reads.h>
#include <wallet/rewardconv/swaps.h>
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/parent_sighash.h>
#include <wallet/spend.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace wallet {

namespace {

constexpr int64_t STALE_SWAP_SECONDS{14400};
constexpr int SECRET_SEARCH_DEPTH{2000};
/** The secret search also reaches back to blocks this much older than the
 *  record, so a claim of an old swap is still found. */
constexpr int64_t SECRET_SEARCH_MARGIN_SECONDS{7200};
constexpr int64_t CLAIM_VSIZE{175};
constexpr uint32_t FIRST_REFUND_VSIZE{380};
constexpr uint32_t CLAIM_SEQUENCE{0xFFFFFFFE};

std::atomic<SwapResumeWaitHook> g_resume_wait_hook{nullptr};

/** One resumption of a wallet's swaps at a time (the scheduler's and the
 *  command's alike), held from the read of the file to its rewrite: two
 *  working on one copy would each claim or refund the same swap, each with
 *  a new address, and the one writing last could put a finished swap back
 *  to "krv_funded". Taken before the reward-file lock and cs_wallet. */
std::unique_lock<std::mutex> LockSwapResumption(const CWallet& wallet)
{
    static std::mutex map_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    const std::string key = PathToUtf8String(XchainSwapsPath(wallet)) + "\n" + wallet.GetName();
    std::shared_ptr<std::mutex> lock;
    {
        std::lock_guard guard(map_mutex);
        std::shared_ptr<std::mutex>& slot = locks[key];
        if (!slot) slot = std::make_shared<std::mutex>();
        lock = slot;
    }
    // The mutexes live as long as the process (the map never drops one).
    std::unique_lock<std::mutex> held(*lock, std::try_to_lock);
    if (!held.owns_lock()) {
        if (const SwapResumeWaitHook hook = g_resume_wait_hook.load()) hook();
        held.lock();
    }
    return held;
}

/** How far a swap has come; a record is never written back over a further
 *  one (the swap run saves its records meanwhile). */
int StateRank(const XchainSwap& swap)
{
    if (swap.Finished()) return 3;
    if (swap.state == "krv_funded") return 2;
    if (swap.state == "drx_locked") return 1;
    return 0;
}

bool GetAddressScript(CWallet& wallet, const std::string& label, CScript& script, std::string& error)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    CTxDestination dest;
    bilingual_str text;
    if (!wallet.GetNewDestination(OutputType::BECH32, label, dest, text, /*add_blinding_key=*/false)) {
        error = text.untranslated;
        return false;
    }
    ClearDestinationBlindingKey(dest);
    script = GetScriptForDestination(dest);
    return true;
}

/** The secrets in the unlocking scripts spending the sought outpoints, from
 *  one walk over the blocks, newest first: down to the search depth, and
 *  further down to blocks two hours older than the oldest swap sought, so a
 *  claim of an old swap is still found. sought maps each funding outpoint to
 *  its swap's hash; the result maps it to the secret found. */
std::map<COutPoint, std::vector<unsigned char>> FindRevealedSecrets(CWallet& wallet, const std::map<COutPoint, std::pair<std::vector<unsigned char>, int64_t>>& sought)
{
    std::map<COutPoint, std::vector<unsigned char>> found;
    if (sought.empty()) return found;
    uint256 last;
    int height;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        last = wallet.GetLastBlockHash();
        height = wallet.GetLastBlockHeight();
    }
    int64_t oldest_time = std::numeric_limits<int64_t>::max();
    for (const auto& [outpoint, wanted] : sought) oldest_time = std::min(oldest_time, wanted.second - SECRET_SEARCH_MARGIN_SECONDS);
    for (int h = height, walked = 0; h >= 0 && found.size() < sought.size(); --h, ++walked) {
        uint256 hash;
        int64_t time = 0;
        if (!wallet.chain().findAncestorByHeight(last, h, interfaces::FoundBlock().hash(hash).time(time))) continue;
        if (walked >= SECRET_SEARCH_DEPTH && time < oldest_time) break;
        CBlock block;
        if (!wallet.chain().findBlock(hash, interfaces::FoundBlock().data(block))) continue;
        for (const SharedTransaction& tx : block.vtx) {
            for (const CTxIn& in : tx->vin) {
                const auto it = sought.find(in.prevout);
                if (it == sought.end() || found.count(in.prevout)) continue;
                CScript::const_iterator pc = in.scriptSig.begin();
                ScriptOpcode opcode;
                std::vector<unsigned char> push;
                while (pc < in.scriptSig.end() && in.scriptSig.GetOp(pc, opcode, push)) {
                    if (push.size() != 32) continue;
                    unsigned char digest[CSHA256::OUTPUT_SIZE];
                    CSHA256().Write(push.data(), push.size()).Finalize(digest);
                    if (std::equal(digest, digest + 32, it->second.first.begin(), it->second.first.end())) {
                        found.emplace(in.prevout, push);
                        break;
                    }
                }
            }
        }
    }
    return found;
}

/** Claims the parent-chain leg; the text of the failure otherwise. */
std::string ClaimParentLeg(CWallet& wallet, XchainSwap& swap)
{
    CScript pay_to;
    std::string error;
    if (!GetAddressScript(wallet, "reward conversion", pay_to, error)) return "could not get a Rudezu address: " + error;
    // The signature commits to the value of the output it spends: sign
    // what the parent chain holds there, not the amount the terms named (a
    // maker locking more would otherwise make every claim invalid).
    const ParentOutput lock = ReadParentOutput(swap.drx_leg_txid, int32_t(swap.drx_leg_vout));
    if (!lock.found) return "could not read the maker's Rudezu lock from the parent chain";
    const CAmount value = lock.value;
    const CAmount fee = CLAIM_VSIZE * ParentFeeratePerVb();
    if (fee >= value) return tinyformat::format("the Rudezu leg (%d) does not cover the fee to claim it (%d)", value, fee);
    ParentMutableTransaction tx;
    tx.nVersion = 2;
    tx.nLockTime = 0;
    tx.vin.emplace_back(Sidechain::Rudezu::COutPoint(uint256S(swap.drx_leg_txid), swap.drx_leg_vout), CScript(), CLAIM_SEQUENCE);
    tx.vout.emplace_back(value - fee, pay_to);
    const CKey key = SwapKeyFromBytes(swap.taker_drx_claim_priv);
    if (!key.IsValid()) return "the claim key is unusable";
    const CScript script(swap.drx_leg_script.begin(), swap.drx_leg_script.end());
    std::vector<unsigned char> signature;
    if (!key.Sign(ParentSegwitV0SignatureHash(tx, 0, script, value), signature, /*grind=*/true)) return "could not sign the claim";
    signature.push_back(0x01);
    tx.vin[0].scriptWitness.stack = {signature, swap.preimage, {0x01}, swap.drx_leg_script};
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << tx;
    UniValue params(UniValue::VARR);
    params.push_back(ToHexString(std::span<const std::byte>(stream.data(), stream.size())));
    try {
        const UniValue result = CallParentRpc("sendrawtransaction", params);
        swap.drx_claim_txid = result.isStr() ? result.get_str() : tx.GetHash().GetHex();
    } catch (const std::exception& e) {
        return std::string("the parent chain refused the claim: ") + e.what();
    }
    return "";
}

void Claim(CWallet& wallet, XchainSwap& swap)
{
    const std::string failure = ClaimParentLeg(wallet, swap);
    if (failure.empty()) {
        swap.state = "drx_claimed";
        swap.error.clear();
        LogPrintf("[rewards] cross-chain: claimed %d vennits (%s)\n", swap.drx_leg_amount, swap.drx_claim_txid);
    } else {
        swap.error = failure;
        LogPrintf("[rewards] cross-chain: could not claim yet: %s\n", failure);
    }
}

bool IsFunded(const XchainSwap& swap)
{
    // A record saved with its leg but before "krv_funded" may have been
    // broadcast (a crash between the two saves): it is worked as funded.
    return swap.state == "krv_funded" || (swap.state == "drx_locked" && !swap.krv_fund_txid.empty());
}

/** Retirement and the claim of a known secret; whether the swap changed. */
bool ResumeKnown(CWallet& wallet, XchainSwap& swap)
{
    if (swap.Finished()) return false;
    if (!IsFunded(swap)) {
        if (swap.time > 0 && GetTimeSeconds() - swap.time > STALE_SWAP_SECONDS) {
            const std::string was = swap.state;
            swap.state = "failed";
            swap.error = "this swap was interrupted before anything of yours was committed, and too long ago to still be in progress; "
                         "nothing was spent";
            LogPrintf("[rewards] cross-chain: retiring %s, interrupted at '%s' and long stale\n", swap.offer_id, was);
            return true;
        }
        return false;
    }
    if (swap.preimage.size() == 32 && swap.drx_claim_txid.empty()) {
        Claim(wallet, swap);
        return true;
    }
    return false;
}

/** Whether the swap's funded leg is spent and its secret is to be sought. */
bool NeedsSearch(CWallet& wallet, const XchainSwap& swap, COutPoint& outpoint)
{
    if (swap.Finished() || !IsFunded(swap) || !swap.preimage.empty() || swap.krv_fund_txid.empty()) return false;
    outpoint = COutPoint(uint256S(swap.krv_fund_txid), swap.krv_fund_vout);
    std::map<COutPoint, Coin> coins{{outpoint, Coin()}};
    wallet.chain().findCoins(coins);
    return coins[outpoint].IsSpent();
}

/** The claim of a found secret, else the refund once the lock time passed. */
bool ResumeFunded(CWallet& wallet, XchainSwap& swap, const std::optional<std::vector<unsigned char>>& secret)
{
    if (secret) {
        swap.preimage = *secret;
        LogPrintf("[rewards] cross-chain: the maker revealed the secret for %s\n", swap.offer_id);
        Claim(wallet, swap);
        return true;
    }
    if (!swap.preimage.empty()) return false;
    int height;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        height = wallet.GetLastBlockHeight();
    }
    if (uint32_t(height) < swap.krv_locktime) return false;
    std::string error;
    if (RefundXchainSwap(wallet, swap, error)) {
        swap.state = "refunded";
        swap.error.clear();
        LogPrintf("[rewards] cross-chain: reclaimed the asset leg for %s\n", swap.offer_id);
    } else {
        swap.error = error;
    }
    return true;
}

} // namespace

bool RefundXchainSwap(CWallet& wallet, XchainSwap& swap, std::string& error)
{
    if (swap.krv_fund_txid.empty()) {
        error = "nothing was funded";
        return false;
    }
    const COutPoint outpoint(uint256S(swap.krv_fund_txid), swap.krv_fund_vout);
    std::map<COutPoint, Coin> lookup{{outpoint, Coin()}};
    wallet.chain().findCoins(lookup);
    const Coin leg = lookup[outpoint];
    if (leg.IsSpent()) {
        error = "already spent";
        return false;
    }
    CScript refund_to;
    std::string text;
    if (!GetAddressScript(wallet, "reward conversion refund", refund_to, text)) {
        error = "could not get a receiving address: " + text;
        return false;
    }
    if (!leg.out.nValue.IsExplicit() || !leg.out.nAsset.IsExplicit()) {
        error = "the funded leg is not explicit";
        return false;
    }
    const CAmount value = leg.out.nValue.GetAmount();
    const CAsset asset = leg.out.nAsset.GetAsset();
    const CAsset policy = Params().GetConsensus().pegged_asset;
    const CFeeRate relay = wallet.chain().relayMinFee();
    const bool fee_in_leg = g_con_any_asset_fees && relay.GetFeeInAsset(1000, asset) >= 1;
    const CAsset fee_asset = fee_in_leg ? asset : policy;
    const auto fee_for = [&](uint32_t vsize) { return std::max<CAmount>(1, relay.GetFeeInAsset(vsize, fee_asset)); };
    CAmount fee = fee_for(FIRST_REFUND_VSIZE);

    std::vector<std::pair<COutPoint, CAmount>> fee_coins;
    CAmount fee_total = 0;
    CScript change_to;
    if (fee_in_leg) {
        if (fee >= value) {
            error = "the leg is too small to refund";
            return false;
        }
    } else {
        {
            std::lock_guard lock(wallet.m_wallet_mutex);
            std::vector<COutput> coins;
            AvailableCoins(wallet, coins, nullptr, 1, MAX_MONEY, MAX_MONEY, 0, &policy);
            for (const COutput& coin : coins) {
                if (fee_total >= fee) break;
                const CTxOut& out = coin.wtx->tx->vout[coin.n];
                if (!coin.spendable || coin.wtx->GetOutputAsset(wallet, coin.n) != policy) continue;
                if (!out.nValue.IsExplicit() || !out.nAsset.IsExplicit() || out.nValue.GetAmount() <= 0) continue;
                fee_coins.emplace_back(COutPoint(coin.wtx->GetHash(), uint32_t(coin.n)), out.nValue.GetAmount());
                fee_total += out.nValue.GetAmount();
            }
        }
        if (fee_total < fee) {
            error = tinyformat::format("this node does not take fees in %s, and the wallet has no %s to pay the refund's fee with; the asset "
                                       "stays locked and refundable until it does",
                                       asset.GetHex(), policy.GetHex());
            return false;
        }
        if (!GetAddressScript(wallet, "reward conversion refund", change_to, text)) {
            error = "could not get a change address: " + text;
            return false;
        }
    }

    const CKey key = SwapKeyFromBytes(swap.taker_krv_refund_priv);
    const CScript redeem(swap.krv_redeem.begin(), swap.krv_redeem.end());
    CMutableTransaction tx;
    for (int pass = 0; pass < 2; ++pass) {
        tx = CMutableTransaction();
        tx.nVersion = 2;
        tx.nLockTime = swap.krv_locktime;
        tx.vin.emplace_back(outpoint, CScript(), CLAIM_SEQUENCE);
        for (const auto& [coin, amount] : fee_coins) tx.vin.emplace_back(coin, CScript(), CTxIn::SEQUENCE_FINAL);
        if (fee_in_leg) {
            // Half the leg bounds only the sizing estimate: the final fee is
            // what the node relays, since a capped fee below it is refused
            // on every try and the asset would never come back.
            if (pass == 0 && value / 2 < fee) fee = value <= 3 ? 1 : value / 2;
            if (fee >= value) {
                error = "the leg is too small to refund";
                return false;
            }
            tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value - fee), refund_to);
            tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(fee), CScript());
        } else {
            if (fee_total < fee) {
                error = tinyformat::format("the wallet has only %d %s, and this refund needs %d for its fee", fee_total, policy.GetHex(), fee);
                return false;
            }
            tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value), refund_to);
            if (fee < fee_total) tx.vout.emplace_back(CBlindableAsset(policy), CBlindableValue(fee_total - fee), change_to);
            tx.vout.emplace_back(CBlindableAsset(policy), CBlindableValue(fee), CScript());
        }
        if (!fee_coins.empty()) {
            std::map<COutPoint, Coin> spent;
            for (const CTxIn& in : tx.vin) spent.emplace(in.prevout, Coin());
            wallet.chain().findCoins(spent);
            spent[outpoint] = leg;
            std::map<int, bilingual_str> input_errors;
            {
                std::lock_guard lock(wallet.m_wallet_mutex);
                // The default hash type: a taproot fee coin then signs in
                // the 64 bytes the relay fee was sized for.
                wallet.SignTransaction(tx, spent, SIGHASH_DEFAULT, input_errors);
            }
            for (size_t i = 1; i < tx.vin.size(); ++i) {
                const bool signed_in = !tx.vin[i].scriptSig.empty() ||
                                       (i < tx.witness.vtxinwit.size() && !tx.witness.vtxinwit[i].scriptWitness.IsNull());
                if (signed_in) continue;
                const auto it = input_errors.find(int(i));
                error = "could not sign the refund's fee input: " + (it == input_errors.end() ? std::string("unknown") : it->second.untranslated);
                return false;
            }
        }
        if (!key.IsValid()) {
            error = "the refund key is unusable";
            return false;
        }
        const uint256 hash = SignatureHash(redeem, tx, 0, SIGHASH_ALL, leg.out.nValue, SigVersion::BASE, 0);
        std::vector<unsigned char> signature;
        if (!key.Sign(hash, signature, /*grind=*/true)) {
            error = "could not sign the refund";
            return false;
        }
        signature.push_back(0x01);
        tx.vin[0].scriptSig = CScript() << signature << OP_0 << swap.krv_redeem;
        if (pass == 0) fee = fee_for(uint32_t(GetVirtualTransactionSize(CTransaction(tx), 0, 0) + 2));
    }
    const SharedTransaction shared = MakeTransactionRef(tx);
    std::string refusal;
    if (!wallet.chain().broadcastTransaction(shared, wallet.m_default_max_tx_fee, true, refusal)) {
        error = "the refund was refused: " + refusal;
        return false;
    }
    swap.krv_refund_txid = shared->GetHash().GetHex();
    return true;
}

void SetSwapResumeWaitHookForTesting(SwapResumeWaitHook hook)
{
    g_resume_wait_hook = hook;
}

void ResumeXchainSwaps(CWallet& wallet)
{
    // The work runs on a copy without the file lock (it talks to the parent
    // daemon and walks the chain), but under the wallet's resumption lock, so
    // no other resumption reads the file before this one wrote it back. The
    // changed records are merged into the file as it is by then, under the
    // file lock, so a swap the swap run saved meanwhile is kept, and a record
    // further along than this run's copy is never put back.
    const std::unique_lock<std::mutex> resumption = LockSwapResumption(wallet);
    std::vector<XchainSwap> swaps = ReadXchainSwaps(wallet);
    std::vector<bool> touched(swaps.size(), false);
    std::map<COutPoint, std::pair<std::vector<unsigned char>, int64_t>> sought;
    std::vector<std::optional<COutPoint>> search_of(swaps.size());
    for (size_t i = 0; i < swaps.size(); ++i) {
        if (ResumeKnown(wallet, swaps[i])) {
            touched[i] = true;
            continue;
        }
        COutPoint outpoint;
        if (NeedsSearch(wallet, swaps[i], outpoint)) {
            sought.emplace(outpoint, std::make_pair(swaps[i].hash_h, swaps[i].time));
            search_of[i] = outpoint;
        }
    }
    // One walk over the chain serves every swap whose leg was spent.
    const std::map<COutPoint, std::vector<unsigned char>> secrets = FindRevealedSecrets(wallet, sought);
    for (size_t i = 0; i < swaps.size(); ++i) {
        if (touched[i] || swaps[i].Finished() || !IsFunded(swaps[i])) continue;
        std::optional<std::vector<unsigned char>> secret;
        if (search_of[i]) {
            const auto it = secrets.find(*search_of[i]);
            if (it != secrets.end()) secret = it->second;
        }
        if (ResumeFunded(wallet, swaps[i], secret)) touched[i] = true;
    }
    std::vector<XchainSwap> changed;
    for (size_t i = 0; i < swaps.size(); ++i) {
        if (touched[i]) changed.push_back(swaps[i]);
    }
    if (changed.empty()) return;
    const std::unique_lock<std::mutex> files = LockRewardFiles(wallet);
    std::optional<std::vector<XchainSwap>> stored = ReadXchainSwapsForUpdate(wallet);
    if (!stored) return;
    for (const XchainSwap& swap : changed) {
        for (XchainSwap& s : *stored) {
            if (s.offer_id == swap.offer_id && s.time == swap.time) {
                if (StateRank(swap) >= StateRank(s)) s = swap;
                break;
            }
        }
    }
    if (!WriteXchainSwaps(wallet, *stored)) LogPrintf("[rewards] could not write the swap file of %s\n", wallet.GetName());
}

} // namespace wallet
