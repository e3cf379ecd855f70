// Background content work: asset bundles made from a stream on a worker
// thread, the objects of a bundle made in a later frame, and the operation
// objects through which callers follow them.
//
// Every completion reaches the main thread through the runtime's
// main-thread queue, so completion callbacks run on the main thread, at the
// queue's point of a frame. An operation whose runtime shut down before it
// finished never completes; what it made is dropped with it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/content/asset_bundle.h"
#include "platform/engine/runtime.h"
#include "platform/engine/stream.h"

namespace content {

// The worker threads shared by every background open.
class BackgroundWorkers {
 public:
  // Runs `job` on a worker thread.
  static void Run(std::function<void()> job);
  // Runs every job of `jobs` on the worker threads, all queued under one
  // lock; `jobs` is left empty.
  static void RunAll(std::vector<std::function<void()>>& jobs);
  // Blocks until no job waits or runs. Completions already posted to the
  // main thread still wait for the next frame.
  static void WaitIdle();
  static size_t ThreadCount();
};

// Whole bundle reads on the worker threads: each read opens, reads, decodes
// and closes its stream there, and the finished ones reach the main thread
// in batches, one queue task for what finished meanwhile and one result per
// bundle. Main thread, except the reads themselves.
class BundleReader : public std::enable_shared_from_this<BundleReader> {
 public:
  struct Result {
    std::shared_ptr<void> tag;            // as given to Add
    std::shared_ptr<AssetBundle> bundle;  // null when the file held no well-formed bundle
  };
  // Opens the stream of a path on a worker thread (null or throwing: no bundle).
  using Opener = std::function<std::shared_ptr<engine::Stream>(const std::string& path)>;
  // Takes a batch of results on the main thread; it may leave them in place.
  using Receiver = std::function<void(std::vector<Result>& results)>;

  static std::shared_ptr<BundleReader> Create(Opener open, int readBufferSize = kReadBufferSize);
  // Without a receiver, finished bundles are closed.
  void SetReceiver(Receiver receive) { receive_ = std::move(receive); }
  // Queues a read for the next Submit.
  void Add(const std::string& path, std::shared_ptr<void> tag);
  // Starts the queued reads.
  void Submit();

 private:
  struct Slot {
    uint64_t id = 0;  // the read's number under a recording or a replay
    std::string path;
    std::shared_ptr<void> tag;
    std::shared_ptr<AssetBundle> bundle;
    std::shared_ptr<engine::MainThreadQueue> queue;
    std::shared_ptr<BundleReader> keep;  // while the read runs
  };
  BundleReader(Opener open, int readBufferSize) : open_(std::move(open)), readBufferSize_(readBufferSize) {}
  void ReadOn(Slot& s);  // worker thread
  void Deliver();
  // Under a recording: keeps which reads this delivery hands over. Under a
  // replay: takes the recorded ones, waiting for those still being read.
  void RecordBatch();

  Opener open_;
  int readBufferSize_;
  Receiver receive_;
  std::vector<std::unique_ptr<Slot>> slots_;  // main thread: every slot, and the free ones
  std::vector<Slot*> free_;
  std::vector<std::function<void()>> queued_;
  std::vector<Result> results_;
  std::mutex mu_;  // guards done_ and posted_
  std::vector<Slot*> done_, taking_;
  bool posted_ = false;
  uint64_t id_ = 0;  // the reader's number under a recording or a replay
};

// An operation of the engine that finishes later. Main thread only, except
// Progress, which background work may raise.
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  using Callback = std::function<void(AsyncOperation&)>;
  virtual ~AsyncOperation() = default;

  bool IsDone() const { return done_; }
  // 0 to 1; 1 once done. Under a recording or a replay a reading before the
  // operation is done goes through the recorder (background work raises it).
  float Progress() const;
  // Subscribes to the completion (replacing an earlier subscription). On an
  // operation already done, the callback runs in the next frame.
  void SetCompleted(Callback cb);
  void ClearCompleted() { completed_ = nullptr; }
  bool HasCompleted() const { return static_cast<bool>(completed_); }

 protected:
  explicit AsyncOperation(std::shared_ptr<engine::MainThreadQueue> queue) : queue_(std::move(queue)) {}
  void SetProgress(float p) { progress_.store(p, std::memory_order_relaxed); }
  // Main thread: marks the operation done and calls the subscriber once.
  void Finish();
  // Thread-safe: runs `task` on the main thread while the operation lives
  // there; dropped once the runtime shut down. Background work completing
  // the operation posts with the operation's tag.
  void PostToMain(std::function<void()> task, replay::Tag tag = {});
  uint64_t replayId_ = 0;  // the operation's number under a recording or a replay

 private:
  std::shared_ptr<engine::MainThreadQueue> queue_;
  std::atomic<float> progress_{0};
  bool done_ = false;
  Callback completed_;
};

// A bundle being made from a stream in the background.
class AssetBundleCreateRequest final : public AsyncOperation {
 public:
  // Null until done, and when the stream did not hold a well-formed bundle.
  const std::shared_ptr<AssetBundle>& Bundle() const { return bundle_; }
  const std::string& Error() const { return error_; }

  // Reads and checks the bundle on a worker thread; the stream is read
  // there and must not be touched by anyone else until the request is done.
  // Main thread.
  static std::shared_ptr<AssetBundleCreateRequest> Start(std::shared_ptr<engine::Stream> stream,
                                                         int readBufferSize = kReadBufferSize);
  // The same with the stream opened on the worker thread too, by `open`
  // (null or throwing: no bundle). The stream goes to `opened` on the main
  // thread before the request completes, so that its owner can close it.
  using StreamOpener = std::function<std::shared_ptr<engine::Stream>()>;
  using StreamReceiver = std::function<void(std::shared_ptr<engine::Stream>)>;
  static std::shared_ptr<AssetBundleCreateRequest> Start(StreamOpener open, StreamReceiver opened,
                                                         int readBufferSize = kReadBufferSize);

 private:
  using AsyncOperation::AsyncOperation;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
};

// The objects of a bundle being made. They are made on the main thread at
// the queue's point of a later frame.
class AssetBundleRequest final : public AsyncOperation {
 public:
  // The first object, or null (also when the bundle was closed first).
  engine::Object* Asset() const { return all_.empty() ? nullptr : all_.front().Get(); }
  std::vector<engine::Object*> AllAssets() const;
  const std::shared_ptr<AssetBundle>& Bundle() const { return bundle_; }

  static std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const std::shared_ptr<AssetBundle>& bundle);

 private:
  using AsyncOperation::AsyncOperation;
  std::shared_ptr<AssetBundle> bundle_;
  std::vector<engine::Handle<engine::Object>> all_;
};

}  // namespace content
