/*
 * Keeps the file system in use in one pointer; scopes swap it and must end in reverse order of
 * creation.
 */
#include "platform/files.h"

namespace kleinweb {

namespace {
FileSystem* activeFileSystem = nullptr;
}  // namespace

FileSystem& ActiveFileSystem() { return activeFileSystem ? *activeFileSystem : HostFileSystem(); }

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(activeFileSystem) { activeFileSystem = &fs; }
ScopedFileSystem::~ScopedFileSystem() { activeFileSystem = previous_; }

}  // namespace kleinweb
