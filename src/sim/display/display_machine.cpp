/*
 * Holds a display topology in memory and answers configuration queries, mode changes and
 * software-device calls from it. Targets refer to sources by key, so clones share one source with
 * its mode and position. Seam calls let enter() run due actions first, then core().hit() may fail
 * them, and the work itself is done under mutex_. Creating a matching software device reads the
 * session gate and schedules bring_up_locked(); closing it schedules the removal of what was
 * brought up. Methods ending in _locked need mutex_ held by the caller, while observers and device
 * callbacks run without it, because they may call back into the machine.
 */
#include "sim/display/display_machine.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"

namespace orvo::sim {
namespace {

// Win32 error codes: 87 answers an adapter and id pair that names nothing, 122 a caller's buffer
// that is too small.
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kInsufficientBuffer = 122;
constexpr std::int32_t kDispChangeBadMode = -2;
constexpr std::int32_t kDispChangeBadParam = -5;
// Only both flags together mean staging; change_display_settings() takes any other combination as
// a dynamic change.
constexpr std::uint32_t kCdsUpdateRegistry = 0x1;
constexpr std::uint32_t kCdsNoReset = 0x10000000;
// Bits of SimDevMode::fields, with the values of the DM_ flags in the Windows headers.
// apply_mode_locked() changes only what its bits name.
constexpr std::uint32_t kDmPosition = 0x20;
constexpr std::uint32_t kDmOrientation = 0x80;
constexpr std::uint32_t kDmBitsPerPel = 0x40000;
constexpr std::uint32_t kDmPelsWidth = 0x80000;
constexpr std::uint32_t kDmPelsHeight = 0x100000;
constexpr std::uint32_t kDmDisplayFlags = 0x200000;
constexpr std::uint32_t kDmDisplayFrequency = 0x400000;

constexpr char kGateName[] = "Global\\ORVOSession-v6";
constexpr std::uint32_t kGateMagic = 0x4F524736;

// What the driver takes from one gate entry.
struct GateEntry {
    // The order matches the five consecutive 32-bit values of an entry in shared memory, and again
    // the flat list that sw_device_create() hands to bring_up_locked().
    std::uint32_t connector, width, height, numerator, denominator;
};

// Gives exactly `length` characters, as a fixed array in a Windows structure would hold them.
// Shorter text is filled with NULs; text of `length` or more is cut and has no terminator, so
// readers must not count on one. trimmed() undoes the padding.
std::u16string fixed(const std::u16string& text, std::size_t length) {
    std::u16string out = text.substr(0, length);
    out.resize(length, u'\0');
    return out;
}

std::u16string trimmed(const std::u16string& text) {
    const auto nul = text.find(u'\0');
    return nul == std::u16string::npos ? text : text.substr(0, nul);
}

// Trims both sides first, so a name that source_name() padded to 32 characters still matches the
// stored one. Only ASCII letters are compared without regard to case.
bool same_name(const std::u16string& a, const std::u16string& b) {
    return equals_ignore_ascii_case(utf16_to_utf8(trimmed(a)), utf16_to_utf8(trimmed(b)));
}

// Rounds to the nearest whole rate by adding half the denominator first: 59940/1000 gives (59940 +
// 500) / 1000 = 60, where plain division would give 59. The sum is 64 bits wide, so a large
// numerator cannot wrap. A zero denominator gives 0.
std::uint32_t whole_hz(std::uint32_t numerator, std::uint32_t denominator) {
    if (denominator == 0) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{numerator} + denominator / 2) / denominator);
}

// A zero denominator marks a mode without an exact fraction, so a plain 60 Hz mode is reported as
// 60/1.
std::pair<std::uint32_t, std::uint32_t> fraction_of(const SimMode& mode) {
    if (mode.refresh_denominator != 0) return {mode.refresh_numerator, mode.refresh_denominator};
    return {mode.frequency, 1};
}

