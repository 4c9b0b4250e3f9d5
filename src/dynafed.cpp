#include <dynafed.h>

#include <chain.h>
#include <consensus/params.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

std::vector<unsigned char> Sha256(const CScript& script)
{
    std::vector<unsigned char> out(CSHA256::OUTPUT_SIZE);
    CSHA256().Write(script.data(), script.size()).Finalize(out.data());
    return out;
}

/** OP_0 <SHA-256(script)>: the native P2WSH output script of script. */
CScript WitnessScriptHashScript(const CScript& script) { return CScript() << OP_0 << Sha256(script); }

/** OP_HASH160 <RIPEMD-160(SHA-256(script))> OP_EQUAL. */
CScript ScriptHashScript(const CScript& script)
{
    const std::vector<unsigned char> sha = Sha256(script);
    std::vector<unsigned char> hash160(CRIPEMD160::OUTPUT_SIZE);
    CRIPEMD160().Write(sha.data(), sha.size()).Finalize(hash160.data());
    return CScript() << OP_HASH160 << hash160 << OP_EQUAL;
}

uint32_t NextHeight(const CBlockIndex* pindexPrev) { return uint32_t(pindexPrev->nHeight) + 1; }

} // namespace

bool NextBlockIsParameterTransition(const CBlockIndex* pindexPrev, const Consensus::Params& consensus,
                                    ConsensusParamEntry& winning_entry)
{
    winning_entry.SetNull();
    KORVANE_CHAIN_CHECK(pindexPrev);
    const uint32_t epoch_length = consensus.dynamic_epoch_length;
    // No epochs, so no epoch can end in a vote.
    if (epoch_length == 0) return false;
    const uint32_t next_height = NextHeight(pindexPrev);
    if (next_height % epoch_length != 0) return false;
    KORVANE_CHAIN_CHECK(next_height >= epoch_length);

    // Four fifths, rounded down, of the exact product: a 32-bit product would
    // wrap for epochs above 2^30 blocks and lower the bar.
    const uint64_t threshold = uint64_t(epoch_length) * 4 / 5;
    std::map<uint256, uint64_t> tally;
    // The closing epoch, newest block first: pindexPrev and its parents.
    const CBlockIndex* p_epoch_walk = pindexPrev;
    for (uint32_t i = 0; i < epoch_length; ++i) {
        KORVANE_CHAIN_CHECK(p_epoch_walk);
        const ConsensusParamEntry& proposed = p_epoch_walk->dynafed_params().m_proposed;
        const uint256 root = proposed.CalculateRoot();
        // Null proposals are counted but never win.
        if (++tally[root] >= threshold && !root.IsNull()) {
            winning_entry = proposed;
            return true;
        }
        p_epoch_walk = p_epoch_walk->pprev;
    }
    return false;
}

ConsensusParamEntry ComputeNextBlockFullCurrentParameters(const CBlockIndex* pindexPrev, const Consensus::Params& consensus)
{
    KORVANE_CHAIN_CHECK(pindexPrev);
    const uint32_t epoch_length = consensus.dynamic_epoch_length;
    const uint32_t next_height = NextHeight(pindexPrev);

    ConsensusParamEntry winning_entry;
    if (NextBlockIsParameterTransition(pindexPrev, consensus, winning_entry)) {
        KORVANE_CHAIN_CHECK(next_height % epoch_length == 0);
        return winning_entry;
    }

    uint32_t epoch_start = 0;
    if (epoch_length != 0) {
        const uint32_t epoch_age = next_height % epoch_length;
        epoch_start = epoch_age == 0 ? next_height - epoch_length : next_height - epoch_age;
    }
    // A chain of the Quillon genesis style with the deployment active from the
    // start: its genesis block carries no parameters, its first block does.
    if (consensus.genesis_style == "quillon" && epoch_start == 0 && next_height > 1 &&
        consensus.deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time == Consensus::VersionBitsDeployment::ALWAYS_ACTIVE) {
        epoch_start = 1;
    }

    const CBlockIndex* p_epoch_start = pindexPrev->GetAncestor(int(epoch_start));
    KORVANE_CHAIN_CHECK(p_epoch_start);
    const DynamicFederationParams& start_params = p_epoch_start->dynafed_params();
    if (!start_params.IsNull()) return start_params.m_current;

    // The epoch began before the deployment: the entry that stands for the
    // legacy settings, signed by the epoch-start block's own challenge.
    const CScript fedpeg_program = consensus.start_p2wsh_script ? WitnessScriptHashScript(consensus.fedpeg_script)
                                                                : ScriptHashScript(WitnessScriptHashScript(consensus.fedpeg_script));
    return ConsensusParamEntry(WitnessScriptHashScript(p_epoch_start->get_proof().challenge), consensus.max_block_signature_size,
                               fedpeg_program, consensus.fedpeg_script, consensus.initial_extension_space);
}

ConsensusParamEntry ComputeNextBlockCurrentParameters(const CBlockIndex* pindexPrev, const Consensus::Params& consensus)
{
    KORVANE_CHAIN_CHECK(pindexPrev);
    ConsensusParamEntry entry = ComputeNextBlockFullCurrentParameters(pindexPrev, consensus);

    const uint32_t epoch_length = consensus.dynamic_epoch_length;
    const bool starts_epoch = epoch_length != 0 && NextHeight(pindexPrev) % epoch_length == 0;
    if (!starts_epoch && !pindexPrev->dynafed_params().IsNull()) {
        ConsensusParamEntry compact;
        compact.m_type = ConsensusParamEntry::COMPACT_PARAMS;
        compact.m_signblockscript = entry.m_signblockscript;
        compact.m_max_block_witness = entry.m_max_block_witness;
        compact.m_extra_root = entry.CalculateExtraRoot();
        return compact;
    }
    return entry;
}
