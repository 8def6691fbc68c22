// The public header of Support/, the one header other folders include: streams and the
// data-structure containers (lists, maps, grids, queues, stacks and their JSON
// form).
#pragma once

#include "Files/Support/Support_DS_Json.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_Stream.h"