std::u16string number16(std::uint32_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Reads and checks the session gate as the ORVO driver does; the text says
// why a gate is refused.
std::vector<GateEntry> read_gate(std::string& refusal) {
    auto gate = open_shared_memory(kGateName);
    if (!gate) {
        refusal = "session gate not found";
        return {};
    }
    // 176 is the 16-byte header plus eight entries of 20 bytes. Asking for the full size whatever
    // the count says keeps the reads below in bounds: the last field of entry 7 starts at 16 + 140
    // + 16 = 172 and ends at byte 175.
    if (gate->size() < 176) {
        refusal = "session gate too small";
        return {};
    }
    // Builds the value from the highest byte down, so the gate is read as little-endian at any
    // alignment and on any host.
    auto u32 = [&](std::size_t offset) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | gate->data()[offset + static_cast<std::size_t>(i)];
        return v;
    };
    if (u32(0) != kGateMagic) {
        refusal = "bad magic";
        return {};
    }
    if (u32(4) != 6) {
        refusal = "bad version";
        return {};
    }
    const std::uint32_t count = u32(8);
    if (count < 1 || count > 8) {
        refusal = "bad entry count";
        return {};
    }
    std::vector<GateEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t base = 16 + 20 * i;
        GateEntry e{u32(base), u32(base + 4), u32(base + 8), u32(base + 12), u32(base + 16)};
        // Connectors run from 0 to 7 and may not repeat. bring_up_locked() relies on this, because
        // it derives source ids, target ids and monitor paths from the connector.
        if (e.connector > 7) {
            refusal = "bad connector";
            return {};
        }
        for (const auto& other : entries) {
            if (other.connector == e.connector) {
                refusal = "duplicate connector";
                return {};
            }
        }
        // A zero numerator is let through here; it gives a rate of 0 Hz. A zero denominator is
        // refused because it leaves no usable fraction.
        if (e.width == 0 || e.height == 0 || e.denominator == 0) {
            refusal = "bad mode";
            return {};
        }
        entries.push_back(e);
    }
    refusal.clear();
    return entries;
}

}  // namespace

// Fields that are not set stay zero. The image size is stored twice: in whole centimetres in bytes
// 21 and 22, and in millimetres in the timing descriptor. A width of 600 gives 60 in the first and
// 0x258 in the second.
std::vector<std::uint8_t> make_edid(std::uint32_t width_mm, std::uint32_t height_mm, std::uint32_t serial) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(e.data(), header, 8);
    e[8] = 0x3E;  // manufacturer "ORV"
    e[9] = 0xD6;
    e[10] = 0x01;
    // The serial number is stored low byte first.
    e[12] = static_cast<std::uint8_t>(serial);
    e[13] = static_cast<std::uint8_t>(serial >> 8);
    e[14] = static_cast<std::uint8_t>(serial >> 16);
    e[15] = static_cast<std::uint8_t>(serial >> 24);
    e[18] = 1;
    e[19] = 4;
    e[21] = static_cast<std::uint8_t>(width_mm / 10);
    e[22] = static_cast<std::uint8_t>(height_mm / 10);
    // One detailed timing descriptor with the image size in millimetres.
    e[54] = 0x02;
    e[55] = 0x3A;
    e[54 + 12] = static_cast<std::uint8_t>(width_mm & 0xFF);
    e[54 + 13] = static_cast<std::uint8_t>(height_mm & 0xFF);
    // The low bytes are already in place; this byte packs the upper four bits of each size, width
    // in the high half. For 600 x 340 mm (0x258 and 0x154) the low bytes are 0x58 and 0x54, and
    // this one is 0x21. Sizes above 4095 mm lose their upper bits.
    e[54 + 14] = static_cast<std::uint8_t>(((width_mm >> 8) & 0x0F) << 4 | ((height_mm >> 8) & 0x0F));
    // A display name descriptor in the second block.
    e[72 + 3] = 0xFC;
    const char name[] = "ORVO Display";
    std::memcpy(&e[72 + 5], name, sizeof name - 1);
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += e[static_cast<std::size_t>(i)];
    // Makes all 128 bytes add up to a multiple of 256, as an EDID block requires. The outer
    // remainder turns 256 into 0 when the sum is already a multiple. It must come last, since a
    // later change to a byte would break the sum.
    e[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return e;
}

// A std::thread destroyed while still joinable ends the process, so reset() has to join the
// callback threads before the members go.
DisplayMachine::~DisplayMachine() { reset(); }

// Call it before taking mutex_: the arrival and removal actions lock that mutex themselves, and it
// is not recursive.
void DisplayMachine::enter() { core().run_due(); }

// Copies the observers under the lock and calls them after releasing it, so an observer may query
// the machine or add and remove observers. One that is removed while the calls are under way can
// still be called from the copy. Callers must have released mutex_.
void DisplayMachine::changed() {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, fn] : observers_) observers.push_back(fn);
    }
    for (auto& fn : observers) fn();
}

// Paths are compared exactly here, without same_name()'s trimming and case folding. Adapters are
// dropped only by reset(), so the count gives unused ids: 0x1000 for the first, 0x1100 for the
// second.
SimAdapterId DisplayMachine::adapter_for_locked(const std::u16string& path) {
    for (const auto& a : adapters_)
        if (a.path == path) return a.id;
    Adapter a{SimAdapterId{static_cast<std::uint32_t>(0x1000 + adapters_.size() * 0x100), 0}, path};
    adapters_.push_back(a);
    return a.id;
}

