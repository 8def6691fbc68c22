// The file family: binary, text and legacy files, file search, the file
// system, program and environment queries, the registry, ini files, HTTP
// requests, JSON and zip extraction.
#include "Files/Function/Function_File.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_FileHttp.h"
#include "Files/Function/Function_FileJson.h"
#include "Files/Run/Run_Hooks.h"

namespace {

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kFileFamily[] = {
    {"file_bin_open", nullptr, 2},
    {"file_bin_rewrite", nullptr, 1},
    {"file_bin_close", nullptr, 1},
    {"file_bin_position", nullptr, 1},
    {"file_bin_size", nullptr, 1},
    {"file_bin_seek", nullptr, 2},
    {"file_bin_read_byte", nullptr, 1},
    {"file_bin_write_byte", nullptr, 2},
    {"file_text_open_from_string", nullptr, 1},
    {"file_text_open_read", nullptr, 1},
    {"file_text_open_write", nullptr, 1},
    {"file_text_open_append", nullptr, 1},
    {"file_text_close", nullptr, 1},
    {"file_text_read_string", nullptr, 1},
    {"file_text_read_real", nullptr, 1},
    {"file_text_readln", nullptr, 1},
    {"file_text_eof", nullptr, 1},
    {"file_text_eoln", nullptr, 1},
    {"file_text_write_string", nullptr, 2},
    {"file_text_write_real", nullptr, 2},
    {"file_text_writeln", nullptr, 1},
    {"file_open_read", nullptr, 1},
    {"file_open_write", nullptr, 1},
    {"file_open_append", nullptr, 1},
    {"file_close", nullptr, 0},
    {"file_read_string", nullptr, 0},
    {"file_read_real", nullptr, 0},
    {"file_readln", nullptr, 0},
    {"file_eof", nullptr, 0},
    {"file_write_string", nullptr, 1},
    {"file_write_real", nullptr, 1},
    {"file_writeln", nullptr, 0},
    {"file_exists", nullptr, 1},
    {"file_delete", nullptr, 1},
    {"file_rename", nullptr, 2},
    {"file_copy", nullptr, 2},
    {"directory_exists", nullptr, 1},
    {"directory_create", nullptr, 1},
    {"directory_destroy", nullptr, 1},
    {"file_find_first", nullptr, 2},
    {"file_find_next", nullptr, 0},
    {"file_find_close", nullptr, 0},
    {"file_attributes", nullptr, 2},
    {"filename_name", nullptr, 1},
    {"filename_path", nullptr, 1},
    {"filename_dir", nullptr, 1},
    {"filename_drive", nullptr, 1},
    {"filename_ext", nullptr, 1},
    {"filename_change_ext", nullptr, 2},
    {"execute_program", nullptr, 3},
    {"execute_shell", nullptr, 2},
    {"parameter_count", nullptr, 0},
    {"parameter_string", nullptr, 1},
    {"environment_get_variable", nullptr, 1},
    {"registry_write_string", nullptr, 2},
    {"registry_write_real", nullptr, 2},
    {"registry_read_string", nullptr, 1},
    {"registry_read_real", nullptr, 1},
    {"registry_exists", nullptr, 1},
    {"registry_write_string_ext", nullptr, 3},
    {"registry_write_real_ext", nullptr, 3},
    {"registry_read_string_ext", nullptr, 2},
    {"registry_read_real_ext", nullptr, 2},
    {"registry_exists_ext", nullptr, 2},
    {"registry_set_root", nullptr, 1},
    {"ini_open_from_string", nullptr, 1},
    {"ini_open", nullptr, 1},
    {"ini_close", nullptr, 0},
    {"ini_read_string", nullptr, 3},
    {"ini_read_real", nullptr, 3},
    {"ini_write_string", nullptr, 3},
    {"ini_write_real", nullptr, 3},
    {"ini_key_exists", nullptr, 2},
    {"ini_section_exists", nullptr, 1},
    {"ini_key_delete", nullptr, 2},
    {"ini_section_delete", nullptr, 1},
    {"http_post_string", F_HttpPostString, 2},
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_request", F_HttpRequest, 4},
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
    {"zip_unzip", nullptr, 2},
};

} // namespace

// Hands the whole table to RegisterBuiltins in one call, top row first. No count is passed and the
// table has no end marker, so the length has to come from the array's type: kFileFamily must stay
// a true array here, not decay to a pointer. Since a name's index follows from its place in the
// order, a row put in before json_encode would move json_encode, json_decode and zip_unzip up by
// one each. Filling in the function of an existing row moves nothing. The same reasoning applies
// to when this call runs relative to the registration of other families.
void InitFileFunctions() { RegisterBuiltins(kFileFamily); }

// Only stores the address of InitFileFunctions in the shared hook table; no name is registered
// until something calls through that hook. This therefore has to run before the hook is used, or
// the file built-ins are not registered by that call. Running it again is harmless, as it writes
// the same pointer, whereas each call of InitFileFunctions submits the full table again. The hook
// also sets the direction of the dependency: this family knows the run hooks, and a caller of the
// hook needs no declaration from here.
void FileFunctions_Install() { g_RunHooks.initFileFunctions = InitFileFunctions; }
