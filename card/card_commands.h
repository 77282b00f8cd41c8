#pragma once
// The card operations the front ends reach, as one interface: the command-file
// interpreter and the window talk to this by card number, the program plugs in
// its card library (card_library.h) behind it, and tests plug in cards of
// their own or a recorder that sees every converted argument.
//
// Operations named as the card family's documentation names them (without the
// Orx2500_ prefix) do what that operation does; the others are the window's
// service functions and the view of each card's record.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "card/calibration_state.h"
#include "card/card_query.h"
#include "card/known_cards.h"
#include "card/memory_format.h"
#include "card/card_operations.h"
#include "card/multi_segment.h"
#include "common/sample_buffers.h"
#include "usb/ftdi_driver.h"

namespace orx {

class CardCommands {
 public:
  virtual ~CardCommands() = default;

  // The operations, declared once in card_operations.h. Each returns the
  // status code of the card API call it makes (0 success; see
  // card/registers.h and usb/ftdi_driver.h), except SetClkRate, which returns
  // the D/A rate produced in Hz (0: the rate was not accepted and nothing was
  // written), and the ones that answer what they read.
#define ORX_CARD_COMMAND_cmd(RET, NAME, PARAMS) virtual RET NAME PARAMS = 0;
#define ORX_CARD_COMMAND_lib(RET, NAME, PARAMS)
#define ORX_CARD_COMMAND(SCOPE, RULE, ENTRY, RET, NAME, PARAMS, ARGS, CALL) ORX_CARD_COMMAND_##SCOPE(RET, NAME, PARAMS)
  ORX_CARD_OPERATIONS(ORX_CARD_COMMAND)
#undef ORX_CARD_COMMAND
#undef ORX_CARD_COMMAND_lib
#undef ORX_CARD_COMMAND_cmd
};

}  // namespace orx
