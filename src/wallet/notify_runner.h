// The -walletnotify commands: building a command line from the option's
// template, and the process-wide runners that execute them.
//
// Commands are queued first in first out, without a limit, for four runner
// threads shared by every wallet of the process, started on the first
// command. Queueing never waits for a command: a rescan that touches
// thousands of transactions queues thousands of commands and goes on. Each
// command runs once. Stopping (when the wallets stop) lets the commands that
// are running end, joins the runners and drops the commands still queued
// with one log line giving their count; a later command starts the runners
// again.
#ifndef KORVANE_WALLET_NOTIFY_RUNNER_H
#define KORVANE_WALLET_NOTIFY_RUNNER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wallet {

/** The number of runner threads. */
inline constexpr size_t WALLET_NOTIFY_RUNNERS = 4;

/** text inside single quotes for /bin/sh, each ' written as '\'' : the
 *  shell reads it back as exactly text, whatever it holds. */
std::string ShellQuote(const std::string& text);

/** The command of template for a transaction: every "%s" becomes the txid,
 *  "%b" the block hash and "%h" the block height when confirmed (else
 *  "unconfirmed" and "-1"), "%w" the wallet name quoted for the shell. One
 *  left-to-right pass: text put in is never read again for placeholders. */
std::string WalletNotifyCommand(const std::string& command_template, const std::string& txid_hex,
                                const std::optional<std::pair<std::string, int>>& block, const std::string& wallet_name);

/** Queues command for the runners; returns at once. */
void QueueWalletNotifyCommand(std::string command);

/** Waits for the running commands, joins the runners and drops the queued
 *  commands (logged with their count). Returns the number dropped. */
size_t StopWalletNotifyRunners();

/** The runners' state, for status and tests. */
struct WalletNotifyStatus {
    /** Runner threads alive. */
    size_t threads{0};
    /** Commands waiting in the queue. */
    size_t queued{0};
    /** Commands being run now. */
    size_t running{0};
    /** Commands finished since the process started. */
    uint64_t finished{0};
    /** A stop is waiting for the running commands. */
    bool stopping{false};
};
WalletNotifyStatus GetWalletNotifyStatus();

} // namespace wallet

#endif // KORVANE_WALLET_NOTIFY_RUNNER_H
