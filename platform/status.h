// The result of an operation that can fail: ok, or what went wrong, where, and while doing what.
//
// A Status is ok, the operating system's refusal (its errno value, on Windows too), or a failure of
// the program's own kind: a read that met the end of the file, an operation on a file that is not open,
// a write the system took only part of, a device, pipe or socket where a file belongs, a damaged table,
// a key length an index cannot hold, or a step refused with a message that says it all. It can name the
// file and the action ("Lesen", "Schreiben", "Anlegen", "Öffnen", "Schließen", ...) and carry a message
// (what is damaged).
//
// An ok Status holds nothing and costs a pointer to pass; only a failure allocates.
//
// A value that comes with a Status is handed back through an out-parameter, the Status being the
// function's result: a short read hands back the bytes it got together with its EndOfFile status.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

namespace kleinweb {

enum class StatusKind : std::uint8_t {
  Ok,
  System,          // the operating system's error: SystemCode() is the errno value
  EndOfFile,       // fewer bytes than asked for: the end of the file
  NotOpen,         // an operation on a file that is not open
  ShortWrite,      // the system took fewer bytes than handed over
  NotRegularFile,  // a device, pipe or socket where a file belongs
  DamagedTable,    // a table whose layout does not hold: Message() says what is wrong
  BadKeyLength,    // an index key length outside 1 to the page's limit
  Refused,         // a step that did not go through: Message() is the whole German text
};

class Status {
 public:
  Status() = default;
  Status(const Status& other) : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) state_ = other.state_ ? std::make_unique<State>(*other.state_) : nullptr;
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  // The system's errno value `code`; 0 stands for a failure the system did not explain (EIO).
  static Status System(int code) { return Status(StatusKind::System, code != 0 ? code : EIO); }
  static Status EndOfFile() { return Status(StatusKind::EndOfFile, 0); }
  static Status NotOpen() { return Status(StatusKind::NotOpen, 0); }
  static Status ShortWrite() { return Status(StatusKind::ShortWrite, 0); }
  static Status NotRegularFile() { return Status(StatusKind::NotRegularFile, 0); }
  static Status DamagedTable(std::string what);
  static Status BadKeyLength() { return Status(StatusKind::BadKeyLength, 0); }
  static Status Refused(std::string message);

  bool IsOk() const { return state_ == nullptr; }
  StatusKind Kind() const { return state_ ? state_->kind : StatusKind::Ok; }
  bool IsEndOfFile() const { return Kind() == StatusKind::EndOfFile; }
  // The errno value of a System status, 0 for every other kind.
  int SystemCode() const { return Kind() == StatusKind::System ? state_->code : 0; }
  bool IsSystem(int code) const { return SystemCode() == code && code != 0; }

  const std::string& Path() const { return state_ ? state_->path : Empty(); }
  const std::string& Action() const { return state_ ? state_->action : Empty(); }
  const std::string& Message() const { return state_ ? state_->message : Empty(); }

  // The same failure, naming the file and the action; an ok Status stays ok.
  Status At(std::string path, std::string action) &&;
  Status At(std::string path, std::string action) const& {
    return Status(*this).At(std::move(path), std::move(action));
  }

  // The reason alone, in German ("Datei oder Verzeichnis nicht gefunden", "Datei endet vorzeitig", ...).
  std::string Reason() const;
  // "Schreiben von 1997_01/1.htm: Kein Platz mehr auf dem Datenträger": the action, the file as a
  // message shows it and the reason, in UTF-8; for Refused its message alone, for ok nothing.
  std::string Describe() const;

 private:
  struct State {
    StatusKind kind;
    int code;
    std::string path;
    std::string action;
    std::string message;
  };

  Status(StatusKind kind, int code) : state_(std::make_unique<State>(State{kind, code, {}, {}, {}})) {}
  static const std::string& Empty();

  std::unique_ptr<State> state_;
};

// The reason for the system's errno value `code`, in German; "Systemfehler Nr. <code>" for a code without
// a text of its own, never the system's own (English) text.
std::string DescribeSystemCode(int code);

// The first failure of a run that matters to it, with the file and the action. What notes failures
// here decides what matters: a read that merely met the end of a file does not.
class FailureRecord {
 public:
  // Keeps `status` when it is a failure and the first one.
  void Note(const Status& status) {
    if (!status.IsOk() && first_.IsOk()) first_ = status;
  }
  bool HasFailure() const { return !first_.IsOk(); }
  // The first failure noted; ok when there was none.
  const Status& First() const { return first_; }

 private:
  Status first_;
};

}  // namespace kleinweb
