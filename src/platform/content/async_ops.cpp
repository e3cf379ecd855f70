#include "platform/content/async_ops.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include "platform/replay/replay.h"

namespace content {

// ------------------------------------------------------------------ workers

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// A lock for a few instructions' worth of work (a queue push or pop): the
// thread that finds it taken waits on the CPU rather than in the kernel,
// which would cost it a sleep and its holder a wake-up; a long wait yields.
class SpinLock {
 public:
  void lock() {
    for (int i = 0; held_.exchange(true, std::memory_order_acquire); ++i)
      while (held_.load(std::memory_order_relaxed)) {
        if (i < 64) {
          CpuRelax();
        } else {
          std::this_thread::yield();
        }
        ++i;
      }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// A fixed set of threads taking jobs from one queue. A worker that runs out
// of jobs keeps looking for a short while before it sleeps: work often comes
// in bursts (a batch of finished reads starts the next batch), and a worker
// that is still awake takes the next job without the cost of a wake-up. A
// sleeping worker waits on a semaphore of its own; submitters wake only as
// many sleepers as there are new jobs, and never wait in the kernel
// themselves.
class Workers {
 public:
  Workers() {
    unsigned hw = std::thread::hardware_concurrency();
    size_t n = std::clamp<size_t>(hw == 0 ? 4 : hw, 4, kMaxWake);
    for (size_t i = 0; i < n; ++i) sleepers_.push_back(std::make_unique<Sleeper>());
    for (size_t i = 0; i < n; ++i) threads_.emplace_back([this, i] { Loop(*sleepers_[i]); });
  }
  ~Workers() {
    std::vector<Sleeper*> wake;
    {
      std::lock_guard lk(lock_);
      stop_.store(true, std::memory_order_release);
      wake.swap(asleep_);
    }
    for (Sleeper* s : wake) s->sem.release();
    for (auto& t : threads_) t.join();
  }
  void Run(std::function<void()> job) { Push(&job, 1); }
  void RunAll(std::vector<std::function<void()>>& jobs) {
    Push(jobs.data(), jobs.size());
    jobs.clear();
  }
  void WaitIdle() {
    std::unique_lock lk(idleMu_);
    idle_.wait(lk, [&] { return outstanding_.load(std::memory_order_acquire) == 0; });
  }
  size_t Count() const { return threads_.size(); }

 private:
  static constexpr size_t kMaxWake = 16;  // also the most threads there are
  // How long an idle worker keeps looking for jobs before it sleeps.
  static constexpr auto kSpin = std::chrono::microseconds(200);

  struct Sleeper {
    std::binary_semaphore sem{0};
  };

  void Push(std::function<void()>* jobs, size_t n) {
    if (n == 0) return;
    outstanding_.fetch_add(n, std::memory_order_relaxed);
    Sleeper* wake[kMaxWake];
    size_t woken = 0;
    {
      std::lock_guard lk(lock_);
      for (size_t i = 0; i < n; ++i) jobs_.push_back(std::move(jobs[i]));
      queued_.store(jobs_.size(), std::memory_order_release);
      while (woken < n && woken < kMaxWake && !asleep_.empty()) {
        wake[woken++] = asleep_.back();
        asleep_.pop_back();
      }
    }
    for (size_t i = 0; i < woken; ++i) wake[i]->sem.release();
  }

  void Loop(Sleeper& me) {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lk(lock_);
        if (!jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
          queued_.store(jobs_.size(), std::memory_order_release);
        } else if (stop_.load(std::memory_order_acquire)) {
          return;
        }
      }
      if (job) {
        try {
          job();
        } catch (...) {
          // A job reports its own failures; nothing may escape a worker.
        }
        job = nullptr;  // what the job held goes before the worker counts as idle
        if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          std::lock_guard lk(idleMu_);
          idle_.notify_all();
        }
        continue;
      }
      const auto until = std::chrono::steady_clock::now() + kSpin;
      for (int i = 0; queued_.load(std::memory_order_acquire) == 0 && !stop_.load(std::memory_order_relaxed); ++i) {
        if ((i & 255) == 255 && std::chrono::steady_clock::now() >= until) break;
        CpuRelax();
      }
      {
        std::lock_guard lk(lock_);
        if (!jobs_.empty() || stop_.load(std::memory_order_relaxed)) continue;
        asleep_.push_back(&me);
      }
      me.sem.acquire();
    }
  }

