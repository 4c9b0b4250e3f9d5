/*
 * Builds, checks, serialises and hashes asset contracts, and forms the texts of the domain proof.
 * BuildAssetContract only assembles an object, so ValidateAssetContract should see it before
 * GetContractHash is used. The hash covers the text that WriteCanonicalJSON produces recursively,
 * with QuoteJSONString writing each string and member name. A change in member order, escapes or
 * number text therefore changes the hash of existing contracts. The proof functions only format
 * their arguments and check nothing.
 */
#include <assets/contract.h>

#include <crypto/sha256.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {

std::string AsciiLower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// These tests use fixed ASCII ranges, so the result does not depend on the locale as std::isalpha
// would.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsAsciiLetter(c) || IsDigit(c); }

/** A JSON number whose text is a whole number within 32 bits; exponents and
 *  fractions are not whole-number texts and yield nothing. */
std::optional<int32_t> WholeNumber(const UniValue& v)
{
    // A string such as "2" is refused even though its text is a whole number; the value has to be
    // a JSON number.
    if (!v.isNum()) return std::nullopt;
    int32_t out;
    if (!ParseDecimalInt32(v.getValStr(), &out)) return std::nullopt;
    return out;
}

bool IsTickerText(const std::string& s)
{
    if (s.empty() || s.size() > 12) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return IsLetterOrDigit(c) || c == '.' || c == '-'; });
}

// True for an empty string as well; the caller checks the length.
bool IsLowerHex(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); });
}

// Members listed here but not examined by ValidateAssetContract may be absent or hold any value.
// They still enter the hash when present.
constexpr const char* TOP_LEVEL_MEMBERS[] = {"entity", "issuer_pubkey", "name", "valmora", "operator", "precision", "ticker", "version"};

} // namespace

// The order of the pushKV calls does not affect the hash, because the canonical form sorts
// members. Lower-casing the key matters: the validator accepts only lower-case hex. Name and
// ticker keep their case.
UniValue BuildAssetContract(const std::string& name, const std::string& ticker, int precision, const std::string& domain,
                            const std::string& issuer_pubkey_hex)
{
    UniValue entity(UniValue::VOBJ);
    entity.pushKV("domain", UniValue(AsciiLower(domain)));
    UniValue contract(UniValue::VOBJ);
    contract.pushKV("entity", std::move(entity));
    contract.pushKV("issuer_pubkey", UniValue(AsciiLower(issuer_pubkey_hex)));
    contract.pushKV("name", UniValue(name));
    contract.pushKV("precision", UniValue(precision));
    contract.pushKV("ticker", UniValue(ticker));
    contract.pushKV("version", UniValue(0));
    return contract;
}

// Splits the text at its dots and checks each piece. "example.com" gives "example" and "com" and
// passes; "localhost" fails for having one piece, and "a..com" for its empty middle piece.
bool IsContractDomainName(const std::string& text)
{
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.back() == '.') return false;
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        // The last piece has no dot after it, so it runs to the end of the text; the loop stops
        // once that piece is stored.
        pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (pieces.size() < 2) return false;
    for (const std::string& piece : pieces) {
        if (piece.empty() || !IsLetterOrDigit(piece.front()) || !IsLetterOrDigit(piece.back())) return false;
        for (size_t i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            if (c == '-') {
                // Two hyphens in a row are refused anywhere in a piece, which also rules out names
                // in the "xn--" form.
                if (piece[i + 1] == '-') return false; // never the last: it ends with a letter or digit
            } else if (!IsLetterOrDigit(c)) {
                return false;
            }
        }
    }
    const std::string& last = pieces.back();
    return last.size() >= 2 && std::all_of(last.begin(), last.end(), IsAsciiLetter);
}

