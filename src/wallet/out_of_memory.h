// How a wallet operation that ran out of memory ends. A key-pool top-up
// runs inside a util::RecoverableAllocations scope: a failed allocation
// there throws std::bad_alloc, and the top-up, having committed the
// indexes it stored, ends with this error instead of ending the process.
// Loads say it with WalletLoadStatus::OutOfMemory.
#ifndef KORVANE_WALLET_OUT_OF_MEMORY_H
#define KORVANE_WALLET_OUT_OF_MEMORY_H

#include <stdexcept>
#include <string>

namespace wallet {

/** "<operation>: out of memory; ...": the operation's failure, which an RPC
 *  command answers with code -1 and this text. */
inline std::runtime_error OutOfMemoryError(const std::string& operation)
{
    return std::runtime_error(operation + ": out of memory; the keys made before it are kept, and the wallet goes on");
}

} // namespace wallet

#endif // KORVANE_WALLET_OUT_OF_MEMORY_H
