/*
 * Runs a table of locale strings through Sys::ParseLocaleName and compares the whole result, or
 * its absence.
 */
#include <gtest/gtest.h>

#include "engine/core/Locale.h"

namespace {

using Sys::LocaleName;

TEST(Locale, ParsesLocaleNames) {
  // Language becomes lower case and country upper case. Text from a colon on is dropped, and a
  // name that doesn't start with a letter gives nullopt.
  struct Case {
    const char* name;
    std::optional<LocaleName> expected;
  } cases[] = {
      {"fr_FR.UTF-8", LocaleName{"fr", "FR", ".UTF-8"}},
      {"en_US.ISO_8859-1", LocaleName{"en", "US", ".ISO_8859-1"}},
      {"DE-at", LocaleName{"de", "AT", ""}},
      {"pt_BR:en_US", LocaleName{"pt", "BR", ""}},
      {"sr_RS@latin:en", LocaleName{"sr", "RS", "@latin"}},
      {"es", LocaleName{"es", "", ""}},
      {"es:fr", LocaleName{"es", "", ""}},
      {"nl.UTF-8", LocaleName{"nl", "UTF", "-8"}},  // any separator starts the country
      {"C", LocaleName{"c", "", ""}},
      {"", std::nullopt},
      {"_US", std::nullopt},
      {"1de", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Sys::ParseLocaleName(c.name), c.expected) << c.name;
}

}  // namespace
