// A one-method interface for testing calls through the init interface: it
// answers every text with a copy of it.
#ifndef KORVANE_INTERFACES_ECHO_H
#define KORVANE_INTERFACES_ECHO_H

#include <memory>
#include <string>

namespace interfaces {

class Echo
{
public:
    virtual ~Echo() = default;
    virtual std::string echo(const std::string& echo) = 0;
};

/** A new Echo that returns its argument. */
std::unique_ptr<Echo> MakeEcho();

} // namespace interfaces

#endif // KORVANE_INTERFACES_ECHO_H
