// On host the colour settings are the simulated machine's: its light or
// dark mode and its accent colour, followed live when they change.
#include <QMetaObject>
#include <QThread>

#include "sim/machine/machine.h"
#include "ui/color_scheme.h"

namespace orvo::ui {
namespace {

class MachineColorScheme final : public ColorSchemeSource {
public:
    MachineColorScheme() {
        apply(sim::machine().appearance());
        observer_ = sim::machine().observe_appearance([this](const sim::MachineAppearance& appearance) {
            // A change made on another thread reaches the palettes on theirs.
            if (QThread::currentThread() == thread()) {
                apply(appearance);
            } else {
                QMetaObject::invokeMethod(this, [this, appearance] { apply(appearance); }, Qt::QueuedConnection);
            }
        });
    }
    ~MachineColorScheme() override { sim::machine().stop_observing_appearance(observer_); }

    ColorScheme scheme() const override { return scheme_; }
    std::optional<Rgb> accent() const override { return accent_; }

private:
    void apply(const sim::MachineAppearance& appearance) {
        ColorScheme scheme = ColorScheme::unset;
        if (appearance.scheme == sim::MachineScheme::light) scheme = ColorScheme::light;
        if (appearance.scheme == sim::MachineScheme::dark) scheme = ColorScheme::dark;
        std::optional<Rgb> accent;
        if (appearance.accent) accent = rgb_hex(*appearance.accent);
        if (scheme == scheme_ && accent == accent_) return;
        scheme_ = scheme;
        accent_ = accent;
        Q_EMIT changed();
    }

    ColorScheme scheme_ = ColorScheme::unset;
    std::optional<Rgb> accent_;
    std::uint64_t observer_ = 0;
};

}  // namespace

ColorSchemeSource& platform_color_scheme() {
    // Lives until the process ends, like the machine it follows.
    static auto* source = new MachineColorScheme();
    return *source;
}

}  // namespace orvo::ui
