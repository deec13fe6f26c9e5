#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace sqlext {

// Runs one catalogue step (connect, a list query, the descriptor or key query) on a thread
// of its own, so that the window keeps painting while the server answers. The step works on
// objects the job does not own; the owner leaves them alone until the job has ended.
//
// A step blocked in the driver (a server that accepts and never answers) cannot be stopped,
// so Cancel abandons it: abandon() hands the job what the step works on, the owner moves on
// with fresh objects, and the thread frees them when the step returns on its own.
class CatalogueJob
{
public:
    // Starts at once. done is called once, on the job's thread, when the step has ended; it
    // must only queue work for its owner. It is never called after abandon().
    CatalogueJob(std::function<void()> step, std::function<void()> done);
    // Waits for the step.
    ~CatalogueJob();
    CatalogueJob(const CatalogueJob &) = delete;
    CatalogueJob &operator=(const CatalogueJob &) = delete;

    bool finished() const;
    // After the end: the step's failure, or null.
    std::exception_ptr failure() const;

    // Lets a running step end without anyone waiting for it; `keep` lives until then.
    static void abandon(std::unique_ptr<CatalogueJob> job, std::shared_ptr<void> keep);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace sqlext
