// How the send page reads the answers of the node's two parent-chain wallet
// commands: "getdrxfeerate" (the rate a parent-chain send would use) and
// "senddrxtoaddress" (its estimate and its broadcast), and the text of the
// JSON errors they throw. The answers come from the node, which relays what
// the parent daemon said: anything that is not what the reader expects is
// read as nothing, never as a figure. No Qt widgets; any thread.
#ifndef KORVANE_QT_SENDCOINSPARENTREPLY_H
#define KORVANE_QT_SENDCOINSPARENTREPLY_H

#include <univalue.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

struct ParentFeeRateReply {
    /** Base units of the parent-chain coin per virtual byte, at least 1. */
    int64_t sat_vb{0};
    /** The parent chain gave an estimate (else the rate is the floor). */
    bool estimated{false};
};

/** getdrxfeerate's answer: an object whose "sat_vb" is a JSON number
 *  written as a whole number from 1 to 2^63 − 1 (no sign, fraction or
 *  exponent). "estimated" counts only as the boolean true. Anything else
 *  reads as none. */
std::optional<ParentFeeRateReply> ReadParentFeeRate(const UniValue& result);

/** The text of member key of a senddrxtoaddress answer, unchanged: a
 *  string's characters, any other value as the JSON the node wrote (a
 *  number keeps its digits). Empty when the answer is not an object or the
 *  member is absent or null. */
QString ParentReplyText(const UniValue& result, const std::string& key);

/** The text of a JSON error the command threw: its "message" member's text
 *  when it has one, otherwise the whole error as compact JSON. */
QString ParentErrorText(const UniValue& error);

#endif // KORVANE_QT_SENDCOINSPARENTREPLY_H
