// Parent-chain reads of the swaps through the parent daemon: the result of a
// reply, and one output of a transaction (its script, value and the height of
// the block holding it). Failures are logged and read as "not found".
#ifndef KORVANE_WALLET_REWARDCONV_PARENT_READS_H
#define KORVANE_WALLET_REWARDCONV_PARENT_READS_H

#include <consensus/amount.h>
#include <script/script.h>
#include <univalue.h>

#include <cstdint>
#include <optional>
#include <string>

namespace wallet {

struct ParentOutput {
    bool found{false};
    CScript script;
    CAmount value{0};
    int32_t height{0};        //!< 0 while unconfirmed
    int32_t confirmations{0};
};

/** The reply's result; throws "%s: %s" for an error, "%s: reply carried no
 *  result" without one. */
UniValue CheckParentReply(const std::string& method, const UniValue& reply);
UniValue CallParentRpc(const std::string& method, const UniValue& params);
/** The parent chain's height; none (logged) when it cannot be read. */
std::optional<int32_t> ParentChainTip();
/** The parent chain's fee-rate ceiling, in base units per virtual byte. */
constexpr int64_t PARENT_FEERATE_CEILING{50};
/** 1..50 base units per virtual byte; the ceiling when no usable estimate. */
int64_t ParentFeeratePerVb();
/** Output n of txid as the parent daemon reports it. */
ParentOutput ReadParentOutput(const std::string& txid, int32_t n);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_PARENT_READS_H
