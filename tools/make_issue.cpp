// Generates a large issue for benchmarks and load tests:
//
//   kleinweb_make_issue [--ads N] [--seed S] [--name NAME] OUTPUT_DIR
//
// writes OUTPUT_DIR/stamm/RUBRIK.DBF (50 categories under 8 main categories) and OUTPUT_DIR/NAME.DBF with
// its memo file OUTPUT_DIR/NAME.DBT (default name 1997-01, default 10000 ads, seed 1), with the fields and
// widths of the sample archive, in code page 437.
//
// What the issue looks like:
// - Keys (AktAnzNr, 16 characters): the issue name padded to 8, the category code (4), "-", the ad number
//   (3). The ads are spread unevenly over the categories and numbered from 001 within each; a category
//   with more than 999 ads starts again at 001, so large issues hold equal keys, as the converter allows.
// - The records lie in a random order (a seeded permutation of the key order), as in a table that grew
//   ad by ad; every Art letter of the five appears.
// - Memo texts of 200 to 3000 bytes, about 1 KB on average: sentences with umlauts, lines ended by CR LF,
//   now and then "<", ">" and "&", a few of the further characters the memo map knows, and in some memos
//   a listing: CR "#PROGEIN" CR LF, lines ended by a bare CR, CR "#PROGAUS" CR LF.
//
// The output depends on the options alone: the generator has its own random number generator, and each
// ad's contents come from the seed and the ad's place in key order. The table and memo file are written
// as they are generated (dbase_writer's file writers), so that a million ads (a gigabyte of memos) need
// no more memory than the record order (4 bytes an ad).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/archive_layout.h"
#include "tools/dbase_writer.h"

