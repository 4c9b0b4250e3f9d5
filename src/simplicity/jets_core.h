// The core jets: the word and bit jets (constants, bitwise logic,
// tests, shifts, rotations, padding and bit-field extraction), the
// arithmetic jets, the SHA-256 jets and the lock-time parsing jets. Each
// reads its input from a private copy of the read frame and writes exactly
// its target type's cells (frame.h); only verify and the SHA-256 context
// jets can fail. The environment is ignored.
#ifndef KORVANE_SIMPLICITY_JETS_CORE_H
#define KORVANE_SIMPLICITY_JETS_CORE_H

#include <simplicity/dag.h>
#include <simplicity/frame.h>

#include <cstddef>

namespace simplicity_jets {

/** A core jet by its catalogue name, or none when the name is no core jet
 *  (the curve and introspection jets are found by their own families). */
JetFunction findCoreJet(const char* name);

} // namespace simplicity_jets

#endif // KORVANE_SIMPLICITY_JETS_CORE_H
