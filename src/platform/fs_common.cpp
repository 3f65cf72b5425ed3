/*
 * Holds the parts of the file seam that need no system calls: path text helpers, the
 * fault-injecting wrappers, the base class defaults and the fake environment. The faulty file
 * system asks its plan before each call and reaches the inner one only when no fault is due. Files
 * opened through it are wrapped to consult the same plan, so one plan sees opens and writes in a
 * single order.
 */
#include "platform/fs.h"

namespace orvo::platform {

std::string join_path(std::string_view base, std::string_view name) {
    std::string out(base);
    // A forward slash counts as a separator on every platform. An empty base adds none, so "" and
    // "b" give "b" and not a path from the root.
    if (!out.empty() && out.back() != '/' && out.back() != path_separator()) out += path_separator();
    out += name;
    return out;
}

namespace {
// Both kinds of slash count whatever the platform. npos is the largest size_t, so it has to be
// ruled out before the two positions are compared; with neither slash present the result is npos.
std::size_t last_separator(std::string_view path) {
    const std::size_t a = path.rfind('/');
    const std::size_t b = path.rfind('\\');
    if (a == std::string_view::npos) return b;
    if (b == std::string_view::npos) return a;
    return a > b ? a : b;
}
}  // namespace

std::string file_name_of(std::string_view path) {
    const std::size_t pos = last_separator(path);
    if (pos == std::string_view::npos) return std::string(path);
    // For "a/b" this starts at 2 and gives "b". For "a/" it starts at the very end, which substr
    // allows, and gives an empty string.
    return std::string(path.substr(pos + 1));
}

std::string parent_of(std::string_view path) {
    const std::size_t pos = last_separator(path);
    if (pos == std::string_view::npos) return {};
    // The separator itself is left out: "a/b" gives "a".
    return std::string(path.substr(0, pos));
}

namespace {

class FaultyFile final : public File {
public:
    FaultyFile(std::unique_ptr<File> inner, FaultPlan& faults)
        : inner_(std::move(inner)), faults_(faults) {}
    OsResult<void> write_all(std::string_view bytes) override {
        // A planned fault strikes before the inner file is touched, so a failed write leaves no
        // partial data behind.
        if (auto code = faults_.hit("write")) return fail(win32_error(*code));
        return inner_->write_all(bytes);
    }
    OsResult<void> flush_to_disk() override {
        if (auto code = faults_.hit("flush")) return fail(win32_error(*code));
        return inner_->flush_to_disk();
    }
    OsResult<std::uint64_t> size() override {
        if (auto code = faults_.hit("size")) return fail(win32_error(*code));
        return inner_->size();
    }

private:
    std::unique_ptr<File> inner_;
    // Belongs to the FaultyFileSystem that opened the file, so the file must not outlive it.
    FaultPlan& faults_;
};

}  // namespace

OsResult<std::unique_ptr<File>> FaultyFileSystem::open_append(const std::string& path) {
    if (auto code = faults_.hit("open_append")) return fail(win32_error(*code));
    auto file = inner_.open_append(path);
    // A real failure of the inner file system is passed on unchanged; only an opened file gets the
    // wrapper.
    if (!file) return file;
    return std::unique_ptr<File>(std::make_unique<FaultyFile>(std::move(*file), faults_));
}

OsResult<std::unique_ptr<File>> FaultyFileSystem::create_new(const std::string& path) {
    if (auto code = faults_.hit("create_new")) return fail(win32_error(*code));
    auto file = inner_.create_new(path);
    if (!file) return file;
    return std::unique_ptr<File>(std::make_unique<FaultyFile>(std::move(*file), faults_));
}

OsResult<std::string> FaultyFileSystem::read_all(const std::string& path) {
    if (auto code = faults_.hit("read_all")) return fail(win32_error(*code));
    return inner_.read_all(path);
}

bool FaultyFileSystem::exists(const std::string& path) {
    // The result has no room for an error, so the planned code is dropped and the file merely
    // seems to be missing.
    if (faults_.hit("exists")) return false;
    return inner_.exists(path);
}

OsResult<void> FaultyFileSystem::create_directories(const std::string& path) {
    if (auto code = faults_.hit("create_directories")) return fail(win32_error(*code));
    return inner_.create_directories(path);
}

OsResult<void> FaultyFileSystem::remove_file(const std::string& path) {
    if (auto code = faults_.hit("remove_file")) return fail(win32_error(*code));
    return inner_.remove_file(path);
}

OsResult<void> FaultyFileSystem::move_replace(const std::string& from, const std::string& to,
                                              bool write_through) {
    if (auto code = faults_.hit("move_replace")) return fail(win32_error(*code));
    return inner_.move_replace(from, to, write_through);
}

OsResult<void> FaultyFileSystem::replace_file(const std::string& target,
                                              const std::string& replacement) {
    if (auto code = faults_.hit("replace_file")) return fail(win32_error(*code));
    return inner_.replace_file(target, replacement);
}

OsResult<std::vector<std::string>> FaultyFileSystem::list_folder(const std::string& folder) {
    if (auto code = faults_.hit("list_folder")) return fail(win32_error(*code));
    return inner_.list_folder(folder);
}

OsResult<std::unique_ptr<FileLock>> FaultyFileSystem::try_lock(const std::string& path) {
    if (auto code = faults_.hit("try_lock")) return fail(win32_error(*code));
    // The lock is handed over unwrapped, as it has no calls that could be made to fail.
    return inner_.try_lock(path);
}

OsResult<bool> FaultyFileSystem::lock_taken(const std::string& path) {
    if (auto code = faults_.hit("lock_taken")) return fail(win32_error(*code));
    return inner_.lock_taken(path);
}

OsResult<void> FaultyFileSystem::check_replaceable(const std::string& path) {
    if (auto code = faults_.hit("check_replaceable")) return fail(win32_error(*code));
    return inner_.check_replaceable(path);
}

FileLook FaultyFileSystem::look(const std::string& path) {
    // A default FileLook is unknown, which same_file_look never takes as unchanged. The planned
    // code is not used.
    if (faults_.hit("look")) return FileLook{};
    return inner_.look(path);
}

// This default and the next two forward to the system's file system. The class behind
// default_file_system must therefore override all three, or the call would come back here without
// end.
OsResult<std::unique_ptr<FileLock>> FileSystem::try_lock(const std::string& path) {
    return default_file_system().try_lock(path);
}

OsResult<bool> FileSystem::lock_taken(const std::string& path) { return default_file_system().lock_taken(path); }

OsResult<void> FileSystem::check_replaceable(const std::string& path) {
    return default_file_system().check_replaceable(path);
}

// Unlike the lock defaults this does not ask the system: a file system that cannot look answers
// unknown, and its files count as changed.
FileLook FileSystem::look(const std::string&) { return FileLook{}; }

bool same_file_look(const FileLook& a, const FileLook& b) {
    // Testing one side is enough, because equal looks have equal `found` values. Two absent looks
    // match when their other fields are equal too, as they are when left at zero.
    return a.found != FileLook::Found::unknown && a == b;
}

void FakeEnvironment::set(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    // Storing nullopt keeps an entry, but get then answers as it does for a name that was never
    // set.
    values_[name] = std::move(value);
}

std::optional<std::string> FakeEnvironment::get(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace orvo::platform
