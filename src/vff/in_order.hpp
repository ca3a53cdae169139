#pragma once
// Work on the members of a folder file with every core, told as one thread
// would tell it: large members go to worker threads ahead of their turn;
// small ones are done on this thread in their turn (many small files gain
// little from a thread each and lose to its cost), or ahead of it on one
// long-lived thread that does them in order, where half of each one's work
// can be done apart from the other half; every result is handed on in the
// members' order, on this thread, so that lines, messages, files and the
// exit status are the sequential run's.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "survey/survey.hpp"

namespace vff {

// Members at least this long are worth a thread of their own.
inline constexpr std::int64_t large_member = 1 << 20;

inline bool goes_to_a_worker(const survey::Member& member, unsigned jobs)
{
    return jobs > 1 && survey::data_length(member.entry) >= large_member;
}

template <class Result>
class InOrder {
public:
    // At most `workers` large members are worked on at once; `take` gets
    // each result in turn. What a work throws comes out of add or finish, in
    // its turn.
    InOrder(unsigned workers, std::function<void(Result)> take) : workers_(workers), take_(std::move(take)) {}
    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;
    // Work on the workers is waited for, so that none outlives its inputs;
    // small work not yet done is dropped.
    ~InOrder()
    {
        // Work not yet begun ahead is dropped with the thread.
        ahead_.reset();
        for (Pending& pending : queue_) {
            if (pending.lane == Lane::worker) pending.result.wait();
        }
    }

    void add(std::function<Result()> work, bool large)
    {
        if (workers_ <= 1 || !large) {
            // Kept as it is, to be done in its turn: no thread, no future.
            queue_.push_back({{}, std::move(work), Lane::here});
        } else {
            while (running_ >= workers_) hand_on_first();
            queue_.push_back({std::async(std::launch::async, std::move(work)), {}, Lane::worker});
            ++running_;
        }
        hand_on_ready();
    }

    // Small work done on the thread ahead, one after another in the order
    // given, while this thread hands on earlier results.
    void add_ahead(std::function<Result()> work)
    {
        if (!ahead_) ahead_.emplace();
        ahead_->push(std::move(work));
        queue_.push_back({{}, {}, Lane::ahead});
        hand_on_ready();
    }

    // Hands on every result left.
    void finish()
    {
        while (!queue_.empty()) hand_on_first();
    }

private:
    // Work waiting for an earlier result: its number is bounded too.
    static constexpr std::size_t held_at_most = 256;

    enum class Lane { here, worker, ahead };
    struct Pending {
        std::future<Result> result;  // of work on a worker
        std::function<Result()> work;  // this thread's, not yet done
        Lane lane;
    };

    // One thread that does the work given to it in turn, until it is
    // destroyed; what it has not begun then is dropped. Its results are
    // taken in the same turn. Each side sleeps only until the other has a
    // batch of work or results for it, never one at a time, and nothing is
    // signalled to a side that is not asleep: a wake-up costs more than a
    // small member's file.
    class Ahead {
    public:
        Ahead() : thread_([this] { work_in_turn(); }) {}
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;
        ~Ahead()
        {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            given_.notify_one();
            thread_.join();
        }

        void push(std::function<Result()> work)
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(work));
            ++given_count_;
            if (idle_ && tasks_.size() >= batch) given_.notify_one();
        }

        bool has_result() const { return done_count_.load(std::memory_order_acquire) > taken_count_; }

        // The next result, waited for where it is not there yet; what the
        // work threw is thrown here.
        Result take()
        {
            std::unique_lock lock(mutex_);
            if (!has_result()) {
                wanted_ = std::min(taken_count_ + batch, given_count_);
                if (idle_) given_.notify_one();
                waiting_ = true;
                done_.wait(lock, [&] { return done_count_.load(std::memory_order_relaxed) >= wanted_; });
                waiting_ = false;
            }
            Outcome outcome = std::move(results_.front());
            results_.pop_front();
            ++taken_count_;
            lock.unlock();
            if (outcome.error) std::rethrow_exception(outcome.error);
            return std::move(*outcome.value);
        }

    private:
        static constexpr std::size_t batch = 32;

        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr error;
        };

        void work_in_turn()
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                idle_ = true;
                given_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                idle_ = false;
                if (stopping_) return;
                while (!tasks_.empty() && !stopping_) {
                    std::function<Result()> work = std::move(tasks_.front());
                    tasks_.pop_front();
                    lock.unlock();
                    Outcome outcome;
                    try {
                        outcome.value.emplace(work());
                    } catch (...) {
                        outcome.error = std::current_exception();
                    }
                    lock.lock();
                    results_.push_back(std::move(outcome));
                    const std::uint64_t done = done_count_.load(std::memory_order_relaxed) + 1;
                    done_count_.store(done, std::memory_order_release);
                    if (waiting_ && done >= wanted_) done_.notify_one();
                }
            }
        }

        std::mutex mutex_;
        std::condition_variable given_;  // work for the thread, or its end
        std::condition_variable done_;   // results for the one waiting
        std::deque<std::function<Result()>> tasks_;
        std::deque<Outcome> results_;
        std::uint64_t given_count_ = 0;
        std::atomic<std::uint64_t> done_count_{0};
        std::uint64_t taken_count_ = 0;  // the taking thread's alone
        std::uint64_t wanted_ = 0;
        bool idle_ = false;
        bool waiting_ = false;
        bool stopping_ = false;
        std::thread thread_;  // last, so that it starts once the rest is made
    };

    // Small work at the front is this thread's to do now; later small work
    // waits its turn while the workers go on.
    void hand_on_ready()
    {
        while (!queue_.empty() && (queue_.size() > held_at_most || queue_.front().lane == Lane::here || is_ready(queue_.front()))) {
            hand_on_first();
        }
    }

    bool is_ready(const Pending& pending) const
    {
        if (pending.lane == Lane::ahead) return ahead_->has_result();
        return pending.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    void hand_on_first()
    {
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        if (pending.lane == Lane::here) {
            take_(pending.work());
            return;
        }
        if (pending.lane == Lane::ahead) {
            take_(ahead_->take());
            return;
        }
        --running_;
        take_(pending.result.get());
    }

    unsigned workers_;
    std::function<void(Result)> take_;
    std::deque<Pending> queue_;
    unsigned running_ = 0;
    std::optional<Ahead> ahead_;  // made with the first work ahead
};

}  // namespace vff
