/*
 * Wraps either a signal connection or a plain function as an owning Handler, so callers end both
 * kinds the same way.
 */
#include <interfaces/handler.h>

#include <boost/signals2/connection.hpp>

#include <utility>

namespace interfaces {
namespace {

class HandlerImpl : public Handler
{
public:
    explicit HandlerImpl(boost::signals2::connection connection) : m_connection(std::move(connection)) {}
    void disconnect() override { m_connection.disconnect(); }

private:
    // Being scoped, it also disconnects when the handle is destroyed without disconnect().
    boost::signals2::scoped_connection m_connection;
};

class CleanupHandler : public Handler
{
public:
    explicit CleanupHandler(std::function<void()> cleanup) : m_cleanup(std::move(cleanup)) {}
    // Destructors are noexcept, so a cleanup that may throw has to run through disconnect() to
    // reach a caller.
    ~CleanupHandler() override
    {
        if (!m_cleanup) return;
        m_cleanup();
        m_cleanup = nullptr;
    }
    void disconnect() override
    {
        if (!m_cleanup) return;
        // Empty it first, so a throwing cleanup is not run again at destruction.
        std::function<void()> cleanup = std::move(m_cleanup);
        // A moved-from std::function has an unspecified value; this assignment is what makes the
        // emptiness tests reliable.
        m_cleanup = nullptr;
        cleanup();
    }

private:
    std::function<void()> m_cleanup;
};

} // namespace

std::unique_ptr<Handler> MakeHandler(boost::signals2::connection connection)
{
    return std::make_unique<HandlerImpl>(std::move(connection));
}

std::unique_ptr<Handler> MakeCleanupHandler(std::function<void()> cleanup)
{
    return std::make_unique<CleanupHandler>(std::move(cleanup));
}

} // namespace interfaces
