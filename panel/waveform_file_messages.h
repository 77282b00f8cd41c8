#pragma once
// What the window says when a waveform file cannot be used: the file's name,
// the line at fault and what is wrong with it, in the user's words rather
// than the reader's ("sine.txt, line 17: "$XYZ" is not a whole number from 0
// to 65535").
#include <QString>
#include <cstddef>
#include <string>

#include "common/orx_error.h"

namespace orx {

// The first line of the text file at `path` that is not a whole number from
// 0 to 65535, as "<name>, line N: ..."; "<name> has more than <max_lines>
// lines" when it is longer than the reader takes; otherwise (a .npy file, a
// file that cannot be read) "<name>: " and `reader_message`.
QString waveform_file_problem(const QString& path, const QString& reader_message, std::size_t max_lines);

// Runs `read`; what it throws comes back as a FileError naming the file and line.
template <class Read>
auto read_waveform_naming_file(const QString& path, std::size_t max_lines, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const OrxError& e) {
    throw FileError(waveform_file_problem(path, QString::fromStdString(e.what()), max_lines).toStdString());
  }
}

// Runs `body`, a download's checks before anything goes to the card; what it
// throws goes on with "Nothing was sent to the card." added.
template <class Body>
auto saying_nothing_was_sent(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const OrxError& e) {
    throw OrxError(std::string(e.what()) + " Nothing was sent to the card.");
  }
}

}  // namespace orx