// The pointer leads into sources_, so it is good only while mutex_ is held and no source is added
// or erased.
DisplayMachine::Source* DisplayMachine::source_by_name_locked(const std::u16string& gdi_name) {
    for (auto& s : sources_)
        if (same_name(s.gdi_name, gdi_name)) return &s;
    return nullptr;
}

const DisplayMachine::Source* DisplayMachine::source_by_key_locked(std::uint64_t key) const {
    for (const auto& s : sources_)
        if (s.key == key) return &s;
    return nullptr;
}

DisplayMachine::Source* DisplayMachine::source_by_key_locked(std::uint64_t key) {
    for (auto& s : sources_)
        if (s.key == key) return &s;
    return nullptr;
}

// Keys start at 1, so a source_key of 0 means that no source to clone was found. A clone_of name
// that matches nothing therefore falls back to a source of the monitor's own, built from the spec.
void DisplayMachine::add_monitor(const MonitorSpec& spec) {
    {
        std::lock_guard lock(mutex_);
        const SimAdapterId adapter = adapter_for_locked(spec.adapter_path);
        // Device 1 marks a virtual monitor that no software device made. Real handles start at
        // 0x5D00, so closing a device does not take such a monitor with it.
        const bool is_virtual = spec.adapter_path == kSimVirtualAdapterPath;
        std::uint64_t source_key = 0;
        if (spec.clone_of) {
            if (Source* s = source_by_name_locked(*spec.clone_of)) source_key = s->key;
        }
        if (source_key == 0) {
            // Takes one more than the highest id in use on this adapter, not the count, so it
            // cannot clash after a removal: with ids 0 and 2 left, the next is 3. Target ids
            // follow the same rule from 0x100.
            std::uint32_t next_id = 0;
            for (const auto& s : sources_)
                if (s.adapter == adapter) next_id = std::max(next_id, s.id + 1);
            Source s{next_key_++, adapter, next_id, spec.gdi_name, spec.x, spec.y, spec.mode,
                     spec.modes.empty() ? std::vector<SimMode>{spec.mode} : spec.modes,
                     std::nullopt, spec.source_mode, is_virtual ? std::uint64_t{1} : 0};
            source_key = s.key;
            sources_.push_back(s);
        }
        std::uint32_t next_target = 0x100;
        for (const auto& t : targets_)
            if (t.adapter == adapter) next_target = std::max(next_target, t.id + 1);
        targets_.push_back(Target{next_key_++, adapter, next_target, source_key, spec.connector,
                                  spec.friendly_name, spec.monitor_path, spec.instance_id, spec.edid,
                                  spec.rotation, spec.target_mode, spec.active_size,
                                  is_virtual ? std::uint64_t{1} : 0});
    }
    // Called after the block has released mutex_, which changed() takes again.
    changed();
}

void DisplayMachine::remove_monitor(const std::u16string& monitor_path) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(targets_.begin(), targets_.end(),
                               [&](const Target& t) { return same_name(t.monitor_path, monitor_path); });
        if (it == targets_.end()) return;
        // Copied before the erase, which makes the iterator invalid. The source stays while
        // another target still shows it, so unplugging one clone leaves the other's desktop alone.
        const std::uint64_t source = it->source;
        targets_.erase(it);
        const bool shown = std::any_of(targets_.begin(), targets_.end(),
                                       [&](const Target& t) { return t.source == source; });
        if (!shown)
            sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                          [&](const Source& s) { return s.key == source; }),
                           sources_.end());
    }
    changed();
}

// Targets hold the source's key, not its name, so paths and clones stay attached through a rename.
// A name that matches nothing is ignored.
void DisplayMachine::rename_source(const std::u16string& from, const std::u16string& to) {
    std::lock_guard lock(mutex_);
    if (Source* s = source_by_name_locked(from)) s->gdi_name = to;
}

std::optional<SimDevMode> DisplayMachine::current_mode(const std::u16string& gdi_name) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : sources_) {
        if (!same_name(s.gdi_name, gdi_name)) continue;
        SimDevMode m;
        m.x = s.x;
        m.y = s.y;
        m.width = s.current.width;
        m.height = s.current.height;
        m.frequency = s.current.frequency;
        m.bits_per_pel = s.current.bits_per_pel;
        for (const auto& t : targets_)
            if (t.source == s.key) {
                // Rotation counts from 1 (upright) to 4, orientation from 0 to 3, so a rotation of
                // 2 is reported as orientation 1. Values outside the range count as upright. Among
                // clones, the first target decides.
                m.orientation = t.rotation >= 1 && t.rotation <= 4 ? t.rotation - 1 : 0;
                break;
            }
        return m;
    }
    return std::nullopt;
}

// Empty both when the source is unknown and when nothing is staged on it.
std::optional<SimDevMode> DisplayMachine::staged_mode(const std::u16string& gdi_name) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : sources_)
        if (same_name(s.gdi_name, gdi_name)) return s.staged;
    return std::nullopt;
}

