// A demo file read back record by record, each body as a message for the network layer's readers.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/client/demo/record/DemoFormat.h"
#include "engine/network/Message.h"
#include "engine/network/Protocol.h"

namespace DemoTest {

struct Record {
  int32_t sequence;
  std::vector<uint8_t> body;
  // A message over the body, read from its start.
  msg_t Message() {
    msg_t message;
    MSG_Init(&message, body.data(), int(body.size()));
    message.cursize = int(body.size());
    return message;
  }
};

struct DemoFile {
  std::vector<Record> records;
  bool ended = false;  // the end record closes the file, with nothing after it
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline DemoFile ReadDemo(const std::string& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  DemoFile demo;
  std::size_t at = 0;
  while (at + Demo::kRecordHeaderBytes <= bytes.size()) {
    const int32_t sequence = Demo::GetWord(bytes.data() + at);
    const int32_t length = Demo::GetWord(bytes.data() + at + 4);
    at += Demo::kRecordHeaderBytes;
    if (length == Demo::kEndWord) {
      demo.ended = sequence == Demo::kEndWord && at == bytes.size();
      break;
    }
    if (length < 0 || at + std::size_t(length) > bytes.size()) break;
    demo.records.push_back(
        {sequence,
         {bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at) + length}});
    at += std::size_t(length);
  }
  return demo;
}

// The server time and the delta byte of the record's first snapshot, past its server commands;
// both -1 when it has none.
struct SnapshotHeader {
  int32_t serverTime = -1;
  int delta = -1;
};
inline SnapshotHeader FirstSnapshot(Record& record) {
  msg_t message = record.Message();
  MSG_ReadLong(&message);
  for (;;) {
    const int command = MSG_ReadByte(&message);
    if (command != svc_serverCommand) {
      if (command != svc_snapshot) return {};
      const int32_t serverTime = MSG_ReadLong(&message);
      return {serverTime, MSG_ReadByte(&message)};
    }
    MSG_ReadLong(&message);
    MSG_ReadString(&message);
  }
}

inline int32_t SnapshotTime(Record& record) { return FirstSnapshot(record).serverTime; }

}  // namespace DemoTest
