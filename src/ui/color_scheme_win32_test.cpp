// The Windows colour settings as the user sets them: the app mode and the
// accent colour written into the (Wine prefix's) registry, then announced as
// the shell does, reach the source and the palettes.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/color_scheme.h"
#include "ui/palettes.h"

namespace orvo::ui::color_scheme_win32_test {
namespace {

// One registry value of the user's, put back as it was when the test ends.
class SavedUserValue {
public:
    SavedUserValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
        DWORD data = 0, size = sizeof(data);
        if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &data, &size) == ERROR_SUCCESS)
            saved_ = data;
    }
    ~SavedUserValue() {
        if (saved_) set(*saved_);
        else erase();
    }
    void set(DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, name_, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void erase() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_); }

private:
    const wchar_t* key_;
    const wchar_t* name_;
    std::optional<DWORD> saved_;
};

std::string hex_of(const QColor& c) { return c.name().toUpper().toStdString(); }

void announce(const WindowsColorScheme& source, const wchar_t* what) {
    SendMessageW(reinterpret_cast<HWND>(source.listener()), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(what));
}

TEST(WindowsColorScheme, FollowsTheAppModeAndTheAccentInTheRegistry) {
    const WindowsColorKeys keys;
    SavedUserValue mode(keys.personalize, L"AppsUseLightTheme");
    SavedUserValue accent(keys.dwm, L"AccentColor");
    SavedUserValue colorization(keys.dwm, L"ColorizationColor");

    mode.set(0);
    accent.set(0xFFD47800);  // 0xAABBGGRR: #0078D4
    WindowsColorScheme source;
    ASSERT_NE(source.listener(), 0u);
    GeneratedGlobals g = init_generated_globals(source);
    EXPECT_EQ(source.scheme(), ColorScheme::dark);
    ASSERT_TRUE(source.accent().has_value());
    EXPECT_EQ(*source.accent(), rgb_hex(0x0078D4));
    EXPECT_EQ(hex_of(g.theme->surface_container()), "#2A282D");
    EXPECT_EQ(hex_of(g.theme->primary()), "#A0CDFF");  // dark primary, tinted

    // Light mode, and an accent only in the colorization value (0xAARRGGBB).
    mode.set(1);
    accent.erase();
    colorization.set(0xC4E81123);
    // Another setting's change is not the colour set's.
    announce(source, L"Environment");
    EXPECT_EQ(source.scheme(), ColorScheme::dark);
    announce(source, L"ImmersiveColorSet");
    EXPECT_EQ(source.scheme(), ColorScheme::light);
    ASSERT_TRUE(source.accent().has_value());
    EXPECT_EQ(*source.accent(), rgb_hex(0xE81123));
    EXPECT_EQ(hex_of(g.theme->surface_container()), "#F8F3F9");

    // No accent at all: the listed colours.
    colorization.erase();
    announce(source, L"ImmersiveColorSet");
    EXPECT_FALSE(source.accent().has_value());
    EXPECT_EQ(hex_of(g.theme->primary()), "#6750A4");
}

}  // namespace
}  // namespace orvo::ui::color_scheme_win32_test
