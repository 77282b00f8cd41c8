#pragma once
// Cards whose command-file operations are recorded instead of carried out:
// each keeps its call as text ("Run(2,0)") plus the samples and segment
// records the downloads were handed, and answers 0 unless told otherwise;
// SetClkRate answers the rate asked for. Everything else (the card table,
// the records, the window's service functions) is a real card library on the
// driver given, so a window can count, list and view its cards. With no
// driver, every card views as open and powered (the calls reach it) unless a
// test names it in `not_open` or `powered_down`.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/interpreter.h"
#include "card/card_library.h"

namespace orx::test {

struct RecordedSegment {
  std::vector<std::uint16_t> samples;
  std::uint32_t NumPoints = 0;
  std::uint32_t NumLoops = 0;
  std::int32_t TrigEnable = 0;
};

class RecordingCommands : public CardLibrary {
 public:
  explicit RecordingCommands(FtdiDriver* driver = nullptr) : CardLibrary(driver), driverless_(driver == nullptr) {}

  std::set<std::int32_t> not_open, powered_down;  // with no driver: cards the calls do not reach
  std::map<std::int32_t, const CardModel*> models;  // with no driver: cards of another model than the Orx2500
  CardView view(std::int32_t card) override {
    CardView v = CardLibrary::view(card);
    if (driverless_) {
      v.open = !not_open.count(card);
      v.powered = !powered_down.count(card);
      if (const auto m = models.find(card); m != models.end()) v.model = m->second;
    }
    return v;
  }

  std::vector<std::string> calls;
  std::vector<std::uint16_t> single_samples;     // the last CreateSingleSegment's
  std::vector<RecordedSegment> segments;         // the last CreateSegments'
  // Called after each call is recorded, with its text (a test's client acting
  // while a poll runs).
  std::function<void(const std::string&)> on_call;
  // The status a call answers, by name ("Open", "CreateSegments"); 0 when absent.
  std::map<std::string, std::uint32_t> status_of;
  // What SetClkRate answers; the rate asked for when unset.
  std::optional<double> clock_result;

  std::uint32_t Open(std::int32_t card) override { return add("Open", {card}); }
  std::uint32_t Close(std::int32_t card) override { return add("Close", {card}); }
  std::uint32_t Initialize(std::int32_t card) override { return add("Initialize", {card}); }
  double SetClkRate(std::int32_t card, double rate) override {
    record("SetClkRate(" + std::to_string(card) + "," + number(rate) + ")");
    return clock_result.value_or(rate);
  }
  std::uint32_t Ext10MHz(std::int32_t card, std::int32_t flag) override {
    return add("Ext10MHz", {card, flag});
  }
  std::uint32_t SelExtTrig(std::int32_t card, bool f) override { return add("SelExtTrig", {card, f}); }
  std::uint32_t Run(std::int32_t card, bool f) override { return add("Run", {card, f}); }
  std::uint32_t Stop(std::int32_t card) override { return add("Stop", {card}); }
  std::uint32_t SoftTrigger(std::int32_t card) override { return add("SoftTrigger", {card}); }
  std::uint32_t Debug(std::int32_t card, std::int32_t v) override { return add("Debug", {card, v}); }
  std::uint32_t Place_MRK2(std::int32_t card, std::int32_t v) override {
    return add("Place_MRK2", {card, v});
  }
  std::uint32_t PWR_DWN(std::int32_t card) override { return add("PWR_DWN", {card}); }
  std::uint32_t CreateSingleSegment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                                    std::uint32_t num_loops, std::uint32_t pad_beg,
                                    std::uint32_t pad_end, Sample* samples,
                                    std::int32_t bit22) override {
    // A count beyond the store (a negative word) is the download's to refuse;
    // nothing behind the pointer is read then.
    single_samples.assign(samples, samples + (num_points <= MAX_COMMAND_SAMPLES ? num_points : 0));
    return add("CreateSingleSegment", {card, channel, num_points, num_loops, pad_beg, pad_end, bit22});
  }
  std::uint32_t CreateSegments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                               std::uint32_t pad_beg, std::uint32_t pad_end,
                               const SegmentRecord* segs, bool loop_forever) override {
    segments.clear();
    for (std::uint32_t k = 0; k < num_segs; ++k) {
      RecordedSegment r;
      r.samples.assign(segs[k].Data, segs[k].Data + segs[k].NumPoints);
      r.NumPoints = segs[k].NumPoints;
      r.NumLoops = segs[k].NumLoops;
      r.TrigEnable = segs[k].TrigEnable;
      segments.push_back(std::move(r));
    }
    return add("CreateSegments", {card, channel, num_segs, pad_beg, pad_end, loop_forever});
  }
  // The downloads from samples handed over are the same card calls.
  std::uint32_t download_single_segment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                                        std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                        SharedSamples samples, std::int32_t bit22) override {
    handed_over.assign(1, samples);
    std::vector<Sample> copy(samples ? *samples : std::vector<Sample>());
    return CreateSingleSegment(card, channel, num_points, num_loops, pad_beg, pad_end, copy.data(), bit22);
  }
  std::uint32_t download_segments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                                  std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segs,
                                  bool loop_forever, std::span<const SharedSamples> owners) override {
    handed_over.assign(owners.begin(), owners.end());
    return CreateSegments(card, channel, num_segs, pad_beg, pad_end, segs, loop_forever);
  }
  std::vector<SharedSamples> handed_over;  // what the last download was handed

 private:
  bool driverless_;
  static std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }
  std::uint32_t add(const char* name, std::initializer_list<std::int64_t> args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (auto a : args) {
      if (!first) s += ",";
      s += std::to_string(a);
      first = false;
    }
    record(s + ")");
    const auto it = status_of.find(name);
    return it == status_of.end() ? 0 : it->second;
  }
  void record(std::string call) {
    calls.push_back(std::move(call));
    if (on_call) on_call(calls.back());
  }
};

}  // namespace orx::test