  SpinLock lock_;  // guards jobs_ and asleep_
  std::deque<std::function<void()>> jobs_;
  std::vector<Sleeper*> asleep_;
  std::atomic<size_t> queued_{0};       // jobs_.size(), for the looking workers to read without the lock
  std::atomic<size_t> outstanding_{0};  // jobs queued or running
  std::atomic<bool> stop_{false};
  std::mutex idleMu_;
  std::condition_variable idle_;
  std::vector<std::unique_ptr<Sleeper>> sleepers_;
  std::vector<std::thread> threads_;
};

Workers& Pool() {
  static Workers w;
  return w;
}

std::shared_ptr<engine::MainThreadQueue> MainQueue() { return engine::Runtime::Get().Queue(); }

}  // namespace

void BackgroundWorkers::Run(std::function<void()> job) { Pool().Run(std::move(job)); }
void BackgroundWorkers::RunAll(std::vector<std::function<void()>>& jobs) { Pool().RunAll(jobs); }
void BackgroundWorkers::WaitIdle() { Pool().WaitIdle(); }
size_t BackgroundWorkers::ThreadCount() { return Pool().Count(); }

// ------------------------------------------------------------------ bundle reads

namespace {

// Replay: the readers whose deliveries the recording serves, by number.
std::map<uint64_t, std::weak_ptr<BundleReader>>& Readers() {
  static std::map<uint64_t, std::weak_ptr<BundleReader>> m;
  return m;
}

}  // namespace

std::shared_ptr<BundleReader> BundleReader::Create(Opener open, int readBufferSize) {
  std::shared_ptr<BundleReader> r(new BundleReader(std::move(open), readBufferSize));
  if (replay::On()) {
    r->id_ = replay::NextId(replay::Door::LoadBatch);
    if (replay::IsReplaying()) {
      static const bool served = [] {
        replay::SetServer(replay::Door::LoadBatch, [](uint64_t id) {
          auto it = Readers().find(id);
          std::shared_ptr<BundleReader> reader = it == Readers().end() ? nullptr : it->second.lock();
          if (!reader) replay::Diverge("the recording delivers background reads of a reader the run does not have");
          reader->Deliver();
        });
        return true;
      }();
      (void)served;
      Readers()[r->id_] = r;
    }
  }
  return r;
}

void BundleReader::Add(const std::string& path, std::shared_ptr<void> tag) {
  if (free_.empty()) {
    slots_.push_back(std::make_unique<Slot>());
    free_.push_back(slots_.back().get());
  }
  Slot* s = free_.back();
  free_.pop_back();
  s->id = replay::On() ? replay::NextId(replay::Door::LoadDone) : 0;
  s->path.assign(path);  // the slot's string is reused from read to read
  s->tag = std::move(tag);
  s->queue = MainQueue();
  s->keep = shared_from_this();
  queued_.push_back([this, s] { ReadOn(*s); });  // small enough to need no allocation
}

void BundleReader::Submit() { BackgroundWorkers::RunAll(queued_); }

void BundleReader::ReadOn(Slot& s) {
  std::shared_ptr<engine::Stream> stream;
  try {
    stream = open_(s.path);
  } catch (...) {
    stream = nullptr;  // no bundle
  }
  if (stream) {
    s.bundle = AssetBundle::LoadFromStream(*stream, readBufferSize_);
    stream->Close();
    stream.reset();
  }
  // The slot goes back to the main thread with the result; this reader stays
  // alive through the task that delivers it.
  std::shared_ptr<BundleReader> self = std::move(s.keep);
  std::shared_ptr<engine::MainThreadQueue> queue = std::move(s.queue);
  bool post = false;
  {
    std::lock_guard lk(mu_);
    done_.push_back(&s);
    post = !std::exchange(posted_, true);
  }
  // Under a replay the recording says when each read is handed over.
  if (post && !replay::IsReplaying()) queue->Post([self] { self->Deliver(); }, {replay::Door::LoadBatch, id_});
}

