#include "site/search/word_file_work.h"

#include "platform/background_thread.h"

namespace kleinweb {

// A batch's input is the recorded calls one after another, each a tag byte and its texts (each a
// varint byte length, then the bytes):
//   'H' year, month, shown      Head
//   'B' type (one byte), place, number, title, main category, category code, category text
//                               BeginEntry
//   'M' piece                   AppendMemoPiece
//   'E'                         EndEntry
//   'Z'                         End
// A batch holds whole calls only; the input is this process's own, written just above its reading.
namespace {

void Record(std::string& input, std::string_view text) {
  AppendVarint(input, text.size());
  input += text;
}

// Reads a text Record wrote at `at`.
std::string_view Recorded(const std::string& input, std::size_t& at) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = static_cast<unsigned char>(input[at++]);
    length |= static_cast<std::size_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  const std::string_view text = std::string_view(input).substr(at, length);
  at += length;
  return text;
}

}  // namespace

bool WordWorkPaysOwnThread() { return ProcessorsAvailable() >= 2 && ProcessorIdleNow(); }

WordFileWork::WordFileWork(bool ownThread) {
  worker_.Start(
      [this](const std::string& input, std::string& output) {
        std::size_t at = 0;
        while (at < input.size()) {
          const char tag = input[at++];
          switch (tag) {
            case 'H': {
              const std::string_view year = Recorded(input, at);
              const std::string_view month = Recorded(input, at);
              const std::string_view shown = Recorded(input, at);
              output += writer_.Head(year, month, shown);
              break;
            }
            case 'B':
              facts_.type = input[at++];
              facts_.place.assign(Recorded(input, at));
              facts_.number.assign(Recorded(input, at));
              facts_.title = Recorded(input, at);
              facts_.mainCategory = Recorded(input, at);
              facts_.categoryCode = Recorded(input, at);
              facts_.categoryText = Recorded(input, at);
              writer_.BeginEntry(facts_);
              break;
            case 'M':
              writer_.AppendMemoPiece(Recorded(input, at));
              break;
            case 'E':
              writer_.EndEntry(output);
              break;
            default:  // 'Z'
              output += writer_.End();
              break;
          }
        }
      },
      ownThread);
}

void WordFileWork::HandOverWhenFull() {
  if (worker_.Input().size() >= BatchBytes) worker_.HandOver(done_);
}

void WordFileWork::Head(std::string_view year, std::string_view month, std::string_view shown) {
  std::string& input = worker_.Input();
  input += 'H';
  Record(input, year);
  Record(input, month);
  Record(input, shown);
}

void WordFileWork::BeginEntry(const SearchAdFacts& facts) {
  std::string& input = worker_.Input();
  input += 'B';
  input += facts.type;
  for (const std::string_view text : {std::string_view(facts.place), std::string_view(facts.number), facts.title,
                                      facts.mainCategory, facts.categoryCode, facts.categoryText})
    Record(input, text);
}

void WordFileWork::AppendMemoPiece(std::string_view latin1) {
  if (latin1.empty()) return;
  std::string& input = worker_.Input();
  input += 'M';
  Record(input, latin1);
  HandOverWhenFull();
}

void WordFileWork::EndEntry() {
  worker_.Input() += 'E';
  HandOverWhenFull();
}

void WordFileWork::End() { worker_.Input() += 'Z'; }

std::string& WordFileWork::Done() {
  worker_.TakeDone(done_);
  return done_;
}

std::string& WordFileWork::Finish() {
  worker_.Finish(done_);
  return done_;
}

}  // namespace kleinweb
