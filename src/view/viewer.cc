#include "view/viewer.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include "run/exit_status.h"
#include "run/files.h"
#include "run/replacement_file.h"
#include "run/run_failure.h"
#include "view/display_codes.h"
#include "view/png_output.h"
#include "view/view_outputs.h"

namespace dorvex {

namespace {

// Reads the file at `path` part by part into `sink`.
void readInto(const std::string& path, ScreenSink& sink) {
  InputFile file(path);
  DisplayCodeReader reader(sink);
  std::vector<char> buffer(64 * 1024);
  for (std::size_t got; (got = file.read(buffer.data(), buffer.size())) > 0;) {
    reader.read(std::string_view(buffer.data(), got));
  }
  reader.finish();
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
// --png writes, before any is written.
void refuseTooManyPictures(const std::string& path) {
  ScreenCount count;
  readInto(path, count);
  const std::string name = shortened(path);
  if (count.screens > kMaxPictures) {
    throw RunFailure(name + " holds " + std::to_string(count.screens) +
                     " screens; --png writes at most " + std::to_string(kMaxPictures) +
                     " pictures");
  }
  if (count.tallestRows > kMaxPictureRows) {
    throw RunFailure(name + ": screen " + std::to_string(count.tallestScreen) + " has " +
                     std::to_string(count.tallestRows) + " rows; a picture holds at most " +
                     std::to_string(kMaxPictureRows));
  }
}

ByteWriter writerTo(ReplacementFile& file) {
  return [&file](std::string_view bytes) { file.write(bytes); };
}

}  // namespace

int runViewer(const ViewRequest& request, std::ostream& out, bool outIsTerminal,
              std::ostream& err, std::istream& in) {
  try {
    if (!request.png.empty() && !pngOutputAvailable()) {
      throw RunFailure("PNG output is not available: this build has no libansilove");
    }
    if (!request.png.empty()) refuseTooManyPictures(request.bulletin);
    // One pass over the file feeds every output asked for.
    EverySink outputs;
    std::optional<ReplacementFile> htmlFile;
    std::optional<HtmlScreens> html;
    if (!request.html.empty()) {
      htmlFile.emplace(request.html);
      const std::string title =
          request.title.empty()
              ? std::filesystem::path(request.bulletin).filename().string()
              : request.title;
      html.emplace(writerTo(*htmlFile), title);
      outputs.add(*html);
    }
    std::optional<ReplacementFile> ansFile;
    std::optional<AnsiScreens> ans;
    if (!request.ans.empty()) {
      ansFile.emplace(request.ans);
      ans.emplace(writerTo(*ansFile));
      outputs.add(*ans);
    }
    std::optional<PngScreens> png;
    if (!request.png.empty()) {
      png.emplace(request.png);
      outputs.add(*png);
    }
    std::optional<TerminalScreens> terminal;
    if (request.html.empty() && request.ans.empty() && request.png.empty()) {
      terminal.emplace(out, outIsTerminal, in);
      outputs.add(*terminal);
    }
    readInto(request.bulletin, outputs);
    if (html) {
      html->finish();
      htmlFile->commit();
    }
    if (ans) ansFile->commit();
    if (terminal) out.flush();
  } catch (const std::exception& failure) {
    err << "dorvex-view: " << oneLine(failure.what()) << '\n';
    return kExitFailed;
  }
  return kExitComplete;
}

}  // namespace dorvex
