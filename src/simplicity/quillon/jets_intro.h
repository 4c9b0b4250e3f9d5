// This chain's transaction-introspection jets: the jets through which a
// program reads the transaction that spends it (inputs and the outputs they
// spend, outputs, issuances, peg-ins, lock times), the precomputed
// commitment hashes, the taproot leaf being run, and the derivations and
// SHA-256 context steps that encode transaction data the way those hashes do.
//
// Every jet reads only the ExecEnv it is handed (and the records it points
// at), never writes it and allocates nothing, so the inputs of one
// transaction may run on many threads at once.
//
// Selection: an indexed jet reads a 32-bit index and writes nothing (tag 0
// and the padding of its whole result) when the index is out of range, and
// succeeds; a current-input jet uses ExecEnv::ix and fails when it is out of
// range. The only other failures are the lock checks that do not hold and
// the context steps given an invalid context or brought to 2^61 bytes.
#ifndef KORVANE_SIMPLICITY_QUILLON_JETS_INTRO_H
#define KORVANE_SIMPLICITY_QUILLON_JETS_INTRO_H

#include <simplicity/dag.h>

namespace quillon_jets {

/** An introspection jet by its catalogue name, or none. */
JetFunction findIntrospectionJet(const char* name);

/** The same, for the commitment-hash, derivation and taproot-construction
 *  jets only (findIntrospectionJet includes them). */
JetFunction findCommitmentJet(const char* name);

} // namespace quillon_jets

#endif // KORVANE_SIMPLICITY_QUILLON_JETS_INTRO_H