void BundleReader::RecordBatch() {
  if (replay::IsRecording()) {
    replay::Value(replay::Door::LoadBatch, [&] {
      std::string b;
      for (Slot* s : taking_) replay::PutVarint(b, s->id);
      return b;
    });
    return;
  }
  const std::string b = replay::Value(replay::Door::LoadBatch, [] { return std::string(); });
  std::vector<uint64_t> ids;
  for (replay::Cursor c(b); !c.AtEnd();) {
    uint64_t id = 0;
    if (!c.Varint(id)) replay::Diverge("a recorded background read delivery does not decode");
    ids.push_back(id);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (uint64_t id : ids) {
    for (;;) {
      {
        std::lock_guard lk(mu_);
        auto it = std::find_if(done_.begin(), done_.end(), [&](Slot* s) { return s->id == id; });
        if (it != done_.end()) {
          taking_.push_back(*it);
          done_.erase(it);
          break;
        }
      }
      if (std::chrono::steady_clock::now() > deadline)
        replay::Diverge("background read " + std::to_string(id) + " did not finish within 60 seconds");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

void BundleReader::Deliver() {
  if (replay::IsReplaying()) {
    RecordBatch();
  } else {
    std::lock_guard lk(mu_);
    taking_.swap(done_);
    posted_ = false;
  }
  if (replay::IsRecording()) RecordBatch();
  results_.clear();
  for (Slot* s : taking_) {
    results_.push_back({std::move(s->tag), std::move(s->bundle)});
    free_.push_back(s);
  }
  taking_.clear();
  if (receive_) receive_(results_);
  for (Result& r : results_)
    if (r.bundle) r.bundle->Unload(true);  // nobody took it
  results_.clear();
}

// ------------------------------------------------------------------ operations

void AsyncOperation::SetCompleted(Callback cb) {
  completed_ = std::move(cb);
  if (done_ && completed_) {
    // A weak pointer, so a waiting notification does not keep the operation alive. The callback is
    // read when the task runs, so one cleared in the meantime is not called.
    std::weak_ptr<AsyncOperation> self = weak_from_this();
    PostToMain([self] {
      auto op = self.lock();
      if (!op || !op->completed_) return;
      Callback cb = op->completed_;
      cb(*op);
    });
  }
}

void AsyncOperation::Finish() {
  if (done_) return;
  done_ = true;
  SetProgress(1);
  if (!completed_) return;
  auto keep = shared_from_this();  // the subscriber may drop the last other reference
  // Called through a copy, because the callback may replace completed_ while it runs.
  Callback cb = completed_;
  cb(*this);
}

void AsyncOperation::PostToMain(std::function<void()> task, replay::Tag tag) { queue_->Post(std::move(task), tag); }

float AsyncOperation::Progress() const {
  auto read = [this] { return static_cast<double>(progress_.load(std::memory_order_relaxed)); };
  if (done_ || replayId_ == 0 || !replay::On()) return static_cast<float>(read());
  return static_cast<float>(replay::Real(replay::Door::LoadProgress, read));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::Start(std::shared_ptr<engine::Stream> stream,
                                                                          int readBufferSize) {
  return Start([stream] { return stream; }, nullptr, readBufferSize);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::Start(StreamOpener open, StreamReceiver opened,
                                                                          int readBufferSize) {
  std::shared_ptr<AssetBundleCreateRequest> req(new AssetBundleCreateRequest(MainQueue()));
  if (replay::On()) req->replayId_ = replay::NextId(replay::Door::LoadDone);
  BackgroundWorkers::Run([req, open = std::move(open), opened = std::move(opened), readBufferSize]() mutable {
    std::string why;
    std::shared_ptr<engine::Stream> stream;
    try {
      stream = open ? open() : nullptr;
    } catch (const std::exception& e) {
      why = e.what();
    }
    std::shared_ptr<AssetBundle> bundle;
    if (stream)
      bundle = AssetBundle::LoadFromStream(*stream, readBufferSize, &why);
    else if (why.empty())
      why = "no stream";
    req->SetProgress(0.9f);
    // The request, the stream and the bundle travel to the main thread in
    // the task; when the runtime is gone the task, and all of them with it,
    // are dropped.
    req->PostToMain([req, stream = std::move(stream), opened = std::move(opened), bundle = std::move(bundle),
                     why = std::move(why)]() mutable {
      if (opened) opened(std::move(stream));
      req->bundle_ = std::move(bundle);
      req->error_ = std::move(why);
      req->Finish();
    }, {replay::Door::LoadDone, req->replayId_});
  });
  return req;
}

std::vector<engine::Object*> AssetBundleRequest::AllAssets() const {
  std::vector<engine::Object*> out;
  out.reserve(all_.size());
  // Handles to objects destroyed since loading read null and are left out, so the count can shrink
  // between calls.
  for (auto& h : all_)
    if (engine::Object* o = h.Get()) out.push_back(o);
  return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundleRequest::LoadAllAssetsAsync(const std::shared_ptr<AssetBundle>& bundle) {
  std::shared_ptr<AssetBundleRequest> req(new AssetBundleRequest(MainQueue()));
  req->bundle_ = bundle;
  req->SetProgress(0.1f);
  // The objects are made in this main-thread task, not on a worker. A null bundle finishes with an
  // empty list.
  req->PostToMain([req] {
    if (req->bundle_)
      for (engine::Object* o : req->bundle_->LoadAllAssets()) req->all_.emplace_back(o);
    req->Finish();
  });
  return req;
}

}  // namespace content
