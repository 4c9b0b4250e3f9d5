// Test helpers: a guard that restores the chain mode flags and the money
// limit, hex helpers for byte-exact expectations, and the refusal text of a
// reader.
#ifndef KORVANE_TEST_PRIMITIVES_MODE_GUARD_H
#define KORVANE_TEST_PRIMITIVES_MODE_GUARD_H

#include <consensus/amount.h>
#include <primitives/chainmode.h>
#include <streams.h>
#include <util/strencodings.h>

#include <ios>
#include <string>
#include <vector>

struct ModeGuard {
    bool quillon = g_con_quillonmode, signed_blocks = g_signed_blocks, height = g_con_blockheightinheader,
         anchor = g_con_rudezu_anchor, pos = g_con_pos, parent_pow = g_con_parent_chain_pow;
    CAmount max_money = MAX_MONEY;
    explicit ModeGuard(bool quillon_mode = true)
    {
        g_con_quillonmode = quillon_mode;
        g_signed_blocks = true;
        g_con_blockheightinheader = true;
        g_con_rudezu_anchor = false;
        g_con_pos = false;
        g_con_parent_chain_pow = true;
    }
    ~ModeGuard()
    {
        g_con_quillonmode = quillon;
        g_signed_blocks = signed_blocks;
        g_con_blockheightinheader = height;
        g_con_rudezu_anchor = anchor;
        g_con_pos = pos;
        g_con_parent_chain_pow = parent_pow;
        MAX_MONEY = max_money;
    }
};

inline std::vector<unsigned char> H(const std::string& hex) { return ParseHexBytes(hex); }

inline std::string StreamHex(const CDataStream& s) { return ToHexString(s.unread()); }

template <typename T> std::string SerHex(const T& obj, int type = SER_NETWORK, int version = NET_PROTOCOL_VERSION)
{
    CDataStream ss(type, version);
    ss << obj;
    return StreamHex(ss);
}

inline CDataStream StreamOf(const std::string& hex, int type = SER_NETWORK, int version = NET_PROTOCOL_VERSION)
{
    auto bytes = ParseHexBytes(hex);
    return CDataStream(std::span<const uint8_t>(bytes), type, version);
}

/** The text of a stream failure without the library's ": iostream error"
 *  suffix. */
inline std::string Msg(const std::ios_base::failure& e)
{
    std::string what = e.what();
    auto pos = what.find(": iostream error");
    return pos == std::string::npos ? what : what.substr(0, pos);
}

/** Reads a T from the hex bytes: "" when it parses, else the refusal text. */
template <typename T> std::string ReadError(const std::string& hex, int version = NET_PROTOCOL_VERSION)
{
    CDataStream ss = StreamOf(hex, SER_NETWORK, version);
    T obj;
    try {
        ss >> obj;
    } catch (const std::ios_base::failure& e) {
        return Msg(e);
    }
    return "";
}

#endif // KORVANE_TEST_PRIMITIVES_MODE_GUARD_H