namespace {

using kleinweb::tools::DbfFieldSpec;
using kleinweb::tools::DbfFileWriter;
using kleinweb::tools::DbfWriter;
using kleinweb::tools::DbtFileWriter;
using kleinweb::tools::DbtWriter;

// ---- Layout (the sample archive's) -------------------------------------------------------------------

using kleinweb::tools::kCategoryFields;
using kleinweb::tools::kIssueFields;
using kleinweb::tools::kKeyPrefixWidth;
constexpr std::size_t kAdNumberLimit = 999;  // three digits

enum IssueField : std::size_t {
  kKey, kArt, kTitle, kFirstName, kName, kStreet, kPostCode, kTown, kCountry, kPhone, kFax, kPseudonym,
  kRemark, kReceived, kMemo
};

constexpr std::size_t kMemoMinimum = 200;
constexpr std::size_t kMemoMaximum = 3000;
// Memo lengths are kMemoMinimum + (kMemoMaximum - kMemoMinimum) * u^kMemoLengthSkew for u uniform in
// [0, 1): the mean is 200 + 2800 / 3.4, about 1 KB, with a long tail towards 3 KB.
constexpr double kMemoLengthSkew = 2.4;
constexpr std::size_t kLineWidth = 64;
// Only memos this long get a listing, so that the cut to the memo's length always falls behind it.
constexpr std::size_t kListingMinimumMemo = 900;
constexpr unsigned kListingPercent = 6;
constexpr unsigned kDeletedPerMille = 1;

const std::string kCrLf = "\r\n";
const std::string kListingStart = "\r#PROGEIN\r\n";
const std::string kListingEnd = "\r#PROGAUS\r\n";

// ---- Random numbers ----------------------------------------------------------------------------------

// splitmix64: small, fast, and the same on every platform and standard library.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() { return Mix(state_++ * 0x2545F4914F6CDD1Dull); }
  // Uniform in 0..n-1 (n > 0); the bias of the modulo is far below anything a benchmark can see.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  bool Percent(unsigned p) { return Below(100) < p; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// Streams of one generator run that must not influence each other.
enum Stream : std::uint64_t { kStreamOrder = 1, kStreamCategories = 2, kStreamAd = 3 };

std::uint64_t StreamSeed(std::uint64_t seed, Stream stream, std::uint64_t item = 0) {
  return Mix(Mix(seed ^ (stream << 56)) ^ item);
}

// ---- Word material (code page 437) -------------------------------------------------------------------

struct Category {
  const char* code;
  const char* main;
  const char* name;
};

const char kMain1[] = "Bauteile und Material";
const char kMain2[] = "Messen und Werkzeug";
const char kMain3[] = "Computer und Programmieren";
const char kMain4[] = "Funk und Empfang";
const char kMain5[] = "Audio und Video";
const char kMain6[] = "Stromversorgung und Motoren";
const char kMain7[] = "Literatur und Sammeln";
const char kMain8[] = "Treffpunkt";

const Category kCategories[] = {
    {"0101", kMain1, "Halbleiter und ICs"},
    {"0102", kMain1, "R\x94hren und Zubeh\x94r"},
    {"0103", kMain1, "Passive Bauteile"},
    {"0104", kMain1, "Geh\x84use, Platinen, Mechanik"},
    {"0105", kMain1, "Stecker, Kabel, Schalter"},
    {"0106", kMain1, "Restposten und Sortimente"},
    {"0201", kMain2, "Me\xE1ger\x84te"},
    {"0202", kMain2, "Oszilloskope"},
    {"0203", kMain2, "L\x94tkolben und L\x94tstationen"},
    {"0204", kMain2, "Werkzeug und Werkstatt"},
    {"0205", kMain2, "Netzger\x84te f\x81r das Labor"},
    {"0206", kMain2, "Pr\x81" "f- und Kalibrierger\x84te"},
    {"0301", kMain3, "Heimcomputer und Zubeh\x94r"},
    {"0302", kMain3, "PC-Hardware"},
    {"0303", kMain3, "Mikrocontroller und Programmierung"},
    {"0304", kMain3, "Software und Disketten"},
    {"0305", kMain3, "Drucker und Monitore"},
    {"0306", kMain3, "Netzwerk und Daten\x81" "bertragung"},
    {"0307", kMain3, "Retro-Computer"},
    {"0401", kMain4, "Amateurfunk"},
    {"0402", kMain4, "Empf\x84nger und Weltempf\x84nger"},
    {"0403", kMain4, "Antennen und Masten"},
    {"0404", kMain4, "CB-Funk"},
    {"0405", kMain4, "Funkfernsteuerung"},
    {"0406", kMain4, "Satellitenempfang"},
    {"0501", kMain5, "Verst\x84rker und Vorverst\x84rker"},
    {"0502", kMain5, "Lautsprecher und Boxen"},
    {"0503", kMain5, "Plattenspieler und Tonband"},
    {"0504", kMain5, "Video und Fernsehen"},
    {"0505", kMain5, "Studio- und B\x81hnentechnik"},
    {"0506", kMain5, "R\x94hrenradios"},
    {"0601", kMain6, "Transformatoren"},
    {"0602", kMain6, "Akkus und Batterien"},
    {"0603", kMain6, "Solartechnik"},
    {"0604", kMain6, "Motoren und Antriebe"},
    {"0605", kMain6, "Modellbahn und Modellbau"},
    {"0606", kMain6, "Steuerungen und Relais"},
    {"0701", kMain7, "Zeitschriften und Jahrg\x84nge"},
    {"0702", kMain7, "Fachb\x81" "cher"},
    {"0703", kMain7, "Schaltpl\x84ne und Service-Unterlagen"},
    {"0704", kMain7, "Historische Ger\x84te"},
    {"0705", kMain7, "Bausatzanleitungen"},
    {"0801", kMain8, "Clubs und Stammtische"},
    {"0802", kMain8, "Treffen und Flohm\x84rkte"},
    {"0803", kMain8, "Leser fragen Leser"},
    {"0804", kMain8, "Kontakte und Brieffreundschaften"},
    {"0805", kMain8, "Hilfe bei Reparaturen"},
    {"0806", kMain8, "Mitfahrgelegenheiten"},
    {"0807", kMain8, "Gesuche aller Art"},
    {"0808", kMain8, "Verschiedenes"},
};
constexpr std::size_t kCategoryCount = std::size(kCategories);
constexpr unsigned kCategoryWeightLimit = 6;  // weights 1 to 6

struct AdKind {
  char letter;
  unsigned weight;  // percent
  const char* titleStart;
};
const AdKind kKinds[] = {
    {'B', 40, "Biete "}, {'S', 30, "Suche "}, {'F', 12, "Frage zu "}, {'I', 10, "Info: "}, {'A', 8, "Antwort: "},
};

const char* const kItems[] = {
    "Oszilloskop 2x20 MHz",      "R\x94hrenverst\x84rker",       "L\x94tstation 80 W",
    "Frequenzz\x84hler",          "Weltempf\x84nger",             "Netzteil 0-30 V / 3 A",
    "Heimcomputer mit Floppy",   "EPROM-Brenner",               "Schaltpl\x84ne alter Radios",
    "Jahrg\x84nge 1985-1990",     "Drehkondensatoren",           "Ringkerntrafo 300 VA",
    "Me\xE1sender",               "Logikanalysator",             "Kurzwellenantenne",
    "Lautsprecherchassis",       "Tonbandger\x84t",              "Mikrocontroller-Platinen",
    "Bauteilesortiment",         "Relais 12 V",                 "Funkger\x84t 2 m",
    "Handb\201cher und Literatur",  "Geh\x84use 19 Zoll",       "Plattenspieler",
    "Solarmodule 12 V",          "Modellbahn-Steuerung",        "Drucker 9-Nadel",
    "Monitor 14 Zoll",           "Festplatte 40 MB",            "Transistoren BC 547",
    "Elektrolytkondensatoren",   "Schrittmotoren",              "Akkus NiCd",
    "Vielfachme\xE1ger\x84t",      "R\x94hren EL 84",              "Service-Unterlagen",
};

const char* const kFirstNames[] = {
    "Klaus", "J\x81rgen", "Hans-Peter", "Uwe",  "Andreas", "Monika", "Sabine", "Bernd", "Dieter",
    "Petra", "Thomas",   "G\x81nter",   "Ralf", "Stefan",  "Birgit", "J\x94rg", "Frank", "Karin",
};
const char* const kNames[] = {
    "M\x81ller",  "Sch\x84" "fer", "B\x94hm",   "Gro\xE1",    "Wei\xE1",     "Schr\x94" "der",
    "Kr\x81ger",  "Meier",        "Hoffmann", "Lehmann",  "K\x94hler",   "Becker",
    "Schulz",    "Wagner",       "J\x84ger",  "Fu\xE1",      "Zimmermann", "Br\x81" "ckner",
};
const char* const kStreets[] = {
    "Lindenweg",   "Hauptstra\xE1" "e", "Am M\x81hlbach", "Schillerstr.", "Goethestra\xE1" "e",
    "Birkenallee", "Im Gr\x81nen",       "Bahnhofstr.",   "Kirchplatz",   "Wei\xE1" "dornweg",
};
const char* const kTowns[] = {
    "M\x81nchen", "K\x94ln",      "D\x81sseldorf", "N\x81rnberg", "Dortmund", "Hamburg",   "Bremen",
    "G\x94ttingen", "W\x81rzburg", "L\x81" "beck",   "Essen",      "Kassel",   "Osnabr\x81" "ck",
};
const char* const kCountries[] = {"D", "D", "D", "D", "D", "D", "A", "CH", "NL", ""};
const char* const kPseudonyms[] = {"Funkfreund", "L\x94tkolben", "Bastler", "Oldtimer", "DL1ABC", "R\x94hrenfan"};
const char* const kRemarks[] = {
    "Chiffre", "nur abends erreichbar", "Versand m\x94glich", "nur Selbstabholer", "Tausch bevorzugt",
};

const char* const kWords[] = {
    "verkaufe",   "suche",       "gebraucht",  "funktionsf\x84hig", "Preis",     "VB",        "DM",
    "Versand",    "m\x94glich",  "Schaltplan", "Bauteile",         "Platine",   "Netzteil",  "Ger\x84t",
    "komplett",   "mit",         "ohne",       "und",              "f\x81r",    "\x81" "ber", "gegen",
    "Gebot",      "dringend",    "neu",        "originalverpackt", "Zubeh\x94r", "Handbuch", "Geh\x84use",
    "Trafo",      "Widerst\x84nde", "Kondensatoren", "Transistoren", "Relais", "Schalter",  "Stecker",
    "Kabel",      "nur",         "zusammen",   "St\x81" "ck",       "je",        "gr\x94\xE1" "ere",
    "Menge",      "bitte",       "abends",     "anrufen",          "Selbstabholer", "bevorzugt", "Tausch",
    "wei\xE1",    "schwarz",     "sch\x94n",   "Zustand",          "einwandfrei", "leicht",   "defekt",
    "Ersatzteile", "Sammlung",   "Anleitung",  "Baujahr",          "etwa",      "dazu",      "au\xE1" "erdem",
    "R\x94hre",   "Verst\x84rker", "Empf\x84nger", "Antenne",      "Lautsprecher", "Diskette", "Festplatte",
    "Monitor",    "Tastatur",    "Drucker",    "Me\xE1ger\x84t",    "L\x94tkolben", "Oszilloskop", "Frequenz",
};
// Pieces that show the converter's escaping and its wider memo map.
const char* const kSpecials[] = {
    "Preis <100 DM",   "Leistung > 50 W",   "R&S",            "\x15 3 der AGB",      "\xAEwie neu\xAF",
    "Caf\x82-Treffen", "\xE0 5 DM",          "Saison 96/97",   "\"Bastel-Kurier\"",   "Tel. ab 18 Uhr",
};

const char* const kListings[][8] = {
    {"10 REM ZAEHLER", "20 FOR I=1 TO 10", "30 IF I<5 THEN PRINT I", "40 IF I>7 THEN PRINT \"ENDE\"",
     "50 NEXT I", nullptr},
    {"start:  mov  a,#0FFh", "        mov  p1,a", "loop:   djnz r7,loop", "        cpl  p1.0",
     "        sjmp start", nullptr},
    {"int main(void) {", "  int i, x = 0;", "  for (i = 0; i < 10; i++) x += i;", "  return x > 40;", "}",
     nullptr},
    {"PROGRAM Blink;", "VAR i: INTEGER;", "BEGIN", "  FOR i := 1 TO 8 DO Port[$378] := 1 SHL i;", "END.",
     nullptr},
};

// ---- One ad ------------------------------------------------------------------------------------------

std::string Digits(Random& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random.Below(10));
  return text;
}

