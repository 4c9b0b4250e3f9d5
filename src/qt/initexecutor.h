// Runs the node's two long operations of the graphical program, the main
// start-up and the shutdown, on a thread of its own so that the GUI thread
// keeps processing events. The executor object lives on the GUI thread;
// only its worker lives on the executor thread. Jobs run one at a time in
// the order they were posted; results come back as signals emitted on the
// executor thread (queued to receivers on the GUI thread). Destruction
// waits, without a limit, for a running job to return.
#ifndef KORVANE_QT_INITEXECUTOR_H
#define KORVANE_QT_INITEXECUTOR_H

#include <interfaces/node.h>

#include <QObject>
#include <QString>
#include <QThread>

#include <exception>

Q_DECLARE_METATYPE(interfaces::BlockAndHeaderTipInfo)

class InitExecutor : public QObject
{
    Q_OBJECT

public:
    /** node must outlive the executor; the thread starts now. */
    explicit InitExecutor(interfaces::Node& node);
    ~InitExecutor() override;

public Q_SLOTS:
    /** Posts the node's main start-up; returns at once. */
    void initialize();
    /** Posts the node's shutdown; returns at once. */
    void shutdown();

Q_SIGNALS:
    void initializeResult(bool success, interfaces::BlockAndHeaderTipInfo tip_info);
    void shutdownResult();
    void runawayException(const QString& message);

private:
    /** Logs the exception report and emits runawayException with the
     *  node's warnings. */
    void handleRunawayException(const std::exception* e);

    interfaces::Node& m_node;
    QObject m_worker;
    QThread m_worker_thread;
};

#endif // KORVANE_QT_INITEXECUTOR_H
