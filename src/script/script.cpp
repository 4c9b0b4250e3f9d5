#include <script/script.h>

#include <util/strencodings.h>

CScript& CScript::operator<<(int64_t n)
{
    if (n == -1 || (n >= 1 && n <= 16)) {
        push_back(static_cast<unsigned char>(n + (OP_1 - 1)));
    } else if (n == 0) {
        push_back(OP_0);
    } else {
        *this << CScriptInteger::Encode(n);
    }
    return *this;
}

CScript& CScript::operator<<(std::span<const unsigned char> data)
{
    const size_t n = data.size();
    if (n < OP_PUSHDATA1) {
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xff) {
        push_back(OP_PUSHDATA1);
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xffff) {
        push_back(OP_PUSHDATA2);
        push_back(static_cast<unsigned char>(n & 0xff));
        push_back(static_cast<unsigned char>(n >> 8));
    } else {
        push_back(OP_PUSHDATA4);
        for (int i = 0; i < 4; ++i) push_back(static_cast<unsigned char>(n >> (8 * i)));
    }
    insert(end(), data.data(), data.data() + n);
    return *this;
}

static bool GetScriptOp(CScriptBase::const_iterator& pc, CScriptBase::const_iterator end, ScriptOpcode& opcodeRet, std::vector<unsigned char>* pvchRet)
{
    opcodeRet = OP_INVALIDOPCODE;
    if (pvchRet) pvchRet->clear();
    if (pc >= end) return false;
    if (end - pc < 1) return false;
    unsigned int opcode = *pc++;
    if (opcode <= OP_PUSHDATA4) {
        uint64_t nSize = 0;
        if (opcode < OP_PUSHDATA1) {
            nSize = opcode;
        } else if (opcode == OP_PUSHDATA1) {
            if (end - pc < 1) return false;
            nSize = *pc++;
        } else if (opcode == OP_PUSHDATA2) {
            if (end - pc < 2) return false;
            nSize = uint64_t(pc[0]) | (uint64_t(pc[1]) << 8);
            pc += 2;
        } else {
            if (end - pc < 4) return false;
            nSize = uint64_t(pc[0]) | (uint64_t(pc[1]) << 8) | (uint64_t(pc[2]) << 16) | (uint64_t(pc[3]) << 24);
            pc += 4;
        }
        if (uint64_t(end - pc) < nSize) return false;
        if (pvchRet) pvchRet->assign(pc, pc + nSize);
        pc += nSize;
    }
    opcodeRet = static_cast<ScriptOpcode>(opcode);
    return true;
}

bool CScript::GetOp(const_iterator& pc, ScriptOpcode& opcodeRet, std::vector<unsigned char>& vchRet) const
{
    return GetScriptOp(pc, end(), opcodeRet, &vchRet);
}

bool CScript::GetOp(const_iterator& pc, ScriptOpcode& opcodeRet) const
{
    return GetScriptOp(pc, end(), opcodeRet, nullptr);
}

std::string CWitnessStack::ToString() const
{
    std::string ret = "CScriptWitness(";
    for (size_t i = 0; i < stack.size(); ++i) {
        if (i) ret += ", ";
        ret += ToHexString(stack[i]);
    }
    return ret + ")";
}

bool CScriptInteger::IsMinimallyEncoded(std::span<const unsigned char> vch)
{
    if (vch.empty()) return true;
    if ((vch.back() & 0x7f) != 0) return true;
    // The last byte holds only the sign: it is needed only when the byte
    // before it has its top bit set.
    return vch.size() > 1 && (vch[vch.size() - 2] & 0x80) != 0;
}

CScriptInteger::CScriptInteger(std::span<const unsigned char> vch, bool fRequireMinimal, size_t maxSize)
{
    // A value longer than 8 bytes cannot be held, whatever the limit.
    if (vch.size() > maxSize || vch.size() > 8) throw scriptnum_error("script number overflow");
    if (fRequireMinimal && !IsMinimallyEncoded(vch)) throw scriptnum_error("non-minimally encoded script number");
    if (vch.empty()) {
        m_value = 0;
        return;
    }
    uint64_t result = 0;
    for (size_t i = 0; i != vch.size(); ++i) result |= uint64_t(vch[i]) << (8 * i);
    if (vch.back() & 0x80) {
        uint64_t magnitude = result & ~(uint64_t{0x80} << (8 * (vch.size() - 1)));
        m_value = -int64_t(magnitude);
        return;
    }
    m_value = int64_t(result);
}

std::vector<unsigned char> CScriptInteger::Encode(int64_t value)
{
    std::vector<unsigned char> result;
    if (value == 0) return result;
    const bool neg = value < 0;
    uint64_t absvalue = neg ? ~uint64_t(value) + 1 : uint64_t(value);
    while (absvalue) {
        result.push_back(absvalue & 0xff);
        absvalue >>= 8;
    }
    if (result.back() & 0x80) {
        result.push_back(neg ? 0x80 : 0);
    } else if (neg) {
        result.back() |= 0x80;
    }
    return result;
}
