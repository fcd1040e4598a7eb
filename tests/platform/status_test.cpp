// The Status of a file operation: its German texts, the file and action it names, and the run's first
// failure.
#include "platform/host_system.h"
#include "platform/status.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace kleinweb {
namespace {

TEST(Status, SystemCodesHaveGermanTextsOrTheirNumber) {
  EXPECT_EQ(Status::System(ENOSPC).Reason(), "Kein Platz mehr auf dem Datentr\u00E4ger");
  EXPECT_EQ(Status::System(EMFILE).Reason(), "Zu viele offene Dateien");
  EXPECT_EQ(Status::System(EDOM).Reason(), "Systemfehler Nr. " + std::to_string(EDOM));
  EXPECT_EQ(Status::System(4711).Reason(), "Systemfehler Nr. 4711");
  // No code falls back to the system's own (English) text.
  for (int code = 1; code < 200; ++code) {
    EXPECT_EQ(DescribeSystemCode(code).find(std::strerror(code)), std::string::npos) << code;
  }
  // A failure the system did not explain is an input/output error.
  EXPECT_TRUE(Status::System(0).IsSystem(EIO));
}

TEST(Status, EachKindOfTheProgramHasItsOwnText) {
  const struct {
    Status status;
    StatusKind kind;
    const char* reason;
  } cases[] = {
      {Status(), StatusKind::Ok, ""},
      {Status::EndOfFile(), StatusKind::EndOfFile, "Datei endet vorzeitig"},
      {Status::NotOpen(), StatusKind::NotOpen, "Datei nicht ge\u00F6ffnet"},
      {Status::ShortWrite(), StatusKind::ShortWrite, "Daten nicht vollst\u00E4ndig geschrieben"},
      {Status::NotRegularFile(), StatusKind::NotRegularFile,
       "Keine gew\u00F6hnliche Datei (ein Ger\u00E4t, eine Pipe oder ein Socket)"},
      {Status::DamagedTable("Kopf zu kurz"), StatusKind::DamagedTable, "besch\u00E4digt: Kopf zu kurz"},
      {Status::Refused("bku.htm bleibt unver\u00E4ndert."), StatusKind::Refused, "bku.htm bleibt unver\u00E4ndert."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.Kind(), c.kind) << c.reason;
    EXPECT_EQ(c.status.Reason(), c.reason);
    EXPECT_EQ(c.status.IsOk(), c.kind == StatusKind::Ok) << c.reason;
    EXPECT_EQ(c.status.SystemCode(), 0) << c.reason;  // only a system error has an errno value
  }
  EXPECT_EQ(Status::DamagedTable("Kopf zu kurz").Message(), "Kopf zu kurz");
}

TEST(Status, DescribeNamesTheActionAndTheFileAsAMessageShowsIt) {
  // The path with the system's own separator: 1997_01\1.htm on Windows.
  EXPECT_EQ(Status::System(ENOSPC).At("1997_01/1.htm", "Schreiben").Describe(),
            "Schreiben von 1997_01" + std::string(1, HostDirectorySeparator()) +
                "1.htm: Kein Platz mehr auf dem Datentr\u00E4ger");
  EXPECT_EQ(Status::EndOfFile().At("1997-01.DBT", "Lesen").Describe(),
            "Lesen von 1997-01.DBT: Datei endet vorzeitig");
  // A control byte in a name cannot move the reader's cursor.
  EXPECT_EQ(Status::System(EACCES).At("a\x1b[2Jb", "\u00D6ffnen").Describe(),
            "\u00D6ffnen von a\\x1B[2Jb: Zugriff verweigert");
  // A refused step's message says it all, whatever file it names.
  EXPECT_EQ(Status::Refused("Die Sperrdatei bku.lck kann nicht gesperrt werden").At("bku.lck", "Sperren").Describe(),
            "Die Sperrdatei bku.lck kann nicht gesperrt werden");
  // An ok Status stays ok and names nothing.
  const Status ok = Status().At("x", "Lesen");
  EXPECT_TRUE(ok.IsOk());
  EXPECT_EQ(ok.Path(), "");
  EXPECT_EQ(ok.Describe(), "");
}

TEST(Status, CopiesAreIndependent) {
  const Status original = Status::System(EIO).At("TEMP1.NDX", "Lesen");
  Status copy = original;
  copy = std::move(copy).At("bku.htm", "Schreiben");
  EXPECT_EQ(original.Path(), "TEMP1.NDX");
  EXPECT_EQ(original.Action(), "Lesen");
  EXPECT_EQ(copy.Path(), "bku.htm");
  EXPECT_TRUE(copy.IsSystem(EIO));
  copy = Status();
  EXPECT_TRUE(copy.IsOk());
  EXPECT_FALSE(original.IsOk());
}

TEST(FailureRecord, KeepsTheFirstFailureOnly) {
  FailureRecord record;
  record.Note(Status());
  EXPECT_FALSE(record.HasFailure());
  EXPECT_TRUE(record.First().IsOk());
  record.Note(Status::System(ENOSPC).At("2.htm", "Schreiben"));
  record.Note(Status::System(EIO).At("3.htm", "Schlie\u00DFen"));
  record.Note(Status());
  ASSERT_TRUE(record.HasFailure());
  EXPECT_EQ(record.First().Describe(), "Schreiben von 2.htm: Kein Platz mehr auf dem Datentr\u00E4ger");
}

}  // namespace
}  // namespace kleinweb
