// The three dropfile readers. Each reads an open dropfile from its first
// line and gives back the fields its format carries; a field the format does
// not carry is left unset, so whoever keeps the session record keeps its
// value for that field.
#ifndef PENTAD_DROPFILE_H
#define PENTAD_DROPFILE_H

#include <stdint.h>
#include <stdio.h>

#include <optional>
#include <string>

// The caller's fields as one dropfile gives them, in the order of the
// session record.
struct DropfileFields {
    std::optional<std::string> userAlias;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<intptr_t> secondsLeft;
    std::optional<std::string> sysopName;
    std::optional<intptr_t> node;
    std::optional<std::string> location;
    std::optional<intptr_t> secLevel;
    std::optional<intptr_t> socket;  // -1: the caller sits at the local console
};

// The file is read but neither opened nor closed here.
DropfileFields ReadDoorSys(FILE* file);
DropfileFields ReadDorinfo1Def(FILE* file);
DropfileFields ReadDoor32Sys(FILE* file);

#endif
