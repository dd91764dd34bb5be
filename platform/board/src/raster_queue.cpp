// The worker threads of the rasterizer and the queue that feeds them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster_internal.h"
#include "raster_stats.h"

namespace vboard {

int g_raster_threads = 1;
bool g_raster_simd = true;

namespace {

// Triangles, lines and fills go to a queue in the order they come; row
// block b (8 rows) of every one is drawn by worker b % threads, so each row
// sees them in order and the result is the same bits as with one thread,
// without a wait after each one. (A fill of a Z buffer has the rows of the
// colour it goes with.) The queue is flushed before anything else reads or
// writes pixels. (Textures and destinations are whole buffers, so two of
// them are either the same buffer or apart.) The workers live until the
// process ends (never destroyed: a handler may exit() at any time).
class Queue {
 public:
  static Queue& get() {
    static Queue* q = new Queue();
    return *q;
  }

  // Queues t (whose state pointer it changes to the queue's copy).
  void push(Tri& t) {
    start_workers(t.threads);
    const uint64_t n = written_;
    if (n - least_ >= kSlots) {
      least_ = least_done();
      if (n - least_ >= kSlots) {
        publish();
        wait([&] { return n - (least_ = least_done()) < kSlots; });
      }
    }
    // The state goes to a ring beside the slots, once for a run of
    // triangles that share it. Each slot adds at most one state, so when a
    // state is overwritten the queue is at least kSlots slots past the last
    // one that used it, and the wait above has seen that one finished.
    const RCtx* c = t.c;
    if (c) {
      if (states_written_ == 0 || !(states_[(states_written_ - 1) % kSlots] == *c))
        states_[states_written_++ % kSlots] = *c;
      t.c = &states_[(states_written_ - 1) % kSlots];
    }
    put(slots_[n % kSlots], t);
    written_ = n + 1;
    // Handed over a few at a time: each hand-over costs a fence.
    if (written_ - published_.load(std::memory_order_relaxed) >= kBatch) publish();
    pending_ = true;
    if (!c) {
      note(dsts_, t.fill.px);
      return;
    }
    note(dsts_, c->dst);
    if (c->tpx) note(texs_, c->tpx);
  }

  void flush() {
    if (!pending_) return;
    BOARD_STAT(ST_FLUSHES, 1);
    publish();
    const uint64_t n = written_;
    wait([&] { return least_done() == n; });
    least_ = n;
    pending_ = false;
    dsts_.clear();
    texs_.clear();
  }

  // True when queued work samples (or draws into) the buffer at px.
  bool reads(const void* px) const { return pending_ && has(texs_, px); }
  bool draws(const void* px) const { return pending_ && has(dsts_, px); }

  // True when a triangle with this state must wait for the queue: it reads
  // what queued work draws, or draws what queued work reads.
  bool conflicts(const RCtx& c) const { return draws(c.tpx) || reads(c.dst); }

 private:
  static constexpr uint64_t kSlots = 256, kBatch = 32;

  // A slot's cache lines were last read by the workers: written around the
  // cache, the main thread does not wait for them to come back first.
  static void put(Tri& slot, const Tri& t) {
    static_assert(std::is_trivially_copyable_v<Tri> && sizeof(Tri) % 16 == 0);
#if defined(__SSE2__)
    const __m128i* from = reinterpret_cast<const __m128i*>(&t);
    __m128i* to = reinterpret_cast<__m128i*>(&slot);
    for (size_t i = 0; i < sizeof(Tri) / 16; i++) _mm_stream_si128(to + i, _mm_load_si128(from + i));
#else
    slot = t;
#endif
  }

  void publish() {
#if defined(__SSE2__)
    _mm_sfence();   // the streamed slots before the count that hands them over
#endif
    published_.store(written_);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lk(mu_);
      work_cv_.notify_all();
    }
  }
  static constexpr int kMaxWorkers = 64;
  // How long a thread waits awake before it sleeps. Workers wait longer: a
  // program's serial work between triangles (AA edges over the picture
  // they draw) often takes a few hundred microseconds, and waking eight
  // sleeping threads each time costs the main thread more than that.
  static constexpr int kMainSpinUs = 200, kWorkerSpinUs = 1000;

