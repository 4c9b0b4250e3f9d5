// Writing blocks in the node's block-file record layout (message start,
// little-endian size, the block), for benchmarks that import a file.
#ifndef KORVANE_BENCH_BLOCK_FILE_H
#define KORVANE_BENCH_BLOCK_FILE_H

#include <chainparams.h>
#include <clientversion.h>
#include <primitives/block.h>
#include <serialize.h>
#include <streams.h>

#include <cstdint>
#include <ostream>

inline void AppendBlockRecord(std::ostream& out, const CBlock& block)
{
    CDataStream body(SER_STORAGE, DISK_CLIENT_VERSION);
    body << block;
    const uint32_t size = uint32_t(body.size());
    out.write(reinterpret_cast<const char*>(Params().MessageStart().data()), 4);
    unsigned char le[4];
    for (int i = 0; i < 4; ++i) le[i] = uint8_t(size >> (8 * i));
    out.write(reinterpret_cast<const char*>(le), 4);
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

#endif // KORVANE_BENCH_BLOCK_FILE_H
