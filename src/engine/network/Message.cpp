#include "engine/network/Message.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/HuffmanCode.h"

namespace {

// Every write needs this much room: a 32-bit value codes to at most 44 bits.
constexpr int kMinFreeBytes = 32;

char stringBuffer[Net::kMaxStringChars];
char stringLineBuffer[Net::kMaxStringChars];
char bigStringBuffer[Net::kBigInfoString];

void AddUncompressed(msg_t* msg, int bits) {
  msg->uncompsize = int32_t(uint32_t(msg->uncompsize) + uint32_t(bits));
}

int64_t StorageBits(const msg_t* msg) { return int64_t(std::max(msg->maxsize, 0)) * 8; }

// Where the received data ends, in bits, never past the storage.
int64_t DataEndBits(const msg_t* msg) {
  return int64_t(std::clamp(msg->cursize, 0, std::max(msg->maxsize, 0))) * 8;
}

// Out of line: formatting the message would weigh on every caller's fast path.
[[noreturn, gnu::cold, gnu::noinline]] void DropBadBits(const char* format, int bits) {
  Sys::Drop(format, bits);
}

int OutOfBandBytes(int bits) {
  switch (bits < 0 ? -bits : bits) {
    case 8:
      return 1;
    case 16:
      return 2;
    case 32:
      return 4;
    default:
      DropBadBits("can't read %d bits", bits);
  }
}

// The stream is little-endian whatever the host's byte order.
template <typename Word>
Word ToLittleEndian(Word value) {
  if constexpr (std::endian::native == std::endian::little) {
    return value;
  } else if constexpr (sizeof(Word) == 8) {
    return __builtin_bswap64(value);
  } else {
    return __builtin_bswap32(value);
  }
}

uint64_t LoadLE64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof(value));
  return ToLittleEndian(value);
}

void StoreLE64(uint8_t* p, uint64_t value) {
  value = ToLittleEndian(value);
  std::memcpy(p, &value, sizeof(value));
}

// At least 57 stream bits from bit position `bit` on; bits past the storage read as zero.
uint64_t PeekBits(const msg_t* msg, int64_t bit) {
  int64_t index = bit >> 3;
  if (index + 8 <= msg->maxsize) return LoadLE64(msg->data + index) >> (bit & 7);
  uint64_t word = 0;
  for (int i = 0; i < 8 && index + i < msg->maxsize; ++i) {
    word |= uint64_t(msg->data[index + i]) << (8 * i);
  }
  return word >> (bit & 7);
}

// Every write needs its room; a bit-stream write also the eight bytes from its position on, which
// only a message whose fields disagree can lack.
bool WriteRefused(const msg_t* msg) {
  return msg->maxsize - msg->cursize < kMinFreeBytes ||
         (!msg->oob && (msg->bit >> 3) + 8 > msg->maxsize);
}

// Puts up to 57 stream bits at msg->bit with one 8-byte store: ORed into a partly written first
// byte, while a byte entered at its bit 0 starts from zero, so stale storage never leaks into the
// message. The bytes after the last bit are free space and are cleared too (the size counts the
// one after a value that ends on a byte boundary). Only the first byte is read back, which keeps
// the store of the previous write forwardable.
void PutBits(msg_t* msg, uint64_t bits, int count) {
  uint8_t* p = msg->data + (msg->bit >> 3);
  int position = msg->bit & 7;
  uint64_t kept = position != 0 ? p[0] : 0;
  StoreLE64(p, kept | (bits << position));
  msg->bit += count;
}

// Decodes `count` bits from a window of stream bits that holds all of them.
uint32_t DecodeWindow(msg_t* msg, uint64_t window, int64_t& position, int count) {
  const HuffmanCode& code = messageHuffmanCode;
  int raw = count & 7;
  uint32_t value = uint32_t(window) & ((1u << raw) - 1);
  window >>= raw;
  position += raw;
  for (int shift = raw; shift < count; shift += 8) {
    uint16_t entry = code.decode[window & HuffmanCode::kDecodeMask];
    int length = entry >> HuffmanCode::kLengthShift;
    int symbol = entry & HuffmanCode::kSymbolMask;
    position += length;
    if (symbol == Huff::kNytSymbol) {
      position = std::max(position, DataEndBits(msg));
      break;
    }
    window >>= length;
    value |= uint32_t(symbol) << shift;
  }
  return value;
}