platform::Status DisplayMachine::get_buffer_sizes(std::uint32_t& path_count, std::uint32_t& mode_count) {
    enter();
    if (auto code = core().hit("GetDisplayConfigBufferSizes")) return platform::Status::failure(*code);
    std::lock_guard lock(mutex_);
    // These are upper bounds: a path and a target mode for each target, and a source mode for each
    // source. Two targets cloning one source give 2 paths and 3 modes. query_config() may fill
    // fewer, as when a source or target has no mode record.
    path_count = static_cast<std::uint32_t>(targets_.size());
    mode_count = static_cast<std::uint32_t>(targets_.size() + sources_.size());
    return {};
}

platform::Status DisplayMachine::query_config(std::uint32_t path_capacity, std::uint32_t mode_capacity,
                                              std::vector<SimPathRecord>& paths,
                                              std::vector<SimModeRecord>& modes) {
    enter();
    if (auto code = core().hit("QueryDisplayConfig")) return platform::Status::failure(*code);
    std::lock_guard lock(mutex_);
    paths.clear();
    modes.clear();
    // Maps a source's key to the index of its mode record, so clones share one. With two targets
    // on one source, the first path gets indexes 0 and 1, the second 0 and 2.
    std::map<std::uint64_t, std::uint32_t> source_mode_index;
    for (const auto& t : targets_) {
        const Source* s = source_by_key_locked(t.source);
        // A target can outlive its source, as when add_monitor() cloned a software device's source
        // and that device was then removed. It gives no path.
        if (!s) continue;
        SimPathRecord p;
        p.source_adapter = s->adapter;
        p.source_id = s->id;
        p.target_adapter = t.adapter;
        p.target_id = t.id;
        p.rotation = t.rotation;
        const auto [num, den] = fraction_of(s->current);
        p.refresh_numerator = num;
        p.refresh_denominator = den;
        // Without a mode record the path keeps kSimModeIdxInvalid, but its refresh fraction is
        // still filled from the source's current mode.
        if (s->has_mode) {
            auto it = source_mode_index.find(s->key);
            if (it == source_mode_index.end()) {
                SimModeRecord m;
                m.type = 1;
                m.adapter = s->adapter;
                m.id = s->id;
                m.width = s->current.width;
                m.height = s->current.height;
                m.x = s->x;
                m.y = s->y;
                it = source_mode_index.emplace(s->key, static_cast<std::uint32_t>(modes.size())).first;
                modes.push_back(m);
            }
            p.source_mode_idx = it->second;
        }
        if (t.has_mode) {
            SimModeRecord m;
            m.type = 2;
            m.adapter = t.adapter;
            m.id = t.id;
            // A size given by the scenario wins. Otherwise it follows from the source's mode, with
            // the sides exchanged for a quarter turn: a 1080 x 1920 desktop at rotation 2 has a
            // 1920 x 1080 signal.
            if (t.active_size) {
                m.active_cx = t.active_size->first;
                m.active_cy = t.active_size->second;
            } else if (t.rotation == 2 || t.rotation == 4) {
                m.active_cx = s->current.height;
                m.active_cy = s->current.width;
            } else {
                m.active_cx = s->current.width;
                m.active_cy = s->current.height;
            }
            // The index is the list's size before the push, so these two lines must keep their
            // order.
            p.target_mode_idx = static_cast<std::uint32_t>(modes.size());
            modes.push_back(m);
        }
        paths.push_back(p);
    }
    // Checked once the whole answer is built, since the number of records is known only then. On
    // failure both lists are emptied, so the caller never gets part of a topology.
    if (paths.size() > path_capacity || modes.size() > mode_capacity) {
        paths.clear();
        modes.clear();
        return platform::Status::failure(kInsufficientBuffer);
    }
    return {};
}

// Ids are unique only within an adapter, so both parts must match. On failure gdi_name is left as
// it was.
platform::Status DisplayMachine::source_name(SimAdapterId adapter, std::uint32_t id, std::u16string& gdi_name) {
    enter();
    if (auto code = core().hit("DisplayConfigGetDeviceInfo(source)")) return platform::Status::failure(*code);
    std::lock_guard lock(mutex_);
    for (const auto& s : sources_) {
        if (s.adapter == adapter && s.id == id) {
            gdi_name = fixed(s.gdi_name, 32);
            return {};
        }
    }
    return platform::Status::failure(kInvalidParameter);
}

