#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/fs.h"
#ifdef _WIN32
#include "platform/kernel_handle_win32.h"
#else
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include "test_support.h"

namespace orvo::platform::platform_test {
namespace {

// One display form for every operating-system code: the message, then the
// code as an HRESULT; Win32 codes and HRESULTs alike.
TEST(OsError, TextIsSystemMessageThenHresult) {
#ifdef _WIN32
    // The wording is the system's own (Wine words some messages differently).
    EXPECT_TRUE(system_error_text(5).ends_with(". (0x80070005)")) << system_error_text(5);
    EXPECT_TRUE(system_error_text(0x800705B4u).ends_with(". (0x800705B4)")) << system_error_text(0x800705B4u);
#else
    EXPECT_EQ(system_error_text(5), "Access is denied. (0x80070005)");
    EXPECT_EQ(system_error_text(0x80070005u), "Access is denied. (0x80070005)");
    EXPECT_EQ(system_error_text(0x80004005u), "Unspecified error (0x80004005)");
#endif
    EXPECT_EQ(system_error_text(0xDEADBEEFu), "0xDEADBEEF");
    EXPECT_EQ(system_error_text(0x8007FFFFu), "0x8007FFFF");
    EXPECT_EQ(system_error_text(0xFFFF), "0x8007FFFF");
    EXPECT_EQ(win32_error(5).text, system_error_text(5));
    EXPECT_TRUE(win32_error(3).is_not_found());
    EXPECT_TRUE(win32_error(2).is_not_found());
    EXPECT_EQ(win32_error(183).kind, ErrorKind::already_exists);
}

TEST(OsError, TheOtherFormsOfACode) {
    EXPECT_EQ(hresult_from_win32(1460), 0x800705B4u);
    EXPECT_EQ(hresult_from_win32(0), 0u);
    EXPECT_EQ(hresult_from_win32(0x80004005u), 0x80004005u);
    EXPECT_EQ(hex_code(0x80004001u), "0x80004001");
    EXPECT_EQ(hex_code(5), "0x00000005");
    EXPECT_EQ(win32_failure_text("QueryDisplayConfig", 87), "QueryDisplayConfig failed with Win32 error 87");
    EXPECT_EQ(hresult_code_text(0x887A0001u), "HRESULT(0x887A0001)");
    EXPECT_EQ(ntstatus_text(static_cast<std::int32_t>(0xC000000Du)), "0xc000000d");
    EXPECT_EQ(status_text(-2), "status -2");
    EXPECT_EQ(os_error_debug("5", "a \"b\""), "Os { code: 5, message: \"a \\\"b\\\"\" }");
}

TEST(OsError, AFailedStatusNeverReadsAsSuccess) {
    EXPECT_TRUE(Status().ok());
    EXPECT_FALSE(Status::failure(5).ok());
    EXPECT_EQ(Status::failure(5).code(), 5u);
    EXPECT_EQ(Status::failure(0).code(), kFailedWithoutCode);
    set_last_error(0);
    EXPECT_EQ(Status::last_error_failure().code(), kFailedWithoutCode);
    set_last_error(32);
    EXPECT_EQ(Status::last_error_failure().code(), 32u);
}

TEST(OsError, AStatusKeepsTheCodeAsTheCallReportedIt) {
    // A COM success code is no failure; a failure keeps its HRESULT.
    constexpr Status occluded = Status::from_hresult(0x087A0001u);
    static_assert(occluded.ok() && occluded.code() == 0 && occluded.reported_code() == 0x087A0001u);
    EXPECT_NE(occluded, Status());
    constexpr Status timeout = Status::from_hresult(0x887A0027u);
    static_assert(!timeout.ok() && timeout.code() == 0x887A0027u && timeout.failed_with_code());
    EXPECT_EQ(Status::from_hresult(0), Status());
    // A failure that left no last error stays a failure, and says so.
    EXPECT_FALSE(Status::failure(0).failed_with_code());
    EXPECT_EQ(Status::failure(0).reported_code(), 0u);
    EXPECT_TRUE(Status::failure(kFailedWithoutCode).failed_with_code());
    EXPECT_EQ(Status::failure(0), Status::failure(kFailedWithoutCode));
    // Only the calls that may fail without a code read 0 as success.
    static_assert(Status::unless_no_error(0).ok());
    static_assert(Status::unless_no_error(5) == Status::failure(5));
    static_assert(Status::unless_no_error(5).failed_with_code());
}

TEST(Clock, FiletimeToUnixMillis) {
    struct Case {
        std::uint64_t filetime, millis;
    } cases[] = {
        {0, 0},
        {116'444'736'000'000'000ull - 1, 0},
        {116'444'736'000'000'000ull, 0},
        {116'444'736'000'000'000ull + 19'999, 1},
        {116'444'736'000'000'000ull + 10'000'000ull * 5 + 123'4567, 5123},
    };
    for (const auto& c : cases) EXPECT_EQ(filetime_to_unix_millis(c.filetime), c.millis);
    VirtualClock clock;
    const auto t0 = clock.now();
    clock.sleep_for(std::chrono::seconds(15));
    EXPECT_EQ(clock.now() - t0, std::chrono::seconds(15));
}

TEST(FileSystem, AppendReplaceAndMissingPaths) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    const std::string nested = join_path(join_path(dir.path(), "a"), "b");
    ASSERT_TRUE(fs.create_directories(nested).ok());
    ASSERT_TRUE(fs.create_directories(nested).ok());  // already there
    const std::string log = join_path(nested, "x.log");
    {
        auto f = fs.open_append(log);
        ASSERT_TRUE(f.ok()) << f.error().text;
        ASSERT_TRUE((*f)->write_all("one\n").ok());
    }
    {
        auto f = fs.open_append(log);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(*(*f)->size(), 4u);
        ASSERT_TRUE((*f)->write_all("two\n").ok());
        ASSERT_TRUE((*f)->flush_to_disk().ok());
    }
    EXPECT_EQ(*fs.read_all(log), "one\ntwo\n");
    EXPECT_TRUE(fs.exists(log));

    // A second create of the same name is refused.
    EXPECT_EQ(fs.create_new(log).error().kind, ErrorKind::already_exists);

    const std::string tmp = join_path(nested, "x.tmp");
    ASSERT_TRUE(fs.create_new(tmp).ok());
    ASSERT_TRUE(fs.replace_file(log, tmp).ok());
    EXPECT_EQ(*fs.read_all(log), "");
    EXPECT_FALSE(fs.exists(tmp));

    // Missing file and missing folder both read as "not found".
    EXPECT_TRUE(fs.read_all(join_path(nested, "none")).error().is_not_found());
    EXPECT_TRUE(
        fs.read_all(join_path(join_path(dir.path(), "nofolder"), "f")).error().is_not_found());
    EXPECT_TRUE(fs.replace_file(join_path(nested, "none"), log).error().is_not_found());
}

#ifndef _WIN32
// Only regular files are read or appended to: a FIFO (whose open would
// wait for the other end) or a folder is refused at once, as Windows
// refuses them.
TEST(FileSystem, ReadsAndAppendsOnlyRegularFiles) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    const std::string fifo = join_path(dir.path(), "config-v2.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path()}) {
        auto read = fs.read_all(path);
        ASSERT_FALSE(read.ok()) << path;
        EXPECT_EQ(read.error().code, win32::kAccessDenied) << path;
        EXPECT_FALSE(read.error().is_not_found()) << path;
    }
    auto appended = fs.open_append(fifo);
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error().code, win32::kAccessDenied);
}

// The app-data folder of a Linux user who never sets LOCALAPPDATA.
TEST(FileSystem, LocalAppDataFolderFallsBackToTheXdgDataFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> local, xdg, home;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"LOCALAPPDATA first", "/l", "/x", "/h", "/l"},
        {"then XDG_DATA_HOME", std::nullopt, "/x", "/h", "/x"},
        {"an empty LOCALAPPDATA is unset", "", "/x", "/h", "/x"},
        {"then ~/.local/share", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share"},
        {"a relative XDG_DATA_HOME is ignored", std::nullopt, "data", "/home/u", "/home/u/.local/share"},
        {"an empty XDG_DATA_HOME is ignored", std::nullopt, "", "/home/u", "/home/u/.local/share"},
        {"none at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a relative HOME is none", std::nullopt, std::nullopt, "home", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.set("LOCALAPPDATA", c.local);
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(local_app_data_folder(env), c.expected) << c.name;
    }
}

// A replace keeps the replaced file's permissions, whatever the new file had.
TEST(FileSystem, AReplaceKeepsTheReplacedFilesMode) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
        const std::string target = join_path(dir.path(), "config-v2.json");
        const std::string temp = join_path(dir.path(), ".config-v2.json.tmp");
        orvo::testing::write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        {
            auto f = fs.create_new(temp);
            ASSERT_TRUE(f.ok()) << f.error().text;
            ASSERT_TRUE((*f)->write_all("new").ok());
        }
        ASSERT_TRUE(fs.replace_file(target, temp).ok());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(*fs.read_all(target), "new");
    }
}
#endif

