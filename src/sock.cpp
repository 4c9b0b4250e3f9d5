/*
 * Owns a socket handle and builds deadline-bound sending, delimiter-framed receiving and a
 * liveness check on top of single platform calls. The composite loops share one cycle: try the
 * I/O, sort errors into transient and fatal, check the deadline, then the interrupt, then wait for
 * readiness and try again. An invalid m_socket marks an empty wrapper, and that value is what
 * keeps a handle from being closed twice as ownership moves between wrappers and callers.
 */
#include <sock.h>

#include <compat/file.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/threadinterrupt.h>
#include <util/time.h>

#include <algorithm>
#include <stdexcept>

bool IsTransientSocketError(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == EINPROGRESS; }

std::string SocketErrorText(int err)
{
    const std::string text = compat::ErrorText(err);
    // The search from position 0 tests for a prefix, so a platform text that already carries the
    // number does not print it twice.
    if (text.empty() || text.rfind("Unknown error", 0) == 0) return tinyformat::format("Unknown error (%d)", err);
    return tinyformat::format("%s (%d)", text, err);
}

bool CloseSocket(SOCKET& handle)
{
    // Destroying or resetting an empty wrapper ends here without a platform call.
    if (handle == INVALID_SOCKET) return false;
    const bool ok = compat::CloseSocketHandle(handle);
    if (!ok) LogPrintf("Socket close failed: %d. Error: %s\n", handle, SocketErrorText(compat::LastSocketError()));
    // Cleared even when the close failed: the descriptor number may be reused, and a second close
    // could hit another connection.
    handle = INVALID_SOCKET;
    return ok;
}

Sock::~Sock() { CloseSocket(m_socket); }

Sock& Sock::operator=(Sock&& other)
{
    // The handle held so far is closed first, since overwriting it would leak it.
    Reset();
    m_socket = other.m_socket;
    other.m_socket = INVALID_SOCKET;
    return *this;
}

SOCKET Sock::Release()
{
    const SOCKET s = m_socket;
    m_socket = INVALID_SOCKET;
    return s;
}

void Sock::Reset() { CloseSocket(m_socket); }

ssize_t Sock::Send(const void* data, size_t len, int flags) const { return ::send(m_socket, data, len, flags | compat::SEND_FLAGS); }

ssize_t Sock::Recv(void* buf, size_t len, int flags) const { return ::recv(m_socket, buf, len, flags); }

int Sock::Connect(const sockaddr* addr, socklen_t addr_len) const { return ::connect(m_socket, addr, addr_len); }

std::unique_ptr<Sock> Sock::Accept(sockaddr* addr, socklen_t* addr_len) const
{
    SOCKET s = ::accept(m_socket, addr, addr_len);
    if (s == INVALID_SOCKET) return nullptr;
    try {
        return std::make_unique<Sock>(s);
    } catch (const std::exception&) {
        // No Sock owns the new handle if the allocation throws, so it is closed by hand.
        compat::CloseSocketHandle(s);
        return nullptr;
    }
}

int Sock::GetSockOpt(int level, int opt_name, void* opt_val, socklen_t* opt_len) const
{
    return ::getsockopt(m_socket, level, opt_name, opt_val, opt_len);
}

bool Sock::Wait(std::chrono::milliseconds timeout, SockEvents requested, SockEvents* occurred) const
{
    if (m_socket == INVALID_SOCKET) return false;
    // Clamped before narrowing: -5 becomes 0 and 3000000000 becomes 2147483647 instead of
    // wrapping.
    const int timeout_ms = int(std::clamp<int64_t>(timeout.count(), 0, INT32_MAX));
    const int ret = compat::PollOne(m_socket, requested & SOCK_EVENT_RECV, requested & SOCK_EVENT_SEND, timeout_ms);
    if (ret < 0) return false;
    if (occurred) *occurred = SockEvents(ret);
    return true;
}