platform::Status DisplayMachine::target_name(SimAdapterId adapter, std::uint32_t id, SimTargetName& name) {
    enter();
    if (auto code = core().hit("DisplayConfigGetDeviceInfo(target)")) return platform::Status::failure(*code);
    std::lock_guard lock(mutex_);
    for (const auto& t : targets_) {
        if (t.adapter == adapter && t.id == id) {
            // The stored connector may differ from the one in the gate, because bring_up_locked()
            // applies DriverScript::connector_as.
            name.connector_instance = t.connector;
            name.friendly_name = fixed(t.friendly_name, 64);
            name.monitor_device_path = fixed(t.monitor_path, 128);
            return {};
        }
    }
    return platform::Status::failure(kInvalidParameter);
}

platform::Status DisplayMachine::adapter_name(SimAdapterId adapter, std::u16string& path) {
    enter();
    if (auto code = core().hit("DisplayConfigGetDeviceInfo(adapter)")) return platform::Status::failure(*code);
    std::lock_guard lock(mutex_);
    for (const auto& a : adapters_) {
        if (a.id == adapter) {
            path = fixed(a.path, 128);
            return {};
        }
    }
    return platform::Status::failure(kInvalidParameter);
}

// Follows the order of the system calls. A failure in one of the first three leaves the identity
// empty, while the last two are independent: the instance id can be missing with the EDID present,
// or the other way round.
SimIdentity DisplayMachine::monitor_identity(const std::u16string& device_path) {
    enter();
    SimIdentity identity;
    if (core().hit("SetupDiGetClassDevsW")) return identity;
    if (core().hit("SetupDiOpenDeviceInterfaceW")) return identity;
    // A copy rather than a pointer, so the later hit() calls run without mutex_ and the target may
    // change meanwhile.
    std::optional<Target> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& t : targets_)
            if (!trimmed(t.monitor_path).empty() && same_name(t.monitor_path, device_path)) found = t;
    }
    if (!found) return identity;
    if (core().hit("SetupDiGetDeviceInterfaceDetailW")) return identity;
    if (!core().hit("SetupDiGetDeviceInstanceIdW")) identity.instance_id = found->instance_id;
    if (!core().hit("RegQueryValueExW(EDID)")) identity.edid = found->edid;
    return identity;
}

bool DisplayMachine::enum_display_settings(const std::u16string& device, std::uint32_t mode_number,
                                           SimDevMode& mode) {
    enter();
    if (core().hit("EnumDisplaySettingsExW")) return false;
    std::lock_guard lock(mutex_);
    Source* s = source_by_name_locked(device);
    // False past the end of the list is what ends a caller's enumeration, which counts up from 0.
    if (!s || mode_number >= s->modes.size()) return false;
    const SimMode& m = s->modes[mode_number];
    mode = SimDevMode{};
    mode.fields = kDmBitsPerPel | kDmPelsWidth | kDmPelsHeight | kDmDisplayFrequency | kDmPosition |
                  kDmOrientation | kDmDisplayFlags;
    // Position and orientation are the source's present ones, the same for each listed mode; size,
    // depth and rate come from the list entry.
    mode.x = s->x;
    mode.y = s->y;
    mode.bits_per_pel = m.bits_per_pel;
    mode.width = m.width;
    mode.height = m.height;
    mode.frequency = m.frequency;
    for (const auto& t : targets_)
        if (t.source == s->key) {
            mode.orientation = t.rotation >= 1 && t.rotation <= 4 ? t.rotation - 1 : 0;
            break;
        }
    return true;
}

// Values whose bits are not set keep their current state. It neither checks the mode against the
// list nor tells observers; both are left to change_display_settings().
void DisplayMachine::apply_mode_locked(Source& s, const SimDevMode& mode) {
    if (mode.fields & (kDmPelsWidth | kDmPelsHeight | kDmDisplayFrequency)) {
        const std::uint32_t width = (mode.fields & kDmPelsWidth) ? mode.width : s.current.width;
        const std::uint32_t height = (mode.fields & kDmPelsHeight) ? mode.height : s.current.height;
        const std::uint32_t freq = (mode.fields & kDmDisplayFrequency) ? mode.frequency : s.current.frequency;
        // Starts without a fraction, so an unlisted mode reports frequency/1. A match in the list
        // replaces it and brings back the exact fraction and depth: choosing 60 Hz for a gate mode
        // of 59940/1000 reports 59940/1000 again.
        SimMode next{width, height, freq, s.current.bits_per_pel, 0, 0};
        for (const auto& m : s.modes)
            if (m.width == width && m.height == height && m.frequency == freq) {
                next = m;
                break;
            }
        s.current = next;
        for (auto& t : targets_)
            if (t.source == s.key) t.active_size.reset();
    }
    if (mode.fields & kDmPosition) {
        s.x = mode.x;
        s.y = mode.y;
    }
    if (mode.fields & kDmOrientation) {
        for (auto& t : targets_) {
            if (t.source != s.key) continue;
            if (t.device != 0 && driver_script_.rotation.count(t.connector)) continue;  // kept turned
            // Turns orientation 0 to 3 into rotation 1 to 4, for each target that shows the
            // source. Anything larger becomes upright.
            t.rotation = mode.orientation <= 3 ? mode.orientation + 1 : 1;
        }
    }
}

