/*
 * Keeps two process-wide records of failed file operations and turns their codes into German text.
 * One record is a slot that a new failure overwrites and that reading empties; the other keeps the
 * first recorded failure until ResetIoStatus clears it. RecordIoFailure feeds both and
 * SetPendingIoError the slot alone, so the caller's choice decides whether a failure counts for
 * the whole run. A message is built from a stored failure by escaping its path and looking up its
 * code.
 */
#include "platform/io_status.h"

#include <cerrno>
#include <string>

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
  // A code of 0 would read as "no error" in the pending slot, so IoErrorNotOpen stands in for it
  // there.
  pendingIoError = static_cast<IoError>(code == 0 ? IoErrorNotOpen : code);
  // Later failures leave the stored one alone, since they are often consequences of the first.
  if (!firstFailure) firstFailure = IoFailure{path, action, code};
}

const std::optional<IoFailure>& FirstIoFailure() { return firstFailure; }

void ResetIoStatus() {
  pendingIoError = 0;
  firstFailure.reset();
}

std::string DescribeIoCode(int code) {
  // The codes of our own start at 1000, above the usual errno values, so they can share one switch
  // without two case labels colliding.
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
    case ENOMEM: return "Zu wenig Speicher";
    case EMFILE: case ENFILE: return "Zu viele offene Dateien";
    case ENAMETOOLONG: return "Name zu lang";
    case ENOTEMPTY: return "Verzeichnis nicht leer";
    case EBUSY: return "Ger\u00E4t oder Datei belegt";
#ifdef ETXTBSY
    // Not every system defines this errno name; without the guard the switch would not compile
    // there.
    case ETXTBSY: return "Datei wird gerade ausgef\u00FChrt";
#endif
    case EXDEV: return "Verschieben zwischen Datentr\u00E4gern nicht m\u00F6glich";
#ifdef EDQUOT
    case EDQUOT: return "Speicherkontingent \u00FCberschritten";
#endif
    case EINVAL: return "Ung\u00FCltiges Argument";
    case EBADF: return "Ung\u00FCltiger Dateideskriptor";
    case ENXIO: case ENODEV: return "Ger\u00E4t nicht vorhanden";
    case EMLINK: return "Zu viele Verweise";
    case EPIPE: return "Gegenstelle geschlossen";
    case EAGAIN: return "Vor\u00FCbergehend nicht verf\u00FCgbar";
    case EINTR: return "Unterbrochen";
    case ETIMEDOUT: return "Zeit\u00FCberschreitung";
#ifdef ESTALE
    case ESTALE: return "Veraltete Netzwerkdatei";
#endif
    case ENOLCK: return "Keine Sperre verf\u00FCgbar";
    case EOVERFLOW: return "Wert zu gro\u00DF f\u00FCr den Datentyp";
    case ENOSYS: case EOPNOTSUPP: return "Vom System nicht unterst\u00FCtzt";
    case ECHILD: return "Kein Kindprozess";
    case ESRCH: return "Prozess nicht gefunden";
    case E2BIG: return "Argumentliste zu lang";
    case ENOEXEC: return "Programmdatei nicht ausf\u00FChrbar";
    default: return "Systemfehler Nr. " + std::to_string(code);
  }
}

std::string DescribeIoFailure(const IoFailure& failure) {
  return failure.action + " von " + ShownPath(failure.path) + ": " + DescribeIoCode(failure.code);
}

}  // namespace kleinweb
