// Workshop items in a running game over the stand-in: queries and their
// answer maps, item details, subscriptions, item creation and updates,
// downloads into the save area, the install state of subscribed items and
// the white list of their folders, the item notices, and requests still
// waiting when the layer shuts down.
#include "SteamGame.h"

#include "Files/IO/IO_Async.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace steamtest {
namespace {

// These are bits of the item's state word and can be joined: needing an update while downloading
// is 8 | 16 = 24.
constexpr uint32_t kLegacy = 2, kNeedsUpdate = 8, kDownloading = 16;

class SteamWorkshop : public SteamGameTest {
protected:
  // By default an item has no state bits set, no install folder and no subscription, so a test
  // names just what it depends on.
  void Item(uint64_t id, const char *title, const char *tags, uint32_t state = 0, const char *folder = "",
            bool subscribed = false) {
    Control<void (*)(uint64_t, const char *, const char *, uint32_t, const char *, bool)>("StandIn_AddWorkshopItem")(
        id, title, tags, state, folder, subscribed);
  }
  // The result is the code the query's answer carries. The index picks one entry whose details
  // cannot be read; -1 matches no entry.
  void QueryResult(int result, int failIndex = -1) {
    Control<void (*)(int, int)>("StandIn_SetQueryResult")(result, failIndex);
  }
  // With "zero" the library's calls give back no call handle, so no answer will come. With "io"
  // the answer does come but is marked as failed.
  void CallResults(bool zero, bool io) { Control<void (*)(bool, bool)>("StandIn_SetCallResults")(zero, io); }
  int OpenQueries() { return Control<int (*)()>("StandIn_OpenQueries")(); }
  // The kind is checked before v64 is read, since a handle returned as a real would sit in another
  // form. The number is copied out first because the value is freed before the return.
  int64_t Int64(const char *name, std::vector<ScriptValue> values = {}) {
    ScriptValue r = Call(name, std::move(values));
    EXPECT_EQ(KindWordOf(r), KIND_INT64) << name;
    const int64_t v = r.v64;
    FreeValue(r);
    return v;
  }
  int64_t QueryAll() { return Int64("steam_ugc_create_query_all", {MakeReal(0), MakeReal(0), MakeReal(1)}); }
  static std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Stores a copy of the value in the array and lets the value go.
  static void Put(ScriptValue &array, ScriptValue value, int row, int column) {
    // The value is stored before it is freed; the other way round the array would copy from a
    // value already let go.
    StoreArrayElement(array, value, PackArrayIndex(row, column));
    FreeValue(value);
  }
  // The match is by prefix, so a white-listed folder covers the paths below it, whether or not a
  // file is there.
  static bool Whitelisted(const char *path) { return Whitelist_MatchPrefix(g_FileWhitelist, path); }
};

TEST_F(SteamWorkshop, AQueryAnswersWithADetailMapPerResultAndIsReleased) {
  Item(41, "First", "maps,big");
  Item(42, "Second", "");
  Start();
  const int64_t query = QueryAll();
  // The zero before 480 is the creator's app and 480 the consumer's, taken from the running layer;
  // the script gave just the two kinds and the page, which goes last.
  EXPECT_NE(Log().find("CreateQueryAllUGCRequest 0 0 0 480 1 -> " + std::to_string(query)), std::string::npos)
      << Log();
  // Every setting reaches the library with its handle, flags as booleans.
  struct Setting {
    const char *name;
    ScriptValue value;
    const char *line;
  };
  const Setting settings[] = {
      {"steam_ugc_query_add_required_tag", MakeString("maps"), "AddRequiredTag %q maps"},
      {"steam_ugc_query_add_excluded_tag", MakeString("nsfw"), "AddExcludedTag %q nsfw"},
      {"steam_ugc_query_set_match_any_tag", MakeReal(1.5), "SetMatchAnyTag %q 1"},
      {"steam_ugc_query_set_search_text", MakeString("cave"), "SetSearchText %q cave"},
      {"steam_ugc_query_set_cloud_filename_filter", MakeString("lvl"), "SetCloudFileNameFilter %q lvl"},
      {"steam_ugc_query_set_ranked_by_trend_days", MakeReal(7), "SetRankedByTrendDays %q 7"},
      {"steam_ugc_query_set_return_long_description", MakeReal(0), "SetReturnLongDescription %q 0"},
      {"steam_ugc_query_set_return_total_only", MakeReal(2), "SetReturnTotalOnly %q 1"},
      {"steam_ugc_query_set_allow_cached_response", MakeReal(30), "SetAllowCachedResponse %q 30"},
  };
  for (const Setting &s : settings) {
    EXPECT_EQ(Real(s.name, {MakeInt64(query), s.value}), 1) << s.name;
    std::string line = s.line;
    // The handle is not known when the table is written, so %q holds its place until the query
    // exists.
    line.replace(line.find("%q"), 2, std::to_string(query));
    EXPECT_NE(Log().find(line + "\n"), std::string::npos) << line;
  }
  // A handle the library does not know is refused.
  EXPECT_EQ(Real("steam_ugc_query_add_required_tag", {MakeInt64(5), MakeString("x")}), 0);

  const double id = Real("steam_ugc_send_query", {MakeInt64(query)});
  EXPECT_GE(id, 0);
  // Sending gives back just an id. The answer needs a step, so a script has time to keep the id
  // before the event arrives.
  EXPECT_TRUE(Events().empty());
  Step();
  ASSERT_EQ(Events().size(), 1u);
  SteamEvent &e = Events()[0];
  EXPECT_EQ(e.texts["event_type"], "ugc_query");
  EXPECT_EQ(e.reals["id"], id);
  EXPECT_EQ(e.reals["result"], 1);
  EXPECT_EQ(e.reals["num_results"], 2);
  // The total counts the matches the library reports, not the entries in this answer, so it can be
  // larger than the 2 results here.
  EXPECT_EQ(e.reals["total_matching"], 12);
  EXPECT_EQ(e.int64s["ugc_query_handle"], query);
  EXPECT_EQ(e.reals["cached_data"], 0);
  ASSERT_EQ(e.lists["results_list"].size(), 2u);
  SteamEvent &first = e.lists["results_list"][0];
  EXPECT_EQ(first.int64s["published_file_id"], 41);
  EXPECT_EQ(first.texts["title"], "First");
  EXPECT_EQ(first.texts["tags"], "maps,big");
  EXPECT_EQ(first.reals["result"], 1);
  EXPECT_EQ(first.reals["consumer_app_id"], 480);
  // The account id fills the low 32 bits of the owner's Steam id, so the same 41 appears alone
  // under account_id_owner. The full id is too wide for 32 bits and travels as an int64.
  EXPECT_EQ(first.int64s["steam_id_owner"], static_cast<int64_t>(0x0110000100000000ULL | 41));
  EXPECT_EQ(first.reals["account_id_owner"], 41);
  EXPECT_EQ(first.int64s["handle_file"], 42);
  EXPECT_EQ(first.reals["votes_up"], 3);
  EXPECT_EQ(first.reals["banned"], 0);
  EXPECT_EQ(first.texts["url"], "");
  // The sum covers the three kinds of value in the map. Adding or dropping a key changes it, and
  // the item details test below builds on the same 27.
  EXPECT_EQ(first.reals.size() + first.texts.size() + first.int64s.size(), 27u);
  EXPECT_EQ(e.lists["results_list"][1].texts["title"], "Second");
  EXPECT_NE(Log().find("ReleaseQueryUGCRequest " + std::to_string(query)), std::string::npos);
  // The answer released the query by itself; the script made no call for it. The handle must not
  // be used again after its event.
  EXPECT_EQ(OpenQueries(), 0);
}

TEST_F(SteamWorkshop, ResultsThatCannotBeReadAreSkipped) {
  Item(41, "First", "");
  Item(42, "Second", "");
  Start();
  // Index 0 makes the first result unreadable. The event still reports 2 results while the list
  // holds 1, so a script has to go by the list's own size.
  QueryResult(1, 0);
  Real("steam_ugc_send_query", {MakeInt64(QueryAll())});
  Step();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].reals["num_results"], 2);
  ASSERT_EQ(Events()[0].lists["results_list"].size(), 1u);
  EXPECT_EQ(Events()[0].lists["results_list"][0].texts["title"], "Second");
}

