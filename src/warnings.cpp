/*
 * Keeps the process's current warnings and puts them together on request. Each setter replaces its
 * own slot, and an empty text or false clears it. One mutex guards all three slots, so GetWarnings
 * reads them as one consistent set.
 */
#include <warnings.h>

#include <mutex>
#include <vector>

namespace {
std::mutex g_warnings_mutex;
bilingual_str g_misc_warning;
bilingual_str g_clock_warning;
bool g_large_work_invalid_chain = false;
} // namespace

void SetMiscWarning(const bilingual_str& warning)
{
    std::lock_guard<std::mutex> lock(g_warnings_mutex);
    g_misc_warning = warning;
}

void SetClockWarning(const bilingual_str& warning)
{
    std::lock_guard<std::mutex> lock(g_warnings_mutex);
    g_clock_warning = warning;
}

void SetLargeWorkInvalidChain(bool flag)
{
    std::lock_guard<std::mutex> lock(g_warnings_mutex);
    g_large_work_invalid_chain = flag;
}

// Later checks overwrite concise, so the short form is the last warning that applies: chain before
// clock before miscellaneous. With a miscellaneous and a clock warning set, it returns the clock
// text, while verbose returns both, miscellaneous first, with one separator between them.
bilingual_str GetWarnings(bool verbose)
{
    bilingual_str concise;
    std::vector<bilingual_str> items;

    std::lock_guard<std::mutex> lock(g_warnings_mutex);
    if (!g_misc_warning.empty()) {
        concise = g_misc_warning;
        items.push_back(concise);
    }
    if (!g_clock_warning.empty()) {
        concise = g_clock_warning;
        items.push_back(concise);
    }
    if (g_large_work_invalid_chain) {
        concise = Translate("Warning: We do not appear to fully agree with our peers! You may need to upgrade, or "
                            "other nodes may need to upgrade.");
        items.push_back(concise);
    }
    if (!verbose) return concise;

    bilingual_str joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += bilingual_str{"<hr />", "<hr />"};
        joined += items[i];
    }
    return joined;
}
