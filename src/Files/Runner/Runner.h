// The public header of Runner/, the one header other folders include: the archive
// loader: its chunk registry, the archive readers, the resource tables,
// texture pages, event code records and the compiled game's link.
#pragma once

#include "Files/Runner/Runner_Event.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Launch.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/Runner/Runner_ResourceTable.h"
#include "Files/Runner/Runner_TexturePage.h"
