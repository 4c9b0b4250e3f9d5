// The wallet's parent-chain send journal: one record per parent-chain send
// the wallet broadcast, oldest first, in a JSON array beside the wallet's
// database file ("parent_sends.json" beside "wallet.dat",
// "<file>.parent_sends.json" beside any other database file). Records are
// never removed; the history command marks deep ones settled.
//
// Writes replace the file atomically (0600 temporary file, made durable,
// renamed); a failure logs one line. A journal that cannot be parsed is
// kept as "<journal>.bad" (replacing an older one) before a send writes a
// new journal in its place. Callers hold LockParentFiles (parent_store.h).
#ifndef KORVANE_WALLET_RPC_PARENT_JOURNAL_H
#define KORVANE_WALLET_RPC_PARENT_JOURNAL_H

#include <fs.h>
#include <primitives/rudezu/transaction.h>
#include <univalue.h>
#include <wallet/rpc/parent_store.h>

#include <optional>
#include <set>
#include <string>

namespace wallet {

class CWallet;

std::optional<fs::path> ParentSendJournalPath(const CWallet& wallet);

/** The journal's top-level array; an empty array for text that does not
 *  parse or holds anything else. */
UniValue ParseParentSendJournal(const std::string& text);
/** The file's journal; empty when missing or damaged. Never fails. */
UniValue ReadParentSendJournal(const CWallet& wallet);
/** Replaces the file with the journal (atomically). */
void WriteParentSendJournal(const CWallet& wallet, const UniValue& journal);
/** Appends one send record: a damaged journal file is first renamed to
 *  "<journal>.bad" (one log line), so its content is not lost. */
void AppendParentSendRecord(const CWallet& wallet, const UniValue& record);

/** The outpoints the journal's unsettled sends spend while the parent
 *  daemon holds them unconfirmed (asked with getrawtransaction); a send the
 *  daemon does not know, or that was mined, spends nothing here. */
std::set<Sidechain::Rudezu::COutPoint> PendingParentSendInputs(const CWallet& wallet);

/** Overlays the sends that wait in the parent mempool onto a freshly
 *  scanned store: the coins they spend get their txid in spent_by, and their
 *  change becomes an unconfirmed coin. Writes neither file. */
void ApplyPendingParentSends(const CWallet& wallet, ParentCoinStore& store);

/** Clears the marks of sends the parent daemon dropped: a coin marked
 *  spent_by a send that the daemon does not know, while the coin itself is
 *  unspent counting the parent mempool, is unspent again, and that send's
 *  unconfirmed change leaves the store. True when the store changed. A
 *  daemon that cannot be reached changes nothing. */
bool ClearDroppedParentSends(ParentCoinStore& store);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PARENT_JOURNAL_H
