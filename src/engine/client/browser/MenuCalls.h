// The server browser as the cgame module's menus drive it: entries read by index, the flag that
// says which entries a menu shows, the pinging of the shown entries a few at a time, and single
// servers' full status. Sources are Browser::Source values; indexes are compared unsigned, so a
// negative one lies beyond every list. Main thread only.
#pragma once

#include <string>

namespace Browser {

// The entry as an info string cut to a buffer of size bytes; empty for size 0 or less.
std::string MenuServerInfo(int source, int index, int size);
// The entry's ping; -1 for another source or an index beyond the list.
int MenuServerPing(int source, int index);
// Index -1 marks every entry of the list, whatever its count.
void MenuMarkServerVisible(int source, int index, bool visible);
bool MenuServerIsVisible(int source, int index);
// Every entry of the list: not answered, ping unknown, no attempts.
void MenuResetPings(int source);
// Collects the ping answers and sends the next pings the spacing cvars allow at time now (engine
// milliseconds); true while pinging goes on.
bool MenuUpdateVisiblePings(int source, int now);
// The status of the server the address names, cut to a buffer of size bytes, and 1 once it
// arrived; asks (or asks again after "cl_serverStatusResendTime") and answers 0 until then.
int MenuServerStatus(const std::string& address, int size, int now, std::string& status);
// Frees every status slot.
void MenuResetServerStatus();

}  // namespace Browser
