// The German reasons of failed file operations.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/io_status.h"

namespace kleinweb {
namespace {

TEST(DescribeIoCode, GermanTextOrTheNumber) {
  EXPECT_EQ(DescribeIoCode(ENOSPC), "Kein Platz mehr auf dem Datentr\u00E4ger");
  EXPECT_EQ(DescribeIoCode(EMFILE), "Zu viele offene Dateien");
  EXPECT_EQ(DescribeIoCode(EDOM), "Systemfehler Nr. " + std::to_string(EDOM));
  EXPECT_EQ(DescribeIoCode(4711), "Systemfehler Nr. 4711");
  // No code falls back to the system's own (English) text.
  for (int code = 1; code < 200; ++code) {
    EXPECT_EQ(DescribeIoCode(code).find(std::strerror(code)), std::string::npos) << code;
  }
  EXPECT_EQ(DescribeIoFailure(IoFailure{"1997_01/1.htm", "Schreiben", ENOSPC}),
            "Schreiben von 1997_01/1.htm: Kein Platz mehr auf dem Datentr\u00E4ger");
}

}  // namespace
}  // namespace kleinweb
