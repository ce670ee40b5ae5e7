// Info strings: key/value pairs as text, a backslash before every key and every value
// ("\name\Bob\rate\25000"). Keys compare ignoring ASCII case here; the map form compares them
// exactly. Keys and values never contain a backslash.
//
// Main thread only: Info_ValueForKey returns its result in static buffers.
#pragma once

#include <map>
#include <string>
#include <string_view>

// Buffer sizes, terminator included, of ordinary and big info strings.
constexpr int kMaxInfoString = 1024;
constexpr int kBigInfoString = 8192;

using InfoMap = std::map<std::string, std::string>;

// The value of the first pair whose key matches, or "" (also for null arguments and a string that
// ends inside a key). Two static buffers are used in turn, so the results of two consecutive calls
// can be used together. An info string of kBigInfoString characters or more drops the game.
const char* Info_ValueForKey(const char* info, const char* key);

// Replaces the key's pair; a null or empty value only removes it. info must have room for
// kBigInfoString bytes with big, kMaxInfoString without. Keys or values holding a backslash, a
// semicolon or a double quote are refused with a notice; a pair that does not fit is dropped with a
// notice. An info string already at the limit drops the game.
void Info_SetValueForKey(char* info, const char* key, const char* value, bool big);

// Removes the first pair whose key matches. An info string of limit characters or more drops the
// game.
void Info_RemoveKey(char* info, const char* key, int limit);

// Logs every key (padded to 20 characters) and value as notices, one line each.
void Info_Print(const char* info);

// The first character (the leading backslash) is skipped; pairs with an empty key are left out and
// a later pair replaces an earlier one with the same key.
InfoMap InfoStringToMap(std::string_view info);
// Pairs in key order; empty values are left out, pairs holding a backslash are refused with a
// notice.
std::string InfoMapToString(const InfoMap& map);
