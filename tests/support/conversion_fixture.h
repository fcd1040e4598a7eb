// Shared helpers of the conversion tests: a fresh working directory, fixture tables written with the
// project's dBASE writer, runs of the built program, and the bytes the pages are expected to hold.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/dbase_writer.h"

namespace kleinweb::conversion_testing {

namespace fs = std::filesystem;

// A temporary directory that is the current directory of the runs made in it.
class WorkDir {
 public:
  WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "kleinweb-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ignored;
    // Directories made unwritable by a test must be writable again before they can be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const fs::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every entry below `root`, as paths relative to it, sorted.
inline std::vector<std::string> Entries(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The images and the help page a run copies beside bku.htm.
inline const std::set<std::string> AssetNames = {
    "back.jpg", "backt.jpg", "bku.gif", "butinh.jpg", "butpfl.jpg", "butpfli.jpg", "butpfr.jpg",
    "butpfri.jpg", "A.gif", "F.gif", "I.gif", "B.gif", "S.gif", "kleinweb.htm"};

// Entries below `root` but the assets beside bku.htm.
inline std::vector<std::string> EntriesBesideAssets(const fs::path& root) {
  std::vector<std::string> names = Entries(root);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return AssetNames.count(n) > 0; }),
              names.end());
  return names;
}

// The temporary indexes in the site `root`: in its work folder and the issues' folders there, or beside
// the pages, where an earlier version kept them.
inline std::vector<std::string> TemporaryIndexes(const fs::path& root) {
  std::vector<std::string> found;
  std::vector<fs::path> directories = {root / ".kleinweb", root};
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(root / ".kleinweb/ausgaben", missing)) {
    if (entry.is_directory()) directories.push_back(entry.path());
  }
  for (const fs::path& directory : directories) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(directory, missing)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("TEMP", 0) == 0 && name.size() >= 4 && name.substr(name.size() - 4) == ".NDX") {
        found.push_back(name);
      }
    }
  }
  return found;
}

struct RunResult {
  int exitCode = -1;    // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string out;      // standard output
  std::string err;      // standard error
};

