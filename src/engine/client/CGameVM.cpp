/*
 * Takes the character, mouse and focus events and drops them.
 */
#include "engine/client/CGameVM.h"

CGameVM cgvm;

void CGameVM::CGameCharEvent(int) {}

void CGameVM::CGameMouseEvent(int, int) {}

void CGameVM::CGameMousePosEvent(int, int) {}

void CGameVM::CGameFocusEvent(bool) {}