// As DecodeWindow, for the last bytes of the storage: a code that runs past the end stops there.
uint32_t DecodeAtStorageEnd(msg_t* msg, int64_t& position, int count) {
  const HuffmanCode& code = messageHuffmanCode;
  const int64_t limit = StorageBits(msg);
  int raw = count & 7;
  if (position + raw > limit) {
    position = std::max(position, limit);
    return 0;
  }
  uint32_t value = uint32_t(PeekBits(msg, position)) & ((1u << raw) - 1);
  position += raw;
  for (int shift = raw; shift < count; shift += 8) {
    uint16_t entry = code.decode[PeekBits(msg, position) & HuffmanCode::kDecodeMask];
    int length = entry >> HuffmanCode::kLengthShift;
    if (position + length > limit) {
      position = std::max(position, limit);
      break;
    }
    position += length;
    int symbol = entry & HuffmanCode::kSymbolMask;
    if (symbol == Huff::kNytSymbol) {
      position = std::max(position, DataEndBits(msg));
      break;
    }
    value |= uint32_t(symbol) << shift;
  }
  return value;
}

uint32_t ReadStreamBits(msg_t* msg, int count) {
  int64_t position = msg->bit;
  uint32_t value;
  // 57 bits of window hold 7 raw bits and four codes of at most 11 bits.
  if ((position >> 3) + 8 <= msg->maxsize) {
    value =
        DecodeWindow(msg, LoadLE64(msg->data + (position >> 3)) >> (position & 7), position, count);
  } else {
    value = DecodeAtStorageEnd(msg, position, count);
  }
  msg->bit = int32_t(position);
  msg->readcount = int32_t(position >> 3) + 1;
  return value;
}

bool PastEnd(const msg_t* msg) { return msg->readcount > msg->cursize; }

// Codes whole bytes through a 64-bit accumulator; each byte behaves as MSG_WriteBits with 8 bits.
void WriteCodedBytes(msg_t* msg, const uint8_t* bytes, int length) {
  AddUncompressed(msg, 8 * length);
  if (length <= 0) return;
  if (WriteRefused(msg)) {
    msg->overflowed = true;
    return;
  }
  const HuffmanCode& code = messageHuffmanCode;
  // Locals: stores through the byte pointer could alias the message's fields.
  uint8_t* const data = msg->data;
  const int32_t lastStart = msg->maxsize - kMinFreeBytes;
  int64_t index = msg->bit >> 3;
  int pending = msg->bit & 7;
  int32_t size = msg->cursize;
  uint64_t accumulator = pending != 0 ? data[index] : 0;
  for (int i = 0; i < length; ++i) {
    if (size > lastStart) {
      msg->overflowed = true;
      break;
    }
    accumulator |= uint64_t(code.codeBits[bytes[i]]) << pending;
    pending += code.codeLength[bytes[i]];
    while (pending >= 8) {
      data[index++] = uint8_t(accumulator);
      accumulator >>= 8;
      pending -= 8;
    }
    size = int32_t(index) + 1;
  }
  data[index] = uint8_t(accumulator);
  msg->bit = int32_t(index * 8 + pending);
  msg->cursize = size;
}

// Decodes whole bytes while a 64-bit window fits in the storage; returns how many it stored. Each
// byte behaves as MSG_ReadByte. Stops before an escape symbol, which the general path handles.
int ReadCodedBytes(msg_t* msg, uint8_t* dest, int length) {
  const HuffmanCode& code = messageHuffmanCode;
  const uint16_t* const table = code.decode.data();
  const uint32_t* const runSymbols = code.runSymbols.data();
  const uint8_t* const runShape = code.runShape.data();
  // Locals: stores through the byte pointer could alias the message's fields.
  const uint8_t* const data = msg->data;
  const int64_t size = msg->cursize;
  const int64_t lastWindow = int64_t(msg->maxsize) - 8;
  int64_t position = msg->bit;
  int done = 0;

  // Windows inside the received data, where no byte can read past the end: runs of codes per
  // lookup. Four runs of at most 12 bits fit in a window shifted by up to 7 bits.
  constexpr int kRunsPerWindow = 4;
  constexpr int kBytesPerWindow = kRunsPerWindow * HuffmanCode::kRunSymbols;
  static_assert(HuffmanCode::kRunSymbols == sizeof(uint32_t), "a run is stored as one word");
  const int64_t lastSafeWindow = std::min(size, int64_t(msg->maxsize)) - 8;
  bool escape = false;
  while (!escape && length - done >= kBytesPerWindow && (position >> 3) <= lastSafeWindow) {
    uint64_t window = LoadLE64(data + (position >> 3)) >> (position & 7);
    for (int r = 0; r < kRunsPerWindow; ++r) {
      uint32_t index = uint32_t(window) & HuffmanCode::kRunMask;
      int shape = runShape[index];
      int count = shape & HuffmanCode::kRunCountMask;
      if (count == 0) {
        escape = true;
        break;
      }
      // All four bytes are stored; the ones past the run are overwritten by later ones.
      uint32_t run = runSymbols[index];
      run = ToLittleEndian(run);
      std::memcpy(dest + done, &run, sizeof(run));
      done += count;
      int bits = shape >> HuffmanCode::kRunBitsShift;
      window >>= bits;
      position += bits;
    }
  }

  // The rest code by code. Five codes of at most 11 bits fit in a window shifted by up to 7.
  constexpr int kSymbolsPerWindow = 5;
  while (done < length && (position >> 3) <= lastWindow) {
    uint64_t window = LoadLE64(data + (position >> 3)) >> (position & 7);
    int symbols = std::min(kSymbolsPerWindow, length - done);
    for (int s = 0; s < symbols; ++s) {
      uint16_t entry = table[window & HuffmanCode::kDecodeMask];
      int symbol = entry & HuffmanCode::kSymbolMask;
      if (symbol == Huff::kNytSymbol) {
        length = done;
        break;
      }
      int codeLength = entry >> HuffmanCode::kLengthShift;
      window >>= codeLength;
      position += codeLength;
      dest[done++] = (position >> 3) + 1 > size ? 0xFF : uint8_t(symbol);
    }
  }
  if (done > 0) {
    msg->bit = int32_t(position);
    msg->readcount = int32_t(position >> 3) + 1;
  }
  return done;
}

