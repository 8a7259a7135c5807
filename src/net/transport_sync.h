// The thread services the transport is built on: a lock, manual- and auto-reset events that
// can be waited on one at a time or two together, and a thread whose end can be waited for
// with a time-out. On Windows they are the system's own (critical sections, event objects,
// threads); elsewhere they are made of the standard library's mutexes and conditions.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include "core/windows_headers.h"
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>  // std::system_error from std::thread
#include <thread>
#endif

struct Transport;

constexpr int32_t WAIT_FOREVER = -1;

enum class Reset { manual, automatic };

#if defined(_WIN32)

// A critical section, usable with std::lock_guard and std::unique_lock.
class Lock {
public:
    Lock() { InitializeCriticalSection(&section_); }
    ~Lock() { DeleteCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Event objects need no shared state of their own: the system waits on two at once.
struct EventHub {};

class Event {
public:
    Event(EventHub&, Reset mode, bool initially_set)
        : handle_(CreateEventW(nullptr, mode == Reset::manual ? TRUE : FALSE,
                               initially_set ? TRUE : FALSE, nullptr)) {}
    ~Event() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the system could not make the event.
    bool ok() const { return handle_ != nullptr; }
    void set() { SetEvent(handle_); }
    void reset() { ResetEvent(handle_); }

    // 0 polls, WAIT_FOREVER has no limit. True when the event was set; an auto-reset event
    // is reset again by the wait that saw it.
    bool wait(int32_t timeout_ms) {
        DWORD limit = timeout_ms == WAIT_FOREVER ? INFINITE : static_cast<DWORD>(timeout_ms);
        return WaitForSingleObject(handle_, limit) == WAIT_OBJECT_0;
    }

    // Waits with no limit; returns 0 or 1 for whichever is set, the first when both are.
    // Any other outcome of the wait is waited out again.
    static int wait_either(Event& first, Event& second) {
        HANDLE both[2] = {first.handle_, second.handle_};
        for (;;) {
            DWORD result = WaitForMultipleObjects(2, both, FALSE, INFINITE);
            if (result == WAIT_OBJECT_0) return 0;
            if (result == WAIT_OBJECT_0 + 1) return 1;
        }
    }

private:
    HANDLE handle_;
};

class TransportThread {
public:
    TransportThread() = default;
    TransportThread(const TransportThread&) = delete;
    TransportThread& operator=(const TransportThread&) = delete;
    ~TransportThread() { release(); }

    bool start(int (*body)(Transport*), Transport* t) {
        body_ = body;
        transport_ = t;
        handle_ = CreateThread(nullptr, 0, &TransportThread::run, this, 0, nullptr);
        return handle_ != nullptr;
    }

    bool exists() const { return handle_ != nullptr; }

    bool wait_ended(int32_t timeout_ms) {
        DWORD limit = timeout_ms == WAIT_FOREVER ? INFINITE : static_cast<DWORD>(timeout_ms);
        return handle_ == nullptr || WaitForSingleObject(handle_, limit) == WAIT_OBJECT_0;
    }

    // Returns once the thread has ended, however long that takes, and closes its handle.
    void release() {
        if (handle_ == nullptr) return;
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    static DWORD WINAPI run(void* self) {
        auto* thread = static_cast<TransportThread*>(self);
        return static_cast<DWORD>(thread->body_(thread->transport_));
    }

    HANDLE handle_ = nullptr;
    int (*body_)(Transport*) = nullptr;
    Transport* transport_ = nullptr;
};

#else

using Lock = std::mutex;

// The events of one transport share a lock and a condition: that is what lets the sender
// wait for either of two of them.
struct EventHub {
    std::mutex lock;
    std::condition_variable changed;
};

class Event {
public:
    Event(EventHub& hub, Reset mode, bool initially_set)
        : hub_(hub), automatic_(mode == Reset::automatic), set_(initially_set) {}

    bool ok() const { return true; }

    void set() {
        std::lock_guard<std::mutex> hold(hub_.lock);
        set_ = true;
        hub_.changed.notify_all();
    }

    void reset() {
        std::lock_guard<std::mutex> hold(hub_.lock);
        set_ = false;
    }

    // 0 polls, WAIT_FOREVER has no limit. True when the event was set; an auto-reset event
    // is reset again by the wait that saw it.
    bool wait(int32_t timeout_ms) {
        std::unique_lock<std::mutex> hold(hub_.lock);
        auto is_set = [this] { return set_; };
        if (timeout_ms == WAIT_FOREVER) {
            hub_.changed.wait(hold, is_set);
        } else if (!hub_.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), is_set)) {
            return false;
        }
        if (automatic_) set_ = false;
        return true;
    }

    // Waits with no limit; returns 0 or 1 for whichever is set, the first when both are.
    static int wait_either(Event& first, Event& second) {
        std::unique_lock<std::mutex> hold(first.hub_.lock);
        first.hub_.changed.wait(hold, [&] { return first.set_ || second.set_; });
        Event& winner = first.set_ ? first : second;
        if (winner.automatic_) winner.set_ = false;
        return &winner == &first ? 0 : 1;
    }

private:
    EventHub& hub_;
    bool automatic_;
    bool set_;
};

// A thread whose end can be waited for with a time-out, which stop and destroy need and
// std::thread alone does not offer. Started and released only by the main thread.
class TransportThread {
public:
    bool start(int (*body)(Transport*), Transport* t) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ended_ = false;
        }
        try {
            thread_ = std::thread([this, body, t] {
                body(t);
                std::lock_guard<std::mutex> hold(lock_);
                ended_ = true;
                changed_.notify_all();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    bool exists() const { return thread_.joinable(); }

    bool wait_ended(int32_t timeout_ms) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                 [this] { return ended_; });
    }

    // Joins: returns once the thread has ended, however long that takes.
    void release() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
};

#endif
