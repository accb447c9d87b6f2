// The champion list built into the program, for the time before the
// static-data service has ever been reached (a first start offline).
#pragma once

#include <map>
#include <string>

#include "datadragon/models/champions.h"

namespace datadragon {

// The version of the static-data service's list it was made from.
const char* BuiltInVersion();

// Every champion of that list by key, with its Key, ID and Name only.
std::map<std::string, models::Champion> BuiltInChampions();

}  // namespace datadragon
