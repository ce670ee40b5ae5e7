// libjpeg's error manager for the JPEG reader and encoder: a fatal library error keeps the
// library's message and jumps back to the error point, so no object with a destructor may live
// in the frames between that setjmp and libjpeg. The library's other messages are logged at
// notice level.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// After the C headers it needs and does not include itself.
#include <jpeglib.h>

struct JpegErrorManager {
  jpeg_error_mgr library;  // first, so that the library's pointer to it is one to this record
  std::jmp_buf errorPoint;
  char message[JMSG_LENGTH_MAX];
};

// Installs the handlers; the result goes into the (de)compressor's err field.
jpeg_error_mgr* JPEG_InitErrorManager(JpegErrorManager* manager);
