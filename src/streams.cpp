/*
 * Implements checked stdio transfers and a circular read window over a file. In the window, Fill
 * loads bytes at nSrcPos while the readers advance m_read_pos behind it, both being file offsets
 * reduced modulo the buffer size.
 */
#include <streams.h>

#include <algorithm>

void CAutoFile::read(std::span<std::byte> dst)
{
    if (!m_file) ThrowIoFailure("CAutoFile::read: file handle is nullptr");
    if (std::fread(dst.data(), 1, dst.size(), m_file) != dst.size()) {
        ThrowIoFailure(std::feof(m_file) ? "CAutoFile::read: end of file" : "CAutoFile::read: fread failed");
    }
}

void CAutoFile::ignore(size_t num_bytes)
{
    if (!m_file) ThrowIoFailure("CAutoFile::ignore: file handle is nullptr");
    unsigned char scratch[4096];
    while (num_bytes > 0) {
        // Skipping by reading notices the end of the file; 10000 bytes go as 4096, 4096 and 1808.
        size_t now = std::min<size_t>(num_bytes, sizeof(scratch));
        if (std::fread(scratch, 1, now, m_file) != now) {
            ThrowIoFailure(std::feof(m_file) ? "CAutoFile::ignore: end of file" : "CAutoFile::read: fread failed");
        }
        num_bytes -= now;
    }
}

void CAutoFile::write(std::span<const std::byte> src)
{
    if (!m_file) ThrowIoFailure("CAutoFile::write: file handle is nullptr");
    if (std::fwrite(src.data(), 1, src.size(), m_file) != src.size()) {
        ThrowIoFailure("CAutoFile::write: write failed");
    }
}

void CBufferedFile::Fill()
{
    const uint64_t size = vchBuf.size();
    uint32_t pos = uint32_t(nSrcPos % size);
    uint32_t readNow = uint32_t(size - pos);
    // Unread bytes and nRewind consumed ones must survive the load. With size 10, rewind 3,
    // nSrcPos 10 and m_read_pos 8, 5 bytes may be overwritten: file bytes 0 to 4 go, 5 to 9 stay.
    uint32_t nAvail = uint32_t(size - (nSrcPos - m_read_pos) - nRewind);
    if (nAvail < readNow) readNow = nAvail;
    if (readNow == 0) return;
    size_t nBytes = m_src ? std::fread(vchBuf.data() + pos, 1, readNow, m_src) : 0;
    if (nBytes == 0) {
        ThrowIoFailure(m_src && std::feof(m_src) ? "CBufferedFile::Fill: end of file" : "CBufferedFile::Fill: fread failed");
    }
    nSrcPos += nBytes;
}

void CBufferedFile::read(std::span<std::byte> dst)
{
    if (dst.size() + m_read_pos > nReadLimit) ThrowIoFailure("Read attempted past buffer limit");
    const uint64_t size = vchBuf.size();
    while (!dst.empty()) {
        if (m_read_pos == nSrcPos) Fill();
        uint64_t pos = m_read_pos % size;
        size_t nNow = dst.size();
        // Each copy stops at the buffer's physical end, then at the last loaded byte; the loop
        // continues from index 0 or refills.
        if (nNow + pos > size) nNow = size_t(size - pos);
        if (nNow + m_read_pos > nSrcPos) nNow = size_t(nSrcPos - m_read_pos);
        std::memcpy(dst.data(), vchBuf.data() + pos, nNow);
        m_read_pos += nNow;
        dst = dst.subspan(nNow);
    }
}

bool CBufferedFile::SetPos(uint64_t pos)
{
    const uint64_t size = vchBuf.size();
    // On false the position still moves, to the nearest reachable offset: with size 10 and nSrcPos
    // 25, asking for 14 gives 15 and asking for 30 gives 25.
    if (pos + size < nSrcPos) {
        m_read_pos = nSrcPos - size;
        return false;
    }
    if (pos > nSrcPos) {
        m_read_pos = nSrcPos;
        return false;
    }
    m_read_pos = pos;
    return true;
}

void CBufferedFile::FindByte(std::byte b)
{
    const uint64_t size = vchBuf.size();
    while (true) {
        if (m_read_pos == nSrcPos) Fill();
        // The match is not consumed, so the next read starts with it; without one, Fill throws at
        // the end of the file.
        if (vchBuf[m_read_pos % size] == b) return;
        ++m_read_pos;
    }
}
