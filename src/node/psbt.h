// Node-side analysis of a partially signed transaction: for every input
// whether its spent output is known, whether it is final and what it still
// lacks; for every output whether and how far it is blinded; for the whole
// the fee output, the role that must act next and, when every input can be
// completed, an estimate of the virtual size and fee rate.
//
// Invalid containers are reported in `error` with next = creator, never by
// exceptions. The analysis works on its own copy of the container.
#ifndef KORVANE_NODE_PSBT_H
#define KORVANE_NODE_PSBT_H

#include <blindpsbt.h>
#include <consensus/amount.h>
#include <policy/feerate.h>
#include <psbt.h>

#include <optional>
#include <string>
#include <vector>

namespace node {

/** The bytes one signature operation counts for in the virtual size,
 *  unless -bytespersigop says otherwise. */
static constexpr unsigned int DEFAULT_BYTES_PER_SIGOP = 20;

struct PsbtInputReport {
    bool has_utxo{false};
    bool is_final{false};
    PSBTRole next{PSBTRole::EXTRACTOR};
    std::vector<CKeyHash> missing_pubkeys;
    std::vector<CKeyHash> missing_sigs;
    Blob160 missing_redeem_script;
    uint256 missing_witness_script;
};

struct PsbtOutputReport {
    /** The output carries a blinding key. */
    bool blind{false};
    ProofCheckStatus status{ProofCheckStatus::OK};
};

struct PsbtAnalysisResult {
    std::optional<size_t> estimated_vsize;
    std::optional<CFeeRate> estimated_feerate;
    std::optional<CAmount> fee;
    std::optional<uint256> fee_asset;
    std::vector<PsbtInputReport> inputs;
    std::vector<PsbtOutputReport> outputs;
    PSBTRole next{PSBTRole::EXTRACTOR};
    std::string error;

    /** Drops the estimates, fee and input reports; next := creator. */
    void SetInvalid(std::string message);
};

/** What the container still needs. Outside confidential mode no output is a
 *  fee output, so the analysis then ends with "PSBT missing required fee
 *  output". */
PsbtAnalysisResult AnalyzePartiallySignedTx(PartiallySignedTx psbtx);

} // namespace node

#endif // KORVANE_NODE_PSBT_H
