// The data root, decided here for every user (platform directories, registry store,
// single-instance guard, pass-phrase tables).
#pragma once

#include <string>

namespace DidaruzuDovodoro::OSIL {

// $BRONTHEIM_HOME, else $XDG_DATA_HOME/brontheim, else <home>/.local/share/brontheim, as the
// bytes of the environment, ending with one '/'. A relative $BRONTHEIM_HOME or $XDG_DATA_HOME is
// ignored, with one warning on the debugger output for each value seen. Empty when no home
// folder is known.
std::string getDataRootPath();

// The data root as a message names it: getDataRootPath without its trailing '/' ("/" itself kept).
std::string getDataRootShown();

// The setting the data root comes from, for a message beside its path: "$BRONTHEIM_HOME",
// "$XDG_DATA_HOME" or "$HOME" (the home folder, from the password database when $HOME is unset).
std::string getDataRootSetting();

// $HOME, else the password database's entry of this user; empty when neither tells it.
std::string getHomeFolder();

// The variable's value when it is an absolute path; empty when unset or empty, and when
// relative (then warned about once for each value).
std::string getAbsoluteFolderVariable(const char* name);

} // namespace DidaruzuDovodoro::OSIL
