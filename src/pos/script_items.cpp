/*
 * Tests single script items for the stake templates and writes their pushes, so that a parser and
 * the matching writer agree on how markers, keys and numbers look.
 */
#include <pos/script_items.h>

#include <algorithm>
#include <span>

namespace pos_script {

// The sizes must match before std::equal runs, since it reads as many marker bytes as the item
// holds.
bool IsMarker(const Item& item, std::string_view marker)
{
    return item.IsPush() && item.data.size() == marker.size() &&
           std::equal(item.data.begin(), item.data.end(), marker.begin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

std::optional<CPubKey> KeyItem(const Item& item)
{
    if (!item.IsPush() || item.data.empty()) return std::nullopt;
    const CPubKey key(std::span<const unsigned char>(item.data));
    if (!key.IsValid() || key.size() != item.data.size() || !key.IsFullyValid()) return std::nullopt;
    return key;
}

std::optional<int64_t> NumberItem(const Item& item, size_t max_bytes)
{
    // Small numbers come as opcodes without data, so max_bytes does not limit them: OP_5 gives 5,
    // and so does a one-byte push of 05.
    if (item.opcode == OP_0) return 0;
    if (item.opcode >= OP_1 && item.opcode <= OP_16) return int64_t(item.opcode) - int64_t(OP_1) + 1;
    if (!item.IsPush() || item.data.empty() || item.data.size() > max_bytes) return std::nullopt;
    if (!CScriptInteger::IsMinimallyEncoded(item.data)) return std::nullopt;
    try {
        return CScriptInteger(item.data, true, max_bytes).GetInt64();
    } catch (const scriptnum_error&) {
        return std::nullopt;
    }
}

void PushKey(CScript& script, const CPubKey& key)
{
    script << std::span<const unsigned char>(key.begin(), key.size());
}

void PushMarker(CScript& script, std::string_view marker)
{
    script << std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(marker.data()), marker.size());
}

} // namespace pos_script
