// The compile report without a GL: the info-log formats of the driver families and the annotated
// listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/glsl/CompileReport.h"

namespace {

// An error without its message, which keeps the expected tables short. Column -1 means that the
// log gave none, and an empty token that none was read. The defaulted comparison lets whole
// vectors be compared, order included.
struct Record {
  int line, column;
  std::string token;
  bool operator==(const Record&) const = default;
};

std::vector<Record> Records(const std::string& log, glDriverVendor_t vendor) {
  std::vector<Record> records;
  for (const GLSL_InfoLogError& error : GLSL_ParseInfoLog(log, vendor)) {
    records.push_back({error.line, error.column, error.token});
  }
  return records;
}

TEST(CompileReport, EachDriverFamilysLogFormatIsRead) {
  // Mesa writes "0:line(column):". "0:7:" has no column and is kept with -1, but a line without
  // digits, "0:x(1)", or a parenthesis without digits, "0:8(:", drops the record.
  const struct {
    glDriverVendor_t vendor;
    std::string log;
    std::vector<Record> records;
  } cases[] = {
      {glDriverVendor_t::MESA,
       "0:12(5): error: `y' undeclared\n0:3(10): warning: unused\nno position here\n"
       "0:x(1): error: odd\n0:7: error: no column\n0:8(: error: no column digits\n",
       {{12, 5, ""}, {3, 10, ""}, {7, -1, ""}}},
      {glDriverVendor_t::INTEL,
       "ERROR: 0:12: 'x' : undeclared identifier\nERROR: 1 compilation errors.  No code "
       "generated.\n"
       "ERROR: 0:99999999999: too long\n",
       {{12, -1, ""}}},
      {glDriverVendor_t::ATI,
       "ERROR: 2:44: 'main' : function already has a body\n",
       {{44, -1, ""}}},
      {glDriverVendor_t::NVIDIA,
       "0(12) : error C0000: syntax error, unexpected '}' at token \"}\"\n"
       "0(3) : warning C7022: unrecognized profile specifier \"a\" \"core\"\n"
       "0(4\nno parenthesis\n",
       {{12, -1, "}"}, {3, -1, "core"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.vendor));
    EXPECT_EQ(Records(c.log, c.vendor), c.records);
  }
  std::vector<GLSL_InfoLogError> errors =
      GLSL_ParseInfoLog("0:2(1): error: syntax error\n", glDriverVendor_t::MESA);
  ASSERT_EQ(errors.size(), 1u);
  // The message is the whole log line without its line feed, position included.
  EXPECT_EQ(errors[0].message, "0:2(1): error: syntax error");
}

TEST(CompileReport, AnUnknownDriverIsNamedAndYieldsNoRecords) {
  // Suppression is a global setting. It is off while the capture waits for the warning, so that
  // the warning is not held back.
  Log::Suppression().enabled = false;
  TestSupport::CaptureTarget capture;
  EXPECT_TRUE(GLSL_ParseInfoLog("0:2(1): error\n", glDriverVendor_t::UNKNOWN).empty());
  EXPECT_TRUE(capture.Contains("Unable to parse shader info log errors: unknown format"));
  // Only EXPECTs stand above, which do not leave the test, so this line is reached even when one
  // fails. An ASSERT there could leave suppression off for later tests.
  Log::Suppression().enabled = true;
}

TEST(CompileReport, TheListingNumbersLinesAsTheCompilerDid) {
  const std::string source =
      "#version 450 core\n"
      "int x = y;\n"
      "#line 10000 // piece.glsl\n"
      "piece one\n"
      "#line 3\n"
      "after\n"
      "not listed without LF";
  // The errors stand in the order in which their lines are listed, not by number: 10000 comes
  // before 3 because the second #line sets the count back.
  const std::vector<GLSL_InfoLogError> errors = {
      {2, 9, "", "0:2(9): error: `y' undeclared"},
      {10000, -1, "", "0:10000: error: in the piece"},
      {3, -1, "", "0:3: error: after the piece"},
  };
  // A #line directive is itself numbered one below its target, so the line after it gets the
  // number it names. The marker allows six characters for "   2: ", so column 9 has 14 dashes
  // before its caret. Without a column the whole line is underlined, and the last line, lacking
  // its line feed, is left out.
  EXPECT_EQ(GLSL_AnnotatedListing(source, errors, 450),
            "   1: #version 450 core\n"
            "   2: int x = y;\n"
            "--------------^-\n0:2(9): error: `y' undeclared\n\n"
            "9999: #line 10000 // piece.glsl\n"
            "10000: piece one\n"
            "^^^^^^^^^^^^^^^\n0:10000: error: in the piece\n\n"
            "   2: #line 3\n"
            "   3: after\n"
            "^^^^^^^^^^^\n0:3: error: after the piece\n\n");
  // Before GLSL 3.30 the line after "#line N" is N + 1.
  const std::vector<GLSL_InfoLogError> old = {{10001, -1, "", "piece"}, {4, -1, "", "after"}};
  EXPECT_EQ(GLSL_AnnotatedListing(source, old, 130),
            "   1: #version 450 core\n"
            "   2: int x = y;\n"
            "10000: #line 10000 // piece.glsl\n"
            "10001: piece one\n"
            "^^^^^^^^^^^^^^^\npiece\n\n"
            "   3: #line 3\n"
            "   4: after\n"
            "^^^^^^^^^^^\nafter\n\n");
}

TEST(CompileReport, MarkersPointAtTheColumnOrTheToken) {
  // Each marker is six characters plus one per character of the line. "foo(bar);" at column 5
  // gives 6 + 4 dashes, the caret and 4 more dashes.
  const struct {
    const char* what;
    std::string line;
    GLSL_InfoLogError error;
    std::string marker;
  } cases[] = {
      {"a column", "foo(bar);", {1, 5, "", "m"}, "----------^----"},
      {"tabs are kept", "\t\tx = y;", {1, 7, "", "m"}, "------\t\t----^-"},
      {"tabs alone count as columns", "\t\t\t", {1, 2, "", "m"}, "-------^-"},
      {"a column past the line", "ab", {1, 3, "", "m"}, "^^^^^^^^"},
      {"a token", "\ta + b + a;", {1, -1, "a", "m"}, "------\t^-------^-"},
      {"a token not in the line", "x;", {1, -1, "zz", "m"}, "--------"},
      {"an empty line", "", {1, 3, "a", "m"}, "^^^^^^"},
  };
  // A tab counts as one column and is copied into the marker to keep it aligned, except in a line
  // of tabs alone. A token is marked wherever it occurs, and one that is not found leaves only
  // dashes. A column past the end, or an empty line, falls back to carets all along.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string listing = GLSL_AnnotatedListing(c.line + "\n", {c.error}, 450);
    EXPECT_EQ(listing, "   1: " + c.line + "\n" + c.marker + "\nm\n\n");
  }
  // A record whose line has passed holds back the ones behind it.
  std::string listing = GLSL_AnnotatedListing(
      "a\nb\nc\n", {{2, -1, "", "two"}, {1, -1, "", "one"}, {3, -1, "", "three"}}, 450);
  EXPECT_EQ(listing.find("one"), std::string::npos);
  EXPECT_EQ(listing.find("three"), std::string::npos);
  EXPECT_NE(listing.find("two"), std::string::npos);
}

}  // namespace
