// The readers behind the staking page's two pool groups: plain functions
// from the results of listdelegations, listpools, delegatestake,
// claimpoolrewards and announcepayout to the groups' texts, and the
// announcement's parameters built from the payout form. They never
// throw: a member of the wrong type counts as absent.
#ifndef KORVANE_QT_STAKINGPAGE_DELEGATION_H
#define KORVANE_QT_STAKINGPAGE_DELEGATION_H

#include <univalue.h>

#include <QString>
#include <QStringList>

#include <string>

/** "%1 %2" per member of an object keyed by asset id (amount text, the
 *  asset's display name), in the object's order, joined by ", "; any
 *  other value gives the empty text. */
QString formatAssetAmountList(const UniValue& amounts);

namespace staking {

/** The delegator's view of listdelegations. */
struct DelegationStatus {
    QString paragraph; // trimmed
    QStringList alerts;
    int delegated{0};
    bool split{false};
};
DelegationStatus ReadDelegationStatus(const UniValue& list, const QString& unit);
/** The warning box's text: each alert a paragraph opening with "⚠ ". */
QString AlertsText(const QStringList& alerts);

/** Appends one own key's lines from its listpools answer; false (nothing
 *  appended) when the answer holds no pool entry. */
bool AppendOperatorLines(const std::string& key, const UniValue& pools, const QString& unit, QString& summary, QString& policy);
/** The summary when no key gave an entry. */
QString NoPoolKeyText();

/** The report of a delegatestake result; key as typed. */
QString DelegateResultText(const UniValue& result, const QString& key, const QString& unit);
/** The report of a claimpoolrewards result. */
QString CollectResultText(const UniValue& result);
/** A claimpoolrewards refusal, classified by case-sensitive substrings;
 *  is_error tells whether it is shown as an error. */
QString CollectFailureText(const QString& error, bool& is_error);

/** The announcement's question text. */
QString AnnounceQuestionText(const QString& mode, int64_t commission_bp, bool custom);
/** The fields of the payout form an announcement reads (trimmed). */
struct PayoutForm {
    QString mode;
    int64_t commission_bp{0};
    bool custom{false};
    bool signer_shown{false};
    QString signer;
    QString height;
    QString pay_to;
    QString script;
};
/** The announcepayout parameters; false (no command) for a custom preset
 *  without a script. */
bool AnnounceParams(const PayoutForm& form, UniValue& params);
QString AnnounceResultText(const UniValue& result);

} // namespace staking

#endif // KORVANE_QT_STAKINGPAGE_DELEGATION_H
