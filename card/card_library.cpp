#include "card/card_library.h"

#include "card/calibration.h"
#include "card/card_open.h"
#include "card/clock_synth.h"
#include "card/memory_write.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/register_frame.h"
#include "card/single_segment.h"
#include "card/usb_link.h"

// Inside the class a member hides the namespace's operation of the same name,
// so the operations on card objects are called as orx::NAME.

namespace orx {

CardLibrary::CardLibrary(FtdiDriver* driver) : bus_(driver) {}

template <class Op>
std::uint32_t CardLibrary::listed(std::int32_t number, Op op) {
  // No card past the table can be listed, so the listing answers for it.
  if (number > MAX_CARDS) return list_devices_past_table(bus_);
  return op(bus_.card(number));
}

template <class Op>
std::uint32_t CardLibrary::download_to(std::int32_t number, Op op) {
  const auto unsigned_number = static_cast<std::uint32_t>(number);
  if (unsigned_number == 0) return ST_DOWNLOAD_REFUSED;
  return op(bus_.card(static_cast<std::int32_t>(unsigned_number)));
}

std::uint32_t CardLibrary::Open(std::int32_t card) {
  return listed(card, [](Card& c) { return orx::Orx2500_Open(c); });
}
std::uint32_t CardLibrary::Close(std::int32_t card) {
  return listed(card, [](Card& c) { return orx::Orx2500_Close(c); });
}
std::uint32_t CardLibrary::Initialize(std::int32_t card) { return orx::Orx2500_Initialize(bus_.card(card)); }
double CardLibrary::SetClkRate(std::int32_t card, double rate_hz) {
  return orx::Orx2500_SetClkRate(bus_.card(card), rate_hz);
}
std::uint32_t CardLibrary::Ext10MHz(std::int32_t card, std::int32_t flag) {
  if (card < 1) return 0;
  return orx::Orx2500_Ext10MHz(bus_.card(card), flag);
}
std::uint32_t CardLibrary::SelExtTrig(std::int32_t card, bool external) {
  return orx::Orx2500_SelExtTrig(bus_.card(card), external ? 1 : 0);
}
std::uint32_t CardLibrary::Run(std::int32_t card, bool trigger) {
  return orx::Orx2500_Run(bus_.card(card), trigger ? 1 : 0);
}
std::uint32_t CardLibrary::Stop(std::int32_t card) { return orx::Orx2500_Stop(bus_.card(card)); }
std::uint32_t CardLibrary::SoftTrigger(std::int32_t card) { return orx::Orx2500_SoftTrigger(bus_.card(card)); }
std::uint32_t CardLibrary::Debug(std::int32_t card, std::int32_t value) {
  return orx::Orx2500_Debug(bus_.card(card), value);
}
std::uint32_t CardLibrary::Place_MRK2(std::int32_t card, std::int32_t position) {
  if (card < 1) return 0;
  return orx::Orx2500_Place_MRK2(bus_.card(card), position);
}
std::uint32_t CardLibrary::PWR_DWN(std::int32_t card) { return orx::Orx2500_PWR_DWN(bus_.card(card)); }

std::uint32_t CardLibrary::CreateSingleSegment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                                               std::uint32_t num_loops, std::uint32_t pad_beg,
                                               std::uint32_t pad_end, Sample* samples, std::int32_t ctrl_bit22) {
  return download_to(card, [&](Card& c) {
    return orx::Orx2500_CreateSingleSegment(c, channel, num_points, num_loops, pad_beg, pad_end, samples, ctrl_bit22);
  });
}

std::uint32_t CardLibrary::CreateSegments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                                          std::uint32_t pad_beg, std::uint32_t pad_end,
                                          const SegmentRecord* segments, bool loop_forever) {
  return download_to(card, [&](Card& c) {
    return orx::Orx2500_CreateSegments(c, channel, num_segs, pad_beg, pad_end, segments, loop_forever);
  });
}

