// The supervision rules that read the registry: record outputs against the
// keys in force, spends of freeze records (unfreezes), the test that a
// transaction can no longer be mined under the current supervision state,
// and the installation of these rules into the transaction input checks.
// Each rule answers false and writes an English message into the caller's
// string; nothing throws. Callers hold the chain lock; the registry lock is
// taken per lookup and never held across a signature check.
#ifndef KORVANE_SUPERVISION_RULES_H
#define KORVANE_SUPERVISION_RULES_H

#include <supervision.h>

#include <string>

class CCoinsView;
class Coin;
class SupervisionRegistry;

/** Every record output of tx: a supervised asset, a rotation naming the key
 *  it replaces and installing a valid, new and distinct key, a pause only
 *  with the pause capability, a signature by the key in force over the
 *  record and tx's first input, and zero of the record's asset carried. A
 *  transaction without inputs fails whether or not it holds records. */
[[nodiscard]] bool CheckSupervisionRecords(const CTransaction& tx, const SupervisionRegistry& registry, std::string& error);

/** Spending a record: rotations never; a freeze only with exactly one
 *  64-byte push signed by the operational key in force now over the spent
 *  outpoint, asset and target. Any other spent output passes. */
[[nodiscard]] bool CheckSupervisionRecordSpend(const CTxIn& in, const CTxOut& spent, const SupervisionRegistry& registry,
                                               std::string& error);

/** Whether tx can no longer be mined because of the supervision state: its
 *  records fail, a spent freeze record may not be lifted by it, or it spends
 *  a frozen or paused coin as a single owner. False at once while nothing
 *  is supervised. */
[[nodiscard]] bool IsInvalidatedBySupervision(const CTransaction& tx, const CCoinsView& view, const SupervisionRegistry& registry);

/** Installs the rules over the process registry into the transaction input
 *  checks and the amount rules. Idempotent; call once at start-up. */
void InstallSupervisionRules();

#endif // KORVANE_SUPERVISION_RULES_H
