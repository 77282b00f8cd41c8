#pragma once
// Hands the sample pool's kept arrays (common/sample_buffers.h) back to the
// system once the program has been idle for a while: downloads in a row reuse
// them, a quiet program holds only the samples the cards' records keep.
#include <QObject>
#include <QTimer>

namespace orx {

class IdleRelease : public QObject {
  Q_OBJECT

 public:
  // Idle for `idle_ms` after the pool last kept something: release.
  explicit IdleRelease(int idle_ms = 2000, QObject* parent = nullptr);
  ~IdleRelease() override;

  bool armed() const { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace orx
