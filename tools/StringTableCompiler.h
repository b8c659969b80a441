#pragma once

#include "ToolFile.h"

#include <string>
#include <vector>

// Turns the readable source of a string table into the engine's "str" resource.
//
// Source form (UTF-8; every character must lie in the 8-bit range the engine's text uses):
//
//     # a comment, also // to the end of the line
//     'NODE' "Node"
//     {
//         'NAME' "Name"
//         'CTRG' "Distance-tested controller"
//         {
//             'RANG' "100"
//         }
//     }
//
// An entry is a four-character code in single quotes, its text in double quotes (escapes \" \\ \n \t
// and \xHH), and optionally its children in braces. Codes are unique among siblings, and a table is
// at most as deep as a string identifier is long.
namespace KzTools
{
	// Compiles the source into a table in this machine's byte order, or in the other one when foreign
	// is set (for tests of the reader). On failure, error holds "line N: what".
	bool CompileStringTable(const std::string& source, bool foreign, Bytes& table, std::string& error);
}