std::uint32_t CardLibrary::download_single_segment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                                                   std::uint32_t num_loops, std::uint32_t pad_beg,
                                                   std::uint32_t pad_end, SharedSamples samples,
                                                   std::int32_t ctrl_bit22) {
  return download_to(card, [&](Card& c) {
    return orx::download_single_segment(c, channel, num_points, num_loops, pad_beg, pad_end, std::move(samples),
                                        ctrl_bit22);
  });
}

std::uint32_t CardLibrary::download_segments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                                             std::uint32_t pad_beg, std::uint32_t pad_end,
                                             const SegmentRecord* segments, bool loop_forever,
                                             std::span<const SharedSamples> owners) {
  return download_to(card, [&](Card& c) {
    return orx::download_segments(c, channel, num_segs, pad_beg, pad_end, segments, loop_forever, owners);
  });
}

void CardLibrary::name_download_source(std::int32_t card, std::int32_t channel, const std::string& source) {
  // A name only labels what a card holds; no card, nothing to label.
  if (card < 1 || card > MAX_CARDS) return;
  ChannelImage* image = channel_image_for(bus_.card(card).record, channel);
  if (image && image->holds_samples()) image->source = source;
}

void CardLibrary::SetDescription(const std::string& text) { orx::Orx2500_SetDescription(bus_, text); }
std::int32_t CardLibrary::GetNumCards() { return orx::Orx2500_GetNumCards(bus_); }
std::uint32_t CardLibrary::GetCardDetails(std::int32_t card, FT_Device_Info_Node& detail) {
  return orx::Orx2500_GetCardDetails(bus_.card(card), detail);
}
std::uint32_t CardLibrary::GetSerialNumber(std::int32_t card) {
  return orx::Orx2500_GetSerialNumber(bus_.card(card));
}
std::vector<KnownCard> CardLibrary::known_cards() { return orx::known_cards(bus_); }
CardView CardLibrary::view(std::int32_t card) { return card_view(bus_.card(card)); }
std::string CardLibrary::chip_configuration_problem(std::int32_t card) {
  return orx::chip_configuration_problem(bus_.card(card));
}

std::uint32_t CardLibrary::Reset_FPGA(std::int32_t card) { return orx::Orx2500_Reset_FPGA(bus_.card(card)); }
std::uint32_t CardLibrary::Write_Reg(std::int32_t card, std::uint8_t reg, std::uint32_t value) {
  Card& c = bus_.card(card);
  CardRecord& r = c.record;
  // The effective value before: 0 after an FPGA reset.
  const std::uint32_t before = r.registers_reset ? 0 : r.ShadowRegs[Ctrl_Reg];
  const std::uint32_t st = orx::Orx2500_Write_Reg(c, reg, value);
  if (st == FT_OK && reg == Ctrl_Reg && disturbs_synthesizer(before, value)) {
    r.synth_disturbed = true;
    r.clock_hz = 0;
  }
  return st;
}
std::uint32_t CardLibrary::FIFO_Status(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                                       std::uint32_t& event) {
  return orx::Orx2500_FIFO_Status(bus_.card(card), rx, tx, event);
}
std::uint32_t CardLibrary::Write_SegCode(std::int32_t card, const SegmentCode* codes, std::uint32_t last) {
  if (segment_codes_refused(codes, last)) return ST_DOWNLOAD_REFUSED;
  Card& c = bus_.card(card);
  // Hand-written codes or words: the host can no longer say what the card plays.
  forget_channel_images(c.record);
  return orx::Orx2500_Write_SegCode(c, codes, last);
}
std::uint32_t CardLibrary::Write_QDR(std::int32_t card, const std::uint16_t* words, std::uint32_t count,
                                     std::int32_t Bank_Odd, std::uint32_t Bank_Pair) {
  if (bank_words_refused(words, count, Bank_Pair)) return ST_DOWNLOAD_REFUSED;
  Card& c = bus_.card(card);
  forget_channel_images(c.record);
  return orx::Orx2500_Write_QDR(c, words, count, Bank_Odd, Bank_Pair);
}

