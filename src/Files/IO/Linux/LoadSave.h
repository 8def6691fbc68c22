// The save area and the bundle: every file the game reads or writes goes
// through one of these two roots. The save area is a writable folder per game
// under HOME; the bundle is the game's read-only "assets/" folder in the
// working folder. Also the small file-system and process helpers of the
// Linux support layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

class CMemoryStream;
class IniFile;

constexpr int LOADSAVE_PATH_CAPACITY = 2048;

// Callbacks filled by later subsystems. Each may stay null.
// The project name from the archive header: the save folder's name.
extern const char *(*g_GameProjectNameHook)();
// Paths the white list of IO_Async.h accepts (buffer_async_group_option
// "temprloc" adds to it) are used unchanged.

// The save prefix ("<HOME>/.config/<game>/"), owned here; empty without HOME or
// a game name, in which case it is tried again on the next call. Formed again
// (the text returned before freed) when another game is named: each game the
// process runs has its own save area.
const char *Platform_GetSavePrefix();
// Forgets the stored prefix, so that the next call forms it again (a restart
// into another game, tests).
void Platform_ResetSavePrefix();
const char *Platform_GetBundlePrefix();
// Once the loader has looked for the game, the bundle is the working folder:
// names are mapped under "assets/"; before that under the process's own.
void Platform_SetWorkingInBundle(bool on);
bool Platform_WorkingInBundle();

// Path mapping into caller buffers. A name whose ".." components would leave
// the root, or whose mapped path does not fit, is refused: dst becomes the
// empty string and the result is false (every later open then fails, as for a
// missing file). A null name gives the empty string and true.
bool SaveAreaPath(char *dst, int capacity, const char *name);
bool BundlePath(char *dst, int capacity, const char *name);
void AppendLowerCase(char *dst, const char *text);

// Confinement. A name is mapped (above), then resolved the way the kernel will
// open it: the real path of its folder, links followed, joined with its last
// name. The resolved place must lie in the root: for the save area its folder
// (the working folder while there is none) or a white-listed place; for the
// bundle its folder. Anything else counts as a missing file (dst empty,
// false), and so does a temporary file of the save primitive. For a write the
// last name may not be a link or anything but a plain file, and the missing
// folders are made, each only once the place it would make is known to lie
// in the root. For a read a final link is followed and its target checked.
// A change (remove, rename) takes the last name as a write does, but makes
// no folder.
enum class PathUse { Read, Write, Change };
bool ResolveSaveAreaPath(char *dst, int capacity, const char *name, PathUse use);
bool ResolveBundlePath(char *dst, int capacity, const char *name);
// A folder the game names, resolved the same way: the real path of an
// existing folder that lies in its root; with create, the missing folders are
// made first, as for a write.
bool ResolveSaveAreaFolder(char *dst, int capacity, const char *name, bool create);
bool ResolveBundleFolder(char *dst, int capacity, const char *name);
// A path already mapped into the save area or the bundle (a file search's
// match): true when a read of it would stay in that root.
bool SaveAreaMatchConfined(const char *mapped);
bool BundleMatchConfined(const char *mapped);
// Opens a resolved path for reading without following a link put there since.
FILE *OpenResolvedForRead(const char *path);
// Opening and changing a resolved path so that another process cannot lead
// it out of its root between the check and the act: a path in the save area
// or the bundle is opened relative to that folder, and no link on the way may
// lead out of it (a place in neither is opened as given). OpenConfined
// answers a descriptor or -1 (errno set), as open does.
int OpenConfined(const char *path, int flags, mode_t mode);
bool RemoveConfined(const char *path);
bool RenameConfined(const char *from, const char *to);
// Opens beneath a root one name at a time, never asking for openat2, as on a
// kernel without it (tests).
void Platform_OpenByWalkOnly(bool on);
// The place a path names: the real path of its deepest part that exists,
// followed by the names not there yet. False (dst empty) when a name below a
// missing folder is "..", a part is not a folder, or it does not fit.
bool RealPlace(char *dst, int capacity, const char *path);
// True when path is folder itself or lies below it, compared by whole
// components; never for an empty folder or the root.
bool PathWithinFolder(const char *path, const char *folder, bool ignoreCase);
// True for a prefix that names no folder of its own: empty, the root, or the
// working folder ("", "/", ".", "a/..").
bool PrefixNamesNoFolder(const char *prefix);

// Whole files. Blocks belong to the caller (MemoryManager_Free).
uint8_t *LoadFileBytes(const char *path, int *length);
uint8_t *LoadSaveAreaFile(const char *name, int *length);
uint8_t *LoadBundleFile(const char *name, int *length);
// The save area's file when it has one, else the bundle's.
uint8_t *LoadLocalFile(const char *name, int *length);
// The same, for a large file kept for the whole run (the game archive): the
// file is mapped where that is safe (IO_FileImage), else read. Freed only
// with FreeFileImage.
uint8_t *MapSaveAreaFile(const char *name, int *length);
uint8_t *MapBundleFile(const char *name, int *length);
// A path that was resolved already (the archive an earlier cycle loaded),
// opened as it stands with its last name not a link.
uint8_t *MapResolvedFile(const char *path, int *length);
void FreeFileImage(uint8_t *image);
// The one save primitive: a new file beside the old one, synced, renamed over
// it, the folder synced. The path is used as given (its folder must exist);
// a last name that is a link or not a plain file is never written. False,
// the old file untouched, when any step fails.
bool ReplaceFile(const char *path, const void *bytes, int count);
// Resolves the name for a write and replaces the file there.
bool SaveFile(const char *name, const void *bytes, int count);
bool PathExists(const char *path);
bool SaveFileExists(const char *name);
bool BundleFileExists(const char *name);
bool FileExists(const char *name);
// The path of a file the game names: the save area first, then the bundle;
// false when neither has it.
bool LocalFilePath(char *dst, int capacity, const char *name);
// Names that are fetched over the network rather than opened.
bool IsWebAddress(const char *name);

// Path strings: each result is a new block of the memory manager.
char *ExtractPath(const char *path);
char *ExtractName(const char *path);
char *ExtractExtension(const char *path);
char *ExtractDrive(const char *path);
char *StripTrailingSeparator(char *path);
bool DirectoryExists(const char *path);
// Creates a folder and its missing parents; the text loses one trailing separator.
bool CreateDirectories(char *path);
// Creates the folders of a file's path (the part before its last separator).
void CreateDirectoryForFile(const char *path);

// Process and environment; the no-op forms are what this platform offers.
char *GetEnvironmentString(const char *name);
char *GetTempDirectory();
int ExecuteShell(const char *command, const char *arguments);
int ExecuteProgram(const char *program, const char *arguments, bool wait);
const char *RemoveDirectory(const char *path);
char *EmptyString();
void Support_Init();
void Support_Shutdown();
IniFile *LoadSave_GameLoaded(IniFile *options);
// Opens an ini file of the game: read from the save area, else the bundle,
// and written back to the save area when flushed or closed.
bool LoadSave_OpenIni(IniFile *ini, const char *name, bool loadNow);
// Replaces a stream's contents with a whole file (save area first, then
// bundle) past skip; empty when neither has it. The position stays.
void Stream_LoadFromFile(CMemoryStream *stream, const char *name, int skip);
// Writes the stream's bytes before its position to a path taken as it is.
bool Stream_SaveToFile(CMemoryStream *stream, const char *path);
