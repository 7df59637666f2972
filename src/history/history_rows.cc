/*
 * Reduces a night's full list of counts to the rows that differ from the newest state, and keeps
 * that state packed in a single database row. LatestState loads it, writeChanges compares the
 * counts with it, inserts the differences and updates the entries, and saveLatest packs them
 * again. The `changed` flag links these steps: saveLatest writes nothing unless an entry has it
 * set, so code that alters an entry must set it. None of them opens a transaction, so the caller's
 * must cover all three for rows and state to agree.
 */
#include "history/history_rows.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "history/record_time.h"
#include "text/cp437.h"

namespace dorvex {

std::string utf8OfBoardText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char byte : text) {
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or not (they
    // exceed 0x7F), and so reach the glyph table, as control bytes do. Byte 0x82, for one, becomes
    // é, two bytes in UTF-8.
    if (byte >= ' ' && byte < '\x7F') {
      shown += byte;  // ASCII shows as itself
    } else {
      shown += utf8(cp437Glyph(static_cast<unsigned char>(byte)));
    }
  }
  return shown;
}

std::string localNightOf(std::int64_t time) {
  const auto when = static_cast<std::time_t>(time);
  const std::tm* local = std::localtime(&when);
  char text[16];
  // Ten characters means a four-digit year. A time that cannot be converted, or a year such as
  // 10000, which needs eleven, falls back to the UTC date.
  if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", local) != 10) {
    return utcDateText(time);
  }
  return text;
}

// The pointers lead into `counts`, which must outlive the result and stay unmodified.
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

// 150 rows go in as two statements of 64 and one of 22; no rows means no statement. `width` times
// kRowsAStatement must stay within SQLite's limit on parameters.
void insertRows(const HistoryDatabase& database, std::string_view into, int width,
                std::size_t rows, const std::function<void(Statement&, int, std::size_t)>& bindRow) {
  const auto statementOf = [&](std::size_t many) {
    std::string row = "(";
    for (int value = 0; value < width; ++value) row += value == 0 ? "?" : ", ?";
    row += ")";
    std::string sql = "INSERT INTO " + std::string(into) + " VALUES ";
    for (std::size_t i = 0; i < many; ++i) sql += (i == 0 ? "" : ", ") + row;
    return sql;
  };
  // Every value is bound again for each run.
  const auto put = [&](Statement& statement, std::size_t first, std::size_t many) {
    for (std::size_t i = 0; i < many; ++i) {
      // SQLite numbers parameters from 1: with a width of 4, the row at i = 2 starts at parameter
      // 9.
      bindRow(statement, static_cast<int>(i) * width + 1, first + i);
    }
    while (statement.step()) {
    }
    statement.reset();
  };
  std::size_t done = 0;
  if (rows >= kRowsAStatement) {
    Statement full(database, statementOf(kRowsAStatement), "");
    for (; rows - done >= kRowsAStatement; done += kRowsAStatement) {
      put(full, done, kRowsAStatement);
    }
  }
  if (done < rows) {
    Statement rest(database, statementOf(rows - done), "");
    put(rest, done, rows - done);
  }
}

// Each number in `sorted` indexes `latest` and `tonight` unchecked, so all must be below kNumbers.
void writeChanges(const HistoryDatabase& database, std::int64_t id,
                  const std::vector<const ConferenceCount*>& sorted, LatestOf& latest) {
  // What changed, by number, and then its rows.
  struct CountRow {
    std::uint32_t conference;
    std::optional<std::uint32_t> messages;
    std::optional<std::uint32_t> before;
  };
  std::vector<CountRow> counts;
  std::vector<const ConferenceCount*> names;
  std::vector<bool> tonight(kNumbers, false);
  for (const ConferenceCount* count : sorted) {
    LatestEntry& was = latest[count->number];
    tonight[count->number] = true;
    // A conference back in the ranking is known but has no count, so it differs here and gets a
    // row with a null count before.
    if (!was.known || was.messages != count->messages) {
      counts.push_back({count->number, count->messages, was.known ? was.messages : std::nullopt});
      was.messages = count->messages;
      was.changed = true;
    }
    if (!was.known || was.name != count->name) {
      names.push_back(count);
      // The entry now views the caller's string, so the counts must live until saveLatest has
      // packed the state.
      was.name = count->name;
      was.changed = true;
    }
    was.known = true;
  }
  for (std::uint32_t number = 1; number < kNumbers; ++number) {
    LatestEntry& was = latest[number];
    // A conference that had left earlier has no count any more, and so gets no second row for
    // leaving.
    if (!was.known || tonight[number] || !was.messages) continue;
    counts.push_back({number, std::nullopt, was.messages});  // it left the ranking
    was.messages.reset();
    was.changed = true;
  }
  // Those that left were appended last: changes in 3 and 9 with 5 gone stand as 3, 9, 5, and are
  // inserted as 3, 5, 9.
  std::sort(counts.begin(), counts.end(),
            [](const CountRow& a, const CountRow& b) { return a.conference < b.conference; });
  const auto bindCount = [](Statement& statement, int column,
                            std::optional<std::uint32_t> messages) {
    if (messages) {
      statement.bind(column, *messages);
    } else {
      statement.bindNull(column);
    }
  };
  insertRows(database, "conference_count (from_record, conference, messages, messages_before)", 4,
             counts.size(), [&](Statement& statement, int first, std::size_t i) {
               statement.bind(first, id).bind(first + 1, counts[i].conference);
               bindCount(statement, first + 2, counts[i].messages);
               bindCount(statement, first + 3, counts[i].before);
             });
  std::vector<std::string> shown;  // each name as UTF-8, held for its statement
  shown.reserve(names.size());
  for (const ConferenceCount* count : names) shown.push_back(utf8OfBoardText(count->name));
  insertRows(database, "conference_name (conference, from_record, name, board_name)", 4,
             names.size(), [&](Statement& statement, int first, std::size_t i) {
               statement.bind(first, names[i]->number).bind(first + 1, id);
               statement.bindHeldText(first + 2, shown[i]).bindHeldBytes(first + 3, names[i]->name);
             });
}

void saveLatest(const HistoryDatabase& database, LatestOf& latest) {
  bool changed = false;
  // Runs to the end even after a change is found, as every flag must be cleared for the next
  // record.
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
  // SQLite counts a matched row as changed even if its value is the same, so zero means that the
  // row does not exist yet.
  if (sqlite3_changes(database.handle) > 0) return;
  Statement save(database, "INSERT INTO latest_state (id, state) VALUES (1, ?1)", "");
  save.bindBytes(1, packed).run();
}

LatestState::LatestState(const HistoryDatabase& database, const std::string& historyName) {
  Statement state(database, "SELECT state FROM latest_state WHERE id = 1", "");
  // Copied into the member because the entries' names view these bytes after the statement is
  // gone.
  if (state.step()) bytes_ = std::string(state.bytesView(0));
  if (!unpackLatest(bytes_, entries)) {
    throw RunFailure(historyName + " is damaged: its latest state is cut short");
  }
}

}  // namespace dorvex
