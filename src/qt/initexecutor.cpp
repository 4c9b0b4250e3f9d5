/*
 * Runs the node's start-up and shutdown on a worker thread, leaving the caller's event loop free.
 * Both are queued as jobs for m_worker and run there one at a time, in the order posted. Outcomes
 * leave as signals, and exceptions go through handleRunawayException.
 */
#include <qt/initexecutor.h>

#include <qt/parentchainworkers.h>

#include <util/system.h>
#include <util/thread.h>
#include <util/translation.h>

#include <QDebug>
#include <QMetaObject>

#include <functional>
#include <utility>

namespace {

//! Queues exactly one call of fn on the event loop of context's thread: a
//! temporary object's destruction, delivered there.
void PostJob(QObject* context, std::function<void()> fn)
{
    QObject source;
    // Leaving the function destroys source, which emits the signal once; the queued call outlives
    // it.
    QObject::connect(&source, &QObject::destroyed, context, std::move(fn), Qt::QueuedConnection);
}

} // namespace

InitExecutor::InitExecutor(interfaces::Node& node) : QObject(), m_node(node)
{
    m_worker.moveToThread(&m_worker_thread);
    m_worker_thread.start();
}

InitExecutor::~InitExecutor()
{
    qDebug() << __func__ << ": Stopping thread";
    m_worker_thread.quit();
    // quit() lets a running job finish first. Waiting for that keeps this object alive for the
    // job, which captured its pointer.
    m_worker_thread.wait();
    qDebug() << __func__ << ": Stopped thread";
}

void InitExecutor::handleRunawayException(const std::exception* e)
{
    PrintExceptionContinue(e, "Runaway exception");
    // Called from the jobs' handlers, so this signal is emitted on the worker thread.
    Q_EMIT runawayException(QString::fromStdString(m_node.getWarnings().translated));
}

void InitExecutor::initialize()
{
    PostJob(&m_worker, [this] {
        try {
            ThreadRename("qt-init");
            qDebug() << "Running initialization in thread";
            interfaces::BlockAndHeaderTipInfo tip_info;
            const bool rv = m_node.appInitMain(&tip_info);
            Q_EMIT initializeResult(rv, tip_info);
        } catch (const std::exception& e) {
            handleRunawayException(&e);
        } catch (...) {
            // No exception may escape into Qt's event loop; null stands for one of unknown type.
            handleRunawayException(nullptr);
        }
    });
}

void InitExecutor::shutdown()
{
    PostJob(&m_worker, [this] {
        try {
            qDebug() << "Running Shutdown in thread";
            // The pages' parent-chain workers run node commands: none may
            // be inside one while the node's services go away.
            ParentChainWorkers::Close();
            m_node.appShutdown();
            qDebug() << "Shutdown finished";
            Q_EMIT shutdownResult();
        } catch (const std::exception& e) {
            handleRunawayException(&e);
        } catch (...) {
            handleRunawayException(nullptr);
        }
    });
}
