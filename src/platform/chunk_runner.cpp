#include "platform/chunk_runner.h"

#include <algorithm>
#include <system_error>

#include "platform/address_wait.h"
#include "platform/cleanup.h"

// No lock: every hand-over is a few atomic steps, and a thread sleeps (a
// futex on Linux) only when it has nothing to do, and is woken only if it
// does. One mutex and a notify_all at every step made tens of thousands of
// futex calls in a run of a 1.2 GB output.

int ChunkOutput::take_slot() {
    return runner_.take_slot(*this);
}

void ChunkOutput::hand_over(int slot) {
    runner_.hand_over(*this, slot);
}

ChunkRunner::ChunkRunner(int threads, int most_slots)
    : window_(2 * static_cast<std::size_t>(std::max(threads, 1))),
      most_slots_(static_cast<std::size_t>(std::max(most_slots, 1))),
      slot_free_(new std::atomic<bool>[most_slots_]),
      records_(new ChunkRecord[window_]),
      handed_slots_(window_ * most_slots_) {
    for (std::size_t s = 0; s < most_slots_; ++s)
        slot_free_[s].store(false);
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
    quitting_.store(true);
    chunk_room_.moved.fetch_add(1);
    wake_all(chunk_room_.moved);
    for (std::thread& worker : workers_)
        worker.join();
}

bool ChunkRunner::run(ChunkJob& job, std::size_t count, int slots, Caller caller) {
    const bool caller_works = caller == Caller::works || workers_.empty();
    job_ = &job;
    count_ = count;
    slots_ = std::clamp(slots, 1, static_cast<int>(most_slots_));
    collected_ = 0;
    next_.store(0);
    head_.store(0);
    stopped_.store(false);
    for (std::size_t s = 0; s < most_slots_; ++s)
        slot_free_[s].store(static_cast<int>(s) < slots_);
    free_slots_.store(slots_);
    for (std::size_t r = 0; r < window_; ++r) {
        records_[r].handed.store(0);
        records_[r].finished.store(false);
    }
    active_.store(true);
    signal(chunk_room_);
    for (;;) {
        const unsigned seen = progress_.load();
        collect_ready();
        if (stopped_.load() || head_.load() == count_) break;
        std::size_t chunk = 0;
        if (caller_works && claim_chunk(chunk)) {
            finish(chunk, do_chunk(chunk, 0));
            continue;
        }
        wait_for_progress(seen);
    }
    // A claim made from here on finds the run over; those made before end.
    active_.store(false);
    for (;;) {
        const unsigned seen = progress_.load();
        if (busy_.load() == 0) break;
        wait_for_progress(seen);
    }
    job_ = nullptr;
    return !stopped_.load();
}

void ChunkRunner::stop() {
    stopped_.store(true);
    signal(chunk_room_);
    signal(slot_room_);
    signal_progress();
}

void ChunkRunner::work_between_runs(int worker) {
    for (;;) {
        const unsigned seen = chunk_room_.moved.load();
        if (quitting_.load()) return;
        std::size_t chunk = 0;
        if (claim_chunk(chunk))
            finish(chunk, do_chunk(chunk, worker));
        else
            wait_for(chunk_room_, seen);
    }
}

// Chunks go out in order, and no further ahead of the head than the window,
// so that the records of the chunks out fit in it. A claim counts as busy
// from before it looks whether a run is on, so that run() cannot end between
// the look and the claim.
bool ChunkRunner::claim_chunk(std::size_t& chunk) {
    busy_.fetch_add(1);
    if (active_.load() && !stopped_.load()) {
        std::size_t next = next_.load();
        while (next < count_ && next < head_.load() + window_) {
            if (next_.compare_exchange_weak(next, next + 1)) {
                chunk = next;
                return true;
            }
        }
    }
    busy_.fetch_sub(1);
    // Only run()'s end waits for a claim let go: a signal meanwhile would
    // wake the collecting thread for nothing, or keep it from sleeping.
    if (!active_.load()) signal_progress();
    return false;
}

bool ChunkRunner::do_chunk(std::size_t chunk, int worker) {
    ChunkOutput out(*this, chunk, worker);
    return job_->work(chunk, out);
}

void ChunkRunner::finish(std::size_t chunk, bool done) {
    if (!done) stop();
    records_[chunk % window_].finished.store(true);
    busy_.fetch_sub(1);
    signal_progress();
}

