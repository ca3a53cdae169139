#pragma once
// Work on the members of a folder file with every core, told as one thread
// would tell it: large members go to worker threads ahead of their turn;
// small ones are done on this thread in their turn (many small files gain
// little from threads and lose to their cost); every result is handed on in
// the members' order, on this thread, so that lines, messages, files and the
// exit status are the sequential run's.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>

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
        for (Pending& pending : queue_) {
            if (pending.on_worker) pending.result.wait();
        }
    }

    void add(std::function<Result()> work, bool large)
    {
        if (workers_ <= 1 || !large) {
            // Kept as it is, to be done in its turn: no thread, no future.
            queue_.push_back({{}, std::move(work), false});
        } else {
            while (running_ >= workers_) hand_on_first();
            queue_.push_back({std::async(std::launch::async, std::move(work)), {}, true});
            ++running_;
        }
        // Small work at the front is this thread's to do now; later small
        // work waits its turn while the workers go on.
        while (!queue_.empty() && (queue_.size() > held_at_most || !queue_.front().on_worker || is_ready(queue_.front()))) {
            hand_on_first();
        }
    }

    // Hands on every result left.
    void finish()
    {
        while (!queue_.empty()) hand_on_first();
    }

private:
    // Work waiting for an earlier result: its number is bounded too.
    static constexpr std::size_t held_at_most = 256;

    struct Pending {
        std::future<Result> result;  // of work on a worker
        std::function<Result()> work;  // this thread's, not yet done
        bool on_worker;
    };

    static bool is_ready(const Pending& pending)
    {
        return pending.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    void hand_on_first()
    {
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        if (!pending.on_worker) {
            take_(pending.work());
            return;
        }
        --running_;
        take_(pending.result.get());
    }

    unsigned workers_;
    std::function<void(Result)> take_;
    std::deque<Pending> queue_;
    unsigned running_ = 0;
};

}  // namespace vff
