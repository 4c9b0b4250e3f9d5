// Tip update: what happens every time a chain state's tip moves. The active
// chain state refreshes the node's warnings (the local clock against peers
// and against the newest block, too few committee members with BLS keys,
// rules of version bits this node does not know), wakes the waiters on the
// best block and writes the tip line; a background chain state only writes
// a line every 2000 blocks. Also the large-work invalid-fork warning.
//
// Every warning is raised by the first tip that shows its condition and
// cleared by the first that no longer does; each transition logs once.
#include <validation_chainstate.h>

#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <timedata.h>
#include <tinyformat.h>
#include <util/system.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <validation_checks.h>
#include <validation_finality.h>
#include <validation_warningbits.h>
#include <versionbits.h>
#include <warnings.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <cstdlib>
#include <thread>

std::mutex g_best_block_mutex;
std::condition_variable g_best_block_cv;
uint256 g_best_block;

namespace {

/** Version bits 0 to 28 are watched for rules this node does not know. */
constexpr int VERSIONBITS_NUM_BITS = 29;
/** Seconds of clock difference that pass without a warning. */
constexpr int64_t CLOCK_WARNING_SECONDS = 60;
/** A background chain state logs its tip at multiples of this height. */
constexpr int BACKGROUND_LOG_INTERVAL = 2000;

struct TipWarningState {
    std::string last_clock_warning;
    int64_t last_bls_count{-1};
    ThresholdConditionCache bit_caches[VERSIONBITS_NUM_BITS];
    bool alert_notified{false};
};

TipWarningState& WarningState()
{
    static TipWarningState state;
    return state;
}

int64_t CeilMinutes(int64_t seconds) { return (seconds + 59) / 60; }

/** A block signals bit when its version is a version-bits version with the
 *  bit set that this node's own version for the block would not set. */
/** Keeps the characters an alert command may see between single quotes. */
std::string SanitizeForCommand(const std::string& text)
{
    static const std::string allowed = " .,;-_/:?@()";
    std::string out;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || allowed.find(c) != std::string::npos) out += c;
    }
    return out;
}

void RunAlertNotify(const std::string& message)
{
    std::string command = g_args.GetArg("-alertnotify", "");
    if (command.empty()) return;
    const std::string quoted = "'" + SanitizeForCommand(message) + "'";
    for (size_t pos = command.find("%s"); pos != std::string::npos; pos = command.find("%s", pos + quoted.size())) {
        command.replace(pos, 2, quoted);
    }
    std::thread([command] { runCommand(command); }).detach();
}

void UpdateTipLog(const CCoinsViewCache& coins_tip, const CBlockIndex* tip, const CChainParameters& params, const std::string& func_name,
                  const std::string& prefix, const std::string& warning_messages)
{
    // The tip line is never rate limited: it is the node's progress record.
    LogPrintf_(__func__, __FILE__, __LINE__, BCLog::UNCOND_ALWAYS, BCLog::Level::None,
               "%s%s: new best=%s height=%d version=0x%08x log2_work=%f tx=%lu date='%s' progress=%f cache=%.1fMiB(%utxo)%s\n", prefix,
              func_name, tip->GetBlockHash().ToString(), tip->nHeight, uint32_t(tip->nVersion), std::log(tip->nChainWork.getdouble()) / std::log(2.0),
              (unsigned long)tip->nChainTx, FormatISO8601DateTime(tip->GetBlockTime()),
              EstimateSyncProgress(tip, params.GetConsensus().pow_target_spacing), double(coins_tip.DynamicMemoryUsage()) / double(1 << 20),
              coins_tip.CachedEntryCount(), warning_messages.empty() ? std::string() : " warning='" + warning_messages + "'");
}

/** The committee key warning: one or no staker with a registered BLS key
 *  lets a single key (or none) decide certification. */
void UpdateCommitteeKeyWarning()
{
    if (!g_args.GetBoolArg("-pospubliccommittee", true) || g_args.GetIntArg("-poscommitteesize", 0) <= 1) return;
    TipWarningState& ws = WarningState();
    const int64_t n = int64_t(GetStakeRegistry().CountBlsRegistered());
    if (n < 2) {
        if (n == ws.last_bls_count) return;
        const std::string text = n == 1 ? "Only one staker has a registered committee BLS key: that single key certifies and finalizes every "
                                          "block, whatever the stake of the others."
                                        : "No staker has a registered committee BLS key: no block can be certified and the chain cannot "
                                          "advance until one registers.";
        LogPrintf("WARNING: %s\n", text);
        SetMiscWarning(Untranslated(text));
        ws.last_bls_count = n;
    } else if (ws.last_bls_count >= 0) {
        LogPrintf("The committee has %d BLS-registered members again\n", n);
        SetMiscWarning(bilingual_str{});
        ws.last_bls_count = -1;
    }
}

} // namespace

