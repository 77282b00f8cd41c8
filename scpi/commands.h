#pragma once
// The groups of the command table, each in a file of its own.
#include "scpi/command_table.h"

namespace orx::scpi {

// *IDN?, *RST, the status registers and SYSTem (errors, lock, version).
void add_common_commands(CommandTable& table);
// INSTrument, clock, reference, trigger, run, marker 2, power.
void add_instrument_commands(CommandTable& table);
// TRACe downloads and the sequence.
void add_waveform_commands(CommandTable& table);

}  // namespace orx::scpi
