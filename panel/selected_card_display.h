#pragma once
// What the window says about the selected card, read from the card's own
// record after every action, board switch and command file: the RUN captions,
// the actual clock and the waveform view of what both channels hold. Nothing
// here remembers a card's state; a refresh shows the record as it is.
#include <QObject>
#include <QString>

#include <array>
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

 private:
  FormContext form_;
  ClockRunControls& clock_run_;
  bool refreshing_ = false;
};

}  // namespace orx
