/*
 * Checks ErrorBase's printf-style error text and the error-code table. The text starts empty and
 * is cut to 4094 characters, while setErr still returns the full formatted length. Each later call
 * replaces the text whole, and copies of the object carry it. getErrcodeStr gives the table's text
 * for known codes and one fallback text for any other code, including neighbours just outside the
 * known ones.
 */
#include "cdc_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Holder : public orvel::ErrorBase {};

TEST(ErrorBase, FreshObjectHasEmptyText) {
  Holder h;
  EXPECT_STREQ(h.getErr(), "");
}

TEST(ErrorBase, KeepsUpTo4094CharactersAndReportsWholeLength) {
  Holder h;
  std::string exact(4094, 'x');
  EXPECT_EQ(h.setErr("%s", exact.c_str()), 4094);
  EXPECT_EQ(std::string(h.getErr()), exact);

  std::string longer(5000, 'y');
  // The return is the whole length, 5000 here, not the 4094 kept, so a caller can tell that the
  // text was cut.
  EXPECT_EQ(h.setErr("%s", longer.c_str()), 5000);
  EXPECT_EQ(std::strlen(h.getErr()), 4094u);
  EXPECT_EQ(std::string(h.getErr()), longer.substr(0, 4094));
}

TEST(ErrorBase, LaterTextReplacesEarlierAndCopiesCarryIt) {
  Holder h;
  h.setErr("first failure %d", 12345);
  h.setErr("%s", "second");
  EXPECT_STREQ(h.getErr(), "second");
  Holder copy = h;
  EXPECT_STREQ(copy.getErr(), "second");
}

TEST(ErrorCodes, TableAndFallback) {
  struct Case {
    int code;
    const char *text;
  } cases[] = {
      {0, "Ok"},
      {80001, "Post request miss job_type param"},
      {80006, "Http request send follower or learner node, get node state first"},
      {80016, "Post request del dump table job is not exist"},
      {80000, "Undefined Error code message"},
      {79999, "Undefined Error code message"},
      {80017, "Undefined Error code message"},
      {-1, "Undefined Error code message"},
      {1, "Undefined Error code message"},
  };
  for (const Case &c : cases) EXPECT_STREQ(orvel::getErrcodeStr(c.code), c.text) << c.code;
}

}  // namespace