  static bool has(const std::vector<const void*>& v, const void* p) {
    return std::find(v.begin(), v.end(), p) != v.end();
  }
  static void note(std::vector<const void*>& v, const void* p) {
    if (!has(v, p)) v.push_back(p);
  }

  uint64_t least_done() const {
    uint64_t m = published_.load();
    const int n = started_;
    for (int i = 0; i < n; i++) m = std::min<uint64_t>(m, done_[i].n.load());
    return m;
  }

  // Waits a little while for cond without sleeping (a frame's triangles
  // come one after another; waking sleeping threads for each would cost
  // more than their rows). False when cond never held.
  template <typename Cond>
  static bool spin(Cond cond, int us) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    for (int k = 0;; k++) {
      if (cond()) return true;
      if ((k & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
      // A short busy wait, then yielding: with more threads than free
      // cores the one with the work must get the core.
#if defined(__x86_64__) || defined(__i386__)
      if (k < 256) {
        __builtin_ia32_pause();
        continue;
      }
#endif
      std::this_thread::yield();
    }
  }

  // The main thread's wait for the workers.
  template <typename Cond>
  void wait(Cond cond) {
    if (spin(cond, kMainSpinUs)) return;
    std::unique_lock<std::mutex> lk(mu_);
    main_waiting_.store(true);
    done_cv_.wait(lk, cond);
    main_waiting_.store(false);
  }

  void start_workers(int n) {
    n = std::min(n, kMaxWorkers);
    for (int i = started_; i < n; i++) {
      // Earlier triangles were dealt to fewer workers: nothing for this one.
      done_[i].n.store(written_);
      started_ = i + 1;
      std::thread([this, i] { work(i); }).detach();
    }
  }

  void work(int me) {
    uint64_t next = done_[me].n.load();
    for (;;) {
      if (!spin([&] { return published_.load() > next; }, kWorkerSpinUs)) {
        std::unique_lock<std::mutex> lk(mu_);
        sleepers_.fetch_add(1);
        work_cv_.wait(lk, [&] { return published_.load() > next; });
        sleepers_.fetch_sub(1);
      }
      for (const uint64_t avail = published_.load(); next < avail; next++) {
        const Tri& t = slots_[next % kSlots];
        const Rows own{me, t.threads};
        if (me >= t.threads || !own.any(t.j0, t.j1)) {
          // none of its rows are this worker's
        } else if (t.kind == 1) {
          line_rows(*t.c, t.la, t.lb, own);
        } else if (t.kind == 2) {
          aaline_rows(*t.c, t.la, t.lb, t.edge, own);
        } else if (t.kind == 3) {
          fill_rows(t.fill, t.j0, t.j1, own);
        } else {
          triangle_rows(t, own);
        }
        // Progress is told every few triangles, not after each: the
        // counters are read by the main thread.
        if ((next & 15) == 15) done_[me].n.store(next + 1);
      }
      done_[me].n.store(next);
      if (main_waiting_.load()) {
        std::lock_guard<std::mutex> lk(mu_);
        done_cv_.notify_all();
      }
    }
  }

  // Set once, read by every thread.
  std::unique_ptr<Tri[]> slots_{new Tri[kSlots]};
  std::unique_ptr<RCtx[]> states_{new RCtx[kSlots]};
  // Main thread only, on lines of their own (the workers would otherwise
  // miss in their cache each time the main thread queues one): slots and
  // states written, the least count of slots all workers had finished when
  // last looked at, the workers started, whether anything is queued, and
  // the buffers queued triangles draw into and read.
  alignas(64) uint64_t written_ = 0, least_ = 0, states_written_ = 0;
  int started_ = 0;
  bool pending_ = false;
  std::vector<const void*> dsts_, texs_;
  // Slots handed to the workers, and each worker's finished count, a
  // cache line each.
  alignas(64) std::atomic<uint64_t> published_{0};
  struct alignas(64) Done {
    std::atomic<uint64_t> n{0};
  };
  Done done_[kMaxWorkers];
  alignas(64) std::atomic<int> sleepers_{0};
  alignas(64) std::atomic<bool> main_waiting_{false};
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
};

}  // namespace

void queue_push(Tri& t) { Queue::get().push(t); }
bool queue_reads(const void* px) { return Queue::get().reads(px); }
bool queue_conflicts(const RCtx& c) { return Queue::get().conflicts(c); }
void raster_flush() { Queue::get().flush(); }

}  // namespace vboard
