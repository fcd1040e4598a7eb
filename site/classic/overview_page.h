// The issues overview page bku.htm: created on the first run, one entry inserted per issue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "walk/run_state.h"

namespace kleinweb {

// The page and the files beside it, all in the current directory. Runs merging into the same page at
// once take turns on a lock of the file OverviewLockName, which the first run creates readable and
// writable by its owner alone and which stays: only who may write the site can open it, so nobody else
// can hold the lock and stall the runs. A run that finds the lock taken says so on its status line and
// waits. A merged page is written to a temporary copy, named OverviewTemporaryPrefix plus a number, and
// renamed over the page.
inline constexpr std::string_view OverviewPageName = "bku.htm";
inline constexpr std::string_view OverviewLockName = "bku.lck";
inline constexpr std::string_view OverviewTemporaryPrefix = "bku.htm.tmp";

// The credit line of the page's footer (ISO-8859-1); its length fixes the footer's length.
inline constexpr std::string_view OverviewCredit = "(Version 0.1 f\xFCr Bastel-Kurier)";

// Creates the temporary copy `name` of an overview page exclusively, noted for the stop signals'
// handler while it exists (ForgetTemporaryPath(TemporarySlot::OverviewCopy) once it is renamed or
// removed). False when it could not be created; copy.OpenError() tells why.
bool CreateOverviewCopy(ByteFile& copy, const std::string& name, std::uint32_t permissions);

// Takes the lock of OverviewLockName, waiting for another run that holds it; while it waits, the status
// line "Warte auf die Sperre bku.lck ..." shows it, one row further down when `belowProgressLine` (the
// walk's progress line stands at the status row). Null with `err` when the lock cannot be taken.
std::unique_ptr<FileLock> TakeOverviewLock(RunState& run, bool belowProgressLine, int& err);

// Creates bku.htm in the current directory when missing, then inserts the entry in its place.
// Returns false when the page could not be updated (unreadable, not of the expected layout, a write
// failed); `problem` then says why (German, UTF-8) and the page is as it was before.
// Shows the status lines "Erstelle Inhaltsübersicht bku.htm" (when the page is missing) and "Ergänze
// Inhaltsübersicht" itself.
bool UpdateOverviewPage(RunState& run, std::string& problem);

// The same in two steps, for a run that merges only once all its pages are written: the status lines
// as they stand when the page is looked at before the walk, and later the merge, which shows nothing.
void AnnounceOverviewUpdate(RunState& run);
bool MergeOverviewPage(RunState& run, std::string& problem);

}  // namespace kleinweb
