// The private directory that holds the store's temporary bitmaps, and the file checks the image
// list and the save run use.
//
// The directory is "<cache>/<name>" ($XDG_CACHE_HOME, else ~/.cache), else "<name>" next to the
// executable, else a private folder of the user's own elsewhere: "<name>" in $XDG_RUNTIME_DIR,
// "<name>-<uid>" in the system's temporary folder, or a fresh "<name>-XXXXXX" there. It is
// created with mode 0700; an existing path is used only when it is a real directory (never a
// symlink) owned by the user, and its mode is narrowed to 0700.
// Any thread may call these functions.
#pragma once

#include <string>
#include <vector>

// A candidate that could not be used, and why ("it is a symbolic link").
struct TempDirRefusal {
    std::string Path;
    std::string Why;
};

// Creates (or accepts) the temporary directory; on success stores its path in `path`. The
// candidates refused on the way are added to `refused` when given.
bool EnsureTempDir(const char* name, std::string& path, std::vector<TempDirRefusal>* refused = nullptr);
// Same, with explicit candidate parents (tried in order, then the private fallbacks when
// `fallBack`); for tests.
bool EnsureTempDirIn(const char* name, const char* const* parents, int parentCount, std::string& path,
                     std::vector<TempDirRefusal>* refused = nullptr, bool fallBack = false);

// Deletes a directory and everything below it. Symlinks are removed as links, never followed;
// a path that is itself a symlink is only unlinked. A null or empty path does nothing.
void DeleteDirectoryTree(const char* path);

// True when something exists at the path (file or directory; a symlink counts as what it
// points to, or as itself when dangling).
bool FileExists(const std::string& path);
