// The three dropfile readers. Each fills doorSession from the file at path,
// or ends the program with "Error opening dropfile!" when it cannot be opened.
#ifndef PENTAD_DROPFILE_H
#define PENTAD_DROPFILE_H

#include <string>

void ReadDoorSys(const std::string& path);
void ReadDorinfo1Def(const std::string& path);
void ReadDoor32Sys(const std::string& path);

#endif
