/*
 * Acts as a SOCKS5 proxy that follows a script. Serve runs the steps in order for each connection,
 * on that connection's thread, and files what the client sent in a transcript of its own; a failed
 * read or write ends the connection and leaves the later fields at their defaults. Transcripts and
 * the request count are shared with the test thread under the mutex, while the script is read
 * without it because nothing changes it after construction.
 */
#include <test/util/net/socks5_double.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testnet {

Socks5Double::Socks5Double(std::vector<Step> script)
    : LoopbackTcpServer([this](int fd) { Serve(fd); }), m_script(std::move(script))
{
}

Socks5Double::~Socks5Double() { Stop(); }

std::vector<Socks5Double::Step> Socks5Double::Accepting(bool login)
{
    std::vector<Step> s{{Op::READ_GREETING}};
    if (login) {
        // Selects method 02, username and password; the two bytes written after the login report
        // success.
        s.push_back({Op::WRITE, std::string("\x05\x02", 2)});
        s.push_back({Op::READ_LOGIN});
        s.push_back({Op::WRITE, std::string("\x01\x00", 2)});
    } else {
        // The explicit length keeps the zero byte, at which a plain C string would end.
        s.push_back({Op::WRITE, std::string("\x05\x00", 2)});
    }
    s.push_back({Op::READ_REQUEST});
    s.push_back({Op::WRITE, std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10)});
    s.push_back({Op::ECHO});
    return s;
}

std::vector<Socks5Double::Step> Socks5Double::ReplyingToRequest(const std::string& reply_bytes)
{
    // Holding after the reply lets a test see how the client reacts to the reply itself rather
    // than to a close.
    return {{Op::READ_GREETING}, {Op::WRITE, std::string("\x05\x00", 2)}, {Op::READ_REQUEST}, {Op::WRITE, reply_bytes}, {Op::HOLD}};
}

std::vector<Socks5Double::Transcript> Socks5Double::Transcripts() const
{
    std::lock_guard lock(m_mutex);
    return m_transcripts;
}

bool Socks5Double::WaitRequests(size_t n) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_requests >= n) return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Socks5Double::Serve(int fd)
{
    size_t index;
    {
        std::lock_guard lock(m_mutex);
        // An index, not a reference, because another connection's emplace_back may move the
        // transcripts.
        index = m_transcripts.size();
        m_transcripts.emplace_back();
    }
    auto record = [&](auto f) {
        std::lock_guard lock(m_mutex);
        f(m_transcripts[index]);
    };
    for (const Step& step : m_script) {
        std::string a, b;
        switch (step.op) {
        case Op::READ_GREETING:
            // The second byte counts the methods that follow: 05 01 00 is read as two bytes, then
            // one. Without the cast, a count above 127 could turn into a huge size.
            if (!ReadExact(fd, 2, a) || !ReadExact(fd, uint8_t(a[1]), b)) return;
            record([&](Transcript& t) { t.greeting = a + b; });
            break;
        case Op::READ_LOGIN: {
            std::string ver, ulen, user, plen, pass;
            // Each length is read before the field it sizes; a length of zero succeeds with an
            // empty field.
            if (!ReadExact(fd, 1, ver) || !ReadExact(fd, 1, ulen) || !ReadExact(fd, uint8_t(ulen[0]), user) || !ReadExact(fd, 1, plen) ||
                !ReadExact(fd, uint8_t(plen[0]), pass)) {
                return;
            }
            record([&](Transcript& t) {
                t.username = user;
                t.password = pass;
            });
            break;
        }
        case Op::READ_REQUEST: {
            std::string head, addr, port;
            if (!ReadExact(fd, 4, head)) return;
            const uint8_t atyp = uint8_t(head[3]);
            if (atyp == 0x03) {
                std::string len;
                if (!ReadExact(fd, 1, len) || !ReadExact(fd, uint8_t(len[0]), addr)) return;
                // The length byte joins the head so that request keeps the raw bytes, while dest
                // holds the bare name.
                head += len;
            } else if (!ReadExact(fd, atyp == 0x04 ? 16 : 4, addr)) {
                return;
            }
            if (!ReadExact(fd, 2, port)) return;
            std::lock_guard lock(m_mutex);
            m_transcripts[index].request = head + addr + port;
            m_transcripts[index].dest = addr;
            // High byte first: 00 50 gives 80.
            m_transcripts[index].port = uint16_t((uint8_t(port[0]) << 8) | uint8_t(port[1]));
            // Raised under the same lock that stores the request, so a waiter that sees the count
            // also finds the data.
            ++m_requests;
            break;
        }
        case Op::WRITE:
            if (!WriteAll(fd, step.bytes)) return;
            break;
        case Op::ECHO:
            for (;;) {
                char buf[4096];
                const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
                if (r <= 0 || !WriteAll(fd, std::string(buf, size_t(r)))) return;
            }
        case Op::HOLD:
            while (!m_stopping.load()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    char c;
                    // Peeking tells a close from data; a pending byte is then read and dropped, or
                    // the poll would keep firing on it.
                    if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return;
                    std::string discard;
                    ReadExact(fd, 1, discard);
                }
            }
            return;
        case Op::CLOSE:
            return;
        case Op::RESET:
            // Only sets the option; the reset goes out when the server closes the descriptor after
            // this returns.
            SetResetOnClose(fd);
            return;
        }
    }
}

} // namespace testnet
