// A waveform file is read from the one descriptor it was opened with: a file
// renamed over it after the open changes nothing of what is read, neither its
// kind nor its samples; only regular files are opened.
#include "waveforms/opened_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/orx_error.h"
#include "tests/support/npy_bytes.h"
#include "tests/support/scratch_dir.h"
#include "waveforms/waveform_file.h"

namespace orx {
namespace {

using Samples = std::vector<std::uint16_t>;

std::string text_of(const Samples& s) {
  std::string t;
  for (const auto v : s) t += std::to_string(v) + "\r\n";
  return t;
}

// Enough lines for several buffer fills of the line reader.
Samples filled(std::size_t n, std::uint16_t value) { return Samples(n, value); }

struct Kinds {
  bool old_npy, new_npy;
};

class RenamedOver : public ::testing::TestWithParam<Kinds> {
 protected:
  test::ScratchDir scratch;
};

TEST_P(RenamedOver, AfterTheOpenTheOldFileIsReadWhole) {
  const Samples old_samples = filled(200000, 1), new_samples = filled(150000, 2);
  const auto bytes = [](bool npy, const Samples& s) { return npy ? test::npy_u16(s) : text_of(s); };
  test::write_file("w.txt", bytes(GetParam().old_npy, old_samples));
  test::write_file("new.txt", bytes(GetParam().new_npy, new_samples));

  WaveformSource source("w.txt");
  std::filesystem::rename("new.txt", "w.txt");
  EXPECT_EQ(source.is_npy(), GetParam().old_npy);
  Samples store(COMMAND_SAMPLES_MAX);
  store.resize(source.read([&](auto& from) { return read_command_waveform(from, store); }));
  EXPECT_EQ(store, old_samples);
  // A fresh open sees the new one.
  EXPECT_EQ(count_waveform_samples("w.txt"), new_samples.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RenamedOver,
                         ::testing::Values(Kinds{false, false}, Kinds{false, true}, Kinds{true, false},
                                           Kinds{true, true}));

TEST(OpenRegularFile, MissingIsNoneAndWhatIsNoFileIsAFileError) {
  test::ScratchDir scratch;
  EXPECT_EQ(open_regular_file("missing.txt"), -1);
  EXPECT_EQ(open_regular_file("no_folder/missing.txt"), -1);
  EXPECT_FALSE(WaveformSource::open_if_present("missing.txt"));
  std::filesystem::create_symlink("missing.txt", "dangling.txt");
  EXPECT_FALSE(WaveformSource::open_if_present("dangling.txt"));

  // A FIFO without a writer would block a plain open; a folder has no lines.
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  std::filesystem::create_directory("folder.txt");
  for (const char* name : {"fifo.txt", "folder.txt"}) {
    try {
      WaveformSource source(name);
      ADD_FAILURE() << name << " was opened";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Unable to open file \"" + std::string(name) + "\": it is a", 0), 0u)
          << e.what();
    }
    EXPECT_THROW(LineStream lines(name), FileError) << name;
    EXPECT_THROW(NpyFile npy(name), FileError) << name;
  }
}

}  // namespace
}  // namespace orx
