// Item-by-item reading of the stake templates: one operation (opcode and
// pushed bytes) at a time, with the item tests every recogniser shares.
// Pushes are checked against the script's end before anything is copied, so
// a push that claims more bytes than remain (PUSHDATA4 claiming 4 GiB) reads
// as no item and allocates nothing.
#ifndef KORVANE_POS_SCRIPT_ITEMS_H
#define KORVANE_POS_SCRIPT_ITEMS_H

#include <pubkey.h>
#include <script/script.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pos_script {

struct Item {
    ScriptOpcode opcode{OP_INVALIDOPCODE};
    std::vector<unsigned char> data;

    /** A data push (OP_0 and the push opcodes; not OP_1..OP_16). */
    bool IsPush() const { return opcode <= OP_PUSHDATA4; }
};

class ItemReader
{
public:
    explicit ItemReader(const CScript& script) : m_script(script), m_pc(script.begin()) {}

    /** Reads the next item; false at the end or on an unreadable one. */
    bool Next(Item& item) { return m_script.GetOp(m_pc, item.opcode, item.data); }
    /** Reads the next item and checks that it is exactly opcode. */
    bool Expect(ScriptOpcode opcode)
    {
        ScriptOpcode op;
        return m_script.GetOp(m_pc, op) && op == opcode;
    }
    bool AtEnd() const { return m_pc == m_script.end(); }

    CScript::const_iterator Position() const { return m_pc; }
    void Rewind(CScript::const_iterator pc) { m_pc = pc; }

private:
    const CScript& m_script;
    CScript::const_iterator m_pc;
};

/** A push whose bytes are exactly the marker. */
bool IsMarker(const Item& item, std::string_view marker);
/** A push of a fully valid public key (33 or 65 bytes). */
std::optional<CPubKey> KeyItem(const Item& item);
/** OP_0, OP_1..OP_16, or a push of 1 to max_bytes bytes holding a
 *  minimally encoded script number; signed. */
std::optional<int64_t> NumberItem(const Item& item, size_t max_bytes);

/** Writes push(key bytes). */
void PushKey(CScript& script, const CPubKey& key);
/** Writes push(marker). */
void PushMarker(CScript& script, std::string_view marker);

} // namespace pos_script

#endif // KORVANE_POS_SCRIPT_ITEMS_H
