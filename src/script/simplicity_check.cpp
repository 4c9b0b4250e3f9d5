#include <script/signature_checker.h>

// The Simplicity interpreter is not linked into this build yet: no
// transaction environment is ever built, so every Simplicity leaf is a spend
// whose data is missing.
template <class T>
bool GenericTransactionSignatureChecker<T>::CheckSimplicityProgram(const std::vector<unsigned char>& program,
                                                                   const std::vector<unsigned char>& witness,
                                                                   const SimplicityTapData& tap_data, int64_t min_cost, int64_t budget,
                                                                   ScriptError* serror) const
{
    if (HandleMissingData()) {
        if (serror) *serror = SCRIPT_ERR_SIMPLICITY_SPENT_OUTPUTS_MISSING;
        return false;
    }
    return false;
}

template bool GenericTransactionSignatureChecker<CTransaction>::CheckSimplicityProgram(const std::vector<unsigned char>&,
                                                                                   const std::vector<unsigned char>&,
                                                                                   const SimplicityTapData&, int64_t, int64_t,
                                                                                   ScriptError*) const;
template bool GenericTransactionSignatureChecker<CMutableTransaction>::CheckSimplicityProgram(const std::vector<unsigned char>&,
                                                                                          const std::vector<unsigned char>&,
                                                                                          const SimplicityTapData&, int64_t,
                                                                                          int64_t, ScriptError*) const;
