// Message capture ("-capturemessages"): every message sent to or received
// from a peer appended to <net data dir>/message_capture/<addr_port>/
// msgs_sent.dat or msgs_recv.dat as records of: time (8 bytes LE, µs,
// mockable clock), type (12 bytes, zero padded), payload length (4 bytes
// LE), payload. One lock per file around open, write and close keeps every
// record whole when several threads capture for one peer.
#ifndef KORVANE_NET_CAPTURE_H
#define KORVANE_NET_CAPTURE_H

#include <fs.h>
#include <netaddress.h>

#include <functional>
#include <span>
#include <string>

using CaptureMessageFn = std::function<void(const CAddress& addr, const std::string& msg_type, std::span<const unsigned char> data, bool is_incoming)>;

/** The sink every capture goes through; WriteCapturedMessage by default. */
extern CaptureMessageFn g_capture_message;

/** Appends one record under the selected chain's data directory. Throws
 *  the file system's error or std::ios_base::failure. */
void WriteCapturedMessage(const CAddress& addr, const std::string& msg_type, std::span<const unsigned char> data, bool is_incoming);
/** The same under base_dir. */
void WriteCapturedMessageIn(const fs::path& base_dir, const CAddress& addr, const std::string& msg_type,
                            std::span<const unsigned char> data, bool is_incoming);
/** The directory of one peer's capture files under base_dir. */
fs::path CaptureDirectory(const fs::path& base_dir, const CService& addr);

/** What the sending path and the message handler call: a failing capture
 *  (a full disk, an unwritable directory) never reaches them; it is logged
 *  once per peer address and the message goes on. */
void CaptureMessage(const CAddress& addr, const std::string& msg_type, std::span<const unsigned char> data, bool is_incoming);

#endif // KORVANE_NET_CAPTURE_H
