// The accounts thread: password hashing and database writes run here, one job at a time,
// so that the thread serving the sockets never waits on them. The queue is bounded: a job
// offered to a full queue is refused and the caller answers "busy".
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

constexpr size_t WORKER_QUEUE_MAX = 64;

struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool quit = false;
    std::thread thread;
};

void worker_start(Worker& w);
// False when the queue already holds WORKER_QUEUE_MAX jobs; the job is then not run.
bool worker_offer(Worker& w, std::function<void()> job);
// Runs the jobs already queued, then ends the thread.
void worker_stop(Worker& w);