void Sock::SendAll(const std::string& data, std::chrono::milliseconds timeout, const InterruptFlag& interrupt) const
{
    // The deadline is fixed once, so partial progress does not extend it. It is tested only after
    // an attempt, so even a zero timeout gets one send.
    const int64_t deadline = GetTimeMillisMockable() + timeout.count();
    size_t sent = 0;
    for (;;) {
        const ssize_t ret = Send(data.data() + sent, data.size() - sent, 0);
        if (ret > 0) {
            // If 600 of 1000 bytes are accepted, the next pass offers the remaining 400 from
            // offset 600.
            sent += size_t(ret);
            if (sent == data.size()) return;
        } else {
            const int err = compat::LastSocketError();
            if (!IsTransientSocketError(err)) throw std::runtime_error(tinyformat::format("send(): %s", SocketErrorText(err)));
        }
        // Checking the deadline first leaves a positive remainder for the wait, which is cut into
        // slices: 2500 ms left gives at most 1000 at once. The wait's result is ignored because
        // the next send reports any real error.
        const int64_t now = GetTimeMillisMockable();
        if (now >= deadline) {
            throw std::runtime_error(tinyformat::format("Send timeout (sent only %u of %u bytes before that)", sent, data.size()));
        }
        if (interrupt.IsSet()) {
            throw std::runtime_error(tinyformat::format("Send interrupted (sent only %u of %u bytes before that)", sent, data.size()));
        }
        (void)Wait(std::min(std::chrono::milliseconds(deadline - now), MAX_WAIT_FOR_IO), SOCK_EVENT_SEND);
    }
}

// Peeks first, then consumes only what belongs to this message, so bytes after the terminator stay
// queued in the socket for the next reader.
std::string Sock::RecvUntil(uint8_t terminator, std::chrono::milliseconds timeout, const InterruptFlag& interrupt, size_t max_size) const
{
    const int64_t deadline = GetTimeMillisMockable() + timeout.count();
    std::string data;
    for (;;) {
        // Also guarantees that the peek below asks for at least one byte, so a result of 0 means a
        // closed peer and not an empty request. The terminator counts towards the limit: with
        // max_size 10, at most 9 bytes can precede it.
        if (data.size() >= max_size) {
            throw std::runtime_error(tinyformat::format("Received too many bytes without a terminator (%u)", data.size()));
        }
        char buf[512];
        const ssize_t peek_ret = Recv(buf, std::min(sizeof(buf), max_size - data.size()), MSG_PEEK);
        if (peek_ret == -1) {
            const int err = compat::LastSocketError();
            if (!IsTransientSocketError(err)) throw std::runtime_error(tinyformat::format("recv(): %s", SocketErrorText(err)));
        } else if (peek_ret == 0) {
            throw std::runtime_error("Connection unexpectedly closed by peer");
        } else {
            char* const end = buf + peek_ret;
            char* const found = std::find(buf, end, char(terminator));
            const bool terminator_found = found != end;
            // With a newline terminator and "OK\nNEXT" peeked, found is at index 2 and want is 3;
            // "OK" is returned and "NEXT" stays unread.
            const size_t want = terminator_found ? size_t(found - buf) + 1 : size_t(peek_ret);
            const ssize_t read_ret = Recv(buf, want, 0);
            // The sign is tested before the cast, which would turn -1 into a huge size.
            if (read_ret < 0 || size_t(read_ret) != want) {
                throw std::runtime_error(tinyformat::format(
                    "recv() returned %u bytes on attempt to read %u bytes but previous peek claimed %u bytes are available", read_ret, want,
                    peek_ret));
            }
            data.append(buf, terminator_found ? want - 1 : want);
            if (terminator_found) return data;
        }
        const int64_t now = GetTimeMillisMockable();
        if (now >= deadline) {
            throw std::runtime_error(tinyformat::format("Receive timeout (received %u bytes without terminator before that)", data.size()));
        }
        if (interrupt.IsSet()) {
            throw std::runtime_error(tinyformat::format("Receive interrupted (received %u bytes without terminator before that)", data.size()));
        }
        (void)Wait(std::min(std::chrono::milliseconds(deadline - now), MAX_WAIT_FOR_IO), SOCK_EVENT_RECV);
    }
}

bool Sock::IsConnected(std::string& errmsg) const
{
    if (m_socket == INVALID_SOCKET) {
        errmsg = "not connected";
        return false;
    }
    char c;
    // Peeking leaves pending data for the real reader. Waiting data or a transient error counts as
    // connected; 0 means the peer has shut down its side.
    const ssize_t ret = Recv(&c, sizeof(c), MSG_PEEK);
    if (ret == -1) {
        const int err = compat::LastSocketError();
        if (IsTransientSocketError(err)) return true;
        errmsg = SocketErrorText(err);
        return false;
    }
    if (ret == 0) {
        errmsg = "closed";
        return false;
    }
    return true;
}
