/*
 * Holds the reader's out-of-line parts: the reads handed to the message's own functions, the debug
 * lines and the fatal errors. A cursor comes in by value and goes back as the result, so the
 * caller must store what it gets.
 */
#include "engine/network/FieldReader.h"

#include "engine/core/System.h"
#include "engine/network/DeltaCoding.h"

FieldReader::StorageEndRead FieldReader::ReadAtStorageEnd(msg_t* msg, int32_t position, int count) {
  msg->bit = position;
  uint32_t value = uint32_t(MSG_ReadBits(msg, count));
  return {value, msg->bit};
}

FieldReader::Cursor FieldReader::ReadDataAt(Cursor cursor, void* data, int length) {
  // Until something has been read, the message still holds the right position and count.
  if (cursor.moved) {
    cursor.msg->bit = cursor.Position();
    cursor.msg->readcount = cursor.ReadCount();
  }
  MSG_ReadData(cursor.msg, data, length);
  // What the message's reader left is the position now.
  cursor.MoveTo(cursor.msg->bit);
  // MoveTo marks the cursor as moved, which would derive the read count from the position. Taking
  // the message's own count and clearing the mark afterwards keeps the count exactly as
  // MSG_ReadData left it.
  cursor.startReadCount = cursor.msg->readcount;
  cursor.moved = false;
  return cursor;
}

bool FieldReader::PrintsEntities() { return DeltaCoding::ShowEntities(); }

void FieldReader::FailOutOfBand() { Sys::Error("FieldReader over an out-of-band message"); }

void FieldReader::DropBadBits(int bits) { Sys::Drop("MSG_ReadBits: bad bits %i", bits); }

void FieldReader::DropBadEntityNumber(int number) {
  Sys::Drop("Bad delta entity number: %i", number);
}

void FieldReader::DropBadEntityCount() { Sys::Drop("invalid entityState field count"); }

void FieldReader::PrintInteger(const netField_t& field, int32_t value) {
  DeltaCoding::Notice("%s:%i ", field.name, value);
}

void FieldReader::PrintFloat(const netField_t& field, uint32_t word) {
  DeltaCoding::Notice("%s:%f ", field.name, std::bit_cast<float>(word));
}

void FieldReader::PrintEntity(const char* format, int readCount, int number) {
  DeltaCoding::Notice(format, readCount, number);
}

void FieldReader::PrintBits(int startCount, int startBit, int count, int bit) {
  DeltaCoding::Notice(" (%i bits)", DeltaCoding::BitMeasure(count, bit) -
                                        DeltaCoding::BitMeasure(startCount, startBit));
}
