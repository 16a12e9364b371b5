#include "ui/network_jobs.h"

#include <QMetaObject>

#include <deque>
#include <utility>

namespace tessaly {

namespace {

// Orders a result's writes on its worker thread before their reads on the window's thread.
std::mutex& HandOverLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

// Everything the worker threads share with the window. The worker threads hold it too, so it
// outlives the window when an abandoned exchange is still running.
struct NetworkJobs::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    struct LaneJob
    {
        NetworkJob job;
        WhenAbandoned whenAbandoned;
    };
    std::deque<LaneJob> lane; // guarded by mutex
    bool closed = false; // guarded by mutex; set once, when the window goes
    QObject* receiver = nullptr; // valid while !closed
};

NetworkJobs::NetworkJobs(QObject* receiver)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = receiver;
    m_lane = std::thread(&NetworkJobs::RunLane, m_shared);
}

NetworkJobs::~NetworkJobs()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        m_shared->receiver = nullptr;
        std::erase_if(m_shared->lane,
                      [](const Shared::LaneJob& queued) { return queued.whenAbandoned == WhenAbandoned::Drop; });
    }
    m_shared->wake.notify_all();
    // A search or set-IP in progress ends by its own caps; its thread then sees `closed` and
    // ends. Waiting for it here would freeze the window's close.
    m_lane.detach();
}

void NetworkJobs::QueueOnPortLane(NetworkJob job, WhenAbandoned whenAbandoned)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->lane.push_back({ std::move(job), whenAbandoned });
    }
    m_shared->wake.notify_one();
}

void NetworkJobs::RunAlone(NetworkJob job)
{
    std::thread([shared = m_shared, job = std::move(job)] { Deliver(shared, job()); }).detach();
}

void NetworkJobs::RunLane(std::shared_ptr<Shared> shared)
{
    for (;;) {
        NetworkJob job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->closed || !shared->lane.empty(); });
            // Once abandoned, only the jobs queued to run all the same are left; then the thread ends.
            if (shared->lane.empty())
                return;
            job = std::move(shared->lane.front().job);
            shared->lane.pop_front();
        }
        Deliver(shared, job());
    }
}

void NetworkJobs::Deliver(const std::shared_ptr<Shared>& shared, ResultStep step)
{
    if (!step)
        return;
    // Posted under the lock: the window cannot go between the test and the post. A post that
    // is still queued when the window goes is discarded with the window's own events. The
    // window's thread takes the hand-over lock before it touches the step, so that everything
    // the job wrote is seen as written before the step reads it, whatever the event queue itself
    // locks with (a lock that thread checkers may not see).
    const std::lock_guard lock(shared->mutex);
    if (shared->closed)
        return;
    const std::lock_guard handOver(HandOverLock());
    QMetaObject::invokeMethod(
        shared->receiver,
        [step = std::move(step)] {
            {
                const std::lock_guard received(HandOverLock());
            }
            step();
        },
        Qt::QueuedConnection);
}

} // namespace tessaly
