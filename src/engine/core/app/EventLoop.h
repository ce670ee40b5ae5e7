// The event loop: drains the event queue, polling the terminal and the network whenever it runs
// dry, hands each event to its consumer and then delivers the loopback packets. Main thread only.
#pragma once

void Com_EventLoop();
