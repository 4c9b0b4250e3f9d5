/*
 * Runs the taker's side of a hash-locked swap between two chains, from an offer up to the funding
 * of the wallet's own leg. Terms are agreed with the maker over a courier session; the maker's
 * parent-chain output is checked, waited on until the sidechain's anchor has passed it, and
 * checked again before the wallet builds and broadcasts its HTLC output. One swap record carries
 * keys, terms and progress through these steps and is saved as they complete. The run returns once
 * the leg is out, before any claim or refund.
 */
#include <wallet/rewardconv/conversions.h>

#include <interfaces/chain.h>
#include <logging.h>
#include <util/crash_points.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/blind_funded.h>
#include <wallet/coincontrol.h>
#include <wallet/rewardconv/courier.h>
#include <wallet/rewardconv/fill_plan.h>
#include <wallet/rewardconv/gates.h>
#include <wallet/rewardconv/htlc.h>
#include <wallet/rewardconv/parent_reads.h>
#include <wallet/rewardconv/scheduler.h>
#include <wallet/rewardconv/swaps.h>
#include <wallet/wallet.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace wallet {

namespace {

constexpr uint64_t SESSION_OPEN_MS{20000};
constexpr uint64_t MAKER_REPLY_MS{30000};
// Three hours, shared by both waits of a run: time spent on the lock's confirmation is no longer
// there for the anchor. At the 30 second poll that is at most about 360 looks.
constexpr int64_t SWAP_WAIT_SECONDS{10800};
constexpr std::chrono::milliseconds SWAP_POLL{30000};
// WaitMore reads this afresh at each poll, so a new value applies from the next sleep of a run
// already under way.
std::atomic<int64_t> g_swap_poll_ms{SWAP_POLL.count()};
std::atomic<SwapAnchorReader> g_anchor_reader{nullptr};
constexpr int64_t CLAIM_VSIZE{175};
/** Lock times from here on are times, not heights. */
constexpr int64_t LOCKTIME_THRESHOLD{500000000};

// Looks a field up under two spellings, since a maker may send hash_h or hashH. The first wins by
// being present, even with a null value. The result refers into object or to the global null, so
// object must outlive it unchanged.
const UniValue& Either(const UniValue& object, const char* first, const char* second)
{
    if (!object.isObject()) return NullUniValue;
    if (object.exists(first)) return object[first];
    if (object.exists(second)) return object[second];
    return NullUniValue;
}

// Missing fields, other types, odd lengths and non-hex characters all come back as an empty
// vector, which leaves it to the caller to check the length.
std::vector<unsigned char> HexField(const UniValue& value)
{
    if (!value.isStr()) return {};
    const std::string& text = value.get_str();
    if (text.empty() || text.size() % 2 != 0 || !IsHex(text)) return {};
    return ParseHexBytes(text);
}

// Each call in RunXchainConversion comes before ok and committed are set, so a failed result keeps
// the defaults of both.
XchainRunResult Fail(XchainRunResult result, std::string text)
{
    result.error = std::move(text);
    return result;
}

/** Whether the run is still to wait (before the deadline, the node not
 *  stopping, the wallet not being unloaded). */
bool WaitMore(const CWallet& wallet, int64_t deadline)
{
    // The deadline is tested before the sleep, so a wait can overrun it by about one poll; the
    // caller then looks once more before the next call gives up.
    if (GetTimeSeconds() >= deadline) return false;
    return RewardSleep(wallet, std::chrono::milliseconds(g_swap_poll_ms.load()));
}

/** The parent-chain height this node's chain is anchored at, as of the
 *  wallet's last block; -1 when unknown. */
int64_t AnchorHeight(CWallet& wallet)
{
    if (const SwapAnchorReader reader = g_anchor_reader.load()) return reader(wallet);
    // The hash is copied under the wallet mutex and the mutex released before the block is read,
    // so the read does not hold up the wallet.
    uint256 last;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        last = wallet.GetLastBlockHash();
    }
    CBlock block;
    // The -1 for an unknown block is below any confirmed lock height, so the anchor wait goes on
    // rather than passing by mistake.
    return wallet.chain().findBlock(last, interfaces::FoundBlock().data(block)) ? int64_t(block.nAnchorHeight) : -1;
}

// Reads the maker's output from the parent chain and has CheckMakerLock judge it; an empty refusal
// means it was accepted. Success also refreshes drx_leg_height, while a refusal leaves the old
// height in place.
bool VerifyLock(XchainSwap& swap, std::string& refusal)
{
    const ParentOutput output = ReadParentOutput(swap.drx_leg_txid, int32_t(swap.drx_leg_vout));
    refusal = CheckMakerLock(swap, output);
    if (!refusal.empty()) return false;
    swap.drx_leg_height = output.height;
    return true;
}

} // namespace

