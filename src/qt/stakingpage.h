// The staking page of one wallet: whether this node produces blocks, the
// stake registry, the wallet's stake and its share, staking and the other
// proof-of-stake actions. It keeps no chain or wallet state of its own:
// everything it shows or changes goes through node and wallet commands run
// in process, synchronously, on the GUI thread (the shared page bridge,
// whose wallet URI percent-encodes the wallet's name). There is no
// periodic refresh: a wallet model, a show of the page (throttled), the
// Refresh button and the end of every action refresh it. GUI thread only.
#ifndef KORVANE_QT_STAKINGPAGE_H
#define KORVANE_QT_STAKINGPAGE_H

#include <qt/pagerpcbridge.h>

#include <univalue.h>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class BlockStripe;
class CollapsibleSection;
class PlatformStyle;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTableWidget;
class QVBoxLayout;
class StakeShareBar;
class WalletModel;
enum class SynchronizationState;

/** The pool board's web address named by the pool group's explanation. */
extern const char* const STAKING_POOL_BOARD_URL;

/** Amount in base units as coins with trailing zeros (and point) removed:
 *  150000000 → "1.5", 100000000 → "1", 0 → "0". */
QString formatAmountPlain(uint64_t amount);
/** Appends text as a JSON string. */
void pushString(UniValue& array, const std::string& text);

/** The readers of command results, plain functions (JSON in, values out). */
namespace staking {
/** Registry rows: (key, weight text) in the object's order; a weight that
 *  is no non-negative number shows 0. */
std::vector<std::pair<QString, QString>> RegistryRows(const UniValue& registry);
/** Distinct producer keys whose registry weight is at or above the floor
 *  (the minimum stake, or 1 when it is 0); keys that do not decode are
 *  skipped. A key given twice counts once. */
int EligibleProducerKeys(const std::vector<std::string>& wif_keys, const UniValue& registry, int64_t min_stake);
/** The pegged coin's balance in a getbalance result: the first member
 *  keyed "rudezu" or policy_hex, or a plain amount; 0 when unreadable. */
int64_t PeggedBalance(const UniValue& balance, const std::string& policy_hex);
/** Typed amount text as a JSON value: a number when JSON takes the text
 *  as a number, else a string, so the command's own reader answers it. */
UniValue AmountParam(const QString& trimmed);
/** What listdelegations says of the wallet's stake: the sum of every
 *  entry's weight, the part lent to pools and the distinct pool signers
 *  in order (exact texts). Entries that are no objects, and weights that
 *  are no whole non-negative numbers, count 0; sums saturate. */
struct DelegationTally {
    int64_t weights{0};
    int64_t lent{0};
    QStringList pools;
};
DelegationTally TallyDelegations(const UniValue& list);
/** own_total / total, 0 when nothing is staked. */
double StakeShare(int64_t own_total, int64_t total);
QString RegisteredStakeText(int64_t own_total, int64_t lent, int pools, const QString& unit);
QString NetworkShareText(double share, int64_t total, int keys, int delegations, const QString& unit);
/** The draw line from getposslot's outcome; now in Unix seconds. */
QString DrawText(bool ok, const UniValue& slot, const QString& error, int64_t now);
/** The payout preset's mode: "direct" for "custom", else the data up to
 *  its first colon. */
QString PayoutMode(const QString& data);
/** The preset's commission in basis points; for ":ask" presets the typed
 *  percentage (C locale, 0..100, nearest basis point, halves away from
 *  zero), -1 when that text is unusable. */
int64_t PayoutCommissionBp(const QString& data, const QString& typed);
/** Approximate wall-clock time of a count of blocks: parent-chain blocks
 *  take 600 s, this chain's 60 s. */
QString BlockDurationText(int64_t blocks, bool parent_blocks);
} // namespace staking