TEST_F(SteamWorkshop, EmptyFailedAndBrokenAnswersHaveNoListAndStillReleaseTheQuery) {
  struct Case {
    bool items;
    int result;
    bool io;
    double expected;
  };
  // The first case is a good answer without items, the second a failed result, the third a broken
  // transfer. In the third the library's result is 1, but the failed transfer overrides it and the
  // event says 0.
  const Case cases[] = {{false, 1, false, 1}, {true, 2, false, 2}, {true, 1, true, 0}};
  Start();
  bool added = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    if (c.items && !added) Item(41, "First", "");
    added = added || c.items;
    QueryResult(c.result);
    CallResults(false, c.io);
    Events().clear();
    const int64_t query = QueryAll();
    Real("steam_ugc_send_query", {MakeInt64(query)});
    Step();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].reals["result"], c.expected);
    // The key is missing altogether in these cases, not present with an empty list, so a script
    // must check for it before reading.
    EXPECT_EQ(Events()[0].lists.count("results_list"), 0u);
    EXPECT_NE(Log().find("ReleaseQueryUGCRequest " + std::to_string(query)), std::string::npos);
    EXPECT_EQ(OpenQueries(), 0);
  }
}

TEST_F(SteamWorkshop, QueriesForTheUserAndWithTheirOwnApps) {
  // A query by user takes the account id, the low 32 bits of this Steam id: 0xabc is the 2748 in
  // the log line below.
  Control<void (*)(bool, uint64_t)>("StandIn_SetUser")(true, 0x0110000100000abcULL);
  Start();
  // Kinds given as reals are rounded with halves to even: 2.5 becomes 2 and 3.5 becomes 4. The
  // last argument is the page and stays last in the library's call.
  const int64_t mine = Int64("steam_ugc_create_query_user", {MakeReal(6), MakeReal(2.5), MakeReal(3.5), MakeReal(2)});
  EXPECT_NE(Log().find("CreateQueryUserUGCRequest 2748 6 2 4 0 480 2 -> " + std::to_string(mine)), std::string::npos)
      << Log();
  // The script's order differs from the library's: the page 3 comes fourth and the account 99
  // fifth here, while the log has the account first and the page last. Different numbers make a
  // mix-up visible.
  const int64_t theirs = Int64("steam_ugc_create_query_user_ex", {MakeReal(0), MakeReal(1), MakeReal(2), MakeReal(3),
                                                                  MakeReal(99), MakeReal(10), MakeReal(20)});
  EXPECT_NE(Log().find("CreateQueryUserUGCRequest 99 0 1 2 10 20 3 -> " + std::to_string(theirs)), std::string::npos);
  // The page 4 stands before the two app ids here and behind them in the log.
  const int64_t all = Int64("steam_ugc_create_query_all_ex",
                            {MakeReal(11), MakeReal(0), MakeReal(4), MakeReal(10), MakeReal(20)});
  EXPECT_NE(Log().find("CreateQueryAllUGCRequest 11 0 10 20 4 -> " + std::to_string(all)), std::string::npos);
  // A query never sent stays with the library.
  EXPECT_EQ(OpenQueries(), 3);
}

