// The session gate's seam on the simulated machine: the file mapping is a
// real named shared-memory block of the simulated machine, so a second
// process is refused while the first holds it.
#include <map>
#include <mutex>

#include <unistd.h>

#include "common/text.h"
#include "mapping/session_gate_system.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"

namespace orvo::mapping {
namespace {

// Hands out made-up handle numbers and keeps what they stand for in two maps. Every method first
// reports its Win32 name to the simulator's core, which logs the call and may answer with a
// planned error code; in the methods that return a Status, that code ends the call before any
// state changes. The mutex guards the counter and both maps.
class SimGateSystem final : public GateSystem {
public:
    Status open_process_token(GateHandle& token) override {
        if (auto code = sim::core().hit("OpenProcessToken")) return Status::failure(*code);
        std::lock_guard lock(mutex_);
        token = next_++;
        tokens_.emplace(token, true);
        return {};
    }

    std::uint32_t token_user_size(GateHandle) override {
        sim::core().hit("GetTokenInformation(size)");
        // Two bytes per UTF-16 unit plus 16 spare ones. The caller zeroes the buffer, so the spare
        // bytes end the text for sid_to_string.
        return static_cast<std::uint32_t>(sid().size() * 2 + 16);
    }

    Status token_user(GateHandle token, std::vector<std::uint8_t>& buffer) override {
        if (auto code = sim::core().hit("GetTokenInformation")) return Status::failure(*code);
        std::lock_guard lock(mutex_);
        if (!tokens_.count(token)) return Status::failure(platform::win32::kInvalidHandle);
        const std::u16string text = sid();
        if (buffer.size() < text.size() * 2) return Status::failure(platform::win32::kInsufficientBuffer);
        // The buffer holds the SID's text, low byte first, not a real TOKEN_USER; 'S' is stored as
        // 53 00. Only sid_to_string reads it back, so the two must agree on this form.
        for (std::size_t i = 0; i < text.size(); ++i) {
            buffer[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
            buffer[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
        }
        return {};
    }

    Status sid_to_string(const std::vector<std::uint8_t>& token_user, std::u16string& text) override {
        if (auto code = sim::core().hit("ConvertSidToStringSidW")) return Status::failure(*code);
        text.clear();
        // The bound i + 1 ignores an odd last byte, and a zero unit ends the text before the
        // padding.
        for (std::size_t i = 0; i + 1 < token_user.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(token_user[i] | (token_user[i + 1] << 8));
            if (c == 0) break;
            text += c;
        }
        // Logged only on success, since a failed conversion has no string to free.
        sim::core().hit("LocalFree(SID)");
        return {};
    }

    Status security_descriptor(const std::u16string& sddl, GateHandle& descriptor) override {
        if (auto code = sim::core().hit("ConvertStringSecurityDescriptorToSecurityDescriptorW"))
            return Status::failure(*code);
        // Only the opening of the SDDL is checked; the access entries after it are not parsed.
        if (sddl.rfind(u"D:P(", 0) != 0) return Status::failure(1336);  // ERROR_INVALID_ACL
        descriptor = next_++;
        return {};
    }

    void free_security_descriptor(GateHandle) override { sim::core().hit("LocalFree(security descriptor)"); }

    Status create_mapping(GateHandle, std::uint32_t size, const std::u16string& name, GateHandle& mapping,
                          std::uint32_t& last_error) override {
        if (auto code = sim::core().hit("CreateFileMappingW")) return Status::failure(*code);
        auto memory = sim::create_shared_memory(utf16_to_utf8(name), size);
        if (!memory) return Status::failure(memory.error());
        // A taken name is still a success, as in Win32: the caller gets a handle of its own and
        // learns of the clash from last_error alone.
        last_error = memory->already_existed() ? platform::win32::kAlreadyExists : 0;
        std::lock_guard lock(mutex_);
        mapping = next_++;
        mappings_.emplace(mapping, std::move(*memory));
        return {};
    }

    Status map_view(GateHandle mapping, std::uint32_t size, std::uint8_t*& view) override {
        if (auto code = sim::core().hit("MapViewOfFile")) return Status::failure(*code);
        std::lock_guard lock(mutex_);
        auto it = mappings_.find(mapping);
        if (it == mappings_.end()) return Status::failure(platform::win32::kInvalidHandle);
        if (it->second.size() < size) return Status::failure(platform::win32::kNotEnoughMemory);
        // The view points straight into the shared block, so it is valid only while the mapping's
        // handle stays open.
        view = it->second.data();
        return {};
    }

    void unmap_view(std::uint8_t*) override { sim::core().hit("UnmapViewOfFile"); }

    void close_handle(GateHandle handle) override {
        sim::core().hit("CloseHandle");
        std::lock_guard lock(mutex_);
        // Tokens and mappings draw numbers from one counter, so a handle is in at most one map and
        // erasing from both is enough. Erasing a mapping destroys its SharedMemory and with it
        // this handle's hold on the name. An unknown or already closed handle changes nothing.
        tokens_.erase(handle);
        mappings_.erase(handle);
    }

private:
    static std::u16string sid() {
        // The last part is the Unix user id, so processes of one user report the same SID.
        return utf8_to_utf16("S-1-5-21-1004336348-1177238915-682003330-" + std::to_string(getuid()));
    }

    std::mutex mutex_;
    GateHandle next_ = 0x100;
    std::map<GateHandle, bool> tokens_;
    std::map<GateHandle, sim::SharedMemory> mappings_;
};

}  // namespace

GateSystem& default_gate_system() {
    static SimGateSystem system;
    return system;
}

}  // namespace orvo::mapping
