// The accounts thread's queue.
#include "worker.h"

// Runs jobs in arrival order; the sleep below ends only on quit or a queued job.
static void worker_main(Worker* w)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> g(w->lock);
            // The thread returns only when the queue is empty, so jobs queued before worker_stop
            // still run.
            w->wake.wait(g, [w] { return w->quit || !w->jobs.empty(); });
            if (w->jobs.empty()) return;
            job = std::move(w->jobs.front());
            w->jobs.pop_front();
        }
        // The job runs with the lock released, so worker_offer never waits on a running job.
        job();
    }
}

void worker_start(Worker& w) { w.thread = std::thread(worker_main, &w); }

bool worker_offer(Worker& w, std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.jobs.size() >= WORKER_QUEUE_MAX) return false;
        w.jobs.push_back(std::move(job));
    }
    w.wake.notify_one();
    return true;
}

void worker_stop(Worker& w)
{
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.quit = true;
    }
    w.wake.notify_one();
    if (w.thread.joinable()) w.thread.join();
}