// A look tells a file as it was from one rewritten in place at another
// time or put in its place, and a missing one; it cannot tell a file
// written just now, nor anything but a regular file.
TEST(FileSystem, ALookTellsAFileChangedOrReplaced) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    const std::string path = join_path(dir.path(), "config-v2.json");
    using Found = FileLook::Found;
    EXPECT_EQ(fs.look(path).found, Found::absent);
    EXPECT_EQ(fs.look(join_path(join_path(dir.path(), "none"), "f")).found, Found::absent);
    EXPECT_EQ(fs.look(dir.path()).found, Found::unknown);
    orvo::testing::write_file(path, "{\"a\": 1}");
    EXPECT_EQ(fs.look(path).found, Found::unknown) << "a write in the same clock tick would not show";

    const auto written_ago = [](const std::string& p, std::chrono::minutes back) {
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - back);
    };
    written_ago(path, std::chrono::minutes(60));
    const FileLook first = fs.look(path);
    EXPECT_EQ(first.found, Found::present);
    EXPECT_EQ(first.size, 8u);
    EXPECT_TRUE(same_file_look(first, fs.look(path)));

    orvo::testing::write_file(path, "{\"a\": 2}");
    written_ago(path, std::chrono::minutes(30));
    const FileLook rewritten = fs.look(path);
    EXPECT_FALSE(same_file_look(first, rewritten)) << "a same-size rewrite at another time";

    const std::string other = join_path(dir.path(), "other.json");
    orvo::testing::write_file(other, "{\"a\": 3}");
    std::filesystem::last_write_time(other, std::filesystem::last_write_time(path));
    ASSERT_TRUE(fs.move_replace(other, path, false).ok());
    EXPECT_FALSE(same_file_look(rewritten, fs.look(path))) << "another file of the same size and time";

    EXPECT_FALSE(same_file_look(FileLook{}, FileLook{})) << "two looks that could not tell";
    FaultyFileSystem faulty(fs);
    faulty.faults().fail("look", 5);
    EXPECT_EQ(faulty.look(path).found, Found::unknown);
    EXPECT_TRUE(same_file_look(faulty.look(path), fs.look(path)));
}