TEST_F(SteamWorkshop, RequestIdsInterleaveWithOtherAsynchronousIds) {
  Start();
  // This id does not fit into 32 bits. Cut short it would come back as 7, which the check on the
  // event below would catch.
  const double subscribe = Real("steam_ugc_subscribe_item", {MakeInt64(0x100000007LL)});
  // A persona name still to come, asked in between.
  const double persona = Real("steam_get_user_persona_name", {MakeInt64(5)});
  const double unsubscribe = Real("steam_ugc_unsubscribe_item", {MakeInt64(8)});
  // Workshop and persona requests draw on one counter, so if the subscribe gets n, the persona
  // request gets n + 1 and the unsubscribe n + 2. An id therefore belongs to one request across
  // these kinds.
  EXPECT_EQ(persona, subscribe + 1);
  EXPECT_EQ(unsubscribe, persona + 1);
  Step();
  // Three requests were made but two events arrive, as the persona name is still waiting for its
  // notice.
  ASSERT_EQ(Events().size(), 2u);
  const SteamEvent *in = EventOf("ugc_subscribe_item", subscribe);
  const SteamEvent *out = EventOf("ugc_unsubscribe_item", unsubscribe);
  ASSERT_TRUE(in && out);
  EXPECT_EQ(in->reals.at("result"), 1);
  EXPECT_EQ(in->int64s.at("published_file_id"), 0x100000007LL);
  EXPECT_EQ(out->reals.at("result"), 1);
  EXPECT_EQ(out->int64s.at("published_file_id"), 8);
}

TEST_F(SteamWorkshop, ARefusedCallKeepsItsIdButNeverAnswers) {
  Start();
  const int registered = Registered();
  CallResults(true, false);
  // The script gets an ordinary id although the library refused the call, so it cannot tell from
  // the return value that no event will follow.
  const double first = Real("steam_ugc_create_item", {MakeReal(480), MakeReal(0)});
  const double second = Real("steam_ugc_request_item_details", {MakeInt64(41), MakeReal(0)});
  EXPECT_GE(first, 0);
  EXPECT_EQ(second, first + 1);
  Step(3);
  EXPECT_TRUE(Events().empty());
  // Nothing waits for an answer that cannot come.
  EXPECT_EQ(Registered(), registered);
  Steam_Shutdown();
  // A request left in the pending list would be reported here as dropped.
  EXPECT_FALSE(Saw("dropping a pending workshop request"));
}

