// The display seam on the simulated machine.
#include "display/display_system.h"

#include <openssl/evp.h>

#include "sim/core/sim_core.h"
#include "sim/display/display_machine.h"

namespace orvo::display {
namespace {

// Answers the display seam from the simulated machine, so the code above it runs on a host without
// Windows. Calls go to the shared sim::displays() object, with adapter ids and records copied
// field by field between this module's types and the simulation's. Statuses and return codes pass
// through unchanged, so planted faults reach the caller as real failures would. The adapter object
// holds no state of its own; monitors, modes and time live in the simulation. SHA-1 is the
// exception, computed for real with libcrypto.
sim::SimAdapterId to_sim(AdapterId id) { return sim::SimAdapterId{id.low, id.high}; }
AdapterId from_sim(sim::SimAdapterId id) { return AdapterId{id.low, id.high}; }

// The raw bytes are not carried over, as the simulated record has no place for them. A field added
// to DisplayMode has to be copied here and in enum_display_settings, or it is lost one way.
sim::SimDevMode to_sim(const DisplayMode& m) {
    sim::SimDevMode out;
    out.size = m.size;
    out.driver_extra = m.driver_extra;
    out.fields = m.fields;
    out.x = m.position_x;
    out.y = m.position_y;
    out.orientation = m.orientation;
    out.bits_per_pel = m.bits_per_pel;
    out.width = m.pels_width;
    out.height = m.pels_height;
    out.frequency = m.display_frequency;
    return out;
}

class SimDisplaySystem final : public DisplaySystem {
public:
    platform::Clock& clock() override { return sim::core().clock(); }

    platform::Status get_buffer_sizes(std::uint32_t& path_count, std::uint32_t& mode_count) override {
        return sim::displays().get_buffer_sizes(path_count, mode_count);
    }

    // The vectors' sizes are the capacity offered; the incoming counts are not read. The vectors
    // are not resized, so after a success the caller must stop at the returned counts: with 4
    // slots and 2 active paths, slots 2 and 3 keep their old contents.
    platform::Status query_config(std::vector<PathRecord>& paths, std::uint32_t& path_count,
                                  std::vector<ModeRecord>& modes, std::uint32_t& mode_count) override {
        std::vector<sim::SimPathRecord> sim_paths;
        std::vector<sim::SimModeRecord> sim_modes;
        const auto status = sim::displays().query_config(static_cast<std::uint32_t>(paths.size()),
                                                         static_cast<std::uint32_t>(modes.size()), sim_paths,
                                                         sim_modes);
        // Leaves before anything is written, so a failed query changes neither records nor counts.
        if (!status.ok()) return status;
        // Writes by index, which requires the simulation to return no more records than the
        // capacity it was given.
        for (std::size_t i = 0; i < sim_paths.size(); ++i) {
            const auto& p = sim_paths[i];
            paths[i] = PathRecord{from_sim(p.source_adapter), p.source_id, p.source_mode_idx,
                                  from_sim(p.target_adapter), p.target_id, p.target_mode_idx,
                                  p.rotation, p.refresh_numerator, p.refresh_denominator};
        }
        for (std::size_t i = 0; i < sim_modes.size(); ++i) {
            const auto& m = sim_modes[i];
            modes[i] = ModeRecord{m.type, m.width, m.height, m.x, m.y, m.active_cx, m.active_cy};
        }
        path_count = static_cast<std::uint32_t>(sim_paths.size());
        mode_count = static_cast<std::uint32_t>(sim_modes.size());
        return {};
    }

    platform::Status source_name(AdapterId adapter, std::uint32_t id, std::u16string& gdi_name) override {
        return sim::displays().source_name(to_sim(adapter), id, gdi_name);
    }

    platform::Status target_name(AdapterId adapter, std::uint32_t id, TargetName& name) override {
        sim::SimTargetName sim_name;
        const auto status = sim::displays().target_name(to_sim(adapter), id, sim_name);
        // The caller's name is replaced on success alone; after a failure it still holds what it
        // held before.
        if (status.ok())
            name = TargetName{sim_name.connector_instance, sim_name.friendly_name, sim_name.monitor_device_path};
        return status;
    }

    platform::Status adapter_name(AdapterId adapter, std::u16string& device_path) override {
        return sim::displays().adapter_name(to_sim(adapter), device_path);
    }

    MonitorIdentity monitor_identity(const std::u16string& device_path) override {
        auto identity = sim::displays().monitor_identity(device_path);
        return MonitorIdentity{std::move(identity.instance_id), std::move(identity.edid)};
    }

    bool enum_display_settings(const std::u16string& device, std::uint32_t mode_number,
                               DisplayMode& mode) override {
        sim::SimDevMode m;
        if (!sim::displays().enum_display_settings(device, mode_number, m)) return false;
        // Starts from a fresh record, so raw bytes or fields from an earlier enumeration into the
        // same object cannot linger. Past the last mode the object is left untouched.
        mode = DisplayMode{};
        mode.size = m.size;
        mode.driver_extra = m.driver_extra;
        mode.fields = m.fields;
        mode.position_x = m.x;
        mode.position_y = m.y;
        mode.orientation = m.orientation;
        mode.bits_per_pel = m.bits_per_pel;
        mode.pels_width = m.width;
        mode.pels_height = m.height;
        mode.display_frequency = m.frequency;
        return true;
    }

    std::int32_t change_display_settings(const std::u16string* device, const DisplayMode* mode,
                                         std::uint32_t flags) override {
        // A null mode is a request of its own and must stay null; converting it to an empty record
        // would ask for something else.
        if (!mode) return sim::displays().change_display_settings(device, nullptr, flags);
        const sim::SimDevMode m = to_sim(*mode);
        return sim::displays().change_display_settings(device, &m, flags);
    }
};

}  // namespace

DisplaySystem& default_display_system() {
    // Created on the first call and shared by later callers, so the returned reference stays valid
    // until the program ends.
    static SimDisplaySystem system;
    return system;
}

std::optional<std::array<std::uint8_t, 20>> sha1_digest(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 20> digest{};
    unsigned int length = 0;
    // EVP_Digest returns 1 on success. The length check ties the result to the 20 bytes promised
    // by the return type.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
        length != digest.size())
        return std::nullopt;
    return digest;
}

}  // namespace orvo::display
