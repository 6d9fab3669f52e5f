// The chunk runner: results collected in chunk order on the calling thread,
// the slots bounding what is in flight, a chunk handing over many slots, and
// a stop that ends every worker.
#include "platform/chunk_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Chunk c hands over pieces(c) slots, each holding (c, its order), after a
// short random pause now and then, as a writer's chunks hand over buffers.
class CountingJob final : public ChunkJob {
  public:
    CountingJob(int slots, std::size_t (*pieces)(std::size_t)) : slots_(slots), pieces_(pieces) {}

    bool work(std::size_t chunk, ChunkOutput& out) override {
        note_thread();
        for (std::size_t piece = 0; piece < pieces_(chunk); ++piece) {
            const int slot = out.take_slot();
            if (slot < 0) return true;
            const int held = ++held_;
            int most = most_held_.load();
            while (held > most && !most_held_.compare_exchange_weak(most, held)) {
            }
            pause(chunk + piece);
            results_[static_cast<std::size_t>(slot)] = {chunk, piece};
            out.hand_over(slot);
        }
        return true;
    }

    bool collect(std::size_t chunk, int slot) override {
        EXPECT_EQ(std::this_thread::get_id(), caller_);
        EXPECT_EQ(results_[static_cast<std::size_t>(slot)].first, chunk);
        collected_.push_back(results_[static_cast<std::size_t>(slot)]);
        --held_;
        return true;
    }

    std::vector<std::pair<std::size_t, std::size_t>> collected_;
    std::atomic<int> most_held_{0};
    std::set<std::thread::id> threads_;
    const std::thread::id caller_ = std::this_thread::get_id();

  private:
    static void pause(std::size_t seed) {
        if (seed % 13 == 3) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    void note_thread() {
        const std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
    }

    int slots_;
    std::size_t (*pieces_)(std::size_t);
    std::vector<std::pair<std::size_t, std::size_t>> results_ =
        std::vector<std::pair<std::size_t, std::size_t>>(static_cast<std::size_t>(slots_));
    std::atomic<int> held_{0};
    std::mutex mutex_;
};

std::vector<std::pair<std::size_t, std::size_t>> in_order(std::size_t chunks,
                                                          std::size_t (*pieces)(std::size_t)) {
    std::vector<std::pair<std::size_t, std::size_t>> expected;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk)
        for (std::size_t piece = 0; piece < pieces(chunk); ++piece)
            expected.emplace_back(chunk, piece);
    return expected;
}

// None, one or several results per chunk.
std::size_t zero_to_three(std::size_t chunk) {
    return chunk * 7 % 4;
}

// One chunk far larger than the slots, as a product's one left row that
// gives millions of rows: chunks before and after it finish meanwhile.
std::size_t one_huge(std::size_t chunk) {
    return chunk == 5 ? 300 : 1;
}

TEST(ChunkRunner, CollectsEveryResultInChunkOrderWithinTheSlots) {
    for (const int threads : {1, 2, 3, 8})
        for (const int slots : {1, 2, threads + 1})
            for (const auto pieces : {zero_to_three, one_huge}) {
                ChunkRunner runner(threads, 16);
                CountingJob job(slots, pieces);
                ASSERT_TRUE(runner.run(job, 60, slots)) << threads << " " << slots;
                EXPECT_EQ(job.collected_, in_order(60, pieces)) << threads << " " << slots;
                EXPECT_LE(job.most_held_.load(), slots) << threads << " " << slots;
                if (threads == 1) {
                    EXPECT_EQ(job.threads_, std::set<std::thread::id>{job.caller_});
                }
            }
}

TEST(ChunkRunner, RunsAgainAndWithNoChunks) {
    ChunkRunner runner(4, 5);
    for (const std::size_t chunks : {0, 1, 40, 0, 7}) {
        CountingJob job(5, zero_to_three);
        EXPECT_TRUE(runner.run(job, chunks, 5));
        EXPECT_EQ(job.collected_, in_order(chunks, zero_to_three));
    }
}

// Every chunk after the failing one spins until told to stop, except on the
// calling thread, which must go on to collect: the run ends only if the stop
// reaches every worker, and no chunk far past it starts.
class FailingJob final : public ChunkJob {
  public:
    explicit FailingJob(bool fail_in_collect) : fail_in_collect_(fail_in_collect) {}

    bool work(std::size_t chunk, ChunkOutput& out) override {
        started_.push(chunk);
        if (chunk == FAILING && !fail_in_collect_) return false;
        if (chunk == FAILING) {
            const int slot = out.take_slot();
            if (slot >= 0) out.hand_over(slot);
            return true;
        }
        if (chunk > FAILING && std::this_thread::get_id() != caller_)
            while (!out.stopped())
                std::this_thread::yield();
        return true;
    }
    bool collect(std::size_t chunk, int) override { return chunk != FAILING; }

    const std::thread::id caller_ = std::this_thread::get_id();

    static constexpr std::size_t FAILING = 5;

    struct Started {
        void push(std::size_t chunk) {
            const std::lock_guard<std::mutex> lock(mutex);
            most = std::max(most, chunk);
        }
        std::mutex mutex;
        std::size_t most = 0;
    } started_;

  private:
    bool fail_in_collect_;
};

TEST(ChunkRunner, TheFirstFailureStopsEveryWorker) {
    for (const int threads : {1, 2, 8})
        for (const bool in_collect : {false, true}) {
            ChunkRunner runner(threads, 4);
            FailingJob job(in_collect);
            EXPECT_FALSE(runner.run(job, 1000, 4));
            EXPECT_LT(job.started_.most,
                      FailingJob::FAILING + 2 * static_cast<std::size_t>(threads))
                << threads;
        }
}

// A stop from outside the job ends a run whose chunks would never end.
class EndlessJob final : public ChunkJob {
  public:
    bool work(std::size_t, ChunkOutput& out) override {
        working_ = true;
        while (!out.stopped())
            std::this_thread::yield();
        return true;
    }
    bool collect(std::size_t, int) override { return true; }

    std::atomic<bool> working_{false};
};

TEST(ChunkRunner, StopEndsARunFromAnotherThread) {
    ChunkRunner runner(3, 2);
    EndlessJob job;
    std::thread stopper([&runner, &job] {
        while (!job.working_)
            std::this_thread::yield();
        runner.stop();
    });
    EXPECT_FALSE(runner.run(job, 100, 2));
    stopper.join();
}

}  // namespace
