// The libftdi backend's write path: one FT_Write as bulk transfers of up to
// kWriteChunk bytes, kWritesInFlight of them queued at once, each with a time
// limit that starts when it can move data.
//
// Counting: the transfers complete in order, and the bytes counted as written
// are the start of the buffer up to the first transfer that came short; a
// transfer's count is the packets the chip acknowledged. Bytes the chip has
// acknowledged sit in its transmit buffer (1 KiB on an FT232H) until the card
// reads them: they count as written, are not purged, and reach the card when
// its FPGA reads again (a new open purges them). So the card never receives
// more than the count says, and, unless it stops reading for good, exactly that.
// (A transfer that never comes back after its cancel, on a host controller
// that misbehaves, is the exception: what it took cannot be known, and it is
// not counted.)
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "usb/libftdi_impl.h"

namespace orx {

namespace {

using Clock = std::chrono::steady_clock;

// How long a cancelled transfer may take to come back. libusb gives back
// every cancelled transfer at once unless the host controller misbehaves;
// one that never comes back is left to libusb.
constexpr std::chrono::milliseconds kCancelWait{1000};

// One bulk transfer of a write on the OUT endpoint.
struct QueuedTransfer {
  libusb_transfer* transfer = nullptr;
  int done = 0;  // set by the callback
  ~QueuedTransfer() {
    if (transfer) libusb_free_transfer(transfer);
  }
};

// Transfers that never came back after their cancel. libusb still owns them
// and may yet call back, so their records are kept for the rest of the run.
std::vector<QueuedTransfer*>& abandoned() {
  static auto* kept = new std::vector<QueuedTransfer*>;
  return *kept;
}

void LIBUSB_CALL transfer_done(libusb_transfer* transfer) {
  static_cast<QueuedTransfer*>(transfer->user_data)->done = 1;
}

// Runs libusb's events until `q` has completed or `deadline` has passed.
bool wait_until(libusb_context* ctx, QueuedTransfer& q, Clock::time_point deadline) {
  while (!q.done) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const long long us = std::min<long long>(left.count(), 100'000);
    timeval tv{0, static_cast<suseconds_t>(us)};
    libusb_handle_events_timeout_completed(ctx, &tv, &q.done);
  }
  return true;
}

// One write's transfers: the ones queued in order, and the idle ones.
class WriteQueue {
 public:
  WriteQueue(ftdi_context* ftdi, const std::uint8_t* data, std::uint32_t count)
      : ftdi_(ftdi), data_(data), count_(count) {
    for (unsigned i = 0; i < LibftdiDriver::kWritesInFlight; ++i) {
      auto q = std::make_unique<QueuedTransfer>();
      q->transfer = libusb_alloc_transfer(0);
      if (!q->transfer) break;
      idle_.push_back(q.get());
      slots_.push_back(std::move(q));
    }
  }
  ~WriteQueue() {
    for (auto& q : slots_)
      if (std::find(stuck_.begin(), stuck_.end(), q.get()) != stuck_.end()) abandoned().push_back(q.release());
  }
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  struct Outcome {
    std::uint32_t written = 0;
    bool complete = false;
    int libusb_code = 0;  // LIBUSB_ERROR_NO_DEVICE when the device left the bus
  };

  Outcome run(std::chrono::milliseconds limit) {
    Outcome r;
    if (idle_.empty()) {
      r.libusb_code = LIBUSB_ERROR_NO_MEM;
      return r;
    }
    while (handed_ < count_ && !idle_.empty())
      if (!submit_next(r)) {
        cancel_queued(r, true);
        return r;
      }
    // The first transfer can move data from its submission; each later one
    // from the completion of the one ahead of it.
    Clock::time_point deadline = Clock::now() + limit;
    while (!queued_.empty()) {
      QueuedTransfer* head = queued_.front();
      if (!wait_until(ftdi_->usb_ctx, *head, deadline)) {
        // The chip did not take the transfer within the limit. What it took
        // of it counts; the ones behind it took nothing.
        cancel_queued(r, true);
        return r;
      }
      queued_.erase(queued_.begin());
      idle_.push_back(head);
      const libusb_transfer* t = head->transfer;
      r.written += static_cast<std::uint32_t>(t->actual_length);
      if (t->status != LIBUSB_TRANSFER_COMPLETED || t->actual_length != t->length) {
        // Stalled, failed, or the device went away: nothing behind it may go.
        if (t->status == LIBUSB_TRANSFER_NO_DEVICE) r.libusb_code = LIBUSB_ERROR_NO_DEVICE;
        cancel_queued(r, false);
        return r;
      }
      deadline = Clock::now() + limit;
      if (handed_ < count_ && !submit_next(r)) {
        cancel_queued(r, true);
        return r;
      }
    }
    r.complete = handed_ == count_;
    return r;
  }

