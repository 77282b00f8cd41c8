#include "simulator/sim_dump.h"

#include <bit>
#include <filesystem>
#include <vector>

#include "common/atomic_file.h"
#include "common/c_number.h"
#include "common/json_text.h"
#include "common/orx_error.h"
#include "usb/tracing_driver.h"

namespace orx::sim {

namespace {

const char* boolean(bool b) { return b ? "true" : "false"; }

std::string number(double v) {
  return c_number(v, NumberStyle::General, 17);
}

std::string bank_crc(const std::vector<std::uint16_t>& words) {
  // The CRC of the words as they travelled: low byte first.
  std::vector<std::uint8_t> bytes(words.size() * 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(words[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return crc32_hex(bytes.data(), bytes.size());
}

// A reader that polls for the dump (a test script, the soak) must never see
// half a file, nor lose the previous dump when this one cannot be written.
void write_file(const std::filesystem::path& path, const char* data, std::size_t size) {
  write_file_atomically(path.string(), std::string_view(data, size));
}

}  // namespace

std::string channel_file_name(std::size_t device, std::size_t channel) {
  return "dev" + std::to_string(device) + "_ch" + std::to_string(channel) + ".u16";
}

std::string card_dump_json(const SimulatedCard& card, std::size_t device, bool open) {
  std::string j = "{\n";
  j += "  \"description\": " + json_string(card.description()) + ",\n";
  j += std::string("  \"open\": ") + boolean(open) + ",\n";
  j += std::string("  \"powered\": ") + boolean(card.powered()) + ",\n";
  j += "  \"fpga_resets\": " + std::to_string(card.fpga_resets()) + ",\n";

  j += "  \"regs\": {";
  for (int r = 0; r < SIM_REGISTER_COUNT; ++r) {
    j += (r ? ", \"" : "\"") + std::to_string(r) + "\": " + std::to_string(card.regs()[r]);
  }
  j += "},\n";

  const CtrlDecoded c = card.ctrl();
  j += "  \"ctrl\": {\"raw\": " + std::to_string(c.raw) + ", \"run\": " + boolean(c.run) +
       ", \"internal_trigger\": " + boolean(c.internal_trigger) + ", \"rz\": " + boolean(c.rz) +
       ", \"win_adj_ch1\": " + std::to_string(c.win_adj_ch1) +
       ", \"win_adj_ch2\": " + std::to_string(c.win_adj_ch2) + ", \"ext_ref\": " + boolean(c.ext_ref) +
       ", \"download_mode\": " + boolean(c.download_mode) +
       ", \"debug_mkr2\": " + boolean(c.debug_mkr2) + "},\n";

  const auto& words = card.synthesizer().words();
  const SynthFields f = card.synth_fields();
  j += "  \"synth\": {\"words\": [";
  for (std::size_t i = 0; i < words.size(); ++i) j += (i ? ", " : "") + std::to_string(words[i]);
  j += "], \"int\": " + std::to_string(f.int_div) + ", \"frac\": " + std::to_string(f.frac) +
       ", \"mod\": " + std::to_string(f.mod) + ", \"ref_div\": " + std::to_string(f.ref_div) +
       ", \"out_div_exp\": " + std::to_string(f.out_div_exp) +
       ", \"output_hz\": " + number(card.output_hz()) + "},\n";
  j += "  \"dac_rate_hz\": " + number(card.dac_rate_hz()) + ",\n";
  j += "  \"run_starts\": " + std::to_string(card.run_starts()) + ",\n";
  j += "  \"soft_triggers\": " + std::to_string(card.soft_triggers()) + ",\n";
  j += "  \"marker2_position\": " + std::to_string(card.marker2_position()) + ",\n";

  j += "  \"segment_codes\": [";
  const auto codes = card.segment_codes();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const SegmentCodeEntry& e = codes[i];
    j += std::string(i ? ",\n    " : "\n    ") + "{\"end\": " + std::to_string(e.end) +
         ", \"loops\": " + std::to_string(e.loops) + ", \"next_loops\": " +
         std::to_string(e.next_loops) + ", \"wait_trig\": " + boolean(e.wait_trig) + "}";
  }
  j += codes.empty() ? "],\n" : "\n  ],\n";

  j += "  \"banks\": [";
  for (std::size_t b = 0; b < card.banks().size(); ++b) {
    const auto& bank = card.banks()[b];
    j += std::string(b ? ", " : "") + "{\"words\": " + std::to_string(bank.size()) +
         ", \"crc32\": \"" + bank_crc(bank) + "\"}";
  }
  j += "],\n";

  j += "  \"channels\": {";
  if (card.kind().is_card) {
    const auto counts = card.channel_sample_counts();
    for (std::size_t ch = 0; ch < counts.size(); ++ch) {
      j += std::string(ch ? ", " : "") + "\"" + std::to_string(ch + 1) + "\": {\"file\": \"" +
           channel_file_name(device, ch + 1) + "\", \"samples\": " + std::to_string(counts[ch]) + "}";
    }
  }
  j += "},\n";

  j += "  \"malformed_frames\": " + std::to_string(card.malformed_frames()) + ",\n";
  j += "  \"dropped_writes\": " + std::to_string(card.dropped_writes()) + "\n";
  j += "}\n";
  return j;
}

void write_card_dump(const SimulatedCard& card, std::size_t device, bool open,
                     const std::string& folder) {
  const std::filesystem::path dir(folder);
  const std::string json = card_dump_json(card, device, open);
  write_file(dir / ("dev" + std::to_string(device) + ".json"), json.data(), json.size());
  if (!card.kind().is_card) return;
  const auto images = card.channel_images();
  for (std::size_t ch = 0; ch < images.size(); ++ch) {
    const std::vector<std::uint16_t>& image = images[ch];
    const std::filesystem::path path = dir / channel_file_name(device, ch + 1);
    if constexpr (std::endian::native == std::endian::little) {
      // The samples are stored low byte first already.
      write_file(path, reinterpret_cast<const char*>(image.data()), image.size() * 2);
    } else {
      std::vector<char> bytes(image.size() * 2);
      for (std::size_t i = 0; i < image.size(); ++i) {
        bytes[2 * i] = static_cast<char>(image[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(image[i] >> 8);
      }
      write_file(path, bytes.data(), bytes.size());
    }
  }
}

}  // namespace orx::sim
