// Connectionless ("out-of-band") packets: the four bytes 0xFF followed by a command line as text,
// with no terminating zero. A netchan never sends that first word, so a receiver tells the two
// kinds of packet apart by it. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Format.h"
#include "engine/network/UdpSockets.h"

namespace Net {

constexpr int kOOBHeaderLength = 4;
// The compressed form keeps the header and an 8-character command word with its blank plain.
constexpr std::string_view kCompressedCommand = "connect ";

// The four 0xFF bytes.
const std::string& OOBHeader();

// Sends the header and the text as it stands. A text that does not fit in one message is refused
// with a notice.
void OutOfBandPrint(netsrc_t side, const netadr_t& to, std::string_view text);

// Formats the text (Str::Format) and sends it.
template <typename Arg, typename... Args>
void OutOfBandPrint(netsrc_t side, const netadr_t& to, std::string_view format, const Arg& arg,
                    const Args&... args) {
  std::string text = Str::Format(format, arg, args...);
  OutOfBandPrint(side, to, std::string_view(text));
}

// Sends the header and "connect " plain and the rest of the text (the connection's info string)
// in the whole-message Huffman form.
void OutOfBandConnect(netsrc_t side, const netadr_t& to, std::string_view info);

}  // namespace Net
