// The built-in script commands ("echo", "vstr", "if" and the command lists) register themselves;
// this header holds what plain code calls directly.
#pragma once

// Size of the buffer Cmd_DefaultCfgExtension works in, terminator included.
constexpr int kCfgNameSize = 64;

// Appends ".cfg" to a configuration file name in a kCfgNameSize buffer unless its last path
// component already has an extension; a longer result is cut to fit.
void Cmd_DefaultCfgExtension(char* name);