// Starts `command` (a program and its first arguments) in `dir` with `args` after it; standard output
// and error go to files in `capture`, or standard output to `outputFd` when one is given. A
// `fileSizeLimit` of 0 or more lets no file grow beyond that many bytes, as a full disk would; the
// program starts with SIGXFSZ ignored unless `fileSizeSignal` keeps its default action, as a shell's
// `ulimit -f` does.
inline pid_t StartCommand(const std::vector<std::string>& command, const fs::path& dir,
                          const std::vector<std::string>& args, const fs::path& capture, long fileSizeLimit = -1,
                          bool fileSizeSignal = false, int outputFd = -1) {
  std::vector<std::string> argvText = command;
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::string outPath = (capture / "stdout").string(), errPath = (capture / "stderr").string();
  pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own: a test that stops the run (SIGSTOP) holds a stopped group, which the
    // system ends with SIGHUP when the group loses its last parent outside it (the test suite started
    // in the background by a shell that then exits). The test process stays that parent.
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(outputFd >= 0 ? outputFd : out, 1);
    dup2(err, 2);
    if (fileSizeLimit >= 0) {
      signal(SIGXFSZ, fileSizeSignal ? SIG_DFL : SIG_IGN);  // ignored: a write past the limit fails with EFBIG
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Starts the program in `dir` with `args`, as StartCommand does.
inline pid_t StartProgram(const fs::path& dir, const std::vector<std::string>& args, const fs::path& capture,
                          long fileSizeLimit = -1, bool fileSizeSignal = false, int outputFd = -1) {
  return StartCommand({KLEINWEB_BINARY}, dir, args, capture, fileSizeLimit, fileSizeSignal, outputFd);
}

inline RunResult WaitProgram(pid_t pid, const fs::path& capture) {
  RunResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFile((capture / "stdout").string());
  result.err = ReadFile((capture / "stderr").string());
  return result;
}

// Runs the program with `dir` as its current directory. Its screen and messages are kept outside `dir`,
// so that `dir` holds exactly what the program made.
inline RunResult RunProgram(const fs::path& dir, const std::vector<std::string>& args) {
  WorkDir capture;
  return WaitProgram(StartProgram(dir, args, capture.Path()), capture.Path());
}

// ---- Fixture tables ------------------------------------------------------------------------------

struct Category {
  std::string code;  // Rubrik, 4 characters
  std::string main;  // Haupt
  std::string name;  // AnzText
};

// Waits until `done` holds, for at most a minute (a bound for a broken run, not a measure of speed).
template <typename Condition>
bool WaitUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

// The issue table `stem`.DBF of `records` small ads without memo texts (key and type, a blank memo
// field, no other field) of issue `issue` ("1997-01"), in reverse key order, and its memo file
// `stem`.DBT of no memo; 2,000 of them fill several pages.
inline void WriteLongIssue(const std::string& stem, const std::string& issue, int records) {
  tools::DbfWriter table({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"MemoText", 'M', 10, 0}});
  for (int i = records; i > 0; --i) {
    char number[5];
    std::snprintf(number, sizeof number, "%04d", i % 10000);
    table.AddRecord({issue + " 0203" + number, "B"});
  }
  WriteFile(stem + ".DBF", table.Bytes());
  WriteFile(stem + ".DBT", tools::DbtWriter().Bytes());
}

inline std::string CategoryTable(const std::vector<Category>& categories) {
  tools::DbfWriter writer({{"Rubrik", 'C', 4, 0}, {"Haupt", 'C', 30, 0}, {"AnzText", 'C', 40, 0}});
  for (const Category& c : categories) writer.AddRecord({c.code, c.main, c.name});
  return writer.Bytes();
}

// One ad record. Texts are code page 437 as the table stores them.
struct Ad {
  std::string key;  // AktAnzNr, 16 characters
  std::string art;  // "A", "F", "I", "B" or "S"
  std::string memo; // memo text without its end byte; no memo field value when `noMemo`
  std::string titel, vorname, name, ort, pseudo, telefon, strasse, fax, plz, vermerk, postland;
  bool deleted = false;
  bool noMemo = false;
};

// The issue table `stem`.DBF and its memo file `stem`.DBT.
inline void WriteIssue(const std::string& stem, const std::vector<Ad>& ads) {
  tools::DbfWriter table({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0},     {"MemoText", 'M', 10, 0},
                          {"Titelthem", 'C', 60, 0}, {"Vorname", 'C', 20, 0}, {"Name", 'C', 30, 0},
                          {"Ort", 'C', 30, 0},       {"Pseudo", 'C', 20, 0},  {"Telefon", 'C', 20, 0},
                          {"Strasse", 'C', 30, 0},   {"Fax", 'C', 20, 0},     {"PLZ", 'C', 5, 0},
                          {"Vermerk", 'C', 30, 0},   {"Postland", 'C', 3, 0}});
  tools::DbtWriter memos;
  for (const Ad& ad : ads) {
    std::string memoField = ad.noMemo ? "" : tools::DbtWriter::FieldValue(memos.AddMemo(ad.memo));
    table.AddRecord({ad.key, ad.art, memoField, ad.titel, ad.vorname, ad.name, ad.ort, ad.pseudo, ad.telefon,
                     ad.strasse, ad.fax, ad.plz, ad.vermerk, ad.postland},
                    ad.deleted);
  }
  WriteFile(stem + ".DBF", table.Bytes());
  WriteFile(stem + ".DBT", memos.Bytes());
}

// An ad with every contact field filled, the key built from the category code and the ad number.
inline Ad FullAd(const std::string& code, const std::string& number, const std::string& art,
                 const std::string& titel, const std::string& memo) {
  Ad ad;
  ad.key = "1997-01 " + code + "-" + number;
  ad.art = art;
  ad.memo = memo;
  ad.titel = titel;
  ad.vorname = "Hans";
  ad.name = "M\x81ller";  // code page 437
  ad.ort = "Berlin";
  ad.pseudo = "Hansi";
  ad.telefon = "030 1234";
  ad.strasse = "Hauptstr. 1";
  ad.fax = "030 1235";
  ad.plz = "10115";
  ad.vermerk = "abends";
  ad.postland = "D";
  return ad;
}

// ---- Expected bytes ------------------------------------------------------------------------------

