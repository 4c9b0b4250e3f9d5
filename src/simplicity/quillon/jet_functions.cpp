#include <simplicity/quillon/jets.h>

#include <simplicity/jets_core.h>
#include <simplicity/jets_curve.h>
#include <simplicity/quillon/jets_intro.h>

namespace {

/** Each jet's implementation by table index, found by name once. */
struct JetFunctions {
    JetFunction fn[471];
    JetFunctions()
    {
        for (size_t i = 0; i < jetCount() && i < 471; ++i) fn[i] = simplicity_jets::findCoreJet(jetInfo(i).name);
        for (size_t i = 0; i < jetCount() && i < 471; ++i) if (!fn[i]) fn[i] = simplicity_jets::findCurveJet(jetInfo(i).name);
        for (size_t i = 0; i < jetCount() && i < 471; ++i) if (!fn[i]) fn[i] = quillon_jets::findIntrospectionJet(jetInfo(i).name);
    }
};

} // namespace

// Every index of the table resolves to an implementation of one of the three
// families (the table tests check that none is missing); an index past the
// table has none.
JetFunction jetFunction(size_t ix)
{
    static const JetFunctions table;
    return ix < jetCount() ? table.fn[ix] : nullptr;
}
