#include "engine/server/Challenges.h"

ChallengeManager& SV_Challenges() {
  static ChallengeManager manager;
  return manager;
}

std::string ChallengeManager::Generate(const netadr_t&) { return ""; }
bool ChallengeManager::Match(const netadr_t&, const std::string&, Clock::duration*) { return false; }
void ChallengeManager::Cleanup() {}
void ChallengeManager::Clear() { challenges_.clear(); }