std::string PhoneNumber(Random& random) {
  std::string number = "0";
  number += Digits(random, 3 + random.Below(2));
  number += '/';
  number += Digits(random, 5 + random.Below(3));
  return number;
}

std::string ThreeDigits(std::size_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%03zu", number);
  return text;
}

// Appends words to `text` until it holds at least `length` bytes, in sentences, wrapped into lines of
// about kLineWidth bytes ended by CR LF, with an empty line now and then. `lineStart` is where the line
// being filled began.
void AppendProse(Random& random, std::string& text, std::size_t length, std::size_t& lineStart) {
  bool sentenceStart = true;
  while (text.size() < length) {
    std::string word;
    unsigned pick = static_cast<unsigned>(random.Below(100));
    if (pick < 4) word = random.Pick(kSpecials);
    else if (pick < 9) word = std::to_string(1 + random.Below(500));
    else word = random.Pick(kWords);
    if (sentenceStart && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    sentenceStart = random.Percent(12);
    if (sentenceStart) word += random.Percent(80) ? "." : "!";

    if (text.size() > lineStart && text.size() - lineStart + 1 + word.size() > kLineWidth) {
      text += kCrLf;
      if (sentenceStart && random.Percent(15)) text += kCrLf;
      lineStart = text.size();
    } else if (text.size() > lineStart) {
      text += ' ';
    }
    text += word;
  }
}

std::string MemoText(Random& random) {
  const double u = random.Unit();
  const auto length = static_cast<std::size_t>(
      static_cast<double>(kMemoMinimum) +
      static_cast<double>(kMemoMaximum - kMemoMinimum) * std::pow(u, kMemoLengthSkew));
  std::string text;
  text.reserve(length + kLineWidth);
  std::size_t lineStart = 0;
  if (length >= kListingMinimumMemo && random.Percent(kListingPercent)) {
    AppendProse(random, text, length * 3 / 10, lineStart);
    // The line in front of the marker ends in a bare CR, so that the marker follows a CR; listing lines
    // end in a bare CR too, and the marker's own line end is CR LF.
    text += kListingStart;
    const auto& listing = random.Pick(kListings);
    for (std::size_t i = 0; listing[i] != nullptr; ++i) {
      if (i > 0) text += '\r';
      text += listing[i];
    }
    text += kListingEnd;
    lineStart = text.size();
  }
  AppendProse(random, text, length, lineStart);
  text.resize(length);
  return text;
}

std::vector<std::string> AdValues(Random& random, const std::string& key, const std::string& received) {
  std::vector<std::string> values(kIssueFields.size());
  unsigned kindPick = static_cast<unsigned>(random.Below(100));
  const AdKind* kind = &kKinds[0];
  for (const AdKind& each : kKinds) {
    kind = &each;
    if (kindPick < each.weight) break;
    kindPick -= each.weight;
  }
  values[kKey] = key;
  values[kArt] = std::string(1, kind->letter);
  values[kTitle] = std::string(kind->titleStart) + random.Pick(kItems);
  values[kFirstName] = random.Pick(kFirstNames);
  values[kName] = random.Pick(kNames);
  // One draw per statement: the order in which the operands of one expression are evaluated is open.
  values[kStreet] = random.Pick(kStreets);
  values[kStreet] += ' ';
  values[kStreet] += std::to_string(1 + random.Below(120));
  values[kPostCode] = Digits(random, 5);
  values[kTown] = random.Pick(kTowns);
  values[kCountry] = random.Pick(kCountries);
  values[kPhone] = PhoneNumber(random);
  if (random.Percent(30)) values[kFax] = PhoneNumber(random);
  if (random.Percent(20)) values[kPseudonym] = random.Pick(kPseudonyms);
  if (random.Percent(15)) values[kRemark] = random.Pick(kRemarks);
  values[kReceived] = received;
  return values;
}

// ---- The issue ---------------------------------------------------------------------------------------

struct Options {
  std::size_t ads = 10000;
  std::uint64_t seed = 1;
  std::string name = "1997-01";
  std::filesystem::path outDir;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: kleinweb_make_issue [--ads N] [--seed S] [--name NAME] OUTPUT_DIR\n");
  std::exit(2);
}

bool ParseNumber(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  value = parsed;
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::uint64_t value = 0;
    if ((arg == "--ads" || arg == "--seed" || arg == "--name") && i + 1 < argc) {
      const char* next = argv[++i];
      if (arg == "--name") {
        options.name = next;
      } else if (!ParseNumber(next, value)) {
        Usage();
      } else if (arg == "--ads") {
        options.ads = static_cast<std::size_t>(value);
      } else {
        options.seed = value;
      }
    } else if (!arg.empty() && arg[0] != '-' && options.outDir.empty()) {
      options.outDir = argv[i];
    } else {
      Usage();
    }
  }
  // The key holds the issue name in 8 characters; the table's record count is 32-bit.
  if (options.outDir.empty() || options.name.empty() || options.name.size() > kKeyPrefixWidth ||
      options.ads > 0x7FFFFFFFu) {
    Usage();
  }
  return options;
}

