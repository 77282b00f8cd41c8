#pragma once
// Where the SCPI server listens, as ORX_SCPI and --scpi[=ADDRESS:PORT] say it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orx::scpi {

inline constexpr const char* DEFAULT_HOST = "127.0.0.1";
inline constexpr std::uint16_t DEFAULT_PORT = 5025;  // the convention for SCPI over raw TCP
// A connection that sends nothing for this long is closed.
inline constexpr int DEFAULT_IDLE_LIMIT_S = 300;
// Connections served at a time; a client beyond is told so and closed.
inline constexpr int DEFAULT_MAX_CLIENTS = 8;
inline constexpr int MAX_CLIENTS_LIMIT = 256;

struct ListenAddress {
  std::string host = DEFAULT_HOST;  // a literal IPv4 or IPv6 address ("localhost" too)
  std::uint16_t port = DEFAULT_PORT;  // 0: any free port
};

// The VXI-11 core channel takes any free port unless one is named: clients
// find it through the port mapper.
inline constexpr std::uint16_t VXI11_DEFAULT_PORT = 0;

// "1" or "on": the default; "HOST:PORT", "[IPV6]:PORT", "HOST" (port
// `default_port`). "", "0", "off": nullopt with `error` empty (the server
// stays off). Anything malformed: nullopt with `error` saying why.
std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& error,
                                                  std::uint16_t default_port = DEFAULT_PORT);

// What the program's arguments and environment ask for: the last `option` or
// `option`=VALUE argument ("--scpi", "--vxi11"), else the environment's value
// (null: unset). nullopt with `error` empty when neither asks for the server.
std::optional<ListenAddress> requested_listen_address(const std::vector<std::string>& arguments,
                                                      const char* environment, std::string& error,
                                                      const std::string& option = "--scpi",
                                                      std::uint16_t default_port = DEFAULT_PORT);

// The idle limit in seconds from ORX_SCPI_IDLE_S (null: unset): a whole
// number from 1 to 86400, else the default.
int idle_limit_from_environment(const char* value);
// The connection cap from ORX_SCPI_MAX_CLIENTS (null: unset): a whole number
// from 1 to MAX_CLIENTS_LIMIT, else the default.
int max_clients_from_environment(const char* value);

}  // namespace orx::scpi
