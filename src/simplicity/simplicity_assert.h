// Checks of the interpreter's internal invariants: conditions that earlier
// checks or the callers already guarantee and that program input can never
// break. A violation is a programming error; it stops the process with the
// condition text and the unit's name.
#ifndef KORVANE_SIMPLICITY_SIMPLICITY_ASSERT_H
#define KORVANE_SIMPLICITY_SIMPLICITY_ASSERT_H

[[noreturn]] void simplicityAssertFailed(const char* condition, const char* unit, int line);

#define SIMPLICITY_ASSERT(unit, cond) ((cond) ? (void)0 : simplicityAssertFailed(#cond, unit, __LINE__))

#endif // KORVANE_SIMPLICITY_SIMPLICITY_ASSERT_H