TEST_F(SteamWorkshop, ItemDetailsCarryTheDetailKeysOnlyOnSuccess) {
  Item(41, "First", "maps");
  Start();
  const double known = Real("steam_ugc_request_item_details", {MakeInt64(41), MakeReal(60)});
  // Item 43 was not added, so its answer fails with its own result and carries none of the detail
  // keys.
  const double unknown = Real("steam_ugc_request_item_details", {MakeInt64(43), MakeReal(60)});
  EXPECT_NE(Log().find("RequestUGCDetails 41 60"), std::string::npos);
  Step();
  ASSERT_EQ(Events().size(), 2u);
  const SteamEvent *a = EventOf("ugc_item_details", known);
  const SteamEvent *b = EventOf("ugc_item_details", unknown);
  ASSERT_TRUE(a && b);
  // The details' own result joins the map after the answer's and keeps it.
  EXPECT_EQ(a->reals.at("result"), 1);
  EXPECT_EQ(a->reals.at("cached_data"), 1);
  EXPECT_EQ(a->texts.at("title"), "First");
  EXPECT_EQ(a->int64s.at("published_file_id"), 41);
  // The 27 detail keys join three more: the event type, the id and cached_data. The result is in
  // both sets and counts once, which makes 30.
  EXPECT_EQ(a->reals.size() + a->texts.size() + a->int64s.size(), 30u);
  EXPECT_EQ(b->reals.at("result"), 9);
  EXPECT_EQ(b->texts.count("title"), 0u);
  EXPECT_EQ(b->int64s.count("published_file_id"), 0u);
}

TEST_F(SteamWorkshop, CreatingAndUpdatingAnItem) {
  // The content folder exists just in the bundle and the preview just in the save area, so the two
  // lookups below are each answered from a different place.
  WriteBundle("content/level.txt", "x");
  WriteSave("preview.png", "p");
  Start();
  const double created = Real("steam_ugc_create_item", {MakeReal(480), MakeReal(1)});
  EXPECT_NE(Log().find("CreateItem 480 1"), std::string::npos);
  Step();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].texts["event_type"], "ugc_create_item");
  EXPECT_EQ(Events()[0].reals["id"], created);
  EXPECT_EQ(Events()[0].reals["legal_agreement_required"], 1);
  // The new item's id comes from the event, not from the create call, which returned the request's
  // id. The update has to start from this one.
  const int64_t item = Events()[0].int64s["published_file_id"];
  EXPECT_EQ(item, 4000);

  const int64_t update = Int64("steam_ugc_start_item_update", {MakeReal(480), MakeInt64(item)});
  EXPECT_EQ(update, 9000);
  EXPECT_EQ(Real("steam_ugc_set_item_title", {MakeInt64(update), MakeString("Cave")}), 1);
  EXPECT_EQ(Real("steam_ugc_set_item_description", {MakeInt64(update), MakeString("Deep")}), 1);
  EXPECT_EQ(Real("steam_ugc_set_item_visibility", {MakeInt64(update), MakeReal(2)}), 1);
  EXPECT_NE(Log().find("SetItemTitle 9000 Cave\nSetItemDescription 9000 Deep\nSetItemVisibility 9000 2\n"),
            std::string::npos);

  // A folder found only in the bundle is sent with its bundle path.
  TakeConsole();
  char bundle[1024];
  ASSERT_TRUE(BundlePath(bundle, sizeof bundle, "content"));
  EXPECT_EQ(Real("steam_ugc_set_item_content", {MakeInt64(update), MakeString("content")}), 1);
  // The console is compared as a whole, which is why it was emptied just before. The path printed
  // is the resolved one, not the name the script gave.
  EXPECT_EQ(TakeConsole(), "Found content directory: " + std::string(bundle) + "\nSetItemContent result=1\n");
  EXPECT_NE(Log().find("SetItemContent 9000 " + std::string(bundle)), std::string::npos);
  // A folder that is not found gives 0 and an error line. The update handle stays usable: the
  // preview and the submit below still work with it.
  EXPECT_EQ(Real("steam_ugc_set_item_content", {MakeInt64(update), MakeString("nowhere")}), 0);
  EXPECT_EQ(TakeConsole(), "ERROR:failed to find content directory nowhere\n");

  char save[1024];
  ASSERT_TRUE(SaveAreaPath(save, sizeof save, "preview.png"));
  EXPECT_EQ(Real("steam_ugc_set_item_preview", {MakeInt64(update), MakeString("preview.png")}), 1);
  EXPECT_EQ(TakeConsole(), "found preview file: " + std::string(save) + "\nSetItemPreview result=1\n");
  EXPECT_EQ(Real("steam_ugc_set_item_preview", {MakeInt64(update), MakeString("none.png")}), 0);
  EXPECT_EQ(TakeConsole(), "ERROR:failed to find preview file none.png\n");
  // Two previews were asked for and one is in the log: the missing file was turned away before the
  // library was called.
  EXPECT_EQ(Count(Log(), "SetItemPreview"), 1u);

  const double submitted = Real("steam_ugc_submit_item_update", {MakeInt64(update), MakeString("first")});
  EXPECT_NE(Log().find("SubmitItemUpdate 9000 first"), std::string::npos);
  Step();
  ASSERT_EQ(Events().size(), 2u);
  // Events pile up over the test, so the create's answer is still at index 0 and the update's is
  // at 1.
  EXPECT_EQ(Events()[1].texts["event_type"], "ugc_update_item");
  EXPECT_EQ(Events()[1].reals["id"], submitted);
  EXPECT_EQ(Events()[1].reals["result"], 1);
  EXPECT_EQ(Events()[1].reals["legal_agreement_required"], 0);
}

