// The pending I/O error and the process's failure record, for code that takes failures from there
// rather than from the Status its calls return (platform/status.h).
//
// Every file operation that fails leaves its code as the pending I/O error (0 = none; a later failure
// overwrites an earlier one) and the work goes on. Taking the code returns it and resets it to 0.
//
// A ByteFile reports to DefaultFailureRecord() unless it is told otherwise; the run driver reports its
// first failure at the end and ends with exit code 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"

namespace kleinweb {

using IoError = std::uint16_t;

// Pending codes of our own; all other codes are the operating system's errno values.
inline constexpr IoError IoErrorShortRead = 1000;  // fewer bytes than asked for: the end of the file
inline constexpr IoError IoErrorNotOpen = 1001;    // an operation on a file that is not open
inline constexpr IoError IoErrorShortWrite = 1002; // the system took fewer bytes than handed over
inline constexpr IoError IoErrorNotRegularFile = 1003;  // a device, pipe or socket where a file belongs

struct IoFailure {
  std::string path;
  std::string action;  // "Lesen", "Schreiben", "Anlegen", "Öffnen", "Schließen", ...
  int code = 0;        // errno value or one of the codes above
};

// The pending code that stands for `status`, 0 for ok.
IoError PendingCode(const Status& status);
// The Status a pending code stands for.
Status StatusOfCode(int code);

// Leaves `code` as the pending I/O error only.
void SetPendingIoError(IoError code);
// Returns the pending I/O error and resets it to 0.
IoError TakePendingIoError();
// Leaves `code` pending and notes the failure in the default record.
void RecordIoFailure(int code, const std::string& path, const std::string& action);
// The failure record a ByteFile reports to unless told otherwise.
FailureRecord* DefaultFailureRecord();
std::optional<IoFailure> FirstIoFailure();
// Forgets the pending error and the default record's failure (start of a run, tests).
void ResetIoStatus();

// A German message for the screen or standard error, naming the file and the reason, in UTF-8.
std::string DescribeIoFailure(const IoFailure& failure);
// The reason alone ("Datei oder Verzeichnis nicht gefunden", "Kein Platz mehr auf dem Gerät", ...).
std::string DescribeIoCode(int code);

}  // namespace kleinweb
