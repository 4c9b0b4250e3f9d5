// The process-wide signing and verification contexts for benchmarks that
// sign through CKey: started on first use and kept for the rest of the
// program, so benchmarks can run in any order and alone. Starting the
// signing context twice stops the program, and a whole node's start-up
// starts it itself: a benchmark that starts a node hands the contexts over
// first (HandEccToNode), and signing benchmarks after it use the node's
// until the node's shutdown stops them (then EnsureEcc starts them again).
#ifndef KORVANE_BENCH_ECC_ENV_H
#define KORVANE_BENCH_ECC_ENV_H

#include <key.h>
#include <pubkey.h>

#include <memory>

namespace bench_ecc {

enum class Owner { NONE, BENCH, NODE };

inline Owner& CurrentOwner()
{
    static Owner owner = Owner::NONE;
    return owner;
}

inline std::unique_ptr<ECCVerifyHandle>& VerifyHandle()
{
    static std::unique_ptr<ECCVerifyHandle> handle;
    return handle;
}

} // namespace bench_ecc

/** Starts the contexts unless this program or a running node already did. */
inline void EnsureEcc()
{
    if (bench_ecc::CurrentOwner() != bench_ecc::Owner::NONE) return;
    ECC_Start();
    bench_ecc::VerifyHandle() = std::make_unique<ECCVerifyHandle>();
    bench_ecc::CurrentOwner() = bench_ecc::Owner::BENCH;
}

/** Before a node starts in this process: stops the contexts this program
 *  started, so that the node's start-up can start its own, and lets later
 *  signing benchmarks use those until the node stops (see whole_node.h). */
inline void HandEccToNode()
{
    if (bench_ecc::CurrentOwner() == bench_ecc::Owner::BENCH) {
        bench_ecc::VerifyHandle().reset();
        ECC_Stop();
    }
    bench_ecc::CurrentOwner() = bench_ecc::Owner::NODE;
}

#endif // KORVANE_BENCH_ECC_ENV_H