 private:
  bool submit_next(Outcome& r) {
    QueuedTransfer* q = idle_.back();
    const std::uint32_t n = std::min(count_ - handed_, LibftdiDriver::kWriteChunk);
    // libusb takes a non-const buffer; it only reads an OUT transfer's. No
    // libusb timeout: it would start at the submission, and a transfer queued
    // behind others moves nothing until they are done. run() keeps the limit.
    libusb_fill_bulk_transfer(q->transfer, ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->in_ep),
                              const_cast<std::uint8_t*>(data_ + handed_), static_cast<int>(n), transfer_done, q, 0);
    q->done = 0;
    const int rc = libusb_submit_transfer(q->transfer);
    if (rc < 0) {
      r.libusb_code = rc;  // the device has gone or refuses: this transfer never started
      return false;
    }
    idle_.pop_back();
    handed_ += n;
    queued_.push_back(q);
    return true;
  }

  // Cancels every queued transfer and waits for them. The last one first: the
  // host controller moves on to the next transfer once one ends, so cancelling
  // from the front could let a later one send bytes past the gap. `counting`:
  // whether the bytes counted so far end where the first queued one starts.
  void cancel_queued(Outcome& r, bool counting) {
    for (auto it = queued_.rbegin(); it != queued_.rend(); ++it) libusb_cancel_transfer((*it)->transfer);
    const Clock::time_point deadline = Clock::now() + kCancelWait;
    for (QueuedTransfer* q : queued_) {
      if (!wait_until(ftdi_->usb_ctx, *q, deadline)) {
        stuck_.push_back(q);
        counting = false;
        continue;
      }
      const libusb_transfer* t = q->transfer;
      if (t->status == LIBUSB_TRANSFER_NO_DEVICE) r.libusb_code = LIBUSB_ERROR_NO_DEVICE;
      // Only bytes that follow the counted ones count (see the top of the file).
      if (counting) r.written += static_cast<std::uint32_t>(t->actual_length);
      if (t->actual_length != t->length) counting = false;
    }
    queued_.clear();
  }

  ftdi_context* ftdi_;
  const std::uint8_t* data_;
  std::uint32_t count_;
  std::uint32_t handed_ = 0;  // bytes given to transfers so far
  std::vector<std::unique_ptr<QueuedTransfer>> slots_;
  std::vector<QueuedTransfer*> idle_;
  std::vector<QueuedTransfer*> queued_;  // in submission order
  std::vector<QueuedTransfer*> stuck_;
};

}  // namespace

FT_STATUS LibftdiDriver::write(FtHandle handle, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t& written) {
  written = 0;
  FT_STATUS refused = FT_OK;
  Impl::Open* o = impl_->usable(handle, refused);
  if (!o) return refused;
  if (count > 0 && !data) return FT_INVALID_PARAMETER;
  if (count == 0) return FT_OK;
  WriteQueue::Outcome r;
  {
    WriteQueue queue(o->ftdi, data, count);
    r = queue.run(write_limit_);
  }
  written = r.written;
  if (r.complete) return FT_OK;
  if (r.libusb_code == LIBUSB_ERROR_NO_MEM) return FT_INSUFFICIENT_RESOURCES;
  if (impl_->left_the_bus(handle, r.libusb_code)) return kDeviceGone;
  return FT_IO_ERROR;
}

}  // namespace orx
