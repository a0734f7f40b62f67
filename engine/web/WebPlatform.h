// What a browser gives the engine besides the canvas: files kept in IndexedDB, vibration,
// an event log in the console and local storage, and sound, which a page may only start from a
// tap. Web build only; nothing here names a browser type.
#pragma once
#include <functional>
#include <string>

namespace engine::web {

// Mounts an IndexedDB-backed folder at `dir` and loads what it held; `ready(ok)` runs once the
// files are there (false: the browser keeps no storage, the folder stays empty and in memory).
void MountPersistentFolder(const std::string& dir, std::function<void(bool ok)> ready);
// Copies the folder to IndexedDB now. Calls made while one copy runs fold into one more copy.
void SavePersistentFolder();

// Vibration through navigator.vibrate, analytics lines to the console and local storage,
// every preference write saved to IndexedDB, and sound opened on the first tap or key.
void InstallPlatformHooks();

// A mark in the page's performance timeline ("crowd-..."), for the start-up's time to be read in parts.
void Mark(const char* name);

}  // namespace engine::web
