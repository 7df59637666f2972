#include "history/history_rows.h"

#include <algorithm>
#include <ctime>

#include "history/record_time.h"
#include "text/cp437.h"

namespace dorvex {

std::string utf8OfBoardText(std::string_view text) {
  std::string shown;
  for (const char byte : text) shown += utf8(cp437Glyph(static_cast<unsigned char>(byte)));
  return shown;
}

std::string localNightOf(std::int64_t time) {
  const auto when = static_cast<std::time_t>(time);
  const std::tm* local = std::localtime(&when);
  char text[16];
  if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", local) != 10) {
    return utcDateText(time);
  }
  return text;
}

std::vector<const ConferenceCount*> byNumber(const std::vector<ConferenceCount>& counts) {
  std::vector<const ConferenceCount*> sorted;
  sorted.reserve(counts.size());
  for (const ConferenceCount& count : counts) sorted.push_back(&count);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ConferenceCount* a, const ConferenceCount* b) {
                     return a->number < b->number;
                   });
  return sorted;
}

void writeChanges(const HistoryDatabase& database, std::int64_t id,
                  const std::vector<const ConferenceCount*>& sorted, LatestOf& latest) {
  Statement addCount(database,
                     "INSERT INTO conference_count (conference, from_record, messages) "
                     "VALUES (?1, ?2, ?3)",
                     "");
  Statement addName(database,
                    "INSERT INTO conference_name (conference, from_record, name, board_name) "
                    "VALUES (?1, ?2, ?3, ?4)",
                    "");
  std::vector<bool> tonight(kNumbers, false);
  for (const ConferenceCount* count : sorted) {
    LatestEntry& was = latest[count->number];
    tonight[count->number] = true;
    if (!was.known || was.messages != count->messages) {
      addCount.bind(1, count->number).bind(2, id).bind(3, count->messages).run();
      was.messages = count->messages;
      was.changed = true;
    }
    if (!was.known || was.name != count->name) {
      addName.bind(1, count->number).bind(2, id).bindText(3, utf8OfBoardText(count->name));
      addName.bindBytes(4, count->name).run();
      was.name = count->name;
      was.changed = true;
    }
    was.known = true;
  }
  for (std::uint32_t number = 1; number < kNumbers; ++number) {
    LatestEntry& was = latest[number];
    if (!was.known || tonight[number] || !was.messages) continue;
    addCount.bind(1, number).bind(2, id).bindNull(3).run();  // it left the ranking
    was.messages.reset();
    was.changed = true;
  }
}

void saveLatest(const HistoryDatabase& database, LatestOf& latest) {
  bool changed = false;
  for (LatestEntry& entry : latest) {
    changed = changed || entry.changed;
    entry.changed = false;
  }
  if (!changed) return;
  const std::string packed = packLatest(latest);
  // In place, where the state is there already: SQLite then writes only the
  // pages whose bytes changed.
  Statement update(database, "UPDATE latest_state SET state = ?1 WHERE id = 1", "");
  update.bindBytes(1, packed).run();
  if (sqlite3_changes(database.handle) > 0) return;
  Statement save(database, "INSERT INTO latest_state (id, state) VALUES (1, ?1)", "");
  save.bindBytes(1, packed).run();
}

LatestState::LatestState(const HistoryDatabase& database, const std::string& historyName) {
  Statement state(database, "SELECT state FROM latest_state WHERE id = 1", "");
  if (state.step()) bytes_ = std::string(state.bytesView(0));
  if (!unpackLatest(bytes_, entries)) {
    throw RunFailure(historyName + " is damaged: its latest state is cut short");
  }
}

}  // namespace dorvex