// A zero or negative poll restores the default instead of making the waits spin.
void SetSwapPollForTesting(std::chrono::milliseconds poll)
{
    g_swap_poll_ms = poll.count() > 0 ? poll.count() : SWAP_POLL.count();
}

void SetSwapAnchorReaderForTesting(SwapAnchorReader reader)
{
    g_anchor_reader = reader;
}

// Blocks its caller, possibly for hours, and takes the wallet mutex only in short scopes between
// the waits. Once the terms have been read, every early return first tells the maker the reason
// through SendFail.
XchainRunResult RunXchainConversion(CWallet& wallet, const krvdex::DexOffer& offer, CAmount available)
{
    // The waits below (up to hours) end as soon as this wallet's unload is
    // announced, so the unload never waits for them.
    const RewardUnloadWatch unload_watch(wallet);
    XchainRunResult result;
    if (!offer.offer_is_parent || offer.want_is_parent) return Fail(result, "that offer does not pay Rudezu");
    const CAmount take = SliceForOffer(offer.want_amount, available);
    if (take <= 0 || offer.want_amount <= 0 || offer.offer_amount <= 0) return Fail(result, "that size does not fit this offer");
    // The maker's amount scaled to the slice and rounded down: 1000 offered for 300, with a take
    // of 100, gives 333. The maker has to arrive at exactly this figure, so a change of rounding
    // here would make honest terms fail.
    const CAmount drx = krvdex::MulDivFloor128(offer.offer_amount, take, offer.want_amount);
    if (drx <= 0) return Fail(result, "that size does not fit this offer");
    const int64_t rate = ParentFeeratePerVb();
    const int64_t cost = CLAIM_VSIZE * rate;
    // At a rate of 10 the claim costs 1750, so 3500 is still refused and 3501 accepted. More than
    // half of the amount is thus left after a claim at this rate.
    if (drx <= 2 * cost) {
        return Fail(result, tinyformat::format("this would fetch %d vennits, which does not cover the %d it costs to claim them. These "
                                               "rewards wait until there are more of them.",
                                               drx, cost));
    }

    XchainSwap swap;
    swap.state = "negotiating";
    swap.time = GetTimeSeconds();
    swap.offer_id = offer.offer_id;
    swap.maker_pubkey = offer.maker_pubkey;
    swap.asset = offer.want_asset;
    swap.krv_amount = take;
    swap.drx_amount = drx;
    // Fresh keys for this swap alone: one pair takes the wallet's leg back, the other claims the
    // maker's. Only the public halves go into the request.
    MakeSwapKey(swap.taker_krv_refund_priv, swap.taker_krv_refund_pub);
    MakeSwapKey(swap.taker_drx_claim_priv, swap.taker_drx_claim_pub);

    std::string error;
    std::unique_ptr<krvdex::CourierSession> session = krvdex::OpenCourierSession(offer, take, "", SESSION_OPEN_MS, error);
    if (!session) return Fail(result, error);

    UniValue request(UniValue::VOBJ);
    request.pushKV("type", "terms_request");
    request.pushKV("taker_krv_refund_pub", ToHexString(swap.taker_krv_refund_pub));
    request.pushKV("taker_drx_claim_pub", ToHexString(swap.taker_drx_claim_pub));
    request.pushKV("krv_amount", take);
    if (!session->Send(request, error)) return Fail(result, error);
    UniValue terms;
    if (!session->Receive(terms, MAKER_REPLY_MS, error)) return Fail(result, "no maker responded: " + error);
    // Indexing a UniValue that is no object, or by a key it lacks, gives null, so a malformed
    // reply falls through to the checks below instead of throwing.
    const UniValue& type = terms["type"];
    if (type.isStr() && type.get_str() == "fail") {
        const UniValue& message = terms["message"];
        return Fail(result, "the maker declined: " + (message.isStr() ? message.get_str() : std::string()));
    }

    const UniValue& leg = terms["leg"];
    swap.hash_h = HexField(Either(terms, "hash_h", "hashH"));
    swap.maker_krv_claim_pub = HexField(Either(terms, "maker_krv_claim_pub", "makerKrvClaimPub"));
    swap.maker_drx_refund_pub = HexField(Either(terms, "maker_refund_pub", "makerRefundPub"));
    // The 64-bit value is kept beside the narrowed copy for the range check below: 4294967396
    // would narrow to a plausible height of 100, but is refused at full width.
    const int64_t krv_locktime = JsonInt64OrZero(Either(terms, "krv_locktime", "krvLocktime"));
    swap.krv_locktime = static_cast<uint32_t>(krv_locktime);
    const CAmount terms_drx = JsonInt64OrZero(Either(terms, "drx_amount", "drxAmount"));
    const CAmount terms_krv = JsonInt64OrZero(Either(terms, "krv_amount", "krvAmount"));
    swap.drx_leg_txid = leg["txid"].isStr() ? leg["txid"].get_str() : "";
    swap.drx_leg_vout = static_cast<uint32_t>(JsonInt64OrZero(leg["vout"]));
    swap.drx_leg_script = HexField(Either(leg, "redeem_script", "redeemScript"));
    swap.drx_leg_amount = JsonInt64OrZero(leg["amount"]);
    const int64_t leg_locktime = JsonInt64OrZero(leg["locktime"]);
    // The leg's own lock time is preferred; zero counts as absent and falls back to the one in the
    // terms.
    swap.drx_locktime = static_cast<uint32_t>(leg_locktime != 0 ? leg_locktime : JsonInt64OrZero(Either(terms, "drx_locktime", "drxLocktime")));

    if (swap.hash_h.size() != 32 || swap.maker_krv_claim_pub.size() != 33) {
        session->SendFail("terms_mismatch", "incomplete terms");
        return Fail(result, "the maker's terms were incomplete; nothing was spent");
    }
    // Both figures are the maker's word; the output itself is read from the parent chain in
    // VerifyLock.
    if (terms_drx != drx || swap.drx_leg_amount != drx) {
        session->SendFail("terms_mismatch", "not the proportional Rudezu for this slice");
        return Fail(result, "the maker did not lock the proportional Rudezu for this slice; nothing was spent");
    }
    if (terms_krv != take) {
        session->SendFail("terms_mismatch", "sized differently from the requested slice");
        return Fail(result, "the maker sized the trade differently; nothing was spent");
    }
    // A time-form lock time, or one not above the wallet's height, would
    // leave the wallet's leg without a refund it can ever use.
    const int wallet_height = [&wallet] {
        std::lock_guard lock(wallet.m_wallet_mutex);
        return wallet.GetLastBlockHeight();
    }();
    if (krv_locktime >= LOCKTIME_THRESHOLD || krv_locktime <= wallet_height) {
        session->SendFail("terms_mismatch", "the sidechain lock time is not a future block height");
        return Fail(result, "the maker's sidechain lock time is not a future block height; nothing was spent");
    }
    std::string refusal;
    if (!VerifyLock(swap, refusal)) {
        session->SendFail("drx_leg_invalid", refusal);
        return Fail(result, refusal + "; nothing was spent");
    }

    swap.state = "drx_locked";
    SaveXchainSwap(wallet, swap);
    util::ReachCrashPoint(SWAP_POINT_DRX_LOCKED);
    const int64_t deadline = GetTimeSeconds() + SWAP_WAIT_SECONDS;
    while (true) {
        const ParentOutput lock = ReadParentOutput(swap.drx_leg_txid, int32_t(swap.drx_leg_vout));
        // Being found is not enough: the anchor wait needs the height of the block that holds the
        // lock.
        if (lock.found && lock.confirmations >= 1 && lock.height > 0) {
            swap.drx_leg_height = lock.height;
            break;
        }
        if (!WaitMore(wallet, deadline)) {
            session->SendFail("drx_leg_unconfirmed", "the Rudezu lock never confirmed");
            return Fail(result, "the maker's Rudezu lock never confirmed; nothing was spent");
        }
    }
    SaveXchainSwap(wallet, swap);
    util::ReachCrashPoint(SWAP_POINT_DRX_HEIGHT);
    while (true) {
        // A lock at parent height 1200 passes once the wallet's last block is anchored at 1200 or
        // above.
        if (AnchorHeight(wallet) >= swap.drx_leg_height) break;
        if (!WaitMore(wallet, deadline)) {
            session->SendFail("anchor_not_caught_up", "this node's Rudezu anchor never reached the lock");
            return Fail(result, "this node's Rudezu anchor never reached the maker's lock; nothing was spent");
        }
    }
    // The waits may have taken hours, in which a spend or a reorganisation can have removed the
    // lock. This is the last look before the wallet's own coins are touched.
    if (!VerifyLock(swap, refusal)) {
        session->SendFail("drx_leg_gone", refusal);
        return Fail(result, "the maker's Rudezu lock is no longer there; nothing was spent");
    }
    const std::optional<CScript> redeem = BuildHtlcScript(swap.hash_h, swap.maker_krv_claim_pub, swap.taker_krv_refund_pub, swap.krv_locktime);
    if (!redeem) {
        session->SendFail("terms_mismatch", "the terms do not build an HTLC");
        return Fail(result, "the maker's terms do not build a usable lock; nothing was spent");
    }
    swap.krv_redeem.assign(redeem->begin(), redeem->end());
    const CScript leg_script = HtlcScriptHashOutput(*redeem);

    CMutableTransaction tx;
    tx.vout.emplace_back(CBlindableAsset(swap.asset), CBlindableValue(take), leg_script);
    CAmount fee = 0;
    int change_position = -1;
    bilingual_str fund_error;
    std::string failure;
    // The leg itself is explicit (the maker must see it): change that cannot
    // be blinded for want of a blinded input stays explicit too, rather than
    // failing every swap of a wallet whose coins are all explicit.
    if (!wallet.FundTransaction(tx, fee, change_position, fund_error, /*lock_unspents=*/true, {}, CCoinControl(), /*ignore_blind_fail=*/true)) {
        failure = "could not fund the asset leg: " + fund_error.untranslated;
    } else if (!BlindFundedTransaction(wallet, tx, /*ignore_blind_fail=*/true, fund_error)) {
        // Funding leaves keyed change explicit: spending a blinded coin, the
        // leg balances only once blinded, so before it is signed.
        failure = "could not fund the asset leg: " + fund_error.untranslated;
    }
    // Funding locks the inputs it picks, so each failure after it must release them or they stay
    // unavailable to later spends. The lambda takes the wallet mutex itself, so call it without
    // that mutex held.
    const auto unlock_inputs = [&wallet, &tx] {
        std::lock_guard lock(wallet.m_wallet_mutex);
        for (const CTxIn& in : tx.vin) wallet.UnlockCoin(in.prevout);
    };
    if (failure.empty()) {
        std::lock_guard lock(wallet.m_wallet_mutex);
        if (!wallet.SignTransaction(tx)) failure = "could not sign the asset leg";
    }
    if (!failure.empty()) {
        if (!tx.vin.empty()) unlock_inputs();
        session->SendFail("krv_fund_failed", failure);
        return Fail(result, failure);
    }
    const SharedTransaction shared = MakeTransactionRef(tx);
    uint32_t vout = 0;
    // Funding may place change ahead of the leg, so the leg is found by its script, which no other
    // output shares because it commits to this swap's fresh refund key.
    for (uint32_t i = 0; i < shared->vout.size(); ++i) {
        if (shared->vout[i].scriptPubKey == leg_script) {
            vout = i;
            break;
        }
    }
    // The leg's script and place are on disk before it can be broadcast: a
    // crash after the broadcast then still leaves what the refund needs.
    swap.krv_fund_txid = shared->GetHash().GetHex();
    swap.krv_fund_vout = vout;
    const bool saved = SaveXchainSwap(wallet, swap);
    util::ReachCrashPoint(SWAP_POINT_LEG_SAVED);
    if (!saved) {
        unlock_inputs();
        session->SendFail("krv_fund_failed", "the swap record could not be written");
        return Fail(result, "the swap record could not be written; nothing was spent");
    }
    std::string refused;
    if (!wallet.chain().broadcastTransaction(shared, wallet.m_default_max_tx_fee, true, refused)) {
        // The saved record already names this transaction, so the refusal is written back too;
        // otherwise it would point at a leg that never went out.
        unlock_inputs();
        swap.krv_fund_txid.clear();
        swap.krv_fund_vout = 0;
        SaveXchainSwap(wallet, swap);
        failure = "the asset leg was refused: " + refused;
        session->SendFail("krv_fund_failed", failure);
        return Fail(result, failure);
    }
    util::ReachCrashPoint(SWAP_POINT_LEG_BROADCAST);
    // A crash just before this save leaves state "drx_locked" with krv_fund_txid filled in, so
    // that pair means the leg may already be out.
    swap.state = "krv_funded";
    SaveXchainSwap(wallet, swap);
    util::ReachCrashPoint(SWAP_POINT_KRV_FUNDED);
    result.committed = true;

    UniValue funded_leg(UniValue::VOBJ);
    funded_leg.pushKV("txid", swap.krv_fund_txid);
    funded_leg.pushKV("vout", int64_t{swap.krv_fund_vout});
    funded_leg.pushKV("amount", take);
    funded_leg.pushKV("asset", swap.asset.GetHex());
    funded_leg.pushKV("redeem_script", ToHexString(swap.krv_redeem));
    funded_leg.pushKV("locktime", int64_t{swap.krv_locktime});
    UniValue funded(UniValue::VOBJ);
    funded.pushKV("type", "krv_leg_funded");
    funded.pushKV("leg", std::move(funded_leg));
    std::string ignored;
    // The leg is already broadcast and recorded, so a failed send does not turn the run into a
    // failure.
    session->Send(funded, ignored);
    session->Close();
    LogPrintf("[rewards] cross-chain: funded %d of %s against the maker's %d vennits (%s)\n", take, swap.asset.GetHex(), drx, offer.offer_id);
    result.ok = true;
    // This is the amount agreed, not yet received: the maker's leg has still to be claimed.
    result.amount = drx;
    return result;
}

} // namespace wallet
