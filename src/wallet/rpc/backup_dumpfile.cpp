// The text grammar of the wallet dump file: label escaping and the reading
// of its key and script lines.
#include <wallet/rpc/backup.h>

#include <key_io.h>
#include <rpc/util.h>
#include <util/strencodings.h>
#include <util/time.h>

namespace wallet {

std::string EscapeDumpLabel(const std::string& label)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(label.size());
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x80 || c == '%') {
            out += '%';
            out += DIGITS[byte >> 4];
            out += DIGITS[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

std::string UnescapeDumpLabel(const std::string& text)
{
    // A digit's value: 9 * (code / 64) + code % 16, right for 0-9, a-f, A-F.
    const auto value = [](char c) { const auto code = static_cast<unsigned char>(c); return (code >> 6) * 9 + (code & 0x0f); };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(((value(text[i + 1]) << 4) | value(text[i + 2])) & 0xff);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void ReadDumpLine(std::string line, DumpFileEntries& entries)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return;
    const std::vector<std::string> fields = SplitAtAny(line, " ");
    if (fields.size() < 2) return;
    CKey key = DecodeSecret(fields[0]);
    if (key.IsValid()) {
        DumpKeyEntry entry;
        entry.time = ParseISO8601DateTime(fields[1]);
        for (size_t i = 2; i < fields.size(); ++i) {
            const std::string& field = fields[i];
            if (!field.empty() && field[0] == '#') break;
            if (field == "change=1" || field == "reserve=1") {
                entry.labelled = false;
            } else if (field.rfind("label=", 0) == 0) {
                entry.label = UnescapeDumpLabel(field.substr(6));
                entry.labelled = true;
            }
        }
        entry.key = std::move(key);
        entries.keys.push_back(std::move(entry));
    } else if (IsHex(fields[0])) {
        const std::vector<unsigned char> bytes = ParseHexBytes(fields[0]);
        entries.scripts.push_back({CScript(bytes.begin(), bytes.end()), ParseISO8601DateTime(fields[1])});
    }
}

} // namespace wallet