// A write in place of the same size whose last-write time is put back
// (as `touch -r` does) still shows: the change time moved.
TEST(FileSystem, ALookSeesAWriteBehindARestoredLastWriteTime) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    const std::string path = join_path(dir.path(), "config-v2.json");
    const auto back = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(60);
    orvo::testing::write_file(path, "{\"a\": 1}");
    std::filesystem::last_write_time(path, back);
    const FileLook first = fs.look(path);
    ASSERT_EQ(first.found, FileLook::Found::present);
#ifdef _WIN32
    // Given by GetFileInformationByHandleEx where the system has it.
    if (first.change_time == 0) GTEST_SKIP() << "this file system gives no change time";
#else
    ASSERT_NE(first.change_time, 0u);
#endif
    // The change time's clock may tick coarsely: a file written until its
    // change time moves on says the next write shows as another one.
    const std::string other = join_path(dir.path(), "tick");
    for (int i = 0;; ++i) {
        ASSERT_LT(i, 1000000) << "the change time never moved";
        orvo::testing::write_file(other, "x");
        std::filesystem::last_write_time(other, back);
        if (fs.look(other).change_time > first.change_time) break;
    }
    orvo::testing::write_file(path, "{\"a\": 2}");
    std::filesystem::last_write_time(path, back);
    const FileLook again = fs.look(path);
    EXPECT_EQ(again.last_write, first.last_write);
    EXPECT_EQ(again.size, first.size);
    EXPECT_FALSE(same_file_look(first, again));
}