TEST_F(SteamWorkshop, TagsAreTheStringsOfTheArraysFirstRow) {
  Start();
  const int64_t update = Int64("steam_ugc_start_item_update", {MakeReal(480), MakeInt64(1)});
  ScriptValue mixed{};
  mixed.arr = CreateArray(&mixed);
  // The array pointer and the kind are both needed: the kind tells the code that takes the value
  // to read it as an array.
  mixed.kind = KIND_ARRAY;
  Put(mixed, MakeString("maps"), 0, 0);
  Put(mixed, MakeReal(5), 0, 1);
  Put(mixed, MakeString("hard"), 0, 2);
  Put(mixed, MakeString("second row"), 1, 0);
  // The number in column 1 is skipped and the columns after it still count, so "hard" follows
  // "maps". The string in row 1 is not a tag.
  EXPECT_EQ(Real("steam_ugc_set_item_tags", {MakeInt64(update), mixed}), 1);
  EXPECT_NE(Log().find("SetItemTags 9000 maps,hard\n"), std::string::npos) << Log();

  ScriptValue numbers{};
  numbers.arr = CreateArray(&numbers);
  numbers.kind = KIND_ARRAY;
  Put(numbers, MakeReal(1), 0, 0);
  Put(numbers, MakeReal(2), 0, 1);
  // A row without strings leaves no tags to set. The call answers 0 and does not reach the
  // library, so the log count stays at 1.
  EXPECT_EQ(Real("steam_ugc_set_item_tags", {MakeInt64(update), numbers}), 0);
  EXPECT_EQ(Count(Log(), "SetItemTags"), 1u);
}

TEST_F(SteamWorkshop, UpdateProgressFillsTheMap) {
  Start();
  auto progress = Control<void (*)(int, uint64_t, uint64_t)>("StandIn_SetUpdateProgress");
  const int map = DS_MapCreate();
  // This key was there before the first call. Its absence afterwards shows that the map is emptied
  // and not just added to.
  DS_MapAddReal(map, "old", 1);
  struct Case {
    int status;
    const char *text;
  };
  // Codes 0 to 5 have their own text. The two outside that range, 7 and -1, give "unknown" but
  // keep their number in status_code.
  const Case cases[] = {{0, "Invalid"},
                        {1, "PreparingConfig"},
                        {2, "PreparingContent"},
                        {3, "UploadingContent"},
                        {4, "UploadingPreviewFile"},
                        {5, "CommittingChanges"},
                        {7, "unknown"},
                        {-1, "unknown"}};
  for (const Case &c : cases) {
    // Both sizes are above 4294967296, the point where 32 bits run out, so a narrowed count would
    // show. A double holds whole numbers of this size exactly.
    progress(c.status, 5000000000ULL, 6000000000ULL);
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {MakeInt64(9000), MakeReal(map)}), 1) << c.status;
    SteamEvent m = ReadEventMap(DS_GetMap(map));
    EXPECT_EQ(m.reals.count("old"), 0u);
    EXPECT_EQ(m.reals["status_code"], c.status);
    EXPECT_EQ(m.texts["status_string"], c.text);
    EXPECT_EQ(m.reals["bytes_processed"], 5000000000.0);
    EXPECT_EQ(m.reals["bytes_total"], 6000000000.0);
  }
  // Without a map only the answer comes back.
  EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {MakeInt64(9000), MakeReal(-1)}), 1);
  DS_MapDestroy(map);
}

