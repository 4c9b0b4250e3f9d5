// A korvaned process of the GUI tests: regtest in its own temporary data
// directory, listening on a free loopback port, with every outside contact
// off; killed and its directory removed at destruction.
#ifndef KORVANE_TEST_QT_KORVANED_CHILD_H
#define KORVANE_TEST_QT_KORVANED_CHILD_H

#include <fs.h>

#include <string>

#include <sys/types.h>

class KorvanedChild
{
public:
    KorvanedChild();
    ~KorvanedChild();
    KorvanedChild(const KorvanedChild&) = delete;
    KorvanedChild& operator=(const KorvanedChild&) = delete;

    /** Starts the process; false when it could not be started. */
    bool Start();
    /** True once its port accepts a connection. */
    bool Listening() const;
    /** "127.0.0.1:<port>". */
    std::string Address() const;
    /** What it wrote to its standard streams. */
    std::string Output() const;

private:
    fs::path m_dir;
    int m_port{0};
    pid_t m_pid{-1};
};

#endif // KORVANE_TEST_QT_KORVANED_CHILD_H
