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
  // Blocks until no job waits or runs. Completions already posted to the
  // main thread still wait for the next frame.
  static void WaitIdle();
  static size_t ThreadCount();
};

// An operation of the engine that finishes later. Main thread only, except
// Progress, which background work may raise.
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  using Callback = std::function<void(AsyncOperation&)>;
  virtual ~AsyncOperation() = default;

  bool IsDone() const { return done_; }
  // 0 to 1; 1 once done.
  float Progress() const { return progress_.load(std::memory_order_relaxed); }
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
  // there; dropped once the runtime shut down.
  void PostToMain(std::function<void()> task);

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
