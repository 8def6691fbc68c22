// Loading a game made with the archive writer into the runner, as the start-up
// does: the image is handed over, the header scanned, every chunk read and the
// object event lists built.
#pragma once

#include "ArchiveWriter.h"

namespace qftest {

// False (with the load error in the test's failure) when writing or loading
// fails; the runner owns the image either way.
bool LoadGameIntoRunner(const qfarchive::Game &game);
// Writes the game into *written (which the fonts then read from) and reads
// its font chunk with the font module's reader; false, with a failure, when
// the writer or the reader refuses or there is no such chunk.
bool LoadFontsOf(const qfarchive::Game &game, qfarchive::Written *written);
// The loader's side of a test's clean-up: the code tables, the archive, the
// load error, the compiled-code table and the loader's callback tables.
void UnloadGameFromRunner();

} // namespace qftest
