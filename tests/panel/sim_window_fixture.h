#pragma once
// A window on simulated cards: a card library of the test's own on a
// SimulatedDriver, card 1 opened and initialized, the board list on card 1,
// and the window's dialogs answered by the test. The form's program name has no "orx2500", so its first
// show does no start-up work of its own; the test owns the cards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "card/card_library.h"
#include "panel/main_form.h"
#include "panel/segment_grid.h"
#include "simulator/simulated_driver.h"
#include "tests/support/card_fixture.h"
#include "tests/support/scratch_dir.h"

namespace orx::test {

class SimWindow : public ::testing::Test {
 protected:
  void SetUp() override { attach({"Orx2500_E_SN322_M8"}); }
  void TearDown() override {
    form.reset();
    library_.reset();
  }

  // Cards on the simulated bus; card 1 opened unless `open` is false.
  void attach(std::vector<std::string> descriptions, bool open = true) {
    form.reset();
    library_.reset();
    sim = std::make_unique<sim::SimulatedDriver>(std::move(descriptions));
    library_ = library_on(*sim, [](std::uint32_t) {});
    lib().SetDescription("orx2500");
    if (open) open_card(1);
  }

  // The window's cards.
  CardLibrary& lib() { return *library_; }

  // Opened, initialized and given its starting clock (whose lookup fills the
  // calibration the card uses), as board detection leaves a card.
  void open_card(std::int32_t n) {
    ASSERT_EQ(lib().Open(n), 0u);
    ASSERT_EQ(lib().Initialize(n), 0u);
    lib().SetClkRate(n, 2.0e9);
  }

  // The form as the program makes it (FormCreate included), shown, with the
  // board list on card `card` (0: no card selected).
  TMain_Form& make_form(int card = 1) {
    form = std::make_unique<TMain_Form>(ProgramStart{"/opt/velmar/awg", 0}, lib());
    form->segment_table().table_dialogs.open_file = [this](const QString& filter) {
      filters.push_back(filter);
      return pop(open_answers);
    };
    form->segment_table().table_dialogs.save_file = [this](const QString& filter) {
      filters.push_back(filter);
      return pop(save_answers);
    };
    form->segment_table().table_dialogs.confirm = [this](const QString& title, const QString& text) {
      confirmations.push_back(title + "|" + text);
      return confirm_answer;
    };
    form->segment_table().table_dialogs.message = [this](const QString& text) { messages.push_back(text); };
    form->show();
    settle();
    select_card(card);
    return *form;
  }

  void select_card(int card) {
    auto* list = form->findChild<QComboBox*>("Board_Number_ComboBox");
    list->setEnabled(card > 0);
    list->setCurrentIndex(card - 1);
  }

  static void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
  }

  template <class T>
  T* child(const char* name) {
    T* w = form->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  QString memo() { return child<QPlainTextEdit>("Diag_Memo")->toPlainText(); }

  // Texts of the error boxes the form has shown.
  QStringList errors() {
    QStringList out;
    for (auto* box : form->findChildren<QMessageBox*>("Error_MessageBox")) out << box->text();
    return out;
  }

  const GridModel& grid() { return form->segment_table().segment_grid().grid(); }

  std::unique_ptr<sim::SimulatedDriver> sim;
  std::unique_ptr<CardLibrary> library_;
  std::unique_ptr<TMain_Form> form;
  std::deque<QString> open_answers, save_answers;
  bool confirm_answer = false;
  QStringList filters, confirmations, messages;
  ScratchDir scratch;

 private:
  static QString pop(std::deque<QString>& q) {
    if (q.empty()) return {};
    QString s = q.front();
    q.pop_front();
    return s;
  }
};

inline std::string read_text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orx::test
