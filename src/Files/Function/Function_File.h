// The file family: binary, text and legacy files, file search, the file
// system, program and environment queries, the registry, ini files, HTTP
// requests, JSON and zip extraction.
#pragma once

// Registers the family's 83 names in their fixed order.
void InitFileFunctions();
// Fills the start-up hook of the family.
void FileFunctions_Install();
