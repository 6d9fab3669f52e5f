#include "platform/chunk_runner.h"

#include <algorithm>
#include <system_error>

#include "platform/cleanup.h"

int ChunkOutput::take_slot() {
    return runner_.take_slot(*this);
}

void ChunkOutput::hand_over(int slot) {
    runner_.hand_over(*this, slot);
}

ChunkRunner::ChunkRunner(int threads, int most_slots)
    : window_(2 * static_cast<std::size_t>(std::max(threads, 1))),
      finished_(window_),
      slot_state_(static_cast<std::size_t>(std::max(most_slots, 1))),
      slot_chunk_(slot_state_.size()),
      slot_order_(slot_state_.size()) {
    workers_.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
    // A signal that removes the output's new file comes to the thread that
    // makes it, never to a worker.
    start_without_cleanup_signals([&] {
        for (int t = 1; t < threads; ++t) {
            try {
                workers_.emplace_back([this, t] { work_between_runs(t); });
            } catch (const std::system_error&) {
                break;  // the system gives no more threads: those started do the work
            }
        }
    });
}

ChunkRunner::~ChunkRunner() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool ChunkRunner::run(ChunkJob& job, std::size_t count, int slots, Caller caller) {
    const bool caller_works = caller == Caller::works || workers_.empty();
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = head_ = collected_ = 0;
    stopped_ = false;
    slots_ = std::clamp(slots, 1, static_cast<int>(slot_state_.size()));
    free_slots_ = slots_;
    std::fill(finished_.begin(), finished_.end(), 0);
    std::fill(slot_state_.begin(), slot_state_.end(), Slot::free);
    changed_.notify_all();
    for (;;) {
        collect_ready(lock);
        if (stopped_ || head_ == count_) break;
        if (caller_works && may_take_chunk()) {
            const std::size_t chunk = next_++;
            ++busy_;
            lock.unlock();
            const bool done = do_chunk(chunk, 0);
            lock.lock();
            finish(chunk, done);
            continue;
        }
        changed_.wait(lock);
    }
    while (busy_ > 0)
        changed_.wait(lock);
    job_ = nullptr;
    return !stopped_;
}

void ChunkRunner::stop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_locked();
}

void ChunkRunner::stop_locked() {
    stopped_ = true;
    changed_.notify_all();
}

void ChunkRunner::work_between_runs(int worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quitting_ || may_take_chunk(); });
        if (quitting_) return;
        const std::size_t chunk = next_++;
        ++busy_;
        lock.unlock();
        const bool done = do_chunk(chunk, worker);
        lock.lock();
        finish(chunk, done);
    }
}

// Chunks go out in order, and no further ahead of the head than the window,
// so that the finished flags of the chunks out fit in it.
bool ChunkRunner::may_take_chunk() const {
    return job_ != nullptr && !stopped_ && next_ < count_ && next_ < head_ + window_;
}

bool ChunkRunner::may_take_slot(std::size_t chunk) const {
    return free_slots_ > 1 || (free_slots_ == 1 && chunk == head_);
}

bool ChunkRunner::do_chunk(std::size_t chunk, int worker) {
    ChunkOutput out(*this, chunk, worker);
    return job_->work(chunk, out);
}

void ChunkRunner::finish(std::size_t chunk, bool done) {
    finished_[chunk % window_] = 1;
    --busy_;
    if (!done) stopped_ = true;
    changed_.notify_all();
}

int ChunkRunner::take_slot(ChunkOutput& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopped_) return -1;
        if (may_take_slot(out.chunk_)) break;
        // The collecting thread makes room itself; the others wait for it.
        if (out.collecting_ && collect_ready(lock)) continue;
        changed_.wait(lock);
    }
    int slot = 0;
    while (slot_state_[static_cast<std::size_t>(slot)] != Slot::free)
        ++slot;
    slot_state_[static_cast<std::size_t>(slot)] = Slot::taken;
    --free_slots_;
    return slot;
}

void ChunkRunner::hand_over(ChunkOutput& out, int slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto s = static_cast<std::size_t>(slot);
    slot_state_[s] = Slot::handed;
    slot_chunk_[s] = out.chunk_;
    slot_order_[s] = out.handed_++;
    changed_.notify_all();
    if (out.collecting_) collect_ready(lock);
}

// Collects every slot that is next in order, and moves the head past every
// chunk that is done and wholly collected. Unlocks around the job's collect.
// True when it moved anything on.
bool ChunkRunner::collect_ready(std::unique_lock<std::mutex>& lock) {
    bool moved = false;
    while (!stopped_ && head_ < count_) {
        int next = -1;
        for (int slot = 0; slot < slots_ && next < 0; ++slot) {
            const auto s = static_cast<std::size_t>(slot);
            if (slot_state_[s] == Slot::handed && slot_chunk_[s] == head_ &&
                slot_order_[s] == collected_)
                next = slot;
        }
        if (next >= 0) {
            lock.unlock();
            const bool kept = job_->collect(head_, next);
            lock.lock();
            slot_state_[static_cast<std::size_t>(next)] = Slot::free;
            ++free_slots_;
            ++collected_;
            if (!kept) stopped_ = true;
        } else if (finished_[head_ % window_] != 0) {
            finished_[head_ % window_] = 0;
            ++head_;
            collected_ = 0;
        } else {
            break;
        }
        moved = true;
        changed_.notify_all();
    }
    return moved;
}
