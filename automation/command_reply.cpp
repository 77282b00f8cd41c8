/*
 * Turns a finished command file's report and the card views into JSON text and puts that text in
 * the reply file. Both reply forms begin with the same head, which carries the identity, the
 * result, the counts and the error; the full form adds the lists and times, the short one a
 * reason. The text is joined by hand, so each piece has to leave its commas and brackets where the
 * next piece expects them. Strings from outside go through json_string, numbers that may be
 * non-finite through json_number.
 */
#include "automation/command_reply.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/atomic_file.h"
#include "common/c_number.h"
#include "common/json_text.h"

namespace orx {

namespace {

std::string json_number(double v) {
  // JSON has no spelling for infinity or NaN, so either becomes null and the reply still parses.
  if (!std::isfinite(v)) return "null";
  // Plain digits read best for rates; a number too long for that goes in
  // exponent form.
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double:
  // 2.5e9 gives "2500000000". 1e300 needs 301 digits, overflows the 64 bytes and takes the second
  // form, "1e+300".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buf, r.ptr);
}

const char* result_text(ReplyResult r) {
  switch (r) {
    case ReplyResult::Ok: return "ok";
    case ReplyResult::Error: return "error";
    case ReplyResult::Unload: return "unload";
    case ReplyResult::Running: return "running";
  }
  // Reached only by a value outside the enumeration; it reads as a failure.
  return "error";
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

std::uint32_t crc32_of(std::string_view bytes) {
  // This call gives zlib's starting value, 0, which is also the result for empty input.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: feed a large file in pieces.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 30);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<std::uint32_t>(crc);
}

std::string utc_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // Division truncates toward zero, so times before 1970 need one second less for the milliseconds
  // to stay within 0 to 999. At -1 ms, seconds is 0 - 1 = -1 and millis is -1 + 1000 = 999.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const long millis = static_cast<long>(ms - static_cast<long long>(seconds) * 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

namespace {

// The fields every reply starts with: whose it is and how the run ended.
std::string reply_head(const CommandReply& r, bool cut_short) {
  const CommandFileReport& rep = r.report;
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", r.crc32);
  // The server searches an earlier reply for the crc32 and left_in_place fields as literal text,
  // spacing and zero-padded lowercase hex included. A change of spelling here must be made in
  // answered_as_left_in_place too, or a file left in place would run again after a restart.
  std::string j = "{\"server\": " + std::to_string(r.server) + ", \"file\": " + std::to_string(r.file) +
                  ", \"crc32\": \"" + crc + "\", \"request\": " +
                  (r.request.empty() ? std::string("null") : json_string(r.request)) + ", \"result\": \"" +
                  result_text(r.result) + "\",\n";
  j += " \"lines\": " + std::to_string(rep.lines) + ", \"executed\": " + std::to_string(rep.executed) +
       ", \"left_in_place\": " + flag(r.left_in_place) + ",\n";
  // Calls and notes beyond what a reply lists, counted.
  j += " \"calls_unlisted\": " + std::to_string(rep.calls_unlisted) +
       ", \"notes_unlisted\": " + std::to_string(rep.notes_unlisted) + ",\n";
  j += " \"error\": ";
  if (rep.error) {
    // The message is capped in both forms, the quoted line only in the short one.
    j += "{\"line\": " + std::to_string(rep.error->line) + ", \"text\": " +
         json_string(cut_short ? capped_message(rep.error->text) : rep.error->text) + ", \"message\": " +
         json_string(capped_message(rep.error->message)) + "}";
  } else {
    j += "null";
  }
  // The object is still open and has no trailing comma; each caller adds both the comma and the
  // closing brace.
  return j;
}

}  // namespace

std::string short_reply_json(const CommandReply& r, const std::string& why) {
  std::string j = reply_head(r, true);
  j += ",\n \"reply_incomplete\": true, \"reply_error\": " + json_string(capped_message(why)) + "}\n";
  return j;
}

std::string reply_json(const CommandReply& r) {
  const CommandFileReport& rep = r.report;
  std::string j = reply_head(r, false);
  j += ",\n \"calls\": [";
  for (std::size_t i = 0; i < rep.calls.size(); ++i) {
    const CardCall& c = rep.calls[i];
    j += i ? ",\n  " : "\n  ";
    j += "{\"line\": " + std::to_string(c.line) + ", \"call\": " + json_string(c.call) +
         ", \"card\": " + std::to_string(c.card) + ", \"status\": " + std::to_string(c.status);
    // Tests presence, not value: a refused rate of 0 is still written, while calls without a rate
    // omit the key.
    if (c.actual_hz) j += ", \"actual_hz\": " + json_number(*c.actual_hz);
    j += "}";
  }
  // An empty list closes on its own line as "[]".
  j += rep.calls.empty() ? "],\n" : "\n ],\n";
  j += " \"notes\": [";
  for (std::size_t i = 0; i < rep.notes.size(); ++i) {
    j += i ? ",\n  " : "\n  ";
    j += "{\"line\": " + std::to_string(rep.notes[i].line) + ", \"message\": " +
         json_string(rep.notes[i].message) + ", \"did_nothing\": " + (rep.notes[i].did_nothing ? "true" : "false") +
         "}";
  }
  j += rep.notes.empty() ? "],\n" : "\n ],\n";
  j += " \"cards\": [";
  for (std::size_t i = 0; i < r.cards.size(); ++i) {
    const HostCardView& c = r.cards[i];
    j += i ? ",\n  " : "\n  ";
    // An unknown clock keeps its key with the value null, so every card entry has the same keys.
    j += "{\"card\": " + std::to_string(c.card) + ", \"description\": " + json_string(c.description) +
         ", \"model\": " + json_string(c.model) + ", \"serial\": " + json_string(c.serial) +
         ", \"open\": " + flag(c.open) + ", \"clock_hz\": " +
         (c.clock_hz ? json_number(*c.clock_hz) : std::string("null")) + ", \"running\": " +
         flag(c.running) + ", \"external_trigger\": " + flag(c.external_trigger) +
         ", \"powered\": " + flag(c.powered) + ", \"calibration\": " + json_string(c.calibration) +
         ", \"channels\": " + std::to_string(c.channels) + ", \"address_unit\": " +
         std::to_string(c.address_unit) + ", \"max_samples\": " + std::to_string(c.max_samples) +
         ", \"clock_min_hz\": " + json_number(c.clock_min_hz) + ", \"clock_max_hz\": " +
         json_number(c.clock_max_hz) + ", \"code_bits\": " + std::to_string(c.code_bits) +
         ", \"pattern_generator\": " + flag(c.pattern_generator) + ", \"problems\": [";
    for (std::size_t k = 0; k < c.problems.size(); ++k) j += (k ? ", " : "") + json_string(c.problems[k]);
    j += "]}";
  }
  j += r.cards.empty() ? "],\n" : "\n ],\n";
  const std::string ms = c_number(r.ms, NumberStyle::Fixed, 3);
  // The two times come from the wall clock and ms from a steady one, so their difference need not
  // equal ms if the clock is set during a run.
  j += " \"started\": \"" + utc_timestamp(r.started) + "\", \"finished\": \"" +
       utc_timestamp(r.finished) + "\", \"ms\": " + ms + "}\n";
  return j;
}

void write_reply(const CommandReply& reply, const std::string& path) {
  // The whole text is built before the write starts. A failure leaves as an exception, which the
  // server answers with the short reply.
  write_file_atomically(path, reply_json(reply), /*durable=*/false, /*follow_link=*/false);
}

}  // namespace orx
