/*
 * Formats libjpeg's messages: a fatal one is kept in the caller's record before the jump, any
 * other is logged.
 */
#include "engine/renderer/imagefiles/LibjpegHandlers.h"

#include "engine/core/Log.h"

namespace {

void ErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->errorPoint, 1);
}

void OutputMessage(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  Log::Notice("%s", message);
}

}  // namespace

jpeg_error_mgr* JPEG_InitErrorManager(JpegErrorManager* manager) {
  // The library fills in its whole table of handlers here, so the two replacements have to come
  // after it.
  jpeg_error_mgr* library = jpeg_std_error(&manager->library);
  library->error_exit = ErrorExit;
  library->output_message = OutputMessage;
  manager->message[0] = '\0';
  return library;
}
