#pragma once
// The card library: a bus of cards behind the card API. Its operations are the
// one place a card number is looked up: each finds the card once, applies the
// number rules below, and hands the card object down to the operation of the
// same name (usb_link.h, card_open.h, clock_synth.h, ...), which never sees a
// number again.
//
// Number rules, as every caller has always seen them:
//  - a number outside 1..10 is a RangeError and nothing happens;
//  - open and close enumerate first and answer 101 for any number above the
//    count, so for them only numbers below 1 raise;
//  - the downloads take the number unsigned: 0 is refused
//    (ST_DOWNLOAD_REFUSED), anything above 10 raises;
//  - Place_MRK2 and Ext10MHz do nothing for a number below 1;
//  - the two memory writes refuse their bad arguments before they look at
//    the number.
//
// The program keeps one library (card_library()); the Orx2500_* and USB_*
// functions below are its entry points by the names the card family's
// documentation gives. Tests build libraries of their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card/card_bus.h"
#include "card/card_commands.h"

namespace orx {

class CardLibrary : public CardCommands {
 public:
  // `driver` (not owned) is the backend; the program installs its own later.
  explicit CardLibrary(FtdiDriver* driver = nullptr);

  CardBus& bus() { return bus_; }
  // The card numbered 1..10; anything else is a RangeError.
  Card& card(std::int32_t number) { return bus_.card(number); }

  // ---- CardCommands ----
  std::uint32_t Open(std::int32_t card) override;
  std::uint32_t Close(std::int32_t card) override;
  std::uint32_t Initialize(std::int32_t card) override;
  double SetClkRate(std::int32_t card, double rate_hz) override;
  std::uint32_t Ext10MHz(std::int32_t card, std::int32_t flag) override;
  std::uint32_t SelExtTrig(std::int32_t card, bool external) override;
  std::uint32_t Run(std::int32_t card, bool trigger) override;
  std::uint32_t Stop(std::int32_t card) override;
  std::uint32_t SoftTrigger(std::int32_t card) override;
  std::uint32_t Debug(std::int32_t card, std::int32_t value) override;
  std::uint32_t Place_MRK2(std::int32_t card, std::int32_t position) override;
  std::uint32_t PWR_DWN(std::int32_t card) override;
  std::uint32_t CreateSingleSegment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                                    std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                    Sample* samples, std::int32_t ctrl_bit22) override;
  std::uint32_t CreateSegments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                               std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                               bool loop_forever) override;
  std::uint32_t download_single_segment(std::int32_t card, std::int32_t channel, std::uint32_t num_points,
                                        std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                        SharedSamples samples, std::int32_t ctrl_bit22) override;
  std::uint32_t download_segments(std::int32_t card, std::int32_t channel, std::uint32_t num_segs,
                                  std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                                  bool loop_forever, std::span<const SharedSamples> owners) override;
  void name_download_source(std::int32_t card, std::int32_t channel, const std::string& source) override;

  void SetDescription(const std::string& text) override;
  std::int32_t GetNumCards() override;
  std::uint32_t GetCardDetails(std::int32_t card, FT_Device_Info_Node& detail) override;
  std::uint32_t GetSerialNumber(std::int32_t card) override;
  std::vector<KnownCard> known_cards() override;
  CardView view(std::int32_t card) override;
  std::string chip_configuration_problem(std::int32_t card) override;

  std::uint32_t Reset_FPGA(std::int32_t card) override;
  std::uint32_t Write_Reg(std::int32_t card, std::uint8_t reg, std::uint32_t value) override;
  std::uint32_t FIFO_Status(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx,
                            std::uint32_t& event) override;
  std::uint32_t Write_SegCode(std::int32_t card, const SegmentCode* codes, std::uint32_t last) override;
  std::uint32_t Write_QDR(std::int32_t card, const std::uint16_t* words, std::uint32_t count,
                          std::int32_t Bank_Odd, std::uint32_t Bank_Pair) override;

  void set_window_adjust(std::int32_t card, std::int32_t channel, std::int32_t value) override;
  void set_return_to_zero(std::int32_t card, bool on) override;
  std::uint8_t Lookup_Cal_Offsets(std::int32_t card, const std::string& description, long double freq) override;
  void open_calibration_editor(std::int32_t card) override;
  void set_edit_cal_offsets(std::uint64_t freq_hz, std::uint8_t offsets) override;
  std::vector<Cal_Entry> edit_cal_entries_to_save(std::int32_t card) override;

  // ---- the rest of the card API, which no front end calls ----
  std::uint32_t Read_Word(std::int32_t card, std::uint32_t& value);
  std::uint32_t Write_PLL(std::int32_t card, std::uint32_t word);

  // ---- the USB link beneath it ----
  std::uint32_t USB_ListDevices(std::uint32_t& count);
  std::uint32_t USB_GetDetail(std::int32_t card);
  std::uint32_t USB_Open(std::int32_t card);
  std::uint32_t USB_Close(std::int32_t card);
  std::uint32_t USB_ResetFPGA(std::int32_t card);
  std::uint32_t USB_PowerDown(std::int32_t card);
  std::uint32_t USB_WriteBlock(std::int32_t card, const std::uint8_t* buffer, std::uint32_t count);
  std::uint32_t USB_WriteReg(std::int32_t card, std::uint8_t reg, std::uint32_t value);
  std::uint32_t USB_ReadWord(std::int32_t card, std::uint32_t& value);
  std::uint32_t USB_GetFIFOStatus(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event);

 private:
  // Open and close: a number past the table is answered as one past the count.
  template <class Op>
  std::uint32_t listed(std::int32_t number, Op op);
  // The downloads: number 0 is refused before anything else.
  template <class Op>
  std::uint32_t download_to(std::int32_t number, Op op);

  CardBus bus_;
};

