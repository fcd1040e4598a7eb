#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "site/search/search_index.h"
#include "site/search/search_words.h"
#include "support/temp_dir.h"

namespace kleinweb {
namespace {

SearchAdFacts Facts(std::string_view memo) {
  SearchAdFacts facts;
  facts.number = "0101-001";
  facts.place = "1.html#0101-001";
  facts.type = 'B';
  facts.title = "Titel";
  facts.mainCategory = "Bauteile";
  facts.categoryCode = "0101";
  facts.categoryText = "Halbleiter";
  facts.memoPlain = memo;
  return facts;
}

// On the host's file system: a segment folder replaced by a link to a folder outside the site. The
// build removes the link, never the files it points to.
TEST(SearchIndexLinks, ALinkInThePlaceOfASegmentIsRemovedNotFollowed) {
  testing_support::TempDir site, outside;
  { std::ofstream(outside / "keep.txt") << "mine"; }
  auto buildIn = [&site]() {
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(site.Path().c_str()) != 0) _exit(3);
      _exit(BuildSearchIndex(HostFileSystem()).IsOk() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto putIssue = [&site](const std::string& dir, std::string_view memo) {
    WordFileWriter writer;
    std::string file = writer.Head("1997", dir.substr(5), "x");
    writer.AppendEntry(file, Facts(memo));
    file += writer.End();
    std::filesystem::create_directories(site / dir);
    std::ofstream(site / (dir + "/suche.dat"), std::ios::binary) << file;
  };
  putIssue("1997_01", "eins");
  ASSERT_EQ(buildIn(), 0);
  std::vector<std::filesystem::path> segments;
  for (const auto& entry : std::filesystem::directory_iterator(site.Path() / "suche")) {
    if (entry.is_directory()) segments.push_back(entry.path());
  }
  ASSERT_EQ(segments.size(), 1u);
  std::filesystem::remove_all(segments[0]);
  std::filesystem::create_directory_symlink(outside.Path(), segments[0]);
  // The head names a segment that is no folder: the next build makes the index anew and removes the link.
  putIssue("1997_02", "zwei");
  ASSERT_EQ(buildIn(), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(segments[0]));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));

  // A link beside the segments, where a killed build would leave a folder.
  std::filesystem::create_directory_symlink(outside.Path(), site.Path() / "suche" / "00000000deadbeef");
  putIssue("1997_03", "drei");
  ASSERT_EQ(buildIn(), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(site.Path() / "suche" / "00000000deadbeef"));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

}  // namespace
}  // namespace kleinweb
