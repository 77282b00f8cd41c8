// Every driver call of an operation fails once, in turn: the n-th call of the
// sequence answers a D2XX error while every other call succeeds. Whatever n
// is, nothing throws, each operation answers the status its contract gives
// for that failure, and no register shadow holds a value the card did not
// receive.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/card_open.h"
#include "card/card_library.h"
#include "card/clock_synth.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/single_segment.h"
#include "card/usb_link.h"
#include "tests/support/card_fixture.h"
#include "tests/support/recording_driver.h"

namespace orx {
namespace {

using test::Call;
using test::CallRecord;
using test::RecordingDriver;

constexpr const char* ORX2500 = "Orx2500_E_SN322_M8";
constexpr const char* ORX4200 = "Orx2500_Z_Orx41X1_SN368_M16";

// One run of a scenario on a fresh fake and a card library of its own.
class FaultRun {
 public:
  explicit FaultRun(const std::string& description)
      : fake_({description}), lib_(test::library_on(fake_, [this](std::uint32_t ms) { fake_.record_sleep(ms); })) {}
  FaultRun(const FaultRun&) = delete;
  FaultRun& operator=(const FaultRun&) = delete;

  // Makes the n-th driver call from now on fail (n >= 1).
  void arm(std::size_t n, FT_STATUS status) {
    fail_at_ = fake_.driver_call_count() + n;
    status_ = status;
    fake_.fail_call_number(fail_at_, status);
  }
  FT_STATUS status() const { return status_; }
  std::size_t calls() const { return fake_.driver_call_count(); }

  // The failed call, when it was made after driver call number `from`.
  const CallRecord* failed_since(std::size_t from) const {
    if (fail_at_ <= from || fail_at_ > calls()) return nullptr;
    return driver_record(fail_at_);
  }
  // Which call of those made after `from` failed: 1 for the first, 0 for none.
  std::size_t failed_offset(std::size_t from) const { return failed_since(from) ? fail_at_ - from : 0; }
  // Write calls made after driver call number `from`.
  std::size_t writes_since(std::size_t from) const {
    std::size_t k = 0, writes = 0;
    for (const CallRecord& r : fake_.calls()) {
      if (r.call == Call::Sleep) continue;
      if (++k > from && r.call == Call::Write) ++writes;
    }
    return writes;
  }
  // Whether an Open call succeeded before the failed call.
  bool opened_before_failure() const {
    std::size_t k = 0;
    for (const CallRecord& r : fake_.calls()) {
      if (r.call == Call::Sleep) continue;
      if (++k >= fail_at_) break;
      if (r.call == Call::Open && r.status == FT_OK) return true;
    }
    return false;
  }
  std::string failure_text() const {
    const CallRecord* r = fail_at_ ? driver_record(fail_at_) : nullptr;
    return r ? std::string("failed call ") + std::to_string(fail_at_) + " (" + test::call_name(r->call) + ")"
             : std::string("no failed call");
  }
  RecordingDriver& fake() { return fake_; }
  CardLibrary& lib() const { return *lib_; }

  // The value each register last received in a write the driver accepted.
  std::array<std::uint32_t, 8> delivered_registers() const {
    std::array<std::uint32_t, 8> regs{};
    for (const CallRecord& r : fake_.calls()) {
      if (r.call != Call::Write || r.status != FT_OK) continue;
      const auto& b = r.bytes;
      auto le = [&](std::size_t at) {
        return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
               (std::uint32_t{b[at + 3]} << 24);
      };
      if (b.size() == 4) {
        regs[0] = le(0);  // a bare word is Cmd_Reg
      } else if (b.size() == 8 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] >= 1 && b[3] <= 7) {
        regs[b[3]] = le(4);
      }
    }
    return regs;
  }

 private:
  const CallRecord* driver_record(std::size_t n) const {
    std::size_t k = 0;
    for (const CallRecord& r : fake_.calls()) {
      if (r.call == Call::Sleep) continue;
      if (++k == n) return &r;
    }
    return nullptr;
  }

