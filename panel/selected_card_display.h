#pragma once
// What the window says about the selected card, read from the card's own
// record after every action, board switch and command file: the RUN captions,
// the actual clock and the waveform view of what both channels hold. Nothing
// here remembers a card's state; a refresh shows the record as it is.
#include <QObject>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "card/card_query.h"
#include "panel/form_context.h"
#include "panel/waveform_preview.h"

namespace orx {

class ClockRunControls;

// The waveform view's title for `board` (a pair's boards are its channels):
// which board and channels, where each channel's samples came from, and the
// rate the card plays them at.
QString waveform_view_title(int board, const CardView& card, const CardView* second_board);

class SelectedCardDisplay : public QObject {
  Q_OBJECT

 public:
  SelectedCardDisplay(const FormContext& form, ClockRunControls& clock_run, QObject* parent = nullptr);

  // Shows the selected card's record; with no card selected, shows nothing
  // changed.
  void refresh();
  // The next refresh follows a command file: the trigger controls take the
  // card's trigger source.
  void follow_next_refresh() { after_command_ = true; }

 private:
  ViewTrace trace_of(const ChannelImage& image, std::size_t slot);
  // A sample of the image has a bit at or above `bits` within its 12 bits.
  bool loses_high_bits(const ChannelImage& image, int bits);
  std::map<const void*, bool> high_bits_;
  // The trigger and loop controls follow a change the window did not make
  // (a command file): the trigger source the card now has, the loop count of
  // a download the window did not send.
  void follow_card_settings(int card, const CardView& view);

  FormContext form_;
  ClockRunControls& clock_run_;
  bool refreshing_ = false;
  bool after_command_ = false;
  // What each card's record said at the last refresh.
  struct Seen {
    bool external_trigger = true;
    std::array<const void*, 2> downloads{};
  };
  std::map<int, Seen> seen_;
};

}  // namespace orx
