// The public header of Buffer/, the one header other folders include: byte buffers,
// their saved-game forms, their asynchronous saves and loads, and vertex
// buffers.
#pragma once

#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/Buffer_Variables.h"
#include "Files/Buffer/Buffer_Vertex.h"
#include "Files/Buffer/IBuffer.h"
