// The worker threads of the rasterizer and the queue that feeds them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <plat/core.h>

#include "raster_internal.h"
#include "raster_stats.h"
#include "threads.h"

namespace vboard {

int g_raster_threads = 1;
bool g_raster_simd = true;
bool g_raster_zbounds = true;

namespace {

// Sleeping on a word until it is no longer old, and waking those that sleep
// on it (the kernel's futex, without the C++ library's yields first).
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
void sleep_on(std::atomic<uint32_t>& w, uint32_t old) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&w), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}
void wake_all(std::atomic<uint32_t>& w) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&w), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}
void wake_one(std::atomic<uint32_t>& w) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&w), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// A frame presented before whose update of the window is still due
// (plat::defer_show): the main thread hands it to the window system when
// it next waits for the workers, who draw meanwhile what it queued since.
// (Showing a frame is not the board's work.)
void show_pending_frame() {
  const NotBoardWork showing;
  plat::finish_pending_show();
}

// Triangles, lines and fills go to a queue in the order they come; row
// block b (8 rows) of every one is drawn by worker b % threads, so each row
// sees them in order and the result is the same bits as with one thread,
// without a wait after each one. (A fill of a Z buffer has the rows of the
// colour it goes with.) The queue is flushed before anything else reads or
// writes pixels. (Textures and destinations are whole buffers, so two of
// them are either the same buffer or apart.) The workers live until the
// process ends (never destroyed: a handler may exit() at any time).
//
// An AA line or edge that samples the buffer it draws (kind 4) is not
// dealt by rows: its pixels read the ones it has just drawn, so it is drawn
// whole, by one worker, in its place in the order. Its footprint (every
// pixel it draws and every texel it reads) is a rectangle; work that
// neither meets it before nor after commutes with it. So it waits only for
// earlier work whose footprint meets its own (earlier such lines, and the
// rows of earlier triangles, lines and fills), and later row work waits for
// it only where they meet: the same bits as drawing everything in order.
// A line that meets an earlier such line goes to that line's worker, which
// draws them in order without waiting. A worker waits only for slots
// before its own, and tells its progress before it waits, so the worker
// that is furthest behind can always go on.
class Queue {
 public:
  static Queue& get() {
    static Queue* q = new Queue();
    return *q;
  }

  // Queues t (whose state pointer it changes to the queue's copy).
  void push(Tri& t) {
    if (t.threads != active_.load(std::memory_order_relaxed)) set_threads(t.threads);
    const uint64_t n = written_;
    if (n - least_ >= kSlots) {
      least_ = least_done();
      if (n - least_ >= kSlots) {
        publish();
        wait_done(n - kSlots + 1);
        least_ = least_done();
      }
    }
    if (!lines_.empty() && (n & 15) == 0) {
      least_ = least_done();
      prune_lines();
    }
    if (t.kind == 3)
      leave_out_covered_fills(t);
    else
      fills_.clear();
    order(t, n);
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
    if (t.kind == 3) fills_.push_back(QueuedFill{n, t});
    written_ = n + 1;
    // Handed over a few at a time: each hand-over costs a fence.
    if (written_ - published_.load(std::memory_order_relaxed) >= kBatch) publish();
    pending_ = true;
    if (!c) {
      note(dsts_, t.fill.px);
      return;
    }
    note(dsts_, c->dst);
    if (t.kind == 4) {
      // (what it reads of its own buffer is in its footprint)
      lines_.push_back(Line{n, t.owner, t.fx0, t.fx1, t.j0, t.j1});
      return;
    }
    if (c->tpx) note(texs_, c->tpx);
  }

  void flush() {
    if (!pending_) return;
    BOARD_STAT(ST_FLUSHES, 1);
    publish();
    const uint64_t n = written_;
    wait_done(n);
    least_ = n;
    pending_ = false;
    dsts_.clear();
    texs_.clear();
    lines_.clear();
  }

  // True when queued work samples (or draws into) the buffer at px.
  bool reads(const void* px) const { return pending_ && has(texs_, px); }
  bool draws(const void* px) const { return pending_ && has(dsts_, px); }

