// The word file worked out beside the walk holds the bytes WordFileWriter writes for the same calls,
// with a thread and without, however the memos are cut into pieces and batches.
#include "site/search/word_file_work.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/search/search_words.h"

namespace kleinweb {
namespace {

struct Ad {
  std::string place, number, title, main, code, text;
  char type;
  std::vector<std::string> memoPieces;
};

// Ads of every type with repeated and new words, umlauts, empty fields, ads without a memo and one memo
// of several batches' length in read-buffer-sized pieces, words cut at the pieces' ends.
std::vector<Ad> Ads() {
  std::vector<Ad> ads;
  const std::string words[] = {"L\xF6tkolben", "Oszilloskop", "R\xF6hre", "Stra\xDF" "e", "roehre", "Kondensator"};
  for (int i = 0; i < 400; ++i) {
    Ad ad;
    ad.number = "0101-" + std::to_string(100 + i);
    ad.place = std::to_string(1 + i / 50) + ".html#" + ad.number;
    ad.title = i % 9 == 0 ? "" : words[i % 6] + " Nr " + std::to_string(i);
    ad.main = i % 5 == 0 ? "" : "Messger\xE4te";
    ad.code = "0101";
    ad.text = "Oszilloskope und Zubeh\xF6r";
    ad.type = "AFIBSX?"[i % 7];
    std::string memo;
    for (int w = 0; w < (i % 4 == 0 ? 0 : 30 + i % 50); ++w) memo += words[(w * 7 + i) % 6] + std::to_string(w % 11) + " ";
    for (std::size_t at = 0; at < memo.size(); at += 37) ad.memoPieces.push_back(memo.substr(at, 37));
    ads.push_back(ad);
  }
  std::string large;
  while (large.size() < 3 * WordFileWork::BatchBytes) large += "Wort" + std::to_string(large.size() % 9973) + " \xFC";
  for (std::size_t at = 0; at < large.size(); at += 65536) ads[200].memoPieces.push_back(large.substr(at, 65536));
  return ads;
}

SearchAdFacts FactsOf(const Ad& ad) {
  SearchAdFacts facts;
  facts.place = ad.place;
  facts.number = ad.number;
  facts.type = ad.type;
  facts.title = ad.title;
  facts.mainCategory = ad.main;
  facts.categoryCode = ad.code;
  facts.categoryText = ad.text;
  return facts;
}

std::string Written(const std::vector<Ad>& ads, std::string_view shown) {
  WordFileWriter writer;
  std::string file = writer.Head("1997", "01", shown);
  for (const Ad& ad : ads) {
    writer.BeginEntry(FactsOf(ad));
    for (const std::string& piece : ad.memoPieces) writer.AppendMemoPiece(piece);
    writer.EndEntry(file);
  }
  return file + writer.End();
}

std::string Worked(WordFileWork& work, const std::vector<Ad>& ads, std::string_view shown) {
  std::string file;
  work.Head("1997", "01", shown);
  for (const Ad& ad : ads) {
    work.BeginEntry(FactsOf(ad));
    for (const std::string& piece : ad.memoPieces) work.AppendMemoPiece(piece);
    work.EndEntry();
    std::string& done = work.Done();
    file += done;
    done.clear();
  }
  work.End();
  std::string& last = work.Finish();
  file += last;
  last.clear();
  return file;
}

TEST(WordFileWork, WritesTheBytesOfTheWriterWithAndWithoutAThread) {
  const std::vector<Ad> ads = Ads();
  const std::vector<Ad> few(ads.begin(), ads.begin() + 3);
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread ? "own thread" : "no thread");
    WordFileWork work(ownThread);
    EXPECT_EQ(work.HasOwnThread(), ownThread);
    EXPECT_EQ(Worked(work, ads, "01/1997"), Written(ads, "01/1997"));
    // A second word file from the same work starts afresh: its words are numbered from 0 again.
    EXPECT_EQ(Worked(work, few, "02/1997"), Written(few, "02/1997"));
    EXPECT_EQ(Worked(work, {}, "03/1997"), Written({}, "03/1997"));
  }
}

}  // namespace
}  // namespace kleinweb
