#include "CatalogueJob.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace sqlext {

struct CatalogueJob::State
{
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::exception_ptr failure;
    std::function<void()> done;
    std::shared_ptr<void> keep;
    std::thread thread;
};

CatalogueJob::CatalogueJob(std::function<void()> step, std::function<void()> done)
    : m_state(std::make_shared<State>())
{
    m_state->done = std::move(done);
    // The thread holds the state, so an abandoned job's state lives until its step returns.
    m_state->thread = std::thread([state = m_state, step = std::move(step)] {
        std::exception_ptr failure;
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
        std::shared_ptr<void> keep;
        {
            const std::lock_guard lock(state->mutex);
            state->failure = failure;
            state->finished = true;
            if (state->done)
                state->done();
            // Freed outside the lock, after the step has let go of it.
            keep = std::move(state->keep);
        }
        state->ended.notify_all();
    });
}

CatalogueJob::~CatalogueJob()
{
    if (m_state && m_state->thread.joinable())
        m_state->thread.join();
}

bool CatalogueJob::finished() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

std::exception_ptr CatalogueJob::failure() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

void CatalogueJob::abandon(std::unique_ptr<CatalogueJob> job, std::shared_ptr<void> keep)
{
    if (!job)
        return;
    const std::shared_ptr<State> state = std::move(job->m_state);
    std::unique_lock lock(state->mutex);
    state->done = nullptr;
    if (state->finished) {
        // Ended already: nothing to hand over; the thread is about to return.
        lock.unlock();
        state->thread.join();
        return;
    }
    state->keep = std::move(keep);
    lock.unlock();
    state->thread.detach();
}

} // namespace sqlext
