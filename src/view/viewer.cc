#include "view/viewer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>


#include "base/exit_status.h"
#include "platform/interruption.h"
#include "platform/files.h"
#include "board/file_names.h"
#include "files/replacement_file.h"
#include "base/run_failure.h"
#include "files/scratch_directory.h"
#include "history/history.h"
#include "view/display_codes.h"
#include "view/history_chart.h"
#include "view/plain_copy.h"
#include "view/terminal_keys.h"
#include "view/png_output.h"
#include "view/view_outputs.h"
#include "files/input_file.h"

namespace dorvex {

namespace {

// Reads `file` from its start, part by part, into `sink` and into each of
// `copies`, which take its bytes as they are.
void readInto(InputFile& file, ScreenSink& sink, const std::vector<PlainCopy*>& copies = {}) {
  file.seek(0);
  DisplayCodeReader reader(sink);
  std::vector<char> buffer(64 * 1024);
  for (std::size_t got; (got = file.read(buffer.data(), buffer.size())) > 0;) {
    const std::string_view bytes(buffer.data(), got);
    reader.read(bytes);
    for (PlainCopy* copy : copies) copy->read(bytes);
  }
  reader.finish();
  for (PlainCopy* copy : copies) copy->finish();
}

// Counts the screens of a file, and the rows of its tallest.
class ScreenCount : public ScreenSink {
 public:
  void beginScreen() override {
    ++screens;
    rows = 0;
  }
  void row(const ScreenRow&) override {
    if (++rows > tallestRows) {
      tallestRows = rows;
      tallestScreen = screens;
    }
  }
  std::size_t screens = 0;
  std::size_t rows = 0;
  std::size_t tallestRows = 0;
  std::size_t tallestScreen = 0;
};

// Tells every one of its sinks what it is told.
class EverySink : public ScreenSink {
 public:
  void add(ScreenSink& sink) { sinks_.push_back(&sink); }
  void beginScreen() override {
    for (ScreenSink* sink : sinks_) sink->beginScreen();
  }
  void row(const ScreenRow& row) override {
    for (ScreenSink* sink : sinks_) sink->row(row);
  }
  void pause() override {
    for (ScreenSink* sink : sinks_) sink->pause();
  }
  void endScreen() override {
    for (ScreenSink* sink : sinks_) sink->endScreen();
  }

