// The images and the help page a run copies beside bku.htm: copied when missing, never replaced, and
// named when they cannot be found.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "site/classic/site_assets.h"
#include "support/conversion_fixture.h"
#include "testing/memory_files.h"

namespace kleinweb::conversion_testing {
namespace {

// Checks the copying of the classic site's fixed files at three levels: whole program runs in a
// scratch site folder, a direct call with several source folders, and a call with no source whose
// warning text is compared. The first two work on real files in a WorkDir of their own, so no
// state passes between tests. SampleAssets, in the source tree, holds the bytes a run's copies
// must equal.
const std::string SampleAssets = std::string(KLEINWEB_SOURCE_DIR) + "/sample/assets";

TEST(SiteAssets, RunCopiesWhatIsMissingAndReplacesNothing) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  WriteIssue(work / "kartex/1997-01", {FullAd("0203", "001", "B", "Titel", "Text")});
  // A second issue lets the later run convert something new in the same site folder.
  WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});

  // A run that creates bku.htm provides every file.
  RunResult first = RunProgram(site, {"../stamm", "../kartex/1997-01"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // Empty stderr also shows that no file was reported as not found.
  EXPECT_EQ(first.err, "");
  for (const std::string& name : AssetNames) {
    EXPECT_EQ(ReadFile((site / name).string()), ReadFile(SampleAssets + "/" + name)) << name;
  }

  // A file of the user's own, a link and a missing file: only the missing one is copied.
  WriteFile((site / "back.jpg").string(), "my own background");
  // The regular file has to go first, because create_symlink fails when the name is already taken.
  fs::remove(site / "kleinweb.htm");
  WriteFile(work / "help.htm", "my own help page");
  fs::create_symlink(work / "help.htm", site / "kleinweb.htm");
  fs::remove(site / "A.gif");
  RunResult second = RunProgram(site, {"../stamm", "../kartex/1997-02"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(ReadFile((site / "back.jpg").string()), "my own background");
  EXPECT_TRUE(fs::is_symlink(site / "kleinweb.htm"));
  // Writing through the link would leave it a link yet change its target, so the target's text is
  // checked too.
  EXPECT_EQ(ReadFile(work / "help.htm"), "my own help page");
  EXPECT_EQ(ReadFile((site / "A.gif").string()), ReadFile(SampleAssets + "/A.gif"));
}

TEST(SiteAssets, SourcesInOrderAndFilesNotFound) {
  WorkDir work;
  WriteFile(work / "first/back.jpg", "first back");
  WriteFile(work / "second/back.jpg", "second back");
  WriteFile(work / "second/bku.gif", "second logo");
  WriteFile(work / "site/S.gif", "kept");
  // The folder "missing" is never created: a source that does not exist is passed over without a
  // failure. back.jpg comes from "first", the earlier of its two sources, and bku.gif from
  // "second", the only one with it.
  const AssetCopyResult result =
      CopyMissingAssets(HostFileSystem(), HostFileSystem(), {work / "missing", work / "first", work / "second"}, work / "site");
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(ReadFile(work / "site/back.jpg"), "first back");
  EXPECT_EQ(ReadFile(work / "site/bku.gif"), "second logo");
  EXPECT_EQ(ReadFile(work / "site/S.gif"), "kept");
  std::vector<std::string> expected;
  for (std::string_view name : ClassicAssetNames) {
    // Two of these names were copied and S.gif was already in the site, so it is not reported
    // although no source has it. The rest must come in the order of ClassicAssetNames.
    if (name != "back.jpg" && name != "bku.gif" && name != "S.gif") expected.emplace_back(name);
  }
  EXPECT_EQ(result.notFound, expected);
}

// Without any source the run warns once, naming the files, and goes on.
TEST(SiteAssets, WarningNamesTheFilesTheRunCannotFind) {
  MemoryFileSystem memory;
  // A.gif is present, so the warning below must not name it.
  memory.PutFile("A.gif", "there");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ProvideClassicAssets(memory, HostFileSystem(), {}).IsOk());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "kleinweb: Warnung: Die Seiten verweisen auf Dateien neben bku.htm, die fehlen und nicht zu finden "
            "sind: back.jpg, backt.jpg, bku.gif, butinh.jpg, butpfl.jpg, butpfli.jpg, butpfr.jpg, butpfri.jpg, "
            "F.gif, I.gif, B.gif, S.gif, kleinweb.htm. Sie liegen nach der Installation in share/kleinweb, im "
            "Quellbaum in sample/assets.\n");
  // Files that cannot be found leave no empty placeholder behind.
  EXPECT_EQ(memory.FileNames(), std::vector<std::string>{"A.gif"});
}

}  // namespace
}  // namespace kleinweb::conversion_testing