class StakingPage : public QWidget
{
    Q_OBJECT
public:
    explicit StakingPage(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~StakingPage() override;

    void setWalletModel(WalletModel* wallet_model);

    UniValue callRpc(const std::string& method, const UniValue& params, bool& ok, QString& error, bool wallet);
    std::string walletUri() const;
    void setStatus(const QString& text, bool error);
    void setResult(QLabel* label, const QString& text, bool error);
    QMessageBox::StandardButton confirm(const QString& title, const QString& text);
    QString formatBlockDuration(int64_t blocks) const;
    void updateIntroText();
    void scheduleRefresh(bool force);

    QStringList ownedStakerKeys();
    bool startProduction(const QStringList& keys, QString& error, int* key_count = nullptr);
    void updateWatchOnlyKey();
    void updateStakeSummary(const UniValue& registry);
    void updateRecentBlocks();
    void updateRewards();
    void updateRewardSwaps();
    QString payoutMode() const;
    int64_t payoutCommissionBp() const;
    // The withdraw card and the pool groups (stakingpage_unbond.cpp,
    // stakingpage_delegation.cpp).
    void updateUnbonding();
    void updateStakedCoins(const UniValue* staked = nullptr);
    void updateDelegationStatus();
    void updateOperatorStatus();

    /** Test access: how many full refreshes ran. */
    int refreshCount() const { return m_refresh_count; }

public Q_SLOTS:
    void refresh();
    void onRewardConvertToggled(bool on);
    void onRewardConvertSave();
    void onResumeSwaps();
    void onStake();
    void onUnstake();
    void onStakeMax();
    void onUnstakeMax();
    void onUnstakeBump();
    void onClaimUnbonded();
    void onEnableProduction();
    void onRefreshClicked();
    void onDelegate();
    void onUndelegate();
    void onCollectPoolRewards();
    void onAnnouncePayout();
    void onPayoutPresetChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The page's parts, built in this order by the constructor; each adds
    // its widgets to page, the column inside the scroll area, and sets the
    // members it owns.
    /** The scroll area filling the page; returns the column it scrolls. */
    QVBoxLayout* buildScrollFrame();
    /** The title, the introduction, the production banner and the hidden
     *  "Start producing blocks" button. */
    void buildHeader(QVBoxLayout* page);
    /** "Your stake": registered stake, network share and its bar, the draw
     *  for the next block; open by default. */
    void buildMineGroup(QVBoxLayout* page);
    /** "Block production": the summary, the stripe of recent blocks, the
     *  fees and the last block. */
    void buildProductionGroup(QVBoxLayout* page);
    /** "Stake": the amount with its Max button, Stake and the result line. */
    void buildStakeGroup(QVBoxLayout* page);
    /** "Withdraw stake": what is withdrawable, the amount with Max, Withdraw
     *  and the hidden speed-up, the hidden unbonding row with Claim, the
     *  result line. */
    void buildUnstakeGroup(QVBoxLayout* page);
    /** "Staking pool": the warning and status lines, the pool key and
     *  amount, delegate, take back and collect, the result line. */
    void buildPoolGroup(QVBoxLayout* page);
    /** "Run a staking pool": status and policy lines, the signer choice
     *  (hidden), the payout preset with its fields, Announce, the result. */
    void buildOperatorGroup(QVBoxLayout* page);
    /** "Staking rewards": the rewards table, the conversion switch with its
     *  (hidden) form and status, the (hidden) swaps in progress. */
    void buildRewardsGroup(QVBoxLayout* page);
    /** "Stake registry": its label, the stakers' table and Refresh. */
    void buildRegistryGroup(QVBoxLayout* page);
    /** "Watch-only key": the read-only key with Copy and its (hidden) note. */
    void buildWatchOnlyGroup(QVBoxLayout* page);
    /** "Blocks produced by this node": its label and the blocks table. */
    void buildBlocksGroup(QVBoxLayout* page);
    /** The status line at the bottom, which the RPC bridge writes. */
    void buildStatusLine(QVBoxLayout* page);
    /** Every button, the conversion switch and the payout preset to their
     *  slots; after every part is built. */
    void connectActions();

    void renderBanner(bool registry_usable, const UniValue& registry);
    /** The node answered that its chain runs no proof of stake: the page
     *  says so in its values and turns every action off (Refresh stays);
     *  false gives the actions back their earlier states. */
    void setNoStaking(bool no_staking);
    void onCopyWatchKey();
    void onBlockCount(int count, bool header, SynchronizationState sync_state);

    const PlatformStyle* m_platform_style;
    PageRpcBridge m_bridge;

    // Plain members.
    QPointer<WalletModel> m_wallet_model;
    bool m_refresh_pending{false};
    int32_t m_last_refresh_height{-1};
    int64_t m_last_refresh_ms{0};
    int32_t m_last_block_count{-1};
    bool m_unbonding_active{false};
    int32_t m_unbonding_blocks{0};
    bool m_unbonding_in_parent_blocks{true};
    std::map<std::string, bool> m_key_ownership_cache;
    std::set<std::string> m_own_staker_keys;
    int64_t m_own_registered_stake{0};
    int m_refresh_count{0};
    //! The chain runs no proof of stake (the node's answer), and the
    //! enabled states the actions had before.
    bool m_no_staking{false};
    std::vector<std::pair<QPointer<QWidget>, bool>> m_actions_before_no_staking;

    // Top.
    QLabel* m_intro_label{nullptr};
    QLabel* m_production_banner{nullptr};
    QPushButton* m_enable_production_button{nullptr};
    // Your stake.
    QLabel* m_registered_stake_label{nullptr};
    QLabel* m_network_share_label{nullptr};
    StakeShareBar* m_share_bar{nullptr};
    QLabel* m_draw_label{nullptr};
    // Block production.
    CollapsibleSection* m_production_section{nullptr};
    QLabel* m_production_summary_label{nullptr};
    QLabel* m_fees_label{nullptr};
    QLabel* m_last_block_label{nullptr};
    BlockStripe* m_block_stripe{nullptr};
    // Stake.
    QLineEdit* m_stake_amount_edit{nullptr};
    QPushButton* m_stake_max_button{nullptr};
    QPushButton* m_stake_button{nullptr};
    QLabel* m_stake_result_label{nullptr};
    // Withdraw stake.
    QLabel* m_unstake_info_label{nullptr};
    QLineEdit* m_unstake_amount_edit{nullptr};
    QPushButton* m_unstake_max_button{nullptr};
    QPushButton* m_unstake_button{nullptr};
    QPushButton* m_unstake_bump_button{nullptr};
    QWidget* m_unstake_buttons_row{nullptr};
    QLabel* m_unbonding_caption{nullptr};
    QWidget* m_unbonding_row{nullptr};
    QLabel* m_unbonding_label{nullptr};
    QPushButton* m_claim_button{nullptr};
    QLabel* m_unstake_result_label{nullptr};
    // Staking pool.
    CollapsibleSection* m_pool_section{nullptr};
    QLabel* m_pool_warning_label{nullptr};
    QLabel* m_pool_status_label{nullptr};
    QLineEdit* m_pool_key_edit{nullptr};
    QLineEdit* m_delegate_amount_edit{nullptr};
    QPushButton* m_delegate_button{nullptr};
    QPushButton* m_undelegate_button{nullptr};
    QPushButton* m_collect_button{nullptr};
    QLabel* m_pool_result_label{nullptr};
    // Run a staking pool.
    QLabel* m_operator_status_label{nullptr};
    QLabel* m_operator_policy_label{nullptr};
    QLabel* m_payout_signer_caption{nullptr};
    QComboBox* m_payout_signer_combo{nullptr};
    QComboBox* m_payout_combo{nullptr};
    QLabel* m_payout_hint_label{nullptr};
    QLabel* m_commission_caption{nullptr};
    QLineEdit* m_commission_edit{nullptr};
    QLabel* m_payto_caption{nullptr};
    QLineEdit* m_payto_edit{nullptr};
    QLabel* m_payout_script_caption{nullptr};
    QLineEdit* m_payout_script_edit{nullptr};
    QLabel* m_payout_height_caption{nullptr};
    QLineEdit* m_payout_height_edit{nullptr};
    QPushButton* m_announce_button{nullptr};
    QLabel* m_operator_result_label{nullptr};
    // Staking rewards.
    QTableWidget* m_rewards_table{nullptr};
    QCheckBox* m_convert_check{nullptr};
    QWidget* m_convert_form{nullptr};
    QComboBox* m_convert_target_combo{nullptr};
    QLineEdit* m_convert_min_edit{nullptr};
    QComboBox* m_convert_max_slippage_combo{nullptr};
    QPushButton* m_convert_save_button{nullptr};
    QLabel* m_convert_status_label{nullptr};
    QWidget* m_swaps_box{nullptr};
    QLabel* m_swaps_label{nullptr};
    QTableWidget* m_swaps_table{nullptr};
    QPushButton* m_resume_swaps_button{nullptr};
    // Stake registry.
    CollapsibleSection* m_registry_section{nullptr};
    QLabel* m_registry_label{nullptr};
    QTableWidget* m_registry_table{nullptr};
    QPushButton* m_refresh_button{nullptr};
    // Watch-only key.
    QLineEdit* m_watch_key_edit{nullptr};
    QPushButton* m_copy_button{nullptr};
    QLabel* m_watch_key_note_label{nullptr};
    // Blocks produced by this node.
    CollapsibleSection* m_blocks_section{nullptr};
    QLabel* m_blocks_label{nullptr};
    QTableWidget* m_blocks_table{nullptr};
    // Bottom.
    QLabel* m_status_label{nullptr};
};

#endif // KORVANE_QT_STAKINGPAGE_H