std::int32_t DisplayMachine::change_display_settings(const std::u16string* device, const SimDevMode* mode,
                                                     std::uint32_t flags) {
    enter();
    // Neither device nor mode means: apply what was staged, on all sources at once. Observers are
    // told once, after the whole batch, so they do not see a half-applied layout.
    if (!device && !mode) {
        if (auto code = core().hit("ChangeDisplaySettingsExW(apply)")) return static_cast<std::int32_t>(*code);
        {
            std::lock_guard lock(mutex_);
            for (auto& s : sources_) {
                if (!s.staged) continue;
                // Copied before the reset, which destroys the stored value, so that
                // apply_mode_locked() works on live data.
                const SimDevMode staged = *s.staged;
                s.staged.reset();
                apply_mode_locked(s, staged);
            }
        }
        changed();
        return 0;
    }
    const bool staging = (flags & kCdsUpdateRegistry) && (flags & kCdsNoReset);
    const auto code =
        staging ? core().hit("ChangeDisplaySettingsExW(stage)") : core().hit("ChangeDisplaySettingsExW(dynamic)");
    if (code) return static_cast<std::int32_t>(*code);
    // Comes after hit(), so a call with bad arguments is still logged and a planned fault wins
    // over this check. 220 is the byte size of a DEVMODEW without driver data.
    if (!device || !mode || mode->size != 220 || mode->driver_extra != 0) return kDispChangeBadParam;
    {
        std::lock_guard lock(mutex_);
        Source* s = source_by_name_locked(*device);
        if (!s) return kDispChangeBadParam;
        // Width, height and frequency are compared whatever mode->fields says, so a call that only
        // moves or turns a display must still carry a listed mode.
        const bool listed = std::any_of(s->modes.begin(), s->modes.end(), [&](const SimMode& m) {
            return m.width == mode->width && m.height == mode->height && m.frequency == mode->frequency;
        });
        if (!listed) return kDispChangeBadMode;
        if (staging) {
            // Replaces an earlier staged mode whole; the two are not merged. Nothing visible
            // changes until the apply call, so observers are not told.
            s->staged = *mode;
            return 0;
        }
        apply_mode_locked(*s, *mode);
    }
    changed();
    return 0;
}

// Picks the lowest free number: with DISPLAY1 and DISPLAY3 in use it gives DISPLAY2. The loop ends
// because the number of sources is finite.
std::u16string DisplayMachine::free_gdi_name_locked() const {
    for (std::uint32_t n = 1;; ++n) {
        const std::u16string name = u"\\\\.\\DISPLAY" + number16(n);
        const bool used = std::any_of(sources_.begin(), sources_.end(),
                                      [&](const Source& s) { return same_name(s.gdi_name, name); });
        if (!used) return name;
    }
}