TEST_F(SteamWorkshop, SubscribedItemsAreFoundAtStartAndTheirFoldersWhitelisted) {
  const std::string folder = m_home.Path() + "/workshop/41";
  Item(41, "First", "", 0, folder.c_str(), true);
  Item(42, "Second", "", 0, "", true);
  Start();
  EXPECT_TRUE(Saw("Found 2 subscribed items\n"));
  EXPECT_EQ(Count(Console(), "Adding Workshop Item to whitelist: " + folder + "\n"), 1u);
  // The file need not exist: the test asks about a path below the folder, which the prefix match
  // accepts.
  EXPECT_TRUE(Whitelisted((folder + "/data.bin").c_str()));
  // The last number is the room offered for the folder's path. The search at start offers 1024,
  // the script function in the next test 512.
  EXPECT_NE(Log().find("GetItemInstallInfo 41 1024"), std::string::npos);

  EXPECT_EQ(Real("steam_ugc_num_subscribed_items"), 2);
  // Without a valid list the answer is 0, although two items are subscribed: the return value
  // counts what was put into the list.
  EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {MakeReal(-1)}), 0);
  const int list = DS_ListCreate();
  // The 99 must be gone afterwards; if the list were not emptied first, its size would be 3.
  DS_ListAddReal(list, 99);
  EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {MakeReal(list)}), 2);
  CDS_List *items = DS_ListTable.Get(list);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->Size(), 2);
  // Item ids are stored as int64, since a real loses digits once a number passes 2 to the power of
  // 53.
  EXPECT_EQ(KindWordOf(*items->GetValue(0)), KIND_INT64);
  EXPECT_EQ(items->GetValue(0)->v64, 41);
  EXPECT_EQ(items->GetValue(1)->v64, 42);
}

TEST_F(SteamWorkshop, InstallInfoWhitelistsALegacyItemsFolderOnce) {
  const std::string folder = m_home.Path() + "/legacy";
  // For a legacy item the install path names a file, not a folder. The white list therefore gets
  // the part before the file name, and other files beside it become readable too.
  Item(41, "Old", "", kLegacy, (folder + "/item.bin").c_str());
  m_home.Write("legacy/other.bin", "item data");
  Start();
  TakeConsole();
  // Game code may open the item's files once the folder is white-listed.
  const std::string other = folder + "/other.bin";
  int length = 0;
  // The file is already on disk, so the null here is due to the white list and not to a missing
  // file.
  EXPECT_EQ(LoadSaveAreaFile(other.c_str(), &length), nullptr);
  const int map = DS_MapCreate();
  // Asking three times must add the folder once, or a game that asks in its steps would make the
  // list grow.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Real("steam_ugc_get_item_install_info", {MakeInt64(41), MakeReal(map)}), 1);
  EXPECT_EQ(Count(TakeConsole(), "Adding Workshop Item to whitelist: " + folder + "\n"), 1u);
  EXPECT_TRUE(Whitelisted(other.c_str()));
  uint8_t *bytes = LoadSaveAreaFile(other.c_str(), &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), static_cast<size_t>(length)), "item data");
  // The loaded bytes belong to the caller and go back through the memory manager they came from.
  MemoryManager_Free(bytes);
  EXPECT_NE(Log().find("GetItemInstallInfo 41 512"), std::string::npos);
  SteamEvent m = ReadEventMap(DS_GetMap(map));
  EXPECT_EQ(m.reals["size_on_disk"], 2048);
  EXPECT_EQ(m.reals["legacy_item"], 1);
  // The map keeps the path as the library gave it, with the file name; just the white list uses
  // the shortened form.
  EXPECT_EQ(m.texts["folder"], folder + "/item.bin");

  // An item without install information clears the map and answers 0.
  EXPECT_EQ(Real("steam_ugc_get_item_install_info", {MakeInt64(77), MakeReal(map)}), 0);
  // The map itself lives on and is merely empty, so the script's handle stays good and no values
  // of item 41 remain in it.
  CDS_Map *cleared = DS_GetMap(map);
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(cleared->FindFirst(), nullptr);
  DS_MapDestroy(map);
}

