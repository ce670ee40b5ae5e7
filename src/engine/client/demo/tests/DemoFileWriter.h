// Demo files for the tests, fuzz seeds and benchmarks: server packets written with the tests'
// message writers, framed as the recorder frames them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/client/demo/record/DemoFormat.h"
#include "engine/client/tests/ServerMessageWriter.h"

namespace DemoTest {

inline void AppendHeader(std::string& file, int32_t sequence, int32_t length) {
  uint8_t header[Demo::kRecordHeaderBytes];
  Demo::PutWord(header, sequence);
  Demo::PutWord(header + 4, length);
  file.append(reinterpret_cast<const char*>(header), sizeof(header));
}

// The packet's message after its netchan header, as the record of that sequence.
inline void AppendPacket(std::string& file, int32_t sequence, ClientTest::ServerPacket& packet) {
  const std::vector<uint8_t> datagram = packet.Datagram(sequence);
  AppendHeader(file, sequence, int32_t(datagram.size()) - Net::kNetchanHeaderLength);
  file.append(datagram.begin() + Net::kNetchanHeaderLength, datagram.end());
}

inline void AppendEnd(std::string& file) { AppendHeader(file, Demo::kEndWord, Demo::kEndWord); }

}  // namespace DemoTest
