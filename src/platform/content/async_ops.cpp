/*
 * Moves bundle reading onto worker threads and brings the results back to the main thread. Jobs go
 * into one shared pool; a read there opens a stream, decodes it and posts a task to the runtime's
 * main-thread queue, where callbacks run and engine objects are made. BundleReader batches many
 * reads and their deliveries, while the request classes carry one operation each. Pending work
 * keeps its reader or request alive, so a caller may drop its own reference meanwhile.
 */
#include "platform/content/async_ops.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace content {

// ------------------------------------------------------------------ workers

namespace {

// mu_ guards the queue, busy_ and stop_. A stopping pool still runs the jobs left in the queue,
// because Loop returns only once jobs_ is empty.
class Workers {
 public:
  Workers() {
    unsigned hw = std::thread::hardware_concurrency();
    // Between 4 and 16 threads: 2 cores give 4, 32 give 16, and an unknown count (0) gives 4.
    size_t n = std::clamp<size_t>(hw == 0 ? 4 : hw, 4, 16);
    for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { Loop(); });
  }
  ~Workers() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Run(std::function<void()> job) {
    {
      std::lock_guard lk(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  void RunAll(std::vector<std::function<void()>>& jobs) {
    if (jobs.empty()) return;
    {
      std::lock_guard lk(mu_);
      for (auto& j : jobs) jobs_.push_back(std::move(j));
    }
    jobs.size() == 1 ? cv_.notify_one() : cv_.notify_all();
    jobs.clear();
  }
  // Must not be called from a job: that job counts in busy_, so the wait would never end.
  void WaitIdle() {
    std::unique_lock lk(mu_);
    idle_.wait(lk, [&] { return jobs_.empty() && busy_ == 0; });
  }
  size_t Count() const { return threads_.size(); }

 private:
  void Loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lk.unlock();
      try {
        job();
      } catch (...) {
        // A job reports its own failures; nothing may escape a worker.
      }
      job = nullptr;  // what the job held goes before the worker counts as idle
      lk.lock();
      --busy_;
      if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> jobs_;
  size_t busy_ = 0;
  bool stop_ = false;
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

std::shared_ptr<BundleReader> BundleReader::Create(Opener open, int readBufferSize) {
  return std::shared_ptr<BundleReader>(new BundleReader(std::move(open), readBufferSize));
}

// Only prepares the read; Submit starts it. free_, slots_ and queued_ are used without a lock, so
// Add, Submit and Deliver belong on one thread.
void BundleReader::Add(const std::string& path, std::shared_ptr<void> tag) {
  if (free_.empty()) {
    slots_.push_back(std::make_unique<Slot>());
    free_.push_back(slots_.back().get());
  }
  Slot* s = free_.back();
  free_.pop_back();
  s->path.assign(path);  // the slot's string is reused from read to read
  s->tag = std::move(tag);
  s->queue = MainQueue();
  // The queued job holds a plain this, so the slot keeps the reader alive until ReadOn has moved
  // the pointer out.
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
  // Taken out before the slot is published in done_, since from then on the main thread may reuse
  // it.
  std::shared_ptr<engine::MainThreadQueue> queue = std::move(s.queue);
  bool post = false;
  {
    std::lock_guard lk(mu_);
    done_.push_back(&s);
    // One task serves the reads that finish before it runs: of three, the first posts and the
    // other two find posted_ true. Deliver resets the flag under the same lock as the swap, so a
    // later read posts again.
    post = !std::exchange(posted_, true);
  }
  if (post) queue->Post([self] { self->Deliver(); });
}

void BundleReader::Deliver() {
  {
    std::lock_guard lk(mu_);
    taking_.swap(done_);
    posted_ = false;
  }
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

void AsyncOperation::PostToMain(std::function<void()> task) { queue_->Post(std::move(task)); }

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::Start(std::shared_ptr<engine::Stream> stream,
                                                                          int readBufferSize) {
  return Start([stream] { return stream; }, nullptr, readBufferSize);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::Start(StreamOpener open, StreamReceiver opened,
                                                                          int readBufferSize) {
  std::shared_ptr<AssetBundleCreateRequest> req(new AssetBundleCreateRequest(MainQueue()));
  BackgroundWorkers::Run([req, open = std::move(open), opened = std::move(opened), readBufferSize]() mutable {
    // Stays empty on success; otherwise it holds the text of the opener's or the decoder's
    // exception, or "no stream" when there was none to read.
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
      // The receiver comes first and gets a null stream when opening failed. The result is stored
      // before Finish, so the completion callback finds it.
      if (opened) opened(std::move(stream));
      req->bundle_ = std::move(bundle);
      req->error_ = std::move(why);
      req->Finish();
    });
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
