// Makes reading one folder fail part-way, as a failing disk or a network file system can.
//
// No tree on a healthy local file system does that: a folder removed while it is read simply
// ends, and loops or unreadable entries fail where they are examined, not while the folder is
// read. So the failure is handed in: this library defines readdir, which every directory reader
// of the test program (std::filesystem included) calls, and passes each call on to the C
// library's, except for the armed folder.
#pragma once

#include <filesystem>

class ReaddirFault
{
public:
    // While this object lives, readdir on folder hands out the first `names` names (besides "."
    // and "..") and then fails with error.
    ReaddirFault(const std::filesystem::path &folder, int names, int error);
    ~ReaddirFault();
    ReaddirFault(const ReaddirFault &) = delete;
    ReaddirFault &operator=(const ReaddirFault &) = delete;
};