void WriteLimitedString(msg_t* msg, const char* text, size_t limit, const char* tooLong) {
  if (text == nullptr) {
    MSG_WriteByte(msg, 0);
    return;
  }
  size_t length = std::strlen(text);
  if (length >= limit) {
    Log::Notice(tooLong);
    MSG_WriteByte(msg, 0);
    return;
  }
  MSG_WriteData(msg, text, int(length + 1));
}

const char* ReadLimitedString(msg_t* msg, char* buffer, int size, bool endAtNewline) {
  int length = 0;
  while (length < size - 1) {
    int c = MSG_ReadByte(msg);
    if (c == -1 || c == 0 || (endAtNewline && c == '\n')) break;
    buffer[length++] = char(c);
  }
  buffer[length] = '\0';
  return buffer;
}

}  // namespace

void MSG_Init(msg_t* msg, uint8_t* data, int capacity) {
  *msg = msg_t{};
  msg->data = data;
  msg->maxsize = capacity;
}

void MSG_WriteBits(msg_t* msg, int32_t value, int bits) {
  AddUncompressed(msg, bits);
  if (WriteRefused(msg)) {
    msg->overflowed = true;
    return;
  }
  if (bits == 0 || bits < -31 || bits > 32) DropBadBits("MSG_WriteBits: bad bits %i", bits);
  const int count = bits < 0 ? -bits : bits;
  uint32_t v = uint32_t(value);

  if (msg->oob) {
    int bytes = OutOfBandBytes(bits);
    for (int i = 0; i < bytes; ++i) msg->data[msg->cursize + i] = uint8_t(v >> (8 * i));
    msg->cursize += bytes;
    msg->bit += count;
    return;
  }

  // The raw low bits, then each byte's code: at most 7 + 4 * 11 bits in all.
  const HuffmanCode& code = messageHuffmanCode;
  int raw = count & 7;
  uint64_t stream = v & ((1u << raw) - 1);
  int length = raw;
  v >>= raw;
  for (int groups = count >> 3; groups > 0; --groups) {
    stream |= uint64_t(code.codeBits[v & 0xFF]) << length;
    length += code.codeLength[v & 0xFF];
    v >>= 8;
  }
  PutBits(msg, stream, length);
  msg->cursize = (msg->bit >> 3) + 1;
}

void MSG_WriteByte(msg_t* msg, int value) { MSG_WriteBits(msg, value, 8); }

void MSG_WriteShort(msg_t* msg, int value) { MSG_WriteBits(msg, value, 16); }

void MSG_WriteLong(msg_t* msg, int32_t value) { MSG_WriteBits(msg, value, 32); }

void MSG_WriteData(msg_t* msg, const void* data, int length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!msg->oob) {
    WriteCodedBytes(msg, bytes, length);
    return;
  }
  if (length <= 0) return;
  // One copy of the bytes that find their room, as many 8-bit writes would store them.
  AddUncompressed(msg, 8 * length);
  int64_t room = int64_t(msg->maxsize) - kMinFreeBytes + 1 - msg->cursize;
  int stored = int(std::clamp<int64_t>(room, 0, length));
  if (stored < length) msg->overflowed = true;
  if (stored == 0) return;
  std::memcpy(msg->data + msg->cursize, bytes, size_t(stored));
  msg->cursize += stored;
  msg->bit += 8 * stored;
}