void CardLibrary::set_window_adjust(std::int32_t card, std::int32_t channel, std::int32_t value) {
  orx::set_window_adjust(bus_.card(card), channel, value);
}
void CardLibrary::set_return_to_zero(std::int32_t card, bool on) { orx::set_return_to_zero(bus_.card(card), on); }
std::uint8_t CardLibrary::Lookup_Cal_Offsets(std::int32_t card, const std::string& description, long double freq) {
  return orx::Lookup_Cal_Offsets(bus_.card(card), description, freq);
}
void CardLibrary::open_calibration_editor(std::int32_t card) { orx::open_calibration_editor(bus_.card(card)); }
void CardLibrary::set_edit_cal_offsets(std::uint64_t freq_hz, std::uint8_t offsets) {
  orx::set_edit_cal_offsets(bus_.Calibration, freq_hz, offsets);
}
std::vector<Cal_Entry> CardLibrary::edit_cal_entries_to_save(std::int32_t card) {
  const std::span<const Cal_Entry> entries = orx::edit_cal_entries_to_save(bus_.card(card));
  return {entries.begin(), entries.end()};
}

std::uint32_t CardLibrary::Read_Word(std::int32_t card, std::uint32_t& value) {
  return orx::Orx2500_Read_Word(bus_.card(card), value);
}
std::uint32_t CardLibrary::Write_PLL(std::int32_t card, std::uint32_t word) {
  return orx::Orx2500_Write_PLL(bus_.card(card), word);
}

std::uint32_t CardLibrary::USB_ListDevices(std::uint32_t& count) { return orx::USB_ListDevices(bus_, count); }
std::uint32_t CardLibrary::USB_GetDetail(std::int32_t card) { return orx::USB_GetDetail(bus_.card(card)); }
std::uint32_t CardLibrary::USB_Open(std::int32_t card) {
  return listed(card, [](Card& c) { return orx::USB_Open(c); });
}
std::uint32_t CardLibrary::USB_Close(std::int32_t card) {
  return listed(card, [](Card& c) { return orx::USB_Close(c); });
}
std::uint32_t CardLibrary::USB_ResetFPGA(std::int32_t card) { return orx::USB_ResetFPGA(bus_.card(card)); }
std::uint32_t CardLibrary::USB_PowerDown(std::int32_t card) { return orx::USB_PowerDown(bus_.card(card)); }
std::uint32_t CardLibrary::USB_WriteBlock(std::int32_t card, const std::uint8_t* buffer, std::uint32_t count) {
  return orx::USB_WriteBlock(bus_.card(card), buffer, count);
}
std::uint32_t CardLibrary::USB_WriteReg(std::int32_t card, std::uint8_t reg, std::uint32_t value) {
  return orx::USB_WriteReg(bus_.card(card), reg, value);
}
std::uint32_t CardLibrary::USB_ReadWord(std::int32_t card, std::uint32_t& value) {
  return orx::USB_ReadWord(bus_.card(card), value);
}
std::uint32_t CardLibrary::USB_GetFIFOStatus(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                                             std::uint32_t& event) {
  return orx::USB_GetFIFOStatus(bus_.card(card), rx, tx, event);
}

CardLibrary& card_library() {
  static CardLibrary library;
  return library;
}