// A look at the save lock tells whether another holder has it, without
// making the file or taking it.
TEST(FileSystem, ALookAtALockTellsItsHolderAndMakesNothing) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    const std::string path = join_path(dir.path(), ".config-v2.lock");
    auto missing = fs.lock_taken(path);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
    EXPECT_FALSE(fs.exists(path));
    {
        auto held = fs.try_lock(path);
        ASSERT_TRUE(held.ok());
        auto taken = fs.lock_taken(path);
        ASSERT_TRUE(taken.ok());
        EXPECT_TRUE(*taken);
        EXPECT_FALSE(fs.try_lock(path).ok()) << "the look let go of nothing";
    }
    auto free = fs.lock_taken(path);
    ASSERT_TRUE(free.ok());
    EXPECT_FALSE(*free);
    EXPECT_TRUE(fs.try_lock(path).ok()) << "the look holds nothing after it";
    const std::string folder = join_path(dir.path(), ".folder.lock");
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(fs.lock_taken(folder).ok()) << "a folder is no lock file";
}

#ifdef _WIN32
// Another program's handle opened without delete sharing keeps a replace
// out, and the look says so without writing; once it is closed it does not.
TEST(FileSystem, AHandleWithoutDeleteSharingKeepsAReplaceOut) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    const std::string path = join_path(dir.path(), "config-v2.json");
    EXPECT_TRUE(fs.check_replaceable(path).ok()) << "a missing file";
    orvo::testing::write_file(path, "{}");
    const std::string other = join_path(dir.path(), "new.json");
    orvo::testing::write_file(other, "{\"a\": 1}");
    {
        const std::u16string wide = utf8_to_utf16(path);
        KernelHandle h(CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(h);
        auto held = fs.check_replaceable(path);
        ASSERT_FALSE(held.ok());
        EXPECT_EQ(held.error().code, win32::kSharingViolation);
        EXPECT_FALSE(fs.move_replace(other, path, false).ok()) << "the look said what the replace finds";
    }
    EXPECT_TRUE(fs.check_replaceable(path).ok());
    EXPECT_TRUE(fs.move_replace(other, path, false).ok());
}
#endif

#ifndef _WIN32
// The look at the lock is no write the folder's watch would report, as
// taking the lock is (its file opened for writing and closed).
TEST(FileSystem, ALookAtALockIsNoChangeOfItsFolder) {
    orvo::testing::TempDir dir;
    FileSystem& fs = default_file_system();
    const std::string path = join_path(dir.path(), ".config-v2.lock");
    auto held = fs.try_lock(path);
    ASSERT_TRUE(held.ok());
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    ASSERT_GE(::inotify_add_watch(notify, dir.path().c_str(),
                                  IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO | IN_DELETE),
              0);
    const auto events = [&] {
        alignas(inotify_event) char buf[4096];
        const ssize_t n = ::read(notify, buf, sizeof buf);
        return n > 0;
    };
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(*fs.lock_taken(path));
    EXPECT_FALSE(events()) << "a look at a held lock woke the watch";
    held->reset();  // the holder's own close is a write
    events();
    EXPECT_FALSE(*fs.lock_taken(path));
    EXPECT_FALSE(events()) << "a look at a free lock woke the watch";
    ASSERT_TRUE(fs.try_lock(path).ok());
    EXPECT_TRUE(events()) << "taking the lock shows (the check itself sees events)";
    ::close(notify);
}
#endif

TEST(FileSystem, FaultsFailOnceOrAlways) {
    orvo::testing::TempDir dir;
    FaultyFileSystem fs(default_file_system());
    fs.faults().fail("create_directories", 5, 1);
    EXPECT_EQ(fs.create_directories(dir.path()).error().code, 5u);
    EXPECT_TRUE(fs.create_directories(dir.path()).ok());

    fs.faults().fail_always("write", 112);
    auto f = fs.open_append(join_path(dir.path(), "f"));
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE((*f)->write_all("x").error().text.ends_with(" (0x80070070)"));
    EXPECT_FALSE((*f)->write_all("x").ok());
    EXPECT_EQ(fs.faults().count("write"), 2u);
}

#ifdef _WIN32
// A handle is closed once: when the owner is reset or destroyed, never
// after it was handed on; a creating call's failure values own nothing.
TEST(KernelHandle, ClosesOnceAndOwnsNoFailureValue) {
    const auto is_open = [](HANDLE h) {
        DWORD flags = 0;
        return GetHandleInformation(h, &flags) != 0;
    };
    EXPECT_FALSE(KernelHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(KernelHandle(nullptr));

    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(first && second);
    {
        KernelHandle owner(first);
        owner.reset(second);
        EXPECT_FALSE(is_open(first));
        EXPECT_TRUE(is_open(second));
        KernelHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), second);
    }
    EXPECT_FALSE(is_open(second));
}
#endif

}  // namespace
}  // namespace orvo::platform::platform_test