TEST_F(SteamWorkshop, UpdateInfoReadsTheStateBits) {
  // Item 41 has both bits set and item 42 just the first. Calling with 41 and then 42 on the same
  // map shows that is_downloading is written afresh.
  Item(41, "A", "", kNeedsUpdate | kDownloading);
  Item(42, "B", "", kNeedsUpdate);
  Control<void (*)(uint64_t, uint64_t, uint64_t)>("StandIn_SetItemDownload")(41, 10, 40);
  Control<void (*)(uint64_t, uint64_t, uint64_t)>("StandIn_SetItemDownload")(42, 40, 40);
  Start();
  const int map = DS_MapCreate();
  EXPECT_EQ(Real("steam_ugc_get_item_update_info", {MakeInt64(41), MakeReal(map)}), 1);
  SteamEvent a = ReadEventMap(DS_GetMap(map));
  EXPECT_EQ(a.reals["needs_update"], 1);
  EXPECT_EQ(a.reals["is_downloading"], 1);
  EXPECT_EQ(a.reals["bytes_downloaded"], 10);
  EXPECT_EQ(a.reals["bytes_total"], 40);
  EXPECT_EQ(Real("steam_ugc_get_item_update_info", {MakeInt64(42), MakeReal(map)}), 1);
  EXPECT_EQ(ReadEventMap(DS_GetMap(map)).reals["is_downloading"], 0);
  EXPECT_EQ(Real("steam_ugc_get_item_update_info", {MakeInt64(43), MakeReal(map)}), 0);
  EXPECT_EQ(DS_GetMap(map)->FindFirst(), nullptr);
  DS_MapDestroy(map);
}

TEST_F(SteamWorkshop, ItemNoticesOfThisAppBecomeEventsOthersAreSilent) {
  const std::string folder = m_home.Path() + "/installed";
  Item(0x1234567890LL, "New", "", 0, folder.c_str());
  Start();
  TakeConsole();
  // App 481 is not the running one. The structs differ in order: the installed notice has the app
  // first, the other two have the item first.
  ItemInstalled_t otherInstalled{481, 0x1234567890ULL};
  RemoteStoragePublishedFileSubscribed_t otherSubscribed{5, 481};
  RemoteStoragePublishedFileUnsubscribed_t otherUnsubscribed{6, 481};
  Notice(otherInstalled);
  Notice(otherSubscribed);
  Notice(otherUnsubscribed);
  Step();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(TakeConsole(), "");
  // A foreign install must not open its folder to the game either. The id is the same as in the
  // second half, so just the app id makes the difference.
  EXPECT_FALSE(Whitelisted((folder + "/x").c_str()));

  ItemInstalled_t installed{480, 0x1234567890ULL};
  RemoteStoragePublishedFileSubscribed_t subscribed{0x500000005ULL, 480};
  RemoteStoragePublishedFileUnsubscribed_t unsubscribed{6, 480};
  Notice(installed);
  Notice(subscribed);
  Notice(unsubscribed);
  Step();
  const std::string console = TakeConsole();
  // Ids print whole, also past 32 bits.
  EXPECT_NE(console.find("SteamUGC - an item was installed (1234567890)\n"), std::string::npos) << console;
  EXPECT_NE(console.find("Adding Workshop Item to whitelist: " + folder + "\n"), std::string::npos);
  EXPECT_NE(console.find("Steam UGC - an item was subscribed (21474836485)\n"), std::string::npos);
  EXPECT_NE(console.find("Steam UGC - an item was unsubscribed (6)\n"), std::string::npos);
  EXPECT_TRUE(Whitelisted((folder + "/x").c_str()));
  ASSERT_EQ(Events().size(), 3u);
  const SteamEvent *i = EventOf("ugc_item_installed");
  const SteamEvent *s = EventOf("ugc_item_subscribed");
  const SteamEvent *u = EventOf("ugc_item_unsubscribed");
  ASSERT_TRUE(i && s && u);
  EXPECT_EQ(i->int64s.at("published_file_id"), 0x1234567890LL);
  // A notice answers no request of the script, so its event has no id key; a script tells these
  // events apart by their type.
  EXPECT_EQ(i->reals.count("id"), 0u);
  EXPECT_EQ(s->int64s.at("published_file_id"), 0x500000005LL);
  EXPECT_EQ(u->int64s.at("published_file_id"), 6);
}

