// Helpers shared by the test binaries of both builds.
#pragma once

#include <string>
#include <vector>

namespace orvo::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the value is destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() joined with a name, using the platform's separator.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Writes bytes to a file, replacing it; reads a whole file ("" when absent).
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// The text's lines, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// The full path of the running test binary, to start it again as a child.
std::string own_executable();

// A path the build compiled in (a Unix path) as this process spells it: under
// Wine the Unix root is drive Z:.
std::string build_path(std::string path);

}  // namespace orvo::testing
