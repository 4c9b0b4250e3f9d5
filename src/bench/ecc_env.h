// The process-wide signing and verification contexts for benchmarks that
// sign through CKey: started once, on first use, for the rest of the program
// (starting them twice stops the program), so benchmarks can run in any
// order and alone.
#ifndef KORVANE_BENCH_ECC_ENV_H
#define KORVANE_BENCH_ECC_ENV_H

#include <key.h>
#include <pubkey.h>

#include <memory>

inline void EnsureEcc()
{
    static const std::unique_ptr<ECCVerifyHandle> handle = [] {
        ECC_Start();
        return std::make_unique<ECCVerifyHandle>();
    }();
    (void)handle;
}

#endif // KORVANE_BENCH_ECC_ENV_H
