// A SCPI client acts on the window's cards behind its back; the window then
// shows what the card holds (its run state, clock and waveform), as it does
// after a command file, not what its own controls last did.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <memory>
#include <string>

#include "panel/scpi_window_link.h"
#include "panel/waveform_preview.h"
#include "scpi/tcp_server.h"
#include "tests/panel/board_fixture.h"

namespace orx {
namespace {

class ScpiWindow : public test::BoardPanel {
 protected:
  void SetUp() override {
    simulate({"Orx2500_E_SN322_M8"});
    detect();
    // On the library simulate() made, as the program's server is on the window's.
    server = std::make_unique<scpi::TcpServer>(lib());
    std::string error;
    ASSERT_TRUE(server->listen(scpi::ListenAddress{"127.0.0.1", 0}, error)) << error;
    show_scpi_clients_actions(server->loop(), *form);
    client.connectToHost("127.0.0.1", server->port());
    ASSERT_TRUE(client.waitForConnected(10000));
  }

  void TearDown() override {
    // The server and its connections go before the cards they refer to.
    client.abort();
    server.reset();
    test::BoardPanel::TearDown();
  }

  // Sends `message` and runs the event loop (the server is in it) until the
  // reply line to the "*OPC?" behind it has come.
  std::string ask(const std::string& message) {
    client.write(message.data(), static_cast<qint64>(message.size()));
    const QDeadlineTimer deadline(60000);
    std::string reply;
    while (!deadline.hasExpired() && (reply.empty() || reply.back() != '\n')) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      reply += client.readAll().toStdString();
    }
    return reply;
  }

  WaveformPreview* view() const { return child<WaveformPreview>("Waveform_Preview"); }

  std::unique_ptr<scpi::TcpServer> server;
  QTcpSocket client;
};

TEST_F(ScpiWindow, AClientsDownloadClockAndRunShowInTheWindow) {
  std::string block(2048, '\0');  // 1,024 codes, a ramp
  for (std::size_t i = 0; i < 1024; ++i) {
    block[2 * i] = static_cast<char>(i & 0xFF);
    block[2 * i + 1] = static_cast<char>(i >> 8);
  }
  ASSERT_EQ(ask("FREQ:RAST 1.5e9;:TRAC1:DATA #42048" + block + ";:INIT\n*OPC?;SYST:ERR:COUN?\n"), "1;0\n");
  EXPECT_TRUE(sim_at(0).run);
  EXPECT_EQ(text_of("RUN_BitBtn"), "STOP");
  EXPECT_EQ(view()->sample_count(), 1024u);
  EXPECT_TRUE(view()->title().contains("CH1: SCPI")) << view()->title().toStdString();
  EXPECT_EQ(view()->clock_hz(), sim_at(0).dac_rate_hz);
  EXPECT_EQ(text_of("Clock_Rate_Actual_Edit"), "1.500000000E+9");

  ASSERT_EQ(ask("ABOR\n*OPC?\n"), "1\n");
  EXPECT_FALSE(sim_at(0).run);
  EXPECT_EQ(text_of("RUN_BitBtn"), "RUN");
}

}  // namespace
}  // namespace orx
