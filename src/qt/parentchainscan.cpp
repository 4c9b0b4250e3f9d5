/*
 * Converts the JSON of the parent-chain commands into plain records, and decimal coin text into
 * integer units of 1e-8. Two levels of strictness are mixed on purpose of the data: optional
 * numbers go through NumberMember and fall back to a default, while a direct getInt throws and
 * fails the whole record. Amounts are parsed from their text, not through floating point, so no
 * digit is lost. Nothing here keeps state between calls.
 */
#include <qt/parentchainscan.h>

#include <limits>

namespace {

const char* const PREFIX = "Rudezu (kestrin): ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/** The member as int when it is a number that fits; nothing otherwise. */
template <typename T>
std::optional<T> NumberMember(const UniValue& obj, const char* key)
{
    // Absent, not a number, fractional and out of range all give the same empty result, so callers
    // choose the default with value_or.
    if (!obj.exists(key)) return std::nullopt;
    const UniValue& v = obj[key];
    if (!v.isNum()) return std::nullopt;
    try {
        return v.getInt<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Finds the digit ranges first, then accumulates them. For "1.5" the whole part pushes 1 and the
// fraction pushes 5 and seven zeros, giving -150000000, which is returned as 150000000.
std::optional<CAmount> ParseDrxAmount(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    const size_t whole_start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    const size_t whole_end = i;
    size_t frac_start = i, frac_end = i;
    if (i < text.size() && text[i] == '.') {
        frac_start = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        frac_end = i;
    }
    // Anything left over rejects the text, which rules out exponents, spaces and a leading plus
    // sign.
    if (i != text.size()) return std::nullopt;
    // One side of the point may be empty, so "5." and ".5" pass, while "", "-" and "." do not.
    if (whole_end == whole_start && frac_end == frac_start) return std::nullopt;
    if (frac_end - frac_start > 8) return std::nullopt;
    // Accumulate as a negative number so the most negative amount fits.
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    auto push = [&](char c) {
        const int d = c - '0';
        // Tests before multiplying, as signed overflow is undefined. Division truncates toward
        // zero, which makes the limit exact: at value -922337203685477580 the digit 8 still fits
        // and reaches MIN, and the digit 9 is refused.
        if (value < (MIN + d) / 10) return false;
        value = value * 10 - d;
        return true;
    };
    for (size_t k = whole_start; k < whole_end; ++k) {
        if (!push(text[k])) return std::nullopt;
    }
    // Exactly eight digits are pushed whatever the text holds, with zeros for the missing ones;
    // this is what scales the value to 1e-8 units.
    for (size_t k = 0; k < 8; ++k) {
        if (!push(frac_start + k < frac_end ? text[frac_start + k] : '0')) return std::nullopt;
    }
    if (negative) return value;
    // MIN has no positive counterpart in 64 bits, so it is accepted with a minus sign only.
    if (value == MIN) return std::nullopt;
    return -value;
}

std::string RawValueText(const UniValue& value)
{
    // For a number this is its text as received, so the decimals reach ParseDrxAmount unrounded.
    if (value.isStr() || value.isNum()) return value.getValStr();
    return value.write();
}

DrxScanResult DrxScanFailure(const QString& exception_text)
{
    DrxScanResult r;
    r.error_text = exception_text.isEmpty() ? QString::fromUtf8(PREFIX) + QStringLiteral("query failed")
                                            : QString::fromUtf8(PREFIX) + exception_text;
    return r;
}

DrxScanResult ReadDrxBalance(const UniValue& result, const QString& connection_text)
{
    DrxScanResult r;
    if (!result.isObject()) {
        r.error_text = QString::fromUtf8(PREFIX) + QStringLiteral("unexpected response");
        return r;
    }
    // Read before the error check, so that an error record carries the flag too.
    r.stale = result.exists("stale") && result["stale"].isBool() && result["stale"].get_bool();
    const std::string error = result.exists("error") ? RawValueText(result["error"]) : std::string();
    if (!error.empty()) {
        // Matching is by substring, so a longer message containing one of these phrases also gets
        // the connection text; other errors are shown in their own words after the prefix.
        for (const char* needle : {"couldn't connect to server", "parent chain unreachable", "Connection refused", "timeout reached",
                                   "EOF reached"}) {
            if (error.find(needle) != std::string::npos) {
                r.error_text = connection_text;
                return r;
            }
        }
        r.error_text = QString::fromUtf8(PREFIX) + QString::fromStdString(error);
        return r;
    }
    const bool stale = r.stale;
    try {
        // Filled as a separate record, so that an exception halfway discards everything read so
        // far.
        DrxScanResult ok;
        ok.ok = true;
        ok.stale = stale;
        ok.amount = ParseDrxAmount(result.exists("drx") ? RawValueText(result["drx"]) : "0").value_or(0);
        // Unlike the heights and times, this count is read strictly: a present value that is not
        // an int sends the record to the catch below.
        if (result.exists("addresses")) ok.naddr = result["addresses"].getInt<int>();
        ok.parent_height = NumberMember<int>(result, "parent_height").value_or(0);
        if (result.exists("utxos") && result["utxos"].isArray()) {
            for (const UniValue& item : result["utxos"].getValues()) {
                if (!item.isObject()) continue;
                GUIUtil::ParentChainUtxo u;
                if (item.exists("txid")) u.txid = QString::fromStdString(RawValueText(item["txid"]));
                // The amount stays text here and is turned into units later, when the table rows
                // are built.
                if (item.exists("drx")) u.amount = QString::fromStdString(RawValueText(item["drx"]));
                if (item.exists("address")) u.address = QString::fromStdString(RawValueText(item["address"]));
                u.vout = NumberMember<int>(item, "vout").value_or(0);
                u.height = NumberMember<int>(item, "height").value_or(0);
                u.confirmations = NumberMember<int>(item, "confirmations").value_or(0);
                u.time = NumberMember<int64_t>(item, "time").value_or(0);
                ok.utxos.append(u);
            }
        }
        return ok;
    } catch (const std::exception& e) {
        // A member of the wrong kind: the record is a failure, not the
        // values read so far.
        DrxScanResult failed = DrxScanFailure(QString::fromStdString(e.what()));
        failed.stale = false;
        return failed;
    }
}

int ReadDrxScanProgress(const UniValue& result)
{
    if (!result.isObject()) return -1;
    if (!result.exists("scanning") || !result["scanning"].isBool() || !result["scanning"].get_bool()) return -1;
    if (!result.exists("progress") || !result["progress"].isNum()) return -1;
    try {
        const double p = result["progress"].get_real();
        // Written as a negated range test so that NaN is refused as well. The check must precede
        // the cast, because converting a double outside int's range is undefined; a value of 42.9
        // becomes 42.
        if (!(p >= std::numeric_limits<int>::min() && p <= std::numeric_limits<int>::max())) return -1;
        return static_cast<int>(p);
    } catch (const std::exception&) {
        return -1;
    }
}

QList<DrxSend> ReadDrxSends(const UniValue& result)
{
    QList<DrxSend> sends;
    if (!result.isArray()) return sends;
    for (const UniValue& item : result.getValues()) {
        if (!item.isObject() || !item.exists("category") || RawValueText(item["category"]) != "send") continue;
        DrxSend s;
        if (item.exists("txid")) s.txid = QString::fromStdString(RawValueText(item["txid"]));
        if (item.exists("address")) s.address = QString::fromStdString(RawValueText(item["address"]));
        if (item.exists("drx")) s.amount = ParseDrxAmount(RawValueText(item["drx"])).value_or(0);
        s.time = NumberMember<int64_t>(item, "time").value_or(0);
        // Here an absent count becomes -1, not the 0 used for outputs, so that "unknown" can be
        // told apart from "no confirmations yet".
        s.confirmations = NumberMember<int>(item, "confirmations").value_or(-1);
        sends.append(s);
    }
    return sends;
}
