// Text between the program and the Windows wide-character API. Included by the Windows files of this
// folder only.
//
// The program keeps every path and screen text in UTF-8; the system's names are UTF-16. Paths are
// handed over with "/" as separator, which the wide-character file functions take as well as "\".
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h names its A/W pairs by macros; these two are also the names of the program's own
// functions (FileSystem::RemoveDirectory, the console's DeleteFile). The W functions are called by name.
#undef DeleteFile
#undef RemoveDirectory

#include <string>
#include <string_view>

namespace kleinweb {

// UTF-8 to UTF-16. Bytes that are no UTF-8 are taken as code page 1252, so that a name never goes
// missing on the way.
std::wstring WideFromUtf8(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The errno value the program reports for a Win32 error code (GetLastError()).
int ErrnoFromWin32(DWORD error);

}  // namespace kleinweb
