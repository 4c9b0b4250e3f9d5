// Node warnings: the general warning, the clock warning and the flag for a
// much-longer invalid chain, collected into one message for the RPC info
// commands (concise: the last active item) and the GUI (verbose: all items
// joined by "<hr />").
//
// Process-wide state under one leaf mutex; any thread may set or read.
#ifndef KORVANE_WARNINGS_H
#define KORVANE_WARNINGS_H

#include <util/translation.h>

/** Replace the general warning; an empty message clears it. */
void SetMiscWarning(const bilingual_str& warning);
/** Replace the clock warning; an empty message clears it. */
void SetClockWarning(const bilingual_str& warning);
/** Whether an invalid chain with clearly more work than ours is known. */
void SetLargeWorkInvalidChain(bool flag);

/** The active warnings. An item counts as active when its untranslated
 *  text is non-empty. Concise: the last active item in the order general,
 *  clock, invalid chain (or empty). Verbose: every active item in that
 *  order, joined by "<hr />" in both texts. */
bilingual_str GetWarnings(bool verbose);

#endif // KORVANE_WARNINGS_H