bool MSG_WriteCoded(msg_t* msg, const uint8_t* coded, int bits, int uncompressedBits) {
  if (msg->oob || bits < 0) return false;
  const int64_t end = int64_t(msg->bit) + bits;
  // Every write of the coded sequence must have found its room here too: the first one at the
  // size now, the last one at most at the size after them all.
  if (msg->maxsize - msg->cursize < kMinFreeBytes ||
      int64_t(msg->maxsize) - ((end >> 3) + 1) < kMinFreeBytes) {
    return false;
  }
  AddUncompressed(msg, uncompressedBits);
  if (bits == 0) return true;
  uint8_t* dest = msg->data + (msg->bit >> 3);
  const int shift = msg->bit & 7;
  // The bits already in the first byte stay; everything from the first new bit on is replaced, and
  // the bytes after the last bit are cleared as a write clears them.
  uint64_t carry = dest[0] & ((1u << shift) - 1);
  for (int done = 0; done < bits; done += 64, coded += 8, dest += 8) {
    uint64_t word = LoadLE64(coded);
    if (bits - done < 64) word &= (uint64_t(1) << (bits - done)) - 1;
    StoreLE64(dest, carry | (word << shift));
    carry = shift != 0 ? word >> (64 - shift) : 0;
  }
  StoreLE64(dest, carry);
  msg->bit = int32_t(end);
  msg->cursize = int32_t(end >> 3) + 1;
  return true;
}

void MSG_WriteDelta(msg_t* msg, int32_t oldValue, int32_t newValue, int bits) {
  if (oldValue == newValue) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteBits(msg, newValue, bits);
}

void MSG_WriteString(msg_t* msg, const char* text) {
  WriteLimitedString(msg, text, Net::kMaxStringChars, "MSG_WriteString: MAX_STRING_CHARS exceeded");
}

void MSG_WriteBigString(msg_t* msg, const char* text) {
  WriteLimitedString(msg, text, Net::kBigInfoString,
                     "MSG_WriteBigString: BIG_INFO_STRING exceeded");
}

int32_t MSG_ReadBits(msg_t* msg, int bits) {
  uint32_t value = 0;
  int count;
  if (msg->oob) {
    int bytes = OutOfBandBytes(bits);
    count = bytes * 8;
    for (int i = 0; i < bytes; ++i) {
      int64_t index = int64_t(msg->readcount) + i;
      if (index >= 0 && index < msg->maxsize) value |= uint32_t(msg->data[index]) << (8 * i);
    }
    msg->readcount += bytes;
    msg->bit += count;
  } else {
    if (bits == 0 || bits < -32 || bits > 32) DropBadBits("MSG_ReadBits: bad bits %i", bits);
    count = bits < 0 ? -bits : bits;
    value = ReadStreamBits(msg, count);
  }
  if (bits < 0 && count < 32 && ((value >> (count - 1)) & 1) != 0) value |= ~0u << count;
  return int32_t(value);
}

int MSG_ReadByte(msg_t* msg) {
  int32_t value = MSG_ReadBits(msg, 8);
  return PastEnd(msg) ? -1 : value;
}

int MSG_ReadShort(msg_t* msg) {
  int32_t value = MSG_ReadBits(msg, 16);
  return PastEnd(msg) ? -1 : int16_t(value);
}

int32_t MSG_ReadLong(msg_t* msg) {
  int32_t value = MSG_ReadBits(msg, 32);
  return PastEnd(msg) ? -1 : value;
}

int32_t MSG_ReadDelta(msg_t* msg, int32_t oldValue, int bits) {
  if (MSG_ReadBits(msg, 1) != 0) return MSG_ReadBits(msg, bits);
  return oldValue;
}

void MSG_ReadData(msg_t* msg, void* data, int length) {
  uint8_t* bytes = static_cast<uint8_t*>(data);
  int done = msg->oob ? 0 : ReadCodedBytes(msg, bytes, length);
  for (; done < length; ++done) {
    int c = MSG_ReadByte(msg);
    bytes[done] = c == -1 ? 0xFF : uint8_t(c);
  }
}

const char* MSG_ReadString(msg_t* msg) {
  return ReadLimitedString(msg, stringBuffer, sizeof(stringBuffer), false);
}

const char* MSG_ReadStringLine(msg_t* msg) {
  return ReadLimitedString(msg, stringLineBuffer, sizeof(stringLineBuffer), true);
}

const char* MSG_ReadBigString(msg_t* msg) {
  return ReadLimitedString(msg, bigStringBuffer, sizeof(bigStringBuffer), false);
}