std::vector<std::string> ValidateAssetContract(const UniValue& contract)
{
    // Nothing below makes sense for a value that is not an object, so this message stands alone.
    // After it, checks add to errors and carry on, so one call shows the issuer all the problems.
    if (!contract.isObject()) return {"contract must be a JSON object"};
    std::vector<std::string> errors;

    // UniValue returns a null value for a missing member, so absence fails the type test and needs
    // no separate check.
    const UniValue& name = contract["name"];
    // The length is counted in bytes: 128 two-byte letters make 256 and are refused.
    if (!name.isStr() || name.getValStr().empty() || name.getValStr().size() > 255) {
        errors.emplace_back("name: must be 1 to 255 characters");
    } else if (std::any_of(name.getValStr().begin(), name.getValStr().end(),
                           [](char c) { return (unsigned char)c < 32 || (unsigned char)c == 127; })) {
        errors.emplace_back("name: must not contain control characters");
    }

    const UniValue& ticker = contract["ticker"];
    if (!ticker.isStr()) {
        errors.emplace_back("ticker: must be a string");
    } else if (!IsTickerText(ticker.getValStr())) {
        errors.emplace_back("ticker: 1 to 12 characters of A-Z, a-z, 0-9, '.' or '-'");
    }

    const auto precision = WholeNumber(contract["precision"]);
    // The test for a missing number comes first because the dereferences after it need a value.
    if (!precision || *precision < 0 || *precision > 8) errors.emplace_back("precision: whole number from 0 to 8");

    const UniValue& entity = contract["entity"];
    if (!entity.isObject()) {
        errors.emplace_back("entity: must be an object holding the issuer domain");
    } else {
        const UniValue& domain = entity["domain"];
        if (!domain.isStr() || !IsContractDomainName(domain.getValStr())) {
            errors.emplace_back("entity.domain: must be a domain name you control, such as example.com");
        }
        for (const std::string& key : entity.getKeys()) {
            if (key != "domain" && key != "issuer") errors.push_back(tinyformat::format("entity: unexpected field '%s'", key));
        }
        const UniValue& issuer = entity["issuer"];
        // The issuer is optional, and an explicit JSON null counts as absent.
        if (!issuer.isNull() && !issuer.isStr()) errors.emplace_back("entity.issuer: must be a string");
    }

    const UniValue& pubkey = contract["issuer_pubkey"];
    // Points into the contract rather than copying; null marks a value that is not a string and is
    // tested before each use.
    const std::string* key_text = pubkey.isStr() ? &pubkey.getValStr() : nullptr;
    if (key_text == nullptr || (key_text->size() != 66 && key_text->size() != 64) || !IsLowerHex(*key_text)) {
        errors.emplace_back("issuer_pubkey: 33-byte compressed or 32-byte x-only key, as lower-case hex");
    } else if (key_text->find_first_not_of('0', key_text->size() - 64) == std::string::npos) {
        errors.emplace_back("issuer_pubkey: must be a real key, not an all-zeros placeholder");
    }

    const auto version = WholeNumber(contract["version"]);
    if (!version || *version != 0) errors.emplace_back("version: must be 0");

    for (const std::string& key : contract.getKeys()) {
        if (std::find(std::begin(TOP_LEVEL_MEMBERS), std::end(TOP_LEVEL_MEMBERS), key) == std::end(TOP_LEVEL_MEMBERS)) {
            errors.push_back(tinyformat::format("unexpected field '%s'", key));
        }
    }
    return errors;
}

// Only the quotation mark, the backslash and bytes below 32 are escaped; UTF-8 bytes and "/" pass
// through as they are.
void QuoteJSONString(const std::string& s, std::string& out)
{
    out += '"';
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        default:
            if (c < 32) {
                out += tinyformat::format("\\u%04x", unsigned(c));
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Appends to out without clearing it, which lets nested values build one string. Numbers keep the
// text they were given, so 1 and 1.0 hash differently.
void WriteCanonicalJSON(const UniValue& value, std::string& out)
{
    switch (value.getType()) {
    case UniValue::VOBJ: {
        const auto& keys = value.getKeys();
        const auto& values = value.getValues();
        // Keys and values are parallel arrays, so positions are sorted instead of the keys. Keys
        // "b", "a" give the order 1, 0, and each value stays with its key. The stable sort leaves
        // repeated names in their given order.
        std::vector<size_t> order(keys.size());
        std::iota(order.begin(), order.end(), size_t{0});
        // std::string compares as unsigned bytes (char_traits<char>::lt), so
        // this is the byte order of the UTF-8 names.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        out += '{';
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0) out += ',';
            QuoteJSONString(keys[order[i]], out);
            out += ':';
            WriteCanonicalJSON(values[order[i]], out);
        }
        out += '}';
        break;
    }
    case UniValue::VARR: {
        out += '[';
        const auto& values = value.getValues();
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out += ',';
            WriteCanonicalJSON(values[i], out);
        }
        out += ']';
        break;
    }
    case UniValue::VSTR: QuoteJSONString(value.getValStr(), out); break;
    case UniValue::VNUM: out += value.getValStr(); break;
    case UniValue::VBOOL: out += value.isTrue() ? "true" : "false"; break;
    case UniValue::VNULL: out += "null"; break;
    }
}

std::string CanonicalJSON(const UniValue& value)
{
    std::string out;
    WriteCanonicalJSON(value, out);
    return out;
}

uint256 GetContractHash(const UniValue& contract)
{
    const std::string text = CanonicalJSON(contract);
    uint256 out;
    // A single SHA-256 pass fills the 32 bytes in digest order. uint256's GetHex prints bytes in
    // reverse, so its text differs from the usual digest hex.
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(out.begin());
    return out;
}

// The path has no leading slash; DomainProofUrl supplies it.
std::string DomainProofPath(const std::string& asset_hex) { return tinyformat::format(".well-known/korvane-asset-proof-%s", asset_hex); }

std::string DomainProofUrl(const std::string& domain, const std::string& asset_hex)
{
    return tinyformat::format("https://%s/%s", domain, DomainProofPath(asset_hex));
}

// The domain and asset id appear exactly as passed, so callers need the same spelling wherever the
// line is published or compared. No line break is added at the end.
std::string DomainProofLine(const std::string& domain, const std::string& asset_hex)
{
    return tinyformat::format("Authorize linking the domain name %s to the Korvane asset %s", domain, asset_hex);
}
