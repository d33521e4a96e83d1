// FilePaths: the desktop files that sit beside a conduit's data file.
//
// The backup (".bak"), the mirror (".GWF") and any other companion file of a
// data file is the data file's path with the extension of its *file name*
// replaced. Only a "." in the last path component counts: a directory such
// as "/home/ann/my.sync/" never takes part, so a companion file can never
// land outside the data file's directory. Pure string functions; nothing
// here touches the file system.
#pragma once

#include <string>
#include <string_view>

// "/d/datebook.dat" + ".bak" -> "/d/datebook.bak"; "/d.x/todo" -> "/d.x/todo.bak".
// A name that is only a leading dot ("/d/.hidden") keeps it and gets the
// extension appended. Both '/' and '\\' separate components.
std::string ReplaceExtension(std::string_view path, std::string_view extension);
