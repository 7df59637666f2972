#include "view/viewer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include "base/exit_status.h"
#include "platform/interruption.h"
#include "platform/files.h"
#include "board/file_names.h"
#include "files/replacement_file.h"
#include "base/run_failure.h"
#include "view/display_codes.h"
#include "view/plain_copy.h"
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

// The terminal's own mode, to give back however the viewer ends, and the
// calls that take it and give it back.
#ifdef _WIN32
DWORD savedConsoleMode = 0;
volatile bool consoleModeSaved = false;
void restoreTerminal() {
  if (consoleModeSaved) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedConsoleMode);
}
void forgetTerminal() { consoleModeSaved = false; }
// Sets the console to give each key at once, unechoed; false when standard
// input is no console.
bool takeKeysWithoutEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(input, &savedConsoleMode)) return false;
  consoleModeSaved = true;
  registerStopCleanup(restoreTerminal);
  SetConsoleMode(input, savedConsoleMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  return true;
}
#else
struct termios savedTerminal;
struct termios keysTerminal;
volatile std::sig_atomic_t terminalSaved = 0;
struct sigaction savedStop;
struct sigaction savedQuit;
void restoreTerminal() {
  if (terminalSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

// The terminal's own mode back before the process stops (Ctrl-Z) or quits
// (Ctrl-\), each then as the signal's default does; after a stop, the
// viewer's mode again once it goes on.
extern "C" void giveTerminalBackOnSignal(int signalNumber) {
  const int saved = errno;
  restoreTerminal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  struct sigaction ours {};
  ::sigaction(signalNumber, &fallback, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &only, &before);
  ::raise(signalNumber);  // SIGQUIT ends the process here; SIGTSTP stops it
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(signalNumber, &ours, nullptr);
  if (terminalSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &keysTerminal);
  errno = saved;
}

void forgetTerminal() {
  if (terminalSaved) {
    ::sigaction(SIGTSTP, &savedStop, nullptr);
    ::sigaction(SIGQUIT, &savedQuit, nullptr);
  }
  terminalSaved = 0;
}
// Sets the terminal to give each key at once, unechoed; false when standard
// input is no terminal.
bool takeKeysWithoutEnter() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return false;
  keysTerminal = savedTerminal;
  keysTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keysTerminal.c_cc[VMIN] = 1;
  keysTerminal.c_cc[VTIME] = 0;
  struct sigaction giveBack {};
  giveBack.sa_handler = giveTerminalBackOnSignal;
  giveBack.sa_flags = SA_RESTART;  // the wait for a key goes on after a stop
  sigemptyset(&giveBack.sa_mask);
  ::sigaction(SIGTSTP, &giveBack, &savedStop);
  ::sigaction(SIGQUIT, &giveBack, &savedQuit);
  terminalSaved = 1;
  registerStopCleanup(restoreTerminal);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &keysTerminal);
  return true;
}
#endif

// While it lives, a key pressed on the terminal reaches the viewer at once,
// without Enter and without its echo; the terminal's mode comes back when
// it ends, or at a signal.
class KeysWithoutEnter {
 public:
  KeysWithoutEnter() { takeKeysWithoutEnter(); }
  ~KeysWithoutEnter() {
    restoreTerminal();
    registerStopCleanup(nullptr);
    forgetTerminal();
  }
  KeysWithoutEnter(const KeysWithoutEnter&) = delete;
  KeysWithoutEnter& operator=(const KeysWithoutEnter&) = delete;
};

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
    // The file is opened once: the count and the render read the same file.
    InputFile bulletin(request.bulletin);
    if (!request.png.empty()) refuseTooManyPictures(bulletin);
    // One pass over the file feeds every output asked for.
    EverySink outputs;
    std::optional<ReplacementFile> htmlFile;
    std::optional<HtmlScreens> html;
    if (!request.html.empty()) {
      htmlFile.emplace(request.html, ReplacementFile::Writing::kToDisk,
                       existingOrCaseMatchingPath(request.html));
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
      ansFile.emplace(request.ans, ReplacementFile::Writing::kToDisk,
                       existingOrCaseMatchingPath(request.ans));
      ans.emplace(writerTo(*ansFile));
      outputs.add(*ans);
    }
    std::optional<PngScreens> png;
    if (!request.png.empty()) {
      png.emplace(request.png, bulletin.name());
      outputs.add(*png);
    }
    // The plain copies take the file's bytes, not its screens.
    std::optional<ReplacementFile> plainFile;
    std::optional<PlainCopy> plain;
    std::optional<ReplacementFile> plainAsciiFile;
    std::optional<PlainCopy> plainAscii;
    std::vector<PlainCopy*> copies;
    if (!request.plain.empty()) {
      plainFile.emplace(request.plain, ReplacementFile::Writing::kToDisk,
                       existingOrCaseMatchingPath(request.plain));
      plain.emplace(writerTo(*plainFile), PlainCopy::Glyphs::kCodePage437);
      copies.push_back(&*plain);
    }
    if (!request.plainAscii.empty()) {
      plainAsciiFile.emplace(request.plainAscii, ReplacementFile::Writing::kToDisk,
                       existingOrCaseMatchingPath(request.plainAscii));
      plainAscii.emplace(writerTo(*plainAsciiFile), PlainCopy::Glyphs::kAscii);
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