// Year and month from the end of the issue name (YYYY-MM); 1997-01 when it does not end so.
void IssueDate(const std::string& name, int& year, int& month) {
  year = 1997;
  month = 1;
  if (name.size() < 7) return;
  const std::string tail = name.substr(name.size() - 7);
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (tail[i] < '0' || tail[i] > '9') return;
  int y = std::stoi(tail.substr(0, 4));
  int m = std::stoi(tail.substr(5, 2));
  if (m < 1 || m > 12) return;
  year = y;
  month = m;
}

// How many ads each category gets: n spread by seeded weights, the remainder one by one from the first.
std::vector<std::size_t> CategorySizes(std::size_t ads, std::uint64_t seed) {
  Random random(StreamSeed(seed, kStreamCategories));
  std::vector<std::size_t> weights(kCategoryCount);
  std::size_t total = 0;
  for (auto& weight : weights) total += weight = 1 + random.Below(kCategoryWeightLimit);
  std::vector<std::size_t> sizes(kCategoryCount);
  std::size_t given = 0;
  for (std::size_t c = 0; c < kCategoryCount; ++c) given += sizes[c] = ads * weights[c] / total;
  for (std::size_t c = 0; given < ads; c = (c + 1) % kCategoryCount, ++given) ++sizes[c];
  return sizes;
}

