// The price-server helper as a child process of the main window. On Linux
// the child asks the kernel to send it SIGTERM when its parent thread ends
// (PR_SET_PDEATHSIG), so the helper goes with korvane-qt however that ends.
// Of everything the helper writes, only a bounded tail of each stream is
// kept: enough for the failure box's last 600 characters, whatever the
// helper writes without end.
#ifndef KORVANE_QT_PRICESERVERPROCESS_H
#define KORVANE_QT_PRICESERVERPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QString>

/** The last bytes of a stream, enough to give the same last characters of
 *  the trimmed text as the whole stream would: the bytes up to the last
 *  non-blank byte are kept to at most LIMIT, the blanks after it apart. */
class BoundedOutputTail
{
public:
    static constexpr int LIMIT = 8192;

    void append(const QByteArray& bytes);
    /** The kept bytes, decoded with the local 8-bit encoding, trimmed. */
    QString trimmedText() const;
    /** Bytes held now (never above twice LIMIT). */
    int heldBytes() const { return m_core.size() + m_blanks.size(); }

private:
    QByteArray m_core;
    QByteArray m_blanks;
};

class PriceServerProcess : public QProcess
{
    Q_OBJECT

public:
    explicit PriceServerProcess(QObject* parent);

    /** What the helper wrote to its error stream (trimmed), else to its
     *  output stream; each read from the tails kept so far. */
    QString outputText();

protected:
    void setupChildProcess() override;

private:
    void readOutput();

    BoundedOutputTail m_error_tail;
    BoundedOutputTail m_output_tail;
    long m_parent_pid{0};
};

#endif // KORVANE_QT_PRICESERVERPROCESS_H
