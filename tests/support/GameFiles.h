// Every kind of file a game writes into the save area, each with the runtime's
// own writer and the reader that takes it back: for the tests that put the
// file layer under faults (killed writers, hostile names and links).
#pragma once

#include <string>
#include <vector>

namespace qftest {

struct GameFileKind {
  const char *name;
  // Where the writer puts a name, below the save folder ("" or a folder with its slash).
  const char *folder;
  // The one file of a writer that takes no name; null when it takes one.
  const char *fixedName;
  // The longest value the file's format keeps whole; 0 when there is no limit.
  size_t longestValue;
  // True when the writer tells whether it wrote.
  bool reports;
  // True when the reader also looks in the bundle.
  bool readsBundle;
  // True when the writer maps the game's name as given (so the white list
  // applies); false when it joins the name to a folder of its own first.
  bool mapsName;
  // Writes `value` as the named file; the writer's report (true when it has none).
  bool (*write)(const char *name, const std::string &value);
  // Reads the named file back; false when the reader finds none.
  bool (*read)(const char *name, std::string *value);
  // True when an absolute name is refused rather than put behind the save
  // folder (a zip entry must stay under its destination).
  bool refusesAbsolute = false;
};

const std::vector<GameFileKind> &GameFileKinds();

// The file a kind writes for a name, relative to the save folder.
std::string StoredName(const GameFileKind &kind, const std::string &name);

// Sets up and puts back the state the writers use (memory manager, run state,
// highscores, buffer built-ins, the asynchronous event handler). Call inside
// a save area (SaveAreaTest).
void GameFiles_Begin();
void GameFiles_End();

// Adds a white-list prefix the way a game does (buffer_async_group_option
// "temprloc"); the list itself must be installed by the caller.
void AddWhiteListPrefix(const char *text);

} // namespace qftest
