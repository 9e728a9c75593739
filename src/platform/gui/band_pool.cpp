/*
 * Hands out the indices of a batch one at a time under a single mutex, which is dropped while a
 * job runs. The thread that calls run() takes indices beside the helpers, then sleeps until no job
 * is left running. The pool holds one batch at a time, so calls to run() must not overlap or nest.
 */
#include "platform/gui/band_pool.hpp"

#include <algorithm>

BandPool::BandPool(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { work(); });
}

BandPool::~BandPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void BandPool::take_jobs(std::unique_lock<std::mutex>& lock) {
    while (job_ != nullptr && next_ < count_) {
        const size_t i = next_++;
        const auto* job = job_;
        ++running_;
        lock.unlock();
        (*job)(i);
        lock.lock();
        --running_;
    }
    // Whoever brings running_ to 0 after the last index is taken wakes run(), whose job may not go
    // away earlier.
    if (next_ >= count_ && running_ == 0) done_.notify_all();
}

void BandPool::work() {
    std::unique_lock lock(mutex_);
    uint64_t seen = 0;
    for (;;) {
        // `seen` starts at 0 and the first batch is 1, so a fresh helper joins it.
        wake_.wait(lock, [&] { return stop_ || (batch_ != seen && job_ != nullptr && next_ < count_); });
        if (stop_) return;
        seen = batch_;
        take_jobs(lock);
    }
}

void BandPool::run(size_t count, const std::function<void(size_t)>& job) {
    if (count == 0) return;
    if (threads_.empty() || count == 1) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::unique_lock lock(mutex_);
    job_ = &job;
    next_ = 0;
    count_ = count;
    ++batch_;
    wake_.notify_all();
    take_jobs(lock);
    done_.wait(lock, [&] { return next_ >= count_ && running_ == 0; });
    job_ = nullptr;
}

unsigned default_band_helpers() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(3u, cores > 1 ? cores / 2 : 0u);
}