// RUBRIK.DBF, its records in a seeded order rather than by code, as a table kept by hand would be.
bool WriteCategoryTable(const std::filesystem::path& path, std::uint64_t seed) {
  std::vector<std::size_t> order(kCategoryCount);
  for (std::size_t i = 0; i < kCategoryCount; ++i) order[i] = i;
  Random random(StreamSeed(seed, kStreamCategories, 1));
  for (std::size_t i = kCategoryCount; i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
  DbfWriter table(kCategoryFields);
  table.SetDate(1996, 11, 20);
  for (std::size_t index : order) {
    const Category& category = kCategories[index];
    table.AddRecord({category.code, category.main, category.name});
  }
  return kleinweb::tools::WriteWholeFile(path.string(), table.Bytes());
}

int Generate(const Options& options) {
  std::error_code error;
  std::filesystem::create_directories(options.outDir / "stamm", error);
  if (error) {
    std::fprintf(stderr, "kleinweb_make_issue: cannot create %s: %s\n", (options.outDir / "stamm").string().c_str(),
                 error.message().c_str());
    return 1;
  }
  const std::filesystem::path categoryPath = options.outDir / "stamm" / "RUBRIK.DBF";
  if (!WriteCategoryTable(categoryPath, options.seed)) {
    std::fprintf(stderr, "kleinweb_make_issue: cannot write %s\n", categoryPath.string().c_str());
    return 1;
  }

  // Ad j in key order belongs to the category whose range of j it falls in.
  const std::vector<std::size_t> sizes = CategorySizes(options.ads, options.seed);
  std::vector<std::size_t> firstOfCategory(kCategoryCount + 1, 0);
  for (std::size_t c = 0; c < kCategoryCount; ++c) firstOfCategory[c + 1] = firstOfCategory[c] + sizes[c];

  // Record r holds ad order[r].
  std::vector<std::uint32_t> order(options.ads);
  for (std::size_t i = 0; i < options.ads; ++i) order[i] = static_cast<std::uint32_t>(i);
  Random shuffle(StreamSeed(options.seed, kStreamOrder));
  for (std::size_t i = options.ads; i > 1; --i) std::swap(order[i - 1], order[shuffle.Below(i)]);

  int year = 0, month = 0;
  IssueDate(options.name, year, month);
  const std::filesystem::path tablePath = options.outDir / (options.name + ".DBF");
  const std::filesystem::path memoPath = options.outDir / (options.name + ".DBT");
  DbfFileWriter table(kIssueFields);
  table.SetDate(year, month, 5);
  DbtFileWriter memos;
  if (!table.Open(tablePath.string()) || !memos.Open(memoPath.string())) {
    std::fprintf(stderr, "kleinweb_make_issue: cannot write %s\n", options.outDir.string().c_str());
    return 1;
  }
  // The ads came in during the month before the issue.
  const int receivedYear = month == 1 ? year - 1 : year;
  const int receivedMonth = month == 1 ? 12 : month - 1;
  std::string keyPrefix = options.name;
  keyPrefix.resize(kKeyPrefixWidth, ' ');

  for (std::size_t r = 0; r < options.ads; ++r) {
    const std::size_t ad = order[r];
    const auto category = static_cast<std::size_t>(
        std::upper_bound(firstOfCategory.begin() + 1, firstOfCategory.end(), ad) - (firstOfCategory.begin() + 1));
    const std::size_t number = (ad - firstOfCategory[category]) % kAdNumberLimit + 1;
    Random random(StreamSeed(options.seed, kStreamAd, ad));
    const int day = 1 + static_cast<int>(random.Below(28));
    char received[32];
    std::snprintf(received, sizeof received, "%04d%02d%02d", receivedYear % 10000, receivedMonth, day);
    std::vector<std::string> values =
        AdValues(random, keyPrefix + kCategories[category].code + "-" + ThreeDigits(number), received);
    values[kMemo] = DbtWriter::FieldValue(memos.AddMemo(MemoText(random)));
    table.AddRecord(values, random.Below(1000) < kDeletedPerMille);
  }
  bool ok = table.Finish();
  ok = memos.Finish() && ok;
  if (!ok) {
    std::fprintf(stderr, "kleinweb_make_issue: writing %s failed\n", tablePath.string().c_str());
    return 1;
  }
  std::printf("%zu ads in %zu categories written to %s\n", options.ads, kCategoryCount,
              (options.outDir / options.name).string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Generate(ParseOptions(argc, argv)); }
