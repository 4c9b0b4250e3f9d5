// Installs this chain's Simplicity interpreter into the script engine's door
// (script/simplicity_seam.h). Call once at start-up, before any script-check
// thread runs; the table lives for the whole process.
#ifndef KORVANE_SIMPLICITY_QUILLON_ENGINE_H
#define KORVANE_SIMPLICITY_QUILLON_ENGINE_H

#include <script/simplicity_seam.h>

/** The interpreter's entry points. */
const SimplicityEngine& QuillonSimplicityEngine();

/** Installs QuillonSimplicityEngine() as the script engine's interpreter. */
void InstallQuillonSimplicityEngine();

#endif // KORVANE_SIMPLICITY_QUILLON_ENGINE_H
