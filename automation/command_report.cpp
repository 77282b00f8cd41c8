/*
 * Limits how much of a command file's run is kept for the reply, and puts status codes into words.
 * Entries are stored until their list is full, and later ones only raise a counter, so a list
 * holds the earliest entries, and its size plus the counter gives the total.
 */
#include "automation/command_report.h"

#include "card/memory_format.h"
#include "card/registers.h"

namespace orx {

void CommandFileReport::add_call(CardCall call) {
  if (calls.size() < MAX_LISTED_CALLS) calls.push_back(std::move(call));
  else ++calls_unlisted;
}

void CommandFileReport::add_note(LineNote note) {
  // Only the message is cut; the line number and the did_nothing flag are kept as given.
  if (notes.size() < MAX_LISTED_NOTES) notes.push_back(LineNote{note.line, capped_message(note.message), note.did_nothing});
  else ++notes_unlisted;
}

std::string capped_message(const std::string& text) {
  if (text.size() <= MAX_MESSAGE_CHARS) return text;
  // The added tail comes on top of the limit: 301 characters become the first 300 plus "... (301
  // characters)". Cutting a result again would therefore lose the tail, so text should pass
  // through once.
  return text.substr(0, MAX_MESSAGE_CHARS) + "... (" + std::to_string(text.size()) + " characters)";
}

std::string status_meaning(std::uint32_t status) {
  // The card library's own codes are picked out first; what remains is read as a driver status.
  switch (status) {
    case ST_NO_CARDS: return "no card of the family attached";
    case ST_CARD_NUMBER: return "card number above the number of attached cards";
    case ST_NOT_OPEN: return "card not open";
    case ST_BAD_REGISTER: return "register number above 10";
    default: break;
  }
  // The USB driver's statuses, named as the D2XX documentation names them.
  static const char* const d2xx[] = {"ok",
                                     "invalid handle",
                                     "device not found",
                                     "device not opened",
                                     "I/O error",
                                     "insufficient resources",
                                     "invalid parameter",
                                     "invalid baud rate",
                                     "device not opened for erase",
                                     "device not opened for write",
                                     "failed to write device",
                                     "EEPROM read failed",
                                     "EEPROM write failed",
                                     "EEPROM erase failed",
                                     "EEPROM not present",
                                     "EEPROM not programmed",
                                     "invalid arguments",
                                     "not supported",
                                     "other error"};
  // The status is the index into the table, so the order of the entries is the mapping. A refused
  // download shares entry 6, and the build stops if that constant changes.
  static_assert(ST_DOWNLOAD_REFUSED == 6, "the download's refusal reads as an invalid parameter");
  // The table covers 0 to 18. From 19 to 99 the number is reported as a driver status, and from
  // 100 up as unknown.
  if (status < std::size(d2xx)) return d2xx[status];
  if (status < 100) return "USB driver status " + std::to_string(status);
  return "unknown status " + std::to_string(status);
}

}  // namespace orx
