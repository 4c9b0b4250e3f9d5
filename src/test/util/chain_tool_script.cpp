// korvane-chaintool's OP_TRUE helpers (chain_tool.h): the coin anyone may
// spend, its P2WSH form, the witness that spends it and the fee output. In a
// file of their own, so that in-process tests build transactions with them
// too.
#include <test/util/chain_tool.h>

#include <chainparams.h>
#include <crypto/sha256.h>
#include <primitives/chainmode.h>

#include <vector>

namespace chaintool {

CScript OpTrueScript() { return CScript() << OP_TRUE; }

CScript WitnessOpTrueScript()
{
    const CScript inner = OpTrueScript();
    unsigned char hash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(inner.data(), inner.size()).Finalize(hash);
    return CScript() << OP_0 << std::vector<unsigned char>(hash, hash + sizeof(hash));
}

void SpendWitnessOpTrue(CMutableTransaction& mtx, size_t input)
{
    const CScript inner = OpTrueScript();
    if (mtx.witness.vtxinwit.size() <= input) mtx.witness.vtxinwit.resize(input + 1);
    mtx.witness.vtxinwit[input].scriptWitness.stack = {std::vector<unsigned char>(inner.begin(), inner.end())};
}

void AddFeeOutput(CMutableTransaction& mtx, CAmount fee)
{
    if (g_con_quillonmode && fee > 0) {
        mtx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(fee), CScript());
    }
}

} // namespace chaintool
