// One message in the V1 wire frame, as a scripted peer writes it: message
// start, command (zero-padded to 12 bytes), payload length (LE), the first
// four bytes of the payload's double SHA-256, then the payload.
#ifndef KORVANE_TEST_UTIL_NET_V1_FRAME_H
#define KORVANE_TEST_UTIL_NET_V1_FRAME_H

#include <chainparams.h>
#include <hash.h>
#include <protocol.h>

#include <cstring>
#include <span>
#include <string>

inline std::string V1Frame(const std::string& type, std::span<const unsigned char> payload,
                           const MessageStartChars& magic = Params().MessageStart())
{
    std::string frame(reinterpret_cast<const char*>(magic.data()), magic.size());
    std::string command(COMMAND_FIELD_SIZE, '\0');
    std::memcpy(command.data(), type.data(), std::min(type.size(), COMMAND_FIELD_SIZE));
    frame += command;
    const uint32_t size = uint32_t(payload.size());
    for (int i = 0; i < 4; ++i) frame.push_back(char((size >> (8 * i)) & 0xff));
    const uint256 hash = Hash256(payload);
    frame.append(reinterpret_cast<const char*>(hash.begin()), 4);
    frame.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    return frame;
}

#endif // KORVANE_TEST_UTIL_NET_V1_FRAME_H
