/*
 * Reads a line-based text description of a game and fills a Game structure from it. Each line is
 * cut into positional words and key=value pairs, and its first positional word picks the kind of
 * item to add or change. Events, instances and moments attach to the latest object, room or
 * timeline, so line order matters. Number errors are gathered in a flag while a line is handled
 * and reported once at its end. Parsing stops at the first line that fails.
 */
#include "ArchiveDescription.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace qfarchive {
namespace {

// Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. The whole string must be
// used, so "12x" and "08" are refused. The empty string needs its own test, because strtoll would
// stop at its terminator and it would pass as 0.
bool ToInt(const std::string &s, long long *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  *out = std::strtoll(s.c_str(), &end, 0);
  return *end == 0;
}

} // namespace

// Items are appended to what the game already holds, and on failure those read so far stay in it.
// The error pointer may be null; the game pointer may not.
bool ParseDescription(const std::string &text, Game *game, std::string *error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool explicitOrder = false;
  // Returns false so that a caller can report and leave in one statement. Line numbers start at 1
  // and include blank and comment lines.
  auto fail = [&](const std::string &why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    size_t hash = line.find('#');
    // The cut comes before the split into words, so a name or value cannot contain '#'.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> plain;
    std::map<std::string, std::string> keys;
    std::string w;
    while (words >> w) {
      // The split is at the first '=', so "name=a=b" gives the value "a=b". Pairs may stand
      // anywhere in the line without shifting the positional words, and a repeated key keeps its
      // last value.
      size_t eq = w.find('=');
      if (eq == std::string::npos)
        plain.push_back(w);
      else
        keys[w.substr(0, eq)] = w.substr(eq + 1);
    }
    if (plain.empty()) continue;
    const std::string kind = plain[0];
    bool bad = false;
    // A bad number only sets the flag, so the branches below can go on converting without a check
    // after every call.
    auto num = [&](const std::string &s) {
      long long v = 0;
      if (!ToInt(s, &v)) bad = true;
      return v;
    };
    // The default applies only when the key is absent; "width=" with nothing after it counts as a
    // bad number.
    auto key = [&](const char *k, long long dflt) { return keys.count(k) ? num(keys[k]) : dflt; };
    auto arg = [&](size_t i) -> std::string { return i < plain.size() ? plain[i] : std::string(); };
    if (kind == "header") {
      Header &h = game->header;
      if (keys.count("name")) h.name = keys["name"];
      if (keys.count("display")) h.displayName = keys["display"];
      if (keys.count("project")) h.projectName = keys["project"];
      // The current value serves as the default, so a header line changes just the fields it names
      // and several such lines add up.
      h.dataVersion = static_cast<uint8_t>(key("version", h.dataVersion));
      h.windowWidth = static_cast<uint32_t>(key("width", h.windowWidth));
      h.windowHeight = static_cast<uint32_t>(key("height", h.windowHeight));
      h.infoFlags = static_cast<uint32_t>(key("flags", h.infoFlags));
      h.gameId = static_cast<int32_t>(key("gameid", h.gameId));
    } else if (kind == "option") {
      Options &o = game->options;
      o.newAudio = key("newaudio", o.newAudio) != 0;
      o.showCursor = key("cursor", o.showCursor) != 0;
      o.windowColour = static_cast<uint32_t>(key("colour", o.windowColour));
      o.everyErrorFatal = key("fatal", o.everyErrorFatal) != 0;
      o.uninitialisedVariables = key("uninit", o.uninitialisedVariables) != 0;
    } else if (kind == "constant") {
      if (plain.size() != 3) return fail("constant needs a name and a value");
      // The value stays as text and is not converted here.
      game->options.constants.push_back({plain[1], plain[2]});
    } else if (kind == "code") {
      if (plain.size() != 2) return fail("code needs a name");
      // Scripts, events and creation code refer to code entries by index, so the order of the code
      // lines matters.
      game->code.push_back({plain[1], {}});
    } else if (kind == "script") {
      if (plain.size() != 3) return fail("script needs a name and a code index");
      Script s;
      s.name = plain[1];
      s.codeIndex = static_cast<int32_t>(num(plain[2]));
      game->scripts.push_back(s);
    } else if (kind == "object") {
      if (plain.size() != 2) return fail("object needs a name");
      Object o;
      o.name = plain[1];
      o.sprite = static_cast<int32_t>(key("sprite", -1));
      o.parent = static_cast<int32_t>(key("parent", -1));
      o.depth = static_cast<int32_t>(key("depth", 0));
      o.mask = static_cast<int32_t>(key("mask", -1));
      o.visible = key("visible", 1) != 0;
      o.solid = key("solid", 0) != 0;
      o.persistent = key("persistent", 0) != 0;
      game->objects.push_back(o);
    } else if (kind == "event") {
      if (game->objects.empty() || plain.size() != 4) return fail("event needs an object and three numbers");
      Event e;
      e.type = static_cast<int32_t>(num(plain[1]));
      e.subtype = static_cast<int32_t>(num(plain[2]));
      e.action.codeIndex = static_cast<int32_t>(num(plain[3]));
      // A word such as "x" converts to 0 and passes this range test, then fails at the number
      // check after the branches.
      if (e.type < 0 || e.type > 11) return fail("event type must be 0 to 11");
      game->objects.back().events.push_back(e);
    } else if (kind == "room") {
      if (plain.size() != 2) return fail("room needs a name");
      Room r;
      r.name = plain[1];
      r.width = static_cast<int32_t>(key("width", r.width));
      r.height = static_cast<int32_t>(key("height", r.height));
      r.speed = static_cast<int32_t>(key("speed", r.speed));
      r.colour = static_cast<int32_t>(key("colour", r.colour));
      r.persistent = key("persistent", 0) != 0;
      r.creationCode = static_cast<int32_t>(key("code", -1));
      game->rooms.push_back(r);
    } else if (kind == "instance") {
      if (game->rooms.empty() || plain.size() != 5) return fail("instance needs a room and x y object id");
      RoomInstance n;
      n.x = static_cast<int32_t>(num(plain[1]));
      n.y = static_cast<int32_t>(num(plain[2]));
      n.object = static_cast<int32_t>(num(plain[3]));
      n.id = static_cast<int32_t>(num(plain[4]));
      n.creationCode = static_cast<int32_t>(key("code", -1));
      game->rooms.back().instances.push_back(n);
    } else if (kind == "order") {
      // A later order line replaces an earlier one. An order line without numbers leaves the list
      // empty and still turns off the default order.
      explicitOrder = true;
      game->header.roomOrder.clear();
      for (size_t i = 1; i < plain.size(); ++i) game->header.roomOrder.push_back(static_cast<int32_t>(num(plain[i])));
    } else if (kind == "timeline") {
      if (plain.size() != 2) return fail("timeline needs a name");
      Timeline t;
      t.name = plain[1];
      game->timelines.push_back(t);
    } else if (kind == "moment") {
      if (game->timelines.empty() || plain.size() != 3) return fail("moment needs a timeline and two numbers");
      Moment m;
      m.time = static_cast<int32_t>(num(plain[1]));
      m.action.codeIndex = static_cast<int32_t>(num(plain[2]));
      game->timelines.back().moments.push_back(m);
    } else {
      return fail("unknown item \"" + kind + "\"");
    }
    (void)arg;
    // One check serves every kind of item. It runs after the item has been stored, so the failing
    // line's item is already in the game.
    if (bad) return fail("a number is not valid");
  }
  // Without an order line the rooms run as they were listed: three rooms give 0, 1, 2. This has to
  // wait until the last line, when the number of rooms is known.
  if (!explicitOrder) {
    game->header.roomOrder.clear();
    for (size_t i = 0; i < game->rooms.size(); ++i) game->header.roomOrder.push_back(static_cast<int32_t>(i));
  }
  return true;
}

} // namespace qfarchive