// Makes one target per gate entry, in gate order, and a source for each that is not a clone. `raw`
// holds five numbers per entry, as GateEntry orders them; the loop condition passes over an
// incomplete group at the end.
void DisplayMachine::bring_up_locked(std::uint64_t device, const std::vector<std::uint32_t>& raw) {
    const SimAdapterId adapter = adapter_for_locked(kSimVirtualAdapterPath);
    for (std::size_t i = 0; i + 5 <= raw.size(); i += 5) {
        const GateEntry e{raw[i], raw[i + 1], raw[i + 2], raw[i + 3], raw[i + 4]};
        const SimMode gate_mode{e.width, e.height, whole_hz(e.numerator, e.denominator), 32, e.numerator,
                                e.denominator};
        std::vector<SimMode> modes;
        // Hiding affects the list only: the gate's mode is still the current one unless
        // initial_mode replaces it. The [] lookup adds a false entry for a connector the script
        // does not name.
        if (!driver_script_.hide_gate_mode[e.connector]) modes.push_back(gate_mode);
        for (const SimMode m : {SimMode{1920, 1080, 60, 32, 0, 0}, SimMode{1280, 720, 60, 32, 0, 0}}) {
            // Compared with the gate's mode even when that is hidden. A listed one would otherwise
            // appear twice, and a hidden 1920 x 1080 at 60 Hz would come back through this list.
            if (!(m.width == e.width && m.height == e.height && m.frequency == gate_mode.frequency))
                modes.push_back(m);
        }
        SimMode current = gate_mode;
        if (auto it = driver_script_.initial_mode.find(e.connector); it != driver_script_.initial_mode.end()) {
            current = it->second;
            // Adds the scripted start mode when the list lacks it, so a later change back to it is
            // accepted.
            if (std::none_of(modes.begin(), modes.end(), [&](const SimMode& m) {
                    return m.width == current.width && m.height == current.height &&
                           m.frequency == current.frequency;
                }))
                modes.push_back(current);
        }
        std::uint64_t source_key = 0;
        if (auto it = driver_script_.clone_onto.find(e.connector); it != driver_script_.clone_onto.end()) {
            for (const auto& s : sources_)
                if (s.device == device && s.id == it->second) source_key = s.key;
        }
        if (source_key == 0) {
            // Places the new source at the right edge of the desktop, so sources do not overlap:
            // beside a 1920-wide display at 0 it starts at x = 1920, and after a 2560-wide one
            // there the next starts at 4480.
            std::int32_t right = 0;
            for (const auto& s : sources_)
                right = std::max(right, s.x + static_cast<std::int32_t>(s.current.width));
            Source s{next_key_++, adapter, e.connector, free_gdi_name_locked(), right, 0, current, modes,
                     std::nullopt, true, device};
            sources_.push_back(s);
            source_key = s.key;
        }
        const auto reported = driver_script_.connector_as.find(e.connector);
        const auto turned = driver_script_.rotation.find(e.connector);
        // The number in the monitor path equals the target id: connector 2 gives 258, which is
        // 0x102.
        const std::u16string uid = number16(256 + e.connector);
        targets_.push_back(Target{
            next_key_++, adapter, 0x100 + e.connector, source_key,
            reported == driver_script_.connector_as.end() ? e.connector : reported->second, u"ORVO Virtual Display",
            u"\\\\?\\DISPLAY#ORV0C01#1&2b3c4d5e&0&UID" + uid + u"#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
            u"DISPLAY\\ORV0C01\\1&2b3c4d5e&0&UID" + uid, make_edid(600, 340, 0x4F00 + e.connector),
            turned == driver_script_.rotation.end() ? 1u : turned->second, true, std::nullopt, device});
    }
}

// Both kinds of record carry the handle of the device that made them, so physical monitors and
// those of other devices stay.
void DisplayMachine::remove_device_monitors_locked(std::uint64_t device) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                  [&](const Target& t) { return t.device == device; }),
                   targets_.end());
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                  [&](const Source& s) { return s.device == device; }),
                   sources_.end());
}

platform::Status DisplayMachine::sw_device_create(const SimSwDeviceParams& params, SimDeviceCallback callback,
                                                  std::uint64_t& handle) {
    enter();
    {
        std::lock_guard lock(mutex_);
        // Recorded before hit() can fail the call, so created_devices() also lists failed
        // attempts.
        created_.push_back(params);
    }
    if (auto code = core().hit("SwDeviceCreate")) return platform::Status::failure(*code);
    bool ours = false;
    for (const auto& id : params.hardware_ids)
        if (same_name(id, u"ORVO\\IndirectDisplay")) ours = true;

    std::unique_lock lock(mutex_);
    // Set before the callback thread starts, since with no delay the callback can run before this
    // method returns.
    handle = next_device_++;
    devices_.push_back(Device{handle, true, 0});
    // A copy, so later changes to the script do not affect this device. A failing create_result
    // does not fail this call: the caller still gets a handle and hears of the failure through the
    // callback.
    const DeviceScript script = device_script_;
    if (ours && driver_script_.installed && script.create_result == 0) {
        std::string refusal;
        // The gate is read now, not on arrival, so changes made to it during the delay have no
        // effect on this device.
        const std::vector<GateEntry> entries = read_gate(refusal);
        refusal_ = refusal;
        if (!entries.empty()) {
            std::vector<std::uint32_t> raw;
            for (const auto& e : entries)
                raw.insert(raw.end(), {e.connector, e.width, e.height, e.numerator, e.denominator});
            const std::uint64_t device = handle;
            // The action captures the handle and numbers by value, since it runs after this call
            // has ended. It locks mutex_ itself, so it must not run while this call holds it.
            devices_.back().arrival = core().schedule(driver_script_.arrival_delay, [this, device, raw] {
                {
                    std::lock_guard inner(mutex_);
                    auto it = std::find_if(devices_.begin(), devices_.end(),
                                           [&](const Device& d) { return d.handle == device; });
                    // A device closed in the meantime gets no monitors. Clearing arrival below
                    // keeps a later close from cancelling an action that has already run.
                    if (it == devices_.end() || !it->open) return;
                    it->arrival = 0;
                    bring_up_locked(device, raw);
                }
                changed();
            });
        }
    }
    HeldCallback held{std::move(callback), handle, script.create_result, script.instance_id};
    if (script.callback == DeviceScript::Callback::held) {
        held_.push_back(std::move(held));
    } else {
        const auto due = core().clock().now() + script.callback_delay;
        callback_threads_.emplace_back([held = std::move(held), due, this] {
            // Waits on the machine's clock: a virtual clock moves when the
            // waiting caller sleeps on it.
            while (core().clock().now() < due && !stopping_.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Runs without mutex_, so the callback may use the machine. The instance id pointer is
            // good only during the call, because it points into this thread's own data.
            held.callback(held.handle, held.hresult, held.hresult == 0 ? &held.instance_id : nullptr);
        });
    }
    // on_created may call back into the machine, which would deadlock with the lock still held.
    lock.unlock();
    if (script.on_created) script.on_created();
    return {};
}

void DisplayMachine::sw_device_close(std::uint64_t handle) {
    enter();
    // The call is logged, but a planned fault has no effect, since closing has no result to report
    // it with.
    core().hit("SwDeviceClose");
    std::lock_guard lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) { return d.handle == handle; });
    // Closing twice, or with an unknown handle, does nothing more. Closed devices stay in devices_
    // until reset(), marked as not open.
    if (it == devices_.end() || !it->open) return;
    it->open = false;
    // Cancels a bring-up that is still pending, so a device closed before its arrival delay is
    // over shows no monitor.
    if (it->arrival) core().cancel(it->arrival);
    it->arrival = 0;
    if (!driver_script_.remove_on_close) return;
    core().schedule(driver_script_.removal_delay, [this, handle] {
        {
            std::lock_guard inner(mutex_);
            remove_device_monitors_locked(handle);
        }
        changed();
    });
}