// The program's library, with no backend until the program start installs one.
CardLibrary& card_library();

// The card API on the program's library, by the documented names and signatures.
void Orx2500_SetDescription(const std::string& text);
std::int32_t Orx2500_GetNumCards();
std::uint32_t Orx2500_GetCardDetails(std::int32_t card, FT_Device_Info_Node& detail);
std::uint32_t Orx2500_Read_Word(std::int32_t card, std::uint32_t& value);
std::uint32_t Orx2500_FIFO_Status(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event);
std::uint32_t Orx2500_Write_Reg(std::int32_t card, std::uint8_t reg, std::uint32_t value);
std::uint32_t Orx2500_Open(std::int32_t card);
std::uint32_t Orx2500_Close(std::int32_t card);
std::uint32_t Orx2500_Reset_FPGA(std::int32_t card);
std::uint32_t Orx2500_Initialize(std::int32_t card);
std::uint32_t Orx2500_GetSerialNumber(std::int32_t card);
std::uint32_t Orx2500_Write_PLL(std::int32_t card, std::uint32_t word);
std::uint32_t Orx2500_Ext10MHz(std::int32_t card, std::int32_t flag);
double Orx2500_SetClkRate(std::int32_t card, double rate_hz);
std::uint32_t Orx2500_SelExtTrig(std::int32_t card, std::uint8_t flag);
std::uint32_t Orx2500_Run(std::int32_t card, std::uint8_t flag);
std::uint32_t Orx2500_Stop(std::int32_t card);
std::uint32_t Orx2500_SoftTrigger(std::int32_t card);
std::uint32_t Orx2500_Place_MRK2(std::int32_t card, std::int32_t position);
std::uint32_t Orx2500_Debug(std::int32_t card, std::int32_t value);
std::uint32_t Orx2500_PWR_DWN(std::int32_t card);
std::uint32_t Orx2500_Write_SegCode(std::int32_t card, const SegmentCode* codes, std::uint32_t last);
std::uint32_t Orx2500_Write_QDR(std::int32_t card, const std::uint16_t* words, std::uint32_t count,
                                std::int32_t Bank_Odd, std::uint32_t Bank_Pair);
std::uint32_t Orx2500_CreateSingleSegment(std::uint32_t card, std::int32_t channel, std::uint32_t num_points,
                                          std::uint32_t num_loops, std::uint32_t pad_beg, std::uint32_t pad_end,
                                          Sample* samples, std::int32_t Ctrl_Bit22);
std::uint32_t Orx2500_CreateSegments(std::uint32_t card, std::int32_t channel, std::uint32_t num_segs,
                                     std::uint32_t pad_beg, std::uint32_t pad_end, const SegmentRecord* segments,
                                     bool Loop_Forever);

std::uint32_t USB_ListDevices(std::uint32_t& count);
std::uint32_t USB_GetDetail(std::int32_t card);
std::uint32_t USB_Open(std::int32_t card);
std::uint32_t USB_Close(std::int32_t card);
std::uint32_t USB_ResetFPGA(std::int32_t card);
std::uint32_t USB_PowerDown(std::int32_t card);
std::uint32_t USB_WriteBlock(std::int32_t card, const std::uint8_t* buffer, std::uint32_t count);
std::uint32_t USB_WriteReg(std::int32_t card, std::uint8_t reg, std::uint32_t value);
std::uint32_t USB_ReadWord(std::int32_t card, std::uint32_t& value);
std::uint32_t USB_GetFIFOStatus(std::int32_t card, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& event);

}  // namespace orx
