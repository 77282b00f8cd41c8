// The libftdi backend's reads, queue status and bit modes: the calls on an
// open device that wait for the chip's answer, each bounded in time.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "usb/libftdi_impl.h"

namespace orx {

namespace {

// Milliseconds left until `deadline`, at least 1 (libusb reads 0 as "no timeout").
int ms_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 1, INT_MAX));
}

// Bulk reads bounded by a deadline; libftdi's own read timeout (which its
// control requests use as well) is back as it was afterwards.
class BoundedReads {
 public:
  BoundedReads(ftdi_context* ftdi, std::chrono::milliseconds bound)
      : ftdi_(ftdi), saved_(ftdi->usb_read_timeout), deadline_(std::chrono::steady_clock::now() + bound) {}
  ~BoundedReads() { ftdi_->usb_read_timeout = saved_; }
  BoundedReads(const BoundedReads&) = delete;
  BoundedReads& operator=(const BoundedReads&) = delete;

  // A chip always answers within its latency timer; one that does not must not
  // hold the caller past the bound (libftdi alone would wait 5 s per read).
  int read(unsigned char* buf, int size) {
    ftdi_->usb_read_timeout = ms_until(deadline_);
    return ftdi_read_data(ftdi_, buf, size);
  }
  bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  ftdi_context* ftdi_;
  int saved_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

FT_STATUS LibftdiDriver::get_bit_mode(FtHandle handle, std::uint8_t& pins) {
  FT_STATUS refused = FT_OK;
  Impl::Open* o = impl_->usable(handle, refused);
  if (!o) return refused;
  unsigned char value = 0;
  const int rc = ftdi_read_pins(o->ftdi, &value);
  if (rc == 0) pins = value;
  if (rc < 0 && impl_->left_the_bus(handle)) return kDeviceGone;
  return status_from_libftdi(LibftdiCall::ReadPins, rc);
}

FT_STATUS LibftdiDriver::set_bit_mode(FtHandle handle, std::uint8_t mask, std::uint8_t mode) {
  FT_STATUS refused = FT_OK;
  Impl::Open* o = impl_->usable(handle, refused);
  if (!o) return refused;
  const int rc = ftdi_set_bitmode(o->ftdi, mask, mode);
  if (rc < 0 && impl_->left_the_bus(handle)) return kDeviceGone;
  return status_from_libftdi(LibftdiCall::SetBitmode, rc);
}

FT_STATUS LibftdiDriver::read(FtHandle handle, std::uint8_t* data, std::uint32_t count,
                              std::uint32_t& got) {
  got = 0;
  FT_STATUS refused = FT_OK;
  Impl::Open* o = impl_->usable(handle, refused);
  if (!o) return refused;
  if (count > 0 && !data) return FT_INVALID_PARAMETER;
  while (got < count && !o->pending.empty()) {
    data[got++] = o->pending.front();
    o->pending.pop_front();
  }
  int failure = 0;  // libusb's code of a failed read
  bool expired = false;
  {
    BoundedReads reads(o->ftdi, read_wait_);
    while (got < count) {
      const std::uint32_t want = std::min<std::uint32_t>(count - got, INT_MAX);
      const int rc = reads.read(data + got, static_cast<int>(want));
      if (rc < 0) {
        failure = rc;
        break;
      }
      got += static_cast<std::uint32_t>(rc);
      if (got == count) break;
      // D2XX would answer FT_OK with a short count here, and the card library
      // does not look at the count: a missing answer must show in the status.
      if (reads.expired()) {
        expired = true;
        break;
      }
      // An empty read already waited for the chip's latency timer; this only
      // guards against a chip that answers at once with nothing.
      if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (failure) return impl_->left_the_bus(handle, failure) ? kDeviceGone : status_from_libftdi(LibftdiCall::ReadData, failure);
  return expired ? FT_IO_ERROR : FT_OK;
}

FT_STATUS LibftdiDriver::get_status(FtHandle handle, std::uint32_t& rx, std::uint32_t& tx,
                                    std::uint32_t& event) {
  FT_STATUS refused = FT_OK;
  Impl::Open* o = impl_->usable(handle, refused);
  if (!o) return refused;
  // Move what the chip holds to the host, the way D2XX's driver keeps polling;
  // bounded so a chip that never stops sending cannot keep us here.
  constexpr std::size_t kMaxPending = 1u << 20;
  std::uint8_t buf[4096];
  int failure = 0;
  {
    BoundedReads reads(o->ftdi, read_wait_);
    while (o->pending.size() < kMaxPending) {
      const int rc = reads.read(buf, sizeof buf);
      if (rc < 0) {
        failure = rc;
        break;
      }
      o->pending.insert(o->pending.end(), buf, buf + rc);
      if (rc < static_cast<int>(sizeof buf) || reads.expired()) break;
    }
  }
  if (failure) return impl_->left_the_bus(handle, failure) ? kDeviceGone : status_from_libftdi(LibftdiCall::ReadData, failure);
  rx = static_cast<std::uint32_t>(o->pending.size() + o->ftdi->readbuffer_remaining);
  tx = 0;
  event = 0;
  return FT_OK;
}

}  // namespace orx