  // True when a triangle with this state must wait for the queue: it reads
  // what queued work draws, or draws what queued work reads.
  bool conflicts(const RCtx& c) const { return draws(c.tpx) || reads(c.dst); }

 private:
  static constexpr uint64_t kSlots = 256, kBatch = 32;

  // A footprint: columns [x0, x1] of rows [j0, j1].
  struct Foot {
    int64_t x0 = 0, x1 = -1, j0 = 0, j1 = -1;
    bool meets(const Foot& o) const { return x0 <= o.x1 && o.x0 <= x1 && j0 <= o.j1 && o.j0 <= j1; }
  };
  // A queued line of kind 4: its slot, worker and footprint.
  struct Line {
    uint64_t slot;
    int owner;
    int64_t x0, x1, j0, j1;
    Foot foot() const { return Foot{x0, x1, j0, j1}; }
  };

  // Where queued work may touch pixels (its own buffers, in their
  // coordinates: two buffers that are one have the same width).
  static Foot foot_of(const Tri& t) {
    if (t.kind == 4) return Foot{t.fx0, t.fx1, t.j0, t.j1};
    int64_t x0, x1;
    if (t.kind == 5) {
      x0 = INT64_MIN / 2;
      x1 = INT64_MAX / 2;
    } else if (t.kind == 3) {
      x0 = t.fill.x;
      x1 = static_cast<int64_t>(t.fill.x) + t.fill.rw - 1;
    } else if (t.kind != 0) {
      x0 = (std::min(t.la.x, t.lb.x) >> 16) - 2;
      x1 = (std::max(t.la.x, t.lb.x) >> 16) + 2;
    } else {
      x0 = std::min({t.e[0].xa, t.e[1].xa, t.e[2].xa}) >> 16;
      x1 = std::max({t.e[0].xa, t.e[1].xa, t.e[2].xa}) >> 16;
      x0 -= 1;
      x1 += 1;
    }
    return Foot{x0, x1, t.j0, t.j1};
  }

  // t (to go to slot n) must wait for slot s finished by worker o (-1: by
  // every worker) too.
  static void need(Tri& t, uint64_t s, int o) {
    if (t.dep == 0) {
      t.dep = s + 1;
      t.dep_owner = o;
      return;
    }
    if (t.dep_owner != o) t.dep_owner = -1;
    t.dep = std::max(t.dep, s + 1);
  }

  // Sets what t, going to slot n, waits for, and the worker of a kind 4.
  void order(Tri& t, uint64_t n) {
    t.dep = 0;
    t.dep_owner = -1;
    const Foot f = foot_of(t);
    if (t.kind == 4) {
      // From the latest slot back: the earlier lines it meets, the latest
      // of each worker, until a row item met, which means every worker (and
      // all before it). Lines of one worker alone choose that worker, which
      // draws them in order; lines of several workers (a line that joins
      // two others) choose the next worker, which waits for each.
      t.line_deps = 0;
      bool full = false;
      for (uint64_t s = n; s-- > least_;) {
        const Slot& o = foot_[s % kSlots];
        if (!o.foot.meets(f)) continue;
        if (!o.whole) {
          need(t, s, -1);
          break;
        }
        if (o.reach >= 0 && t.reach >= 0 && seg_distance(o, t) > o.reach + t.reach + 1) continue;
        // (finished: no wait; read with acquire, so that what that worker drew
        // happens before the line, through the hand-over to the workers)
        if (done_[o.owner].n.load(std::memory_order_acquire) > s) continue;
        int k = 0;
        while (k < t.line_deps && t.line_dep_owner[k] != o.owner) k++;
        if (k < t.line_deps) continue;   // (a later one of that worker is waited for)
        if (k == Tri::kLineDeps) {
          full = true;
          need(t, s, -1);
          break;
        }
        t.line_dep[k] = s + 1;
        t.line_dep_owner[k] = o.owner;
        t.line_deps++;
      }
      if (full) {
        // Too many workers: it waits for every worker at the latest.
        for (int k = 0; k < t.line_deps; k++) need(t, t.line_dep[k] - 1, -1);
        t.line_deps = 0;
      }
      if (t.line_deps == 1 && t.line_dep_owner[0] < t.threads) {
        t.owner = t.line_dep_owner[0];
        t.line_deps = 0;
      } else {
        t.owner = next_owner(t.threads);
      }
    } else {
      t.dep_j0 = 0;
      t.dep_j1 = -1;
      for (const Line& l : lines_) {
        if (l.slot < least_ || !l.foot().meets(f)) continue;
        need(t, l.slot, l.owner);
        if (t.dep_j0 > t.dep_j1) {
          t.dep_j0 = l.j0;
          t.dep_j1 = l.j1;
        } else {
          t.dep_j0 = std::min(t.dep_j0, l.j0);
          t.dep_j1 = std::max(t.dep_j1, l.j1);
        }
      }
    }
    Slot& o = foot_[n % kSlots];
    o.foot = f;
    o.whole = t.kind == 4;
    o.owner = t.owner;
    o.reach = t.kind == 4 ? t.reach : -1;
    o.ax = t.la.x / 65536.0;
    o.ay = t.la.y / 65536.0;
    o.bx = t.lb.x / 65536.0;
    o.by = t.lb.y / 65536.0;
  }