TEST_F(SteamWorkshop, ADownloadWritesBelowTheSavePrefixAtItsRelativePath) {
  Control<void (*)(uint64_t, const char *, const char *)>("StandIn_AddUGCFile")(77, "orig.dat", "workshop bytes");
  Start();
  // The name has two folders in it and nothing here creates them beforehand, yet the file is found
  // below them at the end.
  const double id = Real("steam_ugc_download", {MakeInt64(77), MakeString("sub/dir/copy.dat")});
  EXPECT_NE(Log().find("UGCDownloadToLocation 77 " + SaveDir() + "sub/dir/copy.dat 0\n"), std::string::npos) << Log();
  Step();
  ASSERT_EQ(Events().size(), 1u);
  SteamEvent &e = Events()[0];
  EXPECT_EQ(e.texts["event_type"], "ugc_download");
  EXPECT_EQ(e.reals["id"], id);
  EXPECT_EQ(e.reals["result"], 1);
  EXPECT_EQ(e.texts["original_filename"], "orig.dat");
  // The event repeats the relative name the script gave, not the full path below the save area, so
  // it can be handed on to calls that expect such a name.
  EXPECT_EQ(e.texts["dest_filename"], "sub/dir/copy.dat");
  EXPECT_EQ(e.int64s["ugc_handle"], 77);
  EXPECT_EQ(ReadSave("sub/dir/copy.dat"), "workshop bytes");
}

TEST_F(SteamWorkshop, ADownloadToAnEmptyOrClimbingNameIsRefused) {
  Start();
  TakeConsole();
  // A name is refused for a ".." part wherever it stands, even in "a/..", which would not leave
  // the save area. A backslash separates parts just like a slash, so "..\\x" is refused as well.
  for (const char *name : {"", "..", "../x", "a/../../b", "a/..", "..\\x"}) {
    SCOPED_TRACE(name);
    // A refusal is -1 and not an id, so the script learns at once that no event will come.
    EXPECT_EQ(Real("steam_ugc_download", {MakeInt64(77), MakeString(name)}), -1);
    EXPECT_EQ(TakeConsole(), "steam_ugc_download: refused destination name \"" + std::string(name) + "\"\n");
  }
  EXPECT_EQ(Log().find("UGCDownloadToLocation"), std::string::npos);
  // Dots inside a name are no climb.
  EXPECT_GE(Real("steam_ugc_download", {MakeInt64(77), MakeString("..a/b..")}), 0);
  EXPECT_NE(Log().find("UGCDownloadToLocation 77 " + SaveDir() + "..a/b.. 0"), std::string::npos);
}

TEST_F(SteamWorkshop, RequestsStillWaitingAtShutdownAreUnregisteredAndFreed) {
  Item(41, "First", "");
  Start();
  const int notices = Registered();
  // No step follows these requests, so none of them can be answered before the shutdown. Four
  // belong to the workshop, one to the personas and one to the leaderboards.
  Real("steam_ugc_send_query", {MakeInt64(QueryAll())});
  Real("steam_ugc_subscribe_item", {MakeInt64(41)});
  Real("steam_ugc_download", {MakeInt64(77), MakeString("a.dat")});
  Real("steam_ugc_request_item_details", {MakeInt64(41), MakeReal(0)});
  Real("steam_get_user_persona_name", {MakeInt64(5)});
  Real("steam_download_scores", {MakeString("best"), MakeReal(1), MakeReal(3)});
  // Each of the six holds one registration on top of the notices, and the shutdown has to take
  // down both groups to reach 0.
  EXPECT_EQ(Registered(), notices + 6);
  Steam_Shutdown();
  EXPECT_EQ(Registered(), 0);
  const std::string console = TakeConsole();
  EXPECT_EQ(Count(console, "Steam_Shutdown: dropping a pending workshop request\n"), 4u);
  EXPECT_EQ(Count(console, "dropping a pending persona request"), 1u);
  EXPECT_EQ(Count(console, "dropping a pending leaderboard call"), 1u);
  // The three item notices must be unregistered one right after the other. Either direction will
  // do, so the counts of both orders are added and the sum has to be 1.
  EXPECT_EQ(Count(Log(), "UnregisterCallback 1321\nUnregisterCallback 1322\nUnregisterCallback 3405\n") +
                Count(Log(), "UnregisterCallback 3405\nUnregisterCallback 1322\nUnregisterCallback 1321\n"),
            1u);
  // The answers still queued in the library reach no freed handler, also
  // when the layer starts again for a chained game.
  Step(2);
  // The second start happens in the same process, so it also shows that the shutdown left the
  // layer in a state from which it can start again.
  Steam_Init();
  EXPECT_TRUE(Steam_IsInitialised());
  Step(2);
  EXPECT_TRUE(Events().empty());
}

} // namespace
} // namespace steamtest
