// Runs the window's network exchanges beside the window's thread and hands each result back to
// the window's thread, where the window applies it. The exchanges themselves stay blocking calls.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tessaly {

// What a job returns: the step that applies its result, run later on the window's thread.
using ResultStep = std::function<void()>;
// A job: runs on a worker thread, must not touch any widget, and returns its result step.
using NetworkJob = std::function<ResultStep()>;
// What becomes of a job that is still queued when the jobs are abandoned.
enum class WhenAbandoned {
    Drop, // it never runs
    Run, // it runs all the same (a set-IP the user has pressed Save for); its result step does not
};

class NetworkJobs
{
public:
    // Result steps run on the thread of `receiver`'s owner, the window's thread.
    explicit NetworkJobs(QObject* receiver);
    // Abandons every job at once: no result step runs after this, queued jobs are dropped (but
    // those queued to run when abandoned), and a job still running finishes on its own thread
    // (bounded by its exchange's own caps) and then ends that thread. Never blocks.
    ~NetworkJobs();
    NetworkJobs(const NetworkJobs&) = delete;
    NetworkJobs& operator=(const NetworkJobs&) = delete;

    // Queues `job` on the lane of exchanges that use the discovery port (search, set-IP, the
    // check after a save): they run one after another, in the order queued, so they never
    // compete for the port. Throws std::bad_alloc only.
    void QueueOnPortLane(NetworkJob job, WhenAbandoned whenAbandoned = WhenAbandoned::Drop);
    // Runs `job` on a thread of its own (the type query, the ARP flush), beside the lane.
    // Throws std::system_error when no thread can be started.
    void RunAlone(NetworkJob job);

private:
    struct Shared;
    static void RunLane(std::shared_ptr<Shared> shared);
    static void Deliver(const std::shared_ptr<Shared>& shared, ResultStep step);

    std::shared_ptr<Shared> m_shared;
    std::thread m_lane;
};

} // namespace tessaly