void Orx2500_SetDescription(const std::string& text) { card_library().SetDescription(text); }
std::int32_t Orx2500_GetNumCards() { return card_library().GetNumCards(); }
std::uint32_t Orx2500_GetCardDetails(std::int32_t card, FT_Device_Info_Node& detail) {
  return card_library().GetCardDetails(card, detail);
}
std::uint32_t Orx2500_Read_Word(std::int32_t card, std::uint32_t& value) {
  return card_library().Read_Word(card, value);
}
std::uint32_t Orx2500_FIFO_Status(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event) {
  return card_library().FIFO_Status(card, rx, tx, event);
}
std::uint32_t Orx2500_Write_Reg(std::int32_t card, std::uint8_t reg, std::uint32_t value) {
  return card_library().Write_Reg(card, reg, value);
}
std::uint32_t Orx2500_Open(std::int32_t card) { return card_library().Open(card); }
std::uint32_t Orx2500_Close(std::int32_t card) { return card_library().Close(card); }
std::uint32_t Orx2500_Reset_FPGA(std::int32_t card) { return card_library().Reset_FPGA(card); }
std::uint32_t Orx2500_Initialize(std::int32_t card) { return card_library().Initialize(card); }
std::uint32_t Orx2500_GetSerialNumber(std::int32_t card) { return card_library().GetSerialNumber(card); }
std::uint32_t Orx2500_Write_PLL(std::int32_t card, std::uint32_t word) { return card_library().Write_PLL(card, word); }
std::uint32_t Orx2500_Ext10MHz(std::int32_t card, std::int32_t flag) { return card_library().Ext10MHz(card, flag); }
double Orx2500_SetClkRate(std::int32_t card, double rate_hz) { return card_library().SetClkRate(card, rate_hz); }
std::uint32_t Orx2500_SelExtTrig(std::int32_t card, std::uint8_t flag) {
  return card_library().SelExtTrig(card, flag != 0);
}
std::uint32_t Orx2500_Run(std::int32_t card, std::uint8_t flag) { return card_library().Run(card, flag != 0); }
std::uint32_t Orx2500_Stop(std::int32_t card) { return card_library().Stop(card); }
std::uint32_t Orx2500_SoftTrigger(std::int32_t card) { return card_library().SoftTrigger(card); }
std::uint32_t Orx2500_Place_MRK2(std::int32_t card, std::int32_t position) {
  return card_library().Place_MRK2(card, position);
}
std::uint32_t Orx2500_Debug(std::int32_t card, std::int32_t value) { return card_library().Debug(card, value); }
std::uint32_t Orx2500_PWR_DWN(std::int32_t card) { return card_library().PWR_DWN(card); }
std::uint32_t Orx2500_Write_SegCode(std::int32_t card, const SegmentCode* codes, std::uint32_t last) {
  return card_library().Write_SegCode(card, codes, last);
}
std::uint32_t Orx2500_Write_QDR(std::int32_t card, const std::uint16_t* words, std::uint32_t count,
                                std::int32_t Bank_Odd, std::uint32_t Bank_Pair) {
  return card_library().Write_QDR(card, words, count, Bank_Odd, Bank_Pair);
}
std::uint32_t Orx2500_CreateSingleSegment(std::uint32_t card, std::int32_t channel, std::uint32_t num_points,
                                          std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                          Sample* samples, std::int32_t Ctrl_Bit22) {
  return card_library().CreateSingleSegment(static_cast<std::int32_t>(card), channel, num_points, num_loops,
                                            pad_beg, pad_end, samples, Ctrl_Bit22);
}
std::uint32_t Orx2500_CreateSegments(std::uint32_t card, std::int32_t channel, std::uint32_t num_segs,
                                     std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                                     bool Loop_Forever) {
  return card_library().CreateSegments(static_cast<std::int32_t>(card), channel, num_segs, pad_beg, pad_end,
                                       segments, Loop_Forever);
}

std::uint32_t USB_ListDevices(std::uint32_t& count) { return card_library().USB_ListDevices(count); }
std::uint32_t USB_GetDetail(std::int32_t card) { return card_library().USB_GetDetail(card); }
std::uint32_t USB_Open(std::int32_t card) { return card_library().USB_Open(card); }
std::uint32_t USB_Close(std::int32_t card) { return card_library().USB_Close(card); }
std::uint32_t USB_ResetFPGA(std::int32_t card) { return card_library().USB_ResetFPGA(card); }
std::uint32_t USB_PowerDown(std::int32_t card) { return card_library().USB_PowerDown(card); }
std::uint32_t USB_WriteBlock(std::int32_t card, const std::uint8_t* buffer, std::uint32_t count) {
  return card_library().USB_WriteBlock(card, buffer, count);
}
std::uint32_t USB_WriteReg(std::int32_t card, std::uint8_t reg, std::uint32_t value) {
  return card_library().USB_WriteReg(card, reg, value);
}
std::uint32_t USB_ReadWord(std::int32_t card, std::uint32_t& value) { return card_library().USB_ReadWord(card, value); }
std::uint32_t USB_GetFIFOStatus(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event) {
  return card_library().USB_GetFIFOStatus(card, rx, tx, event);
}

}  // namespace orx
