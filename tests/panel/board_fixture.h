#pragma once
// A window on a card library of the test's own, on the simulator (decoded
// card state) or on the recording fake (every frame and failure on demand).
// The form is made, not shown, so each test decides when detection runs; the
// Load File dialog is replaced.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "card/card_library.h"
#include "panel/font_colour.h"
#include "panel/main_form.h"
#include "tests/panel/sim_cards.h"
#include "tests/support/card_fixture.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_dir.h"

namespace orx::test {

class BoardPanel : public ::testing::Test {
 protected:
  void TearDown() override {
    form.reset();
    library_.reset();
  }

  // Simulated cards, one per description.
  void simulate(std::vector<std::string> descriptions) {
    form.reset();
    sim = make_simulated_bus(std::move(descriptions));
    library_ = library_on(*sim, [](std::uint32_t) {});
    make_form();
  }
  // The recording fake with these devices.
  void record(std::vector<std::string> descriptions) {
    form.reset();
    fake.set_devices(std::move(descriptions));
    library_ = library_on(fake, [this](std::uint32_t ms) { fake.record_sleep(ms); });
    fake.clear_calls();
    make_form();
  }

  void make_form() {
    form = std::make_unique<TMain_Form>(ProgramStart{"/opt/velmar/orx2500_gui", 0}, lib());
    form->single_segment().choose_waveform_file = [this] { return chosen_file; };
    lib().SetDescription("orx2500");
  }

  // The window's cards.
  CardLibrary& lib() { return *library_; }

  // Detection as start-up runs it, memo cleared first.
  void detect() {
    memo()->clear();
    form->debug_tab().Reset_Board_BitBtnClick();
  }

  template <class W = QWidget>
  W* child(const char* name) const {
    W* w = form->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QPlainTextEdit* memo() const { return child<QPlainTextEdit>("Diag_Memo"); }
  QStringList memo_lines() const {
    QStringList lines = memo()->toPlainText().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();  // every line ends in a line end
    return lines;
  }
  QString text_of(const char* name) const {
    QWidget* w = child(name);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
  }
  QColor colour_of(const char* name) const { return font_colour(child(name)); }
  QComboBox* combo(const char* name) const { return child<QComboBox>(name); }
  QStringList items_of(const char* name) const {
    QStringList items;
    for (int i = 0; i < combo(name)->count(); ++i) items << combo(name)->itemText(i);
    return items;
  }
  void check(const char* name, bool on = true) { child<QAbstractButton>(name)->setChecked(on); }
  void click(const char* name) { child<QAbstractButton>(name)->click(); }
  // The user's choice in a list: the change event runs as for a real choice.
  void choose(const char* name, int index) {
    QComboBox* c = combo(name);
    c->setCurrentIndex(index);
    Q_EMIT c->activated(index);
  }

  // Values written to Ctrl_Reg, in order, from the recording fake's frames.
  std::vector<std::uint32_t> ctrl_writes() const {
    std::vector<std::uint32_t> values;
    for (const auto& w : fake.writes())
      if (w.size() == 8 && w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 3)
        values.push_back(w[4] | (w[5] << 8) | (w[6] << 16) | (std::uint32_t(w[7]) << 24));
    return values;
  }

  ScratchDir scratch;
  // Snapshot of simulated card `index` (0 is card 1).
  SimCardView sim_at(std::size_t index) const { return sim_card(*sim, index); }

  std::unique_ptr<FtdiDriver> sim;
  RecordingDriver fake;
  std::unique_ptr<CardLibrary> library_;
  std::unique_ptr<TMain_Form> form;
  QString chosen_file;
};

}  // namespace orx::test
