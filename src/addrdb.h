// The address file "peers.dat" and the anchor file "anchors.dat", both in
// the network data directory and both framed alike: the selected chain's
// 4-byte network magic, a body, and the double SHA-256 of magic and body.
//
// Writers go through a temporary file "<prefix>.%04x" in the target's
// directory, created exclusively, committed to disk and renamed over the
// target, so a reader sees the old file or the new one, never a mix; they
// log their failures and never throw. Readers throw (DbNotFoundError for a
// file that cannot be opened). Any thread; the address manager's own lock
// guards its body while it is written.
#ifndef KORVANE_ADDRDB_H
#define KORVANE_ADDRDB_H

#include <clientversion.h>
#include <fs.h>
#include <netaddress.h>
#include <serialize.h>
#include <util/translation.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AddrMan;
class ArgsManager;

/** Default of -checkaddrman ("Run addrman consistency checks every <n>
 *  operations. Use 0 to disable. (default: %u)"): off. */
static constexpr int32_t DEFAULT_ADDRMAN_CONSISTENCY_CHECKS = 0;

/** Stream version of "peers.dat": the client version. */
static constexpr int PEERS_DAT_STREAM_VERSION = CLIENT_VERSION_NUMBER;
/** Stream version of "anchors.dat": the client version with the v2 address flag. */
static constexpr int ANCHORS_DAT_STREAM_VERSION = CLIENT_VERSION_NUMBER | VERSION_ADDR_V2;

/** A file that cannot be opened for reading. */
class DbNotFoundError : public std::exception
{
public:
    DbNotFoundError() = default;
};

/** Writes magic, data and checksum to stream; false (logged) on any error. */
template <typename Stream, typename Data>
bool SerializeDB(Stream& stream, const Data& data);
/** Writes data to path through a temporary file; false (logged) on failure,
 *  leaving no temporary file and the old target unchanged. */
template <typename Data>
bool SerializeFileDB(const std::string& prefix, const fs::path& path, const Data& data, int version);
/** Reads magic, data and checksum from stream; throws on any failure. */
template <typename Stream, typename Data>
void DeserializeDB(Stream& stream, Data& data);
/** Reads path into data; throws DbNotFoundError when it cannot be opened and
 *  the reader's error otherwise. */
template <typename Data>
void DeserializeFileDB(const fs::path& path, Data& data, int version);

/** Writes addrman to "peers.dat" in args' network data directory. */
bool DumpPeersFile(const ArgsManager& args, const AddrMan& addrman);

/** Creates the address manager in out and fills it from "peers.dat" (see the
 *  policy in addrdb.cpp). No message: success. A message: start-up must fail
 *  with it, and out is empty. */
std::optional<bilingual_str> LoadAddrman(std::vector<bool> asmap, const ArgsManager& args, std::unique_ptr<AddrMan>& out);

/** The -checkaddrman ratio of args, clamped to 0..1000000. */
int32_t CheckAddrmanRatio(const ArgsManager& args);

/** Writes the anchors to anchors_path; failures are only logged. */
void DumpAnchors(const fs::path& anchors_path, const std::vector<CAddress>& anchors);
/** The saved anchors, empty on any failure; the file is deleted in every case. */
std::vector<CAddress> ReadAnchors(const fs::path& anchors_path);

#endif // KORVANE_ADDRDB_H