  RecordingDriver fake_;
  std::unique_ptr<CardLibrary> lib_;
  std::size_t fail_at_ = 0;
  FT_STATUS status_ = FT_OK;
};

// ---- the operations and what each answers for a failure inside it ----------

void expect_num_cards(FaultRun& r) {
  const std::size_t from = r.calls();
  const std::int32_t n = r.lib().GetNumCards();
  const CallRecord* f = r.failed_since(from);
  // A detail that cannot be read has no description, so nothing matches.
  EXPECT_EQ(n, f ? 0 : 1);
}

void expect_open(FaultRun& r) {
  const std::size_t from = r.calls();
  const std::uint32_t st = r.lib().Open(1);
  const CallRecord* f = r.failed_since(from);
  std::uint32_t want = FT_OK;
  if (f && !r.opened_before_failure()) {
    // Before the open: the list fails (its status), or the card's detail does
    // and no card matches (100); the open itself fails with its status. After
    // a successful open a failing detail read is not reported.
    want = f->call == Call::Detail ? std::uint32_t{ST_NO_CARDS} : r.status();
  }
  EXPECT_EQ(st, want);
  EXPECT_EQ(r.fake().is_open(0), st == FT_OK);
  EXPECT_EQ(r.lib().card(1).slot.Handle != 0, st == FT_OK);
}

void expect_initialize(FaultRun& r) {
  const bool open = r.lib().card(1).slot.Handle != 0;
  const std::size_t from = r.calls();
  const std::uint32_t st = r.lib().Initialize(1);
  const CallRecord* f = r.failed_since(from);
  // Only the reset's last step, the switch to FIFO mode, is reported.
  const bool reset_failed = f && f->call == Call::SetBitMode && f->mode == FT_BITMODE_SYNC_FIFO;
  EXPECT_EQ(st, !open ? std::uint32_t{ST_NOT_OPEN} : reset_failed ? r.status() : std::uint32_t{FT_OK});
  // A failed reset ends initialization before any register is written.
  if (st != FT_OK) {
    EXPECT_EQ(r.writes_since(from), 0u);
  }
}

void open_and_initialize(FaultRun& r) {
  ASSERT_EQ(r.lib().GetNumCards(), 1);  // sets the family filter the open matches against
  ASSERT_EQ(r.lib().Open(1), FT_OK);
  ASSERT_EQ(r.lib().Initialize(1), FT_OK);
}

// A download answers the first failing status of its writes.
void expect_download_status(FaultRun& r, std::size_t from, std::uint32_t st) {
  const CallRecord* f = r.failed_since(from);
  if (f) {
    EXPECT_EQ(f->call, Call::Write);
  }
  EXPECT_EQ(st, f ? r.status() : std::uint32_t{FT_OK});
}

std::vector<Sample> ramp(std::size_t n, Sample step) {
  std::vector<Sample> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<Sample>((i * step) & 0xFFF);
  return s;
}

void single_segment(FaultRun& r) {
  std::vector<Sample> samples = ramp(64, 37);
  for (std::int32_t channel : {1, 2}) {
    const std::size_t from = r.calls();
    const std::uint32_t st = r.lib().CreateSingleSegment(1, channel, 64, 3, 2047, 2047, samples.data(), 1);
    expect_download_status(r, from, st);
  }
}

void multi_segment(FaultRun& r) {
  const std::vector<Sample> a = ramp(64, 5), b = ramp(128, 11), c = ramp(32, 101);
  const std::array<SegmentRecord, 3> segs = {SegmentRecord{a.data(), 64, 2, 0},
                                             SegmentRecord{b.data(), 128, 1, 1},
                                             SegmentRecord{c.data(), 32, 0, 0}};
  const std::size_t from = r.calls();
  const std::uint32_t st = r.lib().CreateSegments(1, 1, 3, 2047, 2047, segs.data(), false);
  expect_download_status(r, from, st);
}

void clock_change(FaultRun& r) {
  const double want = plan_clock_rate(1.23e9, *r.lib().card(1).record.model)->result_hz;
  // The rate produced is the answer whatever the writes and the detail read report.
  EXPECT_EQ(r.lib().SetClkRate(1, 1.23e9), want);
}

void run_stop_trigger(FaultRun& r) {
  EXPECT_EQ(r.lib().SelExtTrig(1, 0), 0u);
  EXPECT_EQ(r.lib().Run(1, 1), 0u);
  EXPECT_EQ(r.lib().SoftTrigger(1), 0u);
  EXPECT_EQ(r.lib().Place_MRK2(1, 100), 0u);
  EXPECT_EQ(r.lib().Debug(1, 1), 0u);
  EXPECT_EQ(r.lib().Stop(1), 0u);
  EXPECT_EQ(r.lib().SelExtTrig(1, 1), 0u);
}

void enumerate_open_query_close(FaultRun& r) {
  expect_num_cards(r);

  std::size_t from = r.calls();
  FT_Device_Info_Node detail{};
  const std::uint32_t st = r.lib().GetCardDetails(1, detail);
  // The calls: list, the listing's detail read, the card's detail read. The
  // listing's read failing leaves no card (100); the others answer their status.
  const std::size_t at = r.failed_offset(from);
  EXPECT_EQ(st, at == 0 ? std::uint32_t{FT_OK} : at == 2 ? std::uint32_t{ST_NO_CARDS} : r.status());
  if (st == FT_OK) {
    EXPECT_EQ(device_text(detail.Description, sizeof detail.Description), ORX2500);
  }

  from = r.calls();
  const std::uint32_t serial = r.lib().GetSerialNumber(1);
  EXPECT_EQ(serial, r.failed_since(from) ? SERIAL_NOT_AVAILABLE : 322u);

  expect_open(r);
  const bool open = r.lib().card(1).slot.Handle != 0;

  from = r.calls();
  std::uint32_t rx = 7, tx = 7, event = 7;
  const std::uint32_t fifo = r.lib().FIFO_Status(1, rx, tx, event);
  EXPECT_EQ(fifo, !open ? std::uint32_t{ST_NOT_OPEN} : r.failed_since(from) ? r.status() : std::uint32_t{FT_OK});

  from = r.calls();
  std::uint32_t word = 0;
  const std::uint32_t read = r.lib().Read_Word(1, word);
  EXPECT_EQ(read, !open ? std::uint32_t{ST_NOT_OPEN} : r.failed_since(from) ? r.status() : std::uint32_t{FT_OK});

  from = r.calls();
  const std::uint32_t closed = r.lib().Close(1);
  const CallRecord* f = r.failed_since(from);
  if (!f) {
    EXPECT_EQ(closed, open ? std::uint32_t{FT_OK} : std::uint32_t{FT_INVALID_HANDLE});
  } else if (f->call == Call::CreateList || f->call == Call::Close) {
    EXPECT_EQ(closed, r.status());
  } else {
    EXPECT_EQ(f->call, Call::Detail);
    EXPECT_EQ(closed, std::uint32_t{ST_NO_CARDS});
  }
}

void open_initialize_sequence(FaultRun& r) {
  expect_num_cards(r);
  expect_open(r);
  expect_initialize(r);
}

// ---- the sweep ---------------------------------------------------------------

struct Scenario {
  const char* name;
  const char* description;
  void (*setup)(FaultRun&);  // runs with no failure armed
  void (*operation)(FaultRun&);
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

void no_setup(FaultRun&) {}

void expect_shadows_delivered(const FaultRun& r) {
  const std::array<std::uint32_t, 8> delivered = r.delivered_registers();
  const ShadowRegisters& shadow = r.lib().card(1).record.ShadowRegs;
  for (std::size_t reg = 0; reg < delivered.size(); ++reg)
    EXPECT_EQ(shadow.low[reg], delivered[reg]) << "register " << reg;
  // Register 15 has no frame, so it never receives anything.
  EXPECT_EQ(shadow.error_reg, 0u);
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryFailingCallIsReportedAsDefinedAndShadowsStayTrue) {
  const Scenario& sc = GetParam();

  // The clean run tells how many driver calls the operation makes.
  std::size_t total = 0;
  {
    FaultRun r(sc.description);
    sc.setup(r);
    ASSERT_FALSE(HasFailure());
    const std::size_t from = r.calls();
    sc.operation(r);
    total = r.calls() - from;
    expect_shadows_delivered(r);
  }
  ASSERT_GT(total, 0u);
  ASSERT_FALSE(HasFailure());
  RecordProperty("driver_calls", static_cast<int>(total));

  // One more than the calls made: a failure armed beyond them never fires.
  for (std::size_t n = 1; n <= total + 1; ++n) {
    const FT_STATUS status = n % 2 ? FT_IO_ERROR : FT_OTHER_ERROR;
    FaultRun r(sc.description);
    sc.setup(r);
    r.arm(n, status);
    SCOPED_TRACE("driver call " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    EXPECT_NO_THROW(sc.operation(r));
    expect_shadows_delivered(r);
    if (HasFailure()) {
      ADD_FAILURE() << r.failure_text();
      break;  // one failing n is enough to read
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FaultSweep,
    ::testing::Values(
        Scenario{"enumerate_open_query_close", ORX2500, no_setup, enumerate_open_query_close},
        Scenario{"open_and_initialize", ORX2500, no_setup, open_initialize_sequence},
        Scenario{"open_and_initialize_orx4200", ORX4200, no_setup, open_initialize_sequence},
        Scenario{"clock_change", ORX2500, open_and_initialize, clock_change},
        Scenario{"clock_change_orx4200", ORX4200, open_and_initialize, clock_change},
        Scenario{"single_segment_download", ORX2500, open_and_initialize, single_segment},
        Scenario{"single_segment_download_orx4200", ORX4200, open_and_initialize, single_segment},
        Scenario{"multi_segment_download", ORX2500, open_and_initialize, multi_segment},
        Scenario{"multi_segment_download_orx4200", ORX4200, open_and_initialize, multi_segment},
        Scenario{"run_stop_trigger", ORX2500, open_and_initialize, run_stop_trigger}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The shadow check itself sees a lie: a shadow changed although its write failed.
TEST(FaultInjection, ShadowCheckCatchesAShadowTheCardNeverGot) {
  FaultRun r(ORX2500);
  open_and_initialize(r);
  r.arm(1, FT_IO_ERROR);
  EXPECT_EQ(r.lib().Write_Reg(1, MRK2_Pos_Reg, 1234), FT_IO_ERROR);
  const std::array<std::uint32_t, 8> delivered = r.delivered_registers();
  EXPECT_EQ(delivered[MRK2_Pos_Reg], 3u);
  EXPECT_EQ(r.lib().card(1).record.ShadowRegs.low[MRK2_Pos_Reg], 3u);
  r.lib().card(1).record.ShadowRegs.low[MRK2_Pos_Reg] = 1234;  // what a faulty layer would leave
  EXPECT_NE(r.lib().card(1).record.ShadowRegs.low[MRK2_Pos_Reg], delivered[MRK2_Pos_Reg]);
}

}  // namespace
}  // namespace orx