std::vector<SimSwDeviceParams> DisplayMachine::created_devices() const {
    std::lock_guard lock(mutex_);
    return created_;
}

std::size_t DisplayMachine::open_devices() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(devices_.begin(), devices_.end(), [](const Device& d) { return d.open; }));
}

void DisplayMachine::deliver_held_callbacks() {
    std::vector<HeldCallback> held;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the list under the lock, so each callback is delivered once even if two
        // threads call this. A callback held back during the delivery waits for the next one.
        held.swap(held_);
    }
    for (auto& h : held) h.callback(h.handle, h.hresult, h.hresult == 0 ? &h.instance_id : nullptr);
}

std::string DisplayMachine::driver_refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}

// Gives one entry per source, so clones appear as a single monitor with the path and connector of
// their first target.
std::vector<ActiveMonitor> DisplayMachine::active_monitors() {
    enter();
    std::lock_guard lock(mutex_);
    std::vector<ActiveMonitor> out;
    for (const auto& s : sources_) {
        ActiveMonitor m;
        m.gdi_name = utf16_to_utf8(trimmed(s.gdi_name));
        // Right and bottom are position plus size: a 1920-wide source at x = 1920 reaches to 3840,
        // where its neighbour can start.
        m.rect = Rect{s.x, s.y, s.x + static_cast<std::int32_t>(s.current.width),
                         s.y + static_cast<std::int32_t>(s.current.height)};
        // As in Windows, the primary display is the one whose top left corner is the desktop's
        // origin.
        m.primary = s.x == 0 && s.y == 0;
        m.is_virtual = s.device != 0;
        for (const auto& t : targets_) {
            if (t.source != s.key) continue;
            m.monitor_path = utf16_to_utf8(trimmed(t.monitor_path));
            m.connector = t.connector;
            break;
        }
        out.push_back(m);
    }
    return out;
}

std::uint64_t DisplayMachine::add_observer(std::function<void()> on_change) {
    std::lock_guard lock(mutex_);
    // Ids only count up, even across reset(), so an old id cannot remove a newer observer. The map
    // is ordered by id, so observers are called in the order they were added.
    const std::uint64_t id = next_observer_++;
    observers_.emplace(id, std::move(on_change));
    return id;
}

void DisplayMachine::remove_observer(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void DisplayMachine::reset() {
    // Every callback still owed is delivered, so no caller's state leaks.
    stopping_.store(true);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // The threads are taken out under the lock but joined without it, because a callback that
        // is still running may need mutex_ to finish.
        threads.swap(callback_threads_);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
    deliver_held_callbacks();
    // Lets the machine be used again; left at true, it would make later callbacks skip their
    // delay. The key, handle and observer counters are not set back, so old values do not come up
    // again.
    stopping_.store(false);
    std::lock_guard lock(mutex_);
    adapters_.clear();
    sources_.clear();
    targets_.clear();
    devices_.clear();
    created_.clear();
    refusal_.clear();
    device_script_ = DeviceScript{};
    driver_script_ = DriverScript{};
    observers_.clear();
}

DisplayMachine& displays() {
    // Built on first use, which C++ makes thread-safe, and destroyed at normal program exit, where
    // the destructor's reset() delivers the callbacks still owed.
    static DisplayMachine instance;
    return instance;
}

}  // namespace orvo::sim
