/*
 * Creates and deletes the query pairs together; shutdown also zeroes each record, leaving no old
 * query names behind.
 */
#include "engine/renderer/gl/VisTestQueries.h"

VisTestQuery visTestQueries[kMaxVisTests];

void R_InitVisTestQueries() {
  for (VisTestQuery& test : visTestQueries) {
    glGenQueries(2, test.queries);
    test.issued = false;
  }
}

void R_ShutdownVisTestQueries() {
  for (VisTestQuery& test : visTestQueries) {
    glDeleteQueries(2, test.queries);
    test = {};
  }
}
