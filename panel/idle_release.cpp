#include "panel/idle_release.h"

#include "common/sample_buffers.h"

namespace orx {

IdleRelease::IdleRelease(int idle_ms, QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(idle_ms);
  connect(&timer_, &QTimer::timeout, this, [] { SampleBuffers::shared().release(); });
  // One timer restarted per keep: no wake-up while nothing is kept.
  SampleBuffers::shared().on_kept = [this] { timer_.start(); };
}

IdleRelease::~IdleRelease() { SampleBuffers::shared().on_kept = nullptr; }

}  // namespace orx
