// Profile (ini) files with the Windows semantics: case-insensitive section and key
// names, the first match wins, surrounding blanks and one pair of quotes are stripped,
// results are truncated to the caller's buffer. Writes replace the file atomically
// under an advisory lock, so every thread and process sees them at once and no
// writer loses another's key.
#pragma once

#include "platform/types.h"

#include <optional>
#include <string>
#include <vector>

// Copies the value (or default) into buf, truncated to size-1 characters; returns the
// number of characters copied. A null section lists the section names, a null key the
// keys of the section, each zero-terminated, the list ended by a second zero.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf,
                               DWORD size, const char* file);
// The value read as a decimal integer (leading digits, optional sign); the default when
// the key is missing or does not start with a number.
UINT GetPrivateProfileIntA(const char* section, const char* key, int def, const char* file);
// Writes the key, creating file and section as needed. A null value deletes the key,
// a null key deletes the whole section. Returns FALSE when the file can't be written
// (ERROR_ACCESS_DENIED for a read-only file, as on Windows).
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file);

namespace platform {

// Convenience forms used by C++ callers; same semantics, no length limit.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& def);
int ProfileInt(const std::string& file, const std::string& section, const std::string& key,
               int def);
bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);
bool DeleteProfileKey(const std::string& file, const std::string& section, const std::string& key);
bool EraseProfileSection(const std::string& file, const std::string& section);
std::vector<std::string> ProfileSectionNames(const std::string& file);
// Keys of the section in file order (first occurrence of each name).
std::vector<std::string> ProfileSectionKeys(const std::string& file, const std::string& section);
// Writes several keys of one section in a single atomic replacement of the file.
bool WriteProfileSection(const std::string& file, const std::string& section,
                         const std::vector<std::pair<std::string, std::string>>& keys,
                         bool eraseFirst);

// Several writes to one file as one transaction: the file is read and parsed once, the
// writes are applied in the order given, and the file is replaced once, atomically (a
// writer killed meanwhile leaves the old file or the new one with all of them). For a
// caller that writes many keys at a time, such as a list of a setting's values.
class ProfileWriteBatch {
public:
    explicit ProfileWriteBatch(std::string file);

    // Queues a key. A section, key or value that can't be stored in the file is refused
    // at once (false, ERROR_INVALID_PARAMETER) and the rest of the batch is unaffected.
    bool Set(const std::string& section, const std::string& key, const std::string& value);
    void Delete(const std::string& section, const std::string& key);
    bool Empty() const { return entries_.empty(); }
    // Writes what is queued and empties the batch. True when there was nothing to write.
    bool Commit();

private:
    struct Entry {
        std::string section;
        std::string key;
        std::optional<std::string> value; // none: delete the key
    };
    std::string file_;
    std::vector<Entry> entries_;
};

} // namespace platform
