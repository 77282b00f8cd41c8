// ORX_SCPI and --scpi[=ADDRESS:PORT] into the address the server listens on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scpi/listen_address.h"

namespace orx::scpi {
namespace {

// One table row: the arguments and the variable's text go in, the rest is expected. With `on`
// false, `error` tells a server nobody asked for (false) from a malformed address (true). Host and
// port are compared only in rows that are on.
struct AddressCase {
  std::vector<std::string> arguments;
  const char* environment;
  bool on;
  std::string host;
  int port;
  bool error;
};

TEST(ListenAddress, ArgumentsAndEnvironmentTable) {
  const std::vector<AddressCase> cases = {
      {{}, nullptr, false, "", 0, false},
      {{"x"}, nullptr, false, "", 0, false},
      {{}, "1", true, "127.0.0.1", 5025, false},
      {{}, "", false, "", 0, false},
      {{}, "0", false, "", 0, false},
      {{}, "off", false, "", 0, false},
      {{}, "127.0.0.1:5025", true, "127.0.0.1", 5025, false},
      {{}, "0.0.0.0:0", true, "0.0.0.0", 0, false},
      {{}, "[::1]:6000", true, "::1", 6000, false},
      {{}, "192.168.1.2", true, "192.168.1.2", 5025, false},
      {{}, "127.0.0.1:65536", false, "", 0, true},
      {{}, "127.0.0.1:", false, "", 0, true},
      {{}, "127.0.0.1:50x", false, "", 0, true},
      {{}, ":5025", false, "", 0, true},
      {{}, "[::1", false, "", 0, true},
      {{"--scpi"}, nullptr, true, "127.0.0.1", 5025, false},
      {{"--scpi=127.0.0.1:0"}, "1", true, "127.0.0.1", 0, false},
      {{"--scpi=127.0.0.1:7000", "--scpi"}, nullptr, true, "127.0.0.1", 5025, false},
      {{"--scpi=nonsense:port"}, nullptr, false, "", 0, true},
  };
  for (const AddressCase& c : cases) {
    // Declared inside the loop so that one row's message cannot count as an error in the next.
    std::string error;
    const auto a = requested_listen_address(c.arguments, c.environment, error);
    // A null variable is replaced by a word, because appending a null pointer to a string is
    // undefined.
    const std::string name = (c.arguments.empty() ? std::string("-") : c.arguments[0]) + " / " +
                             (c.environment ? c.environment : "unset");
    EXPECT_EQ(a.has_value(), c.on) << name;
    EXPECT_EQ(!error.empty(), c.error) << name;
    // EXPECT_EQ goes on after a mismatch, so the address is tested again before it is
    // dereferenced.
    if (a && c.on) {
      EXPECT_EQ(a->host, c.host) << name;
      EXPECT_EQ(a->port, c.port) << name;
    }
  }
}

// The VXI-11 server's option: its own name, any free port unless one is named,
// and the SCPI server's option does not start it.
TEST(ListenAddress, Vxi11OptionTakesAnyFreePortByDefault) {
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    bool on;
    std::uint16_t port;
  };
  // The argument wins in both directions: a named port starts the server against "0", and "off"
  // stops it against "1".
  const Case cases[] = {
      {{"--vxi11"}, nullptr, true, 0},
      {{}, "1", true, 0},
      {{}, "127.0.0.1", true, 0},
      {{"--vxi11=127.0.0.1:9009"}, "0", true, 9009},
      {{"--scpi"}, nullptr, false, 0},
      {{"--vxi11=off"}, "1", false, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto a = requested_listen_address(c.arguments, c.environment, error, "--vxi11", VXI11_DEFAULT_PORT);
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(a.has_value(), c.on) << (c.arguments.empty() ? "" : c.arguments[0]);
    if (a) {
      EXPECT_EQ(a->host, "127.0.0.1");
      EXPECT_EQ(a->port, c.port);
    }
  }
}

// ORX_SCPI_IDLE_S and ORX_SCPI_MAX_CLIENTS: whole numbers in their range, else the default.
TEST(ServerSettings, WholeNumbersInRangeElseTheDefault) {
  // One text goes to both readers, which shows their different upper ends: "257" is a valid idle
  // limit but too many clients. Values out of range are not clamped: "86401" gives the default,
  // not 86400.
  struct Case {
    const char* value;
    int idle;
    int clients;
  };
  const std::vector<Case> cases = {
      {nullptr, DEFAULT_IDLE_LIMIT_S, DEFAULT_MAX_CLIENTS}, {"1", 1, 1}, {"16", 16, 16},
      {"256", 256, 256}, {"257", 257, DEFAULT_MAX_CLIENTS}, {"86400", 86400, DEFAULT_MAX_CLIENTS},
      {"86401", DEFAULT_IDLE_LIMIT_S, DEFAULT_MAX_CLIENTS}, {"0", DEFAULT_IDLE_LIMIT_S, DEFAULT_MAX_CLIENTS},
      {"-3", DEFAULT_IDLE_LIMIT_S, DEFAULT_MAX_CLIENTS}, {"8x", DEFAULT_IDLE_LIMIT_S, DEFAULT_MAX_CLIENTS},
      {"", DEFAULT_IDLE_LIMIT_S, DEFAULT_MAX_CLIENTS},
  };
  for (const Case& c : cases) {
    const std::string name = c.value ? c.value : "unset";
    EXPECT_EQ(idle_limit_from_environment(c.value), c.idle) << name;
    EXPECT_EQ(max_clients_from_environment(c.value), c.clients) << name;
  }
}

}  // namespace
}  // namespace orx::scpi