  // The distance between the segments of a queued line and line t, in pixels.
  template <typename S>
  static double seg_distance(const S& o, const Tri& t) {
    const double px = t.la.x / 65536.0, py = t.la.y / 65536.0, qx = t.lb.x / 65536.0, qy = t.lb.y / 65536.0;
    auto cross = [](double ax, double ay, double bx, double by, double cx, double cy) {
      return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    };
    // Crossing (strictly): 0.
    const double d1 = cross(o.ax, o.ay, o.bx, o.by, px, py), d2 = cross(o.ax, o.ay, o.bx, o.by, qx, qy);
    const double d3 = cross(px, py, qx, qy, o.ax, o.ay), d4 = cross(px, py, qx, qy, o.bx, o.by);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0;
    // Else the least distance from an end point to the other segment.
    auto point_seg = [](double x, double y, double ax, double ay, double bx, double by) {
      const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
      double u = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0.0;
      u = std::clamp(u, 0.0, 1.0);
      const double ex = ax + u * dx - x, ey = ay + u * dy - y;
      return std::sqrt(ex * ex + ey * ey);
    };
    return std::min({point_seg(px, py, o.ax, o.ay, o.bx, o.by), point_seg(qx, qy, o.ax, o.ay, o.bx, o.by),
                     point_seg(o.ax, o.ay, px, py, qx, qy), point_seg(o.bx, o.by, px, py, qx, qy)});
  }

  int next_owner(int threads) {
    next_owner_ = (next_owner_ + 1) % std::max(threads, 1);
    return next_owner_;
  }

