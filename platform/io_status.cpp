/*
 * Translates between Status values and plain numeric codes, and keeps two pieces of process-wide
 * state: the latest pending code and a FailureRecord. RecordIoFailure updates both, while
 * SetPendingIoError and TakePendingIoError touch the code alone. Nonzero codes are described by
 * turning them back into a Status, which supplies the wording.
 */
#include "platform/io_status.h"

#include <string>

namespace kleinweb {

namespace {
IoError pendingIoError = 0;
FailureRecord defaultRecord;
}  // namespace

IoError PendingCode(const Status& status) {
  switch (status.Kind()) {
    case StatusKind::Ok: return 0;
    case StatusKind::System: return static_cast<IoError>(status.SystemCode());
    case StatusKind::EndOfFile: return IoErrorShortRead;
    case StatusKind::NotOpen: return IoErrorNotOpen;
    case StatusKind::ShortWrite: return IoErrorShortWrite;
    case StatusKind::NotRegularFile: return IoErrorNotRegularFile;
    case StatusKind::DamagedTable: return 1010;
    case StatusKind::BadKeyLength: return 1020;
  }
  return 0;
}

Status StatusOfCode(int code) {
  switch (code) {
    case 0: return Status();
    case IoErrorShortRead: return Status::EndOfFile();
    case IoErrorNotOpen: return Status::NotOpen();
    case IoErrorShortWrite: return Status::ShortWrite();
    case IoErrorNotRegularFile: return Status::NotRegularFile();
    default: return Status::System(code);
  }
}

void SetPendingIoError(IoError code) { pendingIoError = code; }

IoError TakePendingIoError() {
  IoError code = pendingIoError;
  pendingIoError = 0;
  return code;
}

void RecordIoFailure(int code, const std::string& path, const std::string& action) {
  // A code of 0 would read as no error, so it becomes IoErrorNotOpen: 0 leaves 1001 pending, while
  // 2 stays 2.
  pendingIoError = static_cast<IoError>(code == 0 ? IoErrorNotOpen : code);
  defaultRecord.Note(StatusOfCode(code == 0 ? IoErrorNotOpen : code).At(path, action));
}

FailureRecord* DefaultFailureRecord() { return &defaultRecord; }

std::optional<IoFailure> FirstIoFailure() {
  if (!defaultRecord.HasFailure()) return std::nullopt;
  const Status& first = defaultRecord.First();
  return IoFailure{first.Path(), first.Action(), PendingCode(first)};
}

void ResetIoStatus() {
  pendingIoError = 0;
  // Assigned in place, so pointers already handed out by DefaultFailureRecord stay valid.
  defaultRecord = FailureRecord();
}

// 0 would turn into an ok Status, so its text comes straight from DescribeSystemCode.
std::string DescribeIoCode(int code) { return code == 0 ? DescribeSystemCode(0) : StatusOfCode(code).Reason(); }

std::string DescribeIoFailure(const IoFailure& failure) {
  return StatusOfCode(failure.code).At(failure.path, failure.action).Describe();
}

}  // namespace kleinweb
