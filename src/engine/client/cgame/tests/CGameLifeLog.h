// The cgame module's life as an engine's log tells it: the connection states the client logs at
// debug level ("logs.level.client.connection") and the engine messages the test game's cgame logs
// when they reach it, in order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace CGameTest {

// The word of line at from, without a colour code after it.
inline std::string Word(const std::string& line, std::size_t from) {
  return line.substr(from, line.find_first_of(" ^\r", from) - from);
}

// "state <n>" and "message <hex id>" for each such line of log from offset on.
inline std::vector<std::string> LifeEvents(const std::string& log, std::size_t offset = 0) {
  static const std::string kState = "Connection state ";
  static const std::string kMessage = "Test game client message ";
  std::vector<std::string> events;
  for (std::size_t at = offset; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (std::size_t found = line.find(kState); found != std::string::npos) {
      events.push_back("state " + Word(line, found + kState.size()));
    } else if (std::size_t mark = line.find(kMessage); mark != std::string::npos) {
      events.push_back("message " + Word(line, mark + kMessage.size()));
    }
  }
  return events;
}

}  // namespace CGameTest