// What one ad block holds, in ISO-8859-1; the rows themselves are written out in AdBlock below.
struct Block {
  std::string anchor;     // 0203017B
  std::string previous;   // "1.htm#0203016S", empty for the first ad
  std::string next;       // "1.htm#0203018F", empty for the last ad
  std::string letter;     // "B"
  std::string key;        // raw key
  std::string typeName;   // "Biete"
  std::string main, category;
  std::string pseudo, vorname, name, telefon, strasse, fax, plz, ort, vermerk, postland;
  std::string titel;
  std::string memoHtml;   // the converted memo text
};

inline Block BlockOf(const Ad& ad, const std::string& anchor, const std::string& typeName,
                     const std::string& main, const std::string& category) {
  // The contact fields of FullAd, as the page shows them (M\x81ller in ISO-8859-1).
  auto iso = [](std::string text) {
    for (char& c : text) {
      if (c == '\x81') c = '\xFC';
      if (c == '\x84') c = '\xE4';
      if (c == '\x94') c = '\xF6';
      if (c == '\xE1') c = '\xDF';
    }
    return text;
  };
  Block b;
  b.anchor = anchor;
  b.letter = anchor.substr(7, 1);
  b.key = ad.key;
  b.typeName = typeName;
  b.main = main;
  b.category = category;
  b.pseudo = iso(ad.pseudo);
  b.vorname = iso(ad.vorname);
  b.name = iso(ad.name);
  b.telefon = iso(ad.telefon);
  b.strasse = iso(ad.strasse);
  b.fax = iso(ad.fax);
  b.plz = iso(ad.plz);
  b.ort = iso(ad.ort);
  b.vermerk = iso(ad.vermerk);
  b.postland = iso(ad.postland);
  b.titel = iso(ad.titel);
  return b;
}

inline std::string PageHead(const std::string& month, const std::string& year) {
  return "<HTML><HEAD><TITLE>Bastel-Kurier " + month + "/" + year +
         "+</TITLE></HEAD><BODY BACKGROUND=\"../backt.jpg\">";
}

inline const std::string PageTail = "</BODY></HTML>";

// The fourteen rows of an ad block.
inline std::string AdBlock(const Block& b) {
  std::string s;
  s += "<A NAME=\"" + b.anchor + "\"><TABLE WIDTH=100% BACKGROUND=\"../back.jpg\" CELLPADDING=0 CELLSPACING=0 BORDER=0>";
  s += "<TR><TD WIDTH=194 VALIGN=TOP><A HREF=\"inhalt.htm\"><IMG SRC=\"../butinh.jpg\" BORDER=0></A>";
  s += b.previous.empty() ? "<IMG SRC=\"../butpfli.jpg\" BORDER=0>"
                          : "<A HREF=\"" + b.previous + "\"><IMG SRC=\"../butpfl.jpg\" BORDER=0></A>";
  s += b.next.empty() ? "<IMG SRC=\"../butpfri.jpg\" BORDER=0>"
                      : "<A HREF=\"" + b.next + "\"><IMG SRC=\"../butpfr.jpg\" BORDER=0></A>";
  s += "</TD><TD VALIGN=TOP><FONT SIZE=2><IMG SRC=\"../" + b.letter + ".gif\" ALIGN=ABSMIDDLE><B> ";
  s += b.key + "-" + b.typeName + "</B><BR>" + b.main + "<BR>" + b.category + "</FONT></TD><TD VALIGN=TOP>";
  s += "<TABLE WIDTH=100% CELLPADDING=0 CELLSPACING=0><TR><TD><FONT SIZE=1><B>" + b.pseudo;
  s += "</TD><TD><FONT SIZE=1>" + b.vorname + " " + b.name + "</TD></TR><TR><TD><FONT SIZE=1>Tel ";
  s += b.telefon + "</TD><TD><FONT SIZE=1>" + b.strasse + "</TD></TR><TR><TD><FONT SIZE=1>Fax ";
  s += b.fax + "</TD><TD><FONT SIZE=1>" + b.plz + " " + b.ort + "</TD></TR><TR><TD><FONT SIZE=1>";
  s += b.vermerk + "</TD><TD><FONT SIZE=1>" + b.postland + "</TD></TR></TABLE></TD></TR></TABLE></A><BR>";
  if (!b.titel.empty()) s += "<B><U>" + b.titel + "</B></U><BR>";
  s += b.memoHtml;
  s += "<HR>";
  return s;
}

