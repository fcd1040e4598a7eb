#include "platform/io_status.h"

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace kleinweb {

namespace {
IoError pendingIoError = 0;
std::optional<IoFailure> firstFailure;
}  // namespace

void SetPendingIoError(IoError code) { pendingIoError = code; }

IoError TakePendingIoError() {
  IoError code = pendingIoError;
  pendingIoError = 0;
  return code;
}

void RecordIoFailure(int code, const std::string& path, const std::string& action) {
  pendingIoError = static_cast<IoError>(code == 0 ? IoErrorNotOpen : code);
  if (!firstFailure) firstFailure = IoFailure{path, action, code};
}

const std::optional<IoFailure>& FirstIoFailure() { return firstFailure; }

void ResetIoStatus() {
  pendingIoError = 0;
  firstFailure.reset();
}

std::string DescribeIoCode(int code) {
  switch (code) {
    case IoErrorShortRead: return "Datei endet vorzeitig";
    case IoErrorNotOpen: return "Datei nicht geöffnet";
    case IoErrorShortWrite: return "Daten nicht vollständig geschrieben";
    case IoErrorNotRegularFile: return "Keine gewöhnliche Datei (ein Gerät, eine Pipe oder ein Socket)";
    case ENOENT: return "Datei oder Verzeichnis nicht gefunden";
    case EACCES: case EPERM: return "Zugriff verweigert";
    case ENOSPC: return "Kein Platz mehr auf dem Datenträger";
    case EFBIG: return "Datei zu groß";
    case EROFS: return "Datenträger ist schreibgeschützt";
    case EEXIST: return "Name ist bereits vergeben";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Verzeichnis";
    case EISDIR: return "Ist ein Verzeichnis";
    case EIO: return "Ein-/Ausgabefehler";
    case ELOOP: return "Verweis statt Datei gefunden";
    default: {
      std::string text = "Fehler ";
      text += std::to_string(code);
      if (code > 0 && code < 1000) {
        text += " (";
        text += std::strerror(code);
        text += ")";
      }
      return text;
    }
  }
}

std::string DescribeIoFailure(const IoFailure& failure) {
  return failure.action + " von " + ShownPath(failure.path) + ": " + DescribeIoCode(failure.code);
}

}  // namespace kleinweb