 private:
  std::vector<ScreenSink*> sinks_;
};

// Refuses a file that would give more pictures, or taller ones, than
// --png writes, before any is written. The render that follows reads the
// same open file, and holds to the same limits as it goes.
void refuseTooManyPictures(InputFile& file) {
  ScreenCount count;
  readInto(file, count);
  refuseMorePictures(file.name(), count.screens, count.tallestScreen, count.tallestRows);
}

// An output asked for: a file, replaced whole once it is complete, or
// standard output (a name of "-"), which takes the bytes as they come.
class Output {
 public:
  Output(const std::string& path, std::ostream& out, const PathResolver& ways) {
    if (path == kStandardOutputName) {
      out_ = &out;
    } else {
      file_.emplace(ways, path, ReplacementFile::Writing::kToDisk,
                    existingOrCaseMatchingPath(path));
    }
  }
  ByteWriter writer() {
    return [this](std::string_view bytes) { write(bytes); };
  }
  void write(std::string_view bytes) {
    if (file_) {
      file_->write(bytes);
    } else {
      out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  void commit() {
    if (file_) {
      file_->commit();
    } else if (!out_->flush()) {
      throw RunFailure("cannot write standard output");
    }
  }

 private:
  std::optional<ReplacementFile> file_;
  std::ostream* out_ = nullptr;
};

// Writes `bytes` as the output `path`.
void writeOutput(const std::string& path, const std::string& bytes, std::ostream& out,
                 const PathResolver& ways) {
  Output output(path, out, ways);
  output.write(bytes);
  output.commit();
}

// The chart of a history, as a picture, a page or both.
void writeChart(const ViewRequest& request, std::ostream& out, const PathResolver& ways) {
  // Where the history must be read through a copy (a record that was
  // interrupted, a write-ahead log), the copy is made here.
  const ScratchDirectory scratch("the chart", "dorvex-view-", kHistoryCopyNames);
  History history(request.chart, History::Use::kRead,
                  HistoryOptions{.ways = &ways, .scratchDirectory = scratch.path()});
  history.migrateEarlierLayout();
  if (!history.present()) {
    throw RunFailure("cannot open " + history.name() + ": No such file or directory");
  }
  const ChartData data = chartDataOf(history, {.top = request.top, .days = request.days, .totals = request.totals});
  const std::string title = request.title.empty() ? defaultChartTitle(data) : request.title;
  if (!request.svg.empty()) writeOutput(request.svg, chartSvg(data, title), out, ways);
  if (!request.html.empty()) writeOutput(request.html, chartPage(data, title), out, ways);
}

}  // namespace

int runViewer(const ViewRequest& request, std::ostream& out, bool outIsTerminal,
              std::ostream& err, std::istream& in, const PathResolver& ways) {
  try {
    if (!request.chart.empty()) {
      writeChart(request, out, ways);
      return kExitComplete;
    }
    // A terminal takes some of a bulletin's bytes as commands: its own
    // bytes reach one only as the terminal view shows them (the ASCII copy
    // holds none such).
    for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--plain", request.plain},
                                       {"--ans", request.ans}}) {
      if (outIsTerminal && path == kStandardOutputName) {
        throw RunFailure(std::string("standard output is a terminal, and ") + option +
                         " - writes the bulletin's bytes as they are, some of which a terminal "
                         "takes as commands: see it with dorvex-view " +
                         oneLine(shortened(request.bulletin)) + ", or send it to a file or a pipe");
      }
    }
    if (!request.png.empty() && !pngOutputAvailable()) {
      throw RunFailure("PNG output is not available: this build has no libansilove");
    }
    // The file is opened once: the count and the render read the same file.
    InputFile bulletin(request.bulletin);
    if (!request.png.empty()) refuseTooManyPictures(bulletin);
    // One pass over the file feeds every output asked for.
    EverySink outputs;
    std::optional<Output> htmlFile;
    std::optional<HtmlScreens> html;
    if (!request.html.empty()) {
      htmlFile.emplace(request.html, out, ways);
      const std::string title =
          request.title.empty()
              ? std::filesystem::path(request.bulletin).filename().string()
              : request.title;
      html.emplace(htmlFile->writer(), title);
      outputs.add(*html);
    }
    std::optional<Output> ansFile;
    std::optional<AnsiScreens> ans;
    if (!request.ans.empty()) {
      ansFile.emplace(request.ans, out, ways);
      ans.emplace(ansFile->writer());
      outputs.add(*ans);
    }
    std::optional<PngScreens> png;
    if (!request.png.empty()) {
      png.emplace(ways, request.png, bulletin.name());
      outputs.add(*png);
    }
    // The plain copies take the file's bytes, not its screens.
    std::optional<Output> plainFile;
    std::optional<PlainCopy> plain;
    std::optional<Output> plainAsciiFile;
    std::optional<PlainCopy> plainAscii;
    std::vector<PlainCopy*> copies;
    if (!request.plain.empty()) {
      plainFile.emplace(request.plain, out, ways);
      plain.emplace(plainFile->writer(), PlainCopy::Glyphs::kCodePage437);
      copies.push_back(&*plain);
    }
    if (!request.plainAscii.empty()) {
      plainAsciiFile.emplace(request.plainAscii, out, ways);
      plainAscii.emplace(plainAsciiFile->writer(), PlainCopy::Glyphs::kAscii);
      copies.push_back(&*plainAscii);
    }
    std::optional<TerminalScreens> terminal;
    std::optional<KeysWithoutEnter> keys;
    if (request.html.empty() && request.ans.empty() && request.png.empty() && copies.empty()) {
      terminal.emplace(out, outIsTerminal, in);
      outputs.add(*terminal);
      if (outIsTerminal) keys.emplace();
    }
    try {
      readInto(bulletin, outputs, copies);
    } catch (const StopShowing&) {
      out.flush();
      return kExitComplete;  // the reader asked to stop
    }
    if (html) {
      html->finish();
      htmlFile->commit();
    }
    if (ans) ansFile->commit();
    if (plain) plainFile->commit();
    if (plainAscii) plainAsciiFile->commit();
    if (terminal) out.flush();
  } catch (const std::exception& failure) {
    err << "dorvex-view: " << oneLine(failure.what()) << '\n';
    return kExitFailed;
  }
  return kExitComplete;
}

}  // namespace dorvex