void UpdatePosClockWarning(const CBlockIndex* new_tip)
{
    TipWarningState& ws = WarningState();
    std::string text;
    if (const std::optional<int64_t> offset = GetMedianTimeOffset(); offset && std::llabs(*offset) > CLOCK_WARNING_SECONDS) {
        text = tinyformat::format("This computer's clock is about %d minute(s) %s its peers'. Set the system date, time and time zone right: "
                                  "with a wrong clock this node judges block times wrongly.",
                                  CeilMinutes(std::llabs(*offset)), *offset > 0 ? "behind" : "ahead of");
    }
    const int64_t ahead = new_tip->GetBlockTime() - GetTimeSeconds();
    if (ahead > CLOCK_WARNING_SECONDS) {
        if (!text.empty()) text += ' ';
        text += tinyformat::format("The newest block is stamped about %d minute(s) after this computer's clock: either this clock is behind, "
                                   "or the block's producer has a clock running fast.",
                                   CeilMinutes(ahead));
    }
    if (text == ws.last_clock_warning) return;
    if (!text.empty()) {
        LogPrintf("WARNING: %s\n", text);
    } else {
        LogPrintf("Clock warning cleared\n");
    }
    SetClockWarning(Untranslated(text));
    ws.last_clock_warning = text;
}

void CChainState::UpdateTip(const CBlockIndex* pindexNew)
{
    const CCoinsViewCache& coins_tip = CoinsTip();

    if (this != m_chainman.m_active_chainstate) {
        if (pindexNew->nHeight % BACKGROUND_LOG_INTERVAL == 0) {
            UpdateTipLog(coins_tip, pindexNew, m_params, "UpdateTip", "[background validation] ", "");
        }
        return;
    }

    if (g_con_pos) {
        UpdatePosClockWarning(pindexNew);
        const int32_t final_before = GetPosImmediateFinalHeight();
        RecomputePosImmediateFinality(pindexNew, [this](const uint256& hash) { return m_blockman.LookupBlockIndex(hash); });
        // A point that moved down opens the gate wider: the branches it kept
        // out compete again.
        if (GetPosImmediateFinalHeight() < final_before) RestoreCandidates();
        UpdateCommitteeKeyWarning();
        PosFinalityReleaseOnTip(pindexNew);
    }

    {
        std::lock_guard<std::mutex> lock(g_best_block_mutex);
        g_best_block = pindexNew->GetBlockHash();
        g_best_block_cv.notify_all();
    }

    std::string warning_messages;
    const Consensus::Params& consensus = m_params.GetConsensus();
    if (!IsInitialBlockDownload() && consensus.miner_confirmation_window > 0) {
        TipWarningState& ws = WarningState();
        for (int bit = 0; bit < VERSIONBITS_NUM_BITS; ++bit) {
            const WarningBitsConditionChecker checker(bit);
            const ThresholdState state = checker.GetStateFor(pindexNew, consensus, ws.bit_caches[bit]);
            if (state != ThresholdState::ACTIVE && state != ThresholdState::LOCKED_IN) continue;
            const bilingual_str warning = tinyformat::format(Translate("Unknown new rules activated (versionbit %i)"), bit);
            if (state == ThresholdState::ACTIVE) {
                SetMiscWarning(warning);
                if (!ws.alert_notified) {
                    ws.alert_notified = true;
                    g_ui_signals.CallAlertChangedSignal();
                    RunAlertNotify(warning.untranslated);
                }
            } else {
                if (!warning_messages.empty()) warning_messages += ", ";
                warning_messages += warning.untranslated;
            }
        }
    }

    UpdateTipLog(coins_tip, pindexNew, m_params, "UpdateTip", "", warning_messages);

    if (pindexNew->pprev != nullptr && !pindexNew->m_trimmed && !pindexNew->dynafed_params().IsNull()) {
        const CBlockIndex* parent = pindexNew->pprev;
        const uint256 root = pindexNew->dynafed_params().m_current.CalculateRoot();
        if (!parent->m_trimmed) {
            if (parent->dynafed_params().IsNull()) {
                LogPrintf("Dynafed activated in block %d:%s: %s\n", pindexNew->nHeight, pindexNew->GetBlockHash().ToString(), root.ToString());
            } else if (parent->dynafed_params().m_current.CalculateRoot() != root) {
                LogPrintf("New dynafed parameters activated in block %d:%s: %s\n", pindexNew->nHeight, pindexNew->GetBlockHash().ToString(),
                          root.ToString());
            }
        }
    }
}

void CChainState::CheckForkWarningConditions()
{
    if (IsInitialBlockDownload()) return;
    const CBlockIndex* best_invalid = m_blockman.m_best_invalid;
    const CBlockIndex* tip = m_chain.Tip();
    if (best_invalid != nullptr && tip != nullptr && best_invalid->nChainWork > tip->nChainWork + (GetBlockProof(*tip) * 6)) {
        LogPrintf("%s: Warning: Found invalid chain at least ~6 blocks longer than our best chain.\nChain state database corruption likely.\n",
                  "CheckForkWarningConditions");
        SetLargeWorkInvalidChain(true);
    } else {
        SetLargeWorkInvalidChain(false);
    }
}