// A chunk that is not the head leaves the last free slot to the head.
bool ChunkRunner::reserve_slot(std::size_t chunk) {
    int free = free_slots_.load();
    while (free > 1 || (free == 1 && chunk == head_.load())) {
        if (free_slots_.compare_exchange_weak(free, free - 1)) return true;
    }
    return false;
}

// A slot whose count was reserved: one is free, though others reserving at
// once may take the first ones looked at.
int ChunkRunner::take_free_slot() {
    for (;;) {
        for (int slot = 0; slot < slots_; ++slot) {
            std::atomic<bool>& free = slot_free_[static_cast<std::size_t>(slot)];
            if (free.load(std::memory_order_relaxed) && free.exchange(false)) return slot;
        }
    }
}

int ChunkRunner::take_slot(ChunkOutput& out) {
    for (;;) {
        // The counter is read before the looks, so that a change after them
        // ends the wait at once.
        const unsigned seen = out.collecting_ ? progress_.load() : slot_room_.moved.load();
        if (stopped_.load()) return -1;
        if (reserve_slot(out.chunk_)) return take_free_slot();
        // The collecting thread makes room itself; the others wait for it.
        if (out.collecting_) {
            if (!collect_ready()) wait_for_progress(seen);
        } else {
            wait_for(slot_room_, seen);
        }
    }
}

int& ChunkRunner::handed_slot(std::size_t chunk, std::size_t order) {
    return handed_slots_[(chunk % window_) * most_slots_ + order % most_slots_];
}

// A chunk holds at most slots_ slots not yet collected, so the place of its
// order modulo most_slots_ was read by the collector before this slot was
// freed for it.
void ChunkRunner::hand_over(ChunkOutput& out, int slot) {
    const std::size_t order = out.handed_++;
    handed_slot(out.chunk_, order) = slot;
    records_[out.chunk_ % window_].handed.store(order + 1);
    signal_progress();
    if (out.collecting_) collect_ready();
}

void ChunkRunner::free_slot(int slot) {
    slot_free_[static_cast<std::size_t>(slot)].store(true);
    free_slots_.fetch_add(1);
}

// Collects every slot that is next in order, and moves the head past every
// chunk that is done and wholly collected; on the collecting thread alone.
// True when it moved anything on.
bool ChunkRunner::collect_ready() {
    bool moved = false;
    std::size_t head = head_.load();
    while (!stopped_.load() && head < count_) {
        ChunkRecord& record = records_[head % window_];
        if (collected_ < record.handed.load()) {
            const int slot = handed_slot(head, collected_);
            const bool kept = job_->collect(head, slot);
            ++collected_;
            free_slot(slot);
            signal(slot_room_);
            if (!kept) stop();
        } else if (record.finished.load()) {
            // Finished after its last hand-over: a look again sees them all.
            if (collected_ < record.handed.load()) continue;
            record.handed.store(0);
            record.finished.store(false);
            collected_ = 0;
            head_.store(++head);
            // The window lets one more chunk out: one sleeper may claim it
            // (waking them all, they claimed it in turn and slept again). The
            // new head may take the last free slot, which no other could.
            signal(chunk_room_, One::sleeper);
            if (free_slots_.load() == 1) signal(slot_room_);
        } else {
            break;
        }
        moved = true;
    }
    return moved;
}

// Each waiter reads the counter before it looks at what it waits for, and a
// change is made before the counter moves on: so either the look sees the
// change or the wait returns at once. The sleeper's flag or count, set before
// the look, tells the one who changes it to wake it.
void ChunkRunner::wait_for_progress(unsigned seen) {
    collector_sleeps_.store(true);
    wait_while_equal(progress_, seen);
    collector_sleeps_.store(false);
}

void ChunkRunner::signal_progress() {
    progress_.fetch_add(1);
    if (collector_sleeps_.load()) wake_one(progress_);
}

void ChunkRunner::wait_for(Room& room, unsigned seen) {
    room.sleepers.fetch_add(1);
    wait_while_equal(room.moved, seen);
    room.sleepers.fetch_sub(1);
}

void ChunkRunner::signal(Room& room, One one) {
    room.moved.fetch_add(1);
    if (room.sleepers.load() == 0) return;
    if (one == One::sleeper)
        wake_one(room.moved);
    else
        wake_all(room.moved);
}
