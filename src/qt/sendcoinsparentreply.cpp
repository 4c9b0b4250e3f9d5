/*
 * Tests a JSON value's type before each typed read, so an unexpected shape gives no rate, an empty
 * text or raw JSON instead of an exception.
 */
#include <qt/sendcoinsparentreply.h>

#include <limits>

namespace {

/** A JSON number's text as a whole number in 0 … 2^63 − 1: digits only. */
bool ReadWholeNumber(const std::string& text, int64_t& out)
{
    if (text.empty()) return false;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tested before multiplying, as signed overflow is undefined. At 922337203685477580 a
        // further 7 just reaches the maximum, while for 8 the bound drops to 922337203685477579
        // and the text is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

} // namespace

std::optional<ParentFeeRateReply> ReadParentFeeRate(const UniValue& result)
{
    if (!result.isObject()) return std::nullopt;
    const UniValue& sat_vb = result["sat_vb"];
    if (!sat_vb.isNum()) return std::nullopt;
    ParentFeeRateReply reply;
    // Reads the number's own text, so 2.0 and 1e3 are refused although both are JSON numbers.
    if (!ReadWholeNumber(sat_vb.getValStr(), reply.sat_vb) || reply.sat_vb < 1) return std::nullopt;
    const UniValue& estimated = result["estimated"];
    reply.estimated = estimated.isBool() && estimated.get_bool();
    return reply;
}

QString ParentReplyText(const UniValue& result, const std::string& key)
{
    if (!result.isObject()) return {};
    const UniValue& value = result[key];
    if (value.isNull()) return {};
    if (value.isStr()) return QString::fromStdString(value.get_str());
    return QString::fromStdString(value.write());
}

QString ParentErrorText(const UniValue& error)
{
    if (error.isObject()) {
        const UniValue& message = error["message"];
        if (message.isStr()) return QString::fromStdString(message.get_str());
        if (!message.isNull()) return QString::fromStdString(message.write());
    }
    return QString::fromStdString(error.write());
}
