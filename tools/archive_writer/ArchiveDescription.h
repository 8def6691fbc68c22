// A small text form of an archive description, for the command-line writer.
// One item per line; '#' starts a comment. Lines (key=value options optional):
//   header name=N display=D project=P version=V width=W height=H flags=F gameid=G
//   option newaudio=0|1 cursor=0|1 colour=C fatal=0|1 uninit=0|1
//   constant NAME VALUE
//   code NAME                      a code entry (no bytecode)
//   script NAME CODEINDEX
//   object NAME sprite=S parent=P depth=D mask=M visible=0|1 solid=0|1 persistent=0|1
//   event TYPE SUBTYPE CODEINDEX   (for the last object)
//   room NAME width=W height=H speed=S colour=C persistent=0|1 code=CODEINDEX
//   instance X Y OBJECT ID [code=CODEINDEX]   (for the last room)
//   order R1 R2 ...                room order (default: every room in order)
//   timeline NAME
//   moment TIME CODEINDEX          (for the last timeline)
#pragma once

#include "ArchiveWriter.h"

#include <string>

namespace qfarchive {

bool ParseDescription(const std::string &text, Game *game, std::string *error);

} // namespace qfarchive
