/*
 * Keeps a bounded tail of each of the helper's two output streams and, on Linux, ties the helper's
 * life to its parent. Either ready-read signal drains both streams into their tails, and
 * outputText drains them once more before it picks the text to report.
 */
#include <qt/priceserverprocess.h>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

// Blanks wait apart until a non-blank byte follows: "ab\n" leaves "ab" in m_core and "\n" in
// m_blanks, and a following "c" makes m_core "ab\nc". Trailing blanks without end thus push no
// text out of m_core.
void BoundedOutputTail::append(const QByteArray& bytes)
{
    int last = bytes.size() - 1;
    while (last >= 0 && IsBlank(bytes[last])) --last;
    if (last < 0) {
        m_blanks.append(bytes);
        if (m_blanks.size() > LIMIT) m_blanks = m_blanks.right(LIMIT);
        return;
    }
    m_core.append(m_blanks);
    m_core.append(bytes.constData(), last + 1);
    m_blanks = bytes.mid(last + 1);
    if (m_core.size() > LIMIT) m_core = m_core.right(LIMIT);
}

QString BoundedOutputTail::trimmedText() const
{
    return QString::fromLocal8Bit(m_core).trimmed();
}

PriceServerProcess::PriceServerProcess(QObject* parent) : QProcess(parent)
{
#ifdef __linux__
    // Taken before the fork, because in the child getpid would give the child's own number.
    m_parent_pid = ::getpid();
#endif
    connect(this, &QProcess::readyReadStandardError, this, &PriceServerProcess::readOutput);
    connect(this, &QProcess::readyReadStandardOutput, this, &PriceServerProcess::readOutput);
}

void PriceServerProcess::readOutput()
{
    m_error_tail.append(readAllStandardError());
    m_output_tail.append(readAllStandardOutput());
}

QString PriceServerProcess::outputText()
{
    readOutput();
    const QString error = m_error_tail.trimmedText();
    return error.isEmpty() ? m_output_tail.trimmedText() : error;
}

void PriceServerProcess::setupChildProcess()
{
#ifdef __linux__
    // Runs in the child between fork and exec: only async-signal-safe calls.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the request was made.
    if (::getppid() != m_parent_pid) ::raise(SIGTERM);
#endif
}
