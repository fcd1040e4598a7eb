/*
 * Makes the failures that carry a text of their own and words failures in German for messages. A
 * failure starts with its kind, can be given a path and an action through At, and is worded only
 * when asked. Describe then sets action and path before the text from Reason, which goes by the
 * kind and leaves errno values to DescribeSystemCode.
 */
#include "platform/status.h"

#include <cerrno>
#include <string>

#include "platform/paths.h"

namespace kleinweb {

Status Status::DamagedTable(std::string what) {
  Status status(StatusKind::DamagedTable, 0);
  // The constructor taking a kind allocates the state, so it can be written to here without a
  // check.
  status.state_->message = std::move(what);
  return status;
}

Status Status::Refused(std::string message) {
  Status status(StatusKind::Refused, 0);
  status.state_->message = std::move(message);
  return status;
}

// Changes this status in place and hands its state on; the const overload copies first and calls
// this one on the copy. An ok status has no state to name a file in, hence the check.
Status Status::At(std::string path, std::string action) && {
  if (state_) {
    state_->path = std::move(path);
    state_->action = std::move(action);
  }
  // Without the move, *this would be copied, allocating a second state. Afterwards this object has
  // none and reads as ok.
  return std::move(*this);
}

const std::string& Status::Empty() {
  // The accessors return references even for an ok status, so the string must outlive the call.
  static const std::string empty;
  return empty;
}

std::string Status::Reason() const {
  switch (Kind()) {
    case StatusKind::Ok: return "";
    // The code is never 0 here: System(0) stored EIO, which reads "Ein-/Ausgabefehler".
    case StatusKind::System: return DescribeSystemCode(SystemCode());
    case StatusKind::EndOfFile: return "Datei endet vorzeitig";
    case StatusKind::NotOpen: return "Datei nicht ge\u00F6ffnet";
    case StatusKind::ShortWrite: return "Daten nicht vollst\u00E4ndig geschrieben";
    case StatusKind::NotRegularFile:
      return "Keine gew\u00F6hnliche Datei (ein Ger\u00E4t, eine Pipe oder ein Socket)";
    case StatusKind::DamagedTable: return "besch\u00E4digt: " + Message();
    case StatusKind::BadKeyLength: return "Ung\u00FCltige Schl\u00FCssell\u00E4nge";
    case StatusKind::Refused: return Message();
  }
  // Reached only by a value outside the enumerators. Leaving out a default lets compilers warn
  // when a new kind has no case.
  return "";
}

std::string Status::Describe() const {
  if (IsOk()) return "";
  // The message is already the whole text, so a path or action added by At is left out.
  if (Kind() == StatusKind::Refused) return Message();
  return Action() + " von " + ShownPath(Path()) + ": " + Reason();
}

std::string DescribeSystemCode(int code) {
  switch (code) {
    case ENOENT: return "Datei oder Verzeichnis nicht gefunden";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case ENOSPC: return "Kein Platz mehr auf dem Datenträger";
    case EFBIG: return "Datei zu groß";
    case EROFS: return "Datenträger ist schreibgeschützt";
    case EEXIST: return "Name ist bereits vergeben";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Verzeichnis";
    case EISDIR: return "Ist ein Verzeichnis";
    case EIO: return "Ein-/Ausgabefehler";
    case ELOOP: return "Verweis statt Datei gefunden";
    case ENOMEM: return "Zu wenig Speicher";
    case EMFILE:
    case ENFILE: return "Zu viele offene Dateien";
    case ENAMETOOLONG: return "Name zu lang";
    case ENOTEMPTY: return "Verzeichnis nicht leer";
    case EBUSY: return "Ger\u00E4t oder Datei belegt";
#ifdef ETXTBSY
    case ETXTBSY: return "Datei wird gerade ausgef\u00FChrt";
#endif
    case EXDEV: return "Verschieben zwischen Datentr\u00E4gern nicht m\u00F6glich";
#ifdef EDQUOT
    case EDQUOT: return "Speicherkontingent \u00FCberschritten";
#endif
    case EINVAL: return "Ung\u00FCltiges Argument";
    case EBADF: return "Ung\u00FCltiger Dateideskriptor";
    case ENXIO:
    case ENODEV: return "Ger\u00E4t nicht vorhanden";
    case EMLINK: return "Zu viele Verweise";
    case EPIPE: return "Gegenstelle geschlossen";
    // On Linux EWOULDBLOCK has the same value, so a case of its own would not compile there.
    case EAGAIN: return "Vor\u00FCbergehend nicht verf\u00FCgbar";
    case EINTR: return "Unterbrochen";
    case ETIMEDOUT: return "Zeit\u00FCberschreitung";
#ifdef ESTALE
    case ESTALE: return "Veraltete Netzwerkdatei";
#endif
    case ENOLCK: return "Keine Sperre verf\u00FCgbar";
    case EOVERFLOW: return "Wert zu gro\u00DF f\u00FCr den Datentyp";
    case ENOSYS:
    case EOPNOTSUPP: return "Vom System nicht unterst\u00FCtzt";
    case ECHILD: return "Kein Kindprozess";
    case ESRCH: return "Prozess nicht gefunden";
    case E2BIG: return "Argumentliste zu lang";
    case ENOEXEC: return "Programmdatei nicht ausf\u00FChrbar";
    // EDOM, 33 on Linux, has no case and gives "Systemfehler Nr. 33".
    default: return "Systemfehler Nr. " + std::to_string(code);
  }
}

}  // namespace kleinweb