  void prune_lines() {
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.slot < least_; }),
                 lines_.end());
  }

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

  // A fill that covers the whole of an earlier fill of the same buffer,
  // with only fills queued between them and none of them handed to the
  // workers yet, leaves nothing of the earlier one: that one's slot becomes
  // a fill of no rows. (Fills only write, each into its own buffer.)
  void leave_out_covered_fills(const Tri& t) {
    const Tri::Fill& f = t.fill;
    for (QueuedFill& q : fills_) {
      const Tri::Fill& e = q.t.fill;
      if (e.px != f.px || q.t.j0 > q.t.j1) continue;
      if (e.wide == f.wide && e.w == f.w && f.x <= e.x && e.x + e.rw <= f.x + f.rw && t.j0 <= q.t.j0 &&
          q.t.j1 <= t.j1) {
        q.t.j1 = q.t.j0 - 1;
        put(slots_[q.slot % kSlots], q.t);
        BOARD_STAT(ST_FILLS_LEFT_OUT, 1);
      }
    }
  }

  void publish() {
#if defined(__SSE2__)
    _mm_sfence();   // the streamed slots before the count that hands them over
#endif
    fills_.clear();   // (the workers may read these slots from now on)
    published_.store(written_);
    // A batch wakes the workers that sleep, with one call, and only when
    // one does: a worker counts itself a sleeper before it looks at the
    // count a last time, so it either sees this batch or is woken.
    if (sleepers_.load() > 0) {
      wake_.fetch_add(1);
      wake_all(wake_);
    }
  }
  static constexpr int kMaxWorkers = 64;
  // How long a thread waits awake (pausing, then offering its core now and
  // then: see spin()) before it sleeps on a futex. Within a frame the next
  // items come within a few hundred microseconds, and a worker woken from
  // sleep for each run of them costs orvo and lumivane half their frame
  // rate; a worker with nothing for 0.7 ms (between paced frames, or while
  // the program does its own work) sleeps. Waiting awake for longer bought
  // no frame time and cost a paced show a quarter of its CPU (orvo at 60
  // fps with 8 workers: 2.2 cores awake for 2 ms, 1.7 for 0.7 ms; 0.3 ms
  // saved a little more but slowed lumivane's unpaced frames). Waking
  // one costs the waker a system call once per batch, not per triangle. A
  // worker that waits for another's line waits awake too: that line is
  // being drawn.
  static constexpr int kMainSpinUs = 500, kWorkerSpinUs = 700, kDepSpinUs = 500, kPauseOnlyUs = 50;

  static bool has(const std::vector<const void*>& v, const void* p) {
    return std::find(v.begin(), v.end(), p) != v.end();
  }
  static void note(std::vector<const void*>& v, const void* p) {
    if (!has(v, p)) v.push_back(p);
  }

  uint64_t least_done() const {
    uint64_t m = published_.load();
    const int n = active_.load(std::memory_order_relaxed);
    for (int i = 0; i < n; i++) m = std::min<uint64_t>(m, done_[i].n.load());
    return m;
  }

  // Waits a little while for cond without sleeping (a frame's triangles
  // come one after another). False when cond never held. After the first
  // tens of microseconds it offers its core to other threads now and then:
  // on a busy machine the thread it waits for may be waiting for a core,
  // and a waiter that keeps its core for milliseconds slows everyone down
  // many times over (on an idle one the offer comes straight back).
  template <typename Cond>
  static bool spin(Cond cond, int us) {
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::microseconds(us), polite = start + std::chrono::microseconds(kPauseOnlyUs);
    bool yielding = false;
    for (int k = 0;; k++) {
      if (cond()) return true;
      if ((k & 15) == 15) {
        const auto now = std::chrono::steady_clock::now();
        if (now > until) return false;
        yielding = yielding || now > polite;
        if (yielding) sched_yield();
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }

  // The main thread's wait until every worker has finished the slots
  // before target. Asleep, it is woken by the worker that finishes last
  // (each worker that finishes looks whether the main thread's target is
  // reached), not by each one.
  void wait_done(uint64_t target) {
    auto reached = [&] { return least_done() >= target; };
    // A frame still to be shown goes to the window system at the first
    // wait that does not end at once: the workers draw meanwhile.
    if (plat::show_pending()) {
      if (reached()) return;
      show_pending_frame();
    }
    if (spin(reached, kMainSpinUs)) return;
    main_target_.store(target);
    for (;;) {
      const uint32_t seq = main_wake_.load();
      main_waiting_.store(true);
      if (reached()) break;
      sleep_on(main_wake_, seq);
    }
    main_waiting_.store(false);
  }

  // Work is dealt to n workers from here on (called by the main thread with
  // nothing queued): workers beyond n are parked, asleep, until they are
  // dealt work again, and are neither waited for nor read what is queued
  // (they give their cores back to a machine that is busy elsewhere).
  void set_threads(int n) {
    flush();
    n = std::clamp(n, 1, kMaxWorkers);
    const int was = active_.load(std::memory_order_relaxed);
    // Earlier work was dealt to fewer workers: nothing for these.
    for (int i = was; i < n; i++) done_[i].n.store(written_);
    recounts_.fetch_add(1);
    active_.store(n);
    for (int i = started_; i < n; i++) {
      started_ = i + 1;
      std::thread([this, i] { work(i); }).detach();
    }
    if (n > was) {
      park_.fetch_add(1);
      wake_all(park_);
    }
  }

  void work(int me) {
    uint32_t seen = recounts_.load();
    uint64_t next = done_[me].n.load();
    for (;;) {
      if (const uint32_t r = recounts_.load(); r != seen) {
        // The workers were counted afresh: this one goes on from where the
        // main thread says (its own place, or where the queue was when it
        // was dealt work again).
        seen = r;
        next = done_[me].n.load();
      }
      if (me >= active_.load()) {
        // Parked till it is dealt work again.
        for (;;) {
          const uint32_t seq = park_.load();
          if (me < active_.load()) break;
          sleep_on(park_, seq);
        }
        continue;
      }
      if (!spin([&] { return published_.load() > next; }, kWorkerSpinUs)) {
        for (;;) {
          const uint32_t seq = wake_.load();
          sleepers_.fetch_add(1);
          const bool work = published_.load() > next;
          if (!work) sleep_on(wake_, seq);
          sleepers_.fetch_sub(1);
          if (work || published_.load() > next) break;
        }
      }
      // (work published after a recount is read only after it is seen:
      // the count came first)
      if (recounts_.load() != seen) continue;
      for (const uint64_t avail = published_.load(); next < avail; next++) {
        const Tri& t = slots_[next % kSlots];
        const Rows own{me, t.threads};
        if (t.kind == 4) {
          if (me == t.owner) {
            if (t.dep) wait_dep(me, next, t);
            for (int k = 0; k < t.line_deps; k++) wait_for(me, next, t.line_dep[k] - 1, t.line_dep_owner[k]);
            aaline_rows(*t.c, t.la, t.lb, t.edge, Rows{});
            tell(me, next + 1);
          }
          continue;
        }
        if (me >= t.threads || !own.any(t.j0, t.j1)) {
          // none of its rows are this worker's
        } else {
          if (t.dep && own.any(std::max(t.j0, t.dep_j0), std::min(t.j1, t.dep_j1))) wait_dep(me, next, t);
          if (t.kind == 1) {
            line_rows(*t.c, t.la, t.lb, own);
          } else if (t.kind == 2) {
            aaline_rows(*t.c, t.la, t.lb, t.edge, own);
          } else if (t.kind == 3) {
            fill_rows(t.fill, t.j0, t.j1, own);
          } else if (t.kind == 5) {
            for (int64_t b = t.j0 >> 3; b <= t.j1 >> 3; b++)
              if (own.block(b)) t.job(t.job_ctx, std::max(t.j0, b * 8), std::min(t.j1, b * 8 + 7) + 1);
          } else {
            triangle_rows(t, own);
          }
        }
        // Progress is told every few triangles, not after each (the
        // counters are read by the main thread), unless a worker waits.
        if ((next & 15) == 15 || done_[me].watchers.load(std::memory_order_relaxed) > 0) tell(me, next + 1);
      }
      tell(me, next);
    }
  }

  // Tells that this worker has finished the slots before n, and wakes who
  // may wait for that: each worker that waits for it and whose slot it has
  // now passed.
  void tell(int me, uint64_t n) {
    Done& d = done_[me];
    d.n.store(n);
    for (uint64_t m = d.watchers.load(); m; m &= m - 1) {
      Done& w = done_[__builtin_ctzll(m)];
      if (n > w.target.load()) {
        w.park.fetch_add(1);
        wake_one(w.park);
      }
    }
    if (main_waiting_.load() && least_done() >= main_target_.load()) {
      main_wake_.fetch_add(1);
      wake_one(main_wake_);
    }
  }

  // Waits (in slot `at`) until the earlier work t needs is finished: slot
  // dep - 1 by its worker, or by every worker. A worker that waits for
  // another names the slot it waits for and puts itself among that one's
  // watchers (then looks once more), and sleeps on a word of its own, which
  // the other changes when it passes the slot: it either sees the slot
  // passed or is seen waiting.
  void wait_dep(int me, uint64_t at, const Tri& t) { wait_for(me, at, t.dep - 1, t.dep_owner); }

  // The same for slot s finished by worker o (-1: by every worker).
  void wait_for(int me, uint64_t at, uint64_t s, int o) {
    if (o == me) return;   // (its own earlier slot)
    const int n = o >= 0 ? o + 1 : active_.load(std::memory_order_relaxed);
    Done& self = done_[me];
    bool told = false;
    for (int i = o >= 0 ? o : 0; i < n; i++) {
      Done& d = done_[i];
      if (i == me || d.n.load() > s) continue;
      if (!told) tell(me, at);
      told = true;
      self.target.store(s);
      d.watchers.fetch_or(uint64_t{1} << me);
      if (!spin([&] { return d.n.load() > s; }, kDepSpinUs)) {
        for (;;) {
          const uint32_t p = self.park.load();
          if (d.n.load() > s) break;
          sleep_on(self.park, p);
        }
      }
      d.watchers.fetch_and(~(uint64_t{1} << me));
    }
  }

  // Set once, read by every thread.
  std::unique_ptr<Tri[]> slots_{new Tri[kSlots]};
  std::unique_ptr<RCtx[]> states_{new RCtx[kSlots]};
  // Main thread only, on lines of their own (the workers would otherwise
  // miss in their cache each time the main thread queues one): slots and
  // states written, the least count of slots all workers had finished when
  // last looked at, whether anything is queued, and
  // the buffers queued triangles draw into and read.
  alignas(64) uint64_t written_ = 0, least_ = 0, states_written_ = 0;
  bool pending_ = false;
  std::vector<const void*> dsts_, texs_;
  // The footprints of the queued slots, and the queued lines of kind 4
  // (from the least finished slot on), the last worker given one.
  struct Slot {
    Foot foot;
    bool whole = false;
    int owner = 0;
    double reach = -1;            // a line's thin footprint (Tri::reach), and its segment
    double ax = 0, ay = 0, bx = 0, by = 0;
  };
  std::unique_ptr<Slot[]> foot_{new Slot[kSlots]};
  std::vector<Line> lines_;
  // The fills queued since the last item of another kind or the last
  // hand-over to the workers, and their slots.
  struct QueuedFill {
    uint64_t slot;
    Tri t;
  };
  std::vector<QueuedFill> fills_;
  int next_owner_ = 0;
  // Slots handed to the workers, and each worker's finished count, a
  // cache line each.
  alignas(64) std::atomic<uint64_t> published_{0};
  std::atomic<int> started_{0};   // written by the main thread only
  // The workers work is dealt to (written by the main thread with nothing
  // queued), and the word those beyond it sleep on.
  std::atomic<int> active_{0};
  std::atomic<uint32_t> park_{0};
  std::atomic<uint32_t> recounts_{0};   // changes of active_, told to the workers before it
  struct alignas(64) Done {
    std::atomic<uint64_t> n{0};
    // The workers that wait for this one (a bit each), and, while this
    // one waits for another, the slot it waits for and the word it sleeps on.
    std::atomic<uint64_t> watchers{0};
    std::atomic<uint64_t> target{0};
    std::atomic<uint32_t> park{0};
  };
  Done done_[kMaxWorkers];
  // The workers' sleep: how many sleep, and the word they sleep on.
  alignas(64) std::atomic<int> sleepers_{0};
  std::atomic<uint32_t> wake_{0};
  // The main thread's sleep: whether it sleeps, till which count, and the
  // word it sleeps on.
  alignas(64) std::atomic<bool> main_waiting_{false};
  std::atomic<uint64_t> main_target_{0};
  std::atomic<uint32_t> main_wake_{0};
};

}  // namespace

void queue_push(Tri& t) { Queue::get().push(t); }
bool queue_reads(const void* px) { return Queue::get().reads(px); }
bool queue_conflicts(const RCtx& c) { return Queue::get().conflicts(c); }
void raster_flush() { Queue::get().flush(); }

void raster_rows(int64_t rows, int64_t row_pixels, void (*job)(void* ctx, int64_t y0, int64_t y1), void* ctx) {
  if (rows <= 0) return;
  // Under this many pixels the calling thread is done sooner than the
  // workers are woken (about 0.05 ms of flexil's frame).
  constexpr int64_t kSharedPixels = int64_t{1} << 17;
  if (g_raster_threads <= 1 || rows * row_pixels < kSharedPixels) {
    raster_flush();
    job(ctx, 0, rows);
    return;
  }
  raster_flush();
  Tri t;
  t.kind = 5;
  t.j0 = 0;
  t.j1 = rows - 1;
  t.job = job;
  t.job_ctx = ctx;
  t.threads = g_raster_threads;
  Queue::get().push(t);
  raster_flush();
}

}  // namespace vboard
