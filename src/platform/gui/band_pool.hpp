#pragma once
// A few threads, started once, that share out numbered jobs; they sleep on
// a condition variable between batches, so an idle window costs nothing.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BandPool {
public:
    // `helpers` threads beside the caller's; 0 runs everything on the caller.
    explicit BandPool(unsigned helpers);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Calls job(i) for every i < count, on the helpers and the caller, and
    // returns once all are done.
    void run(size_t count, const std::function<void(size_t)>& job);
    unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }

private:
    void work();
    void take_jobs(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t next_ = 0;
    size_t count_ = 0;
    size_t running_ = 0;
    uint64_t batch_ = 0;
    bool stop_ = false;
};

// Helpers for this machine: a few, leaving cores to the X server.
unsigned default_band_helpers();
