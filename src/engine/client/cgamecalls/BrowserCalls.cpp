/*
 * Answers the cgame module's requests to the server browser by passing them to the Browser
 * functions and the client's server count. The minor number picks a message type; its handler
 * takes the decoded inputs first and writes the reply through the trailing reference parameters. A
 * minor outside the switch returns false before the reader is touched, so the caller can still
 * offer the same message elsewhere. Nothing is kept between calls here.
 */
#include "engine/client/cgamecalls/BrowserCalls.h"

#include <string>

#include "engine/client/browser/MenuCalls.h"
#include "engine/client/browser/ServerList.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/core/System.h"

namespace CGameCalls {

bool BrowserCall(uint32_t minor, IPC::Reader& reader, IPC::Channel& channel) {
  using namespace CGame;
  switch (minor) {
    case LANGetNumServersMsg::id:
      channel.HandleMsg<LANGetNumServersMsg>(
          reader, [](int32_t source, int32_t& count) { count = CL_ServerCount(source); });
      return true;
    case LANGetServerInfoMsg::id:
      channel.HandleMsg<LANGetServerInfoMsg>(
          reader, [](int32_t source, int32_t index, int32_t size, std::string& info) {
            info = Browser::MenuServerInfo(source, index, size);
          });
      return true;
    case LANGetServerPingMsg::id:
      channel.HandleMsg<LANGetServerPingMsg>(reader,
                                             [](int32_t source, int32_t index, int32_t& ping) {
                                               ping = Browser::MenuServerPing(source, index);
                                             });
      return true;
    // The browser function is itself the handler, so its parameters have to accept the message's
    // inputs in their order.
    case LANMarkServerVisibleMsg::id:
      channel.HandleMsg<LANMarkServerVisibleMsg>(reader, Browser::MenuMarkServerVisible);
      return true;
    case LANServerIsVisibleMsg::id:
      channel.HandleMsg<LANServerIsVisibleMsg>(
          reader, [](int32_t source, int32_t index, bool& visible) {
            visible = Browser::MenuServerIsVisible(source, index);
          });
      return true;
    // The module sends no time of its own: the engine's clock is read at the moment of the call
    // and passed on.
    case LANUpdateVisiblePingsMsg::id:
      channel.HandleMsg<LANUpdateVisiblePingsMsg>(reader, [](int32_t source, bool& pinging) {
        pinging = Browser::MenuUpdateVisiblePings(source, Sys::Milliseconds());
      });
      return true;
    case LANResetPingsMsg::id:
      channel.HandleMsg<LANResetPingsMsg>(reader, Browser::MenuResetPings);
      return true;
    // Two results go back: the text that the browser writes into status, and its return value as
    // result.
    case LANServerStatusMsg::id:
      channel.HandleMsg<LANServerStatusMsg>(reader, [](const std::string& address, int32_t size,
                                                       std::string& status, int32_t& result) {
        result = Browser::MenuServerStatus(address, size, Sys::Milliseconds(), status);
      });
      return true;
    case LANResetServerStatusMsg::id:
      // The one message here that goes through HandleMsgKeepingPermission; keep that difference
      // when merging or moving cases.
      channel.HandleMsgKeepingPermission<LANResetServerStatusMsg>(reader,
                                                                  Browser::MenuResetServerStatus);
      return true;
    default:
      return false;
  }
}

}  // namespace CGameCalls
