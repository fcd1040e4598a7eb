// The output writer: Counted rows as the ad blocks write them, and Buffered single bytes as the memo
// conversion writes them, into a page on /dev/null and into a real file.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

// One ad block's worth of rows of typical lengths.
const std::string_view kRows[] = {
    "<A NAME=\"0203017B\"><TABLE WIDTH=100% BACKGROUND=\"../back.jpg\" CELLPADDING=0 CELLSPACING=0 BORDER=0>",
    "<TR><TD WIDTH=194 VALIGN=TOP><A HREF=\"inhalt.htm\"><IMG SRC=\"../butinh.jpg\" BORDER=0></A>",
    "<A HREF=\"12.htm#0203016S\"><IMG SRC=\"../butpfl.jpg\" BORDER=0></A>",
    "<A HREF=\"12.htm#0203018F\"><IMG SRC=\"../butpfr.jpg\" BORDER=0></A>",
    "</TD><TD VALIGN=TOP><FONT SIZE=2><IMG SRC=\"../B.gif\" ALIGN=ABSMIDDLE><B> ",
    "1997-01 0203-017-Biete</B><BR>Messen und Werkzeug<BR>L\xF6tkolben</FONT></TD><TD VALIGN=TOP>",
    "<TABLE WIDTH=100% CELLPADDING=0 CELLSPACING=0><TR><TD><FONT SIZE=1><B>Bastler",
    "</TD><TD><FONT SIZE=1>Klaus Br\xFC" "ckner</TD></TR><TR><TD><FONT SIZE=1>Tel ",
    "0231/5566778</TD><TD><FONT SIZE=1>Lindenweg 12</TD></TR><TR><TD><FONT SIZE=1>Fax ",
    "</TD><TD><FONT SIZE=1>44137 Dortmund</TD></TR><TR><TD><FONT SIZE=1>",
    "</TD><TD><FONT SIZE=1>D</TD></TR></TABLE></TD></TR></TABLE></A><BR>",
    "<B><U>Verkaufe L\xF6tstation 80 W</B></U><BR>",
    "<HR>",
};

void Rows(benchmark::State& state, const std::string& path) {
  SilentTerminal silent;
  TextScreen textScreen(silent);
  auto run = std::make_unique<RunState>(HostFileSystem(), textScreen);
  ReserveBuffers(run->page);
  run->page.pageFile.Create(HostFileSystem(), path);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view row : kRows) {
      WriteText(run->page, run->page.pageFile, row, Counted);
      bytes += static_cast<std::int64_t>(row.size());
    }
    if (run->page.pageBytes > (64 << 20)) {  // keep the file small: start the page again
      run->page.pageFile.Create(HostFileSystem(), path);
      run->page.pageBytes = 0;
    }
  }
  run->page.pageFile.Close();
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kRows)));
}

void BM_CountedRowsToDevNull(benchmark::State& state) { Rows(state, "/dev/null"); }

void BM_CountedRowsToFile(benchmark::State& state) {
  bench::ScratchDir dir;
  Rows(state, dir / "1.htm");
}

// One kilobyte of memo text byte by byte through writeBuffer, then the flush at the memo's end.
void BM_BufferedBytes(benchmark::State& state) {
  SilentTerminal silent;
  TextScreen textScreen(silent);
  auto run = std::make_unique<RunState>(HostFileSystem(), textScreen);
  ReserveBuffers(run->page);
  run->page.pageFile.Create(HostFileSystem(), "/dev/null");
  const std::string text = bench::MemoText(1024, false, 1);
  for (auto _ : state) {
    for (char c : text) WriteText(run->page, run->page.pageFile, std::string_view(&c, 1), Buffered);
    FlushWriteBuffer(run->page);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_CountedRowsToDevNull);
BENCHMARK(BM_CountedRowsToFile);
BENCHMARK(BM_BufferedBytes);

}  // namespace
}  // namespace kleinweb
