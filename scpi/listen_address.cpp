#include "scpi/listen_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace orx::scpi {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& error,
                                                  std::uint16_t default_port) {
  error.clear();
  const std::string t = lower(text);
  if (t.empty() || t == "0" || t == "off") return std::nullopt;
  ListenAddress a;
  a.port = default_port;
  if (t == "1" || t == "on") return a;
  std::string host = text, port;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) {
      error = "'" + text + "': an IPv6 address in brackets lacks its ']'";
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') {
        error = "'" + text + "': ':' expected after ']'";
        return std::nullopt;
      }
      port = text.substr(close + 2);
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) {
    error = "'" + text + "' names no address";
    return std::nullopt;
  }
  a.host = host;
  if (!port.empty() || text.back() == ':') {
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || value > 65535) {
      error = "'" + text + "': the port must be a number from 0 to 65535";
      return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(value);
  }
  return a;
}

std::optional<ListenAddress> requested_listen_address(const std::vector<std::string>& arguments,
                                                      const char* environment, std::string& error,
                                                      const std::string& option, std::uint16_t default_port) {
  error.clear();
  std::optional<std::string> asked;
  const std::string with_value = option + "=";
  for (const std::string& arg : arguments) {
    if (arg == option) asked = "1";
    else if (arg.rfind(with_value, 0) == 0) asked = arg.substr(with_value.size());
  }
  if (!asked && environment) asked = environment;
  if (!asked) return std::nullopt;
  auto a = parse_listen_address(*asked, error, default_port);
  if (!a && error.empty() && asked->empty()) return std::nullopt;
  return a;
}

namespace {
int whole_number_setting(const char* value, int low, int high, int fallback) {
  if (!value) return fallback;
  const std::string_view v(value);
  int n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < low || n > high) return fallback;
  return n;
}
}  // namespace

int idle_limit_from_environment(const char* value) {
  return whole_number_setting(value, 1, 86400, DEFAULT_IDLE_LIMIT_S);
}

int max_clients_from_environment(const char* value) {
  return whole_number_setting(value, 1, MAX_CLIENTS_LIMIT, DEFAULT_MAX_CLIENTS);
}

}  // namespace orx::scpi
