/*
 * Gathers this chain's build, free and execute functions into one constant table and passes its
 * address to the script engine.
 */
#include <simplicity/quillon/engine.h>

#include <simplicity/quillon/env.h>
#include <simplicity/quillon/exec.h>

const SimplicityEngine& QuillonSimplicityEngine()
{
    // Static storage keeps the installed pointer valid after this function returns.
    static const SimplicityEngine engine{
        buildSimplicityTx, freeSimplicityTx, buildTapEnv, freeTapEnv, simplicity_quillon_execSimplicity,
    };
    return engine;
}

void InstallQuillonSimplicityEngine() { InstallSimplicityEngine(&QuillonSimplicityEngine()); }
