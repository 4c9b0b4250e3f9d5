#include <script/signature_checker.h>

#include <crypto/check.h>
#include <script/simplicity_seam.h>

#include <cstdlib>
#include <memory>

namespace {
/** The verdict codes of the interpreter, -2k for k = 1..24, are the script
 *  errors 63 + k; 0 is success; every other even code is unknown. */
ScriptError SimplicityResultToError(int32_t code)
{
    if (code == 0) return SCRIPT_ERR_NO_ERROR;
    if (code < 0 && code >= -48 && code % 2 == 0) return static_cast<ScriptError>(63 + (-code) / 2);
    return SCRIPT_ERR_UNKNOWN_ERROR;
}

[[noreturn]] void SimplicityInternalError()
{
    KORVANE_CRYPTO_ASSERT(!"simplicity_quillon_execSimplicity internal error");
    std::abort();
}

struct TapEnvRelease {
    const SimplicityEngine* engine;
    void operator()(TapEnv* env) const { engine->freeTapEnv(env); }
};
} // namespace

// Data the caller did not supply (no precomputed data, or data without the
// spent outputs) follows the checker's missing-data behaviour. Data that was
// supplied but describes no Simplicity environment (no interpreter installed,
// a peg-in input without its peg-in witness, an environment that could not be
// built) fails the spend under either behaviour: it depends on the
// transaction, so it must never stop the process.
template <class T>
bool GenericTransactionSignatureChecker<T>::CheckSimplicityProgram(const std::vector<unsigned char>& program,
                                                                   const std::vector<unsigned char>& witness,
                                                                   const SimplicityTapData& tap_data, int64_t min_cost, int64_t budget,
                                                                   ScriptError* serror) const
{
    if (!m_txdata || !m_txdata->m_taproot_ready || !m_txdata->m_spent_outputs_ready) {
        if (HandleMissingData()) {
            if (serror) *serror = SCRIPT_ERR_SIMPLICITY_SPENT_OUTPUTS_MISSING;
            return false;
        }
    }
    const SimplicityTx* tx_env = m_txdata->m_simplicity_tx.get();
    const SimplicityEngine* engine = m_txdata->m_simplicity_tx.get_deleter().engine;
    if (!tx_env || !engine) {
        if (serror) *serror = SCRIPT_ERR_SIMPLICITY_SPENT_OUTPUTS_MISSING;
        return false;
    }

    // The verifier derives the path length from a control block it has
    // checked, and passes the leaf's 32-byte commitment root.
    KORVANE_CRYPTO_ASSERT(tap_data.commitment_root.size() == 32 && "tap_data.commitment_root.size() == 32");
    KORVANE_CRYPTO_ASSERT(tap_data.control_block.size() >= 33 + 32 * size_t{tap_data.path_len} &&
                          "tap_data.control_block.size() >= 33 + 32 * tap_data.path_len");
    RawTapEnv raw_tap;
    raw_tap.controlBlock = tap_data.control_block.data();
    raw_tap.scriptCmr = tap_data.commitment_root.data();
    raw_tap.pathLen = tap_data.path_len;
    std::unique_ptr<TapEnv, TapEnvRelease> tap_env(engine->buildTapEnv(&raw_tap), TapEnvRelease{engine});
    KORVANE_CRYPTO_ASSERT(tap_env && "simplicityTapEnv");

    int32_t code = 0;
    const bool verdict = engine->simplicity_quillon_execSimplicity(
        &code, nullptr, tx_env, m_in, tap_env.get(), m_txdata->m_genesis_hash.begin(), min_cost, budget, nullptr,
        program.empty() ? nullptr : program.data(), program.size(), witness.empty() ? nullptr : witness.data(), witness.size());
    if (!verdict) SimplicityInternalError();
    tap_env.reset();

    // -1 (memory exhausted) and -3 are failures of the interpreter, not verdicts.
    if (code == -1 || code == -3) SimplicityInternalError();
    const ScriptError err = SimplicityResultToError(code);
    if (serror) *serror = err;
    return err == SCRIPT_ERR_NO_ERROR;
}

template bool GenericTransactionSignatureChecker<CTransaction>::CheckSimplicityProgram(const std::vector<unsigned char>&,
                                                                                   const std::vector<unsigned char>&,
                                                                                   const SimplicityTapData&, int64_t, int64_t,
                                                                                   ScriptError*) const;
template bool GenericTransactionSignatureChecker<CMutableTransaction>::CheckSimplicityProgram(const std::vector<unsigned char>&,
                                                                                          const std::vector<unsigned char>&,
                                                                                          const SimplicityTapData&, int64_t,
                                                                                          int64_t, ScriptError*) const;
