// A test that sets a price feed or prices: at its end the process has
// neither again, whatever the test ended by, for the tests that run after it
// in the same process.
#ifndef KORVANE_TEST_QT_REFERENCE_PRICES_RESET_H
#define KORVANE_TEST_QT_REFERENCE_PRICES_RESET_H

#include <common/args.h>
#include <referenceprices.h>

#include <mutex>

struct ReferencePricesReset {
    ReferencePricesReset() = default;
    ReferencePricesReset(const ReferencePricesReset&) = delete;
    ReferencePricesReset& operator=(const ReferencePricesReset&) = delete;
    ~ReferencePricesReset()
    {
        g_args.ForceSetArg("-referencepricesurl", "");
        std::lock_guard lock(g_reference_prices_mutex);
        g_reference_prices.clear();
    }
};

#endif // KORVANE_TEST_QT_REFERENCE_PRICES_RESET_H