inline std::string ContentsHead(const std::string& month, const std::string& year) {
  return "<HTML><BODY BACKGROUND=\"../back.jpg\"><TABLE><TR><TD><IMG SRC=\"../bku.gif\"></TD><TD><FONT SIZE=4> " +
         month + "/" + year +
         "</FONT><BR><FONT SIZE=2><A HREF=\"../bku.htm\" TARGET=\"_top\">Ausgaben\xFC"
         "bersicht</A></FONT></TD></TR></TABLE><DL>";
}
inline const std::string ContentsTail = "</DL></DL></DL></BODY></HTML>";
inline const std::string IndexHead = "<HTML><BODY BACKGROUND=\"../back.jpg\">";
inline const std::string IndexTail = "</BODY></HTML>";

inline std::string MainHeading(const std::string& anchor, const std::string& name) {
  return "<DD><A NAME=\"" + anchor + "\"><FONT SIZE=5>" + name + "</FONT></A><DD><DL>";
}
inline std::string CategoryHeading(const std::string& code, const std::string& name) {
  return "<DD><A NAME=\"" + code + "\"><I>" + code + "</I> <FONT SIZE=4>" + name + "</FONT></A><DD><DL>";
}
inline std::string MainLink(const std::string& anchor, const std::string& name) {
  return "<A HREF=\"il.htm#" + anchor + "\" TARGET=\"X\">" + name + "</A><BR>";
}
inline std::string CategoryLink(const std::string& code, const std::string& name) {
  return "<A HREF=\"il.htm#" + code + "\" TARGET=\"X\"><FONT SIZE=1><I>" + code +
         "</I></A> </FONT><FONT SIZE=2>" + name + "</FONT><BR>";
}
// An ad's line in the contents frame: type letter, page and anchor, ad number, title.
inline std::string ContentsEntry(const std::string& letter, const std::string& page, const std::string& anchor,
                                 const std::string& number, const std::string& titel) {
  return "<DD><IMG SRC=\"../" + letter + ".gif\" ALIGN=ABSMIDDLE> <A HREF=\"" + page + ".htm#" + anchor +
         "\" TARGET=\"_top\"><I><FONT SIZE=2>" + number + "</FONT></I></A> " + titel;
}

}  // namespace kleinweb::conversion_testing

namespace kleinweb::conversion_testing {

// The values of every `attribute="..."` in an HTML text, in order.
inline std::vector<std::string> AttributeValues(const std::string& html, const std::string& attribute) {
  std::vector<std::string> values;
  const std::string opener = attribute + "=\"";
  for (std::size_t at = html.find(opener); at != std::string::npos; at = html.find(opener, at + 1)) {
    std::size_t start = at + opener.size();
    std::size_t end = html.find('"', start);
    if (end == std::string::npos) break;
    values.push_back(html.substr(start, end - start));
  }
  return values;
}

// Every HREF and SRC of every page in the issue directory that stays inside it names a file that exists
// there, and every #anchor one of that file's NAMEs. Links into the directory above (images, the
// overview page) are not the program's to provide. Returns the broken links, each with its page.
inline std::vector<std::string> BrokenLinks(const fs::path& issueDir) {
  std::map<std::string, std::set<std::string>> anchors;
  std::map<std::string, std::string> pages;
  for (const auto& entry : fs::directory_iterator(issueDir)) {
    const std::string name = entry.path().filename().string();
    pages[name] = ReadFile(entry.path().string());
    for (const std::string& anchor : AttributeValues(pages[name], "NAME")) anchors[name].insert(anchor);
  }
  std::vector<std::string> broken;
  for (const auto& [name, html] : pages) {
    for (const char* attribute : {"HREF", "SRC"}) {
      for (const std::string& link : AttributeValues(html, attribute)) {
        if (link.rfind("../", 0) == 0) continue;
        const std::size_t hash = link.find('#');
        const std::string file = hash == std::string::npos ? link : link.substr(0, hash);
        const std::string target = file.empty() ? name : file;
        const bool fileExists = pages.count(target) > 0;
        const bool anchorExists = hash == std::string::npos || anchors[target].count(link.substr(hash + 1)) > 0;
        if (!fileExists || !anchorExists) broken.push_back(name + ": " + link);
      }
    }
  }
  return broken;
}

inline std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace kleinweb::conversion_testing
