#pragma once
// A CardCommands that keeps every call as text ("Run(2,0)") plus the samples
// and segment records the downloads were handed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/card_commands.h"
#include "automation/interpreter.h"

namespace orx::test {

struct RecordedSegment {
  std::vector<std::uint16_t> samples;
  std::uint32_t NumPoints = 0;
  std::uint32_t NumLoops = 0;
  std::int32_t TrigEnable = 0;
};

class RecordingCommands : public CardCommands {
 public:
  std::vector<std::string> calls;
  std::vector<std::uint16_t> single_samples;     // the last CreateSingleSegment's
  std::vector<RecordedSegment> segments;         // the last CreateSegments'
  // Called after each call is recorded, with its text (a test's client acting
  // while a poll runs).
  std::function<void(const std::string&)> on_call;

  void Open(std::int32_t card) override { add("Open", {card}); }
  void Close(std::int32_t card) override { add("Close", {card}); }
  void Initialize(std::int32_t card) override { add("Initialize", {card}); }
  void SetClkRate(std::int32_t card, double rate) override {
    record("SetClkRate(" + std::to_string(card) + "," + number(rate) + ")");
  }
  void Ext10MHz(std::int32_t card, std::int32_t flag) override { add("Ext10MHz", {card, flag}); }
  void SelExtTrig(std::int32_t card, bool f) override { add("SelExtTrig", {card, f}); }
  void Run(std::int32_t card, bool f) override { add("Run", {card, f}); }
  void Stop(std::int32_t card) override { add("Stop", {card}); }
  void SoftTrigger(std::int32_t card) override { add("SoftTrigger", {card}); }
  void Debug(std::int32_t card, std::int32_t v) override { add("Debug", {card, v}); }
  void Place_MRK2(std::int32_t card, std::int32_t v) override { add("Place_MRK2", {card, v}); }
  void PWR_DWN(std::int32_t card) override { add("PWR_DWN", {card}); }
  void CreateSingleSegment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                           std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                           Sample* samples, std::int32_t bit22) override {
    add("CreateSingleSegment", {card, channel, num_points, num_loops, pad_beg, pad_end, bit22});
    // A count beyond the store (a negative word) is the download's to refuse;
    // nothing behind the pointer is read then.
    single_samples.assign(samples, samples + (num_points <= MAX_COMMAND_SAMPLES ? num_points : 0));
  }
  void CreateSegments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                      std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segs,
                      bool loop_forever) override {
    add("CreateSegments", {card, channel, num_segs, pad_beg, pad_end, loop_forever});
    segments.clear();
    for (std::uint32_t k = 0; k < num_segs; ++k) {
      RecordedSegment r;
      r.samples.assign(segs[k].Data, segs[k].Data + segs[k].NumPoints);
      r.NumPoints = segs[k].NumPoints;
      r.NumLoops = segs[k].NumLoops;
      r.TrigEnable = segs[k].TrigEnable;
      segments.push_back(std::move(r));
    }
  }

 private:
  static std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }
  void add(const char* name, std::initializer_list<std::int64_t> args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (auto a : args) {
      if (!first) s += ",";
      s += std::to_string(a);
      first = false;
    }
    record(s + ")");
  }
  void record(std::string call) {
    calls.push_back(std::move(call));
    if (on_call) on_call(calls.back());
  }
};

}  // namespace orx::test
