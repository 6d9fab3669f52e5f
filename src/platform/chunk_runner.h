// Spreads work over threads in numbered chunks and hands the chunks' results
// to one thread in chunk order.
//
// A job's work runs on any of the runner's threads, one chunk at a time, the
// chunks handed out in order. Its results go into slots: a chunk takes a free
// slot (an index into storage of the job's own), fills it and hands it over;
// the thread that called run() collects the slots in chunk order, and each
// chunk's in the order it handed them over, as soon as a slot and everything
// before it are handed over, and each slot is free again once collected. So
// the slots bound the results in flight: a chunk that finds none free waits.
// A chunk may hand over any number of slots; a chunk that is not the first
// unfinished one (the head) leaves the last free slot to the head, which can
// therefore always go on, however many slots the chunks after it hold.
//
// The first work or collect that fails stops the run: no chunk is handed out
// any more, take_slot() gives -1 and stopped() turns true, so that every
// worker ends its chunk at once; run() returns once all have.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

class ChunkRunner;

// What one chunk's work hands its results through.
class ChunkOutput {
  public:
    std::size_t chunk() const { return chunk_; }
    // Which of the runner's threads does the chunk: 0 the one that called
    // run(), then 1 to threads() - 1; for storage each thread keeps for
    // itself between chunks.
    int worker() const { return worker_; }
    // A free slot for this chunk's next result; waits while none may be had.
    // -1 when the run stops: the work should then return.
    int take_slot();
    // Hands `slot`, taken by take_slot and filled, over to be collected
    // after the slots this chunk handed over before it.
    void hand_over(int slot);
    // Whether the run is stopping: long work looks now and then and returns.
    // Inline: a writer looks at every row.
    inline bool stopped() const;

  private:
    friend class ChunkRunner;
    ChunkOutput(ChunkRunner& runner, std::size_t chunk, int worker)
        : runner_(runner), chunk_(chunk), worker_(worker), collecting_(worker == 0) {}

    ChunkRunner& runner_;
    std::size_t chunk_;
    int worker_;
    bool collecting_;  // on the thread that collects: it collects while it waits
    std::size_t handed_ = 0;
};

// The work of one run over chunks.
class ChunkJob {
  public:
    // Does chunk `chunk` on any of the threads, handing its results over
    // through `out`; false for a failure, which stops the run.
    virtual bool work(std::size_t chunk, ChunkOutput& out) = 0;
    // Takes the result in `slot` that chunk `chunk` handed over, on the
    // thread that called run(), in order; the slot is free again when it
    // returns. False stops the run.
    virtual bool collect(std::size_t chunk, int slot) = 0;

  protected:
    ~ChunkJob() = default;
};

class ChunkRunner {
  public:
    // A runner on `threads` threads (at least 1), the one that calls run()
    // among them, with room for up to `most_slots` slots (at least 1). It
    // starts threads - 1 threads, which wait for chunks between runs; with 1
    // it starts none and every chunk runs on the calling thread. Everything
    // it needs is allocated here: run() allocates nothing.
    ChunkRunner(int threads, int most_slots);
    ~ChunkRunner();
    ChunkRunner(const ChunkRunner&) = delete;
    ChunkRunner& operator=(const ChunkRunner&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Who does the chunks: every thread, or, where collecting is work of its
    // own (writing a file), the other threads alone while the calling thread
    // only collects. With one thread, that thread does everything either way.
    enum class Caller { works, only_collects };

    // Runs `job` over chunks 0 to count - 1 with `slots` slots (1 to
    // most_slots; with as many as the threads and one more, no thread waits
    // for a slot while the head is busy). At most twice as many chunks as
    // threads are out at once, done or not, until the head is collected.
    // True when every chunk was done and every result collected; false when
    // the run stopped.
    bool run(ChunkJob& job, std::size_t count, int slots, Caller caller = Caller::works);
    // Stops the run in progress; any thread may call it.
    void stop();

  private:
    friend class ChunkOutput;
    // A chunk out, by its number modulo the window: how many slots it has
    // handed over, which they are in order (in handed_slots_), and whether
    // its work is done. Only the collecting thread resets it, before the
    // head moves past it and the window lets a later chunk take its place.
    // What workers wait for: a counter that moves on with every change, and
    // how many sleep on it, so that a change wakes them only if any do. Each
    // on a cache line of its own, away from what the collector changes.
    struct alignas(64) Room {
        std::atomic<unsigned> moved{0};
        std::atomic<int> sleepers{0};
    };
    struct ChunkRecord {
        std::atomic<std::size_t> handed{0};
        std::atomic<bool> finished{false};
    };

    void work_between_runs(int worker);
    bool claim_chunk(std::size_t& chunk);
    bool reserve_slot(std::size_t chunk);
    int take_free_slot();
    int take_slot(ChunkOutput& out);
    void hand_over(ChunkOutput& out, int slot);
    bool do_chunk(std::size_t chunk, int worker);
    void finish(std::size_t chunk, bool done);
    bool collect_ready();
    void free_slot(int slot);
    void wait_for_progress(unsigned seen);
    void signal_progress();
    static void wait_for(Room& room, unsigned seen);
    // Whom a change may let on: every sleeper, or one (the one room more
    // that a sleeper woken takes, or leaves to whoever took it first).
    enum class One { sleeper, every_sleeper };
    static void signal(Room& room, One one = One::every_sleeper);
    int& handed_slot(std::size_t chunk, std::size_t order);

    const std::size_t window_;  // the chunks that may be out at once
    const std::size_t most_slots_;
    std::vector<std::thread> workers_;

    // Set by run() before active_ turns true, read by the workers after.
    ChunkJob* job_ = nullptr;
    std::size_t count_ = 0;
    int slots_ = 0;
    std::size_t collected_ = 0;  // the head's slots collected: the collecting thread's alone

    std::atomic<bool> active_{false};  // a run is on: chunks may be claimed
    std::atomic<bool> quitting_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<std::size_t> next_{0};  // the next chunk to hand out
    std::atomic<std::size_t> head_{0};  // the first chunk not yet wholly collected
    std::atomic<int> busy_{0};          // threads inside a claim or a chunk's work
    std::atomic<int> free_slots_{0};
    std::unique_ptr<std::atomic<bool>[]> slot_free_;
    std::unique_ptr<ChunkRecord[]> records_;  // window_ of them
    std::vector<int> handed_slots_;           // most_slots_ a record, by order modulo most_slots_

    // What threads wait for, each a counter that moves on with every change,
    // woken only when someone sleeps on it: the collecting thread waits for
    // progress (a slot handed over, a chunk finished, the run's last claim
    // let go), the workers for a chunk (the head moved on, a run started or
    // stopped) or for a slot (one freed, the head moved on).
    alignas(64) std::atomic<unsigned> progress_{0};
    std::atomic<bool> collector_sleeps_{false};
    Room chunk_room_;
    Room slot_room_;
};

bool ChunkOutput::stopped() const {
    return runner_.stopped_.load(std::memory_order_relaxed);
}
