#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <zlib.h>

#include "common/orx_error.h"
#include "simulator/sim_dump.h"
#include "tests/simulator/json_reader.h"
#include "tests/simulator/plane_packing.h"
#include "tests/simulator/sim_fixture.h"
#include "tests/support/scratch_dir.h"

namespace orx::sim {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::SimFixture;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint16_t> read_u16(const fs::path& p) {
  const std::string bytes = read_text(p);
  std::vector<std::uint16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string crc_of_words(const std::vector<std::uint16_t>& words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08lx", crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
  return buf;
}

class Dump : public SimFixture {
 protected:
  Json load(int device) { return test::parse_json(read_text(dir / ("dev" + std::to_string(device) + ".json"))); }

  // The dumps go below a folder of the test's own, removed with it.
  test::ScratchDir scratch;
  fs::path dir = fs::current_path() / "dump";
};

TEST_F(Dump, FieldsAreExactlyTheDocumentedOnes) {
  attach({"Orx2500_E_SN322_M8", "USB Serial Converter", "Orx2500_Z_Orx41B_SN0243_M16"});
  sim->write_dump(dir.string());
  const std::vector<std::string> top = {"description",   "open",           "powered",
                                        "fpga_resets",   "regs",           "ctrl",
                                        "synth",         "dac_rate_hz",    "run_starts",
                                        "soft_triggers", "marker2_position", "segment_codes",
                                        "banks",         "channels",       "malformed_frames",
                                        "dropped_writes"};
  for (int dev = 0; dev < 3; ++dev) {
    const Json j = load(dev);
    EXPECT_EQ(j.keys(), top) << dev;
    EXPECT_EQ(j["ctrl"].keys(), (std::vector<std::string>{"raw", "run", "internal_trigger", "rz",
                                                         "win_adj_ch1", "win_adj_ch2", "ext_ref",
                                                         "download_mode", "debug_mkr2"}));
    EXPECT_EQ(j["synth"].keys(), (std::vector<std::string>{"words", "int", "frac", "mod", "ref_div",
                                                          "out_div_exp", "output_hz"}));
    EXPECT_EQ(j["regs"].keys(),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(j["synth"]["words"].items.size(), 6u);
    EXPECT_EQ(j["banks"].items.size(), 6u);
  }
  EXPECT_EQ(load(0)["channels"].keys(), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(load(1)["channels"].keys().empty());
  EXPECT_EQ(load(2)["channels"].keys(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(load(1)["description"].text, "USB Serial Converter");
}

TEST_F(Dump, ValuesAfterASession) {
  open_and_reset();
  lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
  lib().Write_Reg(1, 7, 5);
  for (std::uint32_t w : {0x00400005u, 0x619161DCu, 0xE9000013u, 0x00015E42u, 0x80000141u, 0x00C80000u})
    write_pll(w);
  run_start();
  soft_trigger();
  send_segment_codes({0x0000000800080002ull, (std::uint64_t{1} << 51) | 9});
  send_bank({1, 2, 3}, 4);
  lib().Write_Reg(1, Ctrl_Reg, ctrl_shadow(lib().card(1)) | ctrl::RZ | (2u << 12) | ctrl::DEBUG_MRK2);
  send({0xFF});  // malformed
  lib().USB_PowerDown(1);
  lib().Write_Reg(1, 7, 1);  // dropped
  ASSERT_EQ(lib().USB_ResetFPGA(1), 0u);
  lib().Write_Reg(1, Ctrl_Reg, 0x00020000);
  lib().Write_Reg(1, 7, 0);

  // Power returns with the reset; the memory and synthesizer contents did not survive.
  sim->write_dump(dir.string());
  Json j = load(0);
  EXPECT_TRUE(j["open"].boolean);
  EXPECT_TRUE(j["powered"].boolean);
  EXPECT_EQ(j["fpga_resets"].number, 2);
  EXPECT_EQ(j["regs"]["7"].number, 0);
  EXPECT_EQ(j["marker2_position"].number, -3);
  EXPECT_EQ(j["ctrl"]["raw"].number, 0x20000);
  EXPECT_TRUE(j["ctrl"]["internal_trigger"].boolean);
  EXPECT_EQ(j["run_starts"].number, 1);
  EXPECT_EQ(j["soft_triggers"].number, 1);
  EXPECT_EQ(j["malformed_frames"].number, 1);
  EXPECT_EQ(j["dropped_writes"].number, 1);
  EXPECT_EQ(j["synth"]["output_hz"].number, 0);
  EXPECT_TRUE(j["segment_codes"].items.empty());
  EXPECT_EQ(j["banks"][4]["words"].number, 0);
}

TEST_F(Dump, ValuesOfARunningCard) {
  open_and_reset();
  lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
  lib().Write_Reg(1, 2, 0);
  lib().Write_Reg(1, 7, 5);
  for (std::uint32_t w : {0x00400005u, 0x619161DCu, 0xE9000013u, 0x00015E42u, 0x80000141u, 0x00C80000u})
    write_pll(w);
  send_segment_codes({0x0000000800080002ull, (std::uint64_t{1} << 51) | 9});
  send_bank({1, 2, 3}, 4);
  lib().Write_Reg(1, Ctrl_Reg,
                  ctrl_shadow(lib().card(1)) | ctrl::RZ | (2u << 12) | ctrl::DEBUG_MRK2 | ctrl::DOWNLOAD_MODE);
  run_start();
  sim->write_dump(dir.string());
  Json j = load(0);
  EXPECT_EQ(j["description"].text, "Orx2500_E_SN322_M8");
  EXPECT_EQ(j["regs"]["7"].number, 5);
  EXPECT_EQ(j["regs"]["2"].number, 3);
  EXPECT_EQ(j["marker2_position"].number, 2);
  const Json& c = j["ctrl"];
  EXPECT_TRUE(c["run"].boolean);
  EXPECT_TRUE(c["rz"].boolean);
  EXPECT_EQ(c["win_adj_ch1"].number, 2);
  EXPECT_EQ(c["win_adj_ch2"].number, 0);
  EXPECT_FALSE(c["ext_ref"].boolean);
  EXPECT_TRUE(c["download_mode"].boolean);
  EXPECT_TRUE(c["debug_mkr2"].boolean);
  EXPECT_EQ(c["raw"].number, card().regs()[3]);
  const Json& s = j["synth"];
  EXPECT_EQ(s["words"][0].number, 0x00C80000);
  EXPECT_EQ(s["words"][4].number, 0x619161DC);
  EXPECT_EQ(s["int"].number, 400);
  EXPECT_EQ(s["frac"].number, 0);
  EXPECT_EQ(s["mod"].number, 40);
  EXPECT_EQ(s["ref_div"].number, 5);
  EXPECT_EQ(s["out_div_exp"].number, 1);
  EXPECT_EQ(s["output_hz"].number, 2e9);
  EXPECT_EQ(j["dac_rate_hz"].number, 2e9);
  EXPECT_EQ(j["run_starts"].number, 1);
  ASSERT_EQ(j["segment_codes"].items.size(), 2u);
  EXPECT_EQ(j["segment_codes"][0]["end"].number, 2);
  EXPECT_EQ(j["segment_codes"][0]["loops"].number, 1);
  EXPECT_EQ(j["segment_codes"][0]["next_loops"].number, 1);
  EXPECT_FALSE(j["segment_codes"][0]["wait_trig"].boolean);
  EXPECT_EQ(j["segment_codes"][1]["end"].number, 9);
  EXPECT_TRUE(j["segment_codes"][1]["wait_trig"].boolean);
  EXPECT_EQ(j["banks"][4]["words"].number, 3);
  EXPECT_EQ(j["banks"][4]["crc32"].text, crc_of_words({1, 2, 3}));
  EXPECT_EQ(j["banks"][0]["words"].number, 0);
  EXPECT_EQ(j["banks"][0]["crc32"].text, "00000000");
  EXPECT_EQ(j["channels"]["2"]["file"].text, "dev0_ch2.u16");
  EXPECT_EQ(j["channels"]["2"]["samples"].number, 12);
  EXPECT_EQ(j["channels"]["1"]["samples"].number, 0);
  EXPECT_EQ(j["malformed_frames"].number, 0);
  EXPECT_EQ(j["dropped_writes"].number, 0);
}

struct RoundTrip {
  const char* name;
  const char* description;
  int channel;
};

class ChannelFiles : public Dump, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ChannelFiles, HandPackedStreamComesBackFromTheU16File) {
  attach({"USB Serial Converter", GetParam().description});
  open_and_reset();
  lib().Write_Reg(1, Ctrl_Reg, 0x0C000100);
  const BoardKind kind = card(1).kind();
  const std::size_t n = kind.four_gs ? 256 : 128;
  std::vector<std::uint16_t> stream(n);
  for (std::size_t i = 0; i < n; ++i) stream[i] = static_cast<std::uint16_t>((i * 1021 + 3) & 0xFFF);
  for (const auto& plane : test::pack_planes(stream, 2047, 100, GetParam().channel, kind.four_gs,
                                             kind.pattern_generator))
    ASSERT_EQ(send_bank(plane.words, plane.bank), 0u);
  sim->write_dump(dir.string());

  const std::string file = "dev1_ch" + std::to_string(GetParam().channel) + ".u16";
  const auto got = read_u16(dir / file);
  EXPECT_EQ(got, test::expected_image(stream, 2047, 100, kind.four_gs, kind.pattern_generator));
  const Json j = load(1);
  EXPECT_EQ(j["channels"][std::to_string(GetParam().channel)]["file"].text, file);
  EXPECT_EQ(j["channels"][std::to_string(GetParam().channel)]["samples"].number, got.size());
  // Words per bank: (N + 1024) / samples per word.
  EXPECT_EQ(got.size(), (n + 1024) / (kind.four_gs ? 8 : 4) * (kind.four_gs ? 8 : 4));
  EXPECT_FALSE(fs::exists(dir / "dev0_ch1.u16"));  // a plain device has no channels
  EXPECT_EQ(fs::exists(dir / "dev1_ch2.u16"), !kind.four_gs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelFiles,
                         ::testing::Values(RoundTrip{"orx2500_ch1", "Orx2500_E_SN322_M8", 1},
                                           RoundTrip{"orx2500_ch2", "Orx2500_E_SN322_M8", 2},
                                           RoundTrip{"orx4100", "Orx2500_Z_Orx41B_SN0243_M16", 1},
                                           RoundTrip{"orxel", "Orx2500_Orxel_SN7_M8", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dump, DestructorWritesTheDumpFolderItWasGiven) {
  {
    SimulatedDriver d({"Orx2500_E_SN322_M8"}, dir.string());
  }
  EXPECT_TRUE(fs::exists(dir / "dev0.json"));
  EXPECT_TRUE(fs::exists(dir / "dev0_ch1.u16"));
}

TEST_F(Dump, UnwritableFolderIsAFileError) {
  const fs::path blocker = dir.string() + "_file";
  std::ofstream(blocker) << "x";
  EXPECT_THROW(sim->write_dump(blocker.string()), FileError);
  EXPECT_THROW(sim->write_dump((blocker / "sub").string()), FileError);
}

}  // namespace
}  // namespace orx::sim
